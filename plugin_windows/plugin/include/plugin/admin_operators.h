// The administration root sink's own script operators: locking and editing the profile of a
// policy tree item, the lock state of a list of settings fields, and the plug-in mode test.
#pragma once

#include <tgbgui/node.h>

#include <quindle/types.h>

// "lockProfileAdm" (mode 0) and "editProfileAdm" (mode 1) over a policy tree item. Reading gives
// 0, 0x80000046 for a missing item or profiles the mode cannot use, or the edit's result.
class cNodeProfileAdm : public cNodeArgs<1> {
 public:
  static constexpr tDWORD kModeLock = 0;
  static constexpr tDWORD kModeEdit = 1;

  cNodeProfileAdm(cNode** args, tDWORD mode) noexcept : cNodeArgs<1>(args), mode_(mode) {}

  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }

 private:
  tDWORD mode_;
};

// "lockFld" and "lockLevelFld": reading gives the lock state (mandatory 1, locked 2) of the listed
// fields of the structure; assigning makes them mandatory (or not) and unlocked, then gives the
// state written.
class cNodeLockFields : public cNodeArgs<2> {
 public:
  cNodeLockFields(cNode** args, bool level) noexcept : cNodeArgs<2>(args), level_(level) {}

  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  bool level_;
};

// "isQwPlugin": always true; its argument is never evaluated.
class cNodeIsQwPluginModeAdm : public cNodeArgs<1> {
 public:
  explicit cNodeIsQwPluginModeAdm(cNode** args) noexcept : cNodeArgs<1>(args) {}

  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

namespace plugin {

// The root sink's creators of the operators above (the value is the mode or the level flag).
cNode* CreateProfileAdmOperator(cNode** args, tDWORD mode);
cNode* CreateLockFieldsOperator(cNode** args, tDWORD level);
cNode* CreateIsQwPluginOperator(cNode** args, tDWORD value);

}  // namespace plugin
