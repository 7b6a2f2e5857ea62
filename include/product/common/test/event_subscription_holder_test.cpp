// EventSubscriptionHolder over the discoverer events: a recording subscription where calls are
// counted, and the agent's event source for the whole road.
#include <product/common/event_subscription_holder.h>

#include <agent/event_sources.h>

#include <component/uvo/rtl/object_impl.h>

#include <gtest/gtest.h>

#include "support/stack_object.h"
#include "support/test_services.h"

#include <string>
#include <vector>

namespace product::test {
namespace {

using uvo::result_t;
using Holder = EventSubscriptionHolder<IQuorDiscovererEventsSubscription>;

// Writes down event names in the order they arrive, so a test can compare both which events came
// and their sequence.
class Sink final : public uvo::test::StackObject<IQuorDiscovererEvents> {
 public:
  result_t OnQuorConnectionRestoring() override {
    events.push_back("restoring");
    return uvo::sOk;
  }
  result_t OnQuorConnectionLost() override {
    events.push_back("lost");
    return uvo::sOk;
  }
  std::vector<std::string> events;
};

// Records what it is asked; answers as told.
class RecordingSubscription final : public uvo::test::StackObject<IQuorDiscovererEventsSubscription> {
 public:
  result_t Subscribe(IQuorDiscovererEvents* sink) override {
    // The call is recorded before the answer is given, so a refused subscribe is in the list too.
    // The pointer is stored raw without a reference, which means any extra reference seen on a
    // sink would come from the holder.
    subscribed.push_back(sink);
    return subscribeAnswer;
  }
  result_t Unsubscribe(IQuorDiscovererEvents* sink) override {
    unsubscribed.push_back(sink);
    return unsubscribeAnswer;
  }

  // Success unless a test sets another answer.
  result_t subscribeAnswer = uvo::sOk;
  result_t unsubscribeAnswer = uvo::sOk;
  std::vector<IQuorDiscovererEvents*> subscribed;
  std::vector<IQuorDiscovererEvents*> unsubscribed;
};

class EventSubscriptionHolderTest : public ::testing::Test {
 protected:
  void SetUp() override { locator_.Set(IQuorDiscovererEventsSubscription::Iid, &subscription_); }
  // Holders are locals of the test body and are gone by now. The locator still has the
  // subscription registered at this point, so a count of 1 also shows that registering it takes no
  // reference.
  void TearDown() override { EXPECT_EQ(subscription_.RefCount(), 1) << "every reference given back"; }

  uvo::test::TestLocator locator_;
  RecordingSubscription subscription_;
  Sink sink_;
  Sink other_;
};

TEST_F(EventSubscriptionHolderTest, SubscribingKeepsOneReferenceAndTheSink) {
  Holder holder;
  EXPECT_EQ(holder.Subscribe(&locator_, &sink_), uvo::sOk);
  EXPECT_EQ(locator_.Requests(), 1);
  // One reference is the object's own and one is kept by the holder, which needs it to unsubscribe
  // later.
  EXPECT_EQ(subscription_.RefCount(), 2) << "the look-up's reference is given back";
  EXPECT_EQ(subscription_.subscribed, std::vector<IQuorDiscovererEvents*>{&sink_});
  EXPECT_EQ(sink_.RefCount(), 1) << "the sink is not referenced";
  EXPECT_EQ(holder.Unsubscribe(), uvo::sOk);
  EXPECT_EQ(subscription_.unsubscribed, std::vector<IQuorDiscovererEvents*>{&sink_});
}

TEST_F(EventSubscriptionHolderTest, UnsubscribingAnEmptyHolderCallsNothing) {
  Holder never;
  EXPECT_EQ(never.Unsubscribe(), uvo::sOk);
  Holder unsubscribed;
  // This form takes the subscription itself and needs no locator.
  ASSERT_EQ(unsubscribed.Subscribe(&subscription_, &sink_), uvo::sOk);
  // The holder passes the error on but forgets the subscription anyway. The second call therefore
  // has nothing to do, and the service has still seen a single request.
  subscription_.unsubscribeAnswer = uvo::eUnexpected;
  EXPECT_EQ(unsubscribed.Unsubscribe(), uvo::eUnexpected) << "the service's answer";
  EXPECT_EQ(unsubscribed.Unsubscribe(), uvo::sOk) << "emptied all the same";
  EXPECT_EQ(subscription_.unsubscribed.size(), 1u);
}

TEST_F(EventSubscriptionHolderTest, ASecondSubscribeIsRefusedAndKeepsTheFirst) {
  Holder holder;
  ASSERT_EQ(holder.Subscribe(&locator_, &sink_), uvo::sOk);
  RecordingSubscription another;
  // Both forms of Subscribe refuse while a subscription is held. The other service is neither
  // called nor referenced, and the first keeps its one extra reference.
  EXPECT_EQ(holder.Subscribe(&locator_, &other_), uvo::eAlreadyDone);
  EXPECT_EQ(holder.Subscribe(&another, &other_), uvo::eAlreadyDone);
  EXPECT_EQ(subscription_.subscribed.size(), 1u);
  EXPECT_TRUE(another.subscribed.empty());
  EXPECT_EQ(another.RefCount(), 1);
  EXPECT_EQ(subscription_.RefCount(), 2);
  EXPECT_EQ(holder.Unsubscribe(), uvo::sOk);
  EXPECT_EQ(subscription_.unsubscribed, std::vector<IQuorDiscovererEvents*>{&sink_}) << "the first sink";
}

TEST_F(EventSubscriptionHolderTest, AFailedSubscribeLeavesItEmpty) {
  // Each row makes the subscribe fail at a different stage: at the look-up, or in the service
  // after the look-up has already succeeded.
  struct Case {
    const char* what;
    bool serviceMissing;
    result_t subscribeAnswer;
    result_t expected;
  };
  const Case cases[] = {
      {"no subscription service", true, uvo::sOk, uvo::MakeResult(0x80000001)},
      {"the service refuses", false, uvo::eOutOfMemory, uvo::eOutOfMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.serviceMissing) locator_.Remove(IQuorDiscovererEventsSubscription::Iid);
    subscription_.subscribeAnswer = c.subscribeAnswer;
    Holder holder;
    EXPECT_EQ(holder.Subscribe(&locator_, &sink_), c.expected);
    // When the service refuses, the reference from the look-up has to be released again. With no
    // service there was none to take.
    EXPECT_EQ(subscription_.RefCount(), 1);
    EXPECT_EQ(holder.Unsubscribe(), uvo::sOk);
    EXPECT_TRUE(subscription_.unsubscribed.empty());

    // Put back for both rows, so the retry can succeed and the next row starts with the service
    // present.
    locator_.Set(IQuorDiscovererEventsSubscription::Iid, &subscription_);
    subscription_.subscribeAnswer = uvo::sOk;
    EXPECT_EQ(holder.Subscribe(&locator_, &sink_), uvo::sOk) << "a later subscribe may succeed";
    EXPECT_EQ(holder.Unsubscribe(), uvo::sOk);
    // The retry left entries in both lists, and the next row expects no unsubscribe call after its
    // failure.
    subscription_.subscribed.clear();
    subscription_.unsubscribed.clear();
  }
}

TEST_F(EventSubscriptionHolderTest, DestructionUnsubscribesOnce) {
  {
    // The scope ends without an Unsubscribe, so the call recorded below can only come from the
    // destructor.
    Holder holder;
    ASSERT_EQ(holder.Subscribe(&subscription_, &sink_), uvo::sOk);
  }
  EXPECT_EQ(subscription_.unsubscribed, std::vector<IQuorDiscovererEvents*>{&sink_});
  {
    Holder holder;
    ASSERT_EQ(holder.Subscribe(&subscription_, &other_), uvo::sOk);
    ASSERT_EQ(holder.Unsubscribe(), uvo::sOk);
  }
  // The second sink appears once, from the explicit call; its holder's destructor added nothing.
  EXPECT_EQ(subscription_.unsubscribed, (std::vector<IQuorDiscovererEvents*>{&sink_, &other_}))
      << "an unsubscribed holder goes quietly";
}

TEST(EventSubscriptionHolderOverTheAgent, EventsReachTheSinkUntilTheHolderGoes) {
  using Source = uvo::Object<agent::QuorDiscovererEventsSource, uvo::SimpleObjectFactory>;
  Source* source = nullptr;
  ASSERT_EQ(Source::Create(nullptr, &source), uvo::sOk);
  uvo::test::TestLocator locator;
  locator.Set(IQuorDiscovererEventsSubscription::Iid, static_cast<IQuorDiscovererEventsSubscription*>(source));
  Sink sink;
  {
    // The holder lives only in this scope, and leaving it must remove the sink from the source.
    Holder holder;
    ASSERT_EQ(holder.Subscribe(&locator, &sink), uvo::sOk);
    EXPECT_EQ(source->Subscribers(), 1u);
    source->RaiseConnectionRestoring();
    source->RaiseConnectionLost();
  }
  EXPECT_EQ(source->Subscribers(), 0u);
  // Raised with no subscriber left, so the sink's list must still hold just the two earlier
  // events.
  source->RaiseConnectionRestoring();
  EXPECT_EQ(sink.events, (std::vector<std::string>{"restoring", "lost"}));
  EXPECT_EQ(sink.RefCount(), 1);
  // The test gives back the reference it got from Create. A result of 0 shows that it was the last
  // one, so the holder kept none.
  EXPECT_EQ(source->Release(), 0);
}

}  // namespace
}  // namespace product::test
