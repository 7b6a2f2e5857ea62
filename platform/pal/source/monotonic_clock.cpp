#include "internal.h"

#include "test_seam.h"

#include <time.h>

namespace pal::detail {

namespace {

constexpr ULONGLONG kNanosecondsPerCounterTick = 100;
constexpr LONGLONG kCounterFrequency = 1000000000 / kNanosecondsPerCounterTick;
constexpr ULONGLONG kNanosecondsPerMillisecond = 1000000;

constinit std::atomic<bool> g_frozen{false};
constinit std::atomic<ULONGLONG> g_frozenTime{0};

// The waits that a change of the clock must wake (see ClockWaiter). Never destroyed: detached
// threads may still wait while the process exits.
struct ClockWaiters {
  std::mutex mutex;
  ClockWaiter* first = nullptr;
  std::size_t count = 0;
  // Tells a test that a wait began; only a test that waits for waiters ever sleeps on it.
  std::condition_variable added;
};

ClockWaiters& TheClockWaiters() {
  static ClockWaiters* const waiters = new ClockWaiters;
  return *waiters;
}

void Freeze(ULONGLONG nanoseconds) noexcept {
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

ULONGLONG MonotonicTime() noexcept {
  return FrozenMonotonicTime().value_or(RealMonotonicTime());
}

// A waiter reads the clock under its object's lock, so taking that lock after the store means
// it either sees the new time or is already asleep and gets the notification.
void WakeClockWaiters() {
  ClockWaiters& waiters = TheClockWaiters();
  std::lock_guard lock(waiters.mutex);
  for (ClockWaiter* waiter = waiters.first; waiter != nullptr; waiter = waiter->next_) {
    waiter->object_.WakeForClockChange();
  }
}

ClockWaiter::ClockWaiter(Waitable& object) : object_(object) {
  ClockWaiters& waiters = TheClockWaiters();
  std::lock_guard lock(waiters.mutex);
  next_ = waiters.first;
  if (next_ != nullptr) next_->previous_ = this;
  waiters.first = this;
  ++waiters.count;
  waiters.added.notify_all();
}

ClockWaiter::~ClockWaiter() {
  ClockWaiters& waiters = TheClockWaiters();
  std::lock_guard lock(waiters.mutex);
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
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(MonotonicTime() / kNanosecondsPerCounterTick);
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
  return MonotonicTime() / kNanosecondsPerMillisecond;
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
  g_frozen.store(false, std::memory_order_release);
  WakeClockWaiters();
}

void WaitForMonotonicClockWaiters(std::size_t count) {
  ClockWaiters& waiters = TheClockWaiters();
  std::unique_lock lock(waiters.mutex);
  waiters.added.wait(lock, [&] { return waiters.count >= count; });
}

}  // namespace pal::detail::seam
