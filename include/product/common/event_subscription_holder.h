// EventSubscriptionHolder<Subscription>: one sink subscribed to a framework service's events,
// unsubscribed exactly once, at the latest when the holder goes. Subscription is an
// uvo::IEventsSubscription (its Iid and events_type). No lock: the owner guards the holder.
#pragma once

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>

#include <utility>

namespace product {

template <class Subscription>
class EventSubscriptionHolder {
 public:
  using Events = typename Subscription::events_type;

  EventSubscriptionHolder() noexcept = default;
  EventSubscriptionHolder(const EventSubscriptionHolder&) = delete;
  EventSubscriptionHolder& operator=(const EventSubscriptionHolder&) = delete;
  ~EventSubscriptionHolder() { Unsubscribe(); }

  // The subscription the locator answers for Subscription::Iid (its failure comes back as it
  // is), then as below.
  uvo::result_t Subscribe(uvo::IServiceLocator* locator, Events* sink) {
    if (locator == nullptr) return uvo::eInvalidArgument;
    uvo::iface_ptr_t<Subscription> subscription;
    const uvo::result_t found = locator->GetInterface(Subscription::Iid, 0, subscription.put_void());
    if (UVO_FAILED(found)) return found;
    return Subscribe(subscription.get(), sink);
  }

  // 0x80000067 while the holder holds a subscription. A failed subscribe leaves it empty.
  uvo::result_t Subscribe(Subscription* subscription, Events* sink) {
    if (subscription_ || sink_ != nullptr) return uvo::eAlreadyDone;
    if (subscription == nullptr) return uvo::eInvalidArgument;
    subscription_.assign(subscription);
    const uvo::result_t result = subscription_->Subscribe(sink);
    if (UVO_FAILED(result)) {
      subscription_.reset();
      return result;
    }
    sink_ = sink;
    return result;
  }

  // Empties the holder whatever happens; the service's answer, or 0 when nothing was held.
  uvo::result_t Unsubscribe() {
    const uvo::iface_ptr_t<Subscription> subscription = std::move(subscription_);
    Events* const sink = std::exchange(sink_, nullptr);
    if (!subscription || sink == nullptr) return uvo::sOk;
    return subscription->Unsubscribe(sink);
  }

 private:
  uvo::iface_ptr_t<Subscription> subscription_;
  Events* sink_ = nullptr;  // not referenced
};

}  // namespace product
