/*
 * Each of the three classes derives from the dispatcher template for one subscription interface,
 * which supplies Raise and SinkCount, and adds a method for each event a test can trigger. Such a
 * method wraps one sink call in a lambda, passes it to Raise and returns Raise's result unchanged.
 * The classes add no state of their own, so no order of events is enforced.
 */
#pragma once
// The agent's side of its event subscriptions, for tests: an object that takes
// sinks through the subscription interface and raises the events on demand.
//
//   uvo::Object<agent::RemoteServicesProviderEventsSource, uvo::SimpleObjectFactory>* source = nullptr;
//   uvo::Object<...>::Create(nullptr, &source);
//   locator.Set(product::IRemoteServicesProviderEventsSubscription::Iid,
//               static_cast<product::IRemoteServicesProviderEventsSubscription*>(source));
//   source->RaiseSwitch(true);

#include <agent/bases_load_events.h>
#include <agent/quor_discoverer_events.h>
#include <agent/remote_services_provider_events.h>

#include <component/uvo/rtl/event_dispatcher.h>
#include <component/uvo/rtl/query_interface_cast.h>

#include <cstddef>

namespace agent {

// Interface id 0 and the subscription's Iid both map to the subscription interface. The raising
// methods are not part of that interface, so a test must keep the concrete pointer to call them.
class RemoteServicesProviderEventsSource
    : public uvo::ObjectEventDispatcher<product::IRemoteServicesProviderEventsSubscription> {
 public:
  using Subscription = product::IRemoteServicesProviderEventsSubscription;
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, Subscription>, uvo::InterfaceEntry<Subscription::Iid, Subscription>>;

  uvo::result_t RaiseConnectionRestoring() {
    return Raise([](product::IRemoteServicesProviderEvents& sink) { return sink.OnConnectionRestoring(); });
  }
  // The lambda captures the flag by value: RaiseSwitch(true) reaches a sink as OnSwitch(true).
  uvo::result_t RaiseSwitch(bool enabled) {
    return Raise([enabled](product::IRemoteServicesProviderEvents& sink) { return sink.OnSwitch(enabled); });
  }
  uvo::result_t RaiseConnectionLost() {
    return Raise([](product::IRemoteServicesProviderEvents& sink) { return sink.OnConnectionLost(); });
  }
  uvo::result_t RaiseConnectionRestored() {
    return Raise([](product::IRemoteServicesProviderEvents& sink) { return sink.OnConnectionRestored(); });
  }
  // Asks the dispatcher at each call; no count is cached here.
  std::size_t Subscribers() { return SinkCount(); }
};

class BasesLoadEventsSource : public uvo::ObjectEventDispatcher<antimalware::IBasesLoadEventsSubscription> {
 public:
  using Subscription = antimalware::IBasesLoadEventsSubscription;
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, Subscription>, uvo::InterfaceEntry<Subscription::Iid, Subscription>>;

  uvo::result_t RaiseBasesLoaded() {
    return Raise([](antimalware::IBasesLoadEvents& sink) { return sink.OnBasesLoaded(); });
  }
  // The code is passed on unchecked, so even a success value such as 0 arrives through
  // OnBasesLoadFailed.
  uvo::result_t RaiseBasesLoadFailed(uvo::result_t code) {
    return Raise([code](antimalware::IBasesLoadEvents& sink) { return sink.OnBasesLoadFailed(code); });
  }
  std::size_t Subscribers() { return SinkCount(); }
};

// The raising methods share names with those of RemoteServicesProviderEventsSource but call the
// OnQuor... methods of a different sink interface.
class QuorDiscovererEventsSource
    : public uvo::ObjectEventDispatcher<product::IQuorDiscovererEventsSubscription> {
 public:
  using Subscription = product::IQuorDiscovererEventsSubscription;
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, Subscription>, uvo::InterfaceEntry<Subscription::Iid, Subscription>>;

  uvo::result_t RaiseConnectionRestoring() {
    return Raise([](product::IQuorDiscovererEvents& sink) { return sink.OnQuorConnectionRestoring(); });
  }
  uvo::result_t RaiseConnectionLost() {
    return Raise([](product::IQuorDiscovererEvents& sink) { return sink.OnQuorConnectionLost(); });
  }
  std::size_t Subscribers() { return SinkCount(); }
};

}  // namespace agent
