// Script operators that read the report database, take HIPS group paths apart, clean display text,
// ask the task manager for a profile and write an address as text; and the test whether a
// device-control rule's attributes are still the default ones.
#pragma once

#include <tgbgui/node.h>

#include <agent/information_providers.h>

#include <product/common/device_control.h>
#include <product/common/process_records.h>
#include <product/common/ser_obj.h>
#include <product/common/trusted_apps.h>

#include <component/uvo/rtl/iface_ptr.h>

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
  tDWORD Mode() const noexcept { return mode_; }
  hOBJECT ReportDb() const noexcept { return reportDb_; }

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

// "processInfo" (a process id): the process and its application from the agent's providers, as a
// cProcessModuleInfo whose image path is the application's. A provider's failure throws
// uvo::CheckResultFailedException with its code.
class cNodeProcessInfo : public cNodeArgs<1> {
 public:
  cNodeProcessInfo(cNode** args, app_ctrl::facade::IProcessInfoProvider* processes,
                   app_ctrl::facade::IApplicationInfoByIdProvider* applications) noexcept
      : cNodeArgs<1>(args), processes_(processes), applications_(applications) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  uvo::iface_ptr_t<app_ctrl::facade::IProcessInfoProvider> processes_;
  uvo::iface_ptr_t<app_ctrl::facade::IApplicationInfoByIdProvider> applications_;
  cSerObj<cProcessModuleInfo> description_;
};

// "appInfo" (an application id, or a path): the application from the agent's providers as a
// cModuleInfoByAppId. Ids 0 and -1 are skipped with a note. A provider's failure throws
// uvo::CheckResultFailedException with its code.
class cNodeAppInfo : public cNodeArgs<1> {
 public:
  cNodeAppInfo(cNode** args, app_ctrl::facade::IApplicationInfoByPathProvider* byPath,
               app_ctrl::facade::IApplicationInfoByIdProvider* byId) noexcept
      : cNodeArgs<1>(args), byPath_(byPath), byId_(byId) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  uvo::iface_ptr_t<app_ctrl::facade::IApplicationInfoByPathProvider> byPath_;
  uvo::iface_ptr_t<app_ctrl::facade::IApplicationInfoByIdProvider> byId_;
  cSerObj<cModuleInfoByAppId> description_;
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
