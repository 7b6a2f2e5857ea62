// Script operators of the device-control pages: the principals of a rule as one line, the
// emergency access container generated for a device and applied again through the device-control
// service, and whether a rule's attributes are still the default ones.
#pragma once

#include <tgbgui/node.h>

#include <product/common/wstring.h>

class IQuindleDeviceControlService;

// The device-control service the GUI stub keeps, asked of the task manager the first time: null
// after tracing why, with the reason in `*failure` when given (0x8000004B without the stub or the
// task manager).
IQuindleDeviceControlService* GetDeviceControlService(tERROR* failure = nullptr);

// "usernameformatdc" (a vector of cDcPrincipal): the principals joined by ";", each under the name
// the GUI root resolves it to.
class cNodeUserNameFormatDc : public cNodeArgs<1> {
 public:
  explicit cNodeUserNameFormatDc(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  cWString text_;
};

// "gen_container" (a device object, the target of the container's text, a number): runs whatever
// the execute flag says; the result is never set.
class cNodeDcGenerateContainer : public cNodeArgs<3> {
 public:
  explicit cNodeDcGenerateContainer(cNode** args) noexcept : cNodeArgs<3>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "apply_container" (the container's text, unused): the service's answer as the result.
class cNodeDcApplyContainer : public cNodeArgs<2> {
 public:
  explicit cNodeDcApplyContainer(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "is_default_dc_attributes" (a vector of cDcRuleAttributes): 1 for the default attributes, else 0;
// a value of another kind stays as the result.
class cNodeIsDefaultDcAttributes : public cNodeArgs<1> {
 public:
  explicit cNodeIsDefaultDcAttributes(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};
