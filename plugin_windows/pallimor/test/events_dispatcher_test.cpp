/*
 * Tests the dispatcher that subscribes to two agent event sources and passes their events on as
 * product events to its own subscribers. The fixture creates real source objects, publishes their
 * subscription interfaces in a test locator, and raises events on them directly; ProductEventsSink
 * writes what arrives into a log. Creating the dispatcher makes both subscriptions and its last
 * release ends them, so the tests read the sources' subscriber counts to see whether it cleaned
 * up. TearDown then expects to drop the last reference to each source.
 */
#include "events_dispatcher.h"

#include <agent/event_sources.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>

#include <gtest/gtest.h>

#include "support/stack_object.h"
#include "support/test_services.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using product::IJyProductEvents;
using product::IJyProductEventsSubscription;
using uvo::result_t;

using RemoteServicesSource = uvo::Object<agent::RemoteServicesProviderEventsSource, uvo::SimpleObjectFactory>;
using BasesLoadSource = uvo::Object<agent::BasesLoadEventsSource, uvo::SimpleObjectFactory>;

class ProductEventsSink final : public uvo::test::StackObject<IJyProductEvents> {
 public:
  // The log is held by reference, so several sinks can write to one vector and its order shows who
  // was called first. It must outlive the sinks, as the fixture's log_ does.
  ProductEventsSink(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}

  result_t OnRnhSwitch(bool enabled) override { return Record(enabled ? "switch(true)" : "switch(false)"); }
  result_t OnRnhConnectionRestoring() override { return Record("restoring"); }
  result_t OnRnhConnectionRestored() override { return Record("restored"); }
  result_t OnProductEventReserved() override { return Record("reserved"); }

 private:
  result_t Record(const std::string& event) {
    log_.push_back(name_ + ":" + event);
    return uvo::eUnexpected;  // ignored by the dispatcher
  }
  std::string name_;
  std::vector<std::string>& log_;
};

class JyProductEventsDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Create hands over a raw pointer with a reference the fixture owns, which TearDown releases.
    ASSERT_EQ(RemoteServicesSource::Create(nullptr, &remoteServices_), uvo::sOk);
    ASSERT_EQ(BasesLoadSource::Create(nullptr, &basesLoad_), uvo::sOk);
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    // Each source is entered as a pointer to exactly the interface its id names, because the
    // dispatcher will use the answer as that type.
    locator_.Set(product::IRemoteServicesProviderEventsSubscription::Iid,
                 static_cast<product::IRemoteServicesProviderEventsSubscription*>(remoteServices_));
    locator_.Set(antimalware::IBasesLoadEventsSubscription::Iid,
                 static_cast<antimalware::IBasesLoadEventsSubscription*>(basesLoad_));
  }
  void TearDown() override {
    // Release returns the remaining count, so 0 means that no dispatcher kept a reference to the
    // source.
    EXPECT_EQ(remoteServices_->Release(), 0);
    EXPECT_EQ(basesLoad_->Release(), 0);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }

  result_t Create(uvo::iface_ptr_t<IJyProductEvents>& out) {
    return uvo::CreateObjectInstance<product::JyProductEventsDispatcher, uvo::LocatorObjectFactory>(&locator_, out);
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  RemoteServicesSource* remoteServices_ = nullptr;
  BasesLoadSource* basesLoad_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(JyProductEventsDispatcherTest, TranslatesTheAgentsEventsIntoProductEventsForEverySink) {
  uvo::iface_ptr_t<IJyProductEvents> dispatcher;
  ASSERT_EQ(Create(dispatcher), uvo::sOk);
  auto subscription = uvo::query_interface_cast<IJyProductEventsSubscription>(dispatcher.get());
  ASSERT_TRUE(subscription);
  // Both sinks are declared after the dispatcher and so destroyed before it, which is why the test
  // ends by unsubscribing them.
  ProductEventsSink first("1", log_), second("2", log_);
  ASSERT_EQ(subscription->Subscribe(&first), uvo::sOk);
  ASSERT_EQ(subscription->Subscribe(&second), uvo::sOk);

  // An empty list means the event has no product counterpart: a lost connection and a failed load
  // reach no sink, while loaded bases arrive as the reserved event. In the other cases the first
  // subscriber is called before the second.
  const struct {
    const char* name;
    std::function<result_t()> raise;
    std::vector<std::string> delivered;
  } cases[] = {
      {"restoring", [&] { return remoteServices_->RaiseConnectionRestoring(); }, {"1:restoring", "2:restoring"}},
      {"switch on", [&] { return remoteServices_->RaiseSwitch(true); }, {"1:switch(true)", "2:switch(true)"}},
      {"switch off", [&] { return remoteServices_->RaiseSwitch(false); }, {"1:switch(false)", "2:switch(false)"}},
      {"lost", [&] { return remoteServices_->RaiseConnectionLost(); }, {}},
      {"restored", [&] { return remoteServices_->RaiseConnectionRestored(); }, {"1:restored", "2:restored"}},
      {"bases loaded", [&] { return basesLoad_->RaiseBasesLoaded(); }, {"1:reserved", "2:reserved"}},
      {"bases failed", [&] { return basesLoad_->RaiseBasesLoadFailed(uvo::eBasesCorrupted); }, {}},
  };
  for (const auto& c : cases) {
    // Each case compares the whole log, so entries of the previous one have to go.
    log_.clear();
    // The sinks answer eUnexpected to everything, so sOk here also shows that their codes do not
    // travel back to the source.
    EXPECT_EQ(c.raise(), uvo::sOk) << c.name;
    EXPECT_EQ(log_, c.delivered) << c.name;
  }
  ASSERT_EQ(subscription->Unsubscribe(&first), uvo::sOk);
  ASSERT_EQ(subscription->Unsubscribe(&second), uvo::sOk);
}

TEST_F(JyProductEventsDispatcherTest, AnswersOnlyTheProductEventsAndTheirSubscription) {
  uvo::iface_ptr_t<IJyProductEvents> dispatcher;
  ASSERT_EQ(Create(dispatcher), uvo::sOk);
  void* out = nullptr;
  for (uvo::iid_t iid : {0u, IJyProductEvents::Iid}) {
    ASSERT_EQ(dispatcher->QueryInterface(iid, &out), uvo::sOk);
    EXPECT_EQ(out, dispatcher.get());
    static_cast<IJyProductEvents*>(out)->Release();
  }
  ASSERT_EQ(dispatcher->QueryInterface(IJyProductEventsSubscription::Iid, &out), uvo::sOk);
  ASSERT_NE(out, nullptr);
  // Released through the type that was asked for: a void* keeps no type, and casting it to the
  // other interface could call through the wrong table.
  static_cast<IJyProductEventsSubscription*>(out)->Release();
  // The dispatcher uses the two agent subscriptions itself but does not offer them to its callers.
  for (uvo::iid_t iid : {product::IRemoteServicesProviderEventsSubscription::Iid,
                         antimalware::IBasesLoadEventsSubscription::Iid, uvo::IServiceLocator::Iid, 0x12345678u}) {
    // Reset to a non-null value each time, so the null check proves that the refused call wrote
    // it.
    out = &out;
    EXPECT_EQ(dispatcher->QueryInterface(iid, &out), uvo::eNoInterface) << std::hex << iid;
    EXPECT_EQ(out, nullptr);
  }
}

// The agent's reference to its sink must not keep the dispatcher alive: the
// last release of its users gives both subscriptions back and frees it.
TEST_F(JyProductEventsDispatcherTest, TheLastReleaseGivesTheSubscriptionsBackAndTheSinksFree) {
  uvo::iface_ptr_t<IJyProductEvents> dispatcher;
  ASSERT_EQ(Create(dispatcher), uvo::sOk);
  EXPECT_EQ(remoteServices_->Subscribers(), 1u);
  EXPECT_EQ(basesLoad_->Subscribers(), 1u);
  ProductEventsSink sink("s", log_);
  // The temporary subscription pointer is released at the end of this statement, leaving
  // dispatcher as the only user. The sink is not unsubscribed, so its count of 1 below shows that
  // the dispatcher lets go of its sinks too.
  ASSERT_EQ(uvo::query_interface_cast<IJyProductEventsSubscription>(dispatcher.get())->Subscribe(&sink), uvo::sOk);
  // Read once everything else has been created, so the drop by one belongs to the dispatcher
  // alone.
  const auto liveBefore = uvo::detail::ModuleLockCount();
  dispatcher.reset();
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore - 1);
  EXPECT_EQ(remoteServices_->Subscribers(), 0u);
  EXPECT_EQ(basesLoad_->Subscribers(), 0u);
  EXPECT_EQ(sink.RefCount(), 1);
  // The source still works without subscribers, and the empty log shows that the event no longer
  // finds a way to the sink.
  EXPECT_EQ(remoteServices_->RaiseSwitch(true), uvo::sOk);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(locator_.RefCount(), 1);
  EXPECT_EQ(tracer_.RefCount(), 1);
}

TEST_F(JyProductEventsDispatcherTest, ACreatingLocatorWithoutASubscriptionFailsTheCreationWithItsCode) {
  const struct {
    uvo::iid_t missing;
    const char* line;
  } cases[] = {
      {product::IRemoteServicesProviderEventsSubscription::Iid, "jy_product_events_dispatcher(43)"},
      {antimalware::IBasesLoadEventsSubscription::Iid, "jy_product_events_dispatcher(44)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // One interface is missing at a time. Without the bases subscription the one to the remote
    // services has already been made, so this case is the one that tests giving it back.
    locator_.Remove(c.missing);
    // Drops the lines of the previous case, as exactly one is expected below.
    tracer_.Clear();
    uvo::iface_ptr_t<IJyProductEvents> dispatcher;
    EXPECT_EQ(Create(dispatcher), uvo::eNoInterface);
    EXPECT_FALSE(dispatcher);
    // A subscription made before the failing step is given back.
    EXPECT_EQ(remoteServices_->Subscribers(), 0u);
    EXPECT_EQ(basesLoad_->Subscribers(), 0u);
    const auto lines = tracer_.Lines();
    // An assertion that ends the test, because lines[0] would not exist in an empty list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 300u);
    EXPECT_NE(lines[0].text.find(c.line), std::string::npos) << lines[0].text;
    // Puts the removed interface back; otherwise the second case would fail at the first missing
    // subscription and not at its own.
    if (c.missing == antimalware::IBasesLoadEventsSubscription::Iid)
      locator_.Set(c.missing, static_cast<antimalware::IBasesLoadEventsSubscription*>(basesLoad_));
    else
      locator_.Set(c.missing, static_cast<product::IRemoteServicesProviderEventsSubscription*>(remoteServices_));
  }
}

TEST_F(JyProductEventsDispatcherTest, ACreatingLocatorWithoutATracerFailsTheCreation) {
  locator_.Remove(uvo::ITracer::Iid);
  uvo::iface_ptr_t<IJyProductEvents> dispatcher;
  EXPECT_EQ(Create(dispatcher), uvo::eNoInterface);
  // A creation that fails for want of a tracer must leave no subscription at the remote services
  // source.
  EXPECT_EQ(remoteServices_->Subscribers(), 0u);
}

}  // namespace
