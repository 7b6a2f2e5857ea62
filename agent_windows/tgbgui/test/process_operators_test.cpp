// The process and application operators over the GUI stub's providers and the process monitor's
// service.
#include <tgbgui/process_operators.h>

#include <agent/information_provider_stand_ins.h>
#include <tgbgui/module_info.h>

#include <quindle/corvane_service.h>
#include <quindle/test_hooks.h>

#include "gui_stub_double.h"
#include "root_fixture.h"
#include "test_nodes.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using plugin::GuiProvider;
using tgbgui::test::TestNode;

// Code the application provider is told to answer for a path it does not hold. The trace check
// expects the same value in hex, 8000004C, so the two change together.
constexpr tERROR kUnknown = static_cast<tERROR>(0x8000004Cu);

// Runs the operators' nodes against a GUI stub whose two providers answer from records that a test
// sets. A test fills a provider, builds a node with Make, calls Exec and then looks at the result,
// the provider's recorded calls and the new trace lines.
class ProcessOperatorTest : public product::test::SettingsCatalogueFixture {
 protected:
  // The trace count is taken last, so that lines written while the settings catalogue is set up do
  // not count as the test's own.
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    stub_.SetProvider(GuiProvider::ProcessInfo, &processes_);
    stub_.SetProvider(GuiProvider::AppInfoByPath, &applications_);
    tracesAtStart_ = quindle_plugins::test::TraceLines().size();
  }
  // The stub lets go of the providers before the base fixture is taken down.
  void TearDown() override {
    stub_.providers = {};
    SettingsCatalogueFixture::TearDown();
  }

  // Trace lines at a level written since the test began, in order.
  std::vector<std::string> Traces(tDWORD level) const {
    std::vector<std::string> texts;
    const auto lines = quindle_plugins::test::TraceLines();
    // Starts at the count saved in SetUp, because the trace store may already hold earlier lines.
    for (std::size_t i = tracesAtStart_; i < lines.size(); ++i)
      if (lines[i].level == level) texts.push_back(lines[i].text);
    return texts;
  }

  // Builds a node over fixed argument values. A null entry stays a null argument, which is how a
  // test leaves an optional argument out. The args array lives only during this call, so the node
  // has to take the pointers out of it while it is constructed; a test reaches them later through
  // Argument(i).
  template <class Node, std::size_t N>
  static std::unique_ptr<Node> Make(std::array<const cNodeValue*, N> values) {
    cNode* args[N] = {};
    for (std::size_t i = 0; i < N; ++i)
      if (values[i] != nullptr) args[i] = new TestNode(*values[i]);
    return std::make_unique<Node>(args);
  }

  static tgbgui::ProcessInfoRecord Process(const char16_t* path, std::uint64_t id) {
    tgbgui::ProcessInfoRecord record;
    record.imagePath = path;
    record.processId = id;
    return record;
  }

  // Members are destroyed in reverse order: installed_ goes before the stub it refers to, and the
  // stub before the providers it points at. Keep this order when adding a member.
  agent::ProcessInfoProviderStandIn processes_;
  agent::ApplicationInfoByPathProviderStandIn applications_;
  tgbgui::test::GuiStubDouble stub_;
  tgbgui::test::ScopedGuiStub installed_{stub_};
  std::size_t tracesAtStart_ = 0;
};

// ---------------------------------------------------------------------------
// "processChain"
// ---------------------------------------------------------------------------

TEST_F(ProcessOperatorTest, ProcessChainListsTheKnownProcessesInOrder) {
  // 11 and 0x100000033 are known and 22 is not, so three ids give two records and one trace line.
  // The third id needs more than 32 bits (high half 1, low half 0x33), so a lookup that dropped
  // the high half would not find it.
  processes_.Set(11, Process(u"/bin/first", 11));
  processes_.Set(0x100000033ull, Process(u"/bin/third", 0x100000033ull));
  cVector<std::uint64_t> ids;
  for (const std::uint64_t id : {11ull, 22ull, 0x100000033ull}) ids.AddCopy(id);
  cNodeValue idsValue;
  // The reference carries the address of ids, so the vector has to outlive the node's runs. The
  // type id beside it is what tells the node that this is a vector of ids.
  idsValue.SetDataRef({&ids, cNodeProcessChain::kIdVectorType, 0});
  auto node = Make<cNodeProcessChain, 2>({&idsValue, nullptr});

  cNodeValue result;
  // An id without a record does not fail the run: Exec still answers true and the list leaves that
  // process out.
  EXPECT_TRUE(node->Exec(result, nullptr, true));
  const cNodeDataRef* reference = result.GetDataRef();
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->typeId, cProcessGroupInfo::kSerId);
  EXPECT_EQ(reference->flags, 0u);
  const auto& list = *static_cast<const cVector<cProcessGroupInfo>*>(reference->data);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_TRUE(list[0].Process1.Equals(u"/bin/first"));
  EXPECT_EQ(list[0].Pid1, 11u);
  EXPECT_TRUE(list[1].Process1.Equals(u"/bin/third"));
  // Slot 4 with the id's two halves, each id once.
  EXPECT_EQ(processes_.Calls(), (std::vector<agent::ProviderCall>{{4, 11, {}, 0}, {4, 22, {}, 0}, {4, 0x100000033ull, {}, 0}}));

  const auto failures = Traces(300);
  ASSERT_EQ(failures.size(), 1u);
  // rfind with position 0 tests for a prefix. The text after "line=" is a source line number, so
  // it is left open and the error code is looked for separately.
  EXPECT_EQ(failures[0].rfind("gui\tcNodeProcessChain: cannot get process info, line=", 0), 0u) << failures[0];
  EXPECT_NE(failures[0].find(", error=8000004C"), std::string::npos) << failures[0];
}

TEST_F(ProcessOperatorTest, ProcessChainKeepsItsListUnlessGivenAVector) {
  processes_.Set(5, Process(u"/bin/five", 5));
  cVector<std::uint64_t> ids;
  ids.AddCopy(5);
  cNodeValue idsValue;
  idsValue.SetDataRef({&ids, cNodeProcessChain::kIdVectorType, 0});
  cNodeValue integer;
  integer.SetInt64(5);
  cNodeValue otherType;
  // Same vector, other type id: the refusal can come only from the type, not from the data.
  otherType.SetDataRef({&ids, 4, 0});

  auto node = Make<cNodeProcessChain, 2>({&idsValue, nullptr});
  cNodeValue first;
  node->Exec(first, nullptr, true);
  const auto* list = static_cast<const cVector<cProcessGroupInfo>*>(first.GetDataRef()->data);
  ASSERT_EQ(list->Count(), 1u);

  // The same node's list, through a second node sharing nothing: an integer, another type.
  for (const cNodeValue* wrong : {static_cast<const cNodeValue*>(&integer), static_cast<const cNodeValue*>(&otherType)}) {
    // A first run fills this node's list with one record, then its argument is swapped for a wrong
    // one and the node runs again. The second result has to be emptied of "stale", while the list
    // that the first result refers to still counts one record.
    auto other = Make<cNodeProcessChain, 2>({&idsValue, nullptr});
    cNodeValue seeded;
    other->Exec(seeded, nullptr, true);
    static_cast<TestNode*>(other->Argument(0))->SetAnswer(*wrong);
    cNodeValue result("stale");
    other->Exec(result, nullptr, true);
    EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
    const auto* kept = static_cast<const cVector<cProcessGroupInfo>*>(seeded.GetDataRef()->data);
    EXPECT_EQ(kept->Count(), 1u);
  }
  // Without the execute flag: cleared, nothing asked.
  const std::size_t calls = processes_.Calls().size();
  cNodeValue result("stale");
  node->Exec(result, nullptr, false);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
  // Compared with the count taken just before, since the earlier runs have already asked the
  // provider.
  EXPECT_EQ(processes_.Calls().size(), calls);
}

// The id vector is empty, so the records can come only from the second argument. 7 is known and
// gives one record; 8 is not and gives none, yet the result still refers to a list.
TEST_F(ProcessOperatorTest, ProcessChainTakesTheFurtherIdLast) {
  processes_.Set(7, Process(u"/bin/seven", 7));
  cVector<std::uint64_t> none;
  cNodeValue idsValue;
  idsValue.SetDataRef({&none, cNodeProcessChain::kIdVectorType, 0});
  struct Case {
    std::int64_t further;
    tDWORD records;
  };
  for (const Case c : {Case{7, 1}, Case{8, 0}}) {
    cNodeValue further;
    further.SetInt64(c.further);
    auto node = Make<cNodeProcessChain, 2>({&idsValue, &further});
    cNodeValue result;
    node->Exec(result, nullptr, true);
    ASSERT_NE(result.GetDataRef(), nullptr);
    EXPECT_EQ(static_cast<const cVector<cProcessGroupInfo>*>(result.GetDataRef()->data)->Count(), c.records);
  }
}

// The result is an empty list here too, not an empty value. The code traced is 8000006A, which
// sets a provider that is not there apart from a process it does not know (8000004C).
TEST_F(ProcessOperatorTest, ProcessChainWithoutAProviderTracesTheStateCode) {
  stub_.SetProvider(GuiProvider::ProcessInfo, nullptr);
  cVector<std::uint64_t> ids;
  ids.AddCopy(1);
  cNodeValue idsValue;
  idsValue.SetDataRef({&ids, cNodeProcessChain::kIdVectorType, 0});
  auto node = Make<cNodeProcessChain, 2>({&idsValue, nullptr});
  cNodeValue result;
  node->Exec(result, nullptr, true);
  EXPECT_EQ(static_cast<const cVector<cProcessGroupInfo>*>(result.GetDataRef()->data)->Count(), 0u);
  const auto failures = Traces(300);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find(", error=8000006A"), std::string::npos) << failures[0];
}

// ---------------------------------------------------------------------------
// "appIDFromAppPath"
// ---------------------------------------------------------------------------

TEST_F(ProcessOperatorTest, AppIdFromAppPathAnswersTheProvidersId) {
  tgbgui::ApplicationInfoRecord known;
  // Wider than 32 bits on purpose: cut to its low half it would read 0x23456789 and the comparison
  // below would fail.
  known.applicationId = 0x123456789;
  applications_.Set(u"C:\\app.exe", known);
  applications_.SetUnknownResult(kUnknown);
  struct Case {
    const char* path;  // null: no argument
    bool integer;
    std::int64_t id;
    std::size_t calls;
  };
  // Only the first two rows reach the provider. An empty path and an absent argument both end
  // before the call, with an empty result.
  const Case cases[] = {
      {"C:\\app.exe", true, 0x123456789, 1},
      {"C:\\other.exe", false, 0, 1},
      {"", false, 0, 0},
      {nullptr, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path != nullptr ? c.path : "(none)");
    // The provider's call list grows over all rows, so each row counts from where it began.
    const std::size_t before = applications_.Calls().size();
    const cNodeValue path(c.path != nullptr ? c.path : "");
    auto node = Make<cNodeAppIDFromAppPath, 1>({c.path != nullptr ? &path : nullptr});
    EXPECT_FALSE(node->Query());
    cNodeValue result("stale");
    node->Exec(result, nullptr, true);
    if (c.integer) {
      EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
      EXPECT_EQ(result.ToInt64(), c.id);
    } else {
      EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
    }
    EXPECT_EQ(applications_.Calls().size() - before, c.calls);
  }
  // One line for all four rows: the unknown path writes it, while the empty and the absent path
  // end without a trace. The text is compared whole, letter for letter.
  EXPECT_EQ(Traces(300), (std::vector<std::string>{"gui\tcNodeAppIDFromAppPath: cannot get applicaiton info, error=8000004C"}));
}

TEST_F(ProcessOperatorTest, AppIdFromAppPathStopsWithoutAProviderOrAStub) {
  const cNodeValue path("C:\\app.exe");
  auto node = Make<cNodeAppIDFromAppPath, 1>({&path});
  stub_.SetProvider(GuiProvider::AppInfoByPath, nullptr);
  cNodeValue result("stale");
  node->Exec(result, nullptr, true);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Traces(300), (std::vector<std::string>{"gui\tcNodeAppIDFromAppPath: cannot get application info provider"}));

  // With no stub installed the operator empties its result as before but writes nothing, so the
  // count below stays at the one line from the first half.
  plugin::InstallGuiStub(nullptr);
  result = cNodeValue("stale");
  node->Exec(result, nullptr, true);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Traces(300).size(), 1u);
  // Puts back the stub that the fixture installed, before installed_ is destroyed.
  plugin::InstallGuiStub(&stub_);
}

// ---------------------------------------------------------------------------
// "terminateProcess"
// ---------------------------------------------------------------------------

TEST_F(ProcessOperatorTest, TerminateProcessSendsTheLow32BitsToTheProcessMonitor) {
  hOBJECT monitor = nullptr;
  ASSERT_EQ(RootSystem().CreateObjectQuick(&monitor, quindle::kIidCorvaneService, quindle::kPidCorvaneService, 0),
            quindle::kOk);
  auto& service = *reinterpret_cast<IQuindleCorvaneService*>(monitor);
  stub_.services["Corvane"] = monitor;

  // The low 32 bits of 0x100001234 are 0x1234, which is 4660, so the number and the text "4660"
  // have to name the same process.
  cNodeValue big;
  big.SetInt64(0x100001234);
  const cNodeValue text("4660");
  // The cast gives both list entries the type const cNodeValue*; without it the loop's list would
  // have two pointer types and would not compile.
  for (const cNodeValue* argument : {&text, static_cast<const cNodeValue*>(&big)}) {
    auto node = Make<cNodeTerminateProcess, 1>({argument});
    cNodeValue result("stale");
    node->Exec(result, nullptr, true);
    EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
    // Without the execute flag nothing is sent.
    node->Exec(result, nullptr, false);
  }
  // Without the service nothing is sent either.
  stub_.services.clear();
  auto node = Make<cNodeTerminateProcess, 1>({&text});
  cNodeValue result;
  node->Exec(result, nullptr, true);

  // The first call, without a buffer, answers how many calls were recorded; the second copies them
  // out.
  std::vector<QlCorvaneCall> calls(service.Calls(nullptr, 0));
  service.Calls(calls.data(), static_cast<tDWORD>(calls.size()));
  // Five runs, two messages: two runs lacked the execute flag and the last one found no service.
  ASSERT_EQ(calls.size(), 2u);
  const tDWORD expected[] = {4660, 0x1234};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].msgClass, 0xCC540336u);
    EXPECT_EQ(calls[i].msgId, 24u);
    EXPECT_FALSE(calls[i].hasContext);
    EXPECT_EQ(calls[i].length, 0xFFFFFFFFu);
    EXPECT_EQ(calls[i].recordSerId, cProcessPidInfo::kSerId);
    EXPECT_EQ(calls[i].recordFirst, expected[i]);
  }
  // The test made this object itself and closes it itself; the stub's entry for it was cleared
  // above.
  EXPECT_EQ(QlSystemOf(monitor)->CloseObject(), quindle::kOk);
}

}  // namespace
