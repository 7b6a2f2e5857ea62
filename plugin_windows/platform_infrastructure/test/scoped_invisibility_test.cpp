// The invisible-thread guard against the runtime's task manager, whose answers a test handler sets.
#include <platform_infrastructure/scoped_invisibility.h>

#include <quindle/exports.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include "root_fixture.h"

#include <pal/windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using ScopedInvisibility::BySendMsg::Parametrized;

// Both prefixes stop right before the code, so ExpectFailureLine can append the code as text and
// compare the start of the traced line.
constexpr char kStealthLine[] =
    "common_utils\tScopedInvisibility::BySendMsg::Parametrized::stealth: can't register invisible thread, err = ";
constexpr char kUnregisterLine[] =
    "common_utils\tScopedInvisibility::BySendMsg::Parametrized::~Parametrized: can't unregister invisible thread, "
    "err = ";

// What the task manager got with one message, and what it answers.
struct Received {
  // Starts as 1, the answer that counts as success without a trace line, so a test sets it only to
  // provoke something else.
  tERROR reply = 1;
  int count = 0;
  const void* buffer = nullptr;
  tDWORD* length = nullptr;
  // Copied while the message is being handled, because the payload belongs to the guard and is
  // gone once the guard is destroyed.
  tDWORD threadId = 0;
};

// The context is the Received given to Handle, which this handler overwrites with each message
// while the count goes up. The buffer address is kept for identity checks and is not read again
// later. A message without a buffer leaves thread id 0.
tERROR Answer(void* context, hOBJECT, tDWORD, tDWORD, hOBJECT, void* buffer, tDWORD* length) {
  auto& received = *static_cast<Received*>(context);
  ++received.count;
  received.buffer = buffer;
  received.length = length;
  received.threadId = buffer != nullptr ? static_cast<const cFSSyncRequest*>(buffer)->ThreadId : 0;
  return received.reply;
}

struct TraceLine {
  std::string text;
  tDWORD level;
  bool tagged;
};

// Gives each test a real task manager as message target and an empty trace and message log. Tests
// install handlers that write into their own locals, look at the log, and leave the removal of the
// handlers to TearDown.
class ScopedInvisibilityTest : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(g_QuindleRoot->CreateObjectQuick(&taskManager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0),
              quindle::kOk);
    // Comes after the task manager is created, so that nothing its creation traced or sent is
    // counted by a test that expects an exact number of lines or messages.
    QuindleTestHooks()->Reset();
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    // The handlers' context points to locals of the test body, which no longer exist here, so both
    // are removed before closing the task manager could send anything.
    for (tDWORD id : {quindle::kMsgRegisterInvisibleThread, quindle::kMsgUnregisterInvisibleThread}) {
      QuindleTestHooks()->SetMessageHandler(quindle::kMsgClassInvisibleThread, id, nullptr, nullptr);
    }
    // Still null when SetUp failed to create the object, because the test framework runs TearDown
    // in that case too.
    if (taskManager_ != nullptr) QlSystemOf(taskManager_)->CloseObject();
    SettingsCatalogueFixture::TearDown();
  }

  // Passes the address of the record, so the record has to outlive every message of this id. Tests
  // therefore declare it before the guard, whose destructor sends one as well.
  static void Handle(tDWORD id, Received& received) {
    QuindleTestHooks()->SetMessageHandler(quindle::kMsgClassInvisibleThread, id, Answer, &received);
  }

  static std::vector<TraceLine> Lines() {
    std::vector<TraceLine> lines;
    const QlTestHooks& hooks = *QuindleTestHooks();
    for (std::size_t i = 0; i < hooks.TraceCount(); ++i) {
      tDWORD level = 0;
      lines.push_back({hooks.TraceLine(i, nullptr, &level), level, hooks.TraceTagged(i)});
    }
    return lines;
  }

  // The one line of a failed answer, tagged at level 300, or none.
  static void ExpectFailureLine(bool traced, const std::string& prefix, tERROR reply) {
    // Looks at the whole trace, not just the newest line, so a caller that checks several cases
    // has to reset the hooks before each one.
    const std::vector<TraceLine> lines = Lines();
    ASSERT_EQ(lines.size(), traced ? 1u : 0u);
    if (!traced) return;
    char code[16];
    // The code is written as eight lower-case digits: reply 2 becomes 0x00000002 and 0x800000C5
    // becomes 0x800000c5. With the terminator that takes 11 of the 16 characters.
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(reply));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Whatever follows the code is left open, and a mismatch prints the full line.
    EXPECT_EQ(lines[0].text.rfind(prefix + code, 0), 0u) << lines[0].text;
    EXPECT_EQ(lines[0].level, 300u);
    EXPECT_TRUE(lines[0].tagged);
  }

  hOBJECT taskManager_ = nullptr;
};

TEST_F(ScopedInvisibilityTest, WithoutTaskManagerNothingIsSentAndTheLackIsTraced) {
  {
    // The scope ends before the log is read, so the empty message log and the single line cover
    // the destructor as well as the constructor.
    Parametrized guard(nullptr);
    EXPECT_EQ(guard.Result(), static_cast<uvo::result_t>(0x80000001u));
    EXPECT_EQ(guard.Request().ThreadId, 0xFFFFFFFFu);
  }
  EXPECT_EQ(QuindleTestHooks()->MessageLog(nullptr, 0), 0u);
  const std::vector<TraceLine> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "common_utils\tcan't register invisible thread, no TM");
  EXPECT_EQ(lines[0].level, 300u);
  EXPECT_TRUE(lines[0].tagged);
}

// The registration's answer: only 1 is success without a line; 2 (nobody handled it) is kept
// apart from 0, which is traced although it counts as success.
TEST_F(ScopedInvisibilityTest, RegistrationAnswersBecomeResultsAndLines) {
  struct Case {
    tERROR reply;
    uvo::result_t result;
    bool traced;
  };
  // Some codes are translated and some pass through: 0x800000C5 comes back as 0x8000004C, while
  // 0x80000041 stays as it is.
  const Case cases[] = {
      {1, 0, false},
      {2, static_cast<uvo::result_t>(0x8000004Au), true},
      {0, 0, true},
      {static_cast<tERROR>(0x800000C5u), static_cast<uvo::result_t>(0x8000004Cu), true},
      {static_cast<tERROR>(0x80000041u), static_cast<uvo::result_t>(0x80000041u), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    QuindleTestHooks()->Reset();
    Received registered;
    registered.reply = c.reply;
    Handle(quindle::kMsgRegisterInvisibleThread, registered);
    {
      Parametrized guard(taskManager_);
      EXPECT_EQ(guard.Result(), c.result);
      EXPECT_EQ(registered.count, 1);
      // Compares addresses: the task manager gets the guard's own request object, not a copy, and
      // the length argument is the runtime's shared length word.
      EXPECT_EQ(registered.buffer, &guard.Request());
      EXPECT_EQ(registered.length, quindle::SerializableLengthWord());
      EXPECT_EQ(registered.threadId, GetCurrentThreadId());
      EXPECT_EQ(guard.Request().ThreadId, GetCurrentThreadId());
    }
    // Runs after the guard is gone. The unregistration has no handler here and adds no line, so at
    // most the registration's line is in the trace.
    ExpectFailureLine(c.traced, kStealthLine, c.reply);
  }
}

TEST_F(ScopedInvisibilityTest, PayloadNamesTheThreadThatBuildsTheGuard) {
  Received registered;
  Handle(quindle::kMsgRegisterInvisibleThread, registered);
  tDWORD builder = 0;
  std::thread other([&] {
    builder = GetCurrentThreadId();
    Parametrized guard(taskManager_);
  });
  // Joining first makes it safe to read builder and the record, which the other thread wrote, and
  // ensures that its guard has been destroyed.
  other.join();
  EXPECT_EQ(registered.count, 1);
  EXPECT_EQ(registered.threadId, builder);
  EXPECT_NE(builder, GetCurrentThreadId());
}

// Destruction sends the unregistration with the very payload of the registration.
TEST_F(ScopedInvisibilityTest, DestructionUnregistersWithTheSamePayload) {
  struct Case {
    tERROR reply;
    bool traced;
  };
  for (const Case& c : {Case{1, false}, Case{2, true}, Case{static_cast<tERROR>(0x800000C5u), true}}) {
    SCOPED_TRACE(c.reply);
    QuindleTestHooks()->Reset();
    // Both records stand outside the guard's scope, since the unregistration is written into the
    // second one while the guard is being destroyed.
    Received registered;
    Received unregistered;
    unregistered.reply = c.reply;
    Handle(quindle::kMsgRegisterInvisibleThread, registered);
    Handle(quindle::kMsgUnregisterInvisibleThread, unregistered);
    // Keeps the address beyond the guard's life; it is compared below but not dereferenced.
    const void* payload = nullptr;
    {
      Parametrized guard(taskManager_);
      payload = &guard.Request();
      // Still zero while the guard lives, which ties the message counted below to the destructor.
      EXPECT_EQ(unregistered.count, 0);
      EXPECT_EQ(guard.Result(), 0);
    }
    EXPECT_EQ(unregistered.count, 1);
    EXPECT_EQ(unregistered.buffer, payload);
    EXPECT_EQ(unregistered.length, quindle::SerializableLengthWord());
    EXPECT_EQ(unregistered.threadId, GetCurrentThreadId());

    // Has room for more than the two expected entries, so a surplus message would show in the
    // returned count.
    QlMessageLogEntry log[4] = {};
    ASSERT_EQ(QuindleTestHooks()->MessageLog(log, 4), 2u);
    EXPECT_EQ(log[0].msgId, quindle::kMsgRegisterInvisibleThread);
    EXPECT_EQ(log[1].msgId, quindle::kMsgUnregisterInvisibleThread);
    EXPECT_EQ(log[1].target, taskManager_);

    ExpectFailureLine(c.traced, kUnregisterLine, c.reply);
  }
}

// Without a handler of its own the task manager takes both messages.
TEST_F(ScopedInvisibilityTest, TheRuntimesTaskManagerTakesBothMessages) {
  {
    Parametrized guard(taskManager_);
    EXPECT_EQ(guard.Result(), 0);
  }
  QlMessageLogEntry log[4] = {};
  ASSERT_EQ(QuindleTestHooks()->MessageLog(log, 4), 2u);
  // The runtime's own answer is 1, the same value Received starts with, so the handlers of the
  // other tests imitate the normal case by default.
  EXPECT_EQ(log[0].result, 1);
  EXPECT_EQ(log[1].result, 1);
  EXPECT_EQ(QuindleTestHooks()->TraceCount(), 0u);
}

}  // namespace
