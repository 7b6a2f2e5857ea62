// The base of the small dialogs that edit one settings structure: the dialog edits a copy and, on
// OK, writes it back only when something changed, so that an unchanged OK reaches the opener as a
// cancel.
#pragma once

#include <tgbgui/dialog_binding.h>

namespace product::ui {

class CSettingsDlg : public CDialogBindingT<cSerializable> {
 public:
  // parent: the GUI library's creation record (CItemCreationRecord), may be null; item: the
  // dialog's item, may be null. The data is the item's "data" object, else the record's.
  CSettingsDlg(void* parent, CItemBase* item);

  bool OnOk() override;                      // 49
  bool OnClosing(tDWORD* reason) override;   // 50

  // The opener's structure; never freed here.
  cSerializable* BoundData() const noexcept { return m_pBound; }
  // 1 while an OK is to reach the opener as OK.
  tDWORD ReportFlag() const noexcept { return m_nReport; }

  // Opening with this flag reports OK even when nothing changed.
  static constexpr tDWORD kReportUnchangedOk = 0x1000;

 protected:
  // What an OK reaches the opener as: 2 confirmed (a later cancel request is left alone).
  void SetReportFlag(tDWORD flag) noexcept { m_nReport = flag; }

 private:
  CSettingsDlg(cSerializable* bound, std::nullptr_t) noexcept;

  cSerializable* m_pBound = nullptr;
  tDWORD m_nReport = 0;
};

// The sink factory's creator for a "settings" dialog: the dialog base over the creation context
// and the item, owned by the caller until attached.
CItemSink* CreateSettingsDlgSink(CItemBase* item, void* context);

}  // namespace product::ui
