// The alert dialogs' views over the agent's investigator and the GUI stub's module information:
// what each fills, the background chain of creators, and what they trace when the agent fails.
#include <tgbgui/alert_dialog.h>

#include <agent/information_provider_stand_ins.h>
#include <tgbgui/module_info.h>
#include <agent/investigator_stand_in.h>

#include <tgbgui/node_value.h>

#include "gui_stub_double.h"
#include "remote_agent_fixture.h"
#include "support/temp_directory.h"
#include "traced_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

using tgbgui::test::GuiTracesSince;

using investigation::GuiChainRecord;
using investigation::GuiProcessRecord;

// A non-zero base, because a zero time has a meaning of its own in the views. Chain adds the
// process id to it, so pid 13 gets base + 13 as creation time and base + 26 as execution time.
constexpr std::uint64_t kFileTime = 130000000000000000ull;

// Builds one link of a creator chain. Both times are derived from the pid and differ from each
// other, so mixing up two records or the two times of one record shows in a comparison. The
// defaults describe a process with creator id 0, an empty creator name and kind 0.
GuiChainRecord Chain(std::uint32_t pid, const char16_t* name, std::uint32_t creator = 0,
                     const char16_t* creatorName = u"", std::uint32_t kind = 0) {
  GuiChainRecord record;
  record.processId = pid;
  record.processName = name;
  record.creatorId = creator;
  record.creatorName = creatorName;
  record.creationKind = kind;
  record.creationTime = kFileTime + pid;
  record.executionTime = kFileTime + 2 * pid;
  return record;
}

// Copies the characters by their stated length, so the expectations compare contents with a u""
// literal and not pointers.
std::u16string Text(const cWString& text) { return std::u16string(text.Text(), text.Length()); }

class AlertViews : public tgbgui::test::RemoteAgentFixture {
 protected:
  // The base set-up comes first, since agent_ and gui_ are used from here on. The investigator is
  // registered under its own parameter and under 0, so a request with either one finds it.
  void SetUp() override {
    RemoteAgentFixture::SetUp();
    investigator_.Add(investigation::kGuiGetProcessInfo2, processInfo_);
    investigator_.Add(investigation::kGuiGetCreatorChain, chainByName_);
    investigator_.Add(investigation::kGuiGetProcessHistory, history_);
    agent_.Add(investigation::IInvestigator::Iid, investigation::IInvestigator::kParameter, investigator_);
    agent_.Add(investigation::IInvestigator::Iid, 0, investigator_);
    process_.ProcessId = 10;
    process_.ProcessName = u"app.exe";
    // Taken last, so that traces of the set-up itself are not counted as a view's traces.
    tracesAtStart_ = QuindleTestHooks()->TraceCount();
  }
  // Tasks are finished first, because they may still be calling the doubles. The reference count
  // is checked after the base has torn down: 1 is the fixture's own reference, so a higher count
  // means a view, a task or the agent kept one.
  void TearDown() override {
    FinishRootTasks();
    // process_ is a member and outlives this method. Swapping its name with a temporary gives the
    // buffer up here, at the end of the statement, before the base tears its environment down.
    cWString().Swap(process_.ProcessName);
    RemoteAgentFixture::TearDown();
    EXPECT_EQ(investigator_.References(), 1);
  }

  // A dialog item of its own section with the sink attached (the item owns it) and the process
  // bound.
  template <class View>
  View* MakeView(const char* section) {
    // The section's text has to name the same section that Build asks for. Tests that make several
    // views in a loop pass a different section name for each case.
    const std::string text = std::string("dialog ") + section + "\n";
    EXPECT_TRUE(ornwick::test::AddSection(gui_, section, text.c_str()));
    item_ = ornwick::test::Build(gui_, section);
    EXPECT_NE(item_, nullptr);
    auto* view = new View();
    item_->SetSink(view, true);
    // The address of the fixture's process_ is bound, so a test may still change the process
    // between MakeView and OnInit, as the mail parser test does. item_ is overwritten by the next
    // MakeView and refers to the latest view's item.
    ornwick::test::BindFieldObject(item_, kSerIdOf<cAlertProcessInfo>, &process_);
    return view;
  }

  // Runs the task the view started and hands its events to the view.
  void CompleteTask() {
    // The order matters: the task posts what it finds as events, so pumping before it has finished
    // would leave the later ones undelivered.
    FinishRootTasks();
    ornwick::test::PumpEvents(gui_);
  }

  // Keeps the order of vCreators, so a comparison checks the sequence of ancestors as well as
  // their presence.
  static std::vector<std::uint32_t> Pids(const CSWViewParentage& view) {
    std::vector<std::uint32_t> pids;
    for (const cProgramEntry& entry : view.vCreators) pids.push_back(entry.ProcessId);
    return pids;
  }

  agent::InvestigatorStandIn investigator_;
  agent::ScenarioStandIn<investigation::IGUIGetProcessInfo2> processInfo_;
  agent::ScenarioStandIn<investigation::IGUIGetCreatorChain> chainByName_;
  agent::ScenarioStandIn<investigation::IGUIGetProcessHistory> history_;
  cAlertProcessInfo process_;
  CItemBase* item_ = nullptr;
  std::size_t tracesAtStart_ = 0;
};

// Parentage -----------------------------------------------------------------------------------------

TEST_F(AlertViews, ParentageOfOneRecordFillsTheCreatorAndItsTaskStopsAfterOnePass) {
  // The same answer serves the view's own request and the task's pass, so the flag is checked in
  // both. The chain holds one record, the process itself, which leaves the task nobody further to
  // follow.
  processInfo_.answer = [](std::uint32_t pid, investigation::Name, GuiProcessRecord& out, std::uint32_t flag) {
    EXPECT_EQ(flag, 1u);
    out.executionTime = kFileTime + 5;
    out.creationTime = kFileTime + 6;
    out.parents.push_back({8, u"parent.exe"});
    out.chain.push_back(Chain(pid, u"app.exe", 9, u"creator.exe", 1));
    return uvo::sOk;
  };
  auto* view = MakeView<CSWViewParentage>("Parents");
  view->OnInit();
  CompleteTask();

  // Creator and parent come from different places: creator 9 from the first chain record, parent 8
  // from the parents list. vCreators stays empty because the first record is the process itself
  // and becomes no entry.
  EXPECT_EQ(view->CreatorPid, 9u);
  EXPECT_EQ(Text(view->CreatorName), u"creator.exe");
  EXPECT_EQ(view->Type, 1u);
  EXPECT_TRUE(view->From.IsEmpty());
  EXPECT_TRUE(view->Source.IsEmpty());
  EXPECT_EQ(view->ParentPid, 8u);
  EXPECT_EQ(Text(view->ParentName), u"parent.exe");
  EXPECT_EQ(view->tExecuted, ConvertFileTimeToDateTime(kFileTime + 5));
  EXPECT_EQ(view->tCreation, ConvertFileTimeToDateTime(kFileTime + 6));
  EXPECT_TRUE(view->vCreators.IsEmpty());
  // The view's call and the task's single pass.
  EXPECT_EQ(processInfo_.runs, 2);
  EXPECT_TRUE(ornwick::test::EventCalls().empty());
  EXPECT_EQ(GuiTracesSince(tracesAtStart_).front(), "500 gui\tCSWViewParentage name=app.exe(10)");
}

// Process 10 answers with 11 and 12 behind it, so the task asks about 12, the last one, and gets
// 13 and 14. Asked about 14, the agent returns that process alone and the task ends.
TEST_F(AlertViews, ParentageShowsItsAncestorsAndTheTaskFollowsTheLastOne) {
  processInfo_.answer = [](std::uint32_t pid, investigation::Name name, GuiProcessRecord& out, std::uint32_t) {
    if (pid == 10) {
      EXPECT_EQ(name, u"app.exe");
      out.chain = {Chain(10, u"app.exe"), Chain(11, u"p11"), Chain(12, u"p12")};
    } else if (pid == 12) {
      EXPECT_EQ(name, u"p12");
      out.chain = {Chain(12, u"p12"), Chain(13, u"p13"), Chain(14, u"p14")};
    } else {
      out.chain = {Chain(pid, u"last")};
    }
    return uvo::sOk;
  };
  auto* view = MakeView<CSWViewParentage>("Parents");
  view->OnInit();
  // Before the task's events are pumped, the view holds just the ancestors from its own request,
  // which are 11 and 12.
  EXPECT_EQ(Pids(*view), (std::vector<std::uint32_t>{11, 12}));
  CompleteTask();

  EXPECT_EQ(Pids(*view), (std::vector<std::uint32_t>{11, 12, 13, 14}));
  // Index 2 is the first entry that arrived through an event and not through OnInit. Its times
  // show that creation (base + 13) and execution (base + 26) survive the trip unswapped.
  const cProgramEntry& sent = view->vCreators[2];
  EXPECT_EQ(Text(sent.ProcessName), u"p13");
  EXPECT_EQ(sent.CreationTime, ConvertFileTimeToDateTime(kFileTime + 13));
  EXPECT_EQ(sent.ExecutionTime, ConvertFileTimeToDateTime(kFileTime + 26));
  const auto events = ornwick::test::EventCalls();
  // Two events match the two ancestors the task added, 13 and 14. The last pass, which found
  // nobody new, posted nothing.
  ASSERT_EQ(events.size(), 2u);
  for (const ornwick::test::EventCall& event : events) {
    EXPECT_EQ(event.eventId, 0x23395417u);
    EXPECT_EQ(event.flags, 0x60u);
    EXPECT_EQ(event.target, item_);
  }
  EXPECT_EQ(ornwick::test::ShownBy(item_).refreshes, 2u);
}

// Here an answer names one more ancestor whatever pid is asked, so the chain has no end of its own
// and the limit has to stop the task. OnInit brings 11, the six passes bring 12 to 17, which makes
// seven requests.
TEST_F(AlertViews, ParentageTaskEndsAfterSixPasses) {
  processInfo_.answer = [](std::uint32_t pid, investigation::Name, GuiProcessRecord& out, std::uint32_t) {
    out.chain = {Chain(pid, u"p"), Chain(pid + 1, u"p")};
    return uvo::sOk;
  };
  auto* view = MakeView<CSWViewParentage>("Parents");
  view->OnInit();
  CompleteTask();
  EXPECT_EQ(processInfo_.runs, 1 + 6);
  EXPECT_EQ(Pids(*view), (std::vector<std::uint32_t>{11, 12, 13, 14, 15, 16, 17}));
}

TEST_F(AlertViews, ParentageCreationKindsChooseTheTexts) {
  struct Case {
    std::uint32_t kind;
    const char16_t* from;
    const char16_t* source;
  };
  // Kind 2 takes From from the third text and Source from the first; kind 3 fills Source alone,
  // from the second; kind 5 leaves both empty. The records carry all three texts in each case, so
  // an empty field is the kind's choice and not missing data.
  const Case cases[] = {{2, u"third", u"first"}, {3, u"", u"second"}, {5, u"", u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    processInfo_.answer = [&c](std::uint32_t pid, investigation::Name, GuiProcessRecord& out, std::uint32_t) {
      // The task asks about process 11 and gets an empty chain, which ends it after one pass.
      if (pid != 10) return uvo::sOk;
      // Two records are needed: the first, process 10, supplies the view's own From and Source,
      // and the second, process 11, becomes the single entry of vCreators. Both must choose their
      // texts by the same rule.
      for (std::uint32_t i = 0; i < 2; ++i) {
        GuiChainRecord record = Chain(10 + i, u"p", 0, u"", c.kind);
        record.firstText = u"first";
        record.secondText = u"second";
        record.thirdText = u"third";
        out.chain.push_back(record);
      }
      return uvo::sOk;
    };
    auto* view = MakeView<CSWViewParentage>(("Kind" + std::to_string(c.kind)).c_str());
    view->OnInit();
    EXPECT_EQ(Text(view->From), c.from);
    EXPECT_EQ(Text(view->Source), c.source);
    ASSERT_EQ(view->vCreators.Count(), 1u);
    EXPECT_EQ(Text(view->vCreators[0].OriginText), c.from);
    EXPECT_EQ(Text(view->vCreators[0].SourceText), c.source);
    EXPECT_EQ(view->vCreators[0].CreationKind, c.kind);
    // Finishes this case's task before the next round replaces the answer it calls.
    CompleteTask();
  }
}

TEST_F(AlertViews, ParentageZeroTimesLeaveTheModulesCreationTime) {
  // The record is left as it came, with both times zero and no chain. Creation time then falls
  // back to the bound module's Unix time, 100, while execution time has no such fallback and stays
  // 0.
  processInfo_.answer = [](std::uint32_t, investigation::Name, GuiProcessRecord&, std::uint32_t) { return uvo::sOk; };
  auto* view = MakeView<CSWViewParentage>("Parents");
  cModuleInfo module;
  module.CreationTime = 100;
  ornwick::test::BindFieldObject(item_, kSerIdOf<cModuleInfo>, &module);
  view->OnInit();
  EXPECT_EQ(view->tCreation, ConvertUnixTimeToDateTime(100));
  EXPECT_EQ(view->tExecuted, 0u);
  // No chain: no task.
  EXPECT_EQ(processInfo_.runs, 1);
}

TEST_F(AlertViews, ParentageOfAnAlertByNameAsksForTheChainByNameAndStartsNoTask) {
  chainByName_.answer = [](investigation::Name name, investigation::GuiChainByNameAnswer& out, std::uint32_t) {
    EXPECT_EQ(name, u"app.exe");
    // A creation time of 0 stays 0 on this path. The bound module offers 100, and the expectation
    // below shows that it is not taken, unlike in the request by process id.
    out.creationTime = 0;
    out.chain = {Chain(10, u"app.exe", 7, u"seven.exe"), Chain(7, u"seven.exe")};
    return uvo::sOk;
  };
  auto* view = MakeView<CSWViewParentage>("Parents");
  cModuleInfo module;
  module.CreationTime = 100;
  ornwick::test::BindFieldObject(item_, kSerIdOf<cModuleInfo>, &module);
  cAlertInfo alert;
  // Event type 24 sends the view to the chain by name. The other parentage tests bind no alert and
  // get the request by process id, whose counter has to stay at 0 here.
  alert.EventType = 24;
  ornwick::test::BindFieldObject(item_, kSerIdOf<cAlertInfo>, &alert);
  view->OnInit();
  CompleteTask();
  EXPECT_EQ(view->CreatorPid, 7u);
  EXPECT_EQ(Text(view->CreatorName), u"seven.exe");
  EXPECT_EQ(view->tCreation, 0u);
  EXPECT_EQ(Pids(*view), (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(processInfo_.runs, 0);
}

TEST_F(AlertViews, ParentageTracesTheFailedRequestAndKeepsItsFields) {
  // The agent refuses the investigator interface itself, so no request can run. eNotFound is the
  // 8000004c in the traced text.
  agent_.Fail(investigation::IInvestigator::Iid, uvo::eNotFound);
  auto* view = MakeView<CSWViewParentage>("Parents");
  view->OnInit();
  EXPECT_EQ(GuiTracesSince(tracesAtStart_).back(), "300 gui\tCSWViewParentage::OnInit failed with 8000004c(uvo)");
  EXPECT_EQ(processInfo_.runs, 0);

  // Without the road to the agent, the exception is traced behind "gui\t".
  QuindleTestHooks()->SetTaskManagerInterface(nullptr);
  // Drops the traces of the first attempt, so that the last line can only come from the second
  // OnInit.
  tracer_.Clear();
  view->OnInit();
  const auto lines = tracer_.Texts();
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 can match at the start alone, so this is a starts-with check. The rest
  // of the line, the exception's text, is left open.
  EXPECT_EQ(lines.back().rfind("gui\t", 0), 0u);
}

TEST_F(AlertViews, ParentageViewClosedWhileItsTaskRunsGetsNoLateWrite) {
  // Holds the task inside its first pass until the view is closed. OnInit asks about process 10
  // and gets through; the task starts with 12, the last of 10, 11 and 12, and waits there. The
  // answer keeps its own copy of the shared future.
  std::promise<void> closed;
  std::shared_future<void> viewClosed = closed.get_future().share();
  processInfo_.answer = [viewClosed](std::uint32_t pid, investigation::Name, GuiProcessRecord& out, std::uint32_t) {
    if (pid == 12) viewClosed.wait();
    out.chain = {Chain(pid, u"p"), Chain(pid + 1, u"p"), Chain(pid + 2, u"p")};
    return uvo::sOk;
  };
  auto* view = MakeView<CSWViewParentage>("Parents");
  view->OnInit();
  // The item owns the view, so the view goes with it while the task is still waiting.
  item_->Destroy();
  item_ = nullptr;
  // Must come before CompleteTask: finishing the tasks waits for one that is itself blocked on
  // this promise.
  closed.set_value();
  CompleteTask();
  // The task still posted its events after the view was closed, so pumping them really did
  // exercise delivery to an item that is gone.
  EXPECT_FALSE(ornwick::test::EventCalls().empty());
}

// History -------------------------------------------------------------------------------------------

TEST_F(AlertViews, HistoryListsTheEventsWithTheirTexts) {
  // Five events go in and four entries come out. Kind 4 joins texts 1 and 2 to "a->b", kind 6
  // shows text 0, and kind 2 shows text 1.
  agent::InvEventListStandIn events;
  const auto event = [](std::uint32_t kind, std::vector<const char16_t*> texts) {
    agent::InvEventListStandIn::Event e;
    e.record.kind = kind;
    // A time with a different value in each byte, so swapped or cut halves would show in
    // EventTime().
    e.record.time = 0x1122334455667788ull + kind;
    for (std::size_t i = 0; i < texts.size(); ++i) e.texts[i] = texts[i];
    return e;
  };
  events.events.push_back(event(4, {u"zero", u"a", u"b"}));
  events.events.push_back(event(6, {u"zero", u"one"}));
  events.events.push_back(event(2, {u"zero", u"x"}));
  events.events.push_back(event(3, {u"zero", u"lost"}));
  // The fourth event, index 3, fails to be read. The view traces that index and goes on, so the
  // event after it is still listed.
  events.events.back().failure = uvo::eNotFound;
  events.events.push_back(event(4, {u"zero", u"a", u"b"}));
  // Text 2 of the last event cannot be read. The entry is kept and shows "a" alone, without an
  // arrow.
  events.events.back().textFailures[2] = uvo::eNotFound;
  history_.answer = [&events](std::uint32_t pid, investigation::Name name, investigation::EventKinds kinds,
                              investigation::InvEventList** out, std::uint32_t flag) {
    EXPECT_EQ(pid, 1234u);
    EXPECT_EQ(name, u"app.exe");
    EXPECT_EQ(std::vector<std::uint32_t>(kinds.begin(), kinds.end()),
              (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(flag, 1u);
    // The caller receives a reference of its own and has to release it; the count of 1 at the end
    // of the test shows that the view did.
    events.AddRef();
    *out = &events;
    return uvo::sOk;
  };
  auto* view = MakeView<CSWViewHistory>("History");
  cModuleInfo module;
  module.ProductName = u"app.exe";
  ornwick::test::BindFieldObject(item_, kSerIdOf<cModuleInfo>, &module);
  // The process id asked for comes from this property, here written as text, and not from the
  // bound process, whose id is 10.
  ornwick::test::SetPropertyValue(item_, "nPID", cNodeValue("1234"));
  view->OnInit();

  std::vector<std::u16string> texts;
  for (const cHistoryEntry& entry : view->aEntries) texts.push_back(Text(entry.Description));
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"a->b", u"zero", u"x", u"a"}));
  EXPECT_EQ(view->aEntries[0].Action, 4u);
  EXPECT_EQ(view->aEntries[0].EventTime(), 0x1122334455667788ull + 4);
  const auto lines = GuiTracesSince(tracesAtStart_);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "500 gui\tCSWViewHistory ProcessActivities count = 5"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "500 gui\tCSWViewHistory ProcessActivities item = 3, result = 8000004c(uvo)"),
            lines.end());
  EXPECT_EQ(events.References(), 1);
}

TEST_F(AlertViews, HistoryProcessIdFromTheItemsProperty) {
  struct Case {
    const char* name;
    cNodeValue value;
    bool set;
    std::uint32_t pid;
  };
  const Case cases[] = {{"text", cNodeValue("1234"), true, 1234},
                        {"integer", cNodeValue(tDWORD{77}), true, 77},
                        {"none", cNodeValue(), false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value that none of the cases expects, so a view that makes no request at all fails the
    // comparison, even in the case that expects 0.
    std::uint32_t asked = 0xFFFFFFFFu;
    history_.answer = [&asked](std::uint32_t pid, investigation::Name, investigation::EventKinds,
                               investigation::InvEventList**, std::uint32_t) {
      asked = pid;
      // Refusing the request lets the answer leave the list pointer unset; the id has been
      // recorded by then, which is enough for this test.
      return uvo::eNotFound;
    };
    auto* view = MakeView<CSWViewHistory>(c.name);
    cModuleInfo module;
    ornwick::test::BindFieldObject(item_, kSerIdOf<cModuleInfo>, &module);
    if (c.set) ornwick::test::SetPropertyValue(item_, "nPID", c.value);
    view->OnInit();
    EXPECT_EQ(asked, c.pid);
  }
}

TEST_F(AlertViews, HistoryFailuresAreTracedWithTheirReason) {
  agent_.Fail(investigation::IInvestigator::Iid, uvo::eNotFound);
  auto* view = MakeView<CSWViewHistory>("History");
  // No module is bound yet, and the view reports that first, at level 500. The second OnInit, with
  // a module, gets as far as the agent and traces the refused interface at level 300.
  view->OnInit();
  EXPECT_EQ(GuiTracesSince(tracesAtStart_).back(), "500 gui\tCSWViewHistory::OnInit cannot get info from binder");

  cModuleInfo module;
  ornwick::test::BindFieldObject(item_, kSerIdOf<cModuleInfo>, &module);
  view->OnInit();
  const std::string line = GuiTracesSince(tracesAtStart_).back();
  // The beginning and the reason are checked separately, so whatever else the exception adds to
  // the line does not matter.
  EXPECT_EQ(line.rfind("300 gui\tCSWViewHistory::OnInit failed, reason = ", 0), 0u) << line;
  EXPECT_NE(line.find("Cannot get interface IInvestigator"), std::string::npos) << line;
  EXPECT_TRUE(view->aEntries.IsEmpty());
}

// Application file and mail -------------------------------------------------------------------------

TEST_F(AlertViews, AppFileInfoFindsTheLongestExistingPartOfThePath) {
  uvo::test::TempDirectory folder;
  const std::string archive = folder.Path() + "/b.zip";
  // The temporary stream closes at the end of the statement, so the file exists on disk before a
  // view looks for it.
  std::ofstream(archive) << "zip";
  // Widens byte by byte, which is correct for a temporary path of plain ASCII characters.
  const std::u16string archivePath(archive.begin(), archive.end());
  agent::ModuleInfoProviderStandIn modules;
  tgbgui::ModuleInfoRecord record;
  record.productName = u"Archive";
  record.version = {1, 2, 3, 4};
  modules.Set(archivePath, record);
  tgbgui::test::GuiStubDouble stub;
  stub.SetProvider(plugin::GuiProvider::ModuleInfo, &modules);
  const tgbgui::test::ScopedGuiStub installed(stub);

  struct Case {
    std::string image;
    std::int32_t hasInfo;
    std::u16string firstText;
  };
  // The first path goes on inside the archive, so the view has to step back to b.zip, the part
  // that exists. The last one has no separator to step back over, so the view has no file
  // information and shows the text itself as product name.
  const Case cases[] = {
      {archive + "\\c/d.exe", 1, u"Archive"},
      {archive, 1, u"Archive"},
      {"missing-file-without-separator", 0, u"missing-file-without-separator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    auto* view = MakeView<CAppFileInfo>(("File" + std::to_string(&c - cases)).c_str());
    ornwick::test::SetPropertyValue(item_, "image", cNodeValue(c.image.c_str()));
    view->OnCreate();
    EXPECT_EQ(view->m_bHasFileInfo, c.hasInfo);
    EXPECT_EQ(Text(view->m_ModuleInfo.ProductName), c.firstText);
    if (c.hasInfo == 1) {
      // The high version word packs the first two parts, 1 << 16 | 2, which is 0x10002.
      EXPECT_EQ(view->m_ModuleInfo.VersionHigh, 0x10002u);
    }
    EXPECT_EQ(ornwick::test::ShownBy(item_).data, &view->m_ModuleInfo);
  }
  const auto calls = modules.Calls();
  const std::u16string whole(archivePath + u"\\c/d.exe");
  // The calls belong to the first case: the whole path is asked for, then the archive. The step
  // between them, b.zip\c, caused no request.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].path, whole);
  EXPECT_EQ(calls[1].path, archivePath);
  stub.providers = {};
}

TEST_F(AlertViews, AppFileInfoWritesAnIntegerImageInDecimal) {
  auto* view = MakeView<CAppFileInfo>("File");
  // An integer property is turned into the text "7" and then treated like any other path; no such
  // file is found, so it is shown as it is.
  ornwick::test::SetPropertyValue(item_, "image", cNodeValue(tDWORD{7}));
  view->OnCreate();
  EXPECT_EQ(Text(view->m_ModuleInfo.ProductName), u"7");
  EXPECT_EQ(view->m_bHasFileInfo, 0);
  // A binding has to point into the view itself, so that the dialog reads the current value. A
  // name this view does not publish yields null.
  const CItemBinding* binding = static_cast<const CItemBinding*>(view->GetBinding("bHasFileInfo", 0, 0));
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->address, &view->m_bHasFileInfo);
  EXPECT_EQ(binding->typeId, 6u);
  EXPECT_EQ(view->GetBinding("From", 0, 0), nullptr);
}

TEST_F(AlertViews, MailParserSplitsTheMailName) {
  struct Case {
    const char16_t* name;
    const char16_t* from;
    const char16_t* subject;
    const char16_t* attach;
  };
  // Bracket groups count by position: the first is the sender, the second the subject, labelled or
  // not. A label is cut at the first colon, so "a:b:c" leaves "b:c" and "x" stays whole. Without
  // brackets nothing is filled, not even the attachment after the backslash.
  const Case cases[] = {
      {u"[From:alice][Subject:hello]\\report.doc", u"alice", u"hello", u"report.doc"},
      {u"[x]", u"x", u"", u""},
      {u"[a:b:c][s]", u"b:c", u"s", u""},
      {u"no brackets\\file", u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    auto* view = MakeView<CMailParser>(("Mail" + std::to_string(&c - cases)).c_str());
    // Set after MakeView has bound the process: the view reads the name in OnInit, through the
    // bound address.
    process_.ProcessName = c.name;
    view->OnInit();
    EXPECT_EQ(Text(view->m_From), c.from);
    EXPECT_EQ(Text(view->m_Subject), c.subject);
    EXPECT_EQ(Text(view->m_Attach), c.attach);
    const auto* binding = static_cast<const CItemBinding*>(view->GetBinding("Subject", 0, 0));
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->address, &view->m_Subject);
    EXPECT_EQ(binding->typeId, 0x38u);
  }
}

TEST_F(AlertViews, CreatorsMakeTheirViews) {
  // Takes ownership of the created sink, so it is deleted at the end of the statement that checks
  // its type.
  const auto made = [](CItemSink* sink) {
    std::unique_ptr<CItemSink> owned(sink);
    return owned;
  };
  EXPECT_NE(dynamic_cast<CSWViewParentage*>(made(CreateSWViewParentageSink(nullptr, nullptr)).get()), nullptr);
  EXPECT_NE(dynamic_cast<CSWViewHistory*>(made(CreateSWViewHistorySink(nullptr, nullptr)).get()), nullptr);
  EXPECT_NE(dynamic_cast<CAppFileInfo*>(made(CreateAppFileInfoSink(nullptr, nullptr)).get()), nullptr);
  EXPECT_NE(dynamic_cast<CMailParser*>(made(CreateMailParserSink(nullptr, nullptr)).get()), nullptr);
}

}  // namespace
