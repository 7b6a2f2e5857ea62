/*
 * Binds a settings dialog to a serializable object and, on OK, writes the edited copy back if it
 * differs. The object comes from the item's "data" property or else from the creation record. OnOk
 * leaves in m_nReport whether an unchanged object was confirmed, and OnClosing reads it, so OnOk
 * has to run first.
 */
#include <ui_common/settings_dialog.h>

#include <ornwick/creation_record.h>
#include <product/common/settings_helpers.h>

namespace product::ui {
namespace {

cSerializable* FindBoundData(void* parent, CItemBase* item) {
  if (item != nullptr) {
    if (cSerializable* data = item->GetPropertyObject("data")) return data;
  }
  // The untyped parent is cast without a check, so it has to be a CItemCreationRecord or null.
  auto* const record = static_cast<CItemCreationRecord*>(parent);
  if (record == nullptr) return nullptr;
  if (record->data != nullptr) return record->data;
  cSerializable* data = nullptr;
  if (record->dataSource != nullptr) record->dataSource->GetData(&data);
  return data;
}

}  // namespace

CSettingsDlg::CSettingsDlg(void* parent, CItemBase* item) : CSettingsDlg(FindBoundData(parent, item), nullptr) {}

CSettingsDlg::CSettingsDlg(cSerializable* bound, std::nullptr_t) noexcept
    : CDialogBindingT<cSerializable>(bound), m_pBound(bound), m_nReport(bound != nullptr ? 1 : 0) {}

bool CSettingsDlg::OnOk() {
  if (CDialogItem* dialog = TypedItem()) dialog->UpdateData(0, 0);
  cSerializable* const copy = cSerObj<cSerializable>::Get();
  BeforeApply(reinterpret_cast<tWord>(copy), 0);
  if (m_pBound == nullptr || copy == nullptr) return true;
  if (IsSerializableEqual(m_pBound, copy)) {
    if (m_nReport == 1) m_nReport = 0;
    return true;
  }
  // A failing assignment is not reported: the dialog closes as OK either way.
  m_pBound->Assign(copy, false, false);
  return true;
}

bool CSettingsDlg::OnClosing(tDWORD* reason) {
  // A report of 0, from an unchanged or absent object, turns close reason 1 into 2 unless
  // kReportUnchangedOk is set.
  if (m_nReport == 0 && (Flags() & kReportUnchangedOk) == 0 && reason != nullptr && *reason == 1) *reason = 2;
  return true;
}

CItemSink* CreateSettingsDlgSink(CItemBase* item, void* context) { return new CSettingsDlg(context, item); }

}  // namespace product::ui
