// Script operators that read the report database, take HIPS group paths apart, clean display text,
// ask the task manager for a profile and write an address as text; and the test whether a
// device-control rule's attributes are still the default ones.
#pragma once

#include <tgbgui/node.h>

#include <product/common/device_control.h>

#include <quindle/types.h>

#include <cstdint>

struct cSerializable;

namespace product::ui {

// "object" (the record's text) and "objectdata" (an object restored from the record's data): one
// argument, the record id. Runs only with the execute flag, an argument and a report database (the
// "ReportDB" service, not owned: the GUI stub keeps it).
class cNodeRepDbObject : public cNodeArgs<1> {
 public:
  static constexpr tDWORD kDataMode = 1;
  // First read: this many bytes; a longer record is read once more with the size it reported.
  static constexpr tDWORD kFirstBufferSize = 16384;

  cNodeRepDbObject(cNode** args, tDWORD mode, hOBJECT reportDb) noexcept
      : cNodeArgs<1>(args), mode_(mode), reportDb_(reportDb) {}
  ~cNodeRepDbObject() override;

  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  cSerializable* held_ = nullptr;
  tDWORD mode_;
  hOBJECT reportDb_;
};

// "hipsGroup" (a group path, an optional part number): part 1 the top group, part 2 the last
// component, any other part the path from the first '/' on; what follows a ':' is no part of the
// path.
class cNodeHipsGroup : public cNodeArgs<2> {
 public:
  explicit cNodeHipsGroup(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "removetags" (a text, flags): bit 0 drops markup tags, bit 1 folds each run of line feeds and
// tabs into one space, bit 2 drops '&'.
class cNodeRemoveSpecSymb : public cNodeArgs<2> {
 public:
  explicit cNodeRemoveSpecSymb(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "isInstalled" (a profile name): whether the task manager (not owned) knows the profile; runs
// whatever the execute flag says.
class cNodeIsProfileInstalled : public cNodeArgs<1> {
 public:
  cNodeIsProfileInstalled(cNode** args, hOBJECT taskManager) noexcept
      : cNodeArgs<1>(args), taskManager_(taskManager) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  hOBJECT taskManager_;
};

// "ip" (an address object): a cIpMask as address "/" prefix, a cIP as its address, anything else
// empty.
class cNodeIp : public cNodeArgs<1> {
 public:
  explicit cNodeIp(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

using DcRuleAttributesVector = decltype(cDcAccessRule::Attributes);

// True when every active allowed-operations entry is the default access {15, 0, 1} and each rule
// that holds one names exactly the principal of everyone ("S-1-1-0", kind 2); false at the first
// difference and when no entry is active.
bool IsDefaultDcAttributes(const DcRuleAttributesVector& attributes);

}  // namespace product::ui
