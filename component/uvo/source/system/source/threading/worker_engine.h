#pragma once
// The machinery every thread service runs on: task items, the worker set a
// service owns, the worker loop with the hooks through which the service
// decides its policy, and the launcher that gets worker threads from a
// thread source (or, for the thread manager, from the system).
//
// A service in outline:
//
//   class MyPool : public IMyPool, private threading::WorkerHost {
//     threading::WorkerSet workers_;
//     ...
//     workers_.Initialize(locator, this, manager, nullptr);
//     // AddTask: CreateTaskItem, then under workers_.Lock(): PopIdle or queue the
//     // item and count a thread; after the lock HandOver or StartWorker.
//     // Hooks: OnNext finishes context.item (SignalAndRelease), PrepareIdle,
//     // DequeueNext or PushIdle under the lock, then sets context.mode.
//   };
//
// Locking: one critical section per worker set (Lock()) guards the pending
// queue, the idle stack and the stop flag; members marked "lock held" expect
// the caller to hold it. No runnable runs and no event is waited for under it.

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/serialization/thread_settings.h>
#include <component/uvo/system/threading/runnable.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/tracer/tracer.h>

#include <pal/windows.h>

#include <atomic>
#include <cstdint>

namespace uvo::threading {

// The most threads, reserved threads, queue entries and tasks any service takes.
inline constexpr std::uint32_t kThreadLimit = 0x1000000;

// States of a task item; 4 is not used.
enum TaskState : std::int32_t {
  kTaskQueued = 0,
  kTaskAssigned = 1,
  kTaskRunning = 2,
  kTaskFinished = 3,
  kTaskCancelled = 5,
  kTaskCompleted = 6,
};

// What a worker does next (ThreadContext::mode).
enum WorkerMode : std::int32_t {
  kModeLeave = 0,
  kModeWait = 1,       // for the wake event, without time limit
  kModeWaitTimed = 2,  // for the wake event, at most ThreadContext::timeout ms
  kModeNext = 3,       // ask the host (OnNext)
  kModeRun = 4,        // run ThreadContext::item, then OnNext
};

// States of an idle node.
enum IdleState : std::int32_t {
  kIdleWithdrawn = 0,  // the worker timed out and left; the node is garbage
  kIdleWaiting = 1,    // on the stack
  kIdleClaimed = 2,    // taken off the stack by a dispatcher or the stop
  kIdleUnregistered = 3,
};

// The block a worker set, its items and its workers share: the service locator.
class SharedContext {
 public:
  // A new context with one reference, holding `locator`; null when memory runs out.
  static SharedContext* Create(IServiceLocator* locator) noexcept;

  void AddRef() noexcept;
  void Release() noexcept;
  IServiceLocator* Locator() const noexcept { return locator_.get(); }

 private:
  explicit SharedContext(IServiceLocator* locator) noexcept;
  ~SharedContext();

  std::atomic<std::int32_t> refs_{1};
  iface_ptr_t<IServiceLocator> locator_;
};

// The handle of one runnable handed to a service. Reference counted; the
// creator holds the first reference.
class TaskItem final : public ITaskHandle {
 public:
  static constexpr std::uint32_t kDescriptionUnits = 64;

  std::int32_t AddRef() noexcept override;
  std::int32_t Release() noexcept override;
  result_t QueryInterface(iid_t iid, void** out) noexcept override;
  result_t Wait() noexcept override;
  result_t WaitFor(std::uint32_t milliseconds) noexcept override;
  // 0 when cancelled now or before; eInvalidState when assigned, running or finished.
  result_t Cancel() noexcept override;

  // Finished (3) becomes completed (6); waiters of a finished or cancelled item return.
  void Signal() noexcept;
  // Compare-and-swap of the state; true when it was `from`.
  bool TryMoveState(std::int32_t from, std::int32_t to) noexcept;
  std::int32_t State() const noexcept { return state_.load(); }
  // The runnable as the caller gave it, while the item is queued or running; null afterwards.
  IRunnable* Identity() const noexcept { return identity_.load(); }

  std::int32_t priority = 0;
  // Membership in at most one TaskList.
  TaskItem* next = nullptr;
  TaskItem* previous = nullptr;

 private:
  friend result_t CreateTaskItem(SharedContext* shared, IRunnable* runnable, bool serviceFlag,
                                 bool captureDescription, TaskItem** out) noexcept;
  friend void RunTaskItem(TaskItem* item, std::uint32_t contextValue, ITracer* tracer) noexcept;

  TaskItem() noexcept;
  ~TaskItem();
  result_t WaitImpl(DWORD milliseconds) noexcept;

  std::atomic<std::int32_t> refs_{1};
  std::atomic<IRunnable*> runnable_{nullptr};  // owned reference
  std::atomic<IRunnable*> identity_{nullptr};
  SharedContext* shared_ = nullptr;  // owned reference
  std::atomic<HANDLE> completion_{nullptr};
  std::atomic<std::int32_t> state_{kTaskQueued};
  bool serviceFlag_ = false;
  bool hasDescription_ = false;
  char16_t description_[kDescriptionUnits] = {};
};

// A new item for `runnable` (one reference for the caller) in state 0, holding
// the runnable and `shared`. With `captureDescription`, the calling thread's
// description goes with it to the worker that runs it. eInvalidArgument for a
// null runnable or context, eOutOfMemory.
result_t CreateTaskItem(SharedContext* shared, IRunnable* runnable, bool serviceFlag, bool captureDescription,
                        TaskItem** out) noexcept;

// Signals the item and drops one reference; null is allowed.
void SignalAndRelease(TaskItem* item) noexcept;

// Intrusive doubly linked list of task items. It does not count references:
// whoever links an item gives the list one of its references.
class TaskList {
 public:
  bool Empty() const noexcept { return head_ == nullptr; }
  TaskItem* Front() const noexcept { return head_; }
  void PushBack(TaskItem* item) noexcept;
  // Before the first item whose priority is lower; equal priorities keep arrival order.
  void InsertByPriority(TaskItem* item) noexcept;
  void Remove(TaskItem* item) noexcept;
  TaskItem* PopFront() noexcept;
  // The first item whose identity is `runnable`, or null.
  TaskItem* Find(IRunnable* runnable) const noexcept;
  // Moves every item to `to` (which must be empty).
  void MoveTo(TaskList& to) noexcept;
  bool Contains(const TaskItem* item) const noexcept;

 private:
  TaskItem* head_ = nullptr;
  TaskItem* tail_ = nullptr;
};

// One per worker, made the first time the worker goes idle.
struct IdleNode {
  IdleNode* next = nullptr;
  IdleNode* previous = nullptr;
  HANDLE wakeEvent = nullptr;      // the worker's own event, not owned
  TaskItem* assigned = nullptr;    // one reference, set by HandOver
  std::atomic<std::int32_t> state{kIdleUnregistered};
};

class WorkerHost;
class WorkerSet;
class ThreadLauncher;

// One per worker thread, on its stack. Hooks read and write its fields.
struct ThreadContext {
  ITracer* tracer = nullptr;                   // owned reference, may be null
  SharedContext* shared = nullptr;             // owned reference
  IThreadContextGenerator* generator = nullptr;  // owned reference, may be null
  HANDLE wakeEvent = nullptr;                  // auto-reset, made on the first idle
  TaskItem* item = nullptr;                    // the current or previous item, one reference
  WorkerHost* host = nullptr;
  IdleNode* idleNode = nullptr;
  std::uint32_t value = 0;                     // per-thread value from the generator
  bool hasValue = false;                       // `value` was made by `generator`
  std::uint32_t timeout = 0;                   // ms, for kModeWaitTimed
  std::int32_t mode = kModeNext;
};

// The policy of one service, called by its workers.
class WorkerHost {
 public:
  // When the worker starts; a failure ends the worker (it counts as a failed start).
  virtual result_t OnThreadInit(ThreadContext& context) noexcept = 0;
  // Once for each counted worker that could not be started.
  virtual void OnStartFailed() noexcept = 0;
  // Finish context.item, then take the next item, go idle or leave.
  virtual void OnNext(ThreadContext& context) noexcept = 0;
  virtual void OnSignaled(IdleNode* node, ThreadContext& context) noexcept = 0;
  virtual void OnTimeout(IdleNode* node, ThreadContext& context) noexcept = 0;
  virtual void OnWaitFailed(IdleNode* node, ThreadContext& context) noexcept = 0;
  // After the loop ended, before the context is destroyed.
  virtual void OnThreadExit(ThreadContext& context) noexcept = 0;
  virtual const char* Name() const noexcept = 0;

 protected:
  ~WorkerHost() = default;
};

// The worker loop: OnThreadInit, then the modes until one is kLeave.
void ThreadProcedure(ThreadContext& context) noexcept;

// Runs the item on the calling worker when it is assigned (1 -> 2 -> 3),
// with the item's description on the thread; a throwing runnable is traced.
void RunTaskItem(TaskItem* item, std::uint32_t contextValue, ITracer* tracer) noexcept;

// Replaces the worker's generator: destroys the old value, creates the new
// one. eUnexpected (traced) when that throws or creation fails.
result_t InstallContextGenerator(ThreadContext& context, IThreadContextGenerator* generator) noexcept;

// The first part of every OnNext: makes the wake event and the idle node and
// marks the node waiting (not yet on the stack). On failure context.idleNode
// is null afterwards and the worker should leave.
void PrepareIdle(ThreadContext& context, WorkerSet& workers) noexcept;

// Frees the worker's idle node (it must not be on the idle stack).
void FreeIdleNode(ThreadContext& context) noexcept;

// The worker threads and the queue of one service.
class WorkerSet {
 public:
  WorkerSet() noexcept = default;
  // Destroy, when Initialize ran.
  ~WorkerSet();
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;

  // Workers come from `source` (required). `shared` is adopted (one more
  // reference) or, when null, made over `locator`.
  result_t Initialize(IServiceLocator* locator, WorkerHost* host, IThreadProvider* source,
                      SharedContext* shared) noexcept;
  // The thread manager's form: workers are operating-system threads.
  result_t InitializeWithOwnThreads(IServiceLocator* locator, WorkerHost* host) noexcept;

  // Counts one task for the starting worker and starts it; the caller has
  // counted the thread. On failure both counts are undone.
  result_t StartWorker() noexcept;
  // Starts one worker without touching any count (the thread manager's start).
  result_t StartThread() noexcept;
  // Counts `count` threads and tasks and starts them as a chain; unless
  // asynchronous, waits until they all asked for work: eInsufficientResources
  // when one failed to start meanwhile.
  result_t ReserveWorkers(std::uint32_t count, bool asynchronous) noexcept;

  // Lock held. The most recently idle worker, claimed (state 2), or null.
  IdleNode* PopIdle() noexcept;
  // Lock held. The worker's node, marked waiting by PrepareIdle.
  void PushIdle(IdleNode* node) noexcept;
  // Lock held. The first queued item that could be assigned (its queue
  // reference goes to the caller); cancelled items are dropped and counted.
  TaskItem* DequeueNext(std::uint32_t* skipped) noexcept;
  // After the lock: gives a claimed worker the item (one more reference) and wakes it.
  void HandOver(IdleNode* node, TaskItem* item) noexcept;
  // After the lock: wakes a claimed worker with no item.
  void Wake(IdleNode* node) noexcept;

  // Waits until the task count is 0. Callers serialise it.
  result_t WaitForAllTasks() noexcept;
  // Cancels and drops every queued item; the number removed.
  std::uint32_t CancelQueued() noexcept;
  // Sets the stop flag, wakes idle workers, lets the launcher go and waits
  // until every worker thread has dropped it. Returns at once the second time.
  void StopWorkers() noexcept;
  // StopWorkers, then cancels what is left queued and frees everything.
  void Destroy() noexcept;

  // The idle time-out policy (OnTimeout with the service's floor, OnWaitFailed with 0).
  void RetireIdle(IdleNode* node, ThreadContext& context, std::uint32_t floor) noexcept;

  // Subtracts from the task count and wakes WaitForAllTasks when it reaches 0.
  void SubtractTasks(std::uint32_t count) noexcept;
  // Increments `counter` when it is below `limit`; false when it is not.
  static bool IncrementBelow(std::atomic<std::uint32_t>& counter, std::uint32_t limit) noexcept;
  // Decrements `counter` when it is above `floor`; false when it is not.
  static bool DecrementAbove(std::atomic<std::uint32_t>& counter, std::uint32_t floor) noexcept;

  CriticalSection& Lock() noexcept { return lock_; }
  // Lock held (or a racy read that a later locked check confirms).
  bool Stopping() const noexcept { return stop_.load() != 0; }
  TaskList& Pending() noexcept { return pending_; }
  SharedContext* Shared() const noexcept { return shared_; }
  bool Initialized() const noexcept { return initialized_; }

  // Queued + running items + starting workers.
  std::atomic<std::uint32_t> taskCount{0};
  // Workers alive or starting.
  std::atomic<std::uint32_t> threadCount{0};
  // Workers that were counted and could not be started.
  std::atomic<std::uint32_t> failedStarts{0};

 private:
  friend class ThreadLauncher;

  result_t InitializeCommon(IServiceLocator* locator, SharedContext* shared) noexcept;
  ThreadLauncher* AcquireLauncher() noexcept;
  void OnAllExited() noexcept;
  void WaitForTaskCountZero() noexcept;

  CriticalSection lock_;
  TaskList pending_;
  IdleNode* idleHead_ = nullptr;
  SharedContext* shared_ = nullptr;
  ThreadLauncher* launcher_ = nullptr;  // one reference; null after StopWorkers
  IThreadProvider* source_ = nullptr;   // one reference, released after the workers exited
  HANDLE allExited_ = nullptr;
  HANDLE allDone_ = nullptr;
  std::atomic<std::uint32_t> allDoneWaiters_{0};
  std::atomic<std::int32_t> stop_{0};
  bool initialized_ = false;
};

// A reference-counted IThreadContextGenerator over `provider` (which the
// caller keeps alive), its memory from the locator's allocator.
result_t CreateContextGenerator(IServiceLocator* locator, ThreadContextProvider* provider,
                                IThreadContextGenerator** out) noexcept;

// The process-wide provider that turns the file-system redirection of a
// 32-bit process on 64-bit Windows off for each worker thread.
ThreadContextProvider* DefaultContextProvider() noexcept;

// The second-kind services the thread manager makes, defined with them.
// `source` is the thread manager and `shared` its shared context.
result_t CreateThreadPool2(IServiceLocator* locator, IThreadProvider* source, SharedContext* shared,
                           IThreadContextGenerator* generator, const ThreadPoolSettings& settings,
                           IObject** out) noexcept;
result_t CreateThreadProviderService(IServiceLocator* locator, IThreadProvider* source, SharedContext* shared,
                                     std::uint32_t reserved, bool asynchronous, IThreadProvider** out) noexcept;

}  // namespace uvo::threading
