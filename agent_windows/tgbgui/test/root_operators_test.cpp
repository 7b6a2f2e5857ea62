// The root operators: text cutting, schedule numbering, port parsing and the password check, and
// the endpoint root sink that makes the last of them.
#include <tgbgui/endpoint_root_sink.h>
#include <tgbgui/root_operators.h>

#include <product/common/network_address.h>
#include <product/common/settings_catalogue.h>
#include <product/common/web_control.h>

#include <quindle/exports.h>
#include <quindle/test_hooks.h>

#include "gui_root_fixture.h"
#include "gui_stub_double.h"
#include "test_nodes.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using tgbgui::test::TestNode;

using Schedules = cVector<cQlWebControlSchedule, product::catalogue::MoverFor<cQlWebControlSchedule>>;
using PortNumbers = cVector<std::uint16_t, product::catalogue::MoverFor<std::uint16_t>>;

// Goes through c_str(), so a text with an embedded zero byte would end there.
cNodeValue Text(const std::string& text) { return cNodeValue(text.c_str()); }
cNodeValue Integer(std::int64_t number) {
  cNodeValue value;
  value.SetInt64(number);
  return value;
}
// Holds just the address and a type id, so the data must outlive the value. The id need not match
// the data, which the tests use to offer a wrong type.
cNodeValue Reference(void* data, tDWORD typeId) {
  cNodeValue value;
  value.SetDataRef(cNodeDataRef{data, typeId, 0});
  return value;
}

// Gives a node's constructor the shape of a creator function, so that Run can take either this or
// a real creator.
template <class Node>
cNode* New(cNode** args, tDWORD /*value*/) {
  return new Node(args);
}

// Runs an operator made by `create` over test nodes answering the values (null: missing).
class OperatorRun {
 public:
  // A null answer, or a list shorter than two, leaves that argument slot null, which is how a
  // missing argument is played. Answers past the second are ignored. The array lives only during
  // this constructor, so the node must take the pointers while it is being created.
  OperatorRun(cNode* (*create)(cNode**, tDWORD), const std::vector<const cNodeValue*>& answers) {
    cNode* args[2] = {};
    for (std::size_t i = 0; i < answers.size() && i < 2; ++i) {
      if (answers[i] != nullptr) args[i] = new TestNode(*answers[i]);
    }
    node_.reset(create(args, 0));
  }
  cNode& Node() { return *node_; }

 private:
  // Nodes are released through their own Destroy, not by delete, hence the custom deleter.
  struct Destroy {
    void operator()(cNode* node) const { node->Destroy(); }
  };
  std::unique_ptr<cNode, Destroy> node_;
};

class RootOperatorTest : public tgbgui::test::GuiRootFixture {
 protected:
  // The base SetUp has to come first, since g_QuindleRoot and gui_ are used right after it.
  void SetUp() override {
    GuiRootFixture::SetUp();
    ASSERT_EQ(product::RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
    // The stub's trace lines carry this object's address, and StubLines picks them out by it.
    stub_.gui = &stubObject_;
    context_.rootItem = gui_;
    context_.item = gui_->m_pTopItem;
  }
  // The installed_ member is destroyed only after TearDown, so the stub is taken out by hand
  // before the base fixture shuts down.
  void TearDown() override {
    plugin::InstallGuiStub(nullptr);
    GuiRootFixture::TearDown();
  }

  // Remembers the current length of the trace. Without a call the mark stays 0 and StubLines looks
  // at the whole trace.
  void Mark() { mark_ = QuindleTestHooks()->TraceCount(); }
  // The stub's lines at a level since the mark, without the timing lines.
  std::vector<std::string> StubLines(tDWORD level) const {
    std::vector<std::string> lines;
    const auto all = quindle_plugins::test::TraceLines();
    for (std::size_t i = mark_; i < all.size(); ++i) {
      const auto& line = all[i];
      const bool timing = line.text.find(" begin...") != std::string::npos ||
                          line.text.find(" end... duration: ") != std::string::npos;
      // The level must match exactly; lines of higher or lower levels are left out.
      if (line.level == level && line.object == &stubObject_ && !timing) lines.push_back(line.text);
    }
    return lines;
  }

  // The result is filled with `start` before Exec. Passing a text such as "before" or "kept" lets
  // a test tell a result that was emptied from one that was never written.
  cNodeValue Run(cNode* (*create)(cNode**, tDWORD), const std::vector<const cNodeValue*>& answers,
                 bool execute = true, const cNodeValue& start = cNodeValue()) {
    OperatorRun run(create, answers);
    cNodeValue result(start);
    run.Node().Exec(result, &context_, execute);
    return result;
  }

  std::size_t mark_ = 0;
  QlObjectHeader stubObject_{};
  cNodeContext context_;
  tgbgui::test::GuiStubDouble stub_;
  // Declared after stub_ so that the double exists before it is installed and outlives its
  // installation.
  tgbgui::test::ScopedGuiStub installed_{stub_};
};

// An empty value and an empty text both come out as "", so tests that care about the difference
// also compare GetKind().
std::string TextOf(const cNodeValue& value) {
  std::string text;
  value.ToString(text);
  return text;
}

// ---------------------------------------------------------------------------
// "truncate"
// ---------------------------------------------------------------------------

TEST_F(RootOperatorTest, TruncateCutsAtTheLimitAndRefusesLimitsThatAreNotPositiveIntegers) {
  const std::string long600(600, 'a');
  const cNodeValue text = Text(long600);
  const cNodeValue zero = Integer(0), minus = Integer(-1), emptyText = Text(""), ten = Integer(10);
  const cNodeValue fiveHundred = Integer(500);
  struct Case {
    const cNodeValue* limit;
    std::string expected;
    cNodeValue::Kind kind;
  };
  // A missing limit acts as 500. The dots come on top of the limit, so 600 letters become 503
  // characters. Zero, a negative number and a text as limit empty the result, replacing "before".
  const Case cases[] = {
      {nullptr, std::string(500, 'a') + "...", cNodeValue::kText},
      {&ten, std::string(10, 'a') + "...", cNodeValue::kText},
      {&fiveHundred, std::string(500, 'a') + "...", cNodeValue::kText},
      {&zero, "", cNodeValue::kEmpty},
      {&minus, "", cNodeValue::kEmpty},
      {&emptyText, "", cNodeValue::kEmpty},
  };
  for (const Case& c : cases) {
    const cNodeValue result = Run(&New<NodeTruncate>, {&text, c.limit}, true, Text("before"));
    EXPECT_EQ(result.GetKind(), c.kind);
    EXPECT_EQ(TextOf(result), c.expected);
  }
  // Within the limit the text stays whole; the limit counts UTF-16 units, not UTF-8 bytes.
  const cNodeValue shortText = Text("\xD0\x96\xD0\x96\xD0\x96");  // three U+0416
  // The text is 3 units but 6 bytes. Limit 3 leaves it whole and without dots, which a byte count
  // would not; limit 2 keeps two letters, 4 bytes, and adds the dots.
  const cNodeValue three = Integer(3), two = Integer(2);
  EXPECT_EQ(TextOf(Run(&New<NodeTruncate>, {&shortText, &three})), "\xD0\x96\xD0\x96\xD0\x96");
  EXPECT_EQ(TextOf(Run(&New<NodeTruncate>, {&shortText, &two})), "\xD0\x96\xD0\x96...");
}

TEST_F(RootOperatorTest, TruncateOfANonTextIsEmptyAndWithoutAnItemNothingHappens) {
  // The number is not turned into text: the result is empty, not "12345".
  const cNodeValue number = Integer(12345);
  EXPECT_EQ(Run(&New<NodeTruncate>, {&number}, true, Text("before")).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Run(&New<NodeTruncate>, {}, true, Text("before")).GetKind(), cNodeValue::kEmpty);
  // The execute flag is not consulted.
  const cNodeValue text = Text("abc");
  EXPECT_EQ(TextOf(Run(&New<NodeTruncate>, {&text}, false)), "abc");

  // With no item in the context Exec returns without touching the result, unlike the cases above,
  // which empty it.
  context_.item = nullptr;
  EXPECT_EQ(TextOf(Run(&New<NodeTruncate>, {&text}, true, Text("kept"))), "kept");
}

// ---------------------------------------------------------------------------
// "getNewWcScheduleNumber"
// ---------------------------------------------------------------------------

TEST_F(RootOperatorTest, ScheduleNumberIsOneMoreThanTheLargest) {
  // With no schedules the numbering starts at 1.
  Schedules schedules;
  const cNodeValue reference = Reference(&schedules, cQlWebControlSchedule::kSerId);
  cNodeValue result = Run(&New<cNodeGetNewWcScheduleNumber>, {&reference});
  EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
  EXPECT_EQ(result.ToInt64(), 1);

  // After a reorder the last element is no longer the largest: 7 then 3 gives 8, never a second 4.
  for (const tDWORD number : {7u, 3u}) {
    // Two elements ending in 3 tell the rules apart: the count plus one would give 3, the last
    // plus one 4, the largest plus one 8.
    cQlWebControlSchedule* schedule = schedules.Add();
    ASSERT_NE(schedule, nullptr);
    schedule->Number = number;
  }
  // Whatever the execute flag.
  EXPECT_EQ(Run(&New<cNodeGetNewWcScheduleNumber>, {&reference}, false).ToInt64(), 8);
  // No Mark was set, so this covers both runs above: good arguments leave no line at level 200.
  EXPECT_TRUE(StubLines(200).empty());
}

TEST_F(RootOperatorTest, ScheduleNumberOfAnotherArgumentKeepsItAndTraces) {
  Schedules schedules;
  const cNodeValue notVector = Text("7");
  const cNodeValue nullReference = Reference(nullptr, cQlWebControlSchedule::kSerId);
  // The vector is real and only the type id is wrong, so the operator must go by the id.
  const cNodeValue otherType = Reference(&schedules, cQlWebCtrlRule::kSerId);
  struct Case {
    const cNodeValue* argument;
    const char* line;
  };
  // A null reference with the right type id is reported as no vector at all, not as a wrong
  // element type.
  const Case cases[] = {
      {&notVector, "gui\t[cNodeGetNewWcScheduleNumber::Exec] Parameter is not a vector"},
      {&nullReference, "gui\t[cNodeGetNewWcScheduleNumber::Exec] Parameter is not a vector"},
      {&otherType, "gui\t[cNodeGetNewWcScheduleNumber::Exec] Element type is incorect"},
  };
  for (const Case& c : cases) {
    Mark();
    const cNodeValue result = Run(&New<cNodeGetNewWcScheduleNumber>, {c.argument});
    // The operator evaluates its argument into the result and leaves it there on refusal, so "7"
    // stays the text "7".
    EXPECT_EQ(result.GetKind(), c.argument->GetKind());
    EXPECT_EQ(TextOf(result), TextOf(*c.argument));
    EXPECT_EQ(StubLines(200), std::vector<std::string>{c.line});
  }
  // With no argument there is nothing to evaluate, so the starting value survives, though a line
  // is still traced.
  Mark();
  EXPECT_EQ(TextOf(Run(&New<cNodeGetNewWcScheduleNumber>, {}, true, Text("untouched"))), "untouched");
  EXPECT_EQ(StubLines(200), std::vector<std::string>{"gui\t[cNodeGetNewWcScheduleNumber::Exec] Parameter is missing"});
}

// ---------------------------------------------------------------------------
// "parsePorts"
// ---------------------------------------------------------------------------

TEST_F(RootOperatorTest, PortsParseIntoRangesWithTheParseCode) {
  // One list serves all the cases, so each parse must replace the ranges of the one before: "x"
  // has to leave it empty after the two overlapping ranges.
  cFwPortList ports;
  const cNodeValue reference = Reference(&ports, cFwPort::kSerId);
  struct Case {
    const char* text;
    tDWORD code;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;
  };
  // A single port becomes a range with equal ends, and a space after the comma is accepted.
  // Overlapping ranges are both kept, unmerged. In "80,x" the part before the error stays in the
  // list.
  const Case cases[] = {
      {"80, 443-445", product::kPortListValid, {{80, 80}, {443, 445}}},
      {"10-20,15-30", product::kPortListOverlapping, {{10, 20}, {15, 30}}},
      {"x", product::kPortListInvalid, {}},
      {"80,x", product::kPortListInvalidAfterSome, {{80, 80}}},
  };
  for (const Case& c : cases) {
    const cNodeValue text = Text(c.text);
    // The execute flag is false here, and the list is filled all the same.
    const cNodeValue result = Run(&New<cNodeParsePorts>, {&reference, &text}, false);
    EXPECT_EQ(result.ToInt64(), c.code) << c.text;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;
    for (const cFwPort& port : ports) ranges.emplace_back(port.First, port.Last);
    EXPECT_EQ(ranges, c.ranges) << c.text;
  }
}

TEST_F(RootOperatorTest, PortNumbersGetTheFirstPortOfEveryRange) {
  PortNumbers numbers;
  // This 9 must be gone afterwards, which shows that the old numbers are replaced.
  ASSERT_NE(numbers.AddCopy(std::uint16_t{9}), nullptr);
  const cNodeValue reference = Reference(&numbers, cNodeParsePorts::kPortNumbersType);
  // The overlap is judged on whole ranges: 150-160 lies inside 100-200, although the stored
  // numbers 100, 80 and 150 all differ. They keep the order of the text and are not sorted.
  const cNodeValue text = Text("100-200,80,150-160");
  EXPECT_EQ(Run(&New<cNodeParsePorts>, {&reference, &text}).ToInt64(), product::kPortListOverlapping);
  EXPECT_EQ(std::vector<std::uint16_t>(numbers.begin(), numbers.end()), (std::vector<std::uint16_t>{100, 80, 150}));
}

TEST_F(RootOperatorTest, PortsOfAnotherReferenceOrWithoutTheTextLeaveTheResult) {
  cFwPortList ports;
  // One element put in beforehand; the count at the end proves that no refused call cleared or
  // filled the list.
  ASSERT_NE(ports.Add(), nullptr);
  const cNodeValue otherType = Reference(&ports, cQlWebControlSchedule::kSerId);
  const cNodeValue nullReference = Reference(nullptr, cFwPort::kSerId);
  const cNodeValue text = Text("80");
  // The result started empty, so the reference found in it came from the first argument. The
  // pointer from GetDataRef is read within the same expression, while the returned value still
  // exists.
  EXPECT_EQ(Run(&New<cNodeParsePorts>, {&otherType, &text}).GetDataRef()->typeId, cQlWebControlSchedule::kSerId);
  EXPECT_EQ(Run(&New<cNodeParsePorts>, {&nullReference, &text}).GetDataRef()->data, nullptr);
  const cNodeValue reference = Reference(&ports, cFwPort::kSerId);
  // A missing text is noticed before the first argument is evaluated into the result, so even a
  // good reference does not replace "kept".
  EXPECT_EQ(TextOf(Run(&New<cNodeParsePorts>, {&reference, nullptr}, true, Text("kept"))), "kept");
  EXPECT_EQ(ports.Count(), 1u);
}

// ---------------------------------------------------------------------------
// "checkPassword" and the endpoint root sink
// ---------------------------------------------------------------------------

TEST_F(RootOperatorTest, CheckPasswordAnswersTrueOnlyWhenExecuted) {
  const cNodeValue first = Text("12"), second = Text("secret");
  const cNodeValue executed = Run(&CreateNodeCheckPassword, {&first, &second}, true);
  EXPECT_EQ(executed.GetKind(), cNodeValue::kInteger);
  EXPECT_TRUE(executed.ToBool());
  EXPECT_TRUE(Run(&CreateNodeCheckPassword, {}, true).ToBool());
  // Without execution the result is emptied, not left at "before".
  EXPECT_EQ(Run(&CreateNodeCheckPassword, {&first, &second}, false, Text("before")).GetKind(), cNodeValue::kEmpty);
}

// NodeTruncate serves only as a type that dynamic_cast can recognise; the node is never run.
cNode* MakeMarker(cNode** args, tDWORD) { return new NodeTruncate(args); }

TEST_F(RootOperatorTest, EndpointSinkMakesItsOwnOperatorsByExactName) {
  CEndpointRootSink sink;
  cNode* node = sink.CreateOperator("checkPassword", nullptr, nullptr);
  ASSERT_NE(node, nullptr);
  EXPECT_NE(dynamic_cast<cNodeCheckPassword*>(node), nullptr);
  node->Destroy();
  // Names are compared with case. "setlevel" is also refused at this point, because no creator has
  // been set for it yet.
  for (const char* name : {"checkpassword", "setLevel", "setlevel"}) {
    EXPECT_EQ(sink.CreateOperator(name, nullptr, nullptr), nullptr) << name;
  }
  // "setlevel" once its layer has set the creator; only for the endpoint's names.
  EXPECT_EQ(CEndpointRootSink::SetOperatorCreator("truncate", &MakeMarker), nullptr);
  // Returns the creator held before, here null. The null for "truncate" above means something
  // else: that name was not accepted.
  EXPECT_EQ(CEndpointRootSink::SetOperatorCreator("setlevel", &MakeMarker), nullptr);
  node = sink.CreateOperator("setlevel", nullptr, nullptr);
  EXPECT_NE(dynamic_cast<NodeTruncate*>(node), nullptr);
  if (node != nullptr) node->Destroy();
  EXPECT_EQ(sink.CreateOperator("setLevel", nullptr, nullptr), nullptr);
  // The creator is kept statically and would outlive this sink, so it is set back to null for
  // later tests. The returned pointer confirms that MakeMarker was the one held.
  EXPECT_EQ(CEndpointRootSink::SetOperatorCreator("setlevel", nullptr), &MakeMarker);
}

}  // namespace
