#pragma once
// The pieces of the timer's clock, apart so that tests can build them with
// what a test hook has changed (a hidden GetTickCount64, a frozen clock).

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/result.h>

#include <pal/windows.h>

#include <cstdint>

namespace uvo::detail {

enum class ClockKind { kPerformanceCounter, kMilliseconds };

// The counter needs a system of version 6 or later and a frequency that was
// read: without one its ticks could not be turned into time.
ClockKind ChooseClockKind(result_t versionQuery, DWORD majorVersion, std::uint64_t counterFrequency) noexcept;

// Milliseconds from GetTickCount64 (looked up in kernel32 when made) or
// GetTickCount, with the source's wrap-arounds added back.
class TickCountClock {
 public:
  TickCountClock() noexcept;
  TickCountClock(const TickCountClock&) = delete;
  TickCountClock& operator=(const TickCountClock&) = delete;

  std::uint64_t Read() noexcept;
  bool ReadsTickCount64() const noexcept { return tickCount64_ != nullptr; }
  // How far the source counts before it starts again at 0.
  std::uint64_t SourceRange() const noexcept;

 private:
  using TickCount64Fn = ULONGLONG(WINAPI*)();
  std::uint64_t ReadSource() const noexcept;

  TickCount64Fn tickCount64_;
  CriticalSection lock_;
  std::uint64_t last_ TSA_GUARDED_BY(lock_) = 0;
  std::uint64_t offset_ TSA_GUARDED_BY(lock_) = 0;
};

}  // namespace uvo::detail
