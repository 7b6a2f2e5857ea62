/*
 * Tests the worker engine that runs queued tasks on threads borrowed from a thread source. The
 * first groups drive task items, queues, spares, posts and idle nodes by hand, without real
 * workers; the later ones run real workers through a small service, FifoService. In that service a
 * task goes from Add to an idle worker or into the pending queue, and each worker comes back
 * through Next to settle its finished task and fetch another, wait or leave. Task and thread
 * counts have to balance at each step, because the tests wait on them and then read them.
 * Reference counts are checked throughout: a runnable back at one is held by nobody but the test.
 */
#include "threading/worker_engine.h"

#include "support/test_services.h"
#include "system_classes.h"
#include "system_module/runnable_fixtures.h"

#include <pal/test_hooks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace uvo::threading {
namespace {

using test::TestEvent;
using test::TestLatch;
using test::ProbeRunnable;

// A thread source that runs each runnable on a thread of its own and joins
// them all when it goes; it can refuse the next starts.
class ThreadSourceDouble final : public IThreadProvider {
 public:
  ThreadSourceDouble() = default;
  ThreadSourceDouble(const ThreadSourceDouble&) = delete;
  ThreadSourceDouble& operator=(const ThreadSourceDouble&) = delete;
  // A std::thread that is still joinable when destroyed ends the process, so the threads are
  // joined before the vector goes.
  ~ThreadSourceDouble() { JoinAll(); }

  // Counts without ever deleting, since the double lives on the test's stack. It starts at one, so
  // a count back at one shows that the worker set gave up what it took.
  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  result_t QueryInterface(iid_t, void** out) override {
    *out = nullptr;
    return eNoInterface;
  }
  // Starts are accepted while acceptFirst_ lasts, then refused while refusals_ lasts, then
  // accepted without limit. After Refuse(1, 1) the first call starts a thread, the second returns
  // eInsufficientResources and the third starts one again.
  result_t Execute(IRunnable* runnable) override {
    const std::lock_guard hold(mutex_);
    // Counted before the decision, so refused starts are in Requests() but not in Started().
    ++requests_;
    if (acceptFirst_ > 0) {
      --acceptFirst_;
    } else if (refusals_ > 0) {
      --refusals_;
      return eInsufficientResources;
    }
    // The reference is taken before the thread exists, so the runnable stays alive even if the
    // caller lets go of its own right after Execute returns. The thread gives it back after Run.
    runnable->AddRef();
    threads_.emplace_back([runnable] {
      runnable->Run(0);
      runnable->Release();
    });
    return sOk;
  }

  // Refuses `count` starts after accepting `accepted` more.
  void Refuse(int count, int accepted = 0) {
    // Sets both counters anew; what an earlier call left over is dropped, not added to.
    const std::lock_guard hold(mutex_);
    refusals_ = count;
    acceptFirst_ = accepted;
  }
  int Requests() {
    const std::lock_guard hold(mutex_);
    return requests_;
  }
  // Counts the threads not joined yet: after JoinAll has swapped them out this starts again from
  // zero.
  int Started() {
    const std::lock_guard hold(mutex_);
    return static_cast<int>(threads_.size());
  }
  // Joins outside the lock because a running worker may itself call Execute to start the next one.
  // Joining with mutex_ held would leave that worker waiting for the lock and this thread waiting
  // for the worker. A thread started after the swap is left for a later call.
  void JoinAll() {
    std::vector<std::thread> threads;
    {
      const std::lock_guard hold(mutex_);
      threads.swap(threads_);
    }
    for (std::thread& thread : threads) thread.join();
  }
  std::int32_t RefCount() const { return refs_; }

 private:
  std::atomic<std::int32_t> refs_{1};
  std::mutex mutex_;
  int refusals_ = 0;
  int acceptFirst_ = 0;
  int requests_ = 0;
  std::vector<std::thread> threads_;
};

// CreateItem as a service calls it: with a reference taken before.
result_t CreateHeldItem(WorkerSet& workers, IRunnable* runnable, const CapturedDescription* description,
                        TaskRef& out) {
  iface_ptr_t<IRunnable> held(runnable);
  return workers.CreateItem(held, false, description, out);
}

// A first-in-first-out service over the engine, with the policy the thread
// services share: workers up to a maximum, idle ones kept down to a floor.
class FifoService final : private WorkerHost {
 public:
  // A constructor cannot return the result, so it is kept in initialized_ for the tests to check.
  // Initialize runs in the body, when the members that the host callbacks use are already
  // constructed.
  explicit FifoService(IServiceLocator* locator, IThreadProvider* source, std::uint32_t maximum = 4)
      : maximum_(maximum) {
    initialized_ = workers.Initialize(locator, this, source, nullptr);
  }
  // Done in the destructor's body, while the generator, counters and mutex that the callbacks
  // touch still exist.
  ~FifoService() { workers.Destroy(); }

  // Queues one runnable the way a service does: create the item, count it, then under the lock
  // either claim an idle worker for it or put it in the pending queue and try to claim a thread
  // slot. Handing over and starting a thread happen after the lock is let go.
  result_t Add(IRunnable* runnable, TaskRef* handle = nullptr) {
    TaskRef item;
    result_t result = CreateTaskItem(workers.Shared(), runnable, false, captureDescription, item);
    if (UVO_FAILED(result)) return result;
    // Counted before any worker can see the item. A worker takes one off when it finishes, so
    // counting later could let the total fall too early and release WaitForAllTasks with this task
    // still open.
    workers.taskCount.fetch_add(1);
    IdleNode* idle = nullptr;
    bool slot = false;
    {
      WorkerLockHold hold(workers.Lock());
      // A set that is stopping takes nothing in: the count added above is taken back, and the item
      // goes with its last reference when the function returns.
      if (workers.Stopping()) {
        workers.SubtractTasks(1);
        return eInvalidState;
      }
      // The search for an idle worker and the push into the queue happen under one lock, the same
      // one under which Next dequeues and then registers as idle. Split in two, a worker could go
      // idle between them and the queued item would wake nobody.
      idle = workers.PopIdle();
      if (idle == nullptr) {
        // Claims a thread slot only while the count is below maximum_. With a maximum of 1 and a
        // busy worker, the item is queued, slot stays false and that worker finds the item on its
        // next turn.
        slot = WorkerSet::IncrementBelow(workers.threadCount, maximum_);
        workers.Pending().PushBack(item);
      }
    }
    // The node has left the idle stack, so no other caller can claim this worker, and the item can
    // be handed over without the lock.
    if (idle != nullptr) workers.HandOver(idle, item);
    // When the start fails, the error is returned although the item stays queued and counted and
    // the handle is still filled in. Another worker may take it, or Destroy cancels it.
    if (slot) result = workers.StartWorker();
    if (handle != nullptr) *handle = std::move(item);
    return result;
  }

  WorkerSet workers;
  result_t initialized_;
  bool captureDescription = true;
  // Number of workers a time-out leaves alive; a failed wait ignores it.
  std::uint32_t floor = 0;
  // With INFINITE, Next chooses an untimed wait, so an idle worker stays until it is signalled or
  // its wait fails.
  std::uint32_t idleTimeout = INFINITE;
  iface_ptr_t<IThreadContextGenerator> generator;
  ThreadContextProvider* provider = nullptr;
  // Atomic because workers raise it on their own threads while the test reads it.
  std::atomic<int> exits{0};
  std::vector<std::uint32_t> idleValues;
  std::mutex idleMutex;

 private:
  // Runs for a new worker before it takes tasks. An error ends that worker: with a failing
  // provider the tests see one failed start, no thread left and the queued task untouched.
  result_t OnThreadInit(ThreadContext& context) noexcept override {
    return InstallContextGenerator(context, generator.get());
  }
  // Called once for each worker that did not come to be. A start is counted as a task until the
  // worker's first turn, so both that task count and the thread slot claimed beforehand have to be
  // given back here.
  void OnStartFailed() noexcept override {
    workers.failedStarts.fetch_add(1);
    workers.SubtractTasks(1);
    workers.threadCount.fetch_sub(1);
  }
  void OnNext(ThreadContext& context) noexcept override { Next(context, true); }
  // A wake-up either brings an assigned item, which TakeAssigned puts into the context, or it does
  // not, and then the worker looks for work itself. It passes false because the previous item was
  // already settled before the worker went idle; settling it again would take the count down
  // twice.
  void OnSignaled(IdleNode* node, ThreadContext& context) noexcept override {
    if (TakeAssigned(node, context)) return;
    Next(context, false);
  }
  void OnTimeout(IdleNode* node, ThreadContext& context) noexcept override {
    workers.RetireIdle(node, context, floor);
  }
  // A worker whose wait failed cannot rely on being woken, so a floor of 0 is used and it may
  // leave even when that takes the set below the floor set for time-outs.
  void OnWaitFailed(IdleNode* node, ThreadContext& context) noexcept override {
    workers.RetireIdle(node, context, 0);
  }
  // Also reached by a worker whose initialization failed, so this counts threads that ended, not
  // workers that served.
  void OnThreadExit(ThreadContext&) noexcept override { exits.fetch_add(1); }
  const char* Name() const noexcept override { return "FifoService"; }

  // The worker's turn between tasks. Under the lock it dequeues an item, decides to leave, or
  // registers as idle; after the lock it lowers the task count, signals the finished item and sets
  // the mode the engine acts on next. finishPrevious says whether a count is still open, either
  // for a finished task or for the worker's own start.
  void Next(ThreadContext& context, bool finishPrevious) {
    PrepareIdle(context, workers);
    std::uint32_t skipped = 0;
    TaskRef next;
    bool leave = false;
    {
      WorkerLockHold hold(workers.Lock());
      for (;;) {
        next = workers.DequeueNext(&skipped);
        if (next) break;
        // Reached only when the dequeue gave nothing, so a stopping set does not make a worker
        // pass over an item it can still get. A worker without an idle node has nothing to be
        // woken through and leaves instead of waiting.
        if (workers.Stopping() || context.idleNode == nullptr) {
          leave = true;
          break;
        }
        // A refused push means the worker must not sleep yet: the loop goes round and looks at the
        // queue again.
        if (workers.PushIdle(context.idleNode)) break;
      }
    }
    // Comes after PushIdle, so once the count reaches zero and WaitForAllTasks returns, this
    // worker is already on the idle stack and the next Add can reuse it. Two cancelled items
    // dropped and one task finished take off 3 in one step.
    workers.SubtractTasks(skipped + (finishPrevious ? 1 : 0));
    // Signalled after the count went down, so a caller back from waiting on the handle no longer
    // finds this task counted. The reverse does not hold: a caller waiting for the count may go on
    // before the handle is signalled. It also empties context.item before the next item moves in.
    if (finishPrevious) SignalAndRelease(std::move(context.item));
    if (next) {
      context.item = std::move(next);
      context.mode = kModeRun;
    } else if (leave) {
      // The slot is given back by the worker that leaves, since no idle node remains through which
      // anyone else could retire it.
      workers.threadCount.fetch_sub(1);
      FreeIdleNode(context);
      context.mode = kModeLeave;
    } else {
      if (provider != nullptr && finishPrevious) {
        const std::lock_guard hold(idleMutex);
        idleValues.push_back(context.value);
      }
      // The time-out matters only for the timed mode; an INFINITE one selects the plain wait.
      context.timeout = idleTimeout;
      context.mode = idleTimeout == INFINITE ? kModeWait : kModeWaitTimed;
    }
  }

  std::uint32_t maximum_;
};

// Shared setup: a locator that offers a counting allocator and a capturing tracer. Both are
// declared before the locator, so they outlive it on the way down.
class WorkerEngineTest : public ::testing::Test {
 protected:
  WorkerEngineTest() {
    locator.Set(IAllocator::Iid, &allocator);
    locator.Set(ITracer::Iid, &tracer);
  }
  // Injected platform failures are global, so one that a test did not use up would otherwise hit
  // the next test.
  ~WorkerEngineTest() override { pal::test::ClearAllFailures(); }

  // Makes a new context at each call. Tests pass NewShared().get() straight into CreateTaskItem,
  // where the temporary pointer dies at the end of the statement, so the item has to keep a
  // reference of its own.
  iface_ptr_t<SharedContext> NewShared() { return SharedContext::Create(&locator); }

  test::CountingAllocator allocator;
  test::CapturingTracer tracer;
  test::TestLocator locator;
};

// ---------------------------------------------------------------------------
// Task items without workers

TEST_F(WorkerEngineTest, TaskHandleAnswersOnlyItsOwnInterface) {
  ProbeRunnable runnable;
  TaskRef held;
  ASSERT_EQ(CreateTaskItem(NewShared().get(), &runnable, false, false, held), sOk);
  // Takes the single reference out of the smart pointer so that the results of Release can be
  // checked by hand.
  TaskItem* item = held.detach();

  EXPECT_EQ(item->QueryInterface(ITaskHandle::Iid, nullptr), eInvalidArgument);
  // Starts as a non-null pointer, so the check below proves that a refused query writes null
  // instead of leaving the argument alone.
  void* out = &runnable;
  EXPECT_EQ(item->QueryInterface(0, &out), eNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(item->QueryInterface(IRunnable::Iid, &out), eNoInterface);
  ASSERT_EQ(item->QueryInterface(ITaskHandle::Iid, &out), sOk);
  EXPECT_EQ(out, static_cast<ITaskHandle*>(item));
  // The successful query added a second reference, so this release leaves 1 and the item still
  // holds its runnable: count 2, the test's and the item's. The next release frees the item and
  // brings the runnable back to 1.
  EXPECT_EQ(item->Release(), 1);
  EXPECT_EQ(runnable.RefCount(), 2);
  EXPECT_EQ(item->Identity(), &runnable);
  EXPECT_EQ(item->Release(), 0);
  EXPECT_EQ(runnable.RefCount(), 1);
}

// Walks two items through their states. Cancel succeeds on a queued item, and again on one already
// cancelled; once an item is assigned, it fails and changes nothing, also after the run.
TEST_F(WorkerEngineTest, CancelDecidesByState) {
  ProbeRunnable runnable;
  TaskRef queued;
  TaskRef assigned;
  ASSERT_EQ(CreateTaskItem(NewShared().get(), &runnable, false, false, queued), sOk);
  ASSERT_EQ(CreateTaskItem(NewShared().get(), &runnable, false, false, assigned), sOk);

  EXPECT_EQ(queued->WaitFor(0), eOperationTimeout);
  EXPECT_EQ(queued->Cancel(), sOk);
  EXPECT_EQ(queued->State(), kTaskCancelled);
  EXPECT_EQ(queued->Identity(), nullptr);
  EXPECT_EQ(queued->Cancel(), sOk);
  EXPECT_EQ(queued->Wait(), sOk);
  EXPECT_EQ(runnable.RefCount(), 2);  // the cancelled item let its runnable go

  // Stands in for a dequeue, which makes the same move from queued to assigned.
  ASSERT_TRUE(assigned->TryMoveState(kTaskQueued, kTaskAssigned));
  EXPECT_EQ(assigned->Cancel(), eInvalidState);
  EXPECT_EQ(assigned->Identity(), &runnable);
  EXPECT_EQ(assigned->WaitFor(0), eOperationTimeout);
  // The 7 is the context value handed to Run, which the probe records. No tracer is needed as long
  // as the run does not throw.
  RunTaskItem(assigned.get(), 7, nullptr);
  EXPECT_EQ(runnable.Runs(), 1);
  EXPECT_EQ(runnable.Contexts(), std::vector<std::uint32_t>{7});
  // Finished means that the run is over but the waiters have not been told; only Signal moves the
  // item on to completed.
  EXPECT_EQ(assigned->State(), kTaskFinished);
  EXPECT_EQ(assigned->Cancel(), eInvalidState);
  assigned->Signal();
  EXPECT_EQ(assigned->State(), kTaskCompleted);
  EXPECT_EQ(assigned->Wait(), sOk);

  queued.reset();
  assigned.reset();
  EXPECT_EQ(runnable.RefCount(), 1);
}

// RunTaskItem acts only on an assigned item. The first call leaves the item queued, which the
// successful Cancel after it proves; the second finds it cancelled and also does nothing.
TEST_F(WorkerEngineTest, RunSkipsAnItemThatWasNotAssigned) {
  ProbeRunnable runnable;
  TaskRef item;
  ASSERT_EQ(CreateTaskItem(NewShared().get(), &runnable, false, false, item), sOk);
  RunTaskItem(item.get(), 0, nullptr);
  ASSERT_EQ(item->Cancel(), sOk);
  RunTaskItem(item.get(), 0, nullptr);
  EXPECT_EQ(runnable.Runs(), 0);
  EXPECT_EQ(item->State(), kTaskCancelled);
}

// An exception from Run is caught inside RunTaskItem, reported once through the tracer, and the
// item still ends as finished.
TEST_F(WorkerEngineTest, AThrowingRunIsTracedAndFinishes) {
  ProbeRunnable runnable;
  runnable.ThrowFromRun();
  TaskRef item;
  ASSERT_EQ(CreateTaskItem(NewShared().get(), &runnable, false, false, item), sOk);
  ASSERT_TRUE(item->TryMoveState(kTaskQueued, kTaskAssigned));
  RunTaskItem(item.get(), 0, &tracer);
  EXPECT_EQ(item->State(), kTaskFinished);
  // The runnable is let go as soon as the run ends, even by an exception, and not only when the
  // item itself goes.
  EXPECT_EQ(item->Identity(), nullptr);
  ASSERT_EQ(tracer.Lines().size(), 1u);
  EXPECT_EQ(tracer.Lines()[0].level, 300u);
  EXPECT_EQ(tracer.Lines()[0].text, "ThreadProcedure caught an exception from the runnable task");
  item.reset();
  EXPECT_EQ(runnable.RefCount(), 1);
}

// Runs twice: once the item is run and signalled, once it is cancelled. Both have to release a
// thread blocked in Wait with sOk.
TEST_F(WorkerEngineTest, WaitersReturnWhenTheItemIsSignalledOrCancelled) {
  const iface_ptr_t<SharedContext> shared = NewShared();
  ProbeRunnable runnable;
  for (const bool cancel : {false, true}) {
    TaskRef item;
    ASSERT_EQ(CreateTaskItem(shared.get(), &runnable, false, false, item), sOk);
    // A plain variable is enough: the waiter writes it before it ends, and it is read only after
    // join.
    result_t waited = eUnexpected;
    TestEvent waiting;
    std::thread waiter([&] {
      // Set before the call to Wait, so the test may act before the waiter really blocks. Either
      // order must give the same result.
      waiting.Set();
      waited = item->Wait();
    });
    waiting.Wait();
    if (cancel) {
      EXPECT_EQ(item->Cancel(), sOk);
    } else {
      ASSERT_TRUE(item->TryMoveState(kTaskQueued, kTaskAssigned));
      RunTaskItem(item.get(), 0, nullptr);
      item->Signal();
    }
    waiter.join();
    EXPECT_EQ(waited, sOk) << "cancel " << cancel;
  }
}

TEST_F(WorkerEngineTest, WaitReportsAFailedEventCreation) {
  ProbeRunnable runnable;
  TaskRef item;
  ASSERT_EQ(CreateTaskItem(NewShared().get(), &runnable, false, false, item), sOk);
  // The failure hits the first wait and not the item's creation, which shows that the event is
  // made only when somebody waits.
  pal::test::FailNext("CreateEventW", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(item->WaitFor(0), eOutOfMemory);
  // The failed attempt left nothing behind: this call creates the event and reports an ordinary
  // time-out, since the item is still queued.
  EXPECT_EQ(item->WaitFor(0), eOperationTimeout);
  // An abandoned wait is reported as an error, so a caller of Wait cannot take it for a finished
  // task.
  pal::test::AbandonNextWait();
  EXPECT_EQ(item->Wait(), eWaitAbandoned);
}

TEST_F(WorkerEngineTest, CreateRefusesMissingArguments) {
  ProbeRunnable runnable;
  TaskRef item;
  ASSERT_EQ(CreateTaskItem(NewShared().get(), &runnable, false, false, item), sOk);
  // The output still holds the item created above. A failing call clears it first, so an old
  // handle cannot be mistaken for a new one.
  EXPECT_EQ(CreateTaskItem(NewShared().get(), nullptr, false, false, item), eInvalidArgument);
  EXPECT_EQ(item, nullptr);  // what it held is let go
  EXPECT_EQ(CreateTaskItem(nullptr, &runnable, false, false, item), eInvalidArgument);
  EXPECT_EQ(runnable.RefCount(), 1);
}

// ---------------------------------------------------------------------------
// Lists, queue and idle stack without workers

TEST_F(WorkerEngineTest, PriorityInsertKeepsArrivalOrderAmongEquals) {
  ProbeRunnable runnables[4];
  // Inserted in this order, the items come out as 1, 2, 0, 3: both fives before the zero, the
  // earlier five first, and -1 last.
  const std::int32_t priorities[] = {0, 5, 5, -1};
  TaskQueue queue;
  for (int i = 0; i < 4; ++i) {
    TaskRef item;
    ASSERT_EQ(CreateTaskItem(NewShared().get(), &runnables[i], false, false, item), sOk);
    item->priority = priorities[i];
    queue.InsertByPriority(std::move(item));
  }
  // Item 1 is at the front, so item 2, with an equal priority but a later arrival, has to be its
  // direct successor.
  EXPECT_EQ(queue.Find(&runnables[2]), queue.Front()->next);
  const ProbeRunnable* expected[] = {&runnables[1], &runnables[2], &runnables[0], &runnables[3]};
  for (const ProbeRunnable* runnable : expected) {
    const TaskRef item = queue.PopFront();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Identity(), runnable);
  }
  EXPECT_TRUE(queue.Empty());
  for (const ProbeRunnable& runnable : runnables) EXPECT_EQ(runnable.RefCount(), 1);
}

// Taking the front leaves the next item untouched; inserts and removals that
// reach the new front afterwards must not follow its old back link.
TEST_F(WorkerEngineTest, TheQueueStaysWholeAfterItsFrontWasTaken) {
  ProbeRunnable runnables[4];
  TaskRef items[4];
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(CreateTaskItem(NewShared().get(), &runnables[i], false, false, items[i]), sOk);
  // Priority 9 puts this item ahead of the remaining ones, so its insert has to link itself before
  // the new front.
  items[3]->priority = 9;
  TaskQueue queue;
  for (int i = 0; i < 3; ++i) queue.PushBack(items[i]);
  // From here items[1] is the front, and its back link may still name the item freed on the next
  // line. The insert and both removals below all pass through that neighbourhood.
  EXPECT_EQ(queue.PopFront(), items[0]);
  items[0].reset();  // the popped item is gone
  queue.InsertByPriority(items[3]);
  EXPECT_EQ(queue.Front(), items[3].get());
  EXPECT_EQ(queue.Remove(items[1].get()), items[1]);
  EXPECT_EQ(queue.Remove(items[3].get()), items[3]);
  // Removing an item that is no longer in the queue gives null and leaves the rest as it was.
  EXPECT_EQ(queue.Remove(items[3].get()), nullptr);
  EXPECT_EQ(queue.PopFront(), items[2]);
  EXPECT_TRUE(queue.Empty());
}

TEST_F(WorkerEngineTest, DequeueDropsCancelledItemsAndCountsThem) {
  ThreadSourceDouble source;
  FifoService service(&locator, &source);
  ASSERT_EQ(service.initialized_, sOk);
  ProbeRunnable runnables[3];
  TaskRef items[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(CreateTaskItem(service.workers.Shared(), &runnables[i], false, false, items[i]), sOk);
    // Pushing by hand bypasses Add, so no task is counted and no worker is asked for; the last
    // check of the test confirms that no start was requested.
    WorkerLockHold hold(service.workers.Lock());
    service.workers.Pending().PushBack(items[i]);
  }
  EXPECT_EQ(items[0]->Cancel(), sOk);
  EXPECT_EQ(items[1]->Cancel(), sOk);
  // A starting value other than zero shows that the count is written and not added to: the result
  // is 2, not 101.
  std::uint32_t skipped = 99;
  TaskRef next;
  bool emptied = false;
  {
    WorkerLockHold hold(service.workers.Lock());
    next = service.workers.DequeueNext(&skipped);
    emptied = service.workers.Pending().Empty();
  }
  EXPECT_EQ(next, items[2]);
  EXPECT_EQ(skipped, 2u);
  // The dequeue itself moves the item to assigned, so from this point a Cancel can no longer win.
  EXPECT_EQ(next->State(), kTaskAssigned);
  EXPECT_TRUE(emptied);
  EXPECT_EQ(source.Requests(), 0);
}

// A finished item is kept for a later task only when its last reference goes
// by Recycle; while somebody else holds it, Recycle only lets ours go.
TEST_F(WorkerEngineTest, OnlyAnItemNobodyElseHoldsIsReused) {
  ThreadSourceDouble source;
  FifoService service(&locator, &source);
  WorkerSet& workers = service.workers;
  ProbeRunnable first, second, unrun, third;
  TaskRef item, unrunItem;
  // This item is replaced by the next two calls into the same variable. It goes by an ordinary
  // release, not by Recycle.
  ASSERT_EQ(CreateHeldItem(workers, &first, nullptr, item), sOk);
  ASSERT_EQ(CreateHeldItem(workers, &unrun, nullptr, unrunItem), sOk);
  EXPECT_EQ(CreateHeldItem(workers, nullptr, nullptr, item), eInvalidArgument);
  ASSERT_EQ(CreateHeldItem(workers, &first, nullptr, item), sOk);
  ASSERT_TRUE(item->TryMoveState(kTaskQueued, kTaskAssigned));
  RunTaskItem(item.get(), 0, nullptr);
  TaskRef caller = item;  // a caller still holds its handle
  // The addresses serve only for comparison, to tell whether a later item uses the same memory.
  TaskItem* const memory = item.get();
  TaskItem* const unrunMemory = unrunItem.get();
  // The caller's second reference keeps the item from being reused: only this reference is
  // dropped, and the state the caller reads stays finished.
  workers.Recycle(item);
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(caller->State(), kTaskFinished) << "still the caller's";
  // Never run: its runnable goes with the last reference, and the memory is kept.
  workers.Recycle(unrunItem);
  EXPECT_EQ(unrunItem, nullptr);
  EXPECT_EQ(unrun.RefCount(), 1);
  ASSERT_EQ(CreateHeldItem(workers, &third, nullptr, item), sOk);
  EXPECT_EQ(item.get(), unrunMemory) << "the spare";
  // Now the last reference goes through Recycle, so the memory becomes a spare and the next item
  // is built in it.
  workers.Recycle(caller);
  EXPECT_EQ(caller, nullptr);
  TaskRef reused;
  ASSERT_EQ(CreateHeldItem(workers, &second, nullptr, reused), sOk);
  EXPECT_EQ(reused.get(), memory);
  // A reused item has to start afresh: queued, naming the new runnable, and with a wait that times
  // out instead of reporting the earlier task as done.
  EXPECT_EQ(reused->State(), kTaskQueued);
  EXPECT_EQ(reused->Identity(), &second);
  EXPECT_EQ(reused->WaitFor(0), eOperationTimeout);
  reused.reset();
  item.reset();
  EXPECT_EQ(first.RefCount(), 1);
  EXPECT_EQ(second.RefCount(), 1);
  EXPECT_EQ(third.RefCount(), 1);
}

// Items a worker finishes wait with it and reach the callers' spares in one
// go: when it has a batch, or when it gives back all it has (going idle).
TEST_F(WorkerEngineTest, AWorkerGivesItsFinishedItemsBackInBatches) {
  ThreadSourceDouble source;
  FifoService service(&locator, &source);
  WorkerSet& workers = service.workers;
  ProbeRunnable runnable;
  // Plays the part of a worker's context; recycled items gather in its own list, out of reach of
  // CreateItem.
  ThreadContext context;
  std::vector<TaskItem*> kept;
  for (int i = 0; i < 3; ++i) {
    TaskRef item;
    ASSERT_EQ(CreateHeldItem(workers, &runnable, nullptr, item), sOk);
    // A cancelled item has let go of its runnable and can be recycled without having run.
    ASSERT_EQ(item->Cancel(), sOk);
    kept.push_back(item.get());
    workers.Recycle(item, context);
    ASSERT_EQ(item, nullptr);
  }
  EXPECT_EQ(context.recycledCount, 3u);
  // With false, items are handed over only once there are enough for a batch; three are not, so
  // the count stays. With true, as further down, everything goes.
  workers.GiveBack(context, false);
  EXPECT_EQ(context.recycledCount, 3u) << "too few for a batch";
  TaskRef fresh;
  ASSERT_EQ(CreateHeldItem(workers, &runnable, nullptr, fresh), sOk);
  // The kept items are still alive in the context, so a new item cannot happen to have one of
  // their addresses.
  EXPECT_EQ(std::count(kept.begin(), kept.end(), fresh.get()), 0) << "still with the worker";
  workers.GiveBack(context, true);
  EXPECT_EQ(context.recycled, nullptr);
  EXPECT_EQ(context.recycledCount, 0u);
  std::vector<TaskRef> reused(3);
  for (TaskRef& item : reused) {
    ASSERT_EQ(CreateHeldItem(workers, &runnable, nullptr, item), sOk);
    // All three are held at the same time, so each of the kept items is found exactly once among
    // them.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), item.get()), 1);
  }
  reused.clear();
  fresh.reset();
  EXPECT_EQ(runnable.RefCount(), 1);
}

// Every finished item of a burst is kept for the tasks still coming; once the
// queue runs empty, a surplus beyond the steady amount is let go, whether the
// callers or the workers hold the spares.
TEST_F(WorkerEngineTest, SparesOfABurstAreKeptUntilTheQueueRunsEmpty) {
  for (const bool byWorker : {false, true}) {
    // One count exactly at the limit and one just above it, to pin down where the surplus begins.
    for (const std::uint32_t count : {kSpareItems, kSpareItems + 1}) {
      ThreadSourceDouble source;
      FifoService service(&locator, &source);
      WorkerSet& workers = service.workers;
      ProbeRunnable runnable;
      std::vector<TaskRef> items(count);
      TaskList surplus;
      ThreadContext context;
      for (TaskRef& item : items) ASSERT_EQ(CreateHeldItem(workers, &runnable, nullptr, item), sOk);
      for (TaskRef& item : items) {
        ASSERT_EQ(item->Cancel(), sOk);
        if (byWorker)
          workers.Recycle(item, context);
        else
          workers.Recycle(item);
        ASSERT_EQ(item, nullptr) << "kept, " << count;
      }
      // Moves the worker's items to the callers' spares, so both variants meet in the same place;
      // without a worker the context is empty and nothing moves.
      workers.GiveBack(context, true);
      workers.TakeSurplusSpares(surplus);
      std::uint32_t taken = 0;
      for (TaskItem* item = surplus.Front(); item != nullptr; item = item->next) ++taken;
      // All or nothing: at kSpareItems none is taken, at kSpareItems + 1 the whole lot goes and
      // not just the one above the limit.
      EXPECT_EQ(taken, count > kSpareItems ? count : 0u) << "by worker " << byWorker;
      WorkerSet::FreeItems(surplus);
      EXPECT_EQ(runnable.RefCount(), 1);
    }
  }
}

// Items posted without the lock come out in the order the pending queue
// would give them: by arrival among equal priorities, and by priority as soon
// as one came after an item of lower priority, also behind queued ones. Posts
// that the first dequeue need not reorder stay posted, so that a queued task
// does not send every later one through the pending queue.
TEST_F(WorkerEngineTest, PostedItemsComeOutInThePendingQueuesOrder) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> queued;  // under the lock, before the posts
    std::vector<std::int32_t> posted;
    std::vector<int> order;            // indexes into queued, then posted
    bool postsWaitAfterFirst;          // still posted after the first dequeue
  };
  // In the rising case the 5 is posted after two zeros and must overtake them, giving 2, 0, 1, 3;
  // for that the posts move into the pending queue, so none is still posted after the first
  // dequeue. In the falling case arrival order already is priority order, and the posts can stay
  // where they are.
  const Case cases[] = {
      {"arrival", {}, {1, 1, 1}, {0, 1, 2}, true},
      {"falling", {}, {5, 1, -2}, {0, 1, 2}, true},
      {"rising", {}, {0, 0, 5, -1}, {2, 0, 1, 3}, false},
      {"behind queued", {0}, {3, 0}, {1, 0, 2}, false},
      {"after queued equals", {0, 0}, {0, 0}, {0, 1, 2, 3}, true},
      {"after queued higher", {5}, {1, -1}, {0, 1, 2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreadSourceDouble source;
    FifoService service(&locator, &source);
    WorkerSet& workers = service.workers;
    const std::size_t total = c.queued.size() + c.posted.size();
    std::vector<ProbeRunnable> runnables(total);
    std::vector<TaskRef> items(total);
    for (std::size_t i = 0; i < total; ++i) {
      ASSERT_EQ(CreateHeldItem(workers, &runnables[i], nullptr, items[i]), sOk);
      items[i]->priority = i < c.queued.size() ? c.queued[i] : c.posted[i - c.queued.size()];
    }
    for (std::size_t i = 0; i < c.queued.size(); ++i) {
      WorkerLockHold hold(workers.Lock());
      workers.Pending().PushBack(items[i]);
    }
    // Posting needs no lock, unlike the pushes into the pending queue above.
    for (std::size_t i = c.queued.size(); i < total; ++i) workers.Post(items[i]);
    std::vector<int> order;
    {
      WorkerLockHold hold(workers.Lock());
      EXPECT_FALSE(workers.PostedEmpty());
      // A null argument is allowed when the number of skipped items is not wanted.
      while (const TaskRef next = workers.DequeueNext(nullptr)) {
        order.push_back(static_cast<int>(std::find(items.begin(), items.end(), next) - items.begin()));
        if (order.size() == 1) {
          // Looked at only after the first dequeue, because that is where the engine decides
          // whether the posts have to be reordered.
          EXPECT_EQ(!workers.PostedEmpty(), c.postsWaitAfterFirst);
        }
      }
      EXPECT_TRUE(workers.PostedEmpty());
    }
    EXPECT_EQ(order, c.order);
  }
}

// A service over a thread source of its own, for tests that drive its worker set by hand.
struct HandDriven {
  explicit HandDriven(IServiceLocator* locator) : service(locator, &source) {}
  // Declared before the service, which receives its address in the constructor. Destruction runs
  // the other way: the service is destroyed first, and then the source joins its threads.
  ThreadSourceDouble source;
  FifoService service;
};

// Posts wait in blocks that the lock holder empties and posters fill again:
// whatever the pace of posting and taking around and across the blocks'
// ends, and whether a look at the pending queue moves them there meanwhile,
// every item comes out once and in order.
TEST_F(WorkerEngineTest, PostsComeOutOnceAndInOrderWhateverThePaceAcrossBlocks) {
  constexpr std::size_t kBlock = PostedBlock::kSlots;
  struct Case {
    const char* name;
    std::size_t total;
    std::size_t postsPerTurn;
    std::size_t takesPerTurn;
    bool looked;  // the pending queue is looked at before the takes of every turn
  };
  // The totals end at a block's end, one past it, or a few items into a later block. In the case
  // taken behind, seven posts against five takes per turn let the backlog grow by two each turn,
  // so posting and taking cross block ends at different times.
  const Case cases[] = {
      {"one block", kBlock, kBlock, kBlock, false},
      {"one past a block", kBlock + 1, kBlock + 1, 1, false},
      {"taken as posted", 3 * kBlock + 5, 1, 1, false},
      {"taken behind", 3 * kBlock + 5, 7, 5, false},
      {"posted whole, then taken", 4 * kBlock, 4 * kBlock, 4 * kBlock, false},
      {"looked at", 2 * kBlock + 3, 100, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandDriven set(&locator);
    WorkerSet& workers = set.service.workers;
    ProbeRunnable runnable;
    std::vector<TaskRef> items(c.total);
    for (TaskRef& item : items) ASSERT_EQ(CreateHeldItem(workers, &runnable, nullptr, item), sOk);
    std::vector<std::size_t> order;
    std::size_t posted = 0;
    while (order.size() < c.total) {
      // Posted outside the lock, as callers do; the lock is taken only for the takes that follow.
      for (std::size_t i = 0; i < c.postsPerTurn && posted < c.total; ++i) workers.Post(items[posted++]);
      WorkerLockHold hold(workers.Lock());
      // Called for its effect: asking for the pending queue moves the waiting posts into it. The
      // result is not needed.
      if (c.looked) static_cast<void>(workers.Pending());
      // Once everything is posted, the limit per turn no longer counts and the loop runs until the
      // queue is empty.
      for (std::size_t i = 0; i < c.takesPerTurn || posted == c.total; ++i) {
        const TaskRef next = workers.DequeueNext(nullptr);
        if (!next) break;
        order.push_back(static_cast<std::size_t>(std::find(items.begin(), items.end(), next) - items.begin()));
      }
    }
    std::vector<std::size_t> expected(c.total);
    for (std::size_t i = 0; i < c.total; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    WorkerLockHold hold(workers.Lock());
    EXPECT_TRUE(workers.PostedEmpty());
    EXPECT_FALSE(workers.DequeueNext(nullptr));
  }
}

// A post made in one step takes a spare item when its description fits
// there and makes a new one when not; the item comes out with its priority,
// and the handle names it.
TEST_F(WorkerEngineTest, PostNewTakesASpareThatFitsAndKeepsThePriority) {
  CapturedDescription longText;
  longText.captured = true;
  // Longer than the room in the spare, which is made below without a description and so has none
  // to offer for 40 units.
  longText.length = 40;
  std::fill_n(longText.text, longText.length, u'x');
  struct Case {
    const char* name;
    const CapturedDescription* description;
    bool reusesSpare;
  };
  const Case cases[] = {{"no description", nullptr, true}, {"longer than the spare's room", &longText, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandDriven set(&locator);
    WorkerSet& workers = set.service.workers;
    ProbeRunnable runnable;
    TaskRef spare;
    ASSERT_EQ(CreateHeldItem(workers, &runnable, nullptr, spare), sOk);
    const TaskItem* const spareMemory = spare.get();
    workers.Recycle(spare);
    iface_ptr_t<IRunnable> held(&runnable);
    TaskRef handle;
    ASSERT_EQ(workers.PostNew(held, false, c.description, 7, &handle), sOk);
    // PostNew takes over the reference, so the caller's pointer is empty afterwards and must not
    // be used again.
    EXPECT_FALSE(held);
    ASSERT_TRUE(handle);
    // The handle has to name the item that was really posted, whether that is the spare or a new
    // one; the dequeue below returns the same item.
    EXPECT_EQ(handle.get() == spareMemory, c.reusesSpare);
    WorkerLockHold hold(workers.Lock());
    const TaskRef next = workers.DequeueNext(nullptr);
    EXPECT_EQ(next, handle);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->priority, 7);
    EXPECT_EQ(next->Identity(), &runnable);
    EXPECT_TRUE(workers.PostedEmpty());
  }
}

// Several callers post at once while the lock holder takes the posts, now
// one by one, now all into the pending queue: each caller's items come out
// once each and in the order it posted them, over many blocks.
TEST_F(WorkerEngineTest, PostersRacingTheLockHolderSeeTheirItemsComeOutInTheirOrder) {
  constexpr std::size_t kPosters = 4;
  constexpr std::size_t kEach = 3 * PostedBlock::kSlots + 17;
  HandDriven set(&locator);
  WorkerSet& workers = set.service.workers;
  ProbeRunnable runnable;
  std::vector<std::vector<TaskRef>> items(kPosters, std::vector<TaskRef>(kEach));
  // One number carries both facts: item 5 of poster 2 is stored as 2 * kEach + 5; dividing by
  // kEach gives back 2, and the remainder is 5.
  std::vector<std::pair<TaskItem*, std::size_t>> owners;  // item, poster * kEach + sequence
  for (std::size_t poster = 0; poster < kPosters; ++poster) {
    for (std::size_t i = 0; i < kEach; ++i) {
      ASSERT_EQ(CreateHeldItem(workers, &runnable, nullptr, items[poster][i]), sOk);
      owners.emplace_back(items[poster][i].get(), poster * kEach + i);
    }
  }
  // Sorted by address so that the loop below can look up each dequeued item by binary search.
  std::sort(owners.begin(), owners.end());
  // One more than the posters, because the test's thread counts down too; posting and taking thus
  // begin together.
  TestLatch start(kPosters + 1);
  std::vector<std::thread> posters;
  for (std::size_t poster = 0; poster < kPosters; ++poster) {
    posters.emplace_back([&, poster] {
      start.CountDown();
      start.Wait();
      for (const TaskRef& item : items[poster]) workers.Post(item);
    });
  }
  start.CountDown();
  start.Wait();
  std::vector<std::size_t> nextOf(kPosters, 0);
  std::size_t taken = 0;
  // The lock is taken anew on each turn, and an empty dequeue only means that the posters are
  // behind, so the loop tries again.
  for (std::size_t turn = 0; taken < kPosters * kEach; ++turn) {
    WorkerLockHold hold(workers.Lock());
    // Every 97th turn, starting with the first, moves all waiting posts into the pending queue, so
    // both ways of taking alternate while posts keep arriving.
    if (turn % 97 == 0) static_cast<void>(workers.Pending());
    const TaskRef next = workers.DequeueNext(nullptr);
    if (!next) continue;
    // Paired with 0, the lowest possible second value, the search lands on the entry with this
    // address if there is one.
    const auto owner = std::lower_bound(owners.begin(), owners.end(), std::make_pair(next.get(), std::size_t{0}));
    if (owner == owners.end() || owner->first != next.get()) {
      ADD_FAILURE() << "an item nobody posted";
      break;
    }
    const std::size_t poster = owner->second / kEach;
    // Order is checked per poster only, since nothing fixes how the posts of different threads
    // interleave.
    if (owner->second % kEach != nextOf[poster]) {
      ADD_FAILURE() << "poster " << poster << ": item " << owner->second % kEach << " after " << nextOf[poster];
      break;
    }
    ++nextOf[poster];
    ++taken;
  }
  // Failures in the loop use break and not return so that this point is reached: destroying a
  // joinable thread would end the process.
  for (std::thread& poster : posters) poster.join();
  EXPECT_EQ(taken, kPosters * kEach);
  WorkerLockHold hold(workers.Lock());
  EXPECT_TRUE(workers.PostedEmpty());
}

// A posted task that no worker is left to run (the set stops, or no worker
// could be started) is cancelled and taken off the count; while a worker
// remains, it stays for that worker.
TEST_F(WorkerEngineTest, OrphanedPostsAreCancelledOnlyWithoutWorkers) {
  for (const std::uint32_t threads : {0u, 1u}) {
    ThreadSourceDouble source;
    FifoService service(&locator, &source);
    WorkerSet& workers = service.workers;
    ProbeRunnable runnable;
    TaskRef item;
    ASSERT_EQ(CreateHeldItem(workers, &runnable, nullptr, item), sOk);
    // Post does not count the task; the caller has to, as Add does, or the cancellation below
    // would take off a count that was never added.
    workers.taskCount.fetch_add(1);
    workers.Post(item);
    // Only the number is set; no thread exists. It is enough for TakeOrphans to decide whether a
    // worker is left for the task.
    workers.threadCount.store(threads);
    TaskQueue orphans;
    {
      WorkerLockHold hold(workers.Lock());
      workers.TakeOrphans(orphans);
    }
    // Cancels what was taken and lowers the task count by the same number, so the two checks after
    // it belong together.
    EXPECT_EQ(workers.CancelTaken(orphans), threads == 0 ? 1u : 0u);
    EXPECT_EQ(item->State(), threads == 0 ? kTaskCancelled : kTaskQueued);
    EXPECT_EQ(workers.taskCount.load(), threads == 0 ? 0u : 1u);
    // Puts the count back to the real number of workers, none, before the service is destroyed.
    workers.threadCount.store(0);
    if (threads != 0) {
      // CancelQueued also reaches an item that was posted and never moved into the pending queue.
      EXPECT_EQ(workers.CancelQueued(), 1u);
    }
    EXPECT_EQ(item->Wait(), sOk);
    item.reset();
    EXPECT_EQ(runnable.RefCount(), 1);
  }
}

TEST_F(WorkerEngineTest, PopIdleTakesTheLastIdleAndFreesWithdrawnNodes) {
  ThreadSourceDouble source;
  FifoService service(&locator, &source);
  WorkerSet& workers = service.workers;
  // Allocated separately because PopIdle deletes the withdrawn nodes it meets. Nodes it returns
  // belong to the caller, so the test deletes those two itself.
  auto* first = new IdleNode;
  auto* withdrawn = new IdleNode;
  auto* last = new IdleNode;
  first->state = kIdleWaiting;
  withdrawn->state = kIdleWithdrawn;
  last->state = kIdleWaiting;
  WorkerLockHold hold(workers.Lock());
  EXPECT_TRUE(workers.PushIdle(first));
  EXPECT_TRUE(workers.PushIdle(withdrawn));
  EXPECT_TRUE(workers.PushIdle(last));
  // The stack gives back the most recently idle worker first and marks its node as claimed, so
  // that a time-out on that worker can see that a task is on its way.
  EXPECT_EQ(workers.PopIdle(), last);
  EXPECT_EQ(last->state, kIdleClaimed);
  EXPECT_EQ(workers.PopIdle(), first);  // the withdrawn node was freed on the way
  EXPECT_EQ(workers.PopIdle(), nullptr);
  delete first;
  delete last;
}

// The idle time-out as the worker sees it, for each state its node may be in.
TEST_F(WorkerEngineTest, RetireIdleLeavesOnlyAboveTheFloorAndNeverLosesAHandOver) {
  struct Case {
    const char* name;
    std::int32_t nodeState;
    std::uint32_t threads;
    std::uint32_t floor;
    bool stopping;
    std::int32_t mode;
    std::uint32_t threadsAfter;
    std::int32_t nodeStateAfter;
  };
  // Three threads over a floor of 1: one leaves and 2 remain; one thread at the floor stays.
  // Stopping overrides the floor, so with 2 threads and a floor of 5 the worker still leaves. A
  // node claimed or already woken by a dispatcher sends the worker back to wait, because leaving
  // would lose the task handed to it.
  const Case cases[] = {
      {"idle above the floor leaves", kIdleWaiting, 3, 1, false, kModeLeave, 2, kIdleWithdrawn},
      {"idle at the floor stays", kIdleWaiting, 1, 1, false, kModeWait, 1, kIdleWaiting},
      {"claimed by a dispatcher takes the task", kIdleClaimed, 3, 0, false, kModeWait, 3, kIdleClaimed},
      {"woken by a dispatcher takes the task", kIdleUnregistered, 3, 0, false, kModeWait, 3, kIdleUnregistered},
      {"stopping leaves", kIdleWaiting, 2, 5, true, kModeLeave, 1, kIdleWithdrawn},
      {"stopping and woken consumes the wake-up", kIdleUnregistered, 2, 0, true, kModeWait, 2, kIdleUnregistered},
  };
  for (const Case& c : cases) {
    ThreadSourceDouble source;
    FifoService service(&locator, &source);
    WorkerSet& workers = service.workers;
    // Stopped while the thread count is still zero; the counts of the table are set only
    // afterwards and stand for no real threads.
    if (c.stopping) workers.StopWorkers();
    // On the stack because RetireIdle only marks the node as withdrawn and does not free it.
    IdleNode node;
    node.state = c.nodeState;
    ThreadContext context;
    context.idleNode = &node;
    workers.threadCount = c.threads;
    workers.RetireIdle(&node, context, c.floor);
    EXPECT_EQ(context.mode, c.mode) << c.name;
    EXPECT_EQ(workers.threadCount.load(), c.threadsAfter) << c.name;
    EXPECT_EQ(node.state.load(), c.nodeStateAfter) << c.name;
    // A leaving worker gives up its node: it may still lie in the idle stack, where a later
    // PopIdle frees it, so the worker must not free it as well.
    EXPECT_EQ(context.idleNode, c.mode == kModeLeave ? nullptr : &node) << c.name;
    // Back to the real number before the service is destroyed.
    workers.threadCount = 0;
  }
}

// ---------------------------------------------------------------------------
// Workers

TEST_F(WorkerEngineTest, WorkersRunTasksAndLeaveOnStop) {
  ThreadSourceDouble source;
  {
    FifoService service(&locator, &source, 2);
    ASSERT_EQ(service.initialized_, sOk);
    ProbeRunnable runnables[5];
    for (ProbeRunnable& runnable : runnables) ASSERT_EQ(service.Add(&runnable), sOk);
    EXPECT_EQ(service.workers.WaitForAllTasks(), sOk);
    for (ProbeRunnable& runnable : runnables) EXPECT_EQ(runnable.Runs(), 1);
    // An upper bound and not an exact number: a worker that is quick enough may run several of the
    // tasks before a second one is needed.
    EXPECT_LE(source.Started(), 2);
    // Returns only after the workers have left, so the thread count and the exits can be compared
    // right away.
    service.workers.StopWorkers();
    EXPECT_EQ(service.workers.threadCount.load(), 0u);
    EXPECT_EQ(service.exits.load(), source.Started());
    EXPECT_EQ(service.Add(&runnables[0]), eInvalidState);
    for (ProbeRunnable& runnable : runnables) EXPECT_EQ(runnable.RefCount(), 1);
  }
  // Checked outside the block, after the service is gone: neither the source nor the locator may
  // still be referenced.
  EXPECT_EQ(source.RefCount(), 1);
  EXPECT_EQ(locator.RefCount(), 1);
}

TEST_F(WorkerEngineTest, AnIdleWorkerIsReusedForTheNextTask) {
  ThreadSourceDouble source;
  FifoService service(&locator, &source);
  ProbeRunnable first;
  ProbeRunnable second;
  ASSERT_EQ(service.Add(&first), sOk);
  // When this returns, the worker has already registered as idle, so the next Add claims it and
  // does not start a second thread.
  ASSERT_EQ(service.workers.WaitForAllTasks(), sOk);
  TaskRef handle;
  ASSERT_EQ(service.Add(&second, &handle), sOk);
  EXPECT_EQ(handle->Wait(), sOk);
  EXPECT_EQ(handle->State(), kTaskCompleted);
  EXPECT_EQ(source.Started(), 1);
  EXPECT_EQ(first.Threads(), second.Threads());
}

TEST_F(WorkerEngineTest, ARunnableThatThrowsDoesNotEndItsWorker) {
  ThreadSourceDouble source;
  FifoService service(&locator, &source, 1);
  ProbeRunnable blocker;
  blocker.BlockUntilReleased();
  blocker.ThrowFromRun();
  ProbeRunnable next;
  ASSERT_EQ(service.Add(&blocker), sOk);
  // Queued while the only worker is blocked, so it can run only if that worker survives the
  // exception.
  ASSERT_EQ(service.Add(&next), sOk);
  blocker.Unblock();
  ASSERT_EQ(service.workers.WaitForAllTasks(), sOk);
  EXPECT_EQ(next.Runs(), 1);
  EXPECT_EQ(blocker.Threads(), next.Threads());
  EXPECT_EQ(source.Started(), 1);
  EXPECT_EQ(tracer.Texts(), std::vector<std::string>{"ThreadProcedure caught an exception from the runnable task"});
}

TEST_F(WorkerEngineTest, CancelOfATakenTaskFailsAndTheRunHappens) {
  ThreadSourceDouble source;
  FifoService service(&locator, &source, 1);
  ProbeRunnable blocker;
  blocker.BlockUntilReleased();
  TaskRef running;
  ASSERT_EQ(service.Add(&blocker, &running), sOk);
  // Waits until the run has really begun; before that, the item might still be queued and Cancel
  // could succeed.
  blocker.WaitStarted();
  EXPECT_EQ(running->Cancel(), eInvalidState);

  // Queued behind it: cancelled, it still counts until a dequeue drops it.
  ProbeRunnable queued;
  TaskRef waiting;
  ASSERT_EQ(service.Add(&queued, &waiting), sOk);
  EXPECT_EQ(waiting->Cancel(), sOk);
  EXPECT_EQ(waiting->Wait(), sOk);
  // The running task and the cancelled one still in the queue. The worker's own start no longer
  // counts, since it was settled before the first task ran.
  EXPECT_EQ(service.workers.taskCount.load(), 2u);
  blocker.Unblock();
  EXPECT_EQ(running->Wait(), sOk);
  ASSERT_EQ(service.workers.WaitForAllTasks(), sOk);
  EXPECT_EQ(blocker.Runs(), 1);
  EXPECT_EQ(queued.Runs(), 0);
}

TEST_F(WorkerEngineTest, CancelQueuedRemovesOnlyWaitingTasks) {
  ThreadSourceDouble source;
  FifoService service(&locator, &source, 1);
  ProbeRunnable blocker;
  blocker.BlockUntilReleased();
  ASSERT_EQ(service.Add(&blocker), sOk);
  blocker.WaitStarted();
  ProbeRunnable queued[3];
  TaskRef handle;
  // Only the first call finds the handle empty and fills it; the later ones pass null.
  for (ProbeRunnable& runnable : queued) ASSERT_EQ(service.Add(&runnable, handle ? nullptr : &handle), sOk);
  EXPECT_EQ(service.workers.CancelQueued(), 3u);
  EXPECT_EQ(handle->State(), kTaskCancelled);
  // Three of four are taken off at once, and the running task stays counted until it ends.
  EXPECT_EQ(service.workers.taskCount.load(), 1u);
  for (ProbeRunnable& runnable : queued) EXPECT_EQ(runnable.RefCount(), 1);
  blocker.Unblock();
  ASSERT_EQ(service.workers.WaitForAllTasks(), sOk);
  for (ProbeRunnable& runnable : queued) EXPECT_EQ(runnable.Runs(), 0);
  EXPECT_EQ(blocker.Runs(), 1);
}

TEST_F(WorkerEngineTest, DestroyCancelsWhatNoWorkerTook) {
  ThreadSourceDouble source;
  ProbeRunnable runnable;
  TaskRef handle;
  {
    FifoService service(&locator, &source, 1);
    source.Refuse(1);
    // The start was refused but the item was already queued, so the handle is valid in spite of
    // the error.
    EXPECT_EQ(service.Add(&runnable, &handle), eInsufficientResources);
    EXPECT_EQ(service.workers.threadCount.load(), 0u);
    EXPECT_EQ(service.workers.taskCount.load(), 1u);  // the queued item only
    EXPECT_EQ(handle->State(), kTaskQueued);
  }
  // The handle outlives the service: destroying the service cancelled the item, and a wait on it
  // returns instead of hanging.
  EXPECT_EQ(handle->State(), kTaskCancelled);
  EXPECT_EQ(handle->Wait(), sOk);
  EXPECT_EQ(runnable.RefCount(), 1);
  EXPECT_EQ(runnable.Runs(), 0);
}

TEST_F(WorkerEngineTest, ReservedWorkersStartOneAnother) {
  ThreadSourceDouble source;
  FifoService service(&locator, &source, 8);
  service.floor = 3;
  // With false the call returns only when the chain of starts has ended, so the counts below can
  // be read at once.
  ASSERT_EQ(service.workers.ReserveWorkers(3, false), sOk);
  // One request by the caller, the others by the workers.
  EXPECT_EQ(source.Requests(), 3);
  EXPECT_EQ(service.workers.threadCount.load(), 3u);
  EXPECT_EQ(service.workers.taskCount.load(), 0u);
  // All three wait idle: three tasks start no further thread.
  TestLatch all(3);
  ProbeRunnable runnables[3];
  for (ProbeRunnable& runnable : runnables) {
    // Each runnable blocks after its countdown, so the latch opens only when three workers run
    // them at the same time.
    runnable.BlockUntilReleased();
    runnable.OnRun([&all] { all.CountDown(); });
    ASSERT_EQ(service.Add(&runnable), sOk);
  }
  all.Wait();
  EXPECT_EQ(source.Requests(), 3);
  for (ProbeRunnable& runnable : runnables) runnable.Unblock();
  EXPECT_EQ(service.workers.WaitForAllTasks(), sOk);
}

// The caller asks for one thread; the first worker's request for the next is
// refused: that start and the two still pending are lost.
TEST_F(WorkerEngineTest, ARefusedChainStartCountsEveryLostWorker) {
  for (const bool asynchronous : {false, true}) {
    ThreadSourceDouble source;
    FifoService service(&locator, &source, 8);
    // The first request, made by the caller, goes through; the second, made by the first worker,
    // is refused.
    source.Refuse(1, 1);
    const result_t reserved = service.workers.ReserveWorkers(4, asynchronous);
    // The asynchronous call returns before the outcome is known and reports success; the loss then
    // shows only in the counters.
    EXPECT_EQ(reserved, asynchronous ? sOk : eInsufficientResources) << asynchronous;
    // Starts under way count as tasks, so this also waits for the end of an asynchronous chain.
    ASSERT_EQ(service.workers.WaitForAllTasks(), sOk);
    // Of four reserved workers one runs, so three are lost, although only two requests were made:
    // those behind the refused start were never asked for.
    EXPECT_EQ(service.workers.failedStarts.load(), 3u) << asynchronous;
    EXPECT_EQ(service.workers.threadCount.load(), 1u) << asynchronous;
    EXPECT_EQ(source.Requests(), 2) << asynchronous;
    // The one worker still serves.
    ProbeRunnable runnable;
    ASSERT_EQ(service.Add(&runnable), sOk);
    ASSERT_EQ(service.workers.WaitForAllTasks(), sOk);
    EXPECT_EQ(runnable.Runs(), 1);
    EXPECT_EQ(source.Started(), 1);
  }
}

TEST_F(WorkerEngineTest, AFailedStartUndoesItsCounts) {
  ThreadSourceDouble source;
  FifoService service(&locator, &source, 4);
  source.Refuse(1);
  // StartWorker expects its caller to have claimed the slot, as Add does with IncrementBelow; the
  // failure path takes it back.
  service.workers.threadCount.fetch_add(1);
  EXPECT_EQ(service.workers.StartWorker(), eInsufficientResources);
  EXPECT_EQ(service.workers.threadCount.load(), 0u);
  EXPECT_EQ(service.workers.taskCount.load(), 0u);
  source.Refuse(1);
  EXPECT_EQ(service.workers.ReserveWorkers(3, false), eInsufficientResources);
  EXPECT_EQ(service.workers.threadCount.load(), 0u);
  EXPECT_EQ(service.workers.taskCount.load(), 0u);
  // The pending chain was undone too: one reserved worker starts one thread.
  ASSERT_EQ(service.workers.ReserveWorkers(1, false), sOk);
  EXPECT_EQ(source.Started(), 1);
}

TEST_F(WorkerEngineTest, InitializeNeedsAThreadSource) {
  WorkerSet workers;
  // The smallest host that satisfies the interface. A worker that did come to ask it for work
  // would be told to leave.
  struct NoHost final : WorkerHost {
    result_t OnThreadInit(ThreadContext&) noexcept override { return sOk; }
    void OnStartFailed() noexcept override {}
    void OnNext(ThreadContext& context) noexcept override { context.mode = kModeLeave; }
    void OnSignaled(IdleNode*, ThreadContext&) noexcept override {}
    void OnTimeout(IdleNode*, ThreadContext&) noexcept override {}
    void OnWaitFailed(IdleNode*, ThreadContext&) noexcept override {}
    void OnThreadExit(ThreadContext&) noexcept override {}
    const char* Name() const noexcept override { return "NoHost"; }
  } host;
  EXPECT_EQ(workers.Initialize(&locator, &host, nullptr, nullptr), eInvalidArgument);
  EXPECT_EQ(workers.StartThread(), eInvalidState);
  // Destroy is allowed after a failed Initialize and gives back what was taken up to then, here
  // the reference on the locator.
  workers.Destroy();
  EXPECT_EQ(locator.RefCount(), 1);

  WorkerSet failing;
  pal::test::FailNext("CreateEventW", ERROR_NOT_ENOUGH_MEMORY);
  ThreadSourceDouble source;
  // Here the source is valid but an event cannot be created; the source's count has to return to
  // one all the same.
  EXPECT_EQ(failing.Initialize(&locator, &host, &source, nullptr), eOutOfMemory);
  failing.Destroy();
  EXPECT_EQ(source.RefCount(), 1);
}

// ---------------------------------------------------------------------------
// Context generators

class CountingProvider final : public ThreadContextProvider {
 public:
  // Values run upwards from 100, so the first worker gets 100 and a second would get 101. With
  // fail set it throws, which the generator turns into eUnexpected.
  std::uint32_t Create() override {
    if (fail) throw std::runtime_error("no context");
    return 100 + static_cast<std::uint32_t>(created.fetch_add(1));
  }
  void Destroy(std::uint32_t context) noexcept override {
    const std::lock_guard hold(mutex);
    destroyed.push_back(context);
  }
  void Idle(std::uint32_t) noexcept override {}

  std::atomic<bool> fail{false};
  std::atomic<int> created{0};
  std::mutex mutex;
  std::vector<std::uint32_t> destroyed;
};

TEST_F(WorkerEngineTest, EachWorkerRunsItsTasksWithItsOwnContextValue) {
  CountingProvider provider;
  iface_ptr_t<IThreadContextGenerator> generator;
  ASSERT_EQ(CreateContextGenerator(&locator, &provider, generator.put()), sOk);
  ThreadSourceDouble source;
  {
    FifoService service(&locator, &source, 1);
    service.generator = generator;
    service.provider = &provider;
    ProbeRunnable first;
    ProbeRunnable second;
    ASSERT_EQ(service.Add(&first), sOk);
    ASSERT_EQ(service.Add(&second), sOk);
    ASSERT_EQ(service.workers.WaitForAllTasks(), sOk);
    EXPECT_EQ(first.Contexts(), std::vector<std::uint32_t>{100});
    EXPECT_EQ(second.Contexts(), std::vector<std::uint32_t>{100});
    service.workers.StopWorkers();
  }
  // One value made, used by both tasks and destroyed once: it belongs to the worker and not to the
  // task.
  EXPECT_EQ(provider.created.load(), 1);
  EXPECT_EQ(provider.destroyed, std::vector<std::uint32_t>{100});
}

TEST_F(WorkerEngineTest, AWorkerThatCannotMakeItsContextEndsAndGivesItsCountBack) {
  CountingProvider provider;
  provider.fail = true;
  iface_ptr_t<IThreadContextGenerator> generator;
  ASSERT_EQ(CreateContextGenerator(&locator, &provider, generator.put()), sOk);
  std::uint32_t value = 0;
  EXPECT_EQ(generator->CreateContext(&value), eUnexpected);
  EXPECT_EQ(generator->CreateContext(nullptr), eInvalidArgument);
  void* out = nullptr;
  // The generator answers id 0 with itself, unlike a task item, which refuses it. The reference
  // that comes with the answer is released on the next line.
  ASSERT_EQ(generator->QueryInterface(0, &out), sOk);
  static_cast<IThreadContextGenerator*>(out)->Release();
  ThreadSourceDouble source;
  {
    FifoService service(&locator, &source, 1);
    service.generator = generator;
    ProbeRunnable runnable;
    TaskRef handle;
    // Succeeds because the thread did start; the context fails later, on that thread.
    ASSERT_EQ(service.Add(&runnable, &handle), sOk);
    // The failure happens on the worker's thread, so the test joins it before it reads the
    // counters.
    source.JoinAll();
    EXPECT_EQ(service.workers.failedStarts.load(), 1u);
    EXPECT_EQ(service.workers.threadCount.load(), 0u);
    EXPECT_EQ(service.workers.taskCount.load(), 1u);  // the task waits for a worker
    EXPECT_EQ(handle->State(), kTaskQueued);
    EXPECT_EQ(service.exits.load(), 1);
  }
  EXPECT_EQ(tracer.Texts(),
            std::vector<std::string>{"Thread procedure of a new thread cannot be initialized."});
}

TEST_F(WorkerEngineTest, TheDefaultGeneratorLeavesANativeProcessAlone) {
  iface_ptr_t<IThreadContextGenerator> generator;
  ASSERT_EQ(CreateContextGenerator(&locator, DefaultContextProvider(), generator.put()), sOk);
  // A native process calls neither redirection function.
  pal::test::ScopedFailure disable("Wow64DisableWow64FsRedirection", ERROR_ACCESS_DENIED);
  pal::test::ScopedFailure revert("Wow64RevertWow64FsRedirection", ERROR_ACCESS_DENIED);
  ThreadSourceDouble source;
  {
    FifoService service(&locator, &source, 2);
    service.generator = generator;
    // Opens only when both runnables are running, and since each blocks, that takes two workers
    // and so two context values.
    TestLatch both(2);
    ProbeRunnable runnables[2];
    for (ProbeRunnable& runnable : runnables) {
      runnable.BlockUntilReleased();
      runnable.OnRun([&both] { both.CountDown(); });
      ASSERT_EQ(service.Add(&runnable), sOk);
    }
    both.Wait();  // on two workers at once
    for (ProbeRunnable& runnable : runnables) runnable.Unblock();
    ASSERT_EQ(service.workers.WaitForAllTasks(), sOk);
    service.workers.StopWorkers();
    // Each worker has a value of its own.
    ASSERT_EQ(runnables[0].Contexts().size(), 1u);
    ASSERT_EQ(runnables[1].Contexts().size(), 1u);
    EXPECT_NE(runnables[0].Contexts()[0], runnables[1].Contexts()[0]);
    EXPECT_NE(runnables[0].Contexts()[0], 0u);
  }
  // Read after the service is gone, so a call made while the workers ended would show as well.
  EXPECT_EQ(pal::test::PendingFailures("Wow64DisableWow64FsRedirection"), 1u);
  EXPECT_EQ(pal::test::PendingFailures("Wow64RevertWow64FsRedirection"), 1u);
}

// ---------------------------------------------------------------------------
// Thread descriptions

std::u16string CurrentDescription() {
  // The system allocates the text, so it is copied into a string of our own before LocalFree gives
  // it back.
  PWSTR text = nullptr;
  if (GetThreadDescription(GetCurrentThread(), &text) < 0) return u"(unreadable)";
  std::u16string description(text);
  LocalFree(text);
  return description;
}

// Gives the test's thread its description back.
class ScopedThreadDescription {
 public:
  // The old description is read in the initializer, before the body replaces it.
  explicit ScopedThreadDescription(const std::u16string& description) : previous_(CurrentDescription()) {
    SetThreadDescription(GetCurrentThread(), description.c_str());
  }
  ~ScopedThreadDescription() { SetThreadDescription(GetCurrentThread(), previous_.c_str()); }

 private:
  std::u16string previous_;
};

TEST_F(WorkerEngineTest, ATaskRunsUnderTheDescriptionOfTheThreadThatQueuedIt) {
  const std::u16string longText(70, u'd');
  struct Case {
    const char* name;
    std::u16string queuedBy;
    bool capture;
    std::u16string seen;
  };
  // The description is taken from the thread that calls Add. A text of 70 units arrives with its
  // first 63, an empty one replaces the worker's name with an empty one, and without capture the
  // task sees the worker's own name.
  const Case cases[] = {
      {"named", u"importer", true, u"importer"},
      {"cut to 63 units", longText, true, longText.substr(0, 63)},
      {"unnamed", u"", true, u""},
      {"not captured", u"importer", false, u"thread manager"},
  };
  for (const Case& c : cases) {
    ThreadSourceDouble source;
    FifoService service(&locator, &source, 1);
    service.captureDescription = c.capture;
    // Set before Add, which reads the description on the calling thread.
    ScopedThreadDescription queuer(c.queuedBy);
    ProbeRunnable runnable;
    std::u16string during;
    runnable.OnRun([&during] { during = CurrentDescription(); });
    ProbeRunnable after;
    std::u16string restored;
    after.OnRun([&restored] { restored = CurrentDescription(); });
    ASSERT_EQ(service.Add(&runnable), sOk);
    ASSERT_EQ(service.workers.WaitForAllTasks(), sOk);
    // The second task brings no description, so what it sees is the name the single worker
    // returned to after the first.
    service.captureDescription = false;
    ASSERT_EQ(service.Add(&after), sOk);
    ASSERT_EQ(service.workers.WaitForAllTasks(), sOk);
    EXPECT_EQ(during, c.seen) << c.name;
    EXPECT_EQ(restored, u"thread manager") << c.name;
  }
}

// The queuer's text is kept between tasks; a rename, even by another thread
// through a handle, reaches the next task.
TEST_F(WorkerEngineTest, ATaskCarriesTheQueuersDescriptionAsItIsNow) {
  ThreadSourceDouble source;
  FifoService service(&locator, &source, 1);
  ScopedThreadDescription queuer(u"importer");
  std::u16string seen[3];
  ProbeRunnable runnables[3];
  for (int i = 0; i < 3; ++i) runnables[i].OnRun([&seen, i] { seen[i] = CurrentDescription(); });
  ASSERT_EQ(service.Add(&runnables[0]), sOk);
  ASSERT_EQ(service.Add(&runnables[1]), sOk);
  // GetCurrentThread gives a pseudo handle that means whichever thread uses it. Without a real
  // duplicate, the helper thread would rename itself and not the queuer.
  HANDLE self = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  // Joined before the next Add, so the new name is in place when that task captures it.
  std::thread([self] { EXPECT_EQ(SetThreadDescription(self, u"exporter"), S_OK); }).join();
  CloseHandle(self);
  ASSERT_EQ(service.Add(&runnables[2]), sOk);
  ASSERT_EQ(service.workers.WaitForAllTasks(), sOk);
  EXPECT_EQ(seen[0], u"importer");
  EXPECT_EQ(seen[1], u"importer");
  EXPECT_EQ(seen[2], u"exporter");
}

// Back-to-back tasks share one setting of the description; a task that renames
// its worker must not pass that name on.
TEST_F(WorkerEngineTest, ATaskThatRenamesItsWorkerDoesNotPassTheNameOn) {
  ThreadSourceDouble source;
  FifoService service(&locator, &source, 1);
  ScopedThreadDescription queuer(u"importer");
  ProbeRunnable busy, renamer, next, after;
  std::u16string nextSaw, afterSaw;
  busy.BlockUntilReleased();
  renamer.OnRun([] { SetThreadDescription(GetCurrentThread(), u"renamed"); });
  next.OnRun([&nextSaw] { nextSaw = CurrentDescription(); });
  after.OnRun([&afterSaw] { afterSaw = CurrentDescription(); });
  ASSERT_EQ(service.Add(&busy), sOk);
  busy.WaitStarted();
  // Queued behind the busy one, so the single worker runs them one after another.
  ASSERT_EQ(service.Add(&renamer), sOk);
  ASSERT_EQ(service.Add(&next), sOk);
  // Read by Add on this thread, so it affects only the items queued from here on; the renamer and
  // its successor have already captured their text.
  service.captureDescription = false;
  ASSERT_EQ(service.Add(&after), sOk);
  busy.Unblock();
  ASSERT_EQ(service.workers.WaitForAllTasks(), sOk);
  // Both tasks carry the same text, so the worker could skip setting it again. It must notice the
  // rename between them, and must also return to its own name for the task without a description.
  EXPECT_EQ(nextSaw, u"importer");
  EXPECT_EQ(afterSaw, u"thread manager");
}

// Items keep their description after the object, sized to the text; one
// reused for a longer text must still carry it whole.
TEST_F(WorkerEngineTest, AReusedItemCarriesALongerDescriptionWhole) {
  ThreadSourceDouble source;
  FifoService service(&locator, &source);
  WorkerSet& workers = service.workers;
  // Room for two units is all this item needs, so its memory is too small for the 63 of the second
  // text.
  CapturedDescription shortText{true, 2, u"ab"};
  CapturedDescription longText{true, 63, {}};
  const std::u16string longExpected(63, u'x');
  std::copy(longExpected.begin(), longExpected.end(), longText.text);
  ProbeRunnable first, second;
  std::u16string seen;
  second.OnRun([&seen] { seen = CurrentDescription(); });
  TaskRef item;
  ASSERT_EQ(CreateHeldItem(workers, &first, &shortText, item), sOk);
  ASSERT_TRUE(item->TryMoveState(kTaskQueued, kTaskAssigned));
  RunTaskItem(item.get(), 0, nullptr);
  workers.Recycle(item);
  ASSERT_EQ(item, nullptr);
  ASSERT_EQ(CreateHeldItem(workers, &second, &longText, item), sOk);
  ASSERT_TRUE(item->TryMoveState(kTaskQueued, kTaskAssigned));
  // Runs on the test's own thread; the description is put in place around the run, where the
  // callback reads it.
  RunTaskItem(item.get(), 0, nullptr);
  EXPECT_EQ(seen, longExpected);
}

// ---------------------------------------------------------------------------
// Over the real thread manager

TEST_F(WorkerEngineTest, WorkersComeFromTheThreadManager) {
  iface_ptr_t<IThreadManagerConstruct> construct;
  ASSERT_EQ(system_module::CreateSystemObject(&locator, kThreadManagerClassId, IThreadManagerConstruct::Iid,
                                              construct.put_void()),
            sOk);
  ThreadManagerSettings settings{8, 60000};
  ASSERT_EQ(construct->Construct(&settings), sOk);
  iface_ptr_t<IThreadProvider> manager;
  ASSERT_EQ(construct->QueryInterface(IThreadProvider::Iid, manager.put_void()), sOk);
  {
    // Closes before the manager shuts down, so the workers have gone back to it by then.
    FifoService service(&locator, manager.get(), 3);
    service.floor = 2;
    ASSERT_EQ(service.workers.ReserveWorkers(2, false), sOk);
    ProbeRunnable runnables[6];
    // Six tasks for at most three workers, two of them reserved beforehand, so workers have to be
    // reused.
    for (ProbeRunnable& runnable : runnables) ASSERT_EQ(service.Add(&runnable), sOk);
    ASSERT_EQ(service.workers.WaitForAllTasks(), sOk);
    for (ProbeRunnable& runnable : runnables) EXPECT_EQ(runnable.Runs(), 1);
    service.workers.StopWorkers();
    EXPECT_EQ(service.workers.threadCount.load(), 0u);
  }
  iface_ptr_t<IShutdown> shutdown;
  ASSERT_EQ(construct->QueryInterface(IShutdown::Iid, shutdown.put_void()), sOk);
  EXPECT_EQ(shutdown->Shutdown(), sOk);
}

}  // namespace
}  // namespace uvo::threading
