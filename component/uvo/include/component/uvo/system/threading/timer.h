#pragma once
// The timer service ("UVO Timer"). Durations are milliseconds.

#include <component/uvo/rtl/object.h>
#include <component/uvo/system/threading/runnable.h>

#include <cstdint>

namespace uvo {

inline constexpr clsid_t kTimerClassId = 0x002849BC;
inline constexpr clsid_t kSecondTimerClassId = 0x0BD71EB0;

struct ITimer : IObject {
  static constexpr iid_t Iid = 0xCCD50778;
  // Once, `ms` after the call.
  virtual result_t Set(IRunnable* runnable, std::uint32_t ms) = 0;
  // Every `ms` from `ms` after the call, the last firing about `untilMs` after the call.
  virtual result_t SetRepeating(IRunnable* runnable, std::uint32_t ms, std::uint32_t untilMs) = 0;
  // Every `ms` from `ms` after the call, until cancelled.
  virtual result_t SetPeriodic(IRunnable* runnable, std::uint32_t ms) = 0;
  virtual result_t Cancel(IRunnable* runnable) = 0;
  virtual result_t CancelAndWait(IRunnable* runnable) = 0;

 protected:
  ~ITimer() = default;
};

}  // namespace uvo
