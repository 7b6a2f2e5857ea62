#pragma once
// The product events that the console plug-in subscribes to, possibly from
// another process, and the class that publishes them.

#include <component/uvo/rtl/event_dispatcher.h>
#include <component/uvo/rtl/object.h>

namespace product {

struct IJyProductEvents : uvo::IEvents {
  static constexpr uvo::iid_t Iid = 0x2FB9A6B0;
  virtual uvo::result_t OnRnhSwitch(bool enabled) = 0;
  virtual uvo::result_t OnRnhConnectionRestoring() = 0;
  virtual uvo::result_t OnRnhConnectionRestored() = 0;
  virtual uvo::result_t OnProductEventReserved() = 0;

 protected:
  ~IJyProductEvents() = default;
};

struct IJyProductEventsSubscription : uvo::IEventsSubscription<IJyProductEvents, 0xF97A7B45> {
 protected:
  ~IJyProductEventsSubscription() = default;
};

// product::JyProductEventsDispatcher: answers IJyProductEvents and IJyProductEventsSubscription.
inline constexpr uvo::clsid_t kJyProductEventsDispatcherClassId = 0x259670DD;

}  // namespace product
