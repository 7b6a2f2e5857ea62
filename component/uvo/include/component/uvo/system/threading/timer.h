#pragma once
// The timer service ("UVO Timer"). Durations are milliseconds.

#include <component/uvo/rtl/object.h>
#include <component/uvo/system/threading/runnable.h>

#include <cstdint>

namespace uvo {

// With a pool of its own.
inline constexpr clsid_t kTimerClassId = 0x002849BC;
// On the locator's shared pool (IThreadPool1 0x0BAD44EB).
inline constexpr clsid_t kSecondTimerClassId = 0x0BD71EB0;

// The timer's clock: a tick count that never goes back, and ticks per second.
// The performance counter where the system is version 6 or later, else
// milliseconds since start-up with the wrap-arounds of the source removed.
std::uint64_t MonotonicClock() noexcept;
std::uint64_t MonotonicClockFrequency() noexcept;

// Hands due runnables to a thread pool, never running them itself, and never
// runs one runnable twice at once: a firing during a run is dropped, except a
// final one, which runs right after. Zero milliseconds is valid only for Set.
// The setting calls fail with eInvalidState once the timer's thread has ended
// (a failed wait), as nothing would fire.
struct ITimer : IObject {
  static constexpr iid_t Iid = 0xCCD50778;
  // Once, `ms` after the call.
  virtual result_t Set(IRunnable* runnable, std::uint32_t ms) = 0;
  // Every `ms` from `ms` after the call, the last firing about `untilMs` after the call.
  virtual result_t SetRepeating(IRunnable* runnable, std::uint32_t ms, std::uint32_t untilMs) = 0;
  // Every `ms` from `ms` after the call, until cancelled.
  virtual result_t SetPeriodic(IRunnable* runnable, std::uint32_t ms) = 0;
  // 0 removed, 1 not scheduled; a run already in the pool goes on.
  virtual result_t Cancel(IRunnable* runnable) = 0;
  // Also withdraws the run in the pool, or waits for it: 0 withdrawn before it
  // ran, 1 it ran and has ended; otherwise as Cancel.
  virtual result_t CancelAndWait(IRunnable* runnable) = 0;

 protected:
  ~ITimer() = default;
};

}  // namespace uvo
