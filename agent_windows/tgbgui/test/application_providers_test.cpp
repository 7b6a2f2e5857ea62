// The application list's providers over the host's services: the descriptions the host records
// become, the cloud requests of every application, and what each failure posts and traces.
#include <tgbgui/data_providers.h>
#include <tgbgui/gwo_info_callback.h>
#include <tgbgui/item_sink.h>

#include <agent/information_provider_stand_ins.h>

#include <product/common/date_time.h>

#include "gui_stub_double.h"
#include "remote_agent_fixture.h"
#include "traced_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <algorithm>
#include <vector>

namespace {

using agent::ModuleGwoInfoProviderStandIn;
using app_ctrl::facade::HostApplicationRecord;
using Completion = agent::ModuleGwoInfoProviderStandIn::Completion;
using plugin::GuiProvider;

// Differs from the 8000004c of a record that is not found, so a trace tells a refusal the test
// ordered from a missing entry.
constexpr uvo::result_t kRefused = uvo::MakeResult(0x80000045);

// Builds a list item for the providers to post to and installs a GUI stub that hands out the
// application and module services. The tests fill those services, run a provider on the list and
// read the posted events and traces.
class ApplicationProvidersTest : public tgbgui::test::RemoteAgentFixture {
 protected:
  void SetUp() override {
    RemoteAgentFixture::SetUp();
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "Apps", "dialog apps\n"));
    list_ = ornwick::test::Build(gui_, "Apps");
    ASSERT_NE(list_, nullptr);
    stub_.SetProvider(GuiProvider::AppInfoById, &applications_);
    stub_.SetProvider(GuiProvider::ModuleInfo, &modules_);
    // Taken at the end of the set-up, so that the traces read later start with the test's own.
    tracesAtStart_ = QuindleTestHooks()->TraceCount();
  }
  void TearDown() override {
    // Clears the stub's pointers to the services before the base tears down the rest of the
    // environment.
    stub_.providers = {};
    RemoteAgentFixture::TearDown();
  }

  // Providers are reference counted: the test owns the first reference and gives it up with
  // Release instead of delete. Run is called directly, so a provider's own posts are there when
  // this returns; answers from the cloud service may come later.
  template <class Provider, class... Args>
  void RunProvider(Args&&... args) {
    auto* provider = new Provider(list_, std::forward<Args>(args)...);
    provider->Run();
    provider->Release();
  }

  // The events posted to the list so far, each checked to be a provider's post.
  std::vector<ornwick::test::EventCall> Events() const {
    const auto events = ornwick::test::EventCalls();
    for (const auto& event : events) {
      EXPECT_EQ(event.target, list_);
      EXPECT_EQ(event.flags, kProviderEventFlags);
    }
    return events;
  }
  // Returns the single posted record, or null if there is not exactly one event, or it has another
  // id or no object. Callers assert on the result before they use it. The type check comes before
  // the cast, which verifies nothing itself.
  const cApplications* PostedApplications() const {
    const auto events = Events();
    EXPECT_EQ(events.size(), 1u);
    if (events.size() != 1 || events[0].eventId != kApplicationsLoadedEvent || events[0].object == nullptr) return nullptr;
    EXPECT_TRUE(events[0].object->IsBasedOn(cApplications::kSerId));
    return static_cast<const cApplications*>(events[0].object);
  }

  static HostApplicationRecord Host(std::uint64_t id, std::uint8_t state,
                                    std::initializer_list<app_ctrl::facade::HostApplicationEntry> entries) {
    HostApplicationRecord record;
    record.applicationId = id;
    record.state = state;
    for (const auto& entry : entries) record.entries.push_back(entry);
    return record;
  }

  agent::ApplicationInfoByIdProviderStandIn applications_;
  agent::ModuleInfoProviderStandIn modules_;
  ModuleGwoInfoProviderStandIn cloud_;
  tgbgui::test::GuiStubDouble stub_;
  // Declared after stub_, which it installs, so it is constructed after the stub and destroyed
  // before it.
  tgbgui::test::ScopedGuiStub installed_{stub_};
  CItemBase* list_ = nullptr;
  std::size_t tracesAtStart_ = 0;
};

TEST_F(ApplicationProvidersTest, EveryEntryOfAHostApplicationBecomesOneDescription) {
  // A record with three entries, to show what is repeated and what differs. The id 0x100000005
  // does not fit in 32 bits and arrives as 5.
  HostApplicationRecord three = Host(0x1122334455ull, 1, {{7, 8, {0x100000005ull}}, {9, 10, {}}, {11, 12, {1, 2}}});
  three.flags = 0x4;
  three.value1 = 0xAA;
  three.value = 0x77;
  three.time1 = 0x01D0000000000000ull;
  three.module.productName = u"Tool";
  app_ctrl::facade::ModuleSignatureRecord signature;
  signature.signer = u"Signer";
  signature.verifyResult = 0;
  modules_.signatures.Set(0x1122334455ull, signature);
  // Application 5 has no entries and yields no description, the next yields three and application
  // 6 one, so four are expected. A signature is registered for the second application alone.
  applications_.applications.Set(0, {Host(5, 0, {}), three, Host(6, 0, {{1, 2, {}}})});

  RunProvider<CApplicationListProvider>();

  const cApplications* posted = PostedApplications();
  ASSERT_NE(posted, nullptr);
  const auto& list = posted->Applications;
  ASSERT_EQ(list.Count(), 4u);
  // The first three descriptions come from the same host record, so the application's own data has
  // to be repeated in each. The entries' data is checked one by one after the loop.
  for (tDWORD i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].ApplicationId, 0x1122334455ull);
    EXPECT_EQ(list[i].Group.Group1, 1u);  // set by every entry
    EXPECT_EQ(list[i].Group.Group3, 1u);  // flag bit 2
    EXPECT_EQ(list[i].Group.Group5, 1u);  // state 1
    EXPECT_EQ(list[i].Info6, 0x77u);
    EXPECT_EQ(list[i].Info7, 1u);
    EXPECT_TRUE(list[i].Rating.Module.ProductName.Equals(u"Tool"));
    EXPECT_TRUE(list[i].Rating.Signature.Signature3.Equals(u"Signer"));
    tDATETIME first = 0;
    // Execution is a plain block of bytes with the first time at its start. Copying it out avoids
    // reading through a pointer of another type or alignment.
    std::memcpy(&first, list[i].Execution.Execution.data(), sizeof first);
    EXPECT_EQ(first, ConvertFileTimeToDateTime(0x01D0000000000000ull));
  }
  EXPECT_EQ(list[0].Group.Group2, 7u);
  EXPECT_EQ(list[0].Group.Group4, 8u);
  ASSERT_EQ(list[0].Group.Group6.Count(), 1u);
  EXPECT_EQ(list[0].Group.Group6[0], 5u);  // the low half of the entry's id
  EXPECT_EQ(list[1].Group.Group6.Count(), 0u);
  ASSERT_EQ(list[2].Group.Group6.Count(), 2u);
  EXPECT_EQ(list[2].Group.Group6[1], 2u);
  // An incomplete record is marked so: the list asks again.
  EXPECT_EQ(list[3].ApplicationId, 6u);
  EXPECT_EQ(list[3].Info7, 0u);
  // A record without a signature is still described, the failure traced.
  EXPECT_EQ(list[3].Rating.Signature.Signature3.Length(), 0u);
  // Searched and not compared as a whole, so other traces of the same run do not disturb the
  // check.
  const std::vector<std::string> traces = tgbgui::test::GuiTracesSince(tracesAtStart_);
  EXPECT_NE(std::find(traces.begin(), traces.end(),
                      "300 gui\tCan't get process module signature info: appId = 6,  rc = 0x8000004c"),
            traces.end());
}

TEST_F(ApplicationProvidersTest, WithoutTheModuleProviderTheApplicationsComeWithoutSignatures) {
  // Replaces the registration made in SetUp, so the provider finds the applications but no module
  // service.
  stub_.SetProvider(GuiProvider::ModuleInfo, nullptr);
  applications_.applications.Set(0, {Host(5, 2, {{1, 2, {}}})});
  RunProvider<CApplicationListProvider>();
  const cApplications* posted = PostedApplications();
  ASSERT_NE(posted, nullptr);
  ASSERT_EQ(posted->Applications.Count(), 1u);
  EXPECT_EQ(posted->Applications[0].Group.Group5, 0u);  // state 2: complete, but not 1
  // Comparing the whole list shows that the missing service is traced exactly once and that no
  // signature failure follows for the application.
  EXPECT_EQ(tgbgui::test::GuiTracesSince(tracesAtStart_),
            std::vector<std::string>{"300 gui\tCan't get IModuleInfoProvider"});
}

// The task runner traces what the provider raises; nothing reaches the list.
TEST_F(ApplicationProvidersTest, AMissingServiceOrAFailingHostPostsNothing) {
  struct Case {
    const char* what;
    bool service;
    std::string trace;
  };
  const Case cases[] = {
      {"no application service", false, "?\tCDataProvider::Run: exception = "},
      {"the host fails", true, "?\tCDataProvider::Run: exception = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ornwick::test::ClearEventCalls();
    // In the first case the host's failure is set as well but not reached, because there is no
    // service to ask. In the second the service is there and its refusal is what gets raised.
    stub_.SetProvider(GuiProvider::AppInfoById, c.service ? &applications_ : nullptr);
    applications_.applications.SetFailure(kRefused);
    // Marked anew for each case, so that the exact count of one trace below covers this run alone.
    const std::size_t mark = QuindleTestHooks()->TraceCount();
    RunProvider<CApplicationListProvider>();
    EXPECT_TRUE(Events().empty());
    const auto traces = tgbgui::test::QuestionTracesSince(mark);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].text.rfind(c.trace, 0), 0u) << traces[0].text;
  }
}

// Makes records that carry an id and nothing else set, which is enough input for the reputation
// requests.
cApplications ApplicationsOf(std::initializer_list<std::uint64_t> ids) {
  cApplications applications;
  for (const std::uint64_t id : ids) applications.Applications.Add()->ApplicationId = id;
  return applications;
}

// Every application ends in one reputation event, whatever became of its request; the answers
// arrive on the cloud service's threads.
TEST_F(ApplicationProvidersTest, EveryApplicationYieldsOneReputationEvent) {
  struct Case {
    const char* what;
    Completion completion;
    uvo::result_t start;
    bool withRecord;
    std::string trace;
  };
  // Two failures are told apart. "failed" accepts the request and reports the error through the
  // callback, "refused" rejects it at the start; the trace comes from WocInfoLoader in one and
  // from CGwoInfoProvider in the other. Both still post an event, without a record.
  const Case cases[] = {
      {"answered", Completion::AtOnce, uvo::sOk, true, ""},
      {"answered later", Completion::Later, uvo::sOk, true, ""},
      {"failed", Completion::Failure, uvo::sOk, false, "?\tWocInfoLoader: failed to get module gwo info, id=7, rc=80000045"},
      {"refused", Completion::AtOnce, kRefused, false,
       "?\tCGwoInfoProvider: cannot get module gwo info, id=7, error=80000045"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<agent::ProviderCall> calls;
    const std::size_t mark = QuindleTestHooks()->TraceCount();
    ornwick::test::ClearEventCalls();
    {
      // Lives in an inner block because its end is part of the test: the events may be counted
      // only after the later answers have arrived.
      ModuleGwoInfoProviderStandIn cloud;
      agent_.Add(app_ctrl::facade::IModuleGwoInfoProvider::Iid, 0, cloud);
      cloud.SetCompletion(c.completion, c.completion == Completion::Failure ? kRefused : uvo::sOk);
      cloud.SetStartResult(c.start);
      app_ctrl::facade::ModuleGwoInfo info;
      info.usersCount = 42;
      cloud.SetInfo(info);
      RunProvider<CGwoInfoProvider>(ApplicationsOf({7, 9}));
      // Copied out while the service still exists; the comparison is made after it is gone.
      calls = cloud.Calls();
      // Its destructor lets the later answers go and waits for its threads.
    }
    const std::vector<ornwick::test::EventCall> events = ornwick::test::EventCalls();
    ASSERT_EQ(events.size(), 2u);
    std::vector<std::uint64_t> answered;
    for (const auto& event : events) {
      EXPECT_EQ(event.eventId, kGwoInfoEvent);
      EXPECT_EQ(event.target, list_);
      // Failure is signalled by the event's missing object, not by another event id.
      EXPECT_EQ(event.object != nullptr, c.withRecord);
      if (event.object != nullptr) {
        const auto* record = static_cast<const cApplicationInfo*>(event.object);
        EXPECT_EQ(record->Reputation.UsersCount, 42u);
        answered.push_back(record->ApplicationId);
      }
    }
    if (c.withRecord) {
      // Answers come from several threads in no fixed order, so the ids are sorted before they are
      // compared.
      std::sort(answered.begin(), answered.end());
      EXPECT_EQ(answered, (std::vector<std::uint64_t>{7, 9}));
    }
    // The requests, unlike the answers, are expected in the order of the applications, 7 and then
    // 9, and also where they fail.
    EXPECT_EQ(calls, (std::vector<agent::ProviderCall>{{4, 7, {}, 0}, {4, 9, {}, 0}}));
    if (!c.trace.empty()) {
      const auto traces = tgbgui::test::QuestionTracesSince(mark);
      ASSERT_FALSE(traces.empty());
      EXPECT_EQ(traces[0].text, c.trace);
      EXPECT_EQ(traces[0].level, 300u);
    }
    // Delivers this case's posts, so that nothing is left in the queue when the next case starts.
    ornwick::test::PumpEvents(gui_);
  }
}

TEST_F(ApplicationProvidersTest, WithoutTheCloudServiceOneEventStandsForAllApplications) {
  RunProvider<CGwoInfoProvider>(ApplicationsOf({7, 9}));
  const auto events = Events();
  // One event for two applications: without the service no request is started, so there is nothing
  // to answer one by one. The event has its own id and no object, and the trace is at level 350
  // instead of 300.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].eventId, kReputationMissingEvent);
  EXPECT_EQ(events[0].object, nullptr);
  const auto traces = tgbgui::test::QuestionTracesSince(tracesAtStart_);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].text, "?\tCGwoInfoProvider: cannot get gwo info provider, error=80000001, skip");
  EXPECT_EQ(traces[0].level, 350u);
}

// Records the ids of the events that reach the item, in order of arrival. This shows delivery,
// whereas the list of event calls shows what was posted.
class HeardEvents final : public CItemSink {
 public:
  void OnEvent(tDWORD eventId, void* /*data*/) override { heard.push_back(eventId); }
  std::vector<tDWORD> heard;
};

// The provider holds the item's memory, not its sink: a list gone before the answer hears nothing.
TEST_F(ApplicationProvidersTest, AListGoneWhileItsProviderRunsHearsNothing) {
  applications_.applications.Set(0, {Host(5, 1, {{1, 2, {}}})});
  HeardEvents sink;
  // Passing false leaves the sink with the test; it is a local variable and must not be deleted by
  // the item.
  list_->SetSink(&sink, false);
  // Not run through RunProvider, because the same provider has to live on past the destruction of
  // its list and run a second time.
  auto* provider = new CApplicationListProvider(list_);
  provider->Run();
  ornwick::test::PumpEvents(gui_);
  // Proves that the sink hears a post while the list exists. Without this the silence after
  // Destroy would prove nothing.
  EXPECT_EQ(sink.heard, std::vector<tDWORD>{kApplicationsLoadedEvent});

  sink.heard.clear();
  list_->Destroy();
  // The provider still has its pointer to the item, so running it here touches the destroyed list
  // and must neither crash nor reach the sink.
  provider->Run();
  ornwick::test::PumpEvents(gui_);
  EXPECT_TRUE(sink.heard.empty());
  provider->Release();
  // The item is already destroyed, so the fixture must not keep a pointer to it.
  list_ = nullptr;
}

// ---- The running processes ----

app_ctrl::facade::HostProcessRecord HostProcess(std::uint32_t key, std::uint64_t uniqueId, std::uint64_t parent) {
  app_ctrl::facade::HostProcessRecord process;
  process.key = key;
  process.uniqueId = uniqueId;
  process.parentUniqueId = parent;
  // Made different from the process key, so run-time data looked up by the wrong key is not found.
  // SetRunTime stores under the same key + 100.
  process.runTimeKey = key + 100;
  return process;
}

// Adds the process service and a CPU sampler to the application fixture. The sampler belongs to
// the test and is passed to successive providers, since usage is the difference between two
// samples.
class ProcessProviderTest : public ApplicationProvidersTest {
 protected:
  void SetUp() override {
    ApplicationProvidersTest::SetUp();
    stub_.SetProvider(GuiProvider::ProcessInfo, &processes_);
  }
  // Splits the CPU time into kernel and user parts that add up to exactly cpuTime, also for an odd
  // number: 7 becomes 3 and 4. The usage has to be taken from the sum of both.
  void SetRunTime(std::uint32_t key, std::uint64_t cpuTime) {
    app_ctrl::facade::ProcessRunTimeRecord runTime;
    runTime.kernelTime = cpuTime / 2;
    runTime.userTime = cpuTime - cpuTime / 2;
    runTime.counters = {1, 2, 3, 4};
    processes_.runTimes.Set(key + 100, runTime);
  }
  // The one record posted since the events were cleared.
  cRunningAppsInfo* Posted() const {
    const auto events = Events();
    EXPECT_EQ(events.size(), 1u);
    if (events.size() != 1 || events[0].eventId != kRunningInfoEvent || events[0].object == nullptr) return nullptr;
    return static_cast<cRunningAppsInfo*>(events[0].object);
  }
  static std::vector<std::uint64_t> Ancestors(cRunningAppInfo& process) {
    return {process.Ancestors().begin(), process.Ancestors().end()};
  }

  agent::ProcessInfoProviderStandIn processes_;
  std::shared_ptr<CpuUsageCalculator> sampler_ = std::make_shared<CpuUsageCalculator>();
};

TEST_F(ProcessProviderTest, ProcessesComeWithTheirAncestryAndCpuUsage) {
  // P1 started P2, which started P3; P9 and P8 name each other as parent.
  processes_.processes.Set(0, {HostProcess(3, 0x33, 0x22), HostProcess(1, 0x11, 0), HostProcess(2, 0x22, 0x11),
                               HostProcess(9, 0x99, 0x88), HostProcess(8, 0x88, 0x99)});
  for (const std::uint32_t key : {1, 2, 3, 8, 9}) SetRunTime(key, 1000);
  RunProvider<CProcessListProvider>(sampler_);
  cRunningAppsInfo* first = Posted();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->Running.Count(), 5u);
  // Ancestors are listed from the oldest down to the direct parent, so P3 has P1 and then P2. The
  // host lists P3 before its parents, so the ancestry cannot depend on the order of the records.
  EXPECT_EQ(Ancestors(first->Running[0]), (std::vector<std::uint64_t>{0x11, 0x22}));
  EXPECT_EQ(Ancestors(first->Running[1]), std::vector<std::uint64_t>{});
  EXPECT_EQ(Ancestors(first->Running[2]), std::vector<std::uint64_t>{0x11});
  // P9 and P8 point at each other. The walk has to stop when it comes back to the process it
  // started from, which leaves P8 as the one ancestor.
  EXPECT_EQ(Ancestors(first->Running[3]), std::vector<std::uint64_t>{0x88});
  EXPECT_EQ(first->Running[0].ProcessKey(), 3u);
  EXPECT_EQ(first->Running[0].RunTime.RunTime4, 4u);
  // A first sample is 0 %.
  EXPECT_EQ(first->Running[0].CpuUsage(), 0u);

  // The first record's events are delivered and the log is cleared, because Posted expects exactly
  // one event. The first record is not read after this.
  ornwick::test::PumpEvents(gui_);
  ornwick::test::ClearEventCalls();
  // Only process 3 uses CPU time between the two samples. The others keep 1000 and must show 0 %,
  // although their total is not zero.
  SetRunTime(3, 1000 + 5000000);
  RunProvider<CProcessListProvider>(sampler_);
  cRunningAppsInfo* second = Posted();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Running[0].CpuUsage(), 50u);
  EXPECT_EQ(second->Running[1].CpuUsage(), 0u);
  ornwick::test::PumpEvents(gui_);
}

// A list that went (its sampler with it) or an item that takes no data stops the provider before
// it asks the host anything.
TEST_F(ProcessProviderTest, ProviderStopsQuietlyWithoutItsSamplerOrAnItemThatTakesData) {
  processes_.processes.Set(0, {HostProcess(1, 0x11, 0)});
  SetRunTime(1, 0);
  // Made by hand, so that the sampler can go between construction and Run. The provider must not
  // keep it alive: its disappearance is how the provider learns that the list has gone.
  auto* provider = new CProcessListProvider(list_, sampler_);
  sampler_.reset();
  provider->Run();
  provider->Release();

  // A fresh sampler leaves the item that takes no data as the one reason to stop in the second
  // run.
  sampler_ = std::make_shared<CpuUsageCalculator>();
  ornwick::test::SetAcceptsData(list_, false);
  RunProvider<CProcessListProvider>(sampler_);
  ornwick::test::SetAcceptsData(list_, true);

  EXPECT_TRUE(Events().empty());
  // An empty event list alone would also fit a provider that asked the host and dropped the
  // answer. The empty call list shows that it stopped before asking.
  EXPECT_TRUE(processes_.processes.Calls().empty());
}

TEST_F(ProcessProviderTest, AFailingHostPostsNothing) {
  // Three runs fail at three points: the run-time data for key 101 is missing, the process list is
  // refused, and the service is absent. Each leaves one trace and no event, not even one with an
  // incomplete list.
  processes_.processes.Set(0, {HostProcess(1, 0x11, 0)});
  // No run-time data for the process.
  RunProvider<CProcessListProvider>(sampler_);
  processes_.processes.SetFailure(kRefused);
  RunProvider<CProcessListProvider>(sampler_);
  stub_.SetProvider(GuiProvider::ProcessInfo, nullptr);
  RunProvider<CProcessListProvider>(sampler_);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(tgbgui::test::QuestionTracesSince(tracesAtStart_).size(), 3u);
}

}  // namespace
