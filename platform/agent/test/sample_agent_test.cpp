// The sample agent as the console's views reach it: the task manager's interface gives the
// agent's locator, and the locator the services with their sample data.
#include <agent/sample_agent.h>

#include <agent/stand_in_object.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace agent {
namespace {

// Turns each notification into a word in one list, so that a test can compare both the kind and
// the order of the events in a single step.
class ConnectionSink final : public StandInObject<product::IRemoteServicesProviderEvents> {
 public:
  uvo::result_t OnConnectionRestoring() override { return Note("restoring"); }
  uvo::result_t OnSwitch(bool enabled) override { return Note(enabled ? "switch on" : "switch off"); }
  uvo::result_t OnConnectionLost() override { return Note("lost"); }
  uvo::result_t OnConnectionRestored() override { return Note("restored"); }

  std::vector<std::string> events;

 private:
  uvo::result_t Note(const char* event) {
    events.emplace_back(event);
    return uvo::sOk;
  }
};

// Every test gets its own agent and reaches it as a client does, through the task manager's
// interface. The end of each test also checks for leaked references and subscriptions.
class SampleAgentTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test's body, so the tests can use
  // locator_ without checking it.
  void SetUp() override {
    ASSERT_EQ(agent_.TaskManagerInterface().GetInterface(uvo::IServiceLocator::Iid, kTaskManagerParameter,
                                                         locator_.put_void()),
              uvo::sOk);
    ASSERT_TRUE(locator_);
  }
  // The locator has to go first, because the reference held here would itself make Unreferenced()
  // false. Pointers local to a test are already gone by now, so whatever is still counted is a
  // leak.
  void TearDown() override {
    locator_.reset();
    EXPECT_TRUE(agent_.Unreferenced());
    EXPECT_EQ(agent_.Subscribers(), 0u);
  }

  template <class Interface>
  uvo::iface_ptr_t<Interface> Service(std::uint32_t parameter = 0) {
    uvo::iface_ptr_t<Interface> service;
    // ASSERT_EQ cannot be used in a function that returns a value, so a failure is only noted
    // here. Callers check the pointer with ASSERT_TRUE before they use it.
    EXPECT_EQ(locator_->GetInterface(Interface::Iid, parameter, service.put_void()), uvo::sOk);
    return service;
  }

  // Must stay before locator_: members are destroyed in reverse order, so the pointer lets go
  // while the agent still exists.
  SampleAgent agent_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
};

TEST_F(SampleAgentTest, OnlyTheTaskManagerParameterGivesTheLocator) {
  uvo::iface_ptr_t<uvo::IServiceLocator> other;
  EXPECT_EQ(agent_.TaskManagerInterface().GetInterface(uvo::IServiceLocator::Iid, 0, other.put_void()),
            uvo::eNoInterface);
  EXPECT_FALSE(other);
}

// Each answer starts at the process asked about (by id, or by its path or file name), so that a view
// following the creators pass by pass comes to the chain's end; a process the agent does not know has
// an empty answer.
TEST_F(SampleAgentTest, TheInvestigatorAnswersTheProcessScenariosFromTheAskedProcess) {
  // The chain field is the number of entries expected from the asked process to the end, with 0
  // for an unknown process.
  struct Case {
    std::uint32_t id;
    const char16_t* name;
    std::size_t chain;
  };
  // The rows mix file names with a whole path. The last one is a trap: "serinit.exe" is the tail
  // of userinit.exe, but it does not start after a backslash and so must not match.
  const Case cases[] = {
      {4120, u"invoice.exe", 3},
      {3876, u"C:\\Windows\\explorer.exe", 2},
      {912, u"userinit.exe", 1},
      {77, u"serinit.exe", 0},
  };
  // Runs everything for both parameters under which the agent registers its investigator.
  for (const std::uint32_t parameter : {investigation::IInvestigator::kParameter, 0u}) {
    const auto investigator = Service<investigation::IInvestigator>(parameter);
    ASSERT_TRUE(investigator);
    uvo::iface_ptr_t<uvo::IObject> object;
    ASSERT_EQ(investigator->GetScenario(investigation::kGuiGetProcessInfo2, object.put()), uvo::sOk);
    // A plain pointer without a reference of its own; object keeps the scenario alive and must
    // stay in scope as long as this is used.
    auto* const processInfo = static_cast<investigation::IGUIGetProcessInfo2*>(object.get());
    uvo::iface_ptr_t<uvo::IObject> chainObject;
    ASSERT_EQ(investigator->GetScenario(investigation::kGuiGetCreatorChain, chainObject.put()), uvo::sOk);
    auto* const creatorChain = static_cast<investigation::IGUIGetCreatorChain*>(chainObject.get());

    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << parameter << " " << c.id);
      investigation::GuiProcessRecord record;
      ASSERT_EQ(processInfo->Run(c.id, uvo::types::u16string_t(c.name), record, 1), uvo::sOk);
      ASSERT_EQ(record.chain.size(), c.chain);
      // The asked process is not among its own parents. The condition also keeps 0 - 1 from
      // wrapping round to a huge unsigned number.
      ASSERT_EQ(record.parents.size(), c.chain > 0 ? c.chain - 1 : 0);
      if (c.chain > 0) {
        EXPECT_EQ(record.chain.front().processId, c.id);
        EXPECT_NE(record.creationTime, 0u);
        EXPECT_EQ(record.chain.back().creatorId, 0u);
      }
      // Each creator is the next process of the chain, the last has none.
      for (std::size_t i = 0; i + 1 < record.chain.size(); ++i) {
        EXPECT_EQ(record.chain[i].creatorId, record.chain[i + 1].processId);
        EXPECT_EQ(record.parents[i].processId, record.chain[i + 1].processId);
        EXPECT_GT(record.chain[i].creationTime, record.chain[i + 1].creationTime);
      }

      investigation::GuiChainByNameAnswer answer;
      ASSERT_EQ(creatorChain->Run(uvo::types::u16string_t(c.name), answer, 1), uvo::sOk);
      ASSERT_EQ(answer.chain.size(), c.chain);
      if (c.chain > 0) {
        EXPECT_EQ(answer.chain.front().processId, c.id);
        // One scenario is asked by id and the other by name, yet both must report the same
        // creation time for the same process.
        EXPECT_EQ(answer.creationTime, record.creationTime);
      }
    }

    uvo::iface_ptr_t<uvo::IObject> unknown;
    // The agent adds no answer for this scenario, so the investigator has to refuse it instead of
    // giving an empty object.
    EXPECT_EQ(investigator->GetScenario(investigation::kDownloadedFile, unknown.put()), uvo::eNotImplemented);
  }
}

TEST_F(SampleAgentTest, TheFacadeListsItsThreatsWithRecordsAndCounts) {
  const auto operations = Service<IThreatsOperations>();
  ASSERT_TRUE(operations);
  uvo::iface_ptr_t<antimalware::IThreatsInfoProvider> provider;
  // Takes the way through the operations object, whose QueryInterface gives the separate
  // information provider with a new reference. The smart pointer returns that reference, or
  // TearDown would find it.
  ASSERT_EQ(operations->QueryInterface(antimalware::IThreatsInfoProvider::Iid, provider.put_void()), uvo::sOk);

  uvo::types::vector_t<std::uint64_t> ids;
  ASSERT_EQ(provider->GetThreats(1, ids), uvo::sOk);
  ASSERT_EQ(std::vector<std::uint64_t>(ids.begin(), ids.end()), SampleAgent::ThreatIds());
  // Without this check, two empty lists would be equal and the loop over the records would test
  // nothing.
  ASSERT_FALSE(ids.empty());
  // The backup list holds some of them, not all.
  uvo::types::vector_t<std::uint64_t> backedUp;
  ASSERT_EQ(provider->GetThreats(4, backedUp), uvo::sOk);
  EXPECT_FALSE(backedUp.empty());
  EXPECT_LT(backedUp.size(), ids.size());

  uvo::types::vector_t<antimalware::ThreatInfo> records;
  ASSERT_EQ(provider->GetThreatsInfo(ids, records), uvo::sOk);
  // Records come back one for each id and in the order asked, which lets the loop compare them by
  // index.
  ASSERT_EQ(records.size(), ids.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].ThreatId, ids[i]);
    EXPECT_FALSE(records[i].ObjectName.empty());
    EXPECT_FALSE(records[i].DetectName.empty());
    EXPECT_NE(records[i].DetectTime, 0u);
  }

  antimalware::ThreatsStatistics statistics;
  ASSERT_EQ(provider->GetStatistics(0, 0, statistics), uvo::sOk);
  EXPECT_EQ(statistics.words[0], ids.size());
  // The sample sets word 3 to the full count of three, so the sum equals the number of threats and
  // none is counted twice.
  EXPECT_EQ(statistics.words[3] + statistics.words[5] + statistics.words[6], ids.size());
}

TEST_F(SampleAgentTest, TheRemoteServicesAnswerAConnectionAndRaiseItsEvents) {
  const auto provider = Service<product::IRemoteServicesProvider>();
  ASSERT_TRUE(provider);
  uvo::types::u16string_t address;
  ASSERT_EQ(provider->GetRnhAddress(address), uvo::sOk);
  EXPECT_FALSE(address.empty());
  // Not being restored: 0 would tell the status view that the connection is being restored.
  EXPECT_EQ(provider->IsRnhConnectionRestoring(), uvo::sFalse);

  const auto discoverer = Service<product::IQuorDiscovererStatusProvider>();
  ASSERT_TRUE(discoverer);
  std::uint32_t status = 0;
  ASSERT_EQ(discoverer->GetStatus(&status), uvo::sOk);
  EXPECT_EQ(status, 1u);

  // Declared outside the block so that it outlives both the subscription pointer and its own time
  // as a subscriber.
  ConnectionSink sink;
  {
    const auto subscription = Service<product::IRemoteServicesProviderEventsSubscription>();
    ASSERT_TRUE(subscription);
    ASSERT_EQ(subscription->Subscribe(&sink), uvo::sOk);
    agent_.ConnectionEvents().RaiseConnectionLost();
    agent_.ConnectionEvents().RaiseConnectionRestored();
    ASSERT_EQ(subscription->Unsubscribe(&sink), uvo::sOk);
    // Raised after Unsubscribe to show that the sink no longer hears anything: the list below has
    // two entries for three raised events.
    agent_.ConnectionEvents().RaiseConnectionLost();
  }
  EXPECT_EQ(sink.events, (std::vector<std::string>{"lost", "restored"}));
  // Subscribing must not leave a reference behind once the sink has been taken off again.
  EXPECT_EQ(sink.References(), 1);

  // The view's other subscriptions take its sinks too.
  EXPECT_TRUE(Service<product::IQuorDiscovererEventsSubscription>());
  EXPECT_TRUE(Service<antimalware::IBasesLoadEventsSubscription>());
}

}  // namespace
}  // namespace agent
