// The shared UI components' report-database operators over the "ReportDB" service, the
// "ProductServices" object, the task manager and the GUI root; here because the controller events
// they send are the plug-in's records.
#include <ui_common/report_db_nodes.h>

#include <gui_runtime/task_manager_object.h>
#include <platform_infrastructure/security_context.h>
#include <plugin/gui_controller.h>

#include <product/common/catalogue.h>
#include <product/common/principal_records.h>

#include <ornwick/controller_event.h>
#include <quindle/product_services.h>
#include <quindle/report_db.h>
#include <quindle/task_manager.h>

#include <pal/test_hooks.h>

#include "misc_nodes_fixture.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace product::ui {
namespace {

using tgbgui::test::TestNode;

using Maker = cNode* (*)(cNode** args);

// Gives every operator class a plain function with the same signature, so the case tables can hold
// them side by side as Maker values.
template <class Node>
cNode* Make(cNode** args) {
  return new Node(args);
}

// File times count 100-nanosecond steps from 1601, so one second is 10000000 of them. This is the
// count at the start of 1970.
constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ull;

cNodeValue Integer(std::int64_t number) {
  cNodeValue value;
  value.SetInt64(number);
  return value;
}

// Puts the three objects that the operators look up in place: the task manager through its global
// pointer, the other two as named services of the stub. Tests then read the call logs of these
// objects to see what an operator asked for.
class ReportDbNodesTest : public test::MiscNodesFixture {
 protected:
  void SetUp() override {
    MiscNodesFixture::SetUp();
    ASSERT_EQ(product::RegisterDescriptors(*root_, plugin::g_GuiControllerRecords), quindle::kOk);
    // Each pair names the member that receives the object and the interface to create, so the loop
    // fills the three handles directly.
    for (auto [cell, iid] : {std::pair{&manager_, quindle::kIidTaskManager}, std::pair{&db_, quindle::kIidReportDb},
                             std::pair{&services_, quindle::kIidProductServices}}) {
      ASSERT_EQ(RootSystem().CreateObjectQuick(cell, iid, 0, 0), quindle::kOk);
    }
    g_TaskManager = manager_;
    stub_.services["ReportDB"] = db_;
    stub_.services["ProductServices"] = services_;
    ornwick::test::ClearEventCalls();
    // Taken last, so that what the setup itself allocated is already part of the starting count.
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    // Queued events hold their parameters until the root handles them, so the queue is emptied
    // before the objects are closed.
    ornwick::test::PumpEvents(gui_);
    ornwick::test::ClearEventCalls();
    // The global must not keep pointing at an object that is closed just below.
    g_TaskManager = nullptr;
    // Reverse of the order of creation. A handle can still be null when SetUp stopped early.
    for (hOBJECT object : {services_, db_, manager_}) {
      if (object != nullptr) {
        EXPECT_EQ(QlSystemOf(object)->CloseObject(), quindle::kOk);
      }
    }
    MiscNodesFixture::TearDown();
  }

  IQuindleReportDb& Db() { return *reinterpret_cast<IQuindleReportDb*>(db_); }
  IQuindleProductServices& Services() { return *reinterpret_cast<IQuindleProductServices*>(services_); }

  // Copies the log, oldest call first, and shrinks the vector to the count returned. There is room
  // for 16 calls, so a test that makes more needs a larger buffer.
  std::vector<QlReportDbInfoCall> InfoCalls() {
    std::vector<QlReportDbInfoCall> calls(16);
    calls.resize(Db().InfoCalls(calls.data(), 16));
    return calls;
  }
  std::vector<QlProductServicesCall> Clears() {
    std::vector<QlProductServicesCall> calls(16);
    calls.resize(Services().Calls(calls.data(), 16));
    return calls;
  }
  // The messages the task manager was sent.
  std::vector<QlMessageLogEntry> ManagerMessages() {
    std::vector<QlMessageLogEntry> entries(64);
    entries.resize(QuindleTestHooks()->MessageLog(entries.data(), entries.size()));
    // The log covers messages to all targets, and the filter runs after the copy. Messages to
    // other objects therefore use up some of the 64 entries too.
    std::erase_if(entries, [this](const QlMessageLogEntry& entry) { return entry.target != manager_; });
    return entries;
  }

  // Runs the operator over one argument (null: none), the result starting as "before".
  cNodeValue Run(Maker make, const cNodeValue* argument, bool execute = true) {
    cNode* args[1] = {argument != nullptr ? new TestNode(*argument) : nullptr};
    const std::unique_ptr<cNode> node(make(args));
    // Starting with text lets a test tell three outcomes apart: a number was set, the result was
    // emptied, or it was left alone.
    cNodeValue result("before");
    node->Exec(result, &context_, execute);
    return result;
  }

  hOBJECT manager_ = nullptr;
  hOBJECT db_ = nullptr;
  hOBJECT services_ = nullptr;
};

TEST_F(ReportDbNodesTest, FirstTimeStampIsInSecondsSince1970AndEarlierTimesAreTheMaximum) {
  struct Case {
    std::uint64_t fileTime;
    std::int64_t seconds;
  };
  // Whole seconds are kept and the rest is cut off: one day plus 9999999 steps gives 86400. A full
  // second before 1970 gives -1, which is replaced by 0x7FFFFFFF, and so is the large negative
  // number that file time 0 gives.
  const Case cases[] = {
      {kFileTimeOf1970, 0},
      {kFileTimeOf1970 + 10000000, 1},
      {kFileTimeOf1970 + 10000000 * 86400ull + 9999999, 86400},
      {kFileTimeOf1970 - 10000000, 0x7FFFFFFF},
      // Less than a second before 1970 truncates to 0.
      {kFileTimeOf1970 - 1, 0},
      {0, 0x7FFFFFFF},
  };
  const cNodeValue database = Integer(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileTime);
    // The conversion is checked by itself and then through the operator, with the same time
    // reported for database 5.
    EXPECT_EQ(ReportTimeToUnixSeconds(static_cast<std::int64_t>(c.fileTime)), c.seconds);
    Db().SetDatabaseInfo(5, quindle::kOk, 0, c.fileTime);
    const cNodeValue result = Run(&Make<cNodeGetRepDbFirstTimestamp>, &database);
    EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
    EXPECT_EQ(result.ToInt64(), c.seconds);
  }
  // The operator asks for the first time alone and does not request the size along with it.
  for (const QlReportDbInfoCall& call : InfoCalls()) {
    EXPECT_FALSE(call.sizeAsked);
    EXPECT_TRUE(call.firstTimeAsked);
  }

  // A failing service empties the result; without the execute flag it stays and nothing is asked.
  Db().SetDatabaseInfo(5, quindle::kErrNotImplemented, 0, kFileTimeOf1970);
  EXPECT_EQ(Run(&Make<cNodeGetRepDbFirstTimestamp>, &database).GetKind(), cNodeValue::kEmpty);
  const std::size_t asked = InfoCalls().size();
  std::string text;
  EXPECT_EQ(Run(&Make<cNodeGetRepDbFirstTimestamp>, &database, false).ToString(text), "before");
  EXPECT_EQ(InfoCalls().size(), asked);
}

// 0x123456789 needs more than 32 bits, so a size narrowed on its way to the result would not
// match.
TEST_F(ReportDbNodesTest, SizeIsTheWhole64BitCountOrEmpty) {
  Db().SetDatabaseInfo(1, quindle::kOk, 0x123456789ull, kFileTimeOf1970);
  Db().SetDatabaseInfo(2, quindle::kErrNotImplemented, 1, 1);
  struct Case {
    std::int64_t database;
    bool execute;
    tDWORD kind;
    std::int64_t size;
  };
  // Database 2 reports a failure and database 3 was never set up; both give an empty result. With
  // the execute flag clear this operator empties the result, unlike the timestamp operator, which
  // leaves it as it was.
  const Case cases[] = {
      {1, true, cNodeValue::kInteger, 0x123456789},
      {2, true, cNodeValue::kEmpty, 0},
      {3, true, cNodeValue::kEmpty, 0},
      {1, false, cNodeValue::kEmpty, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.database << " " << c.execute);
    const cNodeValue database(c.database);
    const cNodeValue result = Run(&Make<cNodeGetRepDbSize>, &database, c.execute);
    EXPECT_EQ(result.GetKind(), c.kind);
    if (c.kind == cNodeValue::kInteger) {
      EXPECT_EQ(result.ToInt64(), c.size);
    }
  }
  const std::vector<QlReportDbInfoCall> calls = InfoCalls();
  // Of the four cases the first three reach the service.
  ASSERT_EQ(calls.size(), 3u) << "the execute flag clear asks nothing";
  EXPECT_TRUE(calls[0].sizeAsked);
  EXPECT_FALSE(calls[0].firstTimeAsked);
}

TEST_F(ReportDbNodesTest, DatabaseNumberMayBeText) {
  const cNodeValue number = Integer(7);
  const cNodeValue text("7");
  const cNodeValue notANumber("seven");
  const cNodeValue wide = Integer(0x100000007);
  // The number is narrowed to 32 bits, so 0x100000007 becomes 7. Text is converted first: "7"
  // gives 7, and "seven" gives 0, which is still sent to the service.
  for (const cNodeValue* database : {&number, &text, &notANumber, &wide}) Run(&Make<cNodeGetRepDbSize>, database);
  std::vector<tDWORD> databases;
  for (const QlReportDbInfoCall& call : InfoCalls()) databases.push_back(call.database);
  EXPECT_EQ(databases, (std::vector<tDWORD>{7, 7, 0, 7}));
}

TEST_F(ReportDbNodesTest, MissingServiceOrArgumentIsTracedAndLeavesNoInteger) {
  const cNodeValue database = Integer(1);
  Db().SetDatabaseInfo(1, quindle::kOk, 10, kFileTimeOf1970);
  struct Case {
    const char* name;
    Maker make;
    bool withDb;
    bool withServices;
    bool withArgument;
    tDWORD kind;  // of the result that started as text
  };
  // Each case takes away one thing the operator needs. The size and clear operators empty the
  // result even then, while the timestamp operator leaves the starting text in place.
  const Case cases[] = {
      {"getRepDbSize", &Make<cNodeGetRepDbSize>, false, true, true, cNodeValue::kEmpty},
      {"getRepDbSize", &Make<cNodeGetRepDbSize>, true, true, false, cNodeValue::kEmpty},
      {"getRepDbFirstTimestamp", &Make<cNodeGetRepDbFirstTimestamp>, false, true, true, cNodeValue::kText},
      {"getRepDbFirstTimestamp", &Make<cNodeGetRepDbFirstTimestamp>, true, true, false, cNodeValue::kText},
      {"clearRepDb", &Make<cNodeClearRepDb>, false, true, true, cNodeValue::kEmpty},
      {"clearRepDb", &Make<cNodeClearRepDb>, true, false, true, cNodeValue::kEmpty},
      {"clearRepDb", &Make<cNodeClearRepDb>, true, true, false, cNodeValue::kEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.withDb << c.withServices << c.withArgument);
    // Cleared for each case, so that the single failure line found below belongs to this one.
    tracer_.Clear();
    stub_.services["ReportDB"] = c.withDb ? db_ : nullptr;
    stub_.services["ProductServices"] = c.withServices ? services_ : nullptr;
    EXPECT_EQ(Run(c.make, c.withArgument ? &database : nullptr).GetKind(), c.kind);
    const std::vector<std::string> failures = LinesAt(300);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("ui\t", 0), 0u) << failures[0];
  }
  // Everything is checked before anything is done: clearRepDb clears nothing and sends no event
  // even when just one of its two services is absent.
  EXPECT_TRUE(InfoCalls().empty());
  EXPECT_TRUE(Clears().empty());
  EXPECT_TRUE(ornwick::test::EventCalls().empty());
}

TEST_F(ReportDbNodesTest, ClearGoesToProductServicesAndEveryClearRefreshesTheGui) {
  cSecurityPrincipalInfo expected;
  // The account running the test may not resolve to a name. In that case the names are not
  // compared further down, but the clear itself is still checked.
  const bool known = UVO_SUCCEEDED(security::GetCurrentPrincipalInfo(expected));
  struct Case {
    cNodeValue database;
    tDWORD number;
    bool message;
  };
  // Database 7 is given as a number and as text and must act alike. Clearing 7 also sends a
  // message to the task manager, clearing 3 does not.
  const Case cases[] = {
      {Integer(7), 7, true},
      {cNodeValue("7"), 7, true},
      {Integer(3), 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ornwick::test::ClearItemCalls();
    ornwick::test::ClearEventCalls();
    // The message log and the list of clears keep growing over the cases, so each case compares
    // with the counts from before its run. The item and event logs are emptied instead.
    const std::size_t messagesBefore = ManagerMessages().size();
    const std::size_t clearsBefore = Clears().size();

    const cNodeValue result = Run(&Make<cNodeClearRepDb>, &c.database);
    EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);

    const std::vector<QlProductServicesCall> clears = Clears();
    ASSERT_EQ(clears.size(), clearsBefore + 1);
    const QlProductServicesCall& clear = clears.back();
    EXPECT_EQ(clear.database, c.number);
    // The user who asked for the clear goes along as a principal record, with the domain as first
    // text and the account as second.
    EXPECT_EQ(clear.initiatorSerId, cSecurityPrincipalInfo::kSerId);
    ASSERT_EQ(clear.textCount, 2u);
    if (known) {
      EXPECT_EQ(std::u16string(clear.texts[0]), expected.Domain.ToStdString());
      EXPECT_EQ(std::u16string(clear.texts[1]), expected.Account.ToStdString());
    }

    const std::vector<QlMessageLogEntry> messages = ManagerMessages();
    ASSERT_EQ(messages.size(), messagesBefore + (c.message ? 1 : 0));
    if (c.message) {
      EXPECT_EQ(messages.back().msgClass, cNodeClearRepDb::kMsgClassReports);
      EXPECT_EQ(messages.back().msgId, cNodeClearRepDb::kMsgReportsCleared);
    }

    std::vector<std::string> ops;
    // Only calls on the GUI root are kept. Their order matters: the data is marked invalid first
    // and refreshed afterwards.
    for (const ornwick::test::ItemCall& call : ornwick::test::ItemCalls()) {
      if (call.item == gui_) ops.push_back(call.op + " " + std::to_string(call.first) + " " + std::to_string(call.second));
    }
    EXPECT_EQ(ops, (std::vector<std::string>{"InvalidateData 16 0", "RefreshData 1 0"}));
    const std::vector<ornwick::test::EventCall> events = ornwick::test::EventCalls();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventId, 0x89A16163u);
    EXPECT_EQ(events[0].flags, 0u);
    EXPECT_EQ(events[0].target, nullptr);
    EXPECT_EQ(events[0].word, 0u);
    // The queued event keeps the parameters alive until the root handles it.
    ASSERT_NE(events[0].object, nullptr);
    EXPECT_EQ(events[0].object->GetSerId(), ornwick::kGuiParamsId);
    // The parameter fields lie at a fixed offset inside the object, so the number is copied out as
    // raw bytes. It must be the same 16 that InvalidateData was called with.
    std::uintptr_t what = 0;
    std::memcpy(&what,
                reinterpret_cast<const unsigned char*>(events[0].object) + ornwick::kControllerEventFieldsOffset +
                    offsetof(ornwick::ControllerEventFields, numbers[1]),
                sizeof what);
    EXPECT_EQ(what, 16u);
    // Handling the event here releases its parameters and leaves the queue empty for the next
    // case.
    ornwick::test::PumpEvents(gui_);
  }

  // Without the execute flag nothing is cleared.
  const std::size_t clears = Clears().size();
  const cNodeValue database = Integer(7);
  EXPECT_EQ(Run(&Make<cNodeClearRepDb>, &database, false).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Clears().size(), clears);
}

TEST_F(ReportDbNodesTest, ClearGoesOnWithAnEmptyInitiatorWhenTheUserIsUnknown) {
  const cNodeValue database = Integer(2);
  {
    // Makes the account lookup fail inside this block only. ERROR_NONE_MAPPED is 1332, or 0x534,
    // and shows up in the trace below as the result 0x80070534.
    pal::test::ScopedFailure unknown("LookupAccountSidW", ERROR_NONE_MAPPED);
    EXPECT_EQ(Run(&Make<cNodeClearRepDb>, &database).GetKind(), cNodeValue::kEmpty);
  }
  const std::vector<QlProductServicesCall> clears = Clears();
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].database, 2u);
  // Both texts are still passed, each of them empty, so the receiver gets a record of the usual
  // shape.
  ASSERT_EQ(clears[0].textCount, 2u);
  EXPECT_EQ(std::u16string(clears[0].texts[0]), u"");
  EXPECT_EQ(std::u16string(clears[0].texts[1]), u"");
  // The failed lookup is noted at level 500, not at the 300 used when an operator cannot do its
  // work, since the clear goes ahead.
  const std::vector<std::string> notes = LinesAt(500);
  const std::string expected = "security::GetCurrentPrincipalInfo(initiator) call failed, result = 0x80070534 (";
  ASSERT_EQ(notes.size(), 1u);
  // Only the start and the closing bracket are compared, because the text in between describes the
  // system error and can differ between machines.
  EXPECT_EQ(notes[0].rfind(expected, 0), 0u) << notes[0];
  EXPECT_EQ(notes[0].back(), ')');
  EXPECT_EQ(ornwick::test::EventCalls().size(), 1u) << "the GUI is refreshed all the same";
}

}  // namespace
}  // namespace product::ui
