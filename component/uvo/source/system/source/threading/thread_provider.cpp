// The thread provider that the thread manager makes (CreateThreadProviderService):
// it keeps a reserved number of threads for good and runs every runnable at once.

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>

#include "threading/service_host.h"

#include <utility>

namespace uvo::threading {
namespace {

// Unlike a pool, it never leaves a runnable to wait for a busy worker: an idle one gets it
// directly, or a new thread is started for it. The pending queue takes only runnables whose thread
// has a slot but may not have begun, and whichever worker looks first may take them.
class ThreadProvider : public IThreadProvider, public IShutdown, private ServiceHost {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IThreadProvider>, InterfaceEntry<IThreadProvider::Iid, IThreadProvider>,
                   InterfaceEntry<IShutdown::Iid, IShutdown>>;

  explicit ThreadProvider(IServiceLocator* locator) noexcept : locator_(locator) {}
  // Ends the threads while the members that their hooks read still exist.
  ~ThreadProvider() { workers_.Destroy(); }
  ThreadProvider(const ThreadProvider&) = delete;
  ThreadProvider& operator=(const ThreadProvider&) = delete;

  void FinalRelease() noexcept { Shutdown(); }

  result_t Initialize(IThreadProvider* source, SharedContext* shared, std::uint32_t reserved,
                      bool asynchronous) noexcept {
    // Refused before any thread or event is created.
    if (reserved > kThreadLimit) return eInsufficientResources;
    reserved_ = reserved;
    taskFlag_ = ReadTaskFlag(locator_.get());
    const result_t initialized = workers_.Initialize(locator_.get(), this, source, shared);
    if (UVO_FAILED(initialized)) return initialized;
    return workers_.ReserveWorkers(reserved, asynchronous);
  }

  // IThreadProvider
  result_t Execute(IRunnable* runnable) noexcept override {
    if (runnable == nullptr) return eInvalidArgument;
    TaskRef item;
    if (UVO_FAILED(CreateTaskItem(workers_.Shared(), runnable, taskFlag_, false, item))) return eOutOfMemory;
    // Counted before a worker can find it; otherwise the worker could subtract the task before it
    // was added.
    workers_.taskCount.fetch_add(1);

    IdleNode* idle = nullptr;
    bool stopping = false;
    bool slotTaken = false;
    {
      WorkerLockHold lock(workers_.Lock());
      stopping = workers_.Stopping();
      if (!stopping) idle = workers_.PopIdle();
      if (!stopping && idle == nullptr) {
        // The slot is taken under the lock and before queueing, so at the thread limit the
        // runnable is refused rather than queued.
        slotTaken = WorkerSet::IncrementBelow(workers_.threadCount, kThreadLimit);
        // Our own reference stays: the task may have to be withdrawn.
        if (slotTaken) workers_.Pending().PushBack(item);
      }
    }

    result_t result = sOk;
    if (stopping) {
      // The task was never queued, so its count is given back here.
      workers_.SubtractTasks(1);
      result = eInvalidState;
    } else if (idle != nullptr) {
      // The popped node is ours alone until this call wakes its worker.
      workers_.HandOver(idle, std::move(item));
    } else if (!slotTaken) {
      workers_.SubtractTasks(1);
      result = eInsufficientResources;
    } else {
      const result_t started = workers_.StartWorker();
      // Starting from zero, the task and the starting thread bring the count to 2; a failed
      // StartWorker takes off its own 1 and the withdrawal the other. If the withdrawal fails,
      // another worker has the task, and the call still succeeds.
      if (UVO_FAILED(started) && WithdrawTask(workers_, item.get())) result = started;
    }
    // Outside the lock: the last item reference may release the runnable.
    item.reset();
    return result;
  }

  // IShutdown
  result_t Shutdown() noexcept override { return StopService(); }

 private:
  // Threads beyond the reserved count leave as soon as the queue is empty.
  bool RetireWhenIdle() noexcept override { return WorkerSet::DecrementAbove(workers_.threadCount, reserved_); }

  void Next(ThreadContext& context, std::uint32_t finished) noexcept {
    // No timeout is needed: threads above the reserve leave instead of going idle.
    if (NextStep(context, finished) == Step::kIdle) context.mode = kModeWait;
  }

  // WorkerHost
  result_t OnThreadInit(ThreadContext&) noexcept override { return sOk; }

  void OnNext(ThreadContext& context) noexcept override { Next(context, 1); }

  void OnSignaled(IdleNode* node, ThreadContext& context) noexcept override {
    if (TakeAssigned(node, context)) return;
    // Woken without a task, as when the provider stops: nothing was finished, so nothing is
    // subtracted.
    Next(context, 0);
  }

  void OnTimeout(IdleNode* node, ThreadContext& context) noexcept override {
    workers_.RetireIdle(node, context, reserved_);
  }
  const char* Name() const noexcept override { return "ThreadProvider"; }

  iface_ptr_t<IServiceLocator> locator_;
  // The floor for leaving threads. With 2 reserved and three running, the first to run out of work
  // lowers the count to 2 and leaves; the next finds 2 not above 2 and stays. At 0 no thread is
  // kept.
  std::uint32_t reserved_ = 0;
  bool taskFlag_ = false;
};

}  // namespace

result_t CreateThreadProviderService(IServiceLocator* locator, IThreadProvider* source, SharedContext* shared,
                                     std::uint32_t reserved, bool asynchronous, IThreadProvider** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  using Provider = Object<ThreadProvider, LocatorObjectFactory>;
  iface_ptr_t<Provider> provider;
  const result_t created = Provider::Create(locator, provider.put());
  if (UVO_FAILED(created)) return created;
  // Unless asynchronous, this returns only after the reserved threads have reported in. On failure
  // the local pointer releases the provider, and the caller's pointer stays null.
  const result_t initialized = provider->Initialize(source, shared, reserved, asynchronous);
  if (UVO_FAILED(initialized)) return initialized;
  *out = provider.detach();
  return sOk;
}

}  // namespace uvo::threading
