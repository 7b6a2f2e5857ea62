#pragma once
// The management server library's tasks and their schedules, as far as a task is created,
// given a schedule and serialized (qnprts.h). Failures throw a QNERR::Error by pointer.

#include <mostrel/qnstd.h>

#include <cstdint>

namespace QNSCH {

class Schedule : public QNSTD::QNBase {
 public:
  // Slot 2 (see QNSTD::QNBase).
  virtual void DeletingDestructor(std::uint32_t flags) = 0;
  // A copy with one reference for the caller.
  virtual void Clone(Schedule** out) const = 0;

 protected:
  ~Schedule() = default;
};

class Task : public QNSTD::QNBase {
 public:
  // Slot 2 (see QNSTD::QNBase).
  virtual void DeletingDestructor(std::uint32_t flags) = 0;
  // Keeps a copy of `schedule`; the caller keeps and releases its own. Null is refused.
  virtual void SetSchedule(const Schedule* schedule) = 0;
  // The task's own copy, borrowed; null until a schedule is set.
  virtual const Schedule* GetSchedule() const = 0;

 protected:
  ~Task() = default;
};

}  // namespace QNSCH

// A new task without a schedule, with one reference for the caller.
void QNSCH_CreateTask(QNSCH::Task** out);
// A new schedule that never runs, with one reference for the caller.
void QNSCH_CreateEmptySchedule(QNSCH::Schedule** out);
