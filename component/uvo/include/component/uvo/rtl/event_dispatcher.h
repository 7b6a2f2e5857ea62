#pragma once
// Events published to subscribed sinks. One side of an object takes sinks
// through a subscription interface; the other walks them to pass each event on.
//
//   struct IFooEvents : uvo::IEvents { virtual result_t OnFoo(int) = 0; ... };
//   struct IFooEventsSubscription : uvo::IEventsSubscription<IFooEvents, 0x12345678> {};
//
//   class FooDispatcher : public IFooEvents, public uvo::ObjectEventDispatcher<IFooEventsSubscription> {
//     result_t OnFoo(int v) override { return Raise([&](IFooEvents& sink) { return sink.OnFoo(v); }); }
//   };

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace uvo {

// Base of every events interface: a sink of notifications, each returning a result code.
struct IEvents : IObject {
 protected:
  ~IEvents() = default;
};

// The subscription side of events interface `Events`.
template <class Events, iid_t Id>
struct IEventsSubscription : IObject {
  using events_type = Events;
  static constexpr iid_t Iid = Id;

  // A sink is held once however often it subscribes; eInvalidArgument for null.
  virtual result_t Subscribe(Events* sink) = 0;
  // 0 also when the sink was not subscribed; eInvalidArgument for null.
  virtual result_t Unsubscribe(Events* sink) = 0;

 protected:
  ~IEventsSubscription() = default;
};

// Implements `Subscription` over an array of referenced sinks in subscription
// order. The derived object supplies the IObject members and raises events
// through Raise.
template <class Subscription>
class ObjectEventDispatcher : public Subscription {
 public:
  using events_type = typename Subscription::events_type;

  result_t Subscribe(events_type* sink) noexcept override {
    if (sink == nullptr) return eInvalidArgument;
    const iface_ptr_t<events_type> held(sink);
    return Guarded([&] {
      CriticalSectionLock lock(lock_);
      if (std::find(sinks_.begin(), sinks_.end(), held) == sinks_.end()) sinks_.push_back(held);
      return sOk;
    });
  }

  result_t Unsubscribe(events_type* sink) noexcept override {
    if (sink == nullptr) return eInvalidArgument;
    const iface_ptr_t<events_type> held(sink);
    iface_ptr_t<events_type> removed;
    {
      CriticalSectionLock lock(lock_);
      const auto found = std::find(sinks_.begin(), sinks_.end(), held);
      if (found != sinks_.end()) {
        // Released after the lock is left: a sink's last release may run anything.
        removed = std::move(*found);
        sinks_.erase(found);
      }
    }
    return sOk;
  }

 protected:
  ObjectEventDispatcher() = default;
  ~ObjectEventDispatcher() = default;
  ObjectEventDispatcher(const ObjectEventDispatcher&) = delete;
  ObjectEventDispatcher& operator=(const ObjectEventDispatcher&) = delete;

  // Calls `notify(sink)` on every sink from first to last and answers 0 whatever
  // they answer. The lock is held for the whole walk, so events from different
  // threads reach the sinks one walk after another; the walk goes over a
  // referenced copy of the array, so a sink may subscribe or unsubscribe (on the
  // raising thread: the lock is recursive) without disturbing it. An exception
  // of a sink ends the walk, leaves the lock and reaches the caller.
  template <class Notify>
  result_t Raise(Notify&& notify) {
    CriticalSectionLock lock(lock_);
    const std::vector<iface_ptr_t<events_type>> snapshot(sinks_);
    for (const auto& sink : snapshot) (void)notify(*sink);
    return sOk;
  }

  // Sinks in subscription order, for tests and diagnostics.
  std::size_t SinkCount() {
    CriticalSectionLock lock(lock_);
    return sinks_.size();
  }

 private:
  CriticalSection lock_;
  std::vector<iface_ptr_t<events_type>> sinks_ TSA_GUARDED_BY(lock_);
};

}  // namespace uvo
