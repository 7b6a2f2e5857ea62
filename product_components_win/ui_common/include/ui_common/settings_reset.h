// The settings reset behind the "reset" operator: each profile of a settings tree is compared with
// its defaults, the reset dialog's check items are built from the parts that differ, and on apply
// the checked profiles take their defaults while the password protection stays as it was.
#pragma once

#include <ui_common/profile.h>

#include <product/common/general_settings.h>

#include <tgbgui/node.h>
#include <tgbgui/settings_reseter.h>

namespace product::ui {

// The mode of a reset bound to a profile; the other mode (0) marks every applied profile modified.
inline constexpr tDWORD kResetModeProfile = static_cast<tDWORD>(-2);
// The events of a reset section item's scripts: whether the item is offered (and what a checked one
// does on apply), and the step run once the configurations are applied.
inline constexpr tDWORD kResetExpressionEvent = 0;
inline constexpr tDWORD kResetStepEvent = 15;

// Fills the item (which holds its profile) and its children from the profile tree; true when the
// item or one of its children differs from the defaults (the root item always does).
bool BuildResetCfgTree(tDWORD mode, cResetCfgItem& item, bool isRoot);
// The check item at the path; the root for an empty or invalid path.
const cResetItem& FindResetItem(const cResetItem& root, const cResetMaskSet& path);
// Gives every differing, checked profile its defaults and an unchecked one its saved configuration;
// the children of an unchecked item are left alone.
void ApplyResetConfigs(tDWORD mode, cResetCfgItem& item, const cResetItem& checkItems);
// Children first: runs the item's reset scripts, each while the current mark is its check item's,
// then marks the profiles the reset changed as modified.
void RunResetScripts(tDWORD mode, cResetCfgItem& item, CSettingsReseter& reseter, bool isRoot);
// The general-settings fields a reset never changes, copied from `from`; `keepSecond` keeps the
// second field of the class's own part too.
void CopyResetKeptFields(const cBLSettings& from, cBLSettings& to, bool keepSecond);

// The reseter's operations and the operators "reset" and "apply".
void LoadSettingsReseter(CSettingsReseter& reseter, CItemBase* item, const char* profileName);
void ApplySettingsReseter(CSettingsReseter& reseter);
void DestroySettingsReseter(CSettingsReseter& reseter) noexcept;
cNode* CreateSettingsReseterOperator(CSettingsReseter& reseter, const char* name, cNode** args);
void InstallSettingsReset() noexcept;

}  // namespace product::ui

// "reset" (the defaults) and "apply" (the defaults while the current mark is set, else the saved
// configuration) of the configuration item whose profile type the argument names; the root item
// for no type.
class cNodeResetCfgGet : public cNode {
 public:
  cNodeResetCfgGet(cNode* argument, CSettingsReseter& reseter, bool apply) noexcept
      : argument_(argument), reseter_(reseter), apply_(apply) {}
  ~cNodeResetCfgGet() override;
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

  // The node type of a constant text.
  static constexpr tDWORD kConstantTextType = 36;

 private:
  cNode* argument_;
  CSettingsReseter& reseter_;
  bool apply_;
};
