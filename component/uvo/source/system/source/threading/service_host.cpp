#include "threading/service_host.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/system/threading/thread_pool.h>

#include <algorithm>

namespace uvo::threading {

result_t PoolCapacity(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t queueLength,
                      std::uint32_t* capacity) noexcept {
  const std::uint32_t queue = queueLength == kUnlimitedQueueLength ? kThreadLimit : queueLength;
  if (maximum < minimum || maximum == 0 || maximum > kThreadLimit || queue > kThreadLimit) return eInvalidArgument;
  // Both are at most 2^24: the sum cannot wrap.
  *capacity = std::min(maximum + queue, kThreadLimit);
  return sOk;
}

bool ReadTaskFlag(IServiceLocator* locator) noexcept {
  iface_ptr_t<IThreadManager> manager;
  if (UVO_FAILED(TryGetInterface(manager, locator))) return false;
  iface_ptr_t<ITaskFlagProperty> property;
  if (UVO_FAILED(manager->QueryInterface(ITaskFlagProperty::Iid, property.put_void())) || !property) return false;
  bool flag = false;
  return UVO_SUCCEEDED(property->Get(&flag)) && flag;
}

bool WithdrawTask(WorkerSet& workers, TaskItem* item) noexcept {
  if (UVO_FAILED(item->Cancel())) return false;
  TaskRef removed;
  {
    WorkerLockHold lock(workers.Lock());
    // Not there when a dequeue or CancelQueued met it first: they drop and count it.
    removed = workers.Pending().Remove(item);
  }
  if (removed) {
    removed.reset();
    workers.SubtractTasks(1);
  }
  return true;
}

namespace {

// A caller feeding the pool posts its next task within moments: a worker
// that waits that long for it without going idle costs the caller no lock.
// Once a post came, the worker lets a few more follow before it takes them:
// taking each post as it comes, it would read every line the caller is
// writing right then, and both would run at a fraction of their speed.
bool PostedWithinMoments(const WorkerSet& workers) noexcept {
  constexpr int kPolls = 64;
  constexpr int kPausesBetweenPolls = 4;  // fewer reads of the line every post writes
  constexpr int kPausesForMore = 128;     // a microsecond or two
  for (int i = 0; i < kPolls; ++i) {
    if (workers.PostedWaiting()) {
      for (int pause = 0; pause < kPausesForMore; ++pause) Pause();
      return true;
    }
    for (int pause = 0; pause < kPausesBetweenPolls; ++pause) Pause();
  }
  return workers.PostedWaiting();
}

}  // namespace

ServiceHost::Step ServiceHost::NextStep(ThreadContext& context, std::uint32_t finished) noexcept {
  TaskRef previous = std::move(context.item);
  PrepareIdle(context, workers_);
  TaskRef next;
  bool leave = false;
  bool polled = false;
  for (;;) {
    std::uint32_t skipped = 0;
    bool poll = false;
    {
      WorkerLockHold lock(workers_.Lock());
      // Read before the queue: whatever was posted before the stop is still run.
      const bool stopping = workers_.Stopping();
      for (;;) {
        std::uint32_t dropped = 0;
        next = workers_.DequeueNext(&dropped);
        skipped += dropped;
        if (next) break;
        if (stopping || context.idleNode == nullptr) {
          workers_.threadCount.fetch_sub(1);
          // After the thread count: a poster that counted this worker posted before it went.
          if (stopping || workers_.PostedEmpty()) {
            leave = true;
            break;
          }
          workers_.threadCount.fetch_add(1);
        } else if (RetireWhenIdle()) {
          if (workers_.PostedEmpty()) {
            leave = true;
            break;
          }
          workers_.threadCount.fetch_add(1);
        } else if (!polled && TakesPosts() && workers_.taskCount.load() > skipped + finished) {
          // Tasks are under way (a caller counts a task before it posts it).
          poll = true;
          break;
        } else if (workers_.PushIdle(context.idleNode)) {
          break;
        }
      }
      Track(previous.get(), next.get());
    }
    workers_.SubtractTasks(skipped + finished);
    finished = 0;
    if (previous) {
      // Nobody waits for an item that nobody else holds.
      if (!previous->Unshared()) previous->Signal();
      workers_.Recycle(previous, context);
    }
    workers_.GiveBack(context, !next);
    if (!poll) break;
    polled = true;
    PostedWithinMoments(workers_);
  }
  if (next) {
    context.item = std::move(next);
    context.mode = kModeRun;
    return Step::kRun;
  }
  if (leave) {
    FreeIdleNode(context);
    context.mode = kModeLeave;
    return Step::kLeave;
  }
  return Step::kIdle;
}

bool ServiceHost::Busy(std::uint32_t maximum) const noexcept {
  // In this order, after the post (see WorkerSet::Post).
  return !workers_.Stopping() && workers_.idleCount.load() == 0 && workers_.threadCount.load() >= maximum;
}

void ServiceHost::Kick(std::uint32_t maximum, bool leaveAboveMaximum) noexcept {
  IdleNode* idle = nullptr;
  TaskRef next;
  std::uint32_t skipped = 0;
  bool slotTaken = false;
  TaskQueue orphans;
  {
    WorkerLockHold lock(workers_.Lock());
    if (workers_.Stopping()) {
      workers_.TakeOrphans(orphans);
    } else if ((idle = workers_.PopIdle()) != nullptr) {
      if (!leaveAboveMaximum || workers_.threadCount.load() <= maximum) {
        next = workers_.DequeueNext(&skipped);
        Track(nullptr, next.get());
      }
    } else if (!workers_.Pending().Empty()) {
      slotTaken = WorkerSet::IncrementBelow(workers_.threadCount, maximum);
      if (!slotTaken) workers_.TakeOrphans(orphans);
    }
  }
  workers_.SubtractTasks(skipped);
  if (idle != nullptr) {
    // No task: it went to a busy worker meanwhile, or the woken worker leaves.
    if (next)
      workers_.HandOver(idle, std::move(next));
    else
      workers_.Wake(idle);
  } else if (slotTaken && UVO_FAILED(workers_.StartWorker())) {
    WorkerLockHold lock(workers_.Lock());
    workers_.TakeOrphans(orphans);
  }
  workers_.CancelTaken(orphans);
}

result_t ServiceHost::StopService() noexcept {
  CriticalSectionLock lock(stopLock_);
  workers_.StopWorkers();
  return sOk;
}

void ServiceHost::OnStartFailed() noexcept {
  workers_.failedStarts.fetch_add(1);
  workers_.SubtractTasks(1);
  workers_.threadCount.fetch_sub(1);
}

void ServiceHost::OnWaitFailed(IdleNode* node, ThreadContext& context) noexcept {
  workers_.RetireIdle(node, context, 0);
}

}  // namespace uvo::threading
