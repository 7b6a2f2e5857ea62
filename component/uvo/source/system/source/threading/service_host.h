#pragma once
// What the two thread pools and the thread provider share as services over the
// worker engine: their limits, the manager's task flag, and the worker policy
// they have in common.

#include <component/uvo/rtl/object.h>

#include "threading/worker_engine.h"

#include <cstdint>

namespace uvo::threading {

// The most tasks a pool with these limits holds at once (its workers plus its
// queue, at most kThreadLimit), or eInvalidArgument for limits that no pool
// accepts. A queue length of kUnlimitedQueueLength is read as kThreadLimit.
result_t PoolCapacity(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t queueLength,
                      std::uint32_t* capacity) noexcept;

// The thread manager's task flag as the locator's manager reports it; false
// when the locator has no manager or the manager no such property.
bool ReadTaskFlag(IServiceLocator* locator) noexcept;

// Takes back a queued task whose worker could not be started: true when it was
// cancelled (and taken off the queue, its queue reference dropped, and out of
// the task count), false when a worker took it after all. The caller keeps its
// own reference.
bool WithdrawTask(WorkerSet& workers, TaskItem* item) noexcept;

// What the pools and the thread provider do alike as the host of their workers.
class ServiceHost : protected WorkerHost {
 protected:
  ~ServiceHost() = default;

  // What NextStep left the worker to do.
  enum class Step { kRun, kIdle, kLeave };

  // Finishes context.item (`finished` counts it, or the start of the worker),
  // then takes the next queued task (kRun), or puts the worker on the idle
  // stack (kIdle: the caller chooses the wait), or lets it leave (kLeave).
  Step NextStep(ThreadContext& context, std::uint32_t finished) noexcept;

  // Lock held; nothing is queued and the set is not stopping. True when the
  // worker leaves instead of going idle, with its thread count given back.
  virtual bool RetireWhenIdle() noexcept { return false; }
  // Lock held: the item the worker finished and the one it takes (either may be null).
  virtual void Track(TaskItem*, TaskItem*) noexcept {}
  // Whether callers post to the workers now (all of them are there): a
  // worker out of work then waits a moment for the next post before it goes idle.
  virtual bool TakesPosts() const noexcept { return false; }

  // Read right after a post: whether the workers are all busy, none idle and
  // none to be started, so that one of them takes the post when it looks for work.
  bool Busy(std::uint32_t maximum) const noexcept;
  // After a post that found the workers otherwise: under the lock, hands the
  // first queued task to an idle worker (woken only, to leave, when the thread
  // count is above the maximum and `leaveAboveMaximum`), or starts a worker
  // for it. Queued tasks that no worker is left to run (the set stops, or
  // the start failed) are cancelled.
  void Kick(std::uint32_t maximum, bool leaveAboveMaximum) noexcept;

  // IShutdown's work; serialised.
  result_t StopService() noexcept;

  void OnStartFailed() noexcept override;
  void OnWaitFailed(IdleNode* node, ThreadContext& context) noexcept override;
  void OnThreadExit(ThreadContext&) noexcept override {}

  WorkerSet workers_;

 private:
  CriticalSection stopLock_;
};

}  // namespace uvo::threading
