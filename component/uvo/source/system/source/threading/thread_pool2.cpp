/*
 * Runs tasks first in, first out on worker threads whose number is steered by a fixed minimum and
 * an adjustable maximum. A task is counted against the capacity first, then posted without the
 * lock while every worker is busy, or queued under the lock, where an idle worker or a new thread
 * is found for it. Workers return through the hooks OnNext, OnSignaled and OnTimeout to fetch the
 * next task, wait or leave. Callers and workers share the counters and queues of workers_, and
 * Initialize must succeed before tasks are added.
 */
#include "threading/service_host.h"

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/system/threading/thread_pool.h>

#include <algorithm>
#include <atomic>

namespace uvo::threading {

namespace {

class ThreadPool2 : public IThreadPool2, public IThreadPool2Settings, public IShutdown, private ServiceHost {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IThreadPool2>, InterfaceEntry<IThreadPool2::Iid, IThreadPool2>,
                                     InterfaceEntry<IThreadPool2Settings::Iid, IThreadPool2Settings>,
                                     InterfaceEntry<IShutdown::Iid, IShutdown>>;

  explicit ThreadPool2(IServiceLocator* locator) noexcept : locator_(locator) {}
  // The workers call this object's hooks and read its members, so they must be gone before the
  // members are destroyed.
  ~ThreadPool2() { workers_.Destroy(); }
  ThreadPool2(const ThreadPool2&) = delete;
  ThreadPool2& operator=(const ThreadPool2&) = delete;

  void FinalRelease() noexcept { Shutdown(); }

  result_t Initialize(IThreadProvider* source, SharedContext* shared, IThreadContextGenerator* generator,
                      const ThreadPoolSettings& settings) noexcept {
    if (source == nullptr) return eInvalidArgument;
    std::uint32_t capacity = 0;
    const result_t valid =
        PoolCapacity(settings.minimumThreads, settings.maximumThreads, settings.taskQueueMaxLength, &capacity);
    if (UVO_FAILED(valid)) return valid;
    settings_ = settings;
    minimum_ = settings.minimumThreads;
    maximum_ = settings.maximumThreads;
    idleTimeout_ = settings.idleTimeout;
    capacity_ = capacity;
    taskFlag_ = ReadTaskFlag(locator_.get());
    const result_t initialized = workers_.Initialize(locator_.get(), this, source, shared);
    if (UVO_FAILED(initialized)) return initialized;
    // Set before the first thread starts, since OnThreadInit reads it on the worker's thread
    // without a lock.
    generator_ = iface_ptr_t<IThreadContextGenerator>(generator);
    // Each reserved start counts as a task; unless the reservation is asynchronous, this waits
    // until that count is zero and reports eInsufficientResources when a start failed.
    return workers_.ReserveWorkers(settings.minimumThreads, settings.asyncReservation);
  }

  // IThreadPool2
  result_t AddTask(IRunnable* runnable, ITaskHandle** handle) noexcept override {
    if (handle != nullptr) *handle = nullptr;
    if (runnable == nullptr) return eInvalidArgument;
    if (!workers_.taskCount.IncrementBelow(capacity_.load())) return eInsufficientResources;
    // The item's reference, taken before it is queued: a worker may be letting the runnable go.
    iface_ptr_t<IRunnable> held(runnable);
    // While every worker is busy, the task goes to them without the lock.
    if (Busy(maximum_.load())) {
      TaskRef posted;
      if (UVO_FAILED(workers_.PostNew(held, taskFlag_, &CaptureDescription(), 0, handle != nullptr ? &posted : nullptr))) {
        workers_.SubtractTasks(1);
        return eOutOfMemory;
      }
      if (handle != nullptr) *handle = posted.detach();
      // Looked at again after the post: a worker that went idle between the first look and the
      // post might otherwise leave the task lying.
      if (!Busy(maximum_.load())) Kick(maximum_.load(), true);
      return sOk;
    }
    TaskRef item;
    if (UVO_FAILED(workers_.CreateItem(held, taskFlag_, &CaptureDescription(), item))) {
      workers_.SubtractTasks(1);
      return eOutOfMemory;
    }
    const result_t result = Queue(item);
    // Giving the reference away empties the item, so the Recycle below then does nothing.
    if (UVO_SUCCEEDED(result) && handle != nullptr) *handle = item.detach();
    // Ours goes last, outside the lock: it may release the runnable.
    workers_.Recycle(item);
    return result;
  }

  // Queues the counted `item` under the lock (the caller keeps its
  // reference), handing the first task to an idle worker or starting one.
  result_t Queue(const TaskRef& item) noexcept {
    IdleNode* idle = nullptr;
    TaskRef next;
    std::uint32_t skipped = 0;
    bool stopping = false;
    bool wakeOnly = false;
    bool slotTaken = false;
    bool workersExisted = false;
    {
      WorkerLockHold lock(workers_.Lock());
      // StopWorkers sets the flag under this same lock, so no task is queued once the stop has
      // begun.
      stopping = workers_.Stopping();
      if (!stopping) {
        workers_.Pending().PushBack(item);
        idle = workers_.PopIdle();
        // After a lowered maximum the popped worker is woken to leave; the task waits for another.
        wakeOnly = idle != nullptr && workers_.threadCount.load() > maximum_.load();
        if (idle != nullptr && !wakeOnly) {
          // The oldest task goes first, which need not be the one just queued.
          next = workers_.DequeueNext(&skipped);
        } else if (idle == nullptr) {
          // Read before our own slot is counted, or the new thread would pass for an existing one.
          workersExisted = workers_.threadCount.load() != 0;
          slotTaken = WorkerSet::IncrementBelow(workers_.threadCount, maximum_.load());
        }
      }
    }
    // Cancelling a task does not lower the count; whoever drops it from the queue does. With two
    // cancelled tasks ahead, skipped is 2 and 2 are subtracted. When stopping, the 1 is what
    // AddTask counted.
    workers_.SubtractTasks(skipped + (stopping ? 1 : 0));
    if (stopping) return eInvalidState;
    if (idle != nullptr) {
      if (next)
        workers_.HandOver(idle, std::move(next));
      else
        workers_.Wake(idle);  // to leave, or the task went to a busy worker meanwhile
    } else if (slotTaken) {
      // A start that failed because the pool began to stop meanwhile is a refusal like any other then.
      if (UVO_FAILED(workers_.StartWorker()) && !workersExisted && WithdrawTask(workers_, item.get()))
        return workers_.Stopping() ? eInvalidState : eInsufficientResources;
    } else if (!workersExisted && WithdrawTask(workers_, item.get())) {
      // No thread existed and none could be added, as with a maximum of 0: nobody would run the
      // task, so it is taken back. Had a worker taken it after all, the call would succeed.
      return eUnspecified;
    }
    return sOk;
  }

  result_t WaitForAllTasks() noexcept override {
    // One waiter at a time: the event behind the wait resets itself after waking a single thread,
    // so a second waiter could swallow the signal meant for the first.
    CriticalSectionLock lock(waitLock_);
    return workers_.WaitForAllTasks();
  }

  result_t CancelAllTasks() noexcept override {
    // Running tasks go on; only those still queued are cancelled, and waiters on their handles are
    // released.
    workers_.CancelQueued();
    return sOk;
  }

  // IThreadPool2Settings
  result_t SetSettings(const ThreadPoolSettings* settings) noexcept override {
    if (settings == nullptr) return eInvalidArgument;
    std::uint32_t capacity = 0;
    const result_t valid =
        PoolCapacity(settings->minimumThreads, settings->maximumThreads, settings->taskQueueMaxLength, &capacity);
    if (UVO_FAILED(valid)) return valid;
    std::uint32_t grow = 0;
    std::uint32_t shrink = 0;
    std::uint32_t bound = 0;
    {
      WorkerLockHold lock(workers_.Lock());
      // Refused before anything is written, so the old settings stay whole.
      if (settings->minimumThreads != settings_.minimumThreads ||
          settings->asyncReservation != settings_.asyncReservation)
        return eNotSupported;
      settings_ = *settings;
      idleTimeout_ = settings->idleTimeout;
      maximum_ = settings->maximumThreads;
      capacity_ = capacity;
      const std::uint32_t threads = workers_.threadCount.load();
      // With 2 threads, 5 tasks and a new maximum of 4, bound is 4 and grow is 2. With 3 threads
      // and a new maximum of 1, shrink is 2.
      bound = std::min(workers_.taskCount.load(), settings->maximumThreads);
      grow = bound > threads ? bound - threads : 0;
      shrink = threads > settings->maximumThreads ? threads - settings->maximumThreads : 0;
    }
    for (std::uint32_t i = 0; i < grow; ++i) {
      // The slot is counted before the thread starts, and StartWorker gives it back on failure. A
      // failed start just ends the growth; the new settings stay in force.
      if (!WorkerSet::IncrementBelow(workers_.threadCount, bound)) break;
      if (UVO_FAILED(workers_.StartWorker())) break;
      WorkerLockHold lock(workers_.Lock());
      // Tasks may have finished, or another call may have changed the maximum, since the bound was
      // worked out.
      bound = std::min(workers_.taskCount.load(), maximum_.load());
    }
    for (std::uint32_t i = 0; i < shrink; ++i) {
      IdleNode* idle = nullptr;
      {
        WorkerLockHold lock(workers_.Lock());
        idle = workers_.PopIdle();
      }
      // No idle worker is left to wake; busy ones check the maximum in OnNext after their task.
      if (idle == nullptr) break;
      workers_.Wake(idle);
    }
    return sOk;
  }

  result_t GetSettings(ThreadPoolSettings* settings) noexcept override {
    if (settings == nullptr) return eInvalidArgument;
    WorkerLockHold lock(workers_.Lock());
    *settings = settings_;
    return sOk;
  }

  // IShutdown
  result_t Shutdown() noexcept override { return StopService(); }

 private:
  bool TakesPosts() const noexcept override { return workers_.threadCount.load() >= maximum_.load(); }

  // A lowered maximum: workers above it leave when they next look for work.
  bool LeaveAboveMaximum() noexcept { return WorkerSet::DecrementAbove(workers_.threadCount, maximum_.load()); }

  // Takes the next task, or goes idle with a wait that ends for workers above
  // the minimum, or leaves.
  void Next(ThreadContext& context, std::uint32_t finished) noexcept {
    if (NextStep(context, finished) != Step::kIdle) return;
    // With a minimum of 2 and three idle threads, all three may wait with a timeout. The first to
    // time out lowers the count to 2 and leaves; the others then find 2 not above 2 and wait
    // without limit.
    if (workers_.threadCount.load() > minimum_) {
      context.timeout = idleTimeout_.load();
      context.mode = kModeWaitTimed;
    } else {
      context.mode = kModeWait;
    }
  }

  static void Leave(ThreadContext& context) noexcept {
    // This deletes the node, so it must be off the idle stack by now.
    FreeIdleNode(context);
    context.mode = kModeLeave;
  }

  // WorkerHost
  result_t OnThreadInit(ThreadContext& context) noexcept override {
    return InstallContextGenerator(context, generator_.get());
  }

  void OnNext(ThreadContext& context) noexcept override {
    if (LeaveAboveMaximum()) {
      // LeaveAboveMaximum has already taken this worker out of the count, so it settles its
      // finished task here. The count drops before the signal: a caller woken through the handle
      // finds the place free.
      workers_.SubtractTasks(1);
      SignalAndRelease(std::move(context.item));
      Leave(context);
      return;
    }
    Next(context, 1);
  }

  void OnSignaled(IdleNode* node, ThreadContext& context) noexcept override {
    // Before the check of the maximum: leaving would free the node and drop the assigned task
    // without running it.
    if (TakeAssigned(node, context)) return;
    if (LeaveAboveMaximum()) {
      Leave(context);
      return;
    }
    Next(context, 0);
  }

  void OnTimeout(IdleNode* node, ThreadContext& context) noexcept override {
    // If a dispatcher claims the node at the same moment, the worker stays and waits once more to
    // take what it is handed.
    workers_.RetireIdle(node, context, minimum_);
  }
  const char* Name() const noexcept override { return "ThreadPool2"; }

  iface_ptr_t<IServiceLocator> locator_;
  iface_ptr_t<IThreadContextGenerator> generator_;
  ThreadPoolSettings settings_;  // as last given; under the worker-set lock
  std::uint32_t minimum_ = 0;    // fixed at creation
  // Written under the worker-set lock, read by AddTask and the hooks without it.
  std::atomic<std::uint32_t> maximum_{0};
  // Bounds the whole task count, running tasks and starting workers included, not just the queue.
  std::atomic<std::uint32_t> capacity_{0};
  // Copied when a worker goes idle, so a change does not reach waits already under way.
  std::atomic<std::uint32_t> idleTimeout_{0};
  bool taskFlag_ = false;
  CriticalSection waitLock_;
};

}  // namespace

result_t CreateThreadPool2(IServiceLocator* locator, IThreadProvider* source, SharedContext* shared,
                           IThreadContextGenerator* generator, const ThreadPoolSettings& settings,
                           IObject** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  using Pool = Object<ThreadPool2, LocatorObjectFactory>;
  iface_ptr_t<Pool> pool;
  const result_t created = Pool::Create(locator, pool.put());
  if (UVO_FAILED(created)) return created;
  // On failure the local pointer drops the half-built pool, and the caller's pointer stays null.
  const result_t initialized = pool->Initialize(source, shared, generator, settings);
  if (UVO_FAILED(initialized)) return initialized;
  *out = static_cast<IThreadPool2*>(pool.detach());
  return sOk;
}

}  // namespace uvo::threading
