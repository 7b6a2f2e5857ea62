#include "threading/thread_pool1.h"

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/threading/thread_manager.h>

#include "threading/service_host.h"
#include "threading/worker_engine.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace uvo::threading {
namespace {

enum InitState : std::int32_t { kCreated = 0, kInitializing = 1, kRunning = 2, kFailed = 3 };

// A task's place as GetTaskState reports it.
enum TaskPlace : std::int32_t { kQueued = 0, kRunningTask = 1, kUnknownTask = 2 };

// When the locator's manager cannot say, workers keep the process's redirection.
bool KeepsFsRedirection(IServiceLocator* locator) noexcept {
  iface_ptr_t<IThreadManager> manager;
  if (UVO_FAILED(TryGetInterface(manager, locator))) return true;
  iface_ptr_t<IFsRedirectionProperty> property;
  if (UVO_FAILED(manager->QueryInterface(IFsRedirectionProperty::Iid, property.put_void())) || !property) return true;
  bool keep = true;
  if (UVO_FAILED(property->Get(&keep))) return true;
  return keep;
}

class ThreadPool1 : public IThreadPool1, public IThreadPool1Construct, public IShutdown, private ServiceHost {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IThreadPool1>, InterfaceEntry<IThreadPool1::Iid, IThreadPool1>,
                                     InterfaceEntry<IThreadPool1Construct::Iid, IThreadPool1Construct>,
                                     InterfaceEntry<IShutdown::Iid, IShutdown>>;

  explicit ThreadPool1(IServiceLocator* locator) noexcept : locator_(locator) {}
  ~ThreadPool1() {
    generator_.reset();
    workers_.Destroy();
  }
  ThreadPool1(const ThreadPool1&) = delete;
  ThreadPool1& operator=(const ThreadPool1&) = delete;

  void FinalRelease() noexcept { Shutdown(); }

  // IThreadPool1
  result_t Initialize(const ThreadPoolParams* params, ThreadContextProvider* provider) noexcept override {
    std::int32_t expected = kCreated;
    if (!state_.compare_exchange_strong(expected, kInitializing)) return eInvalidState;
    const result_t result = Start(params, provider);
    state_.store(UVO_FAILED(result) ? kFailed : kRunning);
    return result;
  }

  result_t GetParams(ThreadPoolParams* params) noexcept override {
    if (params == nullptr) return eInvalidArgument;
    *params = ThreadPoolParams{};
    params->MinimumThreads = minimum_.load();
    params->MaximumThreads = maximum_.load();
    params->DefaultThreadPriority = defaultPriority_.load();
    params->TasksQueueMaxLen = capacity_.load();
    params->MaxIdleTimeout = idleTimeout_.load();
    return sOk;
  }

  result_t SetParams(const ThreadPoolParams* params) noexcept override {
    if (params == nullptr) return eInvalidArgument;
    if (!Running()) return eNotInitialized;
    WorkerLockHold lock(workers_.Lock());
    return Apply(*params);
  }

  result_t AddTask(IRunnable* runnable, std::int32_t priority) noexcept override {
    return Add(runnable, priority, false);
  }

  result_t AddUniqueTask(IRunnable* runnable, std::int32_t priority) noexcept override {
    return Add(runnable, priority, true);
  }

  result_t WaitForTask(IRunnable* runnable) noexcept override {
    TaskRef item;
    const result_t checked = Lookup(runnable, item, nullptr);
    if (item) item->Wait();
    return checked;
  }

  result_t CancelTask(IRunnable* runnable) noexcept override {
    TaskRef item;
    const result_t checked = Lookup(runnable, item, nullptr);
    if (!item) return UVO_FAILED(checked) ? checked : sFalse;
    return UVO_SUCCEEDED(item->Cancel()) ? sOk : sFalse;
  }

  result_t GetTaskState(IRunnable* runnable, std::int32_t* state) noexcept override {
    if (state == nullptr) return eInvalidArgument;
    TaskRef item;
    TaskPlace found = kUnknownTask;
    const result_t checked = Lookup(runnable, item, &found);
    if (UVO_FAILED(checked)) return checked;
    *state = found;
    return sOk;
  }

  result_t WaitForAllTasks() noexcept override {
    if (!Running()) return eNotInitialized;
    CriticalSectionLock lock(waitLock_);
    return workers_.WaitForAllTasks();
  }

  result_t CancelAllTasks() noexcept override {
    if (!Running()) return eNotInitialized;
    workers_.CancelQueued();
    CriticalSectionLock lock(waitLock_);
    workers_.WaitForAllTasks();
    return sOk;
  }

  // IThreadPool1Construct
  result_t Construct(const ThreadPoolParams* params) noexcept override {
    return Initialize(params, KeepsFsRedirection(locator_.get()) ? nullptr : DefaultContextProvider());
  }

  // IShutdown
  result_t Shutdown() noexcept override { return StopService(); }

 private:
  bool Running() const noexcept { return state_.load() == kRunning; }

  result_t Start(const ThreadPoolParams* params, ThreadContextProvider* provider) noexcept {
    if (params != nullptr) {
      const result_t applied = Apply(*params);
      if (UVO_FAILED(applied)) return applied;
    }
    iface_ptr_t<IThreadManager> manager;
    const result_t found = TryGetInterface(manager, locator_.get());
    if (UVO_FAILED(found)) return found;
    taskFlag_ = ReadTaskFlag(locator_.get());
    provider_ = provider;
    if (provider != nullptr) {
      iface_ptr_t<IThreadContextGenerator> generator;
      const result_t wrapped = CreateContextGenerator(locator_.get(), provider, generator.put());
      if (UVO_FAILED(wrapped)) return wrapped;
      generator_ = std::move(generator);
    }
    return workers_.Initialize(locator_.get(), this, manager.get(), nullptr);
  }

  // Validates and stores; the caller holds the worker-set lock once the pool runs.
  result_t Apply(const ThreadPoolParams& params) noexcept {
    if (params.AllowTerminating) return eInvalidArgument;
    std::uint32_t capacity = 0;
    const result_t valid =
        PoolCapacity(params.MinimumThreads, params.MaximumThreads, params.TasksQueueMaxLen, &capacity);
    if (UVO_FAILED(valid)) return valid;
    minimum_ = params.MinimumThreads;
    maximum_ = params.MaximumThreads;
    defaultPriority_ = params.DefaultThreadPriority;
    idleTimeout_ = params.MaxIdleTimeout;
    capacity_ = capacity;
    return sOk;
  }

  // The task of `runnable`, waiting or running, with a new reference in `item`, or null.
  result_t Lookup(IRunnable* runnable, TaskRef& item, TaskPlace* where) noexcept {
    if (runnable == nullptr) return eInvalidArgument;
    if (!Running()) return eNotInitialized;
    WorkerLockHold lock(workers_.Lock());
    item.assign(Find(runnable, where));
    return sOk;
  }

  // The task of `runnable`, waiting or running, or null; under the worker-set lock.
  TaskItem* Find(IRunnable* runnable, TaskPlace* where) noexcept TSA_REQUIRES(workers_.Lock()) {
    if (TaskItem* item = workers_.Pending().Find(runnable)) {
      if (where != nullptr) *where = kQueued;
      return item;
    }
    if (TaskItem* item = running_.Find(runnable)) {
      if (where != nullptr) *where = kRunningTask;
      return item;
    }
    return nullptr;
  }

  result_t Add(IRunnable* runnable, std::int32_t priority, bool unique) noexcept {
    if (runnable == nullptr) return eInvalidArgument;
    if (!Running()) return eNotInitialized;
    if (!workers_.taskCount.IncrementBelow(capacity_.load())) return eInsufficientResources;
    // The item's reference, taken before it is queued: a worker may be letting the runnable go.
    iface_ptr_t<IRunnable> held(runnable);
    // While every worker is busy, the task goes to them without the lock.
    if (!unique && Busy(maximum_.load())) {
      if (UVO_FAILED(workers_.PostNew(held, taskFlag_, &CaptureDescription(), priority, nullptr))) {
        workers_.SubtractTasks(1);
        return eOutOfMemory;
      }
      if (!Busy(maximum_.load())) Kick(maximum_.load(), false);
      return sOk;
    }
    TaskRef item;
    if (UVO_FAILED(workers_.CreateItem(held, taskFlag_, &CaptureDescription(), item))) {
      workers_.SubtractTasks(1);
      return eOutOfMemory;
    }
    item->priority = priority;
    const result_t result = Queue(runnable, item, unique);
    // Ours goes last, outside the lock: it may release the runnable.
    workers_.Recycle(item);
    return result;
  }

  // Queues the counted `item` under the lock (the caller keeps its
  // reference), handing the first task to an idle worker or starting one.
  result_t Queue(IRunnable* runnable, const TaskRef& item, bool unique) noexcept {
    IdleNode* idle = nullptr;
    TaskRef next;
    std::uint32_t skipped = 0;
    result_t refused = sOk;
    bool slotTaken = false;
    bool workersExisted = false;
    {
      WorkerLockHold lock(workers_.Lock());
      if (workers_.Stopping()) {
        refused = eInvalidState;
      } else if (unique && Find(runnable, nullptr) != nullptr) {
        refused = sFalse;
      } else {
        workers_.Pending().InsertByPriority(item);
        idle = workers_.PopIdle();
        if (idle != nullptr) {
          next = workers_.DequeueNext(&skipped);
          if (next) running_.PushBack(next.get());
        } else {
          workersExisted = workers_.threadCount.load() != 0;
          slotTaken = WorkerSet::IncrementBelow(workers_.threadCount, maximum_.load());
        }
      }
    }
    workers_.SubtractTasks(skipped + (refused != sOk ? 1 : 0));
    if (refused != sOk) return refused;
    if (idle != nullptr) {
      if (next)
        workers_.HandOver(idle, std::move(next));
      else
        workers_.Wake(idle);  // the task went to a busy worker meanwhile
    } else if (slotTaken && UVO_FAILED(workers_.StartWorker()) && !workersExisted) {
      // Taken off the queue at once, so that the task count does not keep a task no worker will run.
      // A start that failed because the pool began to stop meanwhile is a refusal like any other then.
      if (WithdrawTask(workers_, item.get())) return workers_.Stopping() ? eInvalidState : eInsufficientResources;
    }
    return sOk;
  }

  bool TakesPosts() const noexcept override { return workers_.threadCount.load() >= maximum_.load(); }

  // Items handed to workers stay on the running list until the worker asks for the next one.
  void Track(TaskItem* previous, TaskItem* next) noexcept override {
    if (next != nullptr) running_.PushBack(next);
    if (previous != nullptr) running_.Remove(previous);
  }

  // Takes the next task, or goes idle with a wait that ends for workers above
  // the minimum, or leaves.
  void Next(ThreadContext& context, std::uint32_t finished, bool callIdle) noexcept {
    if (NextStep(context, finished) != Step::kIdle) return;
    if (callIdle && provider_ != nullptr) provider_->Idle(context.value);
    if (workers_.threadCount.load() > minimum_.load()) {
      context.timeout = idleTimeout_.load();
      context.mode = kModeWaitTimed;
    } else {
      context.mode = kModeWait;
    }
  }

  // WorkerHost
  result_t OnThreadInit(ThreadContext& context) noexcept override {
    return InstallContextGenerator(context, generator_.get());
  }

  void OnNext(ThreadContext& context) noexcept override { Next(context, 1, true); }

  void OnSignaled(IdleNode* node, ThreadContext& context) noexcept override {
    if (TakeAssigned(node, context)) return;
    Next(context, 0, false);
  }

  void OnTimeout(IdleNode* node, ThreadContext& context) noexcept override {
    workers_.RetireIdle(node, context, minimum_.load());
  }
  const char* Name() const noexcept override { return "ThreadPool1"; }

  iface_ptr_t<IServiceLocator> locator_;
  std::atomic<std::int32_t> state_{kCreated};
  // Written under the worker-set lock, read by the hooks without it.
  std::atomic<std::uint32_t> minimum_{0};
  std::atomic<std::uint32_t> maximum_{8};
  std::atomic<std::uint32_t> capacity_{kThreadLimit};
  std::atomic<std::uint32_t> defaultPriority_{0};
  std::atomic<std::uint32_t> idleTimeout_{0};
  ThreadContextProvider* provider_ = nullptr;
  iface_ptr_t<IThreadContextGenerator> generator_;
  bool taskFlag_ = false;
  CriticalSection waitLock_;
  // Apart from the limits above, which every AddTask reads before the lock:
  // whoever holds the lock writes the list for every task.
  [[maybe_unused]] char apart_[64] = {};
  // Items handed to workers until they ask for the next one; the workers hold
  // the references. Under the worker-set lock.
  TaskList running_;
};

}  // namespace

ModuleClassEntry ThreadPool1Class() noexcept {
  return ModuleClass<ThreadPool1>(kThreadPoolClassId);
}

}  // namespace uvo::threading
