// The small modal dialog ("ResolveIp") that resolves a firewall address entry's host name: the
// host's resolver runs on the console's background executor while a progress bar moves; every
// address found is appended to the entry and the dialog closes by itself, with OK when the entry
// holds addresses, else (also after 34 ticks) with cancel.
#pragma once

#include <tgbgui/dialog_sink.h>

#include <quindle/types.h>

#include <memory>

struct cSerializable;
struct cFwAddress;

namespace product::ui {

class CResolveIpDlg : public CDialogSink {
 public:
  // The event that brings the task's answer to the dialog on the GUI thread.
  static constexpr tDWORD kResolvedEvent = 0x7996082A;

  // The entry, when it is a firewall address; held for the dialog and its task.
  explicit CResolveIpDlg(cSerializable* entry);
  ~CResolveIpDlg() override;

  void OnInited() override;
  void OnTimer(tWord timer) override;
  void OnEvent(tDWORD eventId, void* data) override;
  // Every close ends the task's right to touch the entry or the dialog.
  bool OnClosing(tDWORD* reason) override;
  void OnDestroy() override;

  // What the task and the dialog share: the entry, the open flag and the task's answer.
  struct Shared;

 private:
  void CloseWith(tDWORD result);

  CItemBase* m_pProgress = nullptr;
  cFwAddress* m_pEntry = nullptr;
  tDWORD m_nProgress = 0;
  tDWORD m_nShowCountdown = 3;
  std::shared_ptr<Shared> m_pShared;
};

}  // namespace product::ui
