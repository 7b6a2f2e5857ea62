// The investigation queries against the investigator stand-in in the root's locator.

#include "investigation.h"

#include "corvane_test_host.h"

#include <agent/investigator_stand_in.h>

namespace corvane::test {
namespace {

using namespace investigation;
using uvo::types::u16string_t;

// What a query answers for a missing service as well as for a scenario that answers non-zero. The
// more precise code of a failed lookup appears in the trace and not in the return value.
constexpr tERROR kFailed = static_cast<tERROR>(0x8000004Bu);

class Investigation : public CorvaneTest {
 protected:
  void SetUp() override {
    CorvaneTest::SetUp();
    services_.Set(IInvestigator::Iid, &investigator_);
    ASSERT_EQ(RootSystem().SetPropPtr(quindle::kPropServiceLocator, static_cast<uvo::IServiceLocator*>(&host_)),
              quindle::kOk);
    ASSERT_EQ(RootSystem().CreateObjectQuick(&monitor_, 100, 0, 0), quindle::kOk);
    ASSERT_EQ(name_.Assign(u"proc.exe", quindle::kCodePageUtf16), quindle::kOk);
  }
  void TearDown() override {
    QlSystemOf(monitor_)->CloseObject();
    EXPECT_EQ(investigator_.References(), 1);
    CorvaneTest::TearDown();
  }

  static ObjectElement Object(const char16_t* text, std::uint32_t value) { return {u16string_t(text), value}; }
  // Derives six different numbers from one base, so that swapped fields show up: base 10 gives 10
  // and 11, then the text, then 12, 13, 14 and 15. ExpectProcess reads them back in the same
  // order.
  static ProcessElement Process(std::uint32_t base, const char16_t* text) {
    return {base, base + 1, u16string_t(text), base + 2, base + 3, base + 4, base + 5};
  }
  static void ExpectObject(const cInvestigationObject& record, const char16_t* text, tDWORD value) {
    EXPECT_EQ(record.Text.ToStdString(), std::u16string(text));
    EXPECT_EQ(record.Value, value);
  }
  static void ExpectProcess(const cInvestigationProcess& record, tDWORD base, const char16_t* text) {
    EXPECT_EQ(record.Value1, base);
    EXPECT_EQ(record.Value2, base + 1);
    EXPECT_EQ(record.Text.ToStdString(), std::u16string(text));
    EXPECT_EQ(record.Value3, base + 2);
    EXPECT_EQ(record.Value4, base + 3);
    EXPECT_EQ(record.Value5, base + 4);
    EXPECT_EQ(record.Value6, base + 5);
  }

  agent::InvestigatorStandIn investigator_;
  hOBJECT monitor_ = nullptr;
  cWString name_;
};

// Compares the two tables position by position, so the order of the queries counts too: entry i of
// QueryMethods must stand at kFirstQueryMethod + i in the object's method table.
TEST(InvestigationMethods, AreSlots21To29OfTheObjectsTable) {
  for (std::size_t i = 0; i < kQueryCount; ++i) EXPECT_EQ(MethodTable()[kFirstQueryMethod + i], QueryMethods()[i]) << i;
}

TEST_F(Investigation, ParentsTreeAppendsOneProcessPerElementAfterTheEntriesThere) {
  agent::ScenarioStandIn<IParentsTreeScenario> scenario;
  std::u16string nameSeen;
  std::uint32_t valueSeen = 0, flagSeen = 0;
  // The lambda copies its arguments out because the name arrives as a view, which need not stay
  // valid after the query returns.
  scenario.answer = [&](std::uint32_t value, Name name, Answers<ProcessElement> out, std::uint32_t flag) {
    valueSeen = value;
    nameSeen.assign(name.data(), name.size());
    flagSeen = flag;
    out.push_back(Process(10, u"parent.exe"));
    out.push_back(Process(20, u"grand.exe"));
    return 0;
  };
  investigator_.Add(kParentsTree, scenario);
  RecordVector<cInvestigationProcess> out;
  ASSERT_NE(out.Add(), nullptr);
  // An entry that is already in the vector, marked with 7. It must still be at index 0 afterwards,
  // with the two answers behind it at 1 and 2.
  out[0].Value1 = 7;
  EXPECT_EQ(GetParentsTree(monitor_, 42, &name_, &out, 5), quindle::kOk);
  EXPECT_EQ(valueSeen, 42u);
  EXPECT_EQ(nameSeen, u"proc.exe");
  // The query was called with flag 5 and the scenario sees 1: a non-zero flag is reduced to 1
  // before it is passed on.
  EXPECT_EQ(flagSeen, 1u);
  ASSERT_EQ(out.Count(), 3u);
  EXPECT_EQ(out[0].Value1, 7u);
  ExpectProcess(out[1], 10, u"parent.exe");
  ExpectProcess(out[2], 20, u"grand.exe");
  EXPECT_EQ(scenario.References(), 1);
}

TEST_F(Investigation, AnEmptyAnswerSucceedsAndANullNameGoesAsEmpty) {
  agent::ScenarioStandIn<IObjectsScenario> scenario;
  bool nameEmpty = false;
  scenario.answer = [&](std::uint32_t, Name name, Answers<ObjectElement>, std::uint32_t) {
    nameEmpty = name.empty();
    return 0;
  };
  investigator_.Add(kFilesCreated, scenario);
  RecordVector<cInvestigationObject> out;
  // A string that was never assigned has no buffer. The query must turn it into an empty name and
  // not pass on a null pointer.
  const cWString noBuffer;
  EXPECT_EQ(GetFilesCreatedByTheProcess(monitor_, 1, &noBuffer, &out, 0), quindle::kOk);
  EXPECT_TRUE(nameEmpty);
  EXPECT_EQ(out.Count(), 0u);
  // An empty answer is a success, so nothing may be traced at level 300, the level of the failures
  // below.
  EXPECT_TRUE(TracesAt(300).empty());
}

TEST_F(Investigation, PairsAndListsConvertFieldByField) {
  agent::ScenarioStandIn<IPairsScenario> renamed;
  renamed.answer = [](std::uint32_t, Name, Answers<PairElement> out, std::uint32_t) {
    out.push_back({Object(u"old", 1), Object(u"new", 2)});
    return 0;
  };
  agent::ScenarioStandIn<IListsScenario> values;
  values.answer = [](std::uint32_t, Name, Answers<ListElement> out, std::uint32_t) {
    // One list element carries its own text and two nested objects, so the conversion has to fill
    // a vector inside the record as well as the record.
    ListElement list{u16string_t(u"HKLM\\Run"), {}};
    list.objects.push_back(Object(u"a", 3));
    list.objects.push_back(Object(u"b", 4));
    out.push_back(list);
    return 0;
  };
  investigator_.Add(kFilesRenamed, renamed);
  // The same scenario object serves two ids, since both queries answer pairs. The loop below runs
  // them through one function pointer type and expects identical records.
  investigator_.Add(kRegistryKeysCreated, renamed);
  investigator_.Add(kRegistryValuesCreated, values);

  for (auto query : {GetFilesRenamedByTheProcess, GetRegystryKeysCreatedByTheProcess}) {
    RecordVector<cInvestigationObjectPair> pairs;
    EXPECT_EQ(query(monitor_, 0, &name_, &pairs, 0), quindle::kOk);
    ASSERT_EQ(pairs.Count(), 1u);
    ExpectObject(pairs[0].First, u"old", 1);
    ExpectObject(pairs[0].Second, u"new", 2);
  }
  RecordVector<cInvestigationObjectList> lists;
  EXPECT_EQ(GetRegystryValueCreatedByTheProcess(monitor_, 0, &name_, &lists, 0), quindle::kOk);
  ASSERT_EQ(lists.Count(), 1u);
  EXPECT_EQ(lists[0].Text.ToStdString(), u"HKLM\\Run");
  ASSERT_EQ(lists[0].Objects.Count(), 2u);
  ExpectObject(lists[0].Objects[0], u"a", 3);
  ExpectObject(lists[0].Objects[1], u"b", 4);
}

TEST_F(Investigation, TheDownloadQueryFillsBothPartsOfTheRecord) {
  agent::ScenarioStandIn<IDownloadScenario> scenario;
  std::vector<unsigned char> bytesSeen;
  // This scenario fills one answer structure in place of a growing list, so the query has a single
  // record to convert, with an object part and a process part.
  scenario.answer = [&](Name, Bytes bytes, DownloadAnswer& answer, std::uint32_t) {
    bytesSeen.assign(bytes.begin(), bytes.end());
    answer.object = Object(u"http://example.test/f", 9);
    answer.process = Process(30, u"browser.exe");
    return 0;
  };
  investigator_.Add(kDownloadedFile, scenario);
  ByteBuffer bytes;
  // The zero in the middle shows that the bytes are passed by count and not up to a terminator,
  // and 255 shows that a value above 127 arrives unchanged.
  for (std::uint8_t byte : {1, 2, 0, 255}) *bytes.Add() = byte;
  InvestigationDownload out;
  EXPECT_EQ(GetUrlAndProcessDownloadedFile(monitor_, &name_, &bytes, &out, 1), quindle::kOk);
  EXPECT_EQ(bytesSeen, (std::vector<unsigned char>{1, 2, 0, 255}));
  ExpectObject(out.object, u"http://example.test/f", 9);
  ExpectProcess(out.process, 30, u"browser.exe");
}

TEST_F(Investigation, TextAnswersReplaceTheCallersText) {
  agent::ScenarioStandIn<IEmailScenario> email;
  email.answer = [](Name, Bytes, u16string_t& answer, std::uint8_t flag) {
    // The answer depends on the flag being exactly 1. The call below passes 7, so "mail-1" comes
    // back only if the flag was reduced to 1 first.
    answer = u16string_t(flag == 1 ? u"mail-1" : u"mail-0");
    return 0;
  };
  agent::ScenarioStandIn<ISenderUrlScenario> sender;
  sender.answer = [](Name, std::uint32_t value, u16string_t& answer, std::uint8_t) {
    answer = u16string_t(value == 6 ? u"http://sender.test" : u"?");
    return 0;
  };
  investigator_.Add(kEmailSentFile, email);
  investigator_.Add(kSenderUrl, sender);
  cWString out;
  // Text that is already there must be replaced, not extended. The second query then writes over
  // the result of the first in the same string.
  ASSERT_EQ(out.Assign(u"before", quindle::kCodePageUtf16), quindle::kOk);
  // The null byte buffer is accepted, and the query still reaches the scenario.
  EXPECT_EQ(GetEmailSendedFile(monitor_, &name_, nullptr, &out, 7), quindle::kOk);
  EXPECT_EQ(out.ToStdString(), u"mail-1");
  EXPECT_EQ(GetSenderUrl(monitor_, &name_, 6, &out, 0), quindle::kOk);
  EXPECT_EQ(out.ToStdString(), u"http://sender.test");

  agent::ScenarioStandIn<ILoadedDllScenario> loaded;
  loaded.answer = [](Name, Answers<ProcessElement> out, std::uint8_t) {
    out.push_back(Process(50, u"host.exe"));
    return 0;
  };
  investigator_.Add(kProcessesLoadedDll, loaded);
  RecordVector<cInvestigationProcess> processes;
  EXPECT_EQ(GetProcessesLoadedDll(monitor_, &name_, &processes, 0), quindle::kOk);
  ASSERT_EQ(processes.Count(), 1u);
  ExpectProcess(processes[0], 50, u"host.exe");
}

TEST_F(Investigation, ARefusedGrowthDropsTheRecordAndARefusedTextThrows) {
  agent::ScenarioStandIn<IObjectsScenario> scenario;
  scenario.answer = [](std::uint32_t, Name, Answers<ObjectElement> out, std::uint32_t) {
    out.push_back(Object(u"first", 1));
    out.push_back(Object(u"second", 2));
    return 0;
  };
  investigator_.Add(kFilesCreated, scenario);
  RecordVector<cInvestigationObject> out;
  // The first record's text, then the vector's block: refused, so the first record is dropped.
  QuindleTestHooks()->FailHeapCall(2);
  // The query still reports success although a record was lost, so a caller cannot tell from the
  // return value that the list is incomplete.
  EXPECT_EQ(GetFilesCreatedByTheProcess(monitor_, 0, &name_, &out, 0), quindle::kOk);
  // The second record takes index 0: the dropped one leaves no gap and no half-filled entry.
  ASSERT_EQ(out.Count(), 1u);
  ExpectObject(out[0], u"second", 2);

  RecordVector<cInvestigationObject> other;
  // Now the first heap call fails, which is the copy of the first record's text. That path throws
  // instead of dropping the record, and TearDown still expects the investigator's reference to be
  // given back while the exception unwinds.
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_THROW(GetFilesCreatedByTheProcess(monitor_, 0, &name_, &other, 0), std::bad_alloc);
}

TEST_F(Investigation, AScenarioAnsweringNonZeroFailsWithOneTraceAndLeavesTheOutputAlone) {
  agent::ScenarioStandIn<IObjectsScenario> scenario;
  scenario.answer = [](std::uint32_t, Name, Answers<ObjectElement> out, std::uint32_t) {
    // An element is added before the failure is answered. The output must stay empty all the same,
    // so the query may convert elements only after it has checked the scenario's answer.
    out.push_back(Object(u"x", 1));
    return 1;
  };
  investigator_.Add(kFilesCreated, scenario);
  RecordVector<cInvestigationObject> out;
  EXPECT_EQ(GetFilesCreatedByTheProcess(monitor_, 0, &name_, &out, 0), kFailed);
  EXPECT_EQ(out.Count(), 0u);
  const auto lines = quindle_plugins::test::TraceLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 300u);
  // The trace belongs to the monitor the query was called on. Failures to find the services are
  // traced on the root instead, as the next test shows.
  EXPECT_EQ(lines[0].object, monitor_);
  EXPECT_EQ(lines[0].text, "pmn\tGetFilesCreatedByTheProcess: GetFilesCreatedByTheProcess == false");
  EXPECT_TRUE(QuindleTestHooks()->TraceTagged(0));
  EXPECT_EQ(scenario.References(), 1);
}

// Takes the lookup apart from its far end: first the scenario is missing, then the investigator,
// then the locator itself. The three cases give the same return value, so the trace text alone
// tells which step failed.
TEST_F(Investigation, MissingServicesFailWithOneTraceOnTheRoot) {
  RecordVector<cInvestigationProcess> out;
  // No scenario of the id.
  EXPECT_EQ(GetParentsTree(monitor_, 0, &name_, &out, 0), kFailed);
  // The code is printed as a signed decimal: -2147483581 is 0x80000043, the investigator's answer
  // for an unknown id.
  EXPECT_EQ(TracesAt(300), std::vector<std::string>{"pmn\tGetScenario: GetScenario -2147483581 err"});

  // Clears the collected traces, so that the next comparison sees the lines of its own step alone.
  QuindleTestHooks()->Reset();
  services_.Remove(IInvestigator::Iid);
  EXPECT_EQ(GetParentsTree(monitor_, 0, &name_, &out, 0), kFailed);
  // -2147483647 is 0x80000001, the locator's answer once the service is removed.
  EXPECT_EQ(TracesAt(300), std::vector<std::string>{"pmn\tGetScenario: GetInterface(IInvestigator) -2147483647 err"});

  QuindleTestHooks()->Reset();
  ASSERT_EQ(RootSystem().SetPropPtr(quindle::kPropServiceLocator, nullptr), quindle::kOk);
  EXPECT_EQ(GetParentsTree(monitor_, 0, &name_, &out, 0), kFailed);
  const auto lines = quindle_plugins::test::TraceLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "pmn\tGetScenario: IServiceLocator == NULL.");
  EXPECT_EQ(lines[0].object, reinterpret_cast<hOBJECT>(root_));
  EXPECT_EQ(out.Count(), 0u);
}

}  // namespace
}  // namespace corvane::test
