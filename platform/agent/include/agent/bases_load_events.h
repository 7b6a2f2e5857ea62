#pragma once
// The agent's anti-malware bases events: a set of bases was loaded, or loading failed.

#include <component/uvo/rtl/event_dispatcher.h>

namespace antimalware {

struct IBasesLoadEvents : uvo::IEvents {
  virtual uvo::result_t OnBasesLoaded() = 0;
  virtual uvo::result_t OnBasesLoadFailed(uvo::result_t code) = 0;

 protected:
  ~IBasesLoadEvents() = default;
};

struct IBasesLoadEventsSubscription : uvo::IEventsSubscription<IBasesLoadEvents, 0x6164A689> {
 protected:
  ~IBasesLoadEventsSubscription() = default;
};

}  // namespace antimalware
