/*
 * Serves the wall clock as a FILETIME, either from CLOCK_REALTIME or from a value frozen by a
 * test. The seam functions write the frozen time and its flag, and each read picks its source by
 * that flag.
 */
#include "internal.h"

#include "test_seam.h"

#include <time.h>

namespace pal::detail {

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ull;

constinit std::atomic<bool> g_frozen{false};
constinit std::atomic<ULONGLONG> g_frozenTime{0};

ULONGLONG RealFileTime() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // One second is 10,000,000 ticks; 1 s and 250 ns add 10,000,002, the odd 50 ns being dropped.
  return kUnixEpochAsFileTime + static_cast<ULONGLONG>(now.tv_sec) * 10000000ull +
         static_cast<ULONGLONG>(now.tv_nsec) / 100u;
}

ULONGLONG CurrentFileTime() noexcept {
  return g_frozen.load(std::memory_order_acquire) ? g_frozenTime.load(std::memory_order_relaxed) : RealFileTime();
}

}  // namespace

}  // namespace pal::detail

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (lpSystemTimeAsFileTime == nullptr) {
    return;
  }
  const ULONGLONG now = pal::detail::CurrentFileTime();
  lpSystemTimeAsFileTime->dwLowDateTime = static_cast<DWORD>(now);
  lpSystemTimeAsFileTime->dwHighDateTime = static_cast<DWORD>(now >> 32);
}

namespace pal::detail::seam {

void SetSystemClock(ULONGLONG fileTime) {
  // Stored before the flag's release, so a reader that sees the flag also sees this time.
  g_frozenTime.store(fileTime, std::memory_order_relaxed);
  g_frozen.store(true, std::memory_order_release);
}

void AdvanceSystemClock(LONGLONG ticks100ns) {
  if (!g_frozen.load(std::memory_order_acquire)) {
    SetSystemClock(RealFileTime());
  }
  // A negative step wraps modulo 2^64 and so moves the clock back.
  g_frozenTime.fetch_add(static_cast<ULONGLONG>(ticks100ns), std::memory_order_relaxed);
}

void UseRealSystemClock() {
  g_frozen.store(false, std::memory_order_release);
}

}  // namespace pal::detail::seam
