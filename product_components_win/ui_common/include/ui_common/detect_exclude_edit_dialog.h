// The dialog that edits one detection exclusion's object text: texts that can never name a file
// are refused with a hint at the edit field; a folder's path gets a trailing backslash on apply.
#pragma once

#include <ui_common/settings_dialog.h>

#include <product/common/wstring.h>

namespace product::ui {

// The hint key for an object text the dialog refuses ("ObjectNotSpecified" for an empty text or
// "*", "WrongExclusionPath" for forbidden characters, a colon anywhere but second, blanks only or
// a reserved device name as a whole path component); null when the text passes.
const char* CheckExclusionObjectText(const cWString& text);

class CDetectExcludeEditDlg : public CSettingsDlg {
 public:
  CDetectExcludeEditDlg(void* parent, CItemBase* item) : CSettingsDlg(parent, item) {}

  void OnInit() override;
  bool OnOk() override;
  void BeforeApply(tWord data, tWord flag) override;

  CItemBase* ValueItem() const noexcept { return m_pValue; }

 private:
  CItemBase* m_pValue = nullptr;
};

// The sink factory's creator for "settings.DetectExcludeEdit".
CItemSink* CreateDetectExcludeEditDlgSink(CItemBase* item, void* context);

}  // namespace product::ui
