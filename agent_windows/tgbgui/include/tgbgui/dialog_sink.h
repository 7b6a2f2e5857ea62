// Dialog sinks: the plug-in's object behind a dialog of a description. The ten dialog slots follow
// the 47 of CItemSink in this order (the contract with the GUI library).
#pragma once

#include <tgbgui/item_sink.h>

#include <memory>
#include <string>
#include <utility>

// Consulted when the dialog is about to close: may it (item, close reason)?
class CDialogCloseHandler {
 public:
  virtual ~CDialogCloseHandler() = default;
  virtual bool OnClose(CItemBase* item, tDWORD reason) = 0;
};

class CDialogSink : public CItemSinkT<CDialogItem, CItemSink> {
 public:
  CDialogSink() noexcept = default;
  ~CDialogSink() override;

  virtual bool Query47(tWord word);  // 47: true
  // 48: the GUI library's word and the sink's flags both become their union, which it answers.
  virtual tDWORD MergeFlags(tDWORD* flags);
  virtual bool OnOk();  // 49: true
  // 50: the close handler's answer for (item, reason); true without one.
  virtual bool OnClosing(tDWORD* reason);
  virtual bool OnApply();     // 51: true
  virtual bool Query52();     // 52: true
  virtual bool Query53();     // 53: true
  virtual void* Query54();    // 54: null
  virtual void Notify55();    // 55
  // 56: holds the new handler, lets the old one go.
  virtual void SetCloseHandler(std::shared_ptr<CDialogCloseHandler> handler);

  // Opens the section (the sink's own when set) as a dialog and runs it modally: the result the
  // dialog was closed with, or 0 when nothing ran (no parent, root or description; an item that is
  // no dialog; a dialog of the section already open, which comes to the front instead).
  tDWORD DoModal(CItemBase* parent, const char* section, tDWORD style, tWord ignored, bool singleInstance,
                 tWord ignored2);
  // Ends the modal run with the result (1 OK, 2 cancel); false when the dialog refuses.
  bool Close(tDWORD result);

  tDWORD Flags() const noexcept { return m_nFlags; }

  // Slots 48, 50 and 56 under the names the dialogs use.
  tDWORD MergeDialogFlags(tDWORD* flags) { return MergeFlags(flags); }
  bool OnCancel(tDWORD* reason) { return OnClosing(reason); }
  void SetDialogCallback(std::shared_ptr<CDialogCloseHandler> callback) { SetCloseHandler(std::move(callback)); }

 protected:
  std::string m_strSection;
  std::string m_strText;
  tDWORD m_nFlags = 0;
  tDWORD m_nReserved = 0;
  std::shared_ptr<CDialogCloseHandler> m_pCloseHandler;
};
