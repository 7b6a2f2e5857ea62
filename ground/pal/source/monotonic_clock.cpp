#include "internal.h"

#include "test_seam.h"

#include <time.h>

#include <cstdint>
#include <utility>

namespace pal::detail {

namespace {

constexpr ULONGLONG kNanosecondsPerCounterTick = 100;
constexpr LONGLONG kCounterFrequency = 1000000000 / kNanosecondsPerCounterTick;
constexpr ULONGLONG kNanosecondsPerMillisecond = 1000000;

constinit std::atomic<bool> g_frozen{false};
constinit std::atomic<ULONGLONG> g_frozenTime{0};
// Bumped whenever the clock is set rather than advanced: readings of an earlier setting are void.
constinit std::atomic<std::uint64_t> g_setting{0};

// The last frozen reading this thread was given, until a timed wait starts from it.
struct Reading {
  std::uint64_t setting = 0;
  ULONGLONG time = 0;
  bool pending = false;
};
thread_local Reading t_reading;

// The waits that a change of the clock must wake (see ClockWaiter). Never destroyed: detached
// threads may still wait while the process exits.
struct ClockWaiters {
  tsa::Mutex mutex;
  ClockWaiter* first TSA_GUARDED_BY(mutex) = nullptr;
  std::size_t count TSA_GUARDED_BY(mutex) = 0;
  // Tells a test that a wait began; only a test that waits for waiters ever sleeps on it.
  std::condition_variable added;
};

ClockWaiters& TheClockWaiters() {
  static ClockWaiters* const waiters = new ClockWaiters;
  return *waiters;
}

void Freeze(ULONGLONG nanoseconds) noexcept {
  g_setting.fetch_add(1, std::memory_order_relaxed);
  g_frozenTime.store(nanoseconds, std::memory_order_relaxed);
  g_frozen.store(true, std::memory_order_release);
}

}  // namespace

ULONGLONG RealMonotonicTime() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000000000ull + static_cast<ULONGLONG>(now.tv_nsec);
}

std::optional<ULONGLONG> FrozenMonotonicTime() noexcept {
  if (!g_frozen.load(std::memory_order_acquire)) return std::nullopt;
  return g_frozenTime.load(std::memory_order_relaxed);
}

ULONGLONG CallerMonotonicTime() noexcept {
  const std::optional<ULONGLONG> frozen = FrozenMonotonicTime();
  if (!frozen) return RealMonotonicTime();
  t_reading = {g_setting.load(std::memory_order_relaxed), *frozen, true};
  return *frozen;
}

// A caller reads the clock, works out a time-out and then waits; on a real clock the time-out
// counts from about that reading. A frozen clock advanced in between must not be lost, or the
// wait would start late by the whole advance and never end.
ULONGLONG WaitStartTime() noexcept {
  const std::optional<ULONGLONG> frozen = FrozenMonotonicTime();
  const bool pending = std::exchange(t_reading.pending, false);
  if (!frozen) return RealMonotonicTime();
  if (pending && t_reading.setting == g_setting.load(std::memory_order_relaxed) && t_reading.time <= *frozen) {
    return t_reading.time;
  }
  return *frozen;
}

// A waiter reads the clock under its object's lock, so taking that lock after the store means
// it either sees the new time or is already asleep and gets the notification.
void WakeClockWaiters() {
  ClockWaiters& waiters = TheClockWaiters();
  tsa::Lock lock(waiters.mutex);
  for (ClockWaiter* waiter = waiters.first; waiter != nullptr; waiter = waiter->next_) {
    waiter->object_.WakeForClockChange();
  }
}

ClockWaiter::ClockWaiter(Waitable& object) : object_(object) {
  ClockWaiters& waiters = TheClockWaiters();
  tsa::Lock lock(waiters.mutex);
  next_ = waiters.first;
  if (next_ != nullptr) next_->previous_ = this;
  waiters.first = this;
  ++waiters.count;
  waiters.added.notify_all();
}

ClockWaiter::~ClockWaiter() {
  ClockWaiters& waiters = TheClockWaiters();
  tsa::Lock lock(waiters.mutex);
  if (previous_ != nullptr) {
    previous_->next_ = next_;
  } else {
    waiters.first = next_;
  }
  if (next_ != nullptr) next_->previous_ = previous_;
  --waiters.count;
}

}  // namespace pal::detail

using namespace pal::detail;

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (lpPerformanceCount == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(CallerMonotonicTime() / kNanosecondsPerCounterTick);
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (lpFrequency == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpFrequency->QuadPart = kCounterFrequency;
  return TRUE;
}

ULONGLONG WINAPI GetTickCount64() {
  return CallerMonotonicTime() / kNanosecondsPerMillisecond;
}

DWORD WINAPI GetTickCount() {
  return static_cast<DWORD>(GetTickCount64());
}

namespace pal::detail::seam {

void SetMonotonicClock(ULONGLONG nanoseconds) {
  Freeze(nanoseconds);
  WakeClockWaiters();
}

void AdvanceMonotonicClock(ULONGLONG nanoseconds) {
  if (!g_frozen.load(std::memory_order_acquire)) Freeze(RealMonotonicTime());
  g_frozenTime.fetch_add(nanoseconds, std::memory_order_relaxed);
  WakeClockWaiters();
}

void UseRealMonotonicClock() {
  g_setting.fetch_add(1, std::memory_order_relaxed);
  g_frozen.store(false, std::memory_order_release);
  WakeClockWaiters();
}

void WaitForMonotonicClockWaiters(std::size_t count) {
  ClockWaiters& waiters = TheClockWaiters();
  tsa::UniqueLock lock(waiters.mutex);
  waiters.added.wait(lock.native(), [&]() TSA_REQUIRES(waiters.mutex) { return waiters.count >= count; });
}

}  // namespace pal::detail::seam
