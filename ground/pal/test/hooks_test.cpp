/*
 * Drives the test hooks through ordinary Windows calls and checks what a program would then see:
 * frozen clocks, captured debug text, injected failures and queued messages. Hook state belongs to
 * the process, so worker threads see the same clock and draw on the same failure count. It also
 * outlives a test unless reset, which is why the tests lean on scoped objects and call the reset
 * hook by hand where they have none. The last tests check where the hooks are exported and that
 * unknown names stop the program.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

ULONGLONG Now() {
  FILETIME time{};
  GetSystemTimeAsFileTime(&time);
  // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  return (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

ULONGLONG RealNowFromUnix() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The constant is the span from 1601 to 1970 in 100 ns ticks. One second after the Unix epoch
  // thus gives 116444736010000000. Nanoseconds are cut down to whole ticks.
  return 116444736000000000ull + static_cast<ULONGLONG>(now.tv_sec) * 10000000ull +
         static_cast<ULONGLONG>(now.tv_nsec) / 100;
}

TEST(SystemClock, CountsHundredNanosecondsSince1601) {
  // The layer's reading is bracketed by two direct ones, so the check needs no tolerance however
  // long the thread is paused in between.
  const ULONGLONG before = RealNowFromUnix();
  const ULONGLONG now = Now();
  const ULONGLONG after = RealNowFromUnix();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(SystemClock, CanBeFrozenAdvancedAndReleased) {
  // 2001-01-01 00:00:00 UTC.
  constexpr ULONGLONG kFixed = 126227808000000000ull;
  {
    // The inner block ends the freeze before the real clock is compared below.
    pal::test::ScopedSystemClock clock(kFixed);
    EXPECT_EQ(Now(), kFixed);
    EXPECT_EQ(Now(), kFixed);
    clock.Advance(10000000);
    EXPECT_EQ(Now(), kFixed + 10000000);
    clock.Advance(-5);
    EXPECT_EQ(Now(), kFixed + 10000000 - 5);

    // A plain variable is enough, because join() finishes the write before the value is read.
    ULONGLONG seenByOtherThread = 0;
    std::thread([&] { seenByOtherThread = Now(); }).join();
    EXPECT_EQ(seenByOtherThread, kFixed + 10000000 - 5);
  }
  const ULONGLONG before = RealNowFromUnix();
  EXPECT_GE(Now(), before);
}

TEST(SystemClock, AdvancingTheRealClockFreezesItFirst) {
  const ULONGLONG before = RealNowFromUnix();
  // 3600 seconds times 10,000,000 ticks gives 36000000000.
  pal::test::AdvanceSystemClock(36000000000ll);  // one hour
  const ULONGLONG first = Now();
  EXPECT_GE(first, before + 36000000000ull);
  EXPECT_EQ(Now(), first);
  // No scope undoes this advance, so without the call later tests would run on a frozen clock. The
  // real time is then about an hour behind first, which the last check uses as proof of the
  // release.
  pal::test::UseRealSystemClock();
  EXPECT_LT(Now(), first);
}

TEST(DebugOutput, CaptureCollectsNarrowAndWideTextAsUtf8) {
  pal::test::ScopedDebugCapture capture;
  OutputDebugStringA("narrow \xC3\xA9\n");
  OutputDebugStringW(u"wide \U0001F600\n");
  // The escape stops at "!", which is not a hex digit. The lone surrogate comes out as EF BF BD,
  // the UTF-8 form of U+FFFD, while the valid pair above becomes the four bytes F0 9F 98 80.
  OutputDebugStringW(u"lone \xD800!");  // an unpaired surrogate cannot be encoded
  // A null pointer adds nothing to the capture and does not crash.
  OutputDebugStringA(nullptr);
  OutputDebugStringW(nullptr);
  EXPECT_EQ(capture.Take(), "narrow \xC3\xA9\nwide \xF0\x9F\x98\x80\nlone \xEF\xBF\xBD!");
  EXPECT_EQ(capture.Take(), "");

  OutputDebugStringW(u"again \U0001F600");
  EXPECT_EQ(capture.TakeW(), u"again \U0001F600");
}

TEST(DebugOutput, NothingIsKeptOutsideACapture) {
  OutputDebugStringA("dropped");
  pal::test::ScopedDebugCapture capture;
  EXPECT_EQ(capture.Take(), "");
}

TEST(DebugOutput, ConcurrentWritersLoseNothing) {
  pal::test::ScopedDebugCapture capture;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([] {
      for (int i = 0; i < 100; ++i) {
        OutputDebugStringA("x");
      }
    });
  }
  for (auto& writer : writers) {
    writer.join();
  }
  // Four threads write 100 characters each. They are all alike, so the result depends on the
  // number kept and not on the order.
  EXPECT_EQ(capture.Take(), std::string(400, 'x'));
}

TEST(FailureInjection, FailsExactlyTheRequestedNumberOfCalls) {
  pal::test::ScopedFailure failure("CreateEventW", ERROR_ACCESS_DENIED, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr) << i;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  // The three failures are used up, so the fourth call reaches the real function.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(event, nullptr);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(FailureInjection, ScopeEndCancelsWhatIsLeftAndOtherFunctionsAreUntouched) {
  {
    pal::test::ScopedFailure failure("SetEvent", ERROR_ACCESS_DENIED, 5);
    EXPECT_EQ(pal::test::PendingFailures("SetEvent"), 5u);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // ResetEvent succeeds and takes nothing from the count; the SetEvent call after it brings 5
    // down to 4.
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(pal::test::PendingFailures("SetEvent"), 4u);
    EXPECT_TRUE(CloseHandle(event));
  }
  // Four failures were still armed when the scope ended, and its destructor cancelled them.
  EXPECT_EQ(pal::test::PendingFailures("SetEvent"), 0u);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_TRUE(CloseHandle(event));
}

TEST(FailureInjection, ConcurrentCallersShareTheCount) {
  pal::test::ScopedFailure failure("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY, 100);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        void* block = HeapAlloc(GetProcessHeap(), 0, 8);
        if (block == nullptr) {
          ++failures;
        } else {
          HeapFree(GetProcessHeap(), 0, block);
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // The threads make 4 × 50 = 200 calls, twice the armed count. Exactly 100 must fail, however
  // they are spread over the threads.
  EXPECT_EQ(failures, 100);
}

TEST(FailureInjection, ClearAllCancelsFailuresAndAbandonedWaits) {
  pal::test::FailNext("TlsAlloc", ERROR_NO_MORE_ITEMS, 2);
  pal::test::AbandonNextWait();
  pal::test::ClearAllFailures();
  const DWORD index = TlsAlloc();
  EXPECT_NE(index, TLS_OUT_OF_INDEXES);
  EXPECT_TRUE(TlsFree(index));
  // The event starts signalled, so a wait of zero milliseconds succeeds at once unless the
  // abandoned wait is still armed.
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(ThreadQueueHook, CountsWhatWaitsAndKnowsThreadsWithoutAQueue) {
  const DWORD self = GetCurrentThreadId();
  // 99 is a value the hook would not give here, so the checks prove that count was written.
  std::size_t count = 99;
  ASSERT_TRUE(PostThreadMessageA(self, WM_APP, 0, 0));
  ASSERT_TRUE(PostThreadMessageA(self, WM_QUIT, 0, 0));
  EXPECT_TRUE(pal::test::QueuedMessages(self, count));
  EXPECT_EQ(count, 2u);
  MSG message{};
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
  EXPECT_TRUE(pal::test::QueuedMessages(self, count));
  EXPECT_EQ(count, 1u);
  // GetMessageA returns FALSE for WM_QUIT but still removes it, so the queue goes from 1 to 0.
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), FALSE);
  EXPECT_TRUE(pal::test::QueuedMessages(self, count));
  EXPECT_EQ(count, 0u);

  std::atomic<DWORD> idle{0};
  // This thread ends without using messages, so its id has no queue behind it.
  std::thread([&] { idle = GetCurrentThreadId(); }).join();
  count = 99;
  EXPECT_FALSE(pal::test::QueuedMessages(idle, count));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(pal::test::QueuedMessages(0, count));
}

// Production code cannot reach the hooks: the layer's library defines none of them, and only
// the test library (loaded here) does.
TEST(TestHooksLibrary, TheLayerExportsNoHook) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&GetLastError), &info), 0);
  // RTLD_NOLOAD returns the library already in the process, found from the address of
  // GetLastError, and does not load another. It still takes a reference, which dlclose gives back.
  void* layer = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(layer, nullptr) << info.dli_fname;
  EXPECT_NE(dlsym(layer, "GetLastError"), nullptr);
  // These are mangled names that encode the parameter types, so a changed signature needs a new
  // string here. The RTLD_DEFAULT lookup guards against a stale one, which would otherwise pass as
  // "not exported".
  for (const char* hook : {"_ZN3pal4test8FailNextESt17basic_string_viewIcSt11char_traitsIcEEjj",
                           "_ZN3pal4test14SetSystemClockEm", "_ZN3pal4test17SetMonotonicClockEm",
                           "pal_attach_test_hooks"}) {
    EXPECT_EQ(dlsym(layer, hook), nullptr) << hook;
    EXPECT_NE(dlsym(RTLD_DEFAULT, hook), nullptr) << hook;
  }
  dlclose(layer);
}

// A misspelt name would arm nothing and let the test pass untested: the hook stops the program.
TEST(FailureInjectionDeathTest, NamesTheLayerDoesNotKnowStopTheTest) {
  // In this style the child process starts the test program afresh instead of continuing from a
  // fork, which suits a program whose other tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Names must match exactly: "heapalloc" fails on case, and "CreateEvent" lacks the W of the real
  // function.
  for (const char* name : {"HeapAloc", "heapalloc", "CreateEvent", "", "GetTickCount"}) {
    EXPECT_DEATH(pal::test::FailNext(name, ERROR_NOT_ENOUGH_MEMORY), "FailNext refuses") << name;
  }
  EXPECT_DEATH(pal::test::ScopedFailure("CreateSemaphore", ERROR_NOT_ENOUGH_MEMORY), "FailNext refuses");
  EXPECT_DEATH(pal::test::PendingFailures("HeapAloc"), "PendingFailures refuses");
  EXPECT_DEATH(pal::test::ClearFailure("HeapAloc"), "FailNext refuses");
  // A known module with an unknown function is refused, and so is an unknown module with a
  // familiar function.
  EXPECT_DEATH(pal::test::HideSystemFunction("kernel32.dll", "GetTickCount32"), "HideSystemFunction refuses");
  EXPECT_DEATH(pal::test::HideSystemFunction("kernel33.dll", "GetLastError"), "HideSystemFunction refuses");

  // The death statements ran in child processes, so this process can still arm a known name.
  pal::test::ScopedFailure known("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY, 2);
  EXPECT_EQ(pal::test::PendingFailures("HeapAlloc"), 2u);
}

}  // namespace
