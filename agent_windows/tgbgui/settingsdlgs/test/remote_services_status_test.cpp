// The remote-services connection status over the agent's provider stand-ins: what the view shows
// when it opens, how the agent's events change it, and that events arriving from other threads
// around the view's close never reach a destroyed sink.
#include <settingsdlgs/remote_services_status.h>

#include <tgbgui/factories/product_factories.h>
#include <tgbgui/product_root_sink.h>
#include <tgbgui/settings/remote_services_provider_settings.h>

#include <agent/event_sources.h>
#include <agent/remote_services_provider_stand_in.h>
#include <gui_runtime/loader_tracer.h>

#include "remote_agent_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using product::ui::CRemoteServicesConnectionStatus;

// The agent's product events: keeps the one subscribed sink, and hands it out the way the
// framework's remoting keeps a sink it is calling.
class ProductEventsSource final : public agent::StandInObject<product::IJyProductEventsSubscription> {
 public:
  // Keeps one sink at a time: a later Subscribe replaces the held pointer without any complaint,
  // and the call succeeds whatever it is given.
  uvo::result_t Subscribe(product::IJyProductEvents* sink) override {
    const std::lock_guard lock(mutex_);
    sink_.assign(sink);
    return uvo::sOk;
  }
  // Lets go only of the sink that is held now. Another pointer gets eNotFound and leaves the
  // subscription as it was, so a view that unsubscribes the wrong object still fails the empty
  // Sink() check in TearDown.
  uvo::result_t Unsubscribe(product::IJyProductEvents* sink) override {
    const std::lock_guard lock(mutex_);
    if (sink_.get() != sink) return uvo::eNotFound;
    sink_.reset();
    return uvo::sOk;
  }
  // Returns a copy made under the lock, so the caller raises events with the lock already released
  // and can go on using its pointer after Unsubscribe has cleared sink_. The thread test at the
  // end depends on both.
  uvo::iface_ptr_t<product::IJyProductEvents> Sink() {
    const std::lock_guard lock(mutex_);
    return sink_;
  }

 private:
  std::mutex mutex_;
  uvo::iface_ptr_t<product::IJyProductEvents> sink_;
};

using DiscovererSource = uvo::Object<agent::QuorDiscovererEventsSource, uvo::SimpleObjectFactory>;

class RemoteServicesStatusTest : public tgbgui::test::RemoteAgentFixture {
 protected:
  void SetUp() override {
    RemoteAgentFixture::SetUp();
    plugin::InstallLoaderTracer(&tracer_);
    DiscovererSource* created = nullptr;
    ASSERT_EQ(DiscovererSource::Create(nullptr, &created), uvo::sOk);
    discovererEvents_.attach(created);
    // All four services are registered before a test calls Open, because opening is when the view
    // looks them up. A test that wants one missing makes it fail before Open.
    agent_.Add(product::IRemoteServicesProvider::Iid, 0, static_cast<product::IRemoteServicesProvider&>(provider_));
    agent_.Add(product::IQuorDiscovererStatusProvider::Iid, 0, discoverer_);
    agent_.Add(product::IJyProductEventsSubscription::Iid, 0, productEvents_);
    agent_.Add(product::IQuorDiscovererEventsSubscription::Iid, 0,
               static_cast<product::IQuorDiscovererEventsSubscription&>(*discovererEvents_));
    provider_.SetAddress(u"rnh.example");
    provider_.fillSettings = [](product::RemoteServicesProviderSettings* settings) {
      settings->quorDiscovererSettings.quorSettings.serviceAddress = u"quor.example";
      return uvo::sOk;
    };
  }
  void TearDown() override {
    // The view goes first, because the checks below measure what it left behind. A reference count
    // of 1 means that only the fixture's own hold remains.
    status_.reset();
    EXPECT_FALSE(productEvents_.Sink());
    EXPECT_EQ(discovererEvents_->Subscribers(), 0u);
    discovererEvents_.reset();
    plugin::InstallLoaderTracer(nullptr);
    EXPECT_EQ(provider_.References(), 1);
    EXPECT_EQ(discoverer_.References(), 1);
    EXPECT_EQ(productEvents_.References(), 1);
    RemoteAgentFixture::TearDown();
  }

  // The sink as the factory makes it for its type, opened.
  CRemoteServicesConnectionStatus& Open() {
    // Finds the sink by its type name among the product's rows, so every test that opens the view
    // also covers its registration and creation.
    const auto rows = tgbgui::ProductSinkRows();
    const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) {
      return std::strcmp(r.typeName, "remoteServicesConnectionStatus") == 0;
    });
    EXPECT_NE(row, rows.end());
    EXPECT_NE(row->create, nullptr);
    CZol6RootSink root;
    // The new sink is created before reset deletes the previous one. Tests that open the view
    // repeatedly therefore reset status_ themselves, so that two views are never subscribed at
    // once.
    status_.reset(dynamic_cast<CRemoteServicesConnectionStatus*>(row->create(root, nullptr, nullptr)));
    EXPECT_NE(status_, nullptr);
    status_->OnInit();
    return *status_;
  }
  // Needs the exact level but only part of the text. Lines pile up until the tracer is cleared, so
  // a test with several cases clears it between them.
  bool Traced(std::uint32_t level, const std::string& text) const {
    const auto lines = tracer_.Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
      return line.level == level && line.text.find(text) != std::string::npos;
    });
  }

  agent::RemoteServicesProviderStandIn provider_;
  agent::QuorDiscovererStatusProviderStandIn discoverer_;
  ProductEventsSource productEvents_;
  uvo::iface_ptr_t<DiscovererSource> discovererEvents_;
  std::unique_ptr<CRemoteServicesConnectionStatus> status_;
};

TEST_F(RemoteServicesStatusTest, OpeningReadsWhatTheAgentReports) {
  // Zero is the answer that reads as true: restoring 0 gives connectionStatus true and local 0
  // gives isLocal true.
  provider_.restoring = 0;
  provider_.local = 0;
  discoverer_.status = 1;
  CRemoteServicesConnectionStatus& status = Open();
  const auto values = status.Snapshot();
  EXPECT_TRUE(values.connectionStatus);
  EXPECT_EQ(values.address, u"rnh.example");
  EXPECT_TRUE(values.isLocal);
  EXPECT_TRUE(values.isQuorConnected);
  EXPECT_EQ(values.quorAddress, u"quor.example");
  EXPECT_TRUE(productEvents_.Sink());
  EXPECT_EQ(discovererEvents_->Subscribers(), 1u);

  // OnDestroy alone must end both subscriptions while the sink object still exists. TearDown looks
  // again only after the object has been deleted.
  status.OnDestroy();
  EXPECT_FALSE(productEvents_.Sink());
  EXPECT_EQ(discovererEvents_->Subscribers(), 0u);
}

TEST_F(RemoteServicesStatusTest, AProtectionServerNotRestoringIsNotReadUntilAnEventSaysSo) {
  CRemoteServicesConnectionStatus& status = Open();
  EXPECT_FALSE(status.Snapshot().connectionStatus);
  // SetUp gave the provider an address, so an empty one here means that the view did not take it
  // over.
  EXPECT_TRUE(status.Snapshot().address.empty());
  const auto events = productEvents_.Sink();
  ASSERT_TRUE(events);

  provider_.local = 0;
  events->OnRnhConnectionRestoring();
  // The address changes between two equal events. The first reads rnh.example; the second finds
  // the status already on and reads nothing, so the old address stays and the counter is 1, which
  // also shows that opening read none.
  provider_.SetAddress(u"other.example");
  events->OnRnhConnectionRestoring();
  auto values = status.Snapshot();
  EXPECT_EQ(provider_.addressReads.load(), 1);
  EXPECT_TRUE(values.connectionStatus);
  EXPECT_EQ(values.address, u"rnh.example");
  EXPECT_TRUE(values.isLocal);

  events->OnProductEventReserved();
  values = status.Snapshot();
  EXPECT_TRUE(values.connectionStatus);
  EXPECT_EQ(values.address, u"rnh.example");

  // Restoring is the event that switches connectionStatus on, and Restored the one that switches
  // it off.
  events->OnRnhConnectionRestored();
  EXPECT_FALSE(status.Snapshot().connectionStatus);
  status.OnDestroy();
}

TEST_F(RemoteServicesStatusTest, ASwitchTakesTheLocalFlagFromTheEventAndRereadsOnlyTheAddress) {
  provider_.local = 0;  // the provider would say local
  CRemoteServicesConnectionStatus& status = Open();
  provider_.SetAddress(u"switched.example");
  // The event's false wins over the provider's local answer, and zero local reads show the
  // provider was not asked, neither here nor at opening.
  productEvents_.Sink()->OnRnhSwitch(false);
  const auto values = status.Snapshot();
  EXPECT_TRUE(values.connectionStatus);
  EXPECT_FALSE(values.isLocal);
  EXPECT_EQ(values.address, u"switched.example");
  EXPECT_EQ(provider_.localReads.load(), 0);
  status.OnDestroy();
}

TEST_F(RemoteServicesStatusTest, TheIntegrationServerFollowsItsStatusAndEvents) {
  struct Case {
    const char* name;
    std::uint32_t status;
    uvo::result_t answer;
    bool connected;
  };
  // Only status 1 from a successful query counts as connected. The third case keeps status 1, so
  // the failed answer alone makes the difference.
  for (const Case& c : {Case{"connected", 1, uvo::sOk, true}, Case{"status 2", 2, uvo::sOk, false},
                        Case{"failing query", 1, uvo::eUnexpected, false}}) {
    SCOPED_TRACE(c.name);
    tracer_.Clear();
    discoverer_.status = c.status;
    discoverer_.answer = c.answer;
    CRemoteServicesConnectionStatus& status = Open();
    EXPECT_EQ(status.Snapshot().isQuorConnected, c.connected);
    EXPECT_EQ(status.Snapshot().quorAddress, c.connected ? u"quor.example" : u"");
    EXPECT_EQ(Traced(500, "quorDiscovererStatusProvider->GetStatus(quorDiscovererStatus) call failed, result = 0x"),
              UVO_FAILED(c.answer));

    // The events decide from here on, whatever GetStatus answered: lost gives false and restoring
    // gives true with the address filled in, even in the case whose query fails.
    discovererEvents_->RaiseConnectionLost();
    EXPECT_FALSE(status.Snapshot().isQuorConnected);
    discovererEvents_->RaiseConnectionRestoring();
    EXPECT_TRUE(status.Snapshot().isQuorConnected);
    EXPECT_EQ(status.Snapshot().quorAddress, u"quor.example");
    status.OnDestroy();
    status_.reset();
  }
}

TEST_F(RemoteServicesStatusTest, TheClosedViewKeepsNoReferenceToThePlugInsLocator) {
  const std::int32_t before = locator_.RefCount();
  Open();
  // Deleted without OnDestroy, so the destructor by itself has to give the locator reference back.
  status_.reset();
  EXPECT_EQ(locator_.RefCount(), before);
}

TEST_F(RemoteServicesStatusTest, WithoutTheProviderTheViewKeepsItsDefaults) {
  agent_.Fail(product::IRemoteServicesProvider::Iid, uvo::eNoInterface);
  CRemoteServicesConnectionStatus& status = Open();
  const auto values = status.Snapshot();
  EXPECT_FALSE(values.connectionStatus);
  EXPECT_TRUE(values.address.empty());
  EXPECT_FALSE(values.isLocal);
  EXPECT_FALSE(values.isQuorConnected);
  EXPECT_TRUE(values.quorAddress.empty());
  EXPECT_TRUE(Traced(300, "CRemoteServicesConnectionStatus::OnInit"));
  status.OnDestroy();
}

TEST_F(RemoteServicesStatusTest, OnlyItsFiveVariables) {
  CRemoteServicesConnectionStatus& status = Open();
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "status", "dialog d\n"));
  CItemBase* const item = ornwick::test::Build(gui_, "status");
  ASSERT_NE(item, nullptr);
  item->SetSink(&status, false);
  for (const char* name : {"connectionStatus", "address", "isLocal", "isQuorConnected", "quorAddress"}) {
    EXPECT_NE(status.GetBinding(name, 0, 0), nullptr) << name;
  }
  EXPECT_EQ(status.GetBinding("rnhInfoLoaded", 0, 0), nullptr);
  // The item goes before TearDown deletes the sink it was given.
  item->Destroy();
}

// Events keep arriving from the agent's threads while the view closes: the close returns with
// no event in the sink, and those after it do nothing.
TEST_F(RemoteServicesStatusTest, EventsFromOtherThreadsDuringTheCloseTouchNothingAfterIt) {
  for (int run = 0; run < 1000; ++run) {
    CRemoteServicesConnectionStatus& status = Open();
    // This copy outlives both the unsubscription and the deletion of the view, so events still
    // arrive through it when the view is gone.
    const uvo::iface_ptr_t<product::IJyProductEvents> held = productEvents_.Sink();
    ASSERT_TRUE(held);
    std::atomic<bool> closed{false};
    std::thread agent([&] {
      bool lastRound = false;
      for (int i = 0; !lastRound; ++i) {
        // The flag is read before the round, not after it. Once it is seen as true, one whole
        // round of events still follows, so each run is certain to raise events after the
        // deletion.
        lastRound = closed.load();
        held->OnRnhSwitch((i & 1) != 0);
        held->OnRnhConnectionRestoring();
        held->OnRnhConnectionRestored();
        discovererEvents_->RaiseConnectionRestoring();
        discovererEvents_->RaiseConnectionLost();
      }
    });
    status.OnDestroy();
    status_.reset();
    closed = true;
    // The thread uses held and closed by reference, so it must end before they leave scope and
    // before the next run opens a new view.
    agent.join();
  }
}

}  // namespace
