// Script operators over account names, profiles and folders: display forms of one name, of a list
// of names and of the console's user, whether a list of SIDs holds the "Everyone" group, the
// per-user items against the product's accounts, a profile's fresh configuration, the desktop
// folder and a new folder.
#pragma once

#include <tgbgui/node.h>

#include <product/common/task_profile.h>
#include <product/common/wstring.h>

namespace product::ui {

// "userNameFormatFromString" (a name): its display form, else the name itself. Throws
// uvo::CheckFailedException without a GUI root item, an argument or a text.
class cNodeUserNameFormatFromString : public cNodeArgs<1> {
 public:
  explicit cNodeUserNameFormatFromString(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "usernameformat" (a reference to a vector of names): their display forms joined by ";".
class cNodeUserNameFormat : public cNodeArgs<1> {
 public:
  explicit cNodeUserNameFormat(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  cWString text_;
};

// "is_have_everyone" (a reference to a vector of SID texts): 1 when "S-1-1-0" is among them, else 0.
class cNodeIsHaveEveryone : public cNodeArgs<1> {
 public:
  explicit cNodeIsHaveEveryone(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }
};

// "get_user_name": the display form of the console's user (".DEFAULT"), else its name.
class cNodeGetUserName : public cNode {
 public:
  cNodeGetUserName() noexcept = default;
  explicit cNodeGetUserName(cNode** /*args*/) noexcept {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  cWString name_;
};

// "findSettingsUserAccount" (per-user settings, a name): the user's item, added from the default
// user's when the name is true (not empty); an object value with a null pointer when none.
class cNodeFindSettingsUserAccount : public cNodeArgs<2> {
 public:
  explicit cNodeFindSettingsUserAccount(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "setProfileSettingsDirty" (a profile): marks it changed; true, or empty for anything else.
class cNodeSetProfileSettingsDirty : public cNodeArgs<1> {
 public:
  explicit cNodeSetProfileSettingsDirty(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "repopulateSettingsUserAccounts" (per-user settings): adds an item for each account the task
// manager knows and removes the items of the accounts it does not (the default item and names
// starting with "." stay). True and the context marked changed when anything was added or removed;
// empty when the accounts cannot be had.
class cNodeRepopulateSettingsUserAccounts : public cNodeArgs<1> {
 public:
  explicit cNodeRepopulateSettingsUserAccounts(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }
};

// "profileDef" (a profile name): the configuration of the profile of that name under "Product",
// with a fresh settings object of its class, once the task manager took it as the task's state
// -2; empty for an unknown profile or a refusal. The one configuration lives as long as the node.
class cNodeProfileDef : public cNodeArgs<1> {
 public:
  explicit cNodeProfileDef(cNode** args) noexcept : cNodeArgs<1>(args), config_(kTaskConfigurationVersion) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  cCfg config_;
};

// "getDesktopPath" (not evaluated): the desktop folder; empty when it cannot be had.
class cNodeGetDesktopPath : public cNodeArgs<1> {
 public:
  explicit cNodeGetDesktopPath(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "createDir" (a folder path): the framework's code of making the folder, as it came.
class cNodeCreateDir : public cNodeArgs<1> {
 public:
  explicit cNodeCreateDir(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

}  // namespace product::ui
