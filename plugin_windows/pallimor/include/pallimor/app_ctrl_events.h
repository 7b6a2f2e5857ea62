#pragma once
// The in-process event buses of application control. Each dispatcher is one
// object for the life of the module, found through meta_info::ProductEventLocator;
// every argument reaches the sinks unchanged.

#include <component/uvo/rtl/event_dispatcher.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>

namespace app_ctrl {

struct IApplicationStartLogEvents : uvo::IEvents {
  static constexpr uvo::iid_t Iid = 0x15D8C7B3;
  virtual uvo::result_t OnApplicationStarted(const uvo::types::u16string_t& imagePath) = 0;
  virtual uvo::result_t OnApplicationBlocked(const uvo::types::u16string_t& imagePath) = 0;
  virtual uvo::result_t OnLogTruncated(std::uint32_t removedEntries) = 0;

 protected:
  ~IApplicationStartLogEvents() = default;
};

struct IApplicationStartLogEventsSubscription : uvo::IEventsSubscription<IApplicationStartLogEvents, 0x9A84C54F> {
 protected:
  ~IApplicationStartLogEventsSubscription() = default;
};

struct IEnterpriseApplicationControlEvents : uvo::IEvents {
  static constexpr uvo::iid_t Iid = 0xD21B6CCD;
  virtual uvo::result_t OnRuleApplied(std::uint32_t ruleId, const uvo::types::u16string_t& imagePath,
                                      bool allowed) = 0;
  virtual uvo::result_t OnRulesChanged() = 0;
  virtual uvo::result_t OnModeChanged(std::uint32_t mode) = 0;

 protected:
  ~IEnterpriseApplicationControlEvents() = default;
};

struct IEnterpriseApplicationControlEventsSubscription
    : uvo::IEventsSubscription<IEnterpriseApplicationControlEvents, 0x20409ED6> {
 protected:
  ~IEnterpriseApplicationControlEventsSubscription() = default;
};

}  // namespace app_ctrl
