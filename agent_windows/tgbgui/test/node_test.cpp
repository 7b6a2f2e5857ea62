/*
 * Checks the expression nodes of the GUI: searching and walking a tree, ownership of arguments,
 * evaluation, the base factory's answers, trace lines and the turning of exceptions into error
 * codes. A node that takes arguments owns them, so destroying a root frees the whole tree and the
 * tests delete no argument themselves. Trace tests work through the global root and the installed
 * stub, which the fixture sets and clears around each test; a later test relies on the root being
 * null again.
 */
#include <tgbgui/node.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>
#include <quindle/test_hooks.h>

#include "gui_stub_double.h"
#include "loaded_root.h"
#include "support/test_services.h"
#include "test_nodes.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tgbgui::test::TestNode;

// A visitor that answers per node and records the order of its visits.
class ScriptedVisitor final : public cNode::cNodeEnum {
 public:
  // The node is recorded before the answer is looked up, so a node that stops the walk still
  // appears in the list. The first matching entry decides, and a node without one answers kGoOn.
  tDWORD Visit(cNode* node) override {
    visited.push_back(node);
    for (const auto& [answered, answer] : answers)
      if (answered == node) return answer;
    return cNode::kGoOn;
  }
  std::vector<std::pair<cNode*, tDWORD>> answers;
  std::vector<cNode*> visited;
};

// Two arguments, the second with an argument of its own: root(a, inner(b)).
struct SmallTree {
  // The member initializers have already made a and b when this body runs. The tree is built from
  // the inside out, since a node takes its arguments on construction.
  SmallTree() {
    cNode* innerArgs[1] = {b};
    inner = new cNodeArgs<1>(innerArgs);
    cNode* rootArgs[2] = {a, inner};
    root = new cNodeArgs<2>(rootArgs);
  }
  // Destroying the root is enough: it destroys a and inner, and inner destroys b. A separate
  // delete would free them twice.
  ~SmallTree() { root->Destroy(); }

  TestNode* a = new TestNode;
  TestNode* b = new TestNode;
  cNodeArgs<1>* inner = nullptr;
  cNodeArgs<2>* root = nullptr;
};

// Type 0 matches a node of any type and a null node pointer matches any node, so a search with
// both finds the root itself. The test nodes and the argument nodes all have type 1.
TEST(NodeTree, FindFirst) {
  SmallTree tree;
  TestNode stranger;
  EXPECT_EQ(tree.root->FindFirst(0, nullptr), tree.root);
  EXPECT_EQ(tree.root->FindFirst(1, nullptr), tree.root);
  EXPECT_EQ(tree.root->FindFirst(0, tree.b), tree.b);
  EXPECT_EQ(tree.root->FindFirst(1, tree.inner), tree.inner);
  EXPECT_EQ(tree.root->FindFirst(0, &stranger), nullptr);
  // No node here has these types, and 0xFFFFFFFF is no wildcard in this search.
  for (const tDWORD type : {2u, 5u, 0xFFFFFFFFu}) EXPECT_EQ(tree.root->FindFirst(type, nullptr), nullptr) << type;
  EXPECT_EQ(tree.a->FindFirst(0, nullptr), tree.a);
  // The search goes down from the node it is called on, so a does not find its sibling's argument.
  EXPECT_EQ(tree.a->FindFirst(0, tree.b), nullptr);
}

TEST(NodeTree, EnumVisitsInPreOrderAndStopsAsTheVisitorSays) {
  SmallTree tree;
  {
    ScriptedVisitor visitor;
    // A walk that runs to its end answers 0. Each node comes before its arguments, and the
    // arguments come from left to right.
    EXPECT_EQ(tree.root->Enum(&visitor, 0), 0u);
    EXPECT_EQ(visitor.visited, (std::vector<cNode*>{tree.root, tree.a, tree.inner, tree.b}));
  }
  {
    // 2 at the root: its arguments are skipped and the walk answers 0.
    ScriptedVisitor visitor;
    visitor.answers = {{tree.root, cNode::kSkipArguments}};
    EXPECT_EQ(tree.root->Enum(&visitor, 0), 0u);
    EXPECT_EQ(visitor.visited, (std::vector<cNode*>{tree.root}));
  }
  {
    // 2 inside the tree skips that node's arguments only.
    ScriptedVisitor visitor;
    visitor.answers = {{tree.inner, cNode::kSkipArguments}};
    EXPECT_EQ(tree.root->Enum(&visitor, 0), 0u);
    EXPECT_EQ(visitor.visited, (std::vector<cNode*>{tree.root, tree.a, tree.inner}));
  }
  {
    ScriptedVisitor visitor;
    // An answer other than go on or skip ends the walk at once and becomes its result. Here 5 at
    // inner means that b is never reached.
    visitor.answers = {{tree.inner, 5}};
    EXPECT_EQ(tree.root->Enum(&visitor, 0), 5u);
    EXPECT_EQ(visitor.visited, (std::vector<cNode*>{tree.root, tree.a, tree.inner}));
  }
  {
    // A type no node has: nothing is visited, every argument is still walked.
    ScriptedVisitor visitor;
    EXPECT_EQ(tree.root->Enum(&visitor, 3), 0u);
    EXPECT_TRUE(visitor.visited.empty());
  }
}

TEST(NodeArguments, AreTakenOverAndDestroyedInOrder) {
  bool firstGone = false;
  bool thirdGone = false;
  auto* first = new TestNode;
  auto* third = new TestNode;
  // The flags live in the test, so they can still be read after the nodes are gone.
  first->WatchDestruction(&firstGone);
  third->WatchDestruction(&thirdGone);
  cNode* args[3] = {first, nullptr, third};
  cNode* node = new cNodeArgs<3>(args);
  // The constructor clears the caller's entries as it takes the nodes, which leaves one owner for
  // each. The empty slot in the middle is allowed and stays empty through Destroy.
  EXPECT_EQ(args[0], nullptr);
  EXPECT_EQ(args[2], nullptr);
  EXPECT_EQ(static_cast<cNodeArgs<3>*>(node)->Argument(0), first);
  EXPECT_EQ(static_cast<cNodeArgs<3>*>(node)->Argument(1), nullptr);
  node->Destroy();
  EXPECT_TRUE(firstGone);
  EXPECT_TRUE(thirdGone);

  // A null array is accepted and leaves all seven slots empty.
  cNodeArgs<7> none(nullptr);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(none.Argument(i), nullptr);
  // Only N entries of a longer array are taken.
  TestNode extra;
  cNode* longer[2] = {nullptr, &extra};
  cNodeArgs<1> one(longer);
  // The entry beyond N is left alone. This matters for the test as well, because extra is a local
  // object that the operator must not destroy.
  EXPECT_EQ(longer[1], &extra);
}

TEST(NodeArguments, EvalArgRunsForTheValue) {
  TestNode argument(cNodeValue("text"));
  cNodeContext context;
  cNodeValue value;
  EXPECT_STREQ(cNode::EvalArg(&argument, &context, value).GetText(), "text");
  EXPECT_EQ(argument.ReadingRuns(), 1);
  EXPECT_EQ(argument.LastContext(), &context);
  cNodeValue untouched(3u);
  // With no argument node the value passed in comes back unchanged, so a caller can preset a
  // default: 3 stays 3.
  EXPECT_EQ(cNode::EvalArg(nullptr, &context, untouched).ToInt64(), 3);

  // A store hands the value to the node.
  cNodeValue stored(9u);
  // With the flag clear Exec is a store: the node receives the value and does not fill it in.
  argument.Exec(stored, &context, false);
  ASSERT_EQ(argument.Stored().size(), 1u);
  EXPECT_EQ(argument.Stored()[0].ToInt64(), 9);
}

TEST(NodeFactory, BaseAnswersNone) {
  struct Factory : cNode::cNodeFactory {
  } factory;
  TestNode argument;
  cNode* args[1] = {&argument};
  EXPECT_EQ(factory.GetBinding("x", 0, 0), nullptr);
  EXPECT_EQ(factory.CreateOperator("anything", args, nullptr), nullptr);
  // No operator was made, so the argument is not taken over and still belongs to the caller.
  EXPECT_EQ(args[0], &argument);
  EXPECT_TRUE(factory.FactoryQuery());
  TestNode node;
  EXPECT_EQ(node.Type(), 1u);
  EXPECT_TRUE(node.Query());
  EXPECT_FALSE(node.QueryWith(0));
}

class GuiTrace : public quindle::test::LoadedRoot {
 protected:
  void SetUp() override {
    LoadedRoot::SetUp();
    g_QuindleRoot = root_;
  }
  // The stub and the global root are cleared before the base class tears down the root, so that
  // neither global outlives what it points to.
  void TearDown() override {
    plugin::InstallGuiStub(nullptr);
    g_QuindleRoot = nullptr;
    ResetRootTraceEntry();
    LoadedRoot::TearDown();
  }
};

TEST_F(GuiTrace, BeginAndEndLinesOnTheStub) {
  QlObjectHeader gui{};
  tgbgui::test::GuiStubDouble stub;
  stub.gui = &gui;
  plugin::InstallGuiStub(&stub);
  {
    ScopedGuiTrace trace("cNodeSample::Exec");
    // A trace without a name writes nothing, neither at its start nor at its end, so two lines are
    // expected and not four.
    ScopedGuiTrace unnamed(nullptr);
  }
  const auto lines = quindle_plugins::test::TraceLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "gui\tcNodeSample::Exec begin...");
  // The duration differs from run to run, so just the beginning of the line is compared; rfind
  // with position 0 is a prefix test.
  EXPECT_EQ(lines[1].text.rfind("gui\tcNodeSample::Exec end... duration: ", 0), 0u) << lines[1].text;
  for (const auto& line : lines) {
    EXPECT_EQ(line.level, 500u);
    EXPECT_EQ(line.object, &gui);
  }
  // End once, whether called or left to the scope.
  {
    ScopedGuiTrace trace("again");
    trace.End();
  }
  // Two lines from the first block and two from this one: the destructor adds no second end line
  // after End.
  EXPECT_EQ(quindle_plugins::test::TraceLines().size(), 4u);
}

TEST_F(GuiTrace, NoLinesWithoutAStub) {
  {
    ScopedGuiTrace trace("cNodeSample::Exec");
  }
  EXPECT_TRUE(quindle_plugins::test::TraceLines().empty());
}

TEST(ExceptionBoundary, ConvertsByKindAndTracesOnlyWithATracer) {
  using Thrower = void (*)();
  struct Case {
    const char* what;
    Thrower raise;
    tERROR code;
    // What the framework's tracer writes of it: nothing of an exception it does not know.
    std::size_t lines = 1;
  };
  // A result code is handed on as thrown, except that 0 becomes 0x80000040, so a caught exception
  // does not come out as code 0. Running out of memory has its own code, and the remaining kinds
  // share 0x80000072.
  const Case cases[] = {
      {"result code", [] { throw uvo::ResultCodeException(__FILE__, __LINE__, static_cast<tERROR>(0x80000046u)); },
       static_cast<tERROR>(0x80000046u)},
      {"result code 0", [] { throw uvo::ResultCodeException(__FILE__, __LINE__, 0); },
       static_cast<tERROR>(0x80000040u)},
      {"framework", [] { throw uvo::CheckFailedException(__FILE__, __LINE__); }, static_cast<tERROR>(0x80000072u)},
      {"out of memory", [] { throw std::bad_alloc(); }, static_cast<tERROR>(0x80000041u)},
      {"standard", [] { throw std::runtime_error("x"); }, static_cast<tERROR>(0x80000072u)},
      {"other", [] { throw 5; }, static_cast<tERROR>(0x80000072u), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uvo::test::CapturingTracer tracer;
    uvo::test::TestLocator withTracer;
    withTracer.Set(uvo::ITracer::Iid, &tracer);
    uvo::test::TestLocator withoutTracer;
    // The same exception is raised once for each locator: with a tracer, without one, and null.
    // The code must not depend on the locator. The line count below covers all three runs, so one
    // line means that just the first wrote anything.
    for (uvo::IServiceLocator* locator :
         {static_cast<uvo::IServiceLocator*>(&withTracer), static_cast<uvo::IServiceLocator*>(&withoutTracer),
          static_cast<uvo::IServiceLocator*>(nullptr)}) {
      tERROR code = 0;
      try {
        c.raise();
      } catch (...) {
        // The exception is not passed as an argument, so the call has to stand inside the handler,
        // where it is still the current one.
        code = ManageCurrentExceptionByLocator(locator, "gui\t");
      }
      EXPECT_EQ(code, c.code);
    }
    const std::vector<uvo::test::CapturingTracer::Line> lines = tracer.Lines();
    ASSERT_EQ(lines.size(), c.lines);
    for (const auto& line : lines) {
      EXPECT_EQ(line.level, 300u);
      EXPECT_EQ(line.text.rfind("gui\t", 0), 0u);
    }
  }
}

TEST(ExceptionBoundary, WithoutARootConvertsWithoutATrace) {
  // This test needs the root to be null, which holds as long as the fixtures that set it also
  // clear it.
  ASSERT_EQ(g_QuindleRoot, nullptr);
  tERROR code = 0;
  try {
    throw std::bad_alloc();
  } catch (...) {
    code = ManageCurrentGuiException("gui\t");
  }
  EXPECT_EQ(code, static_cast<tERROR>(0x80000041u));
}

TEST(ExceptionBoundary, ATestNodeThrowsWhatItIsGiven) {
  TestNode node;
  node.Throw(uvo::ResultCodeException(__FILE__, __LINE__, static_cast<tERROR>(0x8000004Bu)));
  cNodeValue value;
  tERROR code = 0;
  try {
    node.Exec(value, nullptr, true);
  } catch (...) {
    // Both the locator and the prefix may be null; the thrown code 0x8000004B still comes through.
    code = ManageCurrentExceptionByLocator(nullptr, nullptr);
  }
  EXPECT_EQ(code, static_cast<tERROR>(0x8000004Bu));
  // The run is counted even though it ended in an exception.
  EXPECT_EQ(node.Runs(), 1);
}

}  // namespace
