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

ServiceHost::Step ServiceHost::NextStep(ThreadContext& context, std::uint32_t finished) noexcept {
  TaskRef previous = std::move(context.item);
  PrepareIdle(context, workers_);
  std::uint32_t skipped = 0;
  TaskRef next;
  bool leave = false;
  {
    WorkerLockHold lock(workers_.Lock());
    next = workers_.DequeueNext(&skipped);
    if (!next) {
      if (workers_.Stopping() || context.idleNode == nullptr) {
        leave = true;
        workers_.threadCount.fetch_sub(1);
      } else if (RetireWhenIdle()) {
        leave = true;
      } else {
        workers_.PushIdle(context.idleNode);
      }
    }
    Track(previous.get(), next.get());
    workers_.Recycle(previous);
  }
  workers_.SubtractTasks(skipped + finished);
  SignalAndRelease(std::move(previous));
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
