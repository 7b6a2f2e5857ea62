/*
 * Answers a service request by picking one of two application-control dispatchers from the
 * interface id and letting that object resolve the id itself. Both dispatchers are function-local
 * statics, so every locator instance hands out the same pair. A sink subscribed through one
 * locator is therefore on the same dispatcher that a publisher reaches through another.
 */
#include "event_locator.h"

#include "events_dispatcher.h"

#include <component/uvo/rtl/auto_object.h>
#include <component/uvo/rtl/objclient.h>

namespace meta_info {

namespace {

// Built by the first request that names them, by whichever locator instance;
// torn down when the module unloads.
uvo::IObject* ApplicationStartLogDispatcher() {
  static uvo::AutoObject<app_ctrl::IApplicationStartLogEventsDispatcher> dispatcher;
  return static_cast<app_ctrl::IApplicationStartLogEvents*>(&dispatcher);
}

uvo::IObject* EnterpriseApplicationControlDispatcher() {
  static uvo::AutoObject<app_ctrl::IEnterpriseApplicationControlEventsDispatcher> dispatcher;
  return static_cast<app_ctrl::IEnterpriseApplicationControlEvents*>(&dispatcher);
}

}  // namespace

ProductEventLocator::ProductEventLocator(uvo::IServiceLocator* locator)
    : uvo::TracerProvider(uvo::GetInterface<uvo::ITracer>(locator).get()), locator_(locator) {}

uvo::result_t ProductEventLocator::GetInterface(uvo::iid_t iid, std::uint32_t, void** out) noexcept {
  // This lock is per instance, so two locators can be in here at once; the one-time construction
  // of the shared dispatchers rests on C++'s guarantee for local statics.
  uvo::CriticalSectionLock lock(lock_);
  switch (iid) {
    case app_ctrl::IApplicationStartLogEvents::Iid:
    case app_ctrl::IApplicationStartLogEventsSubscription::Iid:
      return ApplicationStartLogDispatcher()->QueryInterface(iid, out);
    case app_ctrl::IEnterpriseApplicationControlEvents::Iid:
    case app_ctrl::IEnterpriseApplicationControlEventsSubscription::Iid:
      return EnterpriseApplicationControlDispatcher()->QueryInterface(iid, out);
    default:
      return uvo::eNoInterface;
  }
}

}  // namespace meta_info
