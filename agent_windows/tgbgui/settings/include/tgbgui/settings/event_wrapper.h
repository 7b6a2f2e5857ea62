#pragma once
// An auto-reset Windows event with result-code errors: the hand-over point between a thread that
// completes work (Set) and one that waits for it (Wait).

#include <component/uvo/rtl/result.h>

#include <pal/windows.h>

class EventWrapper {
 public:
  EventWrapper() noexcept = default;
  EventWrapper(const EventWrapper&) = delete;
  EventWrapper& operator=(const EventWrapper&) = delete;
  ~EventWrapper();

  // A new unnamed, auto-reset, not signalled event; a handle held before is closed first. 0, or
  // the Windows error as a result code.
  uvo::result_t Create() noexcept;
  uvo::result_t Set() noexcept;
  // Waits without a time limit and without alerts: 0 once signalled, 0x80010106 when the wait was
  // abandoned, else the Windows error as a result code.
  uvo::result_t Wait() noexcept;

  HANDLE Handle() const noexcept { return event_; }

 private:
  HANDLE event_ = nullptr;
};
