/*
 * Tests the small Windows helpers: environment expansion, the holders for threads, handles and
 * thread-local slots, the scope guard, file name splitting, directory attributes and bounded
 * formatting. System failures are produced by scoped hooks that make a named system function fail
 * with a chosen error, so the mapping to result codes can be checked. The thread tests use tasks
 * that count their runs and releases, which shows who gives a task back and when.
 */
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/scope_guard.h>
#include <component/uvo/system/base/environment.h>
#include <component/uvo/system/base/file_name.h>
#include <component/uvo/system/base/handle.h>
#include <component/uvo/system/base/safe_format.h>
#include <component/uvo/system/base/thread.h>
#include <component/uvo/system/base/thread_local_slot.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

using uvo::types::u16string_t;

std::u16string_view View(const u16string_t& text) { return {text.data(), text.size()}; }

// Sets environment variables for one test and removes them afterwards.
class EnvironmentExpansion : public testing::Test {
 protected:
  void SetUp() override {
    Set(u"UVO_ERRORS_TEST_A", u"alpha");
    Set(u"UVO_ERRORS_TEST_B", u"beta");
    Set(u"UVO_ERRORS_TEST_REF", u"%UVO_ERRORS_TEST_A%");
  }
  // The environment belongs to the whole process, so what stays set would reach later tests. A
  // null value removes the variable.
  void TearDown() override {
    for (const char16_t* name : {u"UVO_ERRORS_TEST_A", u"UVO_ERRORS_TEST_B", u"UVO_ERRORS_TEST_REF"}) {
      SetEnvironmentVariableW(name, nullptr);
    }
    pal::test::ClearAllFailures();
  }
  // A failed ASSERT leaves just this helper, so SetUp goes on with the next variable. The recorded
  // fatal failure then keeps the test body from running.
  static void Set(const char16_t* name, const char16_t* value) { ASSERT_TRUE(SetEnvironmentVariableW(name, value)); }
};

TEST_F(EnvironmentExpansion, EachReferenceIsExpandedOnItsOwn) {
  struct Case {
    const char16_t* source;
    const char16_t* expected;
    uvo::result_t result;
  };
  // The result is sFalse as soon as one percent sign of the source is left unresolved, even if
  // other references were replaced. It is sOk when all were replaced or there were none. Percent
  // signs that come from an inserted value do not count.
  const Case cases[] = {
      {u"x %UVO_ERRORS_TEST_A% y %UVO_ERRORS_TEST_MISSING% z", u"x alpha y %UVO_ERRORS_TEST_MISSING% z", uvo::sFalse},
      {u"%UVO_ERRORS_TEST_A%%UVO_ERRORS_TEST_B%", u"alphabeta", uvo::sOk},
      {u"100%", u"100%", uvo::sFalse},
      {u"a %% b", u"a %% b", uvo::sFalse},
      {u"%UVO_ERRORS_TEST_A% 50% off", u"alpha 50% off", uvo::sFalse},
      // A value that holds a reference is inserted as it is.
      {u"[%UVO_ERRORS_TEST_REF%]", u"[%UVO_ERRORS_TEST_A%]", uvo::sOk},
      {u"plain text", u"plain text", uvo::sOk},
      {u"", u"", uvo::sOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // Starts with old text so that each case, the empty source included, proves that the target is
    // replaced and not appended to.
    u16string_t target(u"previous");
    EXPECT_EQ(uvo::ExpandEnvironmentVariables(u16string_t(c.source), target), c.result);
    EXPECT_EQ(View(target), std::u16string_view(c.expected));
  }
}

TEST_F(EnvironmentExpansion, SourceMayBeTheTarget) {
  // Both parameters refer to the same object, so the functions must not overwrite text that they
  // still have to read.
  u16string_t text(u"<%UVO_ERRORS_TEST_A%>");
  EXPECT_EQ(uvo::ExpandEnvironmentVariables(text, text), uvo::sOk);
  EXPECT_EQ(View(text), u"<alpha>");

  u16string_t whole(u"<%UVO_ERRORS_TEST_B%>");
  EXPECT_EQ(uvo::ExpandEnvironmentString(whole, whole), uvo::sOk);
  EXPECT_EQ(View(whole), u"<beta>");
}

TEST_F(EnvironmentExpansion, FailedExpansionLeavesTargetUnchanged) {
  u16string_t target(u"previous");
  {
    pal::test::ScopedFailure failure("ExpandEnvironmentStringsW", ERROR_NOT_ENOUGH_MEMORY);
    // The source begins with plain text on purpose: if the result were written to the target piece
    // by piece, "a " would already be there when the call fails.
    EXPECT_EQ(uvo::ExpandEnvironmentVariables(u16string_t(u"a %UVO_ERRORS_TEST_A% b"), target), uvo::eOutOfMemory);
  }
  EXPECT_EQ(View(target), u"previous");
}

TEST_F(EnvironmentExpansion, WholeTextExpansionReportsWhetherAnythingChanged) {
  u16string_t target;
  EXPECT_EQ(uvo::ExpandEnvironmentString(u16string_t(u"%UVO_ERRORS_TEST_A%/%UVO_ERRORS_TEST_B%"), target), uvo::sOk);
  EXPECT_EQ(View(target), u"alpha/beta");
  // sFalse is not an error: the text is still delivered, unchanged.
  EXPECT_EQ(uvo::ExpandEnvironmentString(u16string_t(u"%UVO_ERRORS_TEST_MISSING%"), target), uvo::sFalse);
  EXPECT_EQ(View(target), u"%UVO_ERRORS_TEST_MISSING%");
}

TEST_F(EnvironmentExpansion, FailedSystemCallNeverGivesSuccess) {
  u16string_t target;
  // The call fails while the last error says success. Mapping that code alone would report sOk, so
  // the function has to fall back to a general failure.
  pal::test::ScopedFailure failure("ExpandEnvironmentStringsW", ERROR_SUCCESS);
  EXPECT_EQ(uvo::ExpandEnvironmentString(u16string_t(u"%UVO_ERRORS_TEST_A%"), target), uvo::eUnspecified);
}

// Counts what the thread does with it.
class CountingTask final : public uvo::windows::ThreadTask {
 public:
  // The gate is optional and borrowed. When given, it holds the thread inside Run until the test
  // counts it down, so it must outlive the thread.
  explicit CountingTask(std::uint32_t exitCode, std::latch* gate = nullptr, bool throws = false)
      : exitCode_(exitCode), gate_(gate), throws_(throws) {}

  std::uint32_t Run() override {
    // Counted before the wait and the throw, so a run that ends in an exception is counted too.
    ++runs;
    if (gate_ != nullptr) gate_->wait();
    if (throws_) throw std::runtime_error("task failed");
    return exitCode_;
  }
  // Only counts and deletes nothing, because the tests keep these tasks on the stack.
  void Release() override { ++releases; }

  // Atomic because the started thread changes the counters while the test's own thread reads them.
  std::atomic<int> runs{0};
  std::atomic<int> releases{0};

 private:
  std::uint32_t exitCode_;
  std::latch* gate_;
  bool throws_;
};

DWORD JoinAndGetExitCode(const uvo::windows::Thread& thread) {
  // The wait has to come first: for a thread that is still running, GetExitCodeThread succeeds and
  // reports STILL_ACTIVE instead of the final value.
  EXPECT_EQ(WaitForSingleObject(thread.NativeHandle(), INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(thread.NativeHandle(), &exitCode));
  return exitCode;
}

TEST(ThreadHolder, RunsTaskThenReleasesItAndExitsWithItsValue) {
  CountingTask task(42);
  uvo::windows::Thread thread;
  ASSERT_EQ(thread.Start(&task), uvo::sOk);
  EXPECT_NE(thread.Id(), 0u);
  EXPECT_EQ(JoinAndGetExitCode(thread), 42u);
  EXPECT_EQ(task.runs, 1);
  EXPECT_EQ(task.releases, 1);
}

TEST(ThreadHolder, DestructionWaitsForTheThread) {
  std::latch gate(1);
  CountingTask task(7, &gate);
  {
    uvo::windows::Thread thread;
    ASSERT_EQ(thread.Start(&task), uvo::sOk);
    // The gate must open before the holder goes out of scope, or the destructor would wait for a
    // thread that cannot finish. There is no explicit join, so the counts after the block are
    // reliable only because the destructor waited.
    gate.count_down();
  }
  EXPECT_EQ(task.runs, 1);
  EXPECT_EQ(task.releases, 1);
}

// Destroys the holder of its own thread, as an object that its thread releases last does.
class HolderDestroyingTask final : public uvo::windows::ThreadTask {
 public:
  std::uint32_t Run() override {
    // Waits until the test has finished with the holder, since the next statement destroys it.
    started.wait();
    delete holder;
    return 9;
  }
  void Release() override {}

  std::latch started{1};
  // Owned by Run, which deletes it. The test must not touch it once the latch has been counted
  // down.
  uvo::windows::Thread* holder = new uvo::windows::Thread;
};

TEST(ThreadHolder, DestructionOnItsOwnThreadDoesNotWaitForItself) {
  HolderDestroyingTask task;
  ASSERT_EQ(task.holder->Start(&task), uvo::sOk);
  // The holder and its handle vanish while the thread runs. The duplicate keeps the thread object
  // reachable for the wait and the exit code below.
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), task.holder->NativeHandle(), GetCurrentProcess(), &duplicate, 0,
                              FALSE, DUPLICATE_SAME_ACCESS));
  const uvo::windows::Handle thread(duplicate);
  task.started.count_down();
  // The bound only keeps a self-wait from hanging the suite.
  ASSERT_EQ(WaitForSingleObject(thread.get(), 60000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(thread.get(), &exitCode));
  EXPECT_EQ(exitCode, 9u);
}

TEST(ThreadHolder, FailedStartReleasesTaskOnceAndReturnsMappedError) {
  CountingTask task(0);
  uvo::windows::Thread thread;
  {
    pal::test::ScopedFailure failure("_beginthreadex", ERROR_NOT_ENOUGH_MEMORY, 1);
    EXPECT_EQ(thread.Start(&task), uvo::eOutOfMemory);
  }
  EXPECT_EQ(task.runs, 0);
  // Start takes over the task even when it fails: the task never ran, yet it is released exactly
  // once, so a caller must not release it again.
  EXPECT_EQ(task.releases, 1);
  EXPECT_EQ(thread.NativeHandle(), nullptr);
}

TEST(ThreadHolder, FailedStartWithoutErrorStillFails) {
  CountingTask task(0);
  uvo::windows::Thread thread;
  pal::test::ScopedFailure failure("_beginthreadex", ERROR_SUCCESS, 1);
  // The thread was not created but the last error is ERROR_SUCCESS, so the result must not be
  // taken from that code alone.
  EXPECT_EQ(thread.Start(&task), uvo::eUnspecified);
  EXPECT_EQ(task.releases, 1);
}

TEST(ThreadHolder, TaskThatThrowsIsReleasedAndExitCodeCarriesTheFailure) {
  CountingTask task(0, nullptr, /*throws=*/true);
  uvo::windows::Thread thread;
  ASSERT_EQ(thread.Start(&task), uvo::sOk);
  // An exception that left the thread's entry function would end the process. It is caught there
  // and its result code becomes the exit code, and the task is still released.
  EXPECT_EQ(JoinAndGetExitCode(thread), static_cast<DWORD>(uvo::eUnknownException));
  EXPECT_EQ(task.releases, 1);
}

TEST(ThreadHolder, NullTaskIsRefused) {
  uvo::windows::Thread thread;
  EXPECT_EQ(thread.Start(nullptr), uvo::eInvalidArgument);
}

TEST(HandleHolder, ClosesOnDestructionAndReset) {
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  {
    uvo::windows::Handle handle(first);
    handle.reset(second);
    // SetEvent serves as a probe: it fails with ERROR_INVALID_HANDLE once the handle is closed.
    // The first event is closed by reset, the second by the destructor.
    EXPECT_FALSE(SetEvent(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(SetEvent(second));
  }
  EXPECT_FALSE(SetEvent(second));

  HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    uvo::windows::Handle handle(kept);
    uvo::windows::Handle moved(std::move(handle));
    EXPECT_FALSE(handle);
    // After the move the source is empty, and release makes the new holder empty too. Neither
    // destructor closes the event, so the test has to do it.
    EXPECT_EQ(moved.release(), kept);
  }
  EXPECT_TRUE(SetEvent(kept));
  EXPECT_TRUE(CloseHandle(kept));
}

TEST(HandleHolder, CloseAnswersZeroWhenEmptyOrClosedAndTheMappedErrorOtherwise) {
  uvo::windows::Handle handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE raw = handle.get();
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(handle.Close(), uvo::sOk);
  EXPECT_FALSE(handle);
  EXPECT_FALSE(SetEvent(raw)) << "closed";
  // Cleared so that the check after the second Close would notice an error left by a needless
  // system call.
  SetLastError(0);
  EXPECT_EQ(handle.Close(), uvo::sOk) << "nothing held: nothing closed";
  EXPECT_EQ(GetLastError(), 0u);

  // A handle that is no longer open: the Windows error as a code, and the holder lets it go.
  uvo::windows::Handle stale(raw);
  // The value is wrapped again although its handle is closed. No handle may be opened in between,
  // because Windows could reuse the value and Close would then succeed.
  EXPECT_EQ(stale.Close(), uvo::ResultFromWin32Error(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(stale);
  EXPECT_EQ(stale.Close(), uvo::sOk);
}

TEST(ScopeGuard, GivesASetValueBackOnceWhenTheScopeEnds) {
  std::vector<int> released;
  const auto release = [&released](int value) { released.push_back(value); };
  {
    // Zero stands for nothing held, so the second guard releases nothing. Dismiss returns the
    // value and leaves zero behind, which silences the third. Only the 7 is given back.
    uvo::ScopeGuard first(7, release);
    uvo::ScopeGuard unset(0, release);
    uvo::ScopeGuard dismissed(9, release);
    EXPECT_EQ(first.Get(), 7);
    EXPECT_EQ(dismissed.Dismiss(), 9);
    EXPECT_EQ(dismissed.Get(), 0);
  }
  EXPECT_EQ(released, (std::vector<int>{7}));
  try {
    uvo::ScopeGuard guarded(5, release);
    throw std::runtime_error("leaves the scope");
  } catch (const std::runtime_error&) {
  }
  // The 5 was released while the stack was unwound, and the 7 was not released a second time.
  EXPECT_EQ(released, (std::vector<int>{7, 5}));
}

TEST(ThreadLocalSlotHolder, HoldsSlotValueAndMapsAllocationFailure) {
  uvo::windows::ThreadLocalSlot slot;
  EXPECT_FALSE(slot.IsAllocated());
  ASSERT_EQ(slot.Allocate(), uvo::sOk);
  int value = 0;
  ASSERT_TRUE(slot.SetValue(&value));
  EXPECT_EQ(slot.GetValue(), &value);

  uvo::windows::ThreadLocalSlot failing;
  // Set up after the first slot was allocated, so that only the second one meets the failure.
  pal::test::ScopedFailure failure("TlsAlloc", ERROR_NOT_ENOUGH_MEMORY, 1);
  EXPECT_EQ(failing.Allocate(), uvo::eOutOfMemory);
  EXPECT_FALSE(failing.IsAllocated());
  EXPECT_EQ(failing.Index(), TLS_OUT_OF_INDEXES);
}

TEST(FindFileNameStart, PositionAfterLastSeparatorOrDrive) {
  struct Case {
    std::u16string_view path;
    std::size_t start;
  };
  // The last separator wins, whichever of the two kinds it is: in "a\b/c" it is the slash at 3, so
  // the name starts at 4. A colon counts when a drive letter stands before it, so "D:file" gives 2
  // while ":x" gives 0.
  const Case cases[] = {
      {u"D:file", 2}, {u"D:", 2},      {u"a\\b/c", 4},  {u"a/b\\c", 4}, {u"file", 0},
      {u"", 0},       {u"dir\\", 4},   {u"C:\\x\\y.txt", 5}, {u"D", 0},   {u":x", 0},
  };
  for (const Case& c : cases) {
    const char16_t* first = c.path.data();
    EXPECT_EQ(uvo::filesystem::FindFileNameStart(first, first + c.path.size()) - first,
              static_cast<std::ptrdiff_t>(c.start))
        << std::string(c.path.begin(), c.path.end());
  }
}

TEST(IsPlainDirectory, ReparsePointsAreNotPlain) {
  using uvo::filesystem::IsPlainDirectory;
  EXPECT_TRUE(IsPlainDirectory(FILE_ATTRIBUTE_DIRECTORY));
  // Further attributes are allowed beside the directory bit, so a comparison for equality would be
  // wrong.
  EXPECT_TRUE(IsPlainDirectory(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(IsPlainDirectory(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_FALSE(IsPlainDirectory(FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_FALSE(IsPlainDirectory(FILE_ATTRIBUTE_NORMAL));
}

TEST(SafeFormat, StaysInsideBufferAndReportsTruncation) {
  struct Guarded {
    char buffer[8];
    char canary[4];
  };
  // The canary follows the buffer without padding, as both are char arrays, so a write of even one
  // byte too many changes it.
  Guarded g;
  std::memset(&g, 'X', sizeof g);

  EXPECT_EQ(uvo::SafeFormat(g.buffer, "%d-%s", 12, "ab"), 5);
  EXPECT_STREQ(g.buffer, "12-ab");
  EXPECT_EQ(uvo::SafeFormat(g.buffer, "%s", "1234567"), 7);  // exactly fills the buffer
  EXPECT_STREQ(g.buffer, "1234567");
  // Eight characters and the terminator need nine bytes. The text is cut to seven characters,
  // stays terminated, and -1 reports the loss.
  EXPECT_EQ(uvo::SafeFormat(g.buffer, "%s", "12345678"), -1);
  EXPECT_STREQ(g.buffer, "1234567");
  EXPECT_EQ(std::string_view(g.canary, 4), "XXXX");

  // The sized form honours a size smaller than the array.
  std::memset(&g, 'X', sizeof g);
  // A size of 4 leaves room for three digits and the terminator. The byte at index 4 must keep its
  // fill value although the array goes on.
  EXPECT_EQ(uvo::SafeFormat(g.buffer, 4, "%u", 123456u), -1);
  EXPECT_STREQ(g.buffer, "123");
  EXPECT_EQ(g.buffer[4], 'X');
  EXPECT_EQ(uvo::SafeFormat(g.buffer, 0, "%u", 1u), -1);
  // With size 0 not even a terminator may be written, so the '1' of the previous call is still
  // there.
  EXPECT_EQ(g.buffer[0], '1');
}

}  // namespace
