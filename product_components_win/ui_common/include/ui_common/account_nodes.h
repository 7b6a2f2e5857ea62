// Script operators over account names: display forms of one name, of a list of names and of the
// console's user, and whether a list of SIDs holds the "Everyone" group.
#pragma once

#include <tgbgui/node.h>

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

}  // namespace product::ui
