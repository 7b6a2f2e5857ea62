// "reset" (resets the parts of a page's settings its condition selects), "initFrom" (a new network
// resource of a rule filled from an observed connection) and "exit_policy" (a number to the task
// manager).
#pragma once

#include <tgbgui/node.h>

// (condition, optional profile name): the condition runs over the reset item of a settings
// reseter bound to the context's item; when it holds, the settings are reset, the context's
// change flag 2 is set and the result is true.
class cNodeResetSettings : public cNodeArgs<2> {
 public:
  explicit cNodeResetSettings(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// (target resource data, source activity): a network-service resource takes the activity's
// protocol, direction and the port on the far side; an IP-range resource takes its address. The
// result is the target.
class cNodeInitFrom : public cNodeArgs<2> {
 public:
  explicit cNodeInitFrom(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// (number): message 0x5d640f49/0 with the number's low 32 bits to the task manager; true when it
// answers success, 0 without a task manager.
class cNodeExitPolicy : public cNodeArgs<1> {
 public:
  static constexpr tDWORD kMsgClassExitPolicy = 0x5d640f49;

  explicit cNodeExitPolicy(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }
};
