/*
 * Exercises an event dispatcher that holds subscribed sinks by reference and passes each event to
 * them in subscription order. A small tick interface and its dispatcher are defined here, along
 * with stack-based sinks that record calls or detect overlapping ones. The tests cover
 * subscription rules, reference counts, changes made during an event, exceptions and concurrent
 * events. Sinks live on the stack of a test, so they must be unsubscribed, or the dispatcher
 * released, before they go out of scope.
 */
#include <component/uvo/rtl/auto_object.h>
#include <component/uvo/rtl/event_dispatcher.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>

#include <gtest/gtest.h>

#include "support/stack_object.h"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using uvo::iid_t;
using uvo::result_t;

struct ITickEvents : uvo::IEvents {
  static constexpr iid_t Iid = 0x7E570001;
  virtual result_t OnTick(int value) = 0;

 protected:
  // Protected, so code that holds only the interface cannot delete the object through it; lifetime
  // is left to the reference count or the owning scope.
  ~ITickEvents() = default;
};

struct ITickEventsSubscription : uvo::IEventsSubscription<ITickEvents, 0x7E570002> {
 protected:
  ~ITickEventsSubscription() = default;
};

// The dispatcher implements the event interface itself: calling its OnTick is how a test raises an
// event. The map answers both id 0 and the tick id with the ITickEvents base, and the subscription
// id with the other base.
class TickDispatcher : public ITickEvents, public uvo::ObjectEventDispatcher<ITickEventsSubscription> {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, ITickEvents>, uvo::InterfaceEntry<ITickEvents::Iid, ITickEvents>,
                                          uvo::InterfaceEntry<ITickEventsSubscription::Iid, ITickEventsSubscription>>;

  result_t OnTick(int value) override {
    // The lambda is the call made on each sink; the value is captured by copy.
    return Raise([value](ITickEvents& sink) { return sink.OnTick(value); });
  }
  std::size_t Sinks() { return SinkCount(); }
};

using Dispatcher = uvo::Object<TickDispatcher, uvo::SimpleObjectFactory>;

// Records "name:value" into a log shared by the sinks of a test; runs an action when called.
class RecordingSink final : public uvo::test::StackObject<ITickEvents> {
 public:
  // The log is kept by reference and must outlive the sink. The answer defaults to success, and
  // tests pass an error to show that it does not stop an event.
  RecordingSink(std::string name, std::vector<std::string>& log, result_t answer = uvo::sOk)
      : name_(std::move(name)), log_(log), answer_(answer) {}

  result_t OnTick(int value) override {
    // Logged before the action runs, so a sink that throws still leaves its entry.
    log_.push_back(name_ + ":" + std::to_string(value));
    // Calling an empty std::function would throw, hence the check for sinks without an action.
    if (action_) action_();
    return answer_;
  }
  void OnCall(std::function<void()> action) { action_ = std::move(action); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  result_t answer_;
  std::function<void()> action_;
};

// Each test starts with a new dispatcher holding one reference. The zero expected on release shows
// that the test left no other reference to it behind.
class EventDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Dispatcher::Create(nullptr, &dispatcher_), uvo::sOk); }
  void TearDown() override { ASSERT_EQ(dispatcher_->Release(), 0); }

  ITickEventsSubscription& Subscription() { return *dispatcher_; }

  Dispatcher* dispatcher_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(EventDispatcherTest, NullSinksAreRefused) {
  EXPECT_EQ(Subscription().Subscribe(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(Subscription().Unsubscribe(nullptr), uvo::eInvalidArgument);
}

TEST_F(EventDispatcherTest, WithoutSinksAnEventAnswersZero) { EXPECT_EQ(dispatcher_->OnTick(1), uvo::sOk); }

TEST_F(EventDispatcherTest, ASinkSubscribedTwiceIsHeldOnceAndOneUnsubscribeRemovesIt) {
  RecordingSink sink("a", log_);
  EXPECT_EQ(Subscription().Subscribe(&sink), uvo::sOk);
  EXPECT_EQ(Subscription().Subscribe(&sink), uvo::sOk);
  // One reference belongs to the sink itself and one to the dispatcher; the second subscription
  // adds none.
  EXPECT_EQ(sink.RefCount(), 2);
  EXPECT_EQ(dispatcher_->OnTick(1), uvo::sOk);
  EXPECT_EQ(Subscription().Unsubscribe(&sink), uvo::sOk);
  EXPECT_EQ(sink.RefCount(), 1);
  EXPECT_EQ(dispatcher_->OnTick(2), uvo::sOk);
  EXPECT_EQ(log_, std::vector<std::string>{"a:1"});
}

TEST_F(EventDispatcherTest, UnsubscribingAStrangerAnswersZeroAndChangesNothing) {
  RecordingSink member("a", log_), stranger("b", log_);
  ASSERT_EQ(Subscription().Subscribe(&member), uvo::sOk);
  EXPECT_EQ(Subscription().Unsubscribe(&stranger), uvo::sOk);
  // Still only the sink's own reference: removing an unknown sink must not release something that
  // was never taken.
  EXPECT_EQ(stranger.RefCount(), 1);
  EXPECT_EQ(dispatcher_->Sinks(), 1u);
  ASSERT_EQ(Subscription().Unsubscribe(&member), uvo::sOk);
}

// The first and third sinks answer errors, yet both are called and the event itself answers
// success. Removing the middle one must keep the order of the others.
TEST_F(EventDispatcherTest, EventsReachTheRemainingSinksInSubscriptionOrderWhateverTheyAnswer) {
  RecordingSink first("1", log_, uvo::eUnexpected), second("2", log_), third("3", log_, uvo::eNotFound);
  for (auto* sink : {&first, &second, &third}) ASSERT_EQ(Subscription().Subscribe(sink), uvo::sOk);
  ASSERT_EQ(Subscription().Unsubscribe(&second), uvo::sOk);
  EXPECT_EQ(dispatcher_->OnTick(7), uvo::sOk);
  EXPECT_EQ(log_, (std::vector<std::string>{"1:7", "3:7"}));
  for (auto* sink : {&first, &third}) ASSERT_EQ(Subscription().Unsubscribe(sink), uvo::sOk);
}

// Does not use the fixture, because it makes the last release itself while the sink is still alive
// to be inspected.
TEST(EventDispatcherLifetime, TheLastReleaseReleasesTheSinksStillSubscribed) {
  std::vector<std::string> log;
  RecordingSink sink("a", log);
  Dispatcher* dispatcher = nullptr;
  ASSERT_EQ(Dispatcher::Create(nullptr, &dispatcher), uvo::sOk);
  ASSERT_EQ(static_cast<ITickEventsSubscription*>(dispatcher)->Subscribe(&sink), uvo::sOk);
  EXPECT_EQ(sink.RefCount(), 2);
  EXPECT_EQ(dispatcher->Release(), 0);
  EXPECT_EQ(sink.RefCount(), 1);
}

// The walk goes over a snapshot: changes made by a sink take effect from the next event on.
TEST_F(EventDispatcherTest, ASinkMaySubscribeAndUnsubscribeFromInsideAnEvent) {
  RecordingSink first("1", log_), second("2", log_), late("late", log_);
  // During event 1 the first sink removes itself and the second and adds the late one. The second
  // still hears event 1, and the late sink hears only event 2.
  first.OnCall([&] {
    EXPECT_EQ(Subscription().Unsubscribe(&first), uvo::sOk);
    EXPECT_EQ(Subscription().Unsubscribe(&second), uvo::sOk);
    EXPECT_EQ(Subscription().Subscribe(&late), uvo::sOk);
  });
  ASSERT_EQ(Subscription().Subscribe(&first), uvo::sOk);
  ASSERT_EQ(Subscription().Subscribe(&second), uvo::sOk);
  EXPECT_EQ(dispatcher_->OnTick(1), uvo::sOk);
  EXPECT_EQ(dispatcher_->OnTick(2), uvo::sOk);
  EXPECT_EQ(log_, (std::vector<std::string>{"1:1", "2:1", "late:2"}));
  // Back to one: the references that kept the removed sinks alive for the walk are gone as well.
  EXPECT_EQ(first.RefCount(), 1);
  EXPECT_EQ(second.RefCount(), 1);
  ASSERT_EQ(Subscription().Unsubscribe(&late), uvo::sOk);
}

TEST_F(EventDispatcherTest, AThrowingSinkEndsTheWalkAndLeavesTheLockFree) {
  RecordingSink thrower("t", log_), later("later", log_);
  thrower.OnCall([] { throw std::runtime_error("sink failed"); });
  ASSERT_EQ(Subscription().Subscribe(&thrower), uvo::sOk);
  ASSERT_EQ(Subscription().Subscribe(&later), uvo::sOk);
  EXPECT_THROW(dispatcher_->OnTick(1), std::runtime_error);
  EXPECT_EQ(log_, std::vector<std::string>{"t:1"});
  // Another thread would wait for ever on a lock left held.
  result_t unsubscribed = uvo::eUnexpected;
  // The check needs a second thread, since a lock that its owner may enter again would not block
  // the thread that raised the event.
  std::thread other([&] { unsubscribed = Subscription().Unsubscribe(&thrower); });
  other.join();
  EXPECT_EQ(unsubscribed, uvo::sOk);
  EXPECT_EQ(thrower.RefCount(), 1);
  ASSERT_EQ(Subscription().Unsubscribe(&later), uvo::sOk);
}

// Counts the walks a sink is inside at once; events from different threads must not overlap.
class OverlapSink final : public uvo::test::StackObject<ITickEvents> {
 public:
  result_t OnTick(int) override {
    // fetch_add returns the previous count, so anything but 0 means that another call was already
    // inside.
    if (inside_.fetch_add(1) != 0) overlaps_.fetch_add(1);
    calls_.fetch_add(1);
    inside_.fetch_sub(1);
    return uvo::sOk;
  }
  int Overlaps() const { return overlaps_; }
  int Calls() const { return calls_; }

 private:
  std::atomic<int> inside_{0}, overlaps_{0}, calls_{0};
};

TEST_F(EventDispatcherTest, EventsFromSeveralThreadsReachTheSinksOneWalkAfterAnother) {
  OverlapSink first, second;
  // The first sink stays subscribed throughout and must be called exactly 4 * 500 = 2000 times.
  constexpr int kThreads = 4, kEvents = 500;
  ASSERT_EQ(Subscription().Subscribe(&first), uvo::sOk);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Thread 0 subscribes the second sink on even rounds and removes it on odd ones. The last
      // round is 499, so the sink ends up unsubscribed and its count returns to one. How many
      // events it hears depends on timing and is not checked.
      for (int i = 0; i < kEvents; ++i) {
        (void)dispatcher_->OnTick(i);
        // Subscription changes from other threads wait for the walk, too.
        if (t == 0) (void)(i % 2 == 0 ? Subscription().Subscribe(&second) : Subscription().Unsubscribe(&second));
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(first.Overlaps(), 0);
  EXPECT_EQ(second.Overlaps(), 0);
  EXPECT_EQ(first.Calls(), kThreads * kEvents);
  ASSERT_EQ(Subscription().Unsubscribe(&first), uvo::sOk);
  EXPECT_EQ(first.RefCount(), 1);
  EXPECT_EQ(second.RefCount(), 1);
}

// Here the scope owns the object, so both counting calls answer 0 and neither destroys it.
TEST(AutoObject, CountsNoReferencesAndAnswersItsInterfaceList) {
  uvo::AutoObject<TickDispatcher> object;
  EXPECT_EQ(object.AddRef(), 0);
  EXPECT_EQ(object.Release(), 0);
  // Starts non-null, so the null check below proves that a failed query clears the output.
  void* out = &object;
  EXPECT_EQ(object.QueryInterface(0x12345678, &out), uvo::eNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object.QueryInterface(ITickEvents::Iid, &out), uvo::sOk);
  // The pointer must be that of the matching base; with two bases the addresses can differ, so
  // comparing with the object's own address would not do.
  EXPECT_EQ(out, static_cast<ITickEvents*>(&object));
  EXPECT_EQ(object.QueryInterface(ITickEventsSubscription::Iid, &out), uvo::sOk);
  EXPECT_EQ(out, static_cast<ITickEventsSubscription*>(&object));
  // Both sides are one object: a sink subscribed through one side hears the other.
  std::vector<std::string> log;
  RecordingSink sink("a", log);
  // The untyped pointer still holds the result of the last query, the subscription side, and may
  // be cast back only to that type.
  ASSERT_EQ(static_cast<ITickEventsSubscription*>(out)->Subscribe(&sink), uvo::sOk);
  EXPECT_EQ(object.OnTick(3), uvo::sOk);
  EXPECT_EQ(log, std::vector<std::string>{"a:3"});
  // The sink is declared after the object and is destroyed first, so it has to be removed here.
  ASSERT_EQ(static_cast<ITickEventsSubscription*>(out)->Unsubscribe(&sink), uvo::sOk);
}

}  // namespace
