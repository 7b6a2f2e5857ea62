/*
 * Runs the query helper behind the browse lists, and the dialogs built on it, against server views
 * held in memory. A query asks for pages of up to 500 records, hands each record to the list
 * between a begin and an end callback, and gives back what it borrowed; the list tests compare
 * callbacks, page log and result code. The dialog tests attach a sink to a small dialog built from
 * text, run its named operators and look at the filter sent, the rows kept and the state of the
 * controls.
 */
#include <plugin/qv_virtual_list.h>
#include <plugin/qv_browse_dialogs.h>

#include <plugin/gui_stub.h>
#include <product/common/app_control_groups.h>

#include <component/uvo/rtl/ref.h>
#include <mostrel/console_objects.h>
#include <mostrel/qnerr.h>

#include <ornwick/test_api.h>
#include <quindle/test_hooks.h>

#include "admin_dialogs_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using uvo::Ref;

// Records every callback; what the server still lent out is looked at when each record arrives.
class RecordingList final : public CQvVirtualListHelper {
 public:
  // The pointer is borrowed; the fixture destroys the list before it resets the views.
  explicit RecordingList(mostrel::ServerViews* views) : views_(views) {}

  void OnQueryBegin() override { calls.emplace_back("begin"); }
  void OnQueryRecord(QNPAR::Params* record) override {
    QNPAR::IntValue* number = nullptr;
    QNPAR::GetValue(record, u"n", &number);
    calls.push_back("record " + std::to_string(number->GetValue()));
    number->Release();
    // Only the page in work, its array and this record are out.
    const std::vector<std::string> held = views_->HeldByCaller();
    for (const std::string& item : held) {
      // The record just entered in calls is the one in work. If record 2 is still out when record
      // 3 arrives, it lands in leaked, which exposes a helper that releases late even though it
      // releases in the end.
      if (item.rfind("record ", 0) == 0 && item != calls.back()) leaked.push_back(item);
    }
  }
  void OnQueryEnd() override { calls.emplace_back("end"); }
  tERROR ApplyList() override { return 0; }
  void CheckAll(bool) override {}

  std::vector<std::string> calls;
  std::vector<std::string> leaked;

 private:
  mostrel::ServerViews* views_;
};

class QvVirtualListTest : public plugin::test::AdminDialogsTest {
 protected:
  void SetUp() override {
    AdminDialogsTest::SetUp();
    mostrel::CreateServerViews(views_.put());
    stub_->SetServerViews(views_.get());
    list_ = std::make_unique<RecordingList>(views_.get());
    list_->m_strViewName = u"ACExeFilesSrvViewName";
    list_->m_strFilterText = u"(FILE_HIPS_ID=7)";
    list_->m_vecFields = {u"FILE_ID", u"FILE_NONEMPTY_NAME", u"TRUSTED_GROUP"};
    QNERR::ClearRecordedFailures();
  }
  void TearDown() override {
    list_.reset();
    views_.reset();
    QNERR::ClearRecordedFailures();
    AdminDialogsTest::TearDown();
  }

  // Numbers restart at 0 with each call, so a test that adds a second batch clears the old records
  // first; otherwise Delivered() would not match.
  void AddRecords(std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      QNPAR::Params* record = nullptr;
      QNPAR_CreateParams(&record);
      QNPAR::IntValue* number = nullptr;
      QNPAR::CreateValue(i, &number);
      record->AddValue(u"n", number);
      number->Release();
      views_->AddRecord(record);
      record->Release();
    }
  }

  // "begin", "record 0" ... "record <count - 1>", "end".
  static std::vector<std::string> Delivered(std::int32_t count) {
    std::vector<std::string> calls{"begin"};
    for (std::int32_t i = 0; i < count; ++i) calls.push_back("record " + std::to_string(i));
    calls.emplace_back("end");
    return calls;
  }

  static std::size_t Traced(const std::string& line, tDWORD level) {
    const QlTestHooks& hooks = *QuindleTestHooks();
    std::size_t found = 0;
    for (std::size_t i = 0; i < hooks.TraceCount(); ++i) {
      tDWORD traced = 0;
      if (hooks.TraceLine(i, nullptr, &traced) == line && traced == level) ++found;
    }
    return found;
  }

  Ref<mostrel::ServerViews> views_;
  std::unique_ptr<RecordingList> list_;
};

// The log gives each page as its start and the end asked for, cut to the number of records: 1234
// records need 0-500, 500-1000 and 1000-1234. Exactly 500 take one request with no empty one
// behind it, and 0 records take none, though begin and end are still called.
TEST_F(QvVirtualListTest, RecordsArriveInPagesOfFiveHundredAndAreReleasedInOrder) {
  struct Case {
    std::int32_t records;
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {0, {}},
      {1234, {"page 0 500", "page 500 1000", "page 1000 1234"}},
      {500, {"page 0 500"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    views_->ClearRecords();
    views_->ClearLog();
    list_->calls.clear();
    AddRecords(c.records);
    EXPECT_EQ(list_->GetQvQuery(), 0);
    EXPECT_EQ(list_->calls, Delivered(c.records));
    EXPECT_TRUE(list_->leaked.empty());
    std::vector<std::string> events = c.pages;
    events.emplace_back("accessor released");
    EXPECT_EQ(views_->GetEvents(), events);
    EXPECT_TRUE(views_->HeldByCaller().empty());
  }
  const std::vector<mostrel::SrvViewQuery> queries = views_->GetQueries();
  ASSERT_FALSE(queries.empty());
  EXPECT_EQ(queries.back(), (mostrel::SrvViewQuery{u"ACExeFilesSrvViewName",
                                                   u"(FILE_HIPS_ID=7)",
                                                   {u"FILE_ID", u"FILE_NONEMPTY_NAME", u"TRUSTED_GROUP"},
                                                   0,
                                                   3600}));
}

// The next request starts where the records received end, not where the last request ended. With
// 300 per page, 0-500 brings 300, 300-700 brings 300 and 600-700 brings the last 100.
TEST_F(QvVirtualListTest, AShortPageMovesTheNextRequestOnAndAnEmptyOneEndsTheQuery) {
  AddRecords(700);
  views_->SetPageLimit(300);
  EXPECT_EQ(list_->GetQvQuery(), 0);
  EXPECT_EQ(list_->calls, Delivered(700));
  EXPECT_EQ(views_->GetEvents(),
            (std::vector<std::string>{"page 0 500", "page 300 700", "page 600 700", "accessor released"}));

  views_->ClearLog();
  views_->ClearRecords();
  list_->calls.clear();
  AddRecords(600);
  views_->SetPageLimit(500);
  // The first page is whole, the second brings nothing.
  views_->FailPage(2, [this] { views_->SetPageLimit(0); });
  // An empty page is an error rather than a quiet end. It has to stop the query, since the start
  // would not move and 500-600 would be asked for again and again. The 500 records delivered and
  // the end callback stand.
  EXPECT_EQ(list_->GetQvQuery(), 0x800000C2);
  EXPECT_EQ(list_->calls, Delivered(500));
  EXPECT_EQ(views_->GetEvents(), (std::vector<std::string>{"page 0 500", "page 500 600", "accessor released"}));
  EXPECT_TRUE(views_->HeldByCaller().empty());
}

// A missing result is found after the query has begun, so begin and end are both called. Missing
// views are found before that, and the list hears nothing.
TEST_F(QvVirtualListTest, MissingServerViewsOrResult) {
  views_->SetNoResult(true);
  EXPECT_EQ(list_->GetQvQuery(), 0x800000C2);
  EXPECT_EQ(list_->calls, Delivered(0));

  list_->calls.clear();
  stub_->SetServerViews(nullptr);
  EXPECT_EQ(list_->GetQvQuery(), 0x80000046);
  // The global stub is taken away for one call. The check in between is an EXPECT and not an
  // ASSERT, so a failure still reaches the line that puts the stub back.
  cGuiStub* const stub = std::exchange(g_GuiStub, nullptr);
  EXPECT_EQ(list_->GetQvQuery(), 0x80000046);
  g_GuiStub = stub;
  EXPECT_TRUE(list_->calls.empty());
}

// Both kinds of exception give the same result, 0x80000040, but they are recorded differently: a
// library error keeps its own module and code, while the other one is entered as QNSTD 1183 and
// its own text, broken, does not appear in the trace. Either way the first page stays delivered
// and end is called.
TEST_F(QvVirtualListTest, AnErrorOnTheSecondPageKeepsTheFirstAndIsReported) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::string module;
    std::int32_t code;
    std::string trace;
  };
  const Case cases[] = {
      {"library error", [] { QNERR_throwError("QNSRVVIEW", 1190, __FILE__, __LINE__, u"page lost", 0); }, "QNSRVVIEW",
       1190, "ADM\tCQvVirtualListHelper::GetQvQuery. Exeption = page lost"},
      {"other exception", [] { throw std::runtime_error("broken"); }, "QNSTD", 1183,
       "ADM\tCQvVirtualListHelper::GetQvQuery. Exeption = QNSTD error 1183: Unexpected error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    views_->ClearRecords();
    views_->ClearLog();
    list_->calls.clear();
    QNERR::ClearRecordedFailures();
    AddRecords(600);
    views_->FailPage(2, c.raise);
    EXPECT_EQ(list_->GetQvQuery(), 0x80000040);
    EXPECT_EQ(list_->calls, Delivered(500));
    EXPECT_TRUE(views_->HeldByCaller().empty());
    EXPECT_EQ(views_->GetEvents().back(), "accessor released");
    const std::vector<QNERR::FailureRecord> failures = QNERR::GetRecordedFailures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].level, 5);
    EXPECT_EQ(failures[0].module, c.module);
    EXPECT_EQ(failures[0].code, c.code);
    // The line number moves with the source, so it is only required to be set.
    EXPECT_NE(failures[0].line, 0);
    EXPECT_EQ(Traced(c.trace, 300), 1u);
    views_->FailPage(2, [] {});
  }
}

// A browse dialog that records what its commands reach.
class RecordingDialog final : public CQvVirtualListDlgSink {
 public:
  // m_nCanRun is sampled at each record, since it is back at 1 by the time the command returns.
  void OnQueryRecord(QNPAR::Params*) override { canRunDuringQuery.push_back(m_nCanRun); }
  tERROR ApplyList() override {
    calls.emplace_back("apply");
    return 0;
  }
  void CheckAll(bool checked) override { calls.emplace_back(checked ? "check" : "uncheck"); }

  std::vector<std::string> calls;
  std::vector<tDWORD> canRunDuringQuery;
};

// The dialog has three controls called Period, each of a different kind, so that a test can tell a
// check of the kind from a check of the name.
class QvVirtualListDlgTest : public QvVirtualListTest {
 protected:
  void SetUp() override {
    QvVirtualListTest::SetUp();
    ASSERT_TRUE(ornwick::test::AddSection(root_item_, "QvTest",
                                          "dialog QvTest\n  combo Period\n  edit Name\n  check Trusted\n"
                                          "  group Period\n  button Period\n"));
    dialog_ = ornwick::test::Build(root_item_, "QvTest");
    ASSERT_NE(dialog_, nullptr);
    dialog_->SetSink(&sink_, false);
    ornwick::test::ClearItemCalls();
    ornwick::test::ClearMessageBoxCalls();
  }
  void TearDown() override {
    // SetUp() can stop before the dialog exists, and TearDown() runs all the same.
    if (dialog_ != nullptr) dialog_->Destroy();
    QvVirtualListTest::TearDown();
  }

  // Runs the named operator as the script would.
  void Run(const char* name, bool execute = true) {
    cNode* const node = sink_.CreateOperator(name, nullptr, nullptr);
    ASSERT_NE(node, nullptr) << name;
    cNodeValue result(7u);
    node->Exec(result, nullptr, execute);
    EXPECT_EQ(result.ToInt64(), 7) << "the result is left alone";
    node->Destroy();
  }

  static std::size_t Refreshes() {
    std::size_t refreshes = 0;
    for (const ornwick::test::ItemCall& call : ornwick::test::ItemCalls()) refreshes += call.op == "UpdateData";
    return refreshes;
  }

  RecordingDialog sink_;
  CItemBase* dialog_ = nullptr;
};

// Exec() is also called without its execute flag, where a command must have no effect. Operator
// names match exactly: a trailing space, a capital or an empty name gives no node, as null does.
TEST_F(QvVirtualListDlgTest, OperatorsRunTheirCommandOnlyWhenExecuted) {
  for (const char* name : {"apply_qv_list", "check_all_items", "uncheck_all_items"}) Run(name, false);
  EXPECT_TRUE(sink_.calls.empty());
  for (const char* name : {"apply_qv_list", "check_all_items", "uncheck_all_items"}) Run(name);
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"apply", "check", "uncheck"}));
  for (const char* name : {"apply_filter ", "Apply_filter", ""})
    EXPECT_EQ(sink_.CreateOperator(name, nullptr, nullptr), nullptr) << name;
  EXPECT_EQ(sink_.CreateOperator(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(QvVirtualListDlgTest, ApplyFilterRunsTheQueryWithCanRunOff) {
  AddRecords(2);
  Run("apply_filter");
  EXPECT_EQ(sink_.canRunDuringQuery, (std::vector<tDWORD>{0, 0}));
  EXPECT_EQ(sink_.m_nCanRun, 1u);
  EXPECT_EQ(Refreshes(), 2u) << "at the query's begin and end";
  EXPECT_TRUE(ornwick::test::MessageBoxCalls().empty());
}

// Without views the query stops before its begin callback, so neither refresh of a normal run
// takes place, while m_nCanRun must still return to 1.
TEST_F(QvVirtualListDlgTest, ApplyFilterWithoutServerViewsShowsTheErrorOnce) {
  stub_->SetServerViews(nullptr);
  Run("apply_filter");
  const std::vector<ornwick::test::MessageBoxCall> boxes = ornwick::test::MessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].textId, "ErrBadServerProxy");
  EXPECT_EQ(boxes[0].parent, dialog_);
  EXPECT_EQ(boxes[0].iconFlags, 16u);
  EXPECT_TRUE(sink_.canRunDuringQuery.empty());
  EXPECT_EQ(Refreshes(), 0u);
  EXPECT_EQ(sink_.m_nCanRun, 1u);
}

// A change counts when it comes from a combo, an edit or a check; a group or a button does not
// count even when it is called Period. A counted change sets m_nCanRun and refreshes once, and the
// combo Period also recomputes the range.
TEST_F(QvVirtualListDlgTest, OnlyEditingControlsCountAndPeriodRecomputesTheRange) {
  struct Case {
    const char* kind;
    const char* id;
    bool counts;
    bool recomputes;
  };
  const Case cases[] = {
      {"combo", "Period", true, true}, {"edit", "Name", true, false},    {"check", "Trusted", true, false},
      {"group", "Period", false, false}, {"button", "Period", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.id);
    CItemBase* control = nullptr;
    for (tDWORD i = 0; i < dialog_->GetChildCount(); ++i) {
      CItemBase* const child = dialog_->GetChild(i);
      // The kind is compared too because Period names three controls.
      if (child->m_strItemType == c.kind && child->m_strItemId == c.id) control = child;
    }
    ASSERT_NE(control, nullptr);
    sink_.m_nCanRun = 0;
    sink_.m_Filter.Period = 1;
    // 1 and 2 are not dates a period would produce, so a recomputation shows as a change in both
    // bounds.
    sink_.m_Filter.From = 1;
    sink_.m_Filter.To = 2;
    ornwick::test::ClearItemCalls();
    // The answer is false for counted and ignored controls alike, so it does not tell whether the
    // change was used.
    EXPECT_FALSE(sink_.OnChangedData(control));
    EXPECT_EQ(sink_.m_nCanRun, c.counts ? 1u : 0u);
    EXPECT_EQ(Refreshes(), c.counts ? 1u : 0u);
    EXPECT_EQ(sink_.m_Filter.To != 2u, c.recomputes);
    EXPECT_EQ(sink_.m_Filter.From != 1u, c.recomputes);
  }
}

TEST_F(QvVirtualListDlgTest, BindsTheFilterAndCanRun) {
  EXPECT_NE(sink_.GetBinding("Filter", 0, 0), nullptr);
  EXPECT_NE(sink_.GetBinding("CanRun", 0, 0), nullptr);
  EXPECT_EQ(sink_.GetBinding("canrun", 0, 0), nullptr);
  EXPECT_EQ(sink_.GetBinding(nullptr, 0, 0), nullptr);
}

// The executable-file dialog over names the server sends.
class QvAppRulesDlgTest : public QvVirtualListTest {
 protected:
  void SetUp() override {
    QvVirtualListTest::SetUp();
    // b.exe.txt has .exe in the middle and C.EXE has it in capitals: an executables-only list must
    // refuse the first and keep the second.
    for (const char16_t* name : {u"a.exe", u"b.exe.txt", u"C.EXE"}) {
      QNPAR::Params* record = nullptr;
      QNPAR_CreateParams(&record);
      QNPAR::StringValue* text = nullptr;
      QNPAR::CreateValue(name, &text);
      record->AddValue(u"FILE_NONEMPTY_NAME", text);
      text->Release();
      views_->AddRecord(record);
      record->Release();
    }
    ASSERT_TRUE(ornwick::test::AddSection(root_item_, "QvApps", "dialog QvApps\n  list Files\n"));
    dialog_ = ornwick::test::Build(root_item_, "QvApps");
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    if (dialog_ != nullptr) dialog_->Destroy();
    QvVirtualListTest::TearDown();
  }

  // Attaches the sink and initialises it as the dialog does.
  void Open(CQvAppRulesDlgSink& sink) {
    // OnInit() looks for its input on the dialog, so the sink has to be attached first and named
    // data added before Open().
    dialog_->SetSink(&sink, false);
    sink.OnInit();
  }
  static void Run(CQvAppRulesDlgSink& sink, const char* name) {
    cNode* const node = sink.CreateOperator(name, nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    cNodeValue result;
    node->Exec(result, nullptr, true);
    node->Destroy();
  }
  static std::vector<std::u16string> Names(const cQvApplications& apps) {
    std::vector<std::u16string> names;
    for (const cQvAppInfo& info : apps.Applications) names.push_back(info.FileName.ToStdString());
    return names;
  }

  CItemBase* dialog_ = nullptr;
};

TEST_F(QvAppRulesDlgTest, ExecutablesAreListedAndPickedByTheCheckCommands) {
  cQvApplications apps;
  dialog_->AddNamedData(nullptr, &apps);
  CQvAppRulesDlgSink sink(true);
  Open(sink);
  ASSERT_EQ(sink.m_pApplications, &apps);
  Run(sink, "apply_filter");
  // The views hand out their records without applying the filter, so b.exe.txt does reach the sink
  // and is dropped there by the check of the ending.
  EXPECT_EQ(Names(apps), (std::vector<std::u16string>{u"a.exe", u"C.EXE"}));
  EXPECT_EQ(views_->GetQueries().back().filter, u"(&(FILE_NONEMPTY_NAME=\"*.exe\"))");
  for (const auto& [command, picked] : {std::pair{"check_all_items", 1u}, std::pair{"uncheck_all_items", 0u}}) {
    Run(sink, command);
    for (const cQvAppInfo& info : apps.Applications) EXPECT_EQ(info.Picked, picked) << command;
  }
  // A new query starts from an empty list.
  Run(sink, "apply_filter");
  // Were the rows appended, four names would be listed here.
  EXPECT_EQ(Names(apps), (std::vector<std::u16string>{u"a.exe", u"C.EXE"}));
  // sink is a local and dies before TearDown() destroys the dialog, so the dialog must let go of
  // it here.
  dialog_->SetSink(nullptr, false);
}

// The named data is optional. The query still runs, with selector 31 and no name, hence the empty
// filter; the records and the check command then find no list to write to.
TEST_F(QvAppRulesDlgTest, WithoutAnInputStructureRecordsAndChecksAreIgnored) {
  CQvAppRulesDlgSink sink(false);
  Open(sink);
  EXPECT_EQ(sink.m_pApplications, nullptr);
  Run(sink, "apply_filter");
  Run(sink, "check_all_items");
  EXPECT_EQ(views_->GetQueries().back().filter, u"");
  EXPECT_EQ(sink.m_nCanRun, 1u);
  dialog_->SetSink(nullptr, false);
}

TEST_F(QvAppRulesDlgTest, FileDetailsAskForTheBoundApplicationAtOnceAndShowTheLastRecord) {
  // Bindings stay with the dialog: the unbound case first.
  for (const bool bound : {false, true}) {
    SCOPED_TRACE(bound);
    // Queries pile up over both passes, so new ones are counted from here.
    const std::size_t before = views_->GetQueries().size();
    cApplication application;
    // The identifier goes out as a signed 64-bit number.
    application.SetHash(0x8000000000000005ull);
    if (bound) dialog_->AddNamedData(nullptr, &application);
    CQvFileInfoDlgSink sink;
    dialog_->SetSink(&sink, false);
    sink.OnInit();
    if (bound) {
      const std::vector<mostrel::SrvViewQuery> queries = views_->GetQueries();
      ASSERT_EQ(queries.size(), before + 1);
      const mostrel::SrvViewQuery& query = queries.back();
      // 0x8000000000000005 read as signed is -2^63 + 5, which is -9223372036854775803.
      EXPECT_EQ(query.filter, u"(&(FILE_HIPS_ID=-9223372036854775803))");
      EXPECT_EQ(query.view, u"ACExeFilesSrvViewName");
      EXPECT_EQ(query.fields, std::vector<std::u16string>(std::next(std::begin(plugin::qv::kAppFields)),
                                                          std::end(plugin::qv::kAppFields)));
      // Each record overwrites m_AppInfo, and C.EXE was added last.
      EXPECT_EQ(sink.m_AppInfo.FileName.ToStdString(), u"C.EXE");
    } else {
      EXPECT_EQ(views_->GetQueries().size(), before);
      EXPECT_TRUE(sink.m_AppInfo.FileName.IsEmpty());
    }
    EXPECT_NE(sink.GetBinding("AppInfo", 0, 0), nullptr);
    dialog_->SetSink(nullptr, false);
  }
}

// The device dialog over devices the server sends.
class QvDevicesDlgTest : public QvVirtualListTest {
 protected:
  struct Device {
    std::int32_t type;
    const char16_t* name;
    const char16_t* model;  // null: no "dev_vidpid"
    const char16_t* id;
  };

  void SetUp() override {
    QvVirtualListTest::SetUp();
    ASSERT_TRUE(ornwick::test::AddSection(root_item_, "QvDevices",
                                          "dialog QvDevices\n  list Devices\n  button UserAndGroupBtn\n"));
    dialog_ = ornwick::test::Build(root_item_, "QvDevices");
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    if (dialog_ != nullptr) {
      dialog_->SetSink(nullptr, false);
      dialog_->Destroy();
    }
    QvVirtualListTest::TearDown();
  }

  // Replaces the rows of an earlier call. A null text leaves the field out altogether, which is
  // not the same as sending an empty one.
  void Serve(std::initializer_list<Device> devices) {
    views_->ClearRecords();
    for (const Device& d : devices) {
      QNPAR::Params* record = nullptr;
      QNPAR_CreateParams(&record);
      QNPAR::IntValue* type = nullptr;
      QNPAR::CreateValue(d.type, &type);
      record->AddValue(u"dev_type", type);
      type->Release();
      for (const auto& [field, text] : {std::pair{u"dev_name", d.name}, std::pair{u"dev_vidpid", d.model},
                                        std::pair{u"dev_id", d.id}}) {
        if (text == nullptr) continue;
        QNPAR::StringValue* value = nullptr;
        QNPAR::CreateValue(text, &value);
        record->AddValue(field, value);
        value->Release();
      }
      views_->AddRecord(record);
      record->Release();
    }
  }
  // Passing null opens the dialog without settings, the case in which ApplyList() fails with
  // 0x800000D2.
  void Open(CQvDevicesDlgSink& sink, cDeviceControlSettings* settings) {
    if (settings != nullptr) dialog_->AddNamedData(nullptr, settings);
    dialog_->SetSink(&sink, false);
    sink.OnInit();
  }
  static void Query(CQvDevicesDlgSink& sink) {
    cNode* const node = sink.CreateOperator("apply_filter", nullptr, nullptr);
    cNodeValue result;
    node->Exec(result, nullptr, true);
    node->Destroy();
  }
  // The button counts as enabled while bit 0x80 of its state is clear; a button that cannot be
  // found counts as disabled.
  bool ButtonEnabled() const {
    CItemBase* const button = ornwick::test::FindItem(dialog_, "UserAndGroupBtn");
    return button != nullptr && (button->m_nState & 0x80u) == 0;
  }
  static std::vector<std::pair<tDWORD, std::u16string>> Listed(const CQvDevicesDlgSink& sink) {
    std::vector<std::pair<tDWORD, std::u16string>> listed;
    for (const cQvDeviceInfo& d : sink.m_Devices.Devices) listed.emplace_back(d.DeviceType, d.DeviceName.ToStdString());
    return listed;
  }

  CItemBase* dialog_ = nullptr;
};

// Server types 0 and 17 have no product number and drop out, while 11 becomes 14 and 1 becomes 0.
// The two equal disks are listed once. The row without dev_vidpid is left out when the dialog
// works by model and kept when it works by id.
TEST_F(QvDevicesDlgTest, RecordsOfUnknownTypesOrWithoutAModelAreSkippedAndEqualOnesListedOnce) {
  struct Case {
    bool byModel;
    std::vector<std::pair<tDWORD, std::u16string>> listed;
  };
  const Case cases[] = {
      {false, {{14, u"printer"}, {0, u"disk"}, {0, u"nomodel"}}},
      {true, {{14, u"printer"}, {0, u"disk"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byModel);
    Serve({{0, u"zero", u"m0", u"i0"},
           {11, u"printer", u"m1", u"i1"},
           {17, u"seventeen", u"m2", u"i2"},
           {1, u"disk", u"m3", u"i3"},
           {1, u"disk", u"m3", u"i3"},
           {1, u"nomodel", nullptr, u"i4"}});
    CQvDevicesDlgSink sink(c.byModel, false);
    Open(sink, nullptr);
    EXPECT_FALSE(ButtonEnabled());
    Query(sink);
    EXPECT_EQ(Listed(sink), c.listed);
    EXPECT_TRUE(ButtonEnabled());
    EXPECT_EQ(sink.ApplyList(), 0x800000D2) << "no settings";
    dialog_->SetSink(nullptr, false);
  }
}

// Applying twice must not add the rule twice. Just the second device is picked, so the first must
// not turn up. The rule holds the type in product numbering, 14 for server 11, and the model is
// stored although the dialog works by id.
TEST_F(QvDevicesDlgTest, PickedDevicesBecomeRulesOnce) {
  Serve({{1, u"disk", u"VID_1", u"id-1"}, {11, u"printer", u"VID_2", u"id-2"}});
  cDeviceControlSettings settings;
  CQvDevicesDlgSink sink(false, false);
  Open(sink, &settings);
  ASSERT_EQ(sink.m_pSettings, &settings);
  Query(sink);
  ASSERT_EQ(sink.m_Devices.Devices.Count(), 2u);
  sink.m_Devices.Devices[1].Picked = 1;
  sink.m_strComment = u"note";
  EXPECT_EQ(sink.ApplyList(), 0);
  EXPECT_EQ(sink.ApplyList(), 0);
  ASSERT_EQ(settings.TrustedDevices.Count(), 1u);
  const cDcTrustedDeviceRule& rule = settings.TrustedDevices[0];
  EXPECT_EQ(rule.DeviceCode, 1u);
  EXPECT_EQ(rule.DeviceType, 14u);
  EXPECT_EQ(rule.DeviceName.ToStdString(), u"printer");
  EXPECT_EQ(rule.DeviceId.ToStdString(), u"id-2");
  EXPECT_EQ(rule.HardwareId.ToStdString(), u"VID_2");
  EXPECT_EQ(rule.DeviceText4.ToStdString(), u"note");
  ASSERT_EQ(rule.Principals.Count(), 1u);
  // The test chose nobody, so the principals the sink starts with apply: S-1-1-0, the well-known
  // identifier of Everyone.
  EXPECT_TRUE(rule.Principals[0].Account.Equals(u"S-1-1-0"));
}

// Mask mode needs no query: the rule is made from the filter alone, with the selector as its type
// and the mask as both name and hardware id. DeviceId stays empty because no single device was
// picked.
TEST_F(QvDevicesDlgTest, MaskRuleTakesTheSelectorAndTheMask) {
  cDeviceControlSettings settings;
  CQvDevicesDlgSink sink(true, true);
  Open(sink, &settings);
  EXPECT_TRUE(ButtonEnabled()) << "mask mode";
  sink.m_Filter.Filter1 = 5;
  sink.m_Filter.Filter5 = u"USB\\VID_*";
  // Cleared principals do not stay empty in mask mode; the rule gets S-1-1-0 with kind 2. A device
  // picked by id, in the next test, keeps the empty list.
  sink.m_vecPrincipals.Clear();
  EXPECT_EQ(sink.ApplyList(), 0);
  ASSERT_EQ(settings.TrustedDevices.Count(), 1u);
  const cDcTrustedDeviceRule& rule = settings.TrustedDevices[0];
  EXPECT_EQ(rule.DeviceCode, 1u);
  EXPECT_EQ(rule.DeviceType, 5u);
  EXPECT_EQ(rule.DeviceName.ToStdString(), u"USB\\VID_*");
  EXPECT_EQ(rule.HardwareId.ToStdString(), u"USB\\VID_*");
  EXPECT_TRUE(rule.DeviceId.IsEmpty());
  ASSERT_EQ(rule.Principals.Count(), 1u);
  EXPECT_TRUE(rule.Principals[0].Account.Equals(u"S-1-1-0"));
  EXPECT_EQ(rule.Principals[0].Kind, 2u);
}

TEST_F(QvDevicesDlgTest, ADevicePickedByIdWithoutPrincipalsKeepsNone) {
  Serve({{1, u"disk", nullptr, u"id-1"}});
  cDeviceControlSettings settings;
  CQvDevicesDlgSink sink(false, false);
  Open(sink, &settings);
  Query(sink);
  ASSERT_EQ(sink.m_Devices.Devices.Count(), 1u);
  sink.m_Devices.Devices[0].Picked = 1;
  sink.m_vecPrincipals.Clear();
  EXPECT_EQ(sink.ApplyList(), 0);
  ASSERT_EQ(settings.TrustedDevices.Count(), 1u);
  EXPECT_TRUE(settings.TrustedDevices[0].Principals.IsEmpty());
}

TEST_F(QvDevicesDlgTest, ACopyOfTheListKeepsItsWords) {
  cGuiDevices devices;
  devices.Word1 = 7;
  // 0 differs from the default of 1, so a copy that left ByModel at its default would be noticed.
  devices.ByModel = 0;
  devices.Word3 = 8;
  devices.Word4 = 9;
  const cGuiDevices copy(devices);
  EXPECT_EQ(copy.Word1, 7u);
  EXPECT_EQ(copy.ByModel, 0u);
  EXPECT_EQ(copy.Word3, 8u);
  EXPECT_EQ(copy.Word4, 9u);
  EXPECT_EQ(cGuiDevices().ByModel, 1u);
}

}  // namespace
