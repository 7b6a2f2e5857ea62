#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr ULONGLONG kMillisecond = 1000000;
constexpr ULONGLONG kHourMs = 3600000;
// Far from any real reading, so that only the hooks can have put the clock there.
constexpr ULONGLONG kFrozenStart = 5000000000000000000ull;

ULONGLONG RealNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000000000ull + static_cast<ULONGLONG>(now.tv_nsec);
}

LONGLONG Counter() {
  LARGE_INTEGER counter{};
  EXPECT_TRUE(QueryPerformanceCounter(&counter));
  return counter.QuadPart;
}

TEST(MonotonicClock, ReadsClockMonotonicInEveryUnit) {
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 10000000);

  const ULONGLONG before = RealNanoseconds();
  const LONGLONG counter = Counter();
  const ULONGLONG ticks = GetTickCount64();
  const DWORD ticks32 = GetTickCount();
  const ULONGLONG after = RealNanoseconds();
  EXPECT_GE(counter, static_cast<LONGLONG>(before / 100));
  EXPECT_LE(counter, static_cast<LONGLONG>(after / 100));
  EXPECT_GE(ticks, before / kMillisecond);
  EXPECT_LE(ticks, after / kMillisecond);
  EXPECT_GE(ticks32, static_cast<DWORD>(ticks));
  EXPECT_LE(ticks32, static_cast<DWORD>(after / kMillisecond));

  SetLastError(0);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(MonotonicClock, CanBeFrozenAdvancedAndReleased) {
  // 2^32 ms minus 1 ms: the next millisecond wraps the 32-bit tick count.
  constexpr ULONGLONG kBeforeWrap = (0x100000000ull - 1) * kMillisecond;
  {
    pal::test::ScopedMonotonicClock clock(kBeforeWrap);
    EXPECT_EQ(Counter(), static_cast<LONGLONG>(kBeforeWrap / 100));
    EXPECT_EQ(Counter(), static_cast<LONGLONG>(kBeforeWrap / 100));
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
    clock.AdvanceMilliseconds(1);
    EXPECT_EQ(GetTickCount64(), 0x100000000ull);
    EXPECT_EQ(GetTickCount(), 0u);
    clock.Advance(250);
    EXPECT_EQ(Counter(), static_cast<LONGLONG>((kBeforeWrap + kMillisecond + 250) / 100));

    ULONGLONG seenByOtherThread = 0;
    std::thread([&] { seenByOtherThread = GetTickCount64(); }).join();
    EXPECT_EQ(seenByOtherThread, 0x100000000ull);
  }
  const ULONGLONG before = RealNanoseconds();
  EXPECT_GE(Counter(), static_cast<LONGLONG>(before / 100));
}

TEST(MonotonicClock, AdvancingTheRealClockFreezesItFirst) {
  const ULONGLONG before = RealNanoseconds();
  {
    pal::test::ScopedMonotonicClock clock;
    const LONGLONG frozen = Counter();
    EXPECT_GE(frozen, static_cast<LONGLONG>(before / 100));
    EXPECT_EQ(Counter(), frozen);
  }
  pal::test::AdvanceMonotonicClock(kHourMs * kMillisecond);
  const ULONGLONG first = GetTickCount64();
  EXPECT_GE(first, before / kMillisecond + kHourMs);
  EXPECT_EQ(GetTickCount64(), first);
  pal::test::UseRealMonotonicClock();
  EXPECT_LT(GetTickCount64(), first);
}

// Each waitable kind: something to wait on, and the way to signal it.
struct WaitableKind {
  const char* name;
  bool isThread;
  HANDLE (*create)(HANDLE gate);
  void (*signal)(HANDLE object, HANDLE gate);
};

unsigned __stdcall WaitForGate(void* gate) {
  return WaitForSingleObject(static_cast<HANDLE>(gate), INFINITE);
}

const WaitableKind kKinds[] = {
    {"AutoResetEvent", false, [](HANDLE) { return CreateEventW(nullptr, FALSE, FALSE, nullptr); },
     [](HANDLE object, HANDLE) { EXPECT_TRUE(SetEvent(object)); }},
    {"ManualResetEvent", false, [](HANDLE) { return CreateEventW(nullptr, TRUE, FALSE, nullptr); },
     [](HANDLE object, HANDLE) { EXPECT_TRUE(SetEvent(object)); }},
    {"Semaphore", false, [](HANDLE) { return CreateSemaphoreW(nullptr, 0, 1, nullptr); },
     [](HANDLE object, HANDLE) { EXPECT_TRUE(ReleaseSemaphore(object, 1, nullptr)); }},
    {"Thread", true,
     [](HANDLE gate) { return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitForGate, gate, 0, nullptr)); },
     [](HANDLE, HANDLE gate) { EXPECT_TRUE(SetEvent(gate)); }},
};

class FrozenClockWait : public ::testing::TestWithParam<WaitableKind> {
 protected:
  void SetUp() override {
    gate_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(gate_, nullptr);
    object_ = GetParam().create(gate_);
    ASSERT_NE(object_, nullptr);
  }

  void TearDown() override {
    // A thread under test must end before its gate goes.
    EXPECT_TRUE(SetEvent(gate_));
    if (GetParam().isThread) {
    EXPECT_EQ(WaitForSingleObject(object_, INFINITE), WAIT_OBJECT_0);
  }
    EXPECT_TRUE(CloseHandle(object_));
    EXPECT_TRUE(CloseHandle(gate_));
  }

  // Starts a wait with `milliseconds` on another thread; it records its result and the tick count it saw then.
  void StartWaiter(DWORD milliseconds) {
    waiter_ = std::thread([this, milliseconds] {
      result_ = WaitForSingleObject(object_, milliseconds);
      ticksAtReturn_ = GetTickCount64();
    });
  }

  void JoinWaiter() { waiter_.join(); }

  HANDLE gate_ = nullptr;
  HANDLE object_ = nullptr;
  std::thread waiter_;
  std::atomic<DWORD> result_{WAIT_FAILED};
  std::atomic<ULONGLONG> ticksAtReturn_{0};
};

TEST_P(FrozenClockWait, TimesOutOnlyWhenTheClockReachesTheDeadline) {
  pal::test::ScopedMonotonicClock clock(kFrozenStart);
  StartWaiter(kHourMs);
  pal::test::WaitForMonotonicClockWaiters(1);
  // Wakes the waiter, which must find its deadline still ahead and wait on.
  clock.AdvanceMilliseconds(kHourMs - 1);
  clock.AdvanceMilliseconds(1);
  JoinWaiter();
  EXPECT_EQ(result_, WAIT_TIMEOUT);
  // Returned after the second move, not the first.
  EXPECT_EQ(ticksAtReturn_, kFrozenStart / kMillisecond + kHourMs);
  // The object kept its state: still unsignalled.
  EXPECT_EQ(WaitForSingleObject(object_, 0), WAIT_TIMEOUT);
}

TEST_P(FrozenClockWait, ASignalEndsTheWaitWithoutMovingTheClock) {
  pal::test::ScopedMonotonicClock clock(kFrozenStart);
  StartWaiter(kHourMs);
  pal::test::WaitForMonotonicClockWaiters(1);
  GetParam().signal(object_, gate_);
  JoinWaiter();
  EXPECT_EQ(result_, WAIT_OBJECT_0);
  EXPECT_EQ(ticksAtReturn_, kFrozenStart / kMillisecond);
}

TEST_P(FrozenClockWait, ZeroTimeOutPolls) {
  pal::test::ScopedMonotonicClock clock(kFrozenStart);
  EXPECT_EQ(WaitForSingleObject(object_, 0), WAIT_TIMEOUT);
  GetParam().signal(object_, gate_);
  // A thread's end follows its gate: wait for it without a time-out.
  if (GetParam().isThread) {
    EXPECT_EQ(WaitForSingleObject(object_, INFINITE), WAIT_OBJECT_0);
  }
  EXPECT_EQ(WaitForSingleObject(object_, 0), WAIT_OBJECT_0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FrozenClockWait, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A thread reads the clock, works out its time-out and only then waits: an advance in between
// counts for that wait, as real time passing would; once.
TEST(FrozenClockWaitStart, AWaitCountsFromTheThreadsLastReading) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  pal::test::ScopedMonotonicClock clock(kFrozenStart);
  const ULONGLONG read = GetTickCount64();
  clock.AdvanceMilliseconds(10);
  EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount64(), read + 10);

  // The reading served its wait: the next one counts from the clock.
  std::thread later([&] { EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT); });
  pal::test::WaitForMonotonicClockWaiters(1);
  clock.AdvanceMilliseconds(10);
  later.join();
  EXPECT_TRUE(CloseHandle(event));
}

TEST(FrozenClockWaitSwitch, GoingBackToTheRealClockWakesWaitsWhoseDeadlinePassed) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  DWORD result = WAIT_FAILED;
  {
    // Two seconds behind the real clock: a one-second wait is already late on it.
    pal::test::ScopedMonotonicClock clock(RealNanoseconds() - 2000 * kMillisecond);
    std::thread waiter([&] { result = WaitForSingleObject(event, 1000); });
    pal::test::WaitForMonotonicClockWaiters(1);
    pal::test::UseRealMonotonicClock();
    waiter.join();
  }
  EXPECT_EQ(result, WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(FrozenClockWaitSwitch, FreezingWakesARealClockWaitOntoTheFrozenDeadline) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] { result = WaitForSingleObject(event, kHourMs); });
  pal::test::WaitForMonotonicClockWaiters(1);
  {
    // Begun on the real clock an hour from now; the frozen clock passes that deadline at once.
    pal::test::ScopedMonotonicClock clock(RealNanoseconds() + 2 * kHourMs * kMillisecond);
    waiter.join();
  }
  EXPECT_EQ(result, WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
