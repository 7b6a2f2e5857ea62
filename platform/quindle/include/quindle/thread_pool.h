// The thread pool (interface 0xEE52 of plug-in 0): each task runs on a thread of its own, which
// calls the task's procedure with the events 2, 3 and 4 in turn.
#pragma once

#include <quindle/types.h>

namespace quindle {
inline constexpr tIID kIidThreadPool = 0xEE52;
inline constexpr tPID kPidThreadPool = 0;
// Kept as set: the pool's name (narrow text) and two 32-bit settings.
inline constexpr tPROPID kPropThreadPoolName = 0x2090100E;
inline constexpr tPROPID kPropThreadPoolSetting1 = 0x20401001;
inline constexpr tPROPID kPropThreadPoolSetting2 = 0x20401002;
// The events a task's procedure gets: its work, its stop, its release.
inline constexpr tDWORD kTaskEventRun = 2;
inline constexpr tDWORD kTaskEventStop = 3;
inline constexpr tDWORD kTaskEventRelease = 4;
// The most task data a task takes (copied when it is added).
inline constexpr tDWORD kMaxTaskData = 4096;
inline constexpr tDWORD kEnumerateFirst = 0;
inline constexpr tDWORD kEnumerateNext = 1;
// A task did not end within the pool's time-out.
}  // namespace quindle

// (event, 0, 0, the pool's copy of the task data); the answer is not looked at.
using QlTaskProcedure = tERROR (*)(tDWORD event, tDWORD reserved1, tDWORD reserved2, void* data);

#define QL_THREAD_POOL_UNUSED_SLOTS(X) X(1) X(2) X(3) X(5) X(6) X(7) X(8)

#define QL_UNUSED_SLOT(n) virtual tERROR Unused##n() = 0;
class IQuindleThreadPool {
 public:
  // 0: Starts a task with a copy of the data; ids count from 1.
  virtual tERROR AddTask(tDWORD* id, QlTaskProcedure procedure, const void* data, tDWORD size, tDWORD flags) = 0;
  QL_UNUSED_SLOT(1) QL_UNUSED_SLOT(2) QL_UNUSED_SLOT(3)
  // 4: Waits for the task's end (at most the pool's time-out: 0x800000C7); a finished task leaves
  // the pool.
  virtual tERROR FinishTask(tDWORD id) = 0;
  QL_UNUSED_SLOT(5) QL_UNUSED_SLOT(6) QL_UNUSED_SLOT(7) QL_UNUSED_SLOT(8)
  // 9: The first (0) or next (1) task: its id (id may be null) and data; 0x800000C5 past the end.
  virtual tERROR EnumerateTasks(tDWORD mode, tDWORD* id, void** data, tDWORD* size) = 0;

 protected:
  IQuindleThreadPool() = default;
  ~IQuindleThreadPool() = default;
  IQuindleThreadPool(const IQuindleThreadPool&) = delete;
  IQuindleThreadPool& operator=(const IQuindleThreadPool&) = delete;
};
#undef QL_UNUSED_SLOT
