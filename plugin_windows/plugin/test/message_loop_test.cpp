// The message loop of plugin.so as the console drives it: the console host loads the library from
// the plug-in folder and calls InitPlugin and DeinitPlugin, and the loop is seen from outside:
// the controller's class object it registers, the pool task it runs on and that task's queue.

#include "loader_test_support.h"

#include <plugin/gui_automation_server.h>

#include "host.h"
#include "script.h"

#include <quindle/thread_pool.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using plugin::test::ClassRegistered;
using plugin::test::Hooks;
using plugin::test::ModuleGone;

using plugin::kGuiControllerClsid;

// What InitPlugin answers when the loop does not start in time.
constexpr tERROR kLoopStartTimedOut = static_cast<tERROR>(0x80000221u);

class LoopThroughConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    Hooks().Reset();
    host_ = std::make_unique<console::Host>(transcript_, PLUGIN_FOLDER);
    // The loop's own answers, without the managed agent the host offers at each init.
    Run("agent off");
  }
  void TearDown() override {
    host_.reset();
    EXPECT_EQ(Hooks().ReportCount(), 0u) << Hooks().Report(0);
    Hooks().Reset();
  }

  // Runs one command; the transcript's line for it (a failed init fails the step, and the lines
  // after it say why).
  std::string Run(const std::string& command, bool succeeds = true) {
    transcript_.str("");
    EXPECT_EQ(host_->Run(console::ParseScript(command + "\n")), succeeds) << transcript_.str();
    std::string line = transcript_.str();
    const std::size_t start = line.find('\n');
    line = start != std::string::npos ? line.substr(start + 1) : line;
    return line.substr(0, line.find('\n'));
  }
  static std::string InitAnswer(tERROR result) {
    char text[32];
    std::snprintf(text, sizeof text, "InitPlugin() = 0x%08X", static_cast<unsigned>(result));
    return text;
  }

  // The threads on which a pool task of the loaded runtime is running.
  static std::vector<tDWORD> PoolTaskThreads() {
    std::vector<tDWORD> threads(4);
    threads.resize(std::min(Hooks().RunningPoolTasks(threads.data(), threads.size()), threads.size()));
    return threads;
  }

  // Whether nothing of a load is left: its modules gone, no class object, no pool task.
  static void ExpectNothingLoaded() {
    for (const char* name : {"tovrin.so", "marlet_legacy.so", "pallimor.so", "selvane.so"}) {
      EXPECT_TRUE(ModuleGone(std::string(PLUGIN_FOLDER) + "/" + name)) << name;
    }
    EXPECT_FALSE(ClassRegistered(kGuiControllerClsid));
    EXPECT_EQ(PoolTaskThreads(), std::vector<tDWORD>{});
  }

  pal::test::ScopedRegistryStore store_;
  std::ostringstream transcript_;
  std::unique_ptr<console::Host> host_;
};

// Posts a message behind what the thread's queue holds and returns once the queue is empty (the
// thread took both) or gone (the thread ended).
void PostAndWaitUntilTaken(DWORD thread, UINT message) {
  ASSERT_TRUE(PostThreadMessageA(thread, message, 0, 0));
  ASSERT_TRUE(PostThreadMessageA(thread, WM_NULL, 0, 0));
  std::size_t queued = 0;
  while (pal::test::QueuedMessages(thread, queued) && queued != 0) Sleep(1);
}

TEST_F(LoopThroughConsole, RunsFromInitToDeinitAndEachInitStartsItAnew) {
  for (const char* round : {"first init", "second init"}) {
    SCOPED_TRACE(round);
    // InitPlugin returns once the loop runs: its thread's queue exists and the class is served.
    ASSERT_EQ(Run("init"), InitAnswer(0));
    const std::vector<tDWORD> threads = PoolTaskThreads();
    ASSERT_EQ(threads.size(), 1u);
    const DWORD loop = threads.front();
    EXPECT_NE(loop, GetCurrentThreadId());
    std::size_t queued = 0;
    EXPECT_TRUE(pal::test::QueuedMessages(loop, queued));
    EXPECT_TRUE(ClassRegistered(kGuiControllerClsid));

    // A quit message is taken like any other: the loop still runs and still serves the class.
    PostAndWaitUntilTaken(loop, WM_QUIT);
    EXPECT_EQ(PoolTaskThreads(), std::vector<tDWORD>{loop});
    EXPECT_TRUE(ClassRegistered(kGuiControllerClsid));

    // DeinitPlugin ends the loop, revokes the class and closes the pool: the runtime reports no
    // task left running at the pool's close and no object left at its unload.
    EXPECT_EQ(Run("deinit"), "DeinitPlugin()");
    ExpectNothingLoaded();
    EXPECT_EQ(Hooks().ReportCount(), 0u) << Hooks().Report(0);
  }
}

// A loop that cannot start fails InitPlugin and leaves nothing loaded; once the cause is gone,
// the next InitPlugin loads as before. The load's time limit is reached by the frozen clock.
TEST_F(LoopThroughConsole, ALoopThatCannotStartFailsInitAndLeavesNothing) {
  struct Case {
    const char* name;
    std::function<void()> arm;
    std::function<void()> disarm;
    tERROR answer;
  };
  const Case cases[] = {
      {"the pool cannot be made",
       [] { Hooks().FailCreation(quindle::kIidThreadPool, quindle::kErrOutOfMemory); },
       [] { Hooks().FailCreation(quindle::kIidThreadPool, 0); }, quindle::kErrOutOfMemory},
      {"the pool's task never starts", [] { Hooks().HoldPoolTasks(true); }, [] { Hooks().HoldPoolTasks(false); },
       kLoopStartTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arm();
    std::string answer;
    plugin::test::RunWhileTheClockMoves([&] { answer = Run("init", false); });
    c.disarm();
    EXPECT_EQ(answer, InitAnswer(c.answer));
    ExpectNothingLoaded();
    EXPECT_EQ(Hooks().ReportCount(), 0u) << Hooks().Report(0);
    // The console pairs every InitPlugin with a DeinitPlugin, the failed one too.
    EXPECT_EQ(Run("deinit"), "DeinitPlugin()");

    EXPECT_EQ(Run("init"), InitAnswer(0));
    EXPECT_EQ(PoolTaskThreads().size(), 1u);
    EXPECT_TRUE(ClassRegistered(kGuiControllerClsid));
    EXPECT_EQ(Run("deinit"), "DeinitPlugin()");
    ExpectNothingLoaded();
  }
}

}  // namespace
