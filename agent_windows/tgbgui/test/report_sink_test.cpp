// Chart sinks over the task manager's reports, the report and descriptor bases, and field-value
// references.
#include <tgbgui/base_gui_calls.h>
#include <tgbgui/field_value.h>
#include <tgbgui/report_sink.h>

#include <gui_runtime/task_manager_object.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include <quindle/exports.h>
#include <quindle/plugin.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include "report_calls.h"
#include "root_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Both report calls are expected to answer this code from a CStatisticsSink that holds no report.
// The base CReportSink is expected to answer kErrNotInitialized instead.
constexpr tERROR kCancelled = static_cast<tERROR>(0x8000004Bu);

using quindle::test::ReportCalls;
using quindle::test::ReportLines;

// Gives chart items a statistics sink, as the sink factory does.
class ChartRootSink final : public CItemSink {
 public:
  // Items of any other type get no sink from here, so SinkOf may only be used on a chart item.
  void CreateSink(CItemBase* item, void*) override {
    if (item->m_strItemType == "chart") item->SetSink(new CStatisticsSink, true);
  }
};

// ornwick.so loaded through the runtime, the plug-in's task manager, and a GUI root whose sink
// makes chart sinks.
class StatisticsSinkTest : public product::test::RootFixture {
 protected:
  // A failed ASSERT leaves the later handles null, and TearDown still runs then, which is why it
  // tests each of them.
  void SetUp() override {
    RootFixture::SetUp();
    ASSERT_EQ(tgbgui::LoadBaseGui(*root_, &module_), quindle::kOk);
    ASSERT_EQ(RootSystem().CreateObjectQuick(&manager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0),
              quindle::kOk);
    g_TaskManager = manager_;
    gui_ = ornwick::test::CreateRoot(&rootSink_, false);
    ASSERT_NE(gui_, nullptr);
  }
  // Undoes SetUp in reverse. The items go first, while the task manager can still take the close
  // of a report, and the global is cleared before the manager it points at is closed.
  void TearDown() override {
    if (gui_ != nullptr) gui_->Destroy();
    EXPECT_EQ(ornwick::test::LiveItems(), 0u);
    g_TaskManager = nullptr;
    if (manager_ != nullptr) {
      EXPECT_EQ(QlSystemOf(manager_)->CloseObject(), quindle::kOk);
    }
    if (module_ != nullptr) {
      EXPECT_EQ(reinterpret_cast<IQuindleModule*>(module_)->Release(0), quindle::kOk);
    }
    RootFixture::TearDown();
  }

  // A chart element with the property text, built under the top item.
  CItemBase* BuildChart(const std::string& props) {
    if (!ornwick::test::AddSection(gui_, "Chart", ("chart stats | " + props + "\n").c_str())) return nullptr;
    return ornwick::test::Build(gui_, "Chart");
  }
  // The cast is unchecked: it holds because ChartRootSink gives chart items this very sink type.
  static CStatisticsSink& SinkOf(CItemBase* item) { return *static_cast<CStatisticsSink*>(item->m_pSink); }

  hOBJECT module_ = nullptr;
  hOBJECT manager_ = nullptr;
  ChartRootSink rootSink_;
  CRootItem* gui_ = nullptr;
};

TEST_F(StatisticsSinkTest, TheNamedReportServesTheCallsUntilTheElementGoes) {
  // The answers are for open, call 1 and call 2, in that order. Using 5 and 6 makes swapped calls
  // show up.
  QuindleTestHooks()->SetReportAnswers(quindle::kOk, 5, 6);
  CItemBase* chart = BuildChart("report(r)");
  ASSERT_NE(chart, nullptr);
  CStatisticsSink& sink = SinkOf(chart);
  const hOBJECT report = sink.Report();
  ASSERT_NE(report, nullptr);
  // An argument with all bits set shows that the full pointer width arrives: the log must print
  // sixteen f digits.
  EXPECT_EQ(sink.ReportCall1(~std::uintptr_t{0}), 5);
  EXPECT_EQ(sink.ReportCall2(1, 2, 3, 4, 5), 6);
  chart->Destroy();

  // The task manager is asked with (0, name, itself, 1); OnDestroy closes the report.
  EXPECT_EQ(ReportLines(), (std::vector<std::string>{"open(0, r, 1) -> 0", "call1(ffffffffffffffff) -> 5",
                                                    "call2(1, 2, 3, 4, 5) -> 6", "close"}));
  // The text lines carry no handles, so the records are needed to prove who was asked and that the
  // report closed is the one opened.
  const std::vector<QlReportCall> log = ReportCalls();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].owner, manager_);
  EXPECT_EQ(log[3].report, report);
}

TEST_F(StatisticsSinkTest, WithoutAReportBothCallsAnswerCancelled) {
  struct Case {
    const char* props;
    bool withTaskManager;
    tERROR openAnswer;
    std::vector<std::string> calls;  // what reached the task manager
  };
  // The first four rows must stop before the task manager: no report property, an empty name, a
  // blank name, no manager. Only the last row reaches it and is refused.
  const Case cases[] = {
      {"size(3)", true, quindle::kOk, {}},
      {"report()", true, quindle::kOk, {}},
      {"report( )", true, quindle::kOk, {}},
      {"report(r)", false, quindle::kOk, {}},
      {"report(r)", true, quindle::kErrNotFound, {"open(0, r, 1) -> 800000c5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.props);
    QuindleTestHooks()->Reset();
    // Both calls would answer kOk if they were forwarded, so kCancelled can only come from the
    // sink itself.
    QuindleTestHooks()->SetReportAnswers(c.openAnswer, quindle::kOk, quindle::kOk);
    g_TaskManager = c.withTaskManager ? manager_ : nullptr;
    CItemBase* chart = BuildChart(c.props);
    ASSERT_NE(chart, nullptr);
    CStatisticsSink& sink = SinkOf(chart);
    EXPECT_EQ(sink.Report(), nullptr);
    EXPECT_EQ(sink.ReportCall1(0), kCancelled);
    EXPECT_EQ(sink.ReportCall2(0, 0, 0, 0, 0), kCancelled);
    // Destroyed before the lines are compared, so a close sent after a refused open would be
    // caught.
    chart->Destroy();
    EXPECT_EQ(ReportLines(), c.calls);
  }
}

TEST(ReportSinks, BasesAnswerTheirDefaults) {
  CReportSink report;
  EXPECT_EQ(report.ReportCall1(1), quindle::kErrNotInitialized);
  EXPECT_EQ(report.ReportCall2(1, 2, 3, 4, 5), quindle::kErrNotInitialized);
  CDescriptor descriptor;
  EXPECT_EQ(descriptor.Item(), nullptr);
  EXPECT_FALSE(descriptor.Query47(1));
  EXPECT_FALSE(descriptor.Query48(1));
  const CStatisticsSink statistics;
  EXPECT_EQ(statistics.Item(), nullptr);
  EXPECT_EQ(statistics.Report(), nullptr);
}

TEST(FieldValue, WithoutAValuePointerItPointsAtItsOwnStorage) {
  int owner = 0;
  // The last argument, 7, has both low bits set (7 & 3 is 3), yet the flags checked below must
  // have them clear.
  const cFieldValue own(&owner, nullptr, nullptr, 7);
  EXPECT_EQ(own.m_pOwner, &owner);
  ASSERT_EQ(own.m_pValue, static_cast<const void*>(own.m_Storage));
  EXPECT_EQ(*static_cast<const tDWORD*>(own.m_pValue), 0xFFFFFFFFu);
  EXPECT_EQ(std::vector<tDWORD>(own.m_Storage, own.m_Storage + 5),
            (std::vector<tDWORD>{0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu, 0}));
  EXPECT_EQ(own.m_nFlags & 3u, 0u);
  EXPECT_EQ(own.m_nStorageFlags & 1u, 0u);

  tDWORD value = 5;
  const cFieldValue bound(&owner, nullptr, &value, 0);
  EXPECT_EQ(bound.m_pValue, &value);
}

}  // namespace
