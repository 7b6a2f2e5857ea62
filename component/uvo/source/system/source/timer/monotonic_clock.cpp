/*
 * Supplies a tick count for measuring time and the rate that turns its ticks into seconds. The
 * source is picked once: the performance counter, or milliseconds from the system tick count with
 * wrap-arounds added back. Ticks and rate belong together, so both public functions ask the same
 * stored choice.
 */
#include "timer/monotonic_clock.h"

#include <component/uvo/system/base/os_version.h>
#include <component/uvo/system/base/startup_statics.h>
#include <component/uvo/system/threading/timer.h>

namespace uvo {
namespace detail {

ClockKind ChooseClockKind(result_t versionQuery, DWORD majorVersion, std::uint64_t counterFrequency) noexcept {
  if (versionQuery == sOk && majorVersion >= 6 && counterFrequency != 0) return ClockKind::kPerformanceCounter;
  return ClockKind::kMilliseconds;
}

TickCountClock::TickCountClock() noexcept : tickCount64_(nullptr) {
  if (const HMODULE kernel = GetModuleHandleW(u"kernel32.dll"))
    tickCount64_ = reinterpret_cast<TickCount64Fn>(GetProcAddress(kernel, "GetTickCount64"));
}

std::uint64_t TickCountClock::SourceRange() const noexcept {
  // In milliseconds. The 32-bit source starts again after 0x100000000 ms, about 49.7 days.
  return tickCount64_ != nullptr ? 0x7FFFFFFFFFFFFFFFull / 10000 + 1 : 0x100000000ull;
}

std::uint64_t TickCountClock::ReadSource() const noexcept {
  return tickCount64_ != nullptr ? tickCount64_() : GetTickCount();
}

std::uint64_t TickCountClock::Read() noexcept {
  // One lock for the whole step: a reading stored late by another thread
  // would otherwise look like a second wrap-around.
  CriticalSectionLock hold(lock_);
  std::uint64_t reading = ReadSource();
  constexpr std::uint64_t kBit31 = 0x80000000u;
  // A backward step is taken for a wrap when bit 31 falls from 1 to 0: last_ 0xFFFFFFF0 followed
  // by 0x10 adds 0x100000000, giving 0x100000010. A step from 0x90000000 to 0x8FFFFFFF adds
  // nothing.
  if (reading < last_ && (last_ & kBit31) != 0 && (reading & kBit31) == 0) {
    // Read again, so that one odd reading cannot add a whole range; offset_ is never taken back.
    reading = ReadSource();
    if (reading < last_) offset_ += SourceRange();
  }
  last_ = reading;
  return reading + offset_;
}

namespace {

std::uint64_t CounterFrequency() noexcept {
  return static_cast<std::uint64_t>(system::GetStartupStatics().performanceCounterFrequency);
}

ClockKind TheClockKind() noexcept {
  // Fixed at first use, because ticks of one source divided by the other's frequency would give
  // wrong times.
  static const ClockKind kind = [] {
    const result_t query = system::GetOsVersionInfo();
    return ChooseClockKind(query, query == sOk ? system::OsVersionInfo().dwMajorVersion : 0, CounterFrequency());
  }();
  return kind;
}

TickCountClock& TheTickCountClock() noexcept {
  static TickCountClock clock;
  return clock;
}

}  // namespace
}  // namespace detail

std::uint64_t MonotonicClock() noexcept {
  if (detail::TheClockKind() == detail::ClockKind::kMilliseconds) return detail::TheTickCountClock().Read();
  LARGE_INTEGER value{};
  return QueryPerformanceCounter(&value) ? static_cast<std::uint64_t>(value.QuadPart) : 0;
}

std::uint64_t MonotonicClockFrequency() noexcept {
  return detail::TheClockKind() == detail::ClockKind::kMilliseconds ? 1000 : detail::CounterFrequency();
}

}  // namespace uvo
