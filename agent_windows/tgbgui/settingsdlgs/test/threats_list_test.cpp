// The threat lists over the agent's facade stand-ins: the kind each list asks for, lazy reloads,
// the row conversion, the operators and the statistics tick.
#include <settingsdlgs/threats_list.h>

#include <tgbgui/factories/product_factories.h>
#include <tgbgui/product_root_sink.h>

#include <agent/task_services_stand_ins.h>
#include <gui_runtime/loader_tracer.h>

#include "gui_stub_double.h"
#include "remote_agent_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using product::ui::CThreatsList;

// The dateTime that DetectTimeOf turns into second 0. Ten million units make one second, as the
// cases in DetectionTimes show.
constexpr std::uint64_t kEpoch = 116444736000000000ull;

// The list is not made in SetUp but by each test, so a test can first change what the agent
// answers, for example make an interface fail.
class ThreatsListTest : public tgbgui::test::RemoteAgentFixture {
 protected:
  void SetUp() override {
    RemoteAgentFixture::SetUp();
    plugin::InstallLoaderTracer(&tracer_);
    stub_.root = gui_;
    agent_.Add(IThreatsOperations::Iid, 0, operations_);
    agent_.Add(antimalware::IThreatEventsSubscription::Iid, 0, subscription_);
    // Keyed by the kind a list asks for. The untreated list of MakeList asks for kind 1, so 11, 12
    // and 13 are the ids most tests see, while kind 4 has a different number of threats to tell
    // the two apart.
    provider_.threats[4] = {41, 42};
    provider_.threats[1] = {11, 12, 13};
    // Message box and event calls are recorded outside the fixture, so those of an earlier test
    // would otherwise be counted here.
    ornwick::test::ClearMessageBoxCalls();
    ornwick::test::ClearEventCalls();
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", "dialog d\n  list l\n"));
  }
  void TearDown() override {
    rows_.clear();
    // The list is deleted before the checks below, which expect its destructor to have
    // unsubscribed and dropped its references. dialog_ stays null in tests that never call
    // MakeList.
    list_.reset();
    if (dialog_ != nullptr) dialog_->Destroy();
    ornwick::test::ClearMessageBoxCalls();
    plugin::InstallLoaderTracer(nullptr);
    EXPECT_TRUE(subscription_.sinks.empty());
    EXPECT_EQ(operations_.References(), 1);
    EXPECT_EQ(provider_.References(), 1);
    RemoteAgentFixture::TearDown();
  }

  // The untreated list on a list item of a dialog, with rows of these threat ids (backed-up
  // ones marked), the rows of these numbers selected.
  CThreatsList& MakeList(tDWORD mode = product::ui::kThreatsListUntreated) {
    // list_ owns the sink and must stay alive while the item uses it.
    list_ = std::make_unique<CThreatsList>(mode);
    dialog_ = ornwick::test::Build(gui_, "s");
    item_ = static_cast<CListItem*>(ornwick::test::FindItem(dialog_, "l"));
    item_->SetSink(list_.get(), false);
    return *list_;
  }
  // Selected rows are numbered from 1: selecting {2, 3} of {11, 12, 13} means the threats 12 and
  // 13. Infected4 carries the id and Infected11 the backup mark, where 0 means no backup.
  void SetRows(const std::vector<std::uint64_t>& ids, const std::vector<tDWORD>& selected,
               std::uint64_t backup = 0) {
    rows_.clear();
    std::vector<void*> data;
    for (const std::uint64_t id : ids) {
      auto row = std::make_unique<cInfectedObjectInfo>();
      row->Infected4 = id;
      row->Infected11 = backup;
      // The pointer is taken before the move, which hands over ownership but leaves the row where
      // it is. rows_ keeps the rows alive for the list item, which gets bare pointers.
      data.push_back(row.get());
      rows_.push_back(std::move(row));
    }
    ornwick::test::SetListRows(item_, data);
    ornwick::test::SelectListRows(item_, selected);
  }
  bool Traced(std::uint32_t level, const std::string& text) const {
    const auto lines = tracer_.Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
      return line.level == level && line.text.find(text) != std::string::npos;
    });
  }
  // Runs the operator twice, first without and then with execution. Callers compare the complete
  // list of sent requests, so a first pass that sent anything would show up as an extra entry.
  void RunOperator(const char* name) {
    cNode* const node = list_->CreateOperator(name, nullptr, nullptr);
    ASSERT_NE(node, nullptr) << name;
    cNodeValue value;
    node->Exec(value, nullptr, false);  // evaluation only: nothing happens
    node->Exec(value, nullptr, true);
    node->Destroy();
  }

  // Declared before operations_, which takes its address on construction. In the same way stub_
  // has to come before installed_.
  agent::ThreatsInfoProviderStandIn provider_;
  agent::ThreatsOperationsStandIn operations_{&provider_};
  agent::ThreatEventsSubscriptionStandIn subscription_;
  tgbgui::test::GuiStubDouble stub_;
  tgbgui::test::ScopedGuiStub installed_{stub_};
  std::unique_ptr<CThreatsList> list_;
  CItemBase* dialog_ = nullptr;
  CListItem* item_ = nullptr;
  std::vector<std::unique_ptr<cInfectedObjectInfo>> rows_;
};

TEST_F(ThreatsListTest, EachSinkTypeAsksItsKindAndSubscribes) {
  struct Case {
    const char* type;
    std::uint32_t kind;
    std::size_t rows;
  };
  for (const Case& c : {Case{"taskbackupp", 4, 2}, Case{"taskunthreat", 1, 3}}) {
    SCOPED_TRACE(c.type);
    // Emptied for each type, so the comparison below shows that creating the sink asks for its
    // kind exactly once.
    provider_.kinds.clear();
    const auto rows = tgbgui::ProductSinkRows();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return std::strcmp(r.typeName, c.type) == 0; });
    ASSERT_NE(row, rows.end());
    ASSERT_NE(row->create, nullptr);
    CZol6RootSink root;
    std::unique_ptr<CItemSink> sink(row->create(root, nullptr, nullptr));
    auto* const list = dynamic_cast<CThreatsList*>(sink.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(provider_.kinds, std::vector<std::uint32_t>{c.kind});
    EXPECT_EQ(list->RowCount(), c.rows);
    EXPECT_EQ(subscription_.sinks.size(), 1u);
    sink.reset();
  }
  // A mode without a kind of its own gives 0.
  EXPECT_EQ(CThreatsList::KindOfMode(7), 0u);
}

TEST_F(ThreatsListTest, TwoNotificationsCauseOneReloadAndEmptyTheRowCache) {
  CThreatsList& list = MakeList();
  list.PrepareRows(0, 2);
  ASSERT_EQ(provider_.infoRequests.back(), (std::vector<std::uint64_t>{11, 12}));
  provider_.kinds.clear();
  provider_.threats[1] = {11};
  // A notification only marks the list as out of date. The first GetInfo reloads it and the second
  // finds nothing pending, so two notifications lead to a single request.
  subscription_.RaiseChanged();
  subscription_.RaiseChanged();
  CVectorViewInfo info;
  ASSERT_TRUE(list.GetInfo(reinterpret_cast<CItemSink::tWord>(&info)));
  ASSERT_TRUE(list.GetInfo(reinterpret_cast<CItemSink::tWord>(&info)));
  EXPECT_EQ(provider_.kinds.size(), 1u);
  EXPECT_EQ(info.count, 1u);
  // The counter the view gets is the time of the last read, so a reload is what changes it.
  EXPECT_EQ(info.changeCounter, list.LastReadTime());
  // The cache went with the reload: the row is fetched on its own.
  provider_.infoRequests.clear();
  ASSERT_NE(list.GetItem(0), nullptr);
  EXPECT_EQ(provider_.infoRequests, (std::vector<std::vector<std::uint64_t>>{{11}}));
}

TEST_F(ThreatsListTest, RowsOutsideTheListOrTheCacheAndFailedReads) {
  CThreatsList& list = MakeList();
  // A range that starts past the end still sends a request, with no ids in it.
  list.PrepareRows(7, 3);
  EXPECT_TRUE(provider_.infoRequests.back().empty());
  // The list has rows 0 to 2, so a range starting at 1 is cut to rows 1 and 2, the ids 12 and 13.
  // These are then the cached rows.
  list.PrepareRows(1, 5);
  EXPECT_EQ(provider_.infoRequests.back(), (std::vector<std::uint64_t>{12, 13}));
  provider_.infoRequests.clear();
  EXPECT_NE(list.GetItem(2), nullptr);  // cached
  EXPECT_TRUE(provider_.infoRequests.empty());
  EXPECT_NE(list.GetItem(0), nullptr);  // fetched alone
  EXPECT_EQ(provider_.infoRequests.size(), 1u);
  EXPECT_EQ(list.GetItem(3), nullptr);  // past the end
  provider_.infoAnswer = uvo::eNotFound;
  // Row 0 was fetched a moment ago, yet the failing answer gives null: a row fetched on its own
  // does not join the cache and is asked for again.
  EXPECT_EQ(list.GetItem(0), nullptr);
  list.PrepareRows(0, 1);
  EXPECT_TRUE(Traced(300, "product::ui::CThreatsList::PrepareRows failed to get threats: 0x8000004C"));
}

TEST_F(ThreatsListTest, ThreatFieldsReachTheRow) {
  antimalware::ThreatInfo info;
  // Wider than 32 bits, so an id cut short on its way to the row would be noticed.
  info.ThreatId = 0x123456789ull;
  info.ObjectParam = 5;
  info.DetectParam1 = 6;
  info.DetectParam2 = 7;
  info.ObjectName = u"C:\\evil.exe";
  info.DetectName = u"EICAR";
  info.ThreatKind = 1;
  // Three seconds after kEpoch, which is the 3 expected in Detect9.
  info.DetectTime = kEpoch + 30000000;
  info.HasBackup = true;
  cInfectedObjectInfo row;
  ASSERT_EQ(CThreatsList::ConvertToRow(info, row), 0);
  EXPECT_EQ(row.Infected4, 0x123456789ull);
  EXPECT_EQ(row.Infected11, 0xC2C0C4DFC4DFC4DFull);
  EXPECT_EQ(row.Object1, 5u);
  EXPECT_EQ(row.Object2, 41u);
  EXPECT_EQ(std::u16string(row.Object5.Text(), row.Object5.Length()), u"C:\\evil.exe");
  EXPECT_EQ(std::u16string(row.Detect1.Text(), row.Detect1.Length()), u"EICAR");
  EXPECT_EQ(row.Detect2, 6u);
  EXPECT_EQ(row.Detect3, 7u);
  EXPECT_EQ(row.Detect9, 3u);
  // The same row is filled again, so the conversion has to overwrite the earlier backup mark with
  // 0 and not just skip the field.
  info.HasBackup = false;
  ASSERT_EQ(CThreatsList::ConvertToRow(info, row), 0);
  EXPECT_EQ(row.Infected11, 0u);
}

TEST_F(ThreatsListTest, DetectionTimes) {
  struct Case {
    std::uint64_t dateTime;
    tDWORD seconds;
  };
  // Zero has a result of its own, 0xFFFFFFFF. Times before kEpoch and times too large for the
  // result both give 0x7FFFFFFF. The last case adds 9999999 units, just short of a second, and
  // still gives 1700000000, so fractions are dropped and not rounded.
  const Case cases[] = {{0, 0xFFFFFFFFu},
                        {kEpoch - 10000000, 0x7FFFFFFFu},
                        {~0ull, 0x7FFFFFFFu},
                        {kEpoch, 0},
                        {kEpoch + 10000000ull * 1700000000ull + 9999999, 1700000000u}};
  for (const Case& c : cases) EXPECT_EQ(CThreatsList::DetectTimeOf(c.dateTime), c.seconds) << c.dateTime;
}

TEST_F(ThreatsListTest, ThreatKindsAsObjectKinds) {
  // The index is the threat kind: kind 1 gives 41, the value ThreatFieldsReachTheRow finds in
  // Object2. Kinds without a counterpart give 0, and so does a number beyond the table.
  const tDWORD expected[] = {10, 41, 0, 9, 11, 0, 25, 29, 0, 30, 38, 1, 36, 42, 0, 0};
  for (std::uint32_t kind = 0; kind < std::size(expected); ++kind)
    EXPECT_EQ(CThreatsList::ObjectKindOf(kind), expected[kind]) << kind;
  EXPECT_EQ(CThreatsList::ObjectKindOf(0xFFFFFFFFu), 0u);
}

TEST_F(ThreatsListTest, DiscardAsksFirstAndSendsOnlyOnYes) {
  struct Case {
    const char* op;
    std::vector<tDWORD> selected;
    tDWORD answer;
    bool asked;
    std::vector<std::vector<std::uint64_t>> discarded;
  };
  // Answer 4 is the only one that sends; 6 and 7 show the question and send nothing. With no row
  // selected neither operator asks. Once a row is selected, discard sends the selected ids, so {1,
  // 3} gives 11 and 13, while discardAll sends all three.
  const Case cases[] = {
      {"discard", {}, 4, false, {}},
      {"discardAll", {}, 4, false, {}},
      {"discard", {2}, 7, true, {}},
      {"discard", {2}, 6, true, {}},
      {"discard", {1, 3}, 4, true, {{11, 13}}},
      {"discardAll", {2}, 4, true, {{11, 12, 13}}},
  };
  MakeList();
  SetRows({11, 12, 13}, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + std::string(" ") + std::to_string(c.answer));
    ornwick::test::SelectListRows(item_, c.selected);
    ornwick::test::ClearMessageBoxCalls();
    ornwick::test::SetMessageBoxAnswer(gui_, c.answer);
    operations_.discarded.clear();
    RunOperator(c.op);
    const auto calls = ornwick::test::MessageBoxCalls();
    ASSERT_EQ(calls.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(calls[0].textId, "DiscardObjectWarning");
      EXPECT_EQ(calls[0].iconFlags, 0x34u);
      EXPECT_EQ(calls[0].argument, 0u);
      EXPECT_EQ(calls[0].parent, item_);
    }
    EXPECT_EQ(operations_.discarded, c.discarded);
  }
  // The Delete key discards the selection too.
  ornwick::test::SelectListRows(item_, {3});
  operations_.discarded.clear();
  // No answer is set here: the last case left 4 in place, so the key's question is answered with
  // yes.
  EXPECT_TRUE(list_->OnKeyDown(0x2E, 0));
  EXPECT_EQ(operations_.discarded, (std::vector<std::vector<std::uint64_t>>{{13}}));
  // Another key is reported as not handled.
  EXPECT_FALSE(list_->OnKeyDown(0x41, 0));
}

TEST_F(ThreatsListTest, TreatSendsTheSelectionAndTracesAFailure) {
  MakeList();
  SetRows({11, 12, 13}, {2, 3});
  RunOperator("treat");
  EXPECT_EQ(operations_.treated, (std::vector<std::vector<std::uint64_t>>{{12, 13}}));
  // The failure shows up only in the trace. The empty message box list at the end covers both
  // runs, so treating neither asks beforehand nor reports the error to the user.
  operations_.treatAnswer = uvo::eNotFound;
  RunOperator("treat");
  EXPECT_TRUE(Traced(300, "product::ui::CThreatsList::TreatItems can't process threats collection, result = 0x8000004C"));
  EXPECT_TRUE(ornwick::test::MessageBoxCalls().empty());
}

TEST_F(ThreatsListTest, RestoreNeedsABackupAndSendsNothing) {
  MakeList();
  SetRows({11}, {1}, 0);
  // Names the position and not the data, so the same object sees the new row after the second
  // SetRows.
  const CListRow row{item_->GetRootRowNode(), 1};
  EXPECT_FALSE(list_->CanOperateItem(row, product::ui::kListOpRestore));
  EXPECT_TRUE(list_->CanOperateItem(row, product::ui::kListOpDelete));
  SetRows({11}, {1}, 0xC2C0C4DFC4DFC4DFull);
  EXPECT_TRUE(list_->CanOperateItem(row, product::ui::kListOpRestore));
  // Both operators can be created and run, but neither leads to a treat or a discard request.
  RunOperator("restore");
  RunOperator("restoreAll");
  EXPECT_TRUE(operations_.treated.empty());
  EXPECT_TRUE(operations_.discarded.empty());
}

TEST_F(ThreatsListTest, OnlyItsThreeVariablesAreBound) {
  CThreatsList& list = MakeList();
  for (const char* name : {"ThreatsCount", "UntreatedCount", "SelectCount"}) EXPECT_NE(list.GetBinding(name, 0, 0), nullptr) << name;
  for (const char* name : {"count", "newItem", ""}) EXPECT_EQ(list.GetBinding(name, 0, 0), nullptr) << name;
}

TEST_F(ThreatsListTest, ASecondSubscriptionIsRefused) {
  CThreatsList& list = MakeList();
  // MakeList has already led to a subscription, so this second call must fail and leave the one
  // sink as it was.
  EXPECT_EQ(list.InitThreatsInterfaces(&agent_), static_cast<uvo::result_t>(0x80000067u));
  EXPECT_EQ(subscription_.sinks.size(), 1u);
}

TEST_F(ThreatsListTest, WithoutTheFacadeTheListStaysEmpty) {
  // Has to come before MakeList, because the interface is asked for while the list is being set
  // up.
  agent_.Fail(IThreatsOperations::Iid, uvo::eNoInterface);
  CThreatsList& list = MakeList();
  EXPECT_EQ(list.RowCount(), 0u);
  EXPECT_TRUE(subscription_.sinks.empty());
  EXPECT_TRUE(Traced(300, "product::ui::CThreatsList::InitThreatsInterfaces failed to get IThreatsOperations interface: 0x"));
  // An even tick would refresh the statistics. Without the facade it must pass quietly and leave
  // the count at 0.
  list.OnTimer(0);
  EXPECT_EQ(list.UntreatedCount(), 0);
}

TEST_F(ThreatsListTest, AStatisticsTickCountsTheUntreatedAndTellsTheOwner) {
  CThreatsList& list = MakeList();
  // Every word gets a different value, so the sum tells which ones were added: 4 + 6 + 7 = 17
  // comes from the words at 3, 5 and 6.
  for (std::uint32_t i = 0; i < 15; ++i) provider_.statistics.words[i] = i + 1;
  list.OnTimer(1);  // bit 0: no refresh
  EXPECT_TRUE(provider_.statisticsArguments.empty());
  list.OnTimer(2);
  EXPECT_EQ(provider_.statisticsArguments, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}}));
  EXPECT_EQ(list.UntreatedCount(), 4 + 6 + 7);
  const auto events = ornwick::test::EventCalls();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().eventId, 1u);
  // The event goes to the dialog that holds the list item, not to the item.
  EXPECT_EQ(events.back().target, dialog_);
  provider_.statisticsAnswer = uvo::eNotFound;
  list.OnTimer(4);
  EXPECT_TRUE(Traced(300, "product::ui::CThreatsList::UpdateThreatsStatistics failed to get antimalware statistics = 0x8000004C"));
  // A failed read keeps the last good count and does not reset it to 0.
  EXPECT_EQ(list.UntreatedCount(), 17);
}

TEST_F(ThreatsListTest, ATickWithoutAnItemIsTracedNotThrown) {
  // Made without MakeList, so there is no item to work on. The refresh stops with a trace before
  // the statistics are requested, and no exception leaves OnTimer.
  CThreatsList list(product::ui::kThreatsListUntreated);
  EXPECT_NO_THROW(list.OnTimer(0));
  EXPECT_TRUE(Traced(300, "pointer is null"));
  EXPECT_TRUE(provider_.statisticsArguments.empty());
}

}  // namespace
