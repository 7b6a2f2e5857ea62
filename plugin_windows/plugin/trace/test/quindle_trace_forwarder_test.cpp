// Forwarding the older framework's trace lines into a uvo tracer, over a loaded root.

#include <gui_runtime/root_trace.h>
#include <plugin/quindle_trace_forwarder.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <quindle/exports.h>

#include "loaded_root.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using uvo::test::CapturingTracer;

// Publishes the root loaded by the base fixture as g_QuindleRoot, where the forwarder looks for
// it, and provides a capturing tracer. The forwarder is a single instance that outlives each test,
// so its state has to be undone every time.
class QuindleTraceForwarderTest : public quindle::test::LoadedRoot {
 protected:
  void SetUp() override {
    // The base must run first, since it provides root_.
    LoadedRoot::SetUp();
    g_QuindleRoot = root_;
  }
  void TearDown() override {
    // Comes first while g_QuindleRoot is still set, because Remove clears the callback through it.
    // It also gives back the reference to tracer_, which is destroyed with the fixture.
    QuindleTraceForwarder::Instance().Remove();
    g_QuindleRoot = nullptr;
    ResetRootTraceEntry();
    LoadedRoot::TearDown();
  }

  void* Callback() { return RootSystem().GetPropPtr(quindle::kPropTraceCallback); }
  // One line through the root's trace export, as older-framework code writes it.
  void TraceThroughRoot(tDWORD level, const std::string& text) {
    // The text goes in as an argument and not as the format, so a percent sign in it stays plain
    // text.
    ASSERT_EQ(RootTrace(root_, level, "%s", text.c_str()), quindle::kOk);
  }

  CapturingTracer tracer_;
};

TEST_F(QuindleTraceForwarderTest, RootLevelFollowsTheMaximumLevel) {
  // uvo maximum level, and the highest older-framework level the root then passes on.
  struct Case {
    std::uint32_t maxLevel;
    tDWORD rootLevel;
  };
  // 750, 1001 and 50 are not in the level table and take the default, which lets everything
  // through.
  const Case cases[] = {
      {100, 0},   {200, 100}, {300, 300}, {400, 300}, {500, 350},        {600, 400},        {700, 500},
      {800, 700}, {900, 800}, {1000, 900}, {750, 0x7FFFFFFF}, {1001, 0x7FFFFFFF}, {50, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxLevel);
    tracer_.Clear();
    // Installs over the previous case without a Remove, so each round also replaces the level set
    // before.
    QuindleTraceForwarder::Instance().Install(c.maxLevel, &tracer_);
    TraceThroughRoot(c.rootLevel, "at the root's level");
    // One above the limit must be held back by the root: for maximum 500 the line at 350 arrives
    // and the one at 351 does not. The largest level has nothing above it to try.
    if (c.rootLevel != 0x7FFFFFFF) TraceThroughRoot(c.rootLevel + 1, "above it");
    EXPECT_EQ(tracer_.Texts(), std::vector<std::string>{"at the root's level"});
  }
}

TEST_F(QuindleTraceForwarderTest, LinesArriveWithTheirLevelsMapped) {
  struct Case {
    tDWORD quindleLevel;
    std::uint32_t uvoLevel;
  };
  // 650 and 1 are not in the table and arrive as level 0.
  const Case cases[] = {
      {0, 100},   {100, 200}, {200, 300}, {300, 300}, {350, 500}, {400, 600}, {500, 700},
      {600, 800}, {700, 800}, {750, 800}, {800, 900}, {900, 1000}, {650, 0},  {1, 0},
  };
  // Maximum 1000 becomes 900 at the root, the highest level among the cases, so none of them is
  // filtered out before the mapping.
  QuindleTraceForwarder::Instance().Install(1000, &tracer_);
  for (const Case& c : cases) TraceThroughRoot(c.quindleLevel, "ADM\tline " + std::to_string(c.quindleLevel));
  const std::vector<CapturingTracer::Line> lines = tracer_.Lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].quindleLevel);
    EXPECT_EQ(lines[i].text, "ADM\tline " + std::to_string(cases[i].quindleLevel));
    EXPECT_EQ(lines[i].level, cases[i].uvoLevel);
  }
  // Every buffer handed out was also committed.
  EXPECT_EQ(tracer_.OpenBuffers(), 0);
}

TEST_F(QuindleTraceForwarderTest, LevelZeroInstallsNothing) {
  QuindleTraceForwarder::Instance().Install(0, &tracer_);
  EXPECT_EQ(Callback(), nullptr);
  // The one reference is the test's own; the forwarder took none.
  EXPECT_EQ(tracer_.RefCount(), 1);
  // Called directly, since the root has no callback to go through.
  EXPECT_EQ(QuindleTraceForwarder::OnQuindleTrace("dropped", nullptr, 300), uvo::sOk);
  EXPECT_TRUE(tracer_.Lines().empty());
}

TEST_F(QuindleTraceForwarderTest, InstallKeepsOneReferenceAndRemoveGivesItBack) {
  CapturingTracer second;
  QuindleTraceForwarder::Instance().Install(600, &tracer_);
  EXPECT_EQ(Callback(), reinterpret_cast<void*>(&QuindleTraceForwarder::OnQuindleTrace));
  // The test's own reference plus the one stored by the forwarder.
  EXPECT_EQ(tracer_.RefCount(), 2);

  // A second installation replaces the tracer and lets the first go.
  QuindleTraceForwarder::Instance().Install(600, &second);
  EXPECT_EQ(tracer_.RefCount(), 1);
  EXPECT_EQ(second.RefCount(), 2);
  TraceThroughRoot(300, "to the second");
  EXPECT_TRUE(tracer_.Lines().empty());
  EXPECT_EQ(second.Texts(), std::vector<std::string>{"to the second"});

  QuindleTraceForwarder::Instance().Remove();
  EXPECT_EQ(Callback(), nullptr);
  EXPECT_EQ(second.RefCount(), 1);
  EXPECT_EQ(QuindleTraceForwarder::OnQuindleTrace("after removal", nullptr, 300), uvo::sOk);
  // Still only the line from before the removal.
  EXPECT_EQ(second.Lines().size(), 1u);

  // Removing twice, or without a root, is harmless.
  QuindleTraceForwarder::Instance().Remove();
  g_QuindleRoot = nullptr;
  QuindleTraceForwarder::Instance().Remove();
}

// The callback is called directly so that its return code can be seen. Level 500 maps to 700,
// above the tracer's limit of 600, and is refused; level 400 maps to exactly 600 and is taken.
TEST_F(QuindleTraceForwarderTest, ALineTheTracerRefusesGivesItsCode) {
  tracer_.SetMaxLevel(600);
  QuindleTraceForwarder::Instance().Install(1000, &tracer_);
  EXPECT_EQ(QuindleTraceForwarder::OnQuindleTrace("refused", nullptr, 500), uvo::eNotMatched);
  EXPECT_EQ(QuindleTraceForwarder::OnQuindleTrace("taken", nullptr, 400), uvo::sOk);
  EXPECT_EQ(tracer_.Texts(), std::vector<std::string>{"taken"});
  EXPECT_EQ(tracer_.OpenBuffers(), 0);
  // The reference taken for each line was given back, after the refused one as well.
  EXPECT_EQ(tracer_.RefCount(), 2);
}

TEST_F(QuindleTraceForwarderTest, ARefusalOfTheRootThrowsTranslatedAndKeepsNoTracer) {
  // Makes the first step of Install fail, the setting of the callback, so neither the level nor
  // the tracer is reached.
  QuindleTestHooks()->FailOperation("SetProperty", quindle::kErrNotInitialized);
  try {
    QuindleTraceForwarder::Instance().Install(600, &tracer_);
    ADD_FAILURE() << "no exception";
  } catch (const uvo::CheckResultFailedException& e) {
    // The root's own code arrives translated into a uvo result.
    EXPECT_EQ(e.ResultCode(), static_cast<uvo::result_t>(0x8000006B));
    EXPECT_NE(std::strstr(e.File(), "uvo_to_quindle_tracer"), nullptr);
  }
  EXPECT_EQ(tracer_.RefCount(), 1);
  EXPECT_EQ(QuindleTraceForwarder::OnQuindleTrace("dropped", nullptr, 300), uvo::sOk);
  EXPECT_TRUE(tracer_.Lines().empty());

  // Without a root there is nothing to install on.
  g_QuindleRoot = nullptr;
  // A missing root fails a plain check and not a result check, so there is no code to compare.
  EXPECT_THROW(QuindleTraceForwarder::Instance().Install(600, &tracer_), uvo::CheckFailedException);
  EXPECT_EQ(tracer_.RefCount(), 1);
}

// The writers call the callback directly and so keep running while no tracer is installed. The
// counts at the end show that no reference or buffer was lost or given back twice.
TEST_F(QuindleTraceForwarderTest, LinesOnOtherThreadsWhileTracersComeAndGo) {
  CapturingTracer second;
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 3; ++i) {
    writers.emplace_back([&] {
      while (!stop.load()) QuindleTraceForwarder::OnQuindleTrace("ADM\tfrom a worker", nullptr, 300);
    });
  }
  for (int round = 0; round < 200; ++round) {
    QuindleTraceForwarder::Instance().Install(1000, round % 2 == 0 ? &tracer_ : &second);
    // Removing only in every third round mixes both transitions: round 1 installs after a removal,
    // round 2 replaces a tracer that is still in place.
    if (round % 3 == 0) QuindleTraceForwarder::Instance().Remove();
  }
  // Needed because the last round, 199, installs `second` without removing it.
  QuindleTraceForwarder::Instance().Remove();
  stop = true;
  // Joined before the counts are read, since a running writer may still hold a reference of its
  // own.
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(tracer_.RefCount(), 1);
  EXPECT_EQ(second.RefCount(), 1);
  EXPECT_EQ(tracer_.OpenBuffers(), 0);
  EXPECT_EQ(second.OpenBuffers(), 0);
}

}  // namespace
