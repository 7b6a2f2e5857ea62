/*
 * Turns agent events into product events and passes product and application-control events on to
 * subscribed sinks. FinalConstruct subscribes two embedded sinks through the creating locator; an
 * agent call on one of them is forwarded to the dispatcher's own event method, which hands Raise a
 * lambda that repeats the call on a sink. FinalRelease gives the subscriptions back, and must do
 * so while the embedded sinks still exist. The application-control dispatchers subscribe to
 * nothing themselves and raise an event only when a holder of their events interface calls it.
 */
#include "events_dispatcher.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>

namespace product {

namespace {

// The location the dispatcher's failed subscription steps are reported under.
constexpr const char* kDispatcherSource = "plugin_windows/pallimor/jy_product_events_dispatcher";

// The agent's sinks are parts of the dispatcher and answer no interface of their own.
uvo::result_t AnswerNoInterface(void** out) noexcept {
  if (out == nullptr) return uvo::eInvalidArgument;
  *out = nullptr;
  return uvo::eNoInterface;
}

}  // namespace

template <class Subscription>
uvo::result_t EventsSubscriptionHolder<Subscription>::Subscribe(uvo::IServiceLocator* locator,
                                                                 events_type* sink) noexcept {
  uvo::iface_ptr_t<Subscription> subscription;
  // The lookup comes before the check for a held subscription, so a full holder still reports the
  // locator's failure rather than eAlreadyDone when the service is absent.
  const uvo::result_t found = uvo::TryGetInterface(subscription, locator);
  if (UVO_FAILED(found)) return found;
  if (subscription_ || sink_ != nullptr) return uvo::eAlreadyDone;
  const uvo::result_t subscribed = subscription->Subscribe(sink);
  // The members are filled only on success. After a refused Subscribe the holder stays empty, so
  // it can be tried again and Unsubscribe has nothing to undo.
  if (UVO_SUCCEEDED(subscribed)) {
    subscription_ = std::move(subscription);
    sink_ = sink;
  }
  return subscribed;
}

template <class Subscription>
uvo::result_t EventsSubscriptionHolder<Subscription>::Unsubscribe() noexcept {
  // The members are emptied before the outgoing call, so a failed Unsubscribe is not repeated: the
  // next call finds no sink and returns sOk. This lets the destructor run FinalRelease again after
  // an earlier explicit call.
  uvo::iface_ptr_t<Subscription> subscription = std::move(subscription_);
  events_type* const sink = std::exchange(sink_, nullptr);
  if (!subscription || sink == nullptr) return uvo::sOk;
  return subscription->Unsubscribe(sink);
}

// The member bodies are visible only in this source file, so a holder for another subscription
// type needs its own instantiation here or its users will not link.
template class EventsSubscriptionHolder<IRemoteServicesProviderEventsSubscription>;
template class EventsSubscriptionHolder<antimalware::IBasesLoadEventsSubscription>;

uvo::result_t JyProductEventsDispatcher::RemoteServicesSink::QueryInterface(uvo::iid_t, void** out) noexcept {
  return AnswerNoInterface(out);
}

uvo::result_t JyProductEventsDispatcher::BasesLoadSink::QueryInterface(uvo::iid_t, void** out) noexcept {
  return AnswerNoInterface(out);
}

JyProductEventsDispatcher::JyProductEventsDispatcher(uvo::IServiceLocator* locator)
    : uvo::TracerProvider(uvo::GetInterface<uvo::ITracer>(locator).get()), locator_(locator) {}

// Reached also when FinalConstruct failed half-way: what is still subscribed goes back here.
JyProductEventsDispatcher::~JyProductEventsDispatcher() { FinalRelease(); }

uvo::result_t JyProductEventsDispatcher::FinalConstruct() noexcept {
  return uvo::GuardedWithTracer(Tracer(), nullptr, [&] {
    // Agent events can arrive as soon as this step succeeds, before the second subscription is
    // taken, so whatever the event methods use must be ready by now.
    UVO_CHECK_RESULT_AT(remoteServices_.Subscribe(locator_.get(), &remoteServicesSink_), kDispatcherSource, 43);
    UVO_CHECK_RESULT_AT(basesLoad_.Subscribe(locator_.get(), &basesLoadSink_), kDispatcherSource, 44);
    return uvo::sOk;
  });
}

// Both subscriptions are given back even when the first fails: a subscription
// left behind would keep calling into a destroyed object.
void JyProductEventsDispatcher::FinalRelease() noexcept {
  (void)uvo::GuardedWithTracer(Tracer(), nullptr, [&] {
    // Released in the reverse order of FinalConstruct; a holder that was never filled answers sOk,
    // which makes a half-finished construction fine here.
    UVO_CHECK_RESULT_AT(basesLoad_.Unsubscribe(), kDispatcherSource, 57);
    return uvo::sOk;
  });
  (void)uvo::GuardedWithTracer(Tracer(), nullptr, [&] {
    UVO_CHECK_RESULT_AT(remoteServices_.Unsubscribe(), kDispatcherSource, 58);
    return uvo::sOk;
  });
}

uvo::result_t JyProductEventsDispatcher::OnRnhSwitch(bool enabled) {
  // An agent OnSwitch(true) reaches remoteServicesSink_, then this method, and goes out as
  // OnRnhSwitch(true). The agent's OnConnectionLost has no such path: the embedded sink just
  // answers sOk.
  return Raise([enabled](IJyProductEvents& sink) { return sink.OnRnhSwitch(enabled); });
}

uvo::result_t JyProductEventsDispatcher::OnRnhConnectionRestoring() {
  return Raise([](IJyProductEvents& sink) { return sink.OnRnhConnectionRestoring(); });
}

uvo::result_t JyProductEventsDispatcher::OnRnhConnectionRestored() {
  return Raise([](IJyProductEvents& sink) { return sink.OnRnhConnectionRestored(); });
}

uvo::result_t JyProductEventsDispatcher::OnProductEventReserved() {
  // Raised from the agent's OnBasesLoaded; a failed load is answered with sOk by basesLoadSink_
  // and raises nothing.
  return Raise([](IJyProductEvents& sink) { return sink.OnProductEventReserved(); });
}

}  // namespace product

namespace app_ctrl {

uvo::result_t IApplicationStartLogEventsDispatcher::OnApplicationStarted(const uvo::types::u16string_t& imagePath) {
  // The path is captured by reference and not copied here, so the lambda is valid only during this
  // call.
  return Raise([&](IApplicationStartLogEvents& sink) { return sink.OnApplicationStarted(imagePath); });
}

uvo::result_t IApplicationStartLogEventsDispatcher::OnApplicationBlocked(const uvo::types::u16string_t& imagePath) {
  return Raise([&](IApplicationStartLogEvents& sink) { return sink.OnApplicationBlocked(imagePath); });
}

uvo::result_t IApplicationStartLogEventsDispatcher::OnLogTruncated(std::uint32_t removedEntries) {
  return Raise([&](IApplicationStartLogEvents& sink) { return sink.OnLogTruncated(removedEntries); });
}

uvo::result_t IEnterpriseApplicationControlEventsDispatcher::OnRuleApplied(std::uint32_t ruleId,
                                                                           const uvo::types::u16string_t& imagePath,
                                                                           bool allowed) {
  // Even the two scalars are captured by reference to this method's parameters, so this lambda
  // must not be kept for later delivery either.
  return Raise(
      [&](IEnterpriseApplicationControlEvents& sink) { return sink.OnRuleApplied(ruleId, imagePath, allowed); });
}

uvo::result_t IEnterpriseApplicationControlEventsDispatcher::OnRulesChanged() {
  return Raise([](IEnterpriseApplicationControlEvents& sink) { return sink.OnRulesChanged(); });
}

uvo::result_t IEnterpriseApplicationControlEventsDispatcher::OnModeChanged(std::uint32_t mode) {
  return Raise([&](IEnterpriseApplicationControlEvents& sink) { return sink.OnModeChanged(mode); });
}

}  // namespace app_ctrl
