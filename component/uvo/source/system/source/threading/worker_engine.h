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
// Locking: one lock per worker set (Lock()) guards the pending
// queue, the idle stack and the stop flag; members marked "lock held" expect
// the caller to hold it. No runnable runs and no event is waited for under it.
// A service may also post items without the lock (Post); they join the
// pending queue whenever a lock holder looks at it, so that a caller feeding
// busy workers never meets them on the lock.

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/serialization/thread_settings.h>
#include <component/uvo/system/threading/runnable.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/tracer/tracer.h>

#include <pal/windows.h>

#include <thread_safety/thread_safety.h>

#include <atomic>
#include <cstdint>

namespace uvo::threading {

// The most threads, reserved threads, queue entries and tasks any service takes.
inline constexpr std::uint32_t kThreadLimit = 0x1000000;

// Spare items a worker set keeps once its workers fall asleep: enough that a
// steady flow of tasks allocates nothing. While a burst lasts, every finished
// item is kept: a worker behind its queue frees nothing, and its queuer
// allocates only what the queue grows by.
inline constexpr std::uint32_t kSpareItems = 16384;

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

// How an idle worker waits: it first watches its node for a moment, so that a
// task handed over meanwhile needs no event.
enum WatchState : std::int32_t {
  kWatchSleeping = 0,  // it waits for the wake event: a dispatcher sets it
  kWatchWatching = 1,  // it watches the node
  kWatchWoken = 2,     // a dispatcher woke it while it watched; no event was set
};

// States of an idle node.
enum IdleState : std::int32_t {
  kIdleWithdrawn = 0,  // the worker timed out and left; the node is garbage
  kIdleWaiting = 1,    // on the stack
  kIdleClaimed = 2,    // taken off the stack by a dispatcher or the stop
  kIdleUnregistered = 3,
};

// A moment's wait in a spin loop, easy on the core's sibling.
void Pause() noexcept;

// The lock of a worker set. The service and its workers hold it for a few
// dozen instructions at a time and meet on it for every task, so a contender
// first spins for a moment: sleeping and waking would cost far more than the
// wait.
class TSA_CAPABILITY("mutex") WorkerLock {
 public:
  WorkerLock() noexcept = default;
  WorkerLock(const WorkerLock&) = delete;
  WorkerLock& operator=(const WorkerLock&) = delete;

  void Enter() noexcept TSA_ACQUIRE();
  void Leave() noexcept TSA_RELEASE();

 private:
  std::atomic<std::int32_t> state_{0};  // 0 free, 1 held, 2 held and somebody may sleep on it
};

// Holds a worker lock for one scope.
class TSA_SCOPED_CAPABILITY WorkerLockHold {
 public:
  explicit WorkerLockHold(WorkerLock& lock) noexcept TSA_ACQUIRE(lock) : lock_(lock) { lock_.Enter(); }
  ~WorkerLockHold() TSA_RELEASE() { lock_.Leave(); }
  WorkerLockHold(const WorkerLockHold&) = delete;
  WorkerLockHold& operator=(const WorkerLockHold&) = delete;

 private:
  WorkerLock& lock_;
};

// The block a worker set, its items and its workers share: the service
// locator. While it lives, the module stays loaded: items that callers still
// hold reach it.
class SharedContext {
 public:
  // A new context holding `locator`; null when memory runs out.
  static iface_ptr_t<SharedContext> Create(IServiceLocator* locator) noexcept;

  void AddRef() noexcept;
  void Release() noexcept;
  IServiceLocator* Locator() const noexcept { return locator_.get(); }

 private:
  explicit SharedContext(IServiceLocator* locator) noexcept;
  ~SharedContext();

  std::atomic<std::int32_t> refs_{1};
  iface_ptr_t<IServiceLocator> locator_;
};

// A thread's description as a task item carries it to its worker.
struct CapturedDescription {
  static constexpr std::uint32_t kUnits = 64;
  bool captured = false;
  std::uint32_t length = 0;  // units before the NUL
  char16_t text[kUnits] = {};
};

// The calling thread's description, cut to 63 units; empty when it cannot be
// read; nothing when the system offers no descriptions. Kept per thread and
// read again only when the description changed; valid until the thread's next call.
const CapturedDescription& CaptureDescription() noexcept;

// A description generation that no change gives: the text must be read.
inline constexpr std::uint64_t kUnknownGeneration = ~std::uint64_t{0};

struct BorrowedDescription;
class TaskItem;
class WorkerSet;

// An owning reference to a task item.
using TaskRef = iface_ptr_t<TaskItem>;

// A block of the queue that services post to without the worker lock
// (WorkerSet::Post): posters fill its slots in order, the lock holder empties
// them. Slots rather than links in the items, so that the worker finds items
// far ahead without reading the ones between, and never writes what posters write.
struct PostedBlock {
  static constexpr std::uint32_t kSlots = 511;  // one page with the link
  // Set before any slot of the next block is published.
  std::atomic<PostedBlock*> next{nullptr};
  TaskItem* slots[kSlots];
};

// The handle of one runnable handed to a service. Reference counted; the
// creator holds the first reference.
class TaskItem final : public ITaskHandle {
 public:
  static constexpr std::uint32_t kDescriptionUnits = CapturedDescription::kUnits;
  // The room for a description every item has, NUL included.
  static constexpr std::uint32_t kLeastDescriptionUnits = 4;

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
  // Whether the caller's reference is the only one: nobody else can find the
  // item (it is in no list) or wait for it, and nobody can take one more.
  bool Unshared() const noexcept { return refs_.load(std::memory_order_acquire) == 1; }
  // The runnable as the caller gave it, while the item is queued or running; null afterwards.
  IRunnable* Identity() const noexcept { return identity_.load(); }

  std::int32_t priority = 0;
  // Membership in at most one TaskList.
  TaskItem* next = nullptr;
  TaskItem* previous = nullptr;

 private:
  friend class WorkerSet;
  friend result_t CreateTaskItem(SharedContext* shared, IRunnable* runnable, bool serviceFlag,
                                 bool captureDescription, TaskRef& out) noexcept;
  friend void RunTaskItemShowing(TaskItem* item, std::uint32_t contextValue, ITracer* tracer,
                                 BorrowedDescription& description) noexcept;

  TaskItem(SharedContext* shared, std::uint16_t descriptionCapacity) noexcept;
  ~TaskItem();
  // A new item with room for a description of `units` units (NUL included);
  // its text lives right after the object, so that short texts cost little memory.
  static TaskItem* Allocate(SharedContext* shared, std::uint32_t units) noexcept;
  static std::uint32_t UnitsFor(const CapturedDescription* description) noexcept;
  void Free() noexcept;
  char16_t* DescriptionText() noexcept { return reinterpret_cast<char16_t*>(this + 1); }
  // Whether a description of `units` units (NUL included) fits.
  bool Fits(std::uint32_t units) const noexcept { return units <= descriptionCapacity_; }
  void Bind(iface_ptr_t<IRunnable>&& runnable, bool serviceFlag, const CapturedDescription* description) noexcept;
  result_t WaitImpl(DWORD milliseconds) noexcept;

  std::atomic<std::int32_t> refs_{1};
  // Taken by whoever wins the state change out of queued (cancel) or assigned (run).
  iface_ptr_t<IRunnable> runnable_;
  std::atomic<IRunnable*> identity_{nullptr};
  iface_ptr_t<SharedContext> shared_;
  std::atomic<HANDLE> completion_{nullptr};
  std::atomic<std::int32_t> state_{kTaskQueued};
  bool serviceFlag_ = false;
  bool hasDescription_ = false;
  const std::uint16_t descriptionCapacity_;
};

// A new item for `runnable` (the caller's reference in `out`) in state 0,
// holding the runnable and `shared`. With `captureDescription`, the calling
// thread's description goes with it to the worker that runs it.
// eInvalidArgument for a null runnable or context, eOutOfMemory.
result_t CreateTaskItem(SharedContext* shared, IRunnable* runnable, bool serviceFlag, bool captureDescription,
                        TaskRef& out) noexcept;

// Signals the item and lets the reference go; null is allowed.
void SignalAndRelease(TaskRef item) noexcept;

// Intrusive doubly linked list of task items. It holds no references: what
// keeps its items alive is the owner's business (TaskQueue holds one each).
class TaskList {
 public:
  bool Empty() const noexcept { return head_ == nullptr; }
  TaskItem* Front() const noexcept { return head_; }
  TaskItem* Back() const noexcept { return tail_; }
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
  // The item before `item`; the front's own back link is not kept up to date.
  TaskItem* Before(const TaskItem* item) const noexcept { return item == head_ ? nullptr : item->previous; }

  TaskItem* head_ = nullptr;
  TaskItem* tail_ = nullptr;
};

// A list that owns one reference of each item it links: items come in by
// attaching the caller's reference and leave with it.
class TaskQueue {
 public:
  TaskQueue() noexcept = default;
  // Drops what is still linked.
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  bool Empty() const noexcept { return list_.Empty(); }
  TaskItem* Front() const noexcept { return list_.Front(); }
  TaskItem* Back() const noexcept { return list_.Back(); }
  void PushBack(TaskRef item) noexcept;
  void InsertByPriority(TaskRef item) noexcept;
  // The queue's reference of `item`, or null when the queue does not hold it.
  TaskRef Remove(TaskItem* item) noexcept;
  TaskRef PopFront() noexcept;
  TaskItem* Find(IRunnable* runnable) const noexcept { return list_.Find(runnable); }
  bool Contains(const TaskItem* item) const noexcept { return list_.Contains(item); }
  // Moves every item, with its reference, to `to` (which must be empty).
  void MoveTo(TaskQueue& to) noexcept { list_.MoveTo(to.list_); }

 private:
  TaskList list_;
};

// One per worker, made the first time the worker goes idle.
struct IdleNode {
  IdleNode* next = nullptr;
  IdleNode* previous = nullptr;
  HANDLE wakeEvent = nullptr;      // the worker's own event, not owned
  TaskRef assigned;                // set by HandOver
  std::atomic<std::int32_t> state{kIdleUnregistered};
  // Whether a dispatcher must set the wake event (WatchState).
  std::atomic<std::int32_t> watch{kWatchSleeping};
};

class WorkerHost;
class ThreadLauncher;

// The task count of a worker set, kept as two counts that only grow: tasks
// added and tasks taken off. Those who add and those who finish tasks each
// write a cache line of their own, so a caller feeding a busy worker and the
// worker do not pass one line back and forth for every task.
class TaskCount {
 public:
  // The count at some moment during the call; 0 only when it was 0.
  std::uint32_t load() const noexcept {
    // Taken-off first: what was added meanwhile can only make the difference larger.
    const std::uint32_t done = done_.load();
    return added_.load() - done;
  }
  void fetch_add(std::uint32_t count) noexcept { added_.fetch_add(count); }
  // Takes `count` off.
  void fetch_sub(std::uint32_t count) noexcept { done_.fetch_add(count); }
  // Adds one when the count is below `limit`; false when it is not.
  bool IncrementBelow(std::uint32_t limit) noexcept;

 private:
  std::atomic<std::uint32_t> added_{0};
  // A taken-off count seen before: the count is at most added_ minus it.
  std::atomic<std::uint32_t> doneSeen_{0};
  [[maybe_unused]] char apart_[64] = {};
  std::atomic<std::uint32_t> done_{0};
};

// A task's description as a worker shows it. The worker keeps showing it
// across runs of tasks with the same text and takes its own back before it
// goes idle, leaves, or runs a task without a description.
struct BorrowedDescription {
  bool showing = false;
  PWSTR own = nullptr;  // the worker's text to restore (from GetThreadDescription), may be null
  // The thread's description generation when it was known to show `shown`.
  std::uint64_t shownGeneration = kUnknownGeneration;
  char16_t shown[TaskItem::kDescriptionUnits] = {};
};

// One per worker thread, on its stack. Hooks read and write its fields.
struct ThreadContext {
  BorrowedDescription description;
  iface_ptr_t<ITracer> tracer;                    // may be null
  iface_ptr_t<SharedContext> shared;
  iface_ptr_t<IThreadContextGenerator> generator;  // may be null
  HANDLE wakeEvent = nullptr;                     // auto-reset, made on the first idle
  TaskRef item;                                   // the current or previous item
  WorkerHost* host = nullptr;
  WorkerSet* workers = nullptr;                   // the set the worker serves, may be null
  IdleNode* idleNode = nullptr;
  std::uint32_t value = 0;                     // per-thread value from the generator
  bool hasValue = false;                       // `value` was made by `generator`
  std::uint32_t timeout = 0;                   // ms, for kModeWaitTimed
  std::int32_t mode = kModeNext;
  // Finished items kept for new tasks, given to the set's spares in one go (WorkerSet::GiveBack).
  TaskItem* recycled = nullptr;   // singly linked through TaskItem::next
  TaskItem* recycledLast = nullptr;
  std::uint32_t recycledCount = 0;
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
// The worker loop's form: the worker gives the description back only when the
// next task has another one (or on RestoreDescription).
void RunTaskItem(TaskItem* item, ThreadContext& context) noexcept;
// Gives the worker its own description back when it shows a task's.
void RestoreDescription(BorrowedDescription& description) noexcept;

// Replaces the worker's generator: destroys the old value, creates the new
// one. eUnexpected (traced) when that throws or creation fails.
result_t InstallContextGenerator(ThreadContext& context, IThreadContextGenerator* generator) noexcept;

// The first part of every OnNext: makes the wake event and the idle node and
// marks the node waiting (not yet on the stack). On failure context.idleNode
// is null afterwards and the worker should leave.
void PrepareIdle(ThreadContext& context, WorkerSet& workers) noexcept;

// Gives the worker the task that a dispatcher handed to its idle node (mode
// run); false when the node carries none.
bool TakeAssigned(IdleNode* node, ThreadContext& context) noexcept;

// Frees the worker's idle node (it must not be on the idle stack).
void FreeIdleNode(ThreadContext& context) noexcept;

// The worker threads and the queue of one service.
class WorkerSet {
 public:
  WorkerSet() noexcept;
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
  IdleNode* PopIdle() noexcept TSA_REQUIRES(lock_);
  // Lock held. Puts the worker's node, marked waiting by PrepareIdle, on the
  // idle stack; false (and the node stays off it) when a task was posted that
  // no collection has seen yet: the worker must look at the queue again.
  [[nodiscard]] bool PushIdle(IdleNode* node) noexcept TSA_REQUIRES(lock_);
  // A waiting node leaves the stack's count when its worker withdraws it
  // (1 -> 0); false when a dispatcher or the stop claimed it first.
  bool Withdraw(IdleNode* node) noexcept;
  // Lock held. The first queued item that could be assigned (its queue
  // reference goes to the caller); cancelled items are dropped and counted.
  TaskRef DequeueNext(std::uint32_t* skipped) noexcept TSA_REQUIRES(lock_);
  // After the lock: gives a claimed worker the item with the reference passed in and wakes it.
  void HandOver(IdleNode* node, TaskRef item) noexcept;

  // Without the worker lock: queues the item (the reference passed in) behind
  // what was posted before it. Lock holders take posted items in their order,
  // or move them into the pending queue when they look at it (by priority
  // there). Afterwards the caller must read Stopping(), idleCount and
  // threadCount (in that order) and take the lock when a worker is to be
  // woken or started, or the set stops (ServiceHost::Kick): a worker that goes
  // idle or leaves after those reads sees the item.
  void Post(TaskRef item) noexcept;
  // CreateItem and Post in one step, taking the callers' lock once: the new
  // item, with `priority`, goes to the posted queue; `handle` (may be null)
  // receives a reference of it. The runnable reference is taken over; on
  // failure (eInvalidArgument, eOutOfMemory) the caller keeps it.
  result_t PostNew(iface_ptr_t<IRunnable>& runnable, bool serviceFlag, const CapturedDescription* description,
                   std::int32_t priority, TaskRef* handle) noexcept;
  // Without the lock: whether something was posted that no collection has
  // taken yet (a hint: the lock holder decides).
  bool PostedWaiting() const noexcept {
    return postedEnd_.load(std::memory_order_relaxed) != postedBegin_.load(std::memory_order_relaxed);
  }
  // Lock held. Whether nothing posted waits.
  bool PostedEmpty() const noexcept TSA_REQUIRES(lock_) {
    return postedBegin_.load(std::memory_order_relaxed) == postedEnd_.load();
  }

  // A new item as CreateTaskItem makes it, on the memory of a finished one
  // when the set keeps one; `description` may be null. The item takes over
  // the caller's runnable reference (the runnable's count is shared with the
  // worker running its previous task, so it is taken before); on failure the
  // caller keeps it.
  result_t CreateItem(iface_ptr_t<IRunnable>& runnable, bool serviceFlag, const CapturedDescription* description,
                      TaskRef& out) noexcept;
  // Not under the lock (it may let a runnable go): lets the reference in
  // `item` go (null afterwards); when it was the last, the memory is kept for
  // CreateItem.
  void Recycle(TaskRef& item) noexcept;
  // The worker's form: the memory waits with the worker until it has enough
  // to give back at once (GiveBack).
  void Recycle(TaskRef& item, ThreadContext& context) noexcept;
  // Gives the worker's kept items to the spares: when it has many, or always.
  void GiveBack(ThreadContext& context, bool always) noexcept;
  // By a worker about to sleep: after a burst, frees the spare items.
  void TrimSpares() noexcept;
  // TrimSpares's choice: after a burst, the spare items go to `surplus`, to
  // be freed without the callers' lock (FreeItems).
  void TakeSurplusSpares(TaskList& surplus) noexcept;
  // Frees spare items (nobody else holds them, they hold no runnable).
  static void FreeItems(TaskList& items) noexcept;
  // After the lock: wakes a claimed worker with no item.
  void Wake(IdleNode* node) noexcept;

  // Waits until the task count is 0. Callers serialise it.
  result_t WaitForAllTasks() noexcept;
  // Cancels and drops every queued item; the number removed.
  std::uint32_t CancelQueued() noexcept;
  // Lock held. When no worker is left to run them, every queued item goes to `orphans`.
  void TakeOrphans(TaskQueue& orphans) noexcept TSA_REQUIRES(lock_);
  // After the lock: cancels and drops the items taken off the queue and takes
  // them off the task count; the number removed.
  std::uint32_t CancelTaken(TaskQueue& taken) noexcept;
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

  WorkerLock& Lock() noexcept TSA_RETURN_CAPABILITY(lock_) { return lock_; }
  // Lock held (or a racy read that a later locked check confirms).
  bool Stopping() const noexcept { return stop_.load() != 0; }
  // Lock held. What was posted is moved in first.
  TaskQueue& Pending() noexcept TSA_REQUIRES(lock_) {
    Collect();
    return pending_;
  }
  SharedContext* Shared() const noexcept { return shared_.get(); }
  bool Initialized() const noexcept { return initialized_; }

 private:
  friend class ThreadLauncher;

  result_t InitializeCommon(IServiceLocator* locator, SharedContext* shared) noexcept;
  iface_ptr_t<ThreadLauncher> AcquireLauncher() noexcept;
  void FreeSpareItems() noexcept;
  void OnAllExited() noexcept;
  void WaitForTaskCountZero() noexcept;
  // Lock held: moves what was posted into the pending queue.
  void Collect() noexcept TSA_REQUIRES(lock_);
  // The item's memory, ready for CreateItem, when `item` held its last
  // reference; null otherwise. `item` is null afterwards.
  TaskItem* Reclaim(TaskRef& item) noexcept;
  // Lock held. The oldest posted item with its queue reference, or null when
  // none is posted.
  TaskItem* PopPosted() noexcept TSA_REQUIRES(lock_);
  // Lock held. The oldest posted item, or null when none was posted by the
  // last look at the posts' count (a look is made when none was).
  TaskItem* PeekPosted() noexcept TSA_REQUIRES(lock_);
  // Lock held. Whether the oldest posted item has a higher priority than `front`.
  bool PostedOutranks(const TaskItem* front) noexcept TSA_REQUIRES(lock_);
  // Post under the callers' lock.
  void PostLocked(TaskRef item) noexcept TSA_REQUIRES(callersLock_);
  // Post's fallback when no block can be had: the item joins the pending queue.
  void QueueUnderLock(TaskRef item) noexcept;
  // Callers' lock held: a spare item (its link cleared), or null.
  TaskItem* TakeSpare() noexcept TSA_REQUIRES(callersLock_);
  // Frees the posted queue's blocks (nothing may be posted any more).
  void FreePostedBlocks() noexcept;

  // Each group below sits on cache lines of its own: the callers, the
  // workers and both sides together write them at different rates.
  [[maybe_unused]] char apartFromOwner_[64] = {};

 public:
  // Queued + running items + starting workers. Both sides touch it for every task.
  TaskCount taskCount;

 private:
  [[maybe_unused]] char apartFromTaskCount_[64] = {};
  // The callers' side: the posted queue's tail, and finished items kept for
  // new tasks (singly linked), under one lock that a post takes once.
  WorkerLock callersLock_;
  PostedBlock* tailBlock_ TSA_GUARDED_BY(callersLock_) = nullptr;
  std::uint32_t tailSlot_ TSA_GUARDED_BY(callersLock_) = 0;
  std::int32_t lastPostedPriority_ TSA_GUARDED_BY(callersLock_) = 0;
  TaskItem* spare_ TSA_GUARDED_BY(callersLock_) = nullptr;
  // Changed under the callers' lock; TrimSpares reads it without.
  std::atomic<std::uint32_t> spareCount_{0};
  // Items ever posted; a post's slot is written before the count shows it.
  std::atomic<std::uint64_t> postedEnd_{0};
  // A block the lock holder emptied, for the next poster that needs one.
  std::atomic<PostedBlock*> spareBlock_{nullptr};
  [[maybe_unused]] char apartFromPosted_[64] = {};
  // Counts posts that came after an item of lower priority: the queue is
  // no longer in the order of the pending queue. Read for every dequeue.
  std::atomic<std::uint32_t> postedOutOfOrder_{0};
  [[maybe_unused]] char apartFromOrder_[64] = {};

 public:
  // Read by every poster; written when workers come, go, fall idle or wake.
  // Workers alive or starting.
  std::atomic<std::uint32_t> threadCount{0};
  // Nodes waiting on the idle stack (state 1).
  std::atomic<std::uint32_t> idleCount{0};
  // Workers that were counted and could not be started.
  std::atomic<std::uint32_t> failedStarts{0};

 private:
  std::atomic<std::int32_t> stop_{0};
  [[maybe_unused]] char apartFromCounts_[64] = {};

  // The workers' side.
  WorkerLock lock_;
  TaskQueue pending_ TSA_GUARDED_BY(lock_);
  // The lock holder's side of the posted queue: items ever taken, and the
  // posts' count as last read (read again only when that many were taken).
  std::atomic<std::uint64_t> postedBegin_{0};
  std::uint64_t postedSeen_ TSA_GUARDED_BY(lock_) = 0;
  PostedBlock* headBlock_ TSA_GUARDED_BY(lock_) = nullptr;
  std::uint32_t headSlot_ TSA_GUARDED_BY(lock_) = 0;
  std::uint32_t outOfOrderSeen_ TSA_GUARDED_BY(lock_) = 0;
  IdleNode* idleHead_ TSA_GUARDED_BY(lock_) = nullptr;
  // Finished items the workers give back, newest first (through TaskItem::next).
  std::atomic<TaskItem*> returned_{nullptr};
  // About how many: a recycling may count its item after a take.
  std::atomic<std::uint32_t> returnedCount_{0};
  [[maybe_unused]] char apartFromWorkers_[64] = {};


  iface_ptr_t<SharedContext> shared_;
  iface_ptr_t<ThreadLauncher> launcher_;  // null after StopWorkers
  iface_ptr_t<IThreadProvider> source_;   // released after the workers exited
  HANDLE allExited_ = nullptr;
  HANDLE allDone_ = nullptr;
  std::atomic<std::uint32_t> allDoneWaiters_{0};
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
