#pragma once
// The product events dispatcher, fed by the agent's events of the process it
// lives in, and the application-control event buses.

#include <pallimor/app_ctrl_events.h>
#include <pallimor/product_events.h>

#include <agent/bases_load_events.h>
#include <agent/remote_services_provider_events.h>

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/event_dispatcher.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer_provider.h>

#include <cstdint>

namespace product {

// One subscription taken through a service of the creating locator: the
// subscription interface and the sink subscribed with it.
template <class Subscription>
class EventsSubscriptionHolder {
 public:
  using events_type = typename Subscription::events_type;

  EventsSubscriptionHolder() = default;
  EventsSubscriptionHolder(const EventsSubscriptionHolder&) = delete;
  EventsSubscriptionHolder& operator=(const EventsSubscriptionHolder&) = delete;

  // The locator's code when it lacks the subscription; eAlreadyDone when
  // something is held already; otherwise what Subscribe answers.
  uvo::result_t Subscribe(uvo::IServiceLocator* locator, events_type* sink) noexcept;
  // What Unsubscribe answers; 0 when nothing was subscribed. Empties the holder first.
  uvo::result_t Unsubscribe() noexcept;

 private:
  uvo::iface_ptr_t<Subscription> subscription_;
  events_type* sink_ = nullptr;
};

// Publishes the product events to its sinks and raises them itself from the
// agent's events. The agent's sinks are parts of this object that count no
// references: a counted sink would keep the dispatcher alive through the
// agent's reference for as long as it is subscribed, which is for ever.
class JyProductEventsDispatcher : public IJyProductEvents,
                                  public uvo::ObjectEventDispatcher<IJyProductEventsSubscription>,
                                  private uvo::TracerProvider {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IJyProductEvents>,
                                          uvo::InterfaceEntry<IJyProductEvents::Iid, IJyProductEvents>,
                                          uvo::InterfaceEntry<IJyProductEventsSubscription::Iid,
                                                              IJyProductEventsSubscription>>;

  explicit JyProductEventsDispatcher(uvo::IServiceLocator* locator);
  ~JyProductEventsDispatcher();

  uvo::result_t FinalConstruct() noexcept;
  void FinalRelease() noexcept;

  uvo::result_t OnRnhSwitch(bool enabled) override;
  uvo::result_t OnRnhConnectionRestoring() override;
  uvo::result_t OnRnhConnectionRestored() override;
  uvo::result_t OnProductEventReserved() override;

 private:
  class RemoteServicesSink final : public IRemoteServicesProviderEvents {
   public:
    explicit RemoteServicesSink(JyProductEventsDispatcher& owner) noexcept : owner_(owner) {}
    std::int32_t AddRef() noexcept override { return 0; }
    std::int32_t Release() noexcept override { return 0; }
    uvo::result_t QueryInterface(uvo::iid_t iid, void** out) noexcept override;
    uvo::result_t OnConnectionRestoring() override { return owner_.OnRnhConnectionRestoring(); }
    uvo::result_t OnSwitch(bool enabled) override { return owner_.OnRnhSwitch(enabled); }
    uvo::result_t OnConnectionLost() override { return uvo::sOk; }
    uvo::result_t OnConnectionRestored() override { return owner_.OnRnhConnectionRestored(); }

   private:
    JyProductEventsDispatcher& owner_;
  };

  class BasesLoadSink final : public antimalware::IBasesLoadEvents {
   public:
    explicit BasesLoadSink(JyProductEventsDispatcher& owner) noexcept : owner_(owner) {}
    std::int32_t AddRef() noexcept override { return 0; }
    std::int32_t Release() noexcept override { return 0; }
    uvo::result_t QueryInterface(uvo::iid_t iid, void** out) noexcept override;
    uvo::result_t OnBasesLoaded() override { return owner_.OnProductEventReserved(); }
    uvo::result_t OnBasesLoadFailed(uvo::result_t) override { return uvo::sOk; }

   private:
    JyProductEventsDispatcher& owner_;
  };

  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  RemoteServicesSink remoteServicesSink_{*this};
  BasesLoadSink basesLoadSink_{*this};
  EventsSubscriptionHolder<IRemoteServicesProviderEventsSubscription> remoteServices_;
  EventsSubscriptionHolder<antimalware::IBasesLoadEventsSubscription> basesLoad_;
};

}  // namespace product

namespace app_ctrl {

class IApplicationStartLogEventsDispatcher
    : public IApplicationStartLogEvents,
      public uvo::ObjectEventDispatcher<IApplicationStartLogEventsSubscription> {
 public:
  using interface_map = uvo::InterfaceMap<
      uvo::InterfaceEntry<0, IApplicationStartLogEvents>,
      uvo::InterfaceEntry<IApplicationStartLogEvents::Iid, IApplicationStartLogEvents>,
      uvo::InterfaceEntry<IApplicationStartLogEventsSubscription::Iid, IApplicationStartLogEventsSubscription>>;

  uvo::result_t OnApplicationStarted(const uvo::types::u16string_t& imagePath) override;
  uvo::result_t OnApplicationBlocked(const uvo::types::u16string_t& imagePath) override;
  uvo::result_t OnLogTruncated(std::uint32_t removedEntries) override;
};

class IEnterpriseApplicationControlEventsDispatcher
    : public IEnterpriseApplicationControlEvents,
      public uvo::ObjectEventDispatcher<IEnterpriseApplicationControlEventsSubscription> {
 public:
  using interface_map =
      uvo::InterfaceMap<uvo::InterfaceEntry<0, IEnterpriseApplicationControlEvents>,
                        uvo::InterfaceEntry<IEnterpriseApplicationControlEvents::Iid,
                                            IEnterpriseApplicationControlEvents>,
                        uvo::InterfaceEntry<IEnterpriseApplicationControlEventsSubscription::Iid,
                                            IEnterpriseApplicationControlEventsSubscription>>;

  uvo::result_t OnRuleApplied(std::uint32_t ruleId, const uvo::types::u16string_t& imagePath,
                              bool allowed) override;
  uvo::result_t OnRulesChanged() override;
  uvo::result_t OnModeChanged(std::uint32_t mode) override;
};

}  // namespace app_ctrl
