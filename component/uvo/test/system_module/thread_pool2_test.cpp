/*
 * Builds thread pools through the thread manager's factory and checks, through their public
 * interfaces, task order, handles, capacity, changed settings, cancelling and shutdown. The tests
 * steer timing with ProbeRunnable objects that block until released, so whether a task is running
 * or still waiting is decided by the test. The manager in the fixture has a fixed number of
 * threads and the pools draw on them; the tests on a three-thread manager use this as a gauge,
 * asking the manager to run something and reading from its answer how many threads a pool still
 * holds. A reference count of 1 at the end of a test means that the pool has let go of the
 * runnable on the test's stack.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/threading/thread_pool.h>

#include "pool_test_support.h"
#include "threading/worker_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace uvo::test {
namespace {

// Idle workers above the minimum wait a minute: no test waits that long, so
// every worker that leaves in a test leaves for another reason.
ThreadPoolSettings Settings(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t queue,
                            bool asyncReservation = true) {
  ThreadPoolSettings settings;
  settings.minimumThreads = minimum;
  settings.maximumThreads = maximum;
  settings.taskQueueMaxLength = queue;
  settings.idleTimeout = 60000;
  // This mode decides what creation promises: without it the minimum workers are in place when
  // creation returns, or creation fails; with it creation succeeds even if the manager cannot
  // serve every start.
  settings.asyncReservation = asyncReservation;
  return settings;
}

class ThreadPool2Test : public ::testing::Test {
 protected:
  // 64 threads are far more than the six workers the largest pool on this fixture asks for, so a
  // refusal in those tests comes from the pool's own limits. Derived fixtures pass a small number
  // to make the manager the limit.
  explicit ThreadPool2Test(std::uint32_t managerThreads = 64) : services_(managerThreads) {}

  // Hands back the factory's own result, so that tests can check refusals too. The factory gives
  // out a plain IObject; the pool interface is queried from it in a second step, which is skipped
  // when nothing was created, and `pool` then stays as the caller passed it.
  result_t Create(const ThreadPoolSettings& settings, iface_ptr_t<IThreadPool2>& pool) {
    iface_ptr_t<IThreadPoolFactory> factory;
    EXPECT_EQ(sOk, services_.manager->QueryInterface(IThreadPoolFactory::Iid, factory.put_void()));
    iface_ptr_t<IObject> object;
    const result_t created = factory->CreateThreadPool(&settings, nullptr, object.put());
    if (object) {
      EXPECT_EQ(sOk, object->QueryInterface(IThreadPool2::Iid, pool.put_void()));
    }
    return created;
  }
  // For tests in which creation has to succeed. ASSERT macros need a function that returns void,
  // so a failure is recorded with EXPECT and the caller then holds a null pointer.
  iface_ptr_t<IThreadPool2> Pool(const ThreadPoolSettings& settings) {
    iface_ptr_t<IThreadPool2> pool;
    EXPECT_EQ(sOk, Create(settings, pool));
    return pool;
  }
  // The settings interface is queried from the pool itself, so a SetSettings through it changes
  // the running pool.
  static iface_ptr_t<IThreadPool2Settings> SettingsOf(IThreadPool2* pool) {
    iface_ptr_t<IThreadPool2Settings> settings;
    EXPECT_EQ(sOk, pool->QueryInterface(IThreadPool2Settings::Iid, settings.put_void()));
    return settings;
  }

  // As a member of the fixture the manager outlives the pools, which are locals of the test
  // bodies.
  ManagerServices services_;
};

// With one worker at most, held by busy, the two other tasks have to queue up. The shared counter
// then numbers the runs: busy takes 1, first 2 and second 3.
TEST_F(ThreadPool2Test, RunsTasksInArrivalOrderAndHandsOutTheirHandles) {
  ProbeRunnable busy, first, second;
  std::atomic<int> ordinal{0};
  for (ProbeRunnable* runnable : {&busy, &first, &second}) runnable->NumberFrom(&ordinal);
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(0, 1, 10));
  // busy must hold the worker before anything else is queued; otherwise first could run at once
  // and the order would prove nothing about the queue.
  ASSERT_TRUE(Occupy(pool.get(), busy, nullptr));
  iface_ptr_t<ITaskHandle> firstHandle;
  ASSERT_EQ(sOk, pool->AddTask(&first, firstHandle.put()));
  ASSERT_NE(nullptr, firstHandle.get());
  ASSERT_EQ(sOk, pool->AddTask(&second, nullptr));
  busy.Unblock();
  EXPECT_EQ(sOk, firstHandle->Wait());
  EXPECT_EQ(1, first.Runs());
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(2, first.Order());
  EXPECT_EQ(3, second.Order());
  // The handle variable still refers to the first task here, so the null found afterwards shows
  // that a refused call leaves no old handle behind.
  EXPECT_EQ(eInvalidArgument, pool->AddTask(nullptr, firstHandle.put()));
  EXPECT_EQ(nullptr, firstHandle.get());
  EXPECT_EQ(1, first.RefCount());
}

// The pool reuses the memory of finished tasks; a handle the caller still
// holds must keep describing its own task, whatever runs after it.
TEST_F(ThreadPool2Test, AHandleKeptAfterItsRunStaysWithItsTask) {
  // The queue of 100 has room for the twenty later tasks while the first of them holds the single
  // worker.
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(1, 1, 100, false));
  ProbeRunnable kept;
  iface_ptr_t<ITaskHandle> handle;
  ASSERT_EQ(sOk, pool->AddTask(&kept, handle.put()));
  ASSERT_EQ(sOk, pool->WaitForAllTasks());
  ProbeRunnable later[20];
  for (ProbeRunnable& runnable : later) {
    runnable.BlockUntilReleased();
    ASSERT_EQ(sOk, pool->AddTask(&runnable, nullptr));
  }
  // From here on none of the twenty can finish before the loop below unblocks them.
  later[0].WaitStarted();
  // Still finished: Wait returns at once although every later task is held up.
  EXPECT_EQ(sOk, handle->WaitFor(0));
  // Cancelling a finished task is refused. The run counts checked below show that the call did not
  // hit one of the later tasks instead.
  EXPECT_EQ(eInvalidState, handle->Cancel());
  for (ProbeRunnable& runnable : later) runnable.Unblock();
  ASSERT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(1, kept.Runs());
  for (ProbeRunnable& runnable : later) EXPECT_EQ(1, runnable.Runs());
  // The count is read once the handle is gone, so the check does not depend on whether a finished
  // task's handle keeps its runnable.
  handle.reset();
  EXPECT_EQ(1, kept.RefCount());
}

// A queue length of 0 leaves room for just as many tasks as there may be workers, here one. The
// second task is refused at once instead of waiting for busy to end.
TEST_F(ThreadPool2Test, RefusesTasksBeyondWorkersPlusQueue) {
  ProbeRunnable busy, other;
  busy.BlockUntilReleased();
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(0, 1, 0));
  // The test does not wait for busy to start: an accepted task takes up the worker's place from
  // AddTask on, or the next call could slip in.
  ASSERT_EQ(sOk, pool->AddTask(&busy, nullptr));
  iface_ptr_t<ITaskHandle> handle;
  EXPECT_EQ(eInsufficientResources, pool->AddTask(&other, handle.put()));
  EXPECT_EQ(nullptr, handle.get());
  busy.Unblock();
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(1, other.RefCount());
}

// The minimum and the reservation mode are fixed at creation, while the maximum and the queue
// length may change later. Values that are wrong in themselves give eInvalidArgument; values that
// are valid but would change a fixed setting give eNotSupported.
TEST_F(ThreadPool2Test, SettingsRules) {
  // 0xFFFFFFFF is accepted as a queue length although the smaller 0x1000001 in the table below is
  // refused, so it is not measured against the limit.
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(1, 2, 0xFFFFFFFF));
  iface_ptr_t<IThreadPool2Settings> settings = SettingsOf(pool.get());
  ThreadPoolSettings read;
  ASSERT_EQ(sOk, settings->GetSettings(&read));
  EXPECT_EQ(0xFFFFFFFFu, read.taskQueueMaxLength);  // as given, not as applied

  struct Case {
    const char* what;
    ThreadPoolSettings settings;
    result_t expected;
  };
  // The rows are tried in turn on one pool created with minimum 1 and asynchronous reservation.
  // Settings(2, 4, 10) would do for a new pool; it is refused because 2 differs from that 1.
  const Case cases[] = {
      {"no workers", Settings(1, 0, 10), eInvalidArgument},
      {"maximum below minimum", Settings(3, 2, 10), eInvalidArgument},
      {"maximum above the limit", Settings(1, 0x1000001, 0), eInvalidArgument},
      {"queue above the limit", Settings(1, 4, 0x1000001), eInvalidArgument},
      {"another minimum", Settings(2, 4, 10), eNotSupported},
      {"another reservation", Settings(1, 4, 10, false), eNotSupported},
      {"new maximum and queue", Settings(1, 4, 10), sOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, settings->SetSettings(&c.settings));
  }
  // Reads back what the accepted last row asked for: maximum 4 in place of 2, and a queue of 10.
  ASSERT_EQ(sOk, settings->GetSettings(&read));
  EXPECT_EQ(4u, read.maximumThreads);
  EXPECT_EQ(10u, read.taskQueueMaxLength);
  EXPECT_EQ(eInvalidArgument, settings->SetSettings(nullptr));
  EXPECT_EQ(eInvalidArgument, settings->GetSettings(nullptr));

  iface_ptr_t<IThreadPool2> none;
  // Creation applies the same rule as SetSettings: a pool that may have no worker could not run
  // anything.
  EXPECT_EQ(eInvalidArgument, Create(Settings(0, 0, 0), none));
  EXPECT_EQ(nullptr, none.get());
}

// Twelve blocked tasks meet a maximum of two, so two run and ten wait. Raising the maximum to six
// has to start four more workers by itself, since no further AddTask comes along to trigger them.
TEST_F(ThreadPool2Test, RaisedMaximumStartsWorkersForWaitingTasks) {
  std::vector<std::unique_ptr<ProbeRunnable>> tasks;
  for (int i = 0; i < 12; ++i) {
    tasks.push_back(std::make_unique<ProbeRunnable>());
    tasks.back()->BlockUntilReleased();
  }
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(0, 2, 100));
  for (auto& task : tasks) ASSERT_EQ(sOk, pool->AddTask(task.get(), nullptr));
  // Counts the tasks that have started. Until the tasks are unblocked none can end, so the count
  // equals the number of workers in use.
  auto running = [&] {
    int count = 0;
    for (auto& task : tasks) count += task->Started() ? 1 : 0;
    return count;
  };
  tasks[0]->WaitStarted();
  tasks[1]->WaitStarted();
  // Both workers are stuck in tasks 0 and 1 here, so a third start would mean that the maximum was
  // exceeded.
  EXPECT_EQ(2, running());
  const ThreadPoolSettings six = Settings(0, 6, 100);
  ASSERT_EQ(sOk, SettingsOf(pool.get())->SetSettings(&six));
  // Tasks 2 to 5 are the next in arrival order, so these are the four that the new workers take.
  for (int i = 2; i < 6; ++i) tasks[i]->WaitStarted();
  EXPECT_EQ(6, running());
  // The six tasks still waiting run on the workers that become free; one run for each of the
  // twelve shows that none was lost or run twice.
  for (auto& task : tasks) task->Unblock();
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  for (auto& task : tasks) EXPECT_EQ(1, task->Runs());
}

// With three threads in the manager, an Execute on it that answers eInsufficientResources means
// that the pool, together with whatever the test runs outside it, holds all three.
class ThreadPool2OnFewThreadsTest : public ThreadPool2Test {
 protected:
  ThreadPool2OnFewThreadsTest() : ThreadPool2Test(3) {}

  // Creates a pool whose minimum and maximum are both `minimum` and checks that it ends up with
  // the manager's three threads, whether it asked for three or for more.
  void ExpectReservationTakesEveryThread(std::uint32_t minimum) {
    ProbeRunnable outside, a, b, c;
    for (ProbeRunnable* task : {&a, &b, &c}) task->BlockUntilReleased();
    iface_ptr_t<IThreadPool2> pool = Pool(Settings(minimum, minimum, 10, true));
    ASSERT_NE(nullptr, pool.get());
    EXPECT_EQ(sOk, pool->WaitForAllTasks());
    // Asked before the wait above, the manager might still have a thread that a pending start was
    // about to take.
    EXPECT_EQ(eInsufficientResources, services_.manager->Execute(&outside));
    for (ProbeRunnable* task : {&a, &b, &c}) ASSERT_EQ(sOk, pool->AddTask(task, nullptr));
    // All three tasks have to be started before one may end, which takes three workers at the same
    // time.
    for (ProbeRunnable* task : {&a, &b, &c}) task->WaitStarted();
    for (ProbeRunnable* task : {&a, &b, &c}) task->Unblock();
    EXPECT_EQ(sOk, pool->WaitForAllTasks());
    for (ProbeRunnable* task : {&a, &b, &c}) EXPECT_EQ(1, task->Runs());
  }
};

// Creation returns with the three workers already started, so the manager can be asked at once,
// without a wait for the reservation.
TEST_F(ThreadPool2OnFewThreadsTest, SynchronousReservationHoldsTheMinimumForGood) {
  ProbeRunnable outside, a, b, c;
  for (ProbeRunnable* task : {&a, &b, &c}) task->BlockUntilReleased();
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(3, 3, 10, false));
  // The pool's three workers hold every thread the manager has.
  EXPECT_EQ(eInsufficientResources, services_.manager->Execute(&outside));
  for (ProbeRunnable* task : {&a, &b, &c}) ASSERT_EQ(sOk, pool->AddTask(task, nullptr));
  for (ProbeRunnable* task : {&a, &b, &c}) task->WaitStarted();
  for (ProbeRunnable* task : {&a, &b, &c}) task->Unblock();
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  // The workers are idle now, yet the pool stays at its minimum of three and gives no thread back.
  EXPECT_EQ(eInsufficientResources, services_.manager->Execute(&outside));
}

// Four workers cannot come from three threads. Synchronous creation then fails as a whole and does
// not settle for a pool of three.
TEST_F(ThreadPool2OnFewThreadsTest, SynchronousReservationFailsWithoutThreads) {
  iface_ptr_t<IThreadPool2> pool;
  EXPECT_EQ(eInsufficientResources, Create(Settings(4, 4, 0, false), pool));
  EXPECT_EQ(nullptr, pool.get());
}

// The starting workers count as tasks, so WaitForAllTasks waits for the reservation to settle;
// starts the manager cannot serve give their counts back instead of failing the creation. Each
// case needs a manager of its own: threads a released pool hands back return to it a little later.
TEST_F(ThreadPool2OnFewThreadsTest, AsynchronousReservationOfAllTheManagerHas) {
  ExpectReservationTakesEveryThread(3);
}

TEST_F(ThreadPool2OnFewThreadsTest, AsynchronousReservationBeyondWhatTheManagerHas) {
  // Five starts meet three threads, so two are refused. If these kept their counts, the
  // WaitForAllTasks in the helper would not return.
  ExpectReservationTakesEveryThread(5);
}

// After their tasks three workers are idle, and the idle timeout of a minute is far away, so it is
// the lowered maximum that sends two of them off.
TEST_F(ThreadPool2OnFewThreadsTest, LoweredMaximumLetsIdleWorkersGo) {
  ProbeRunnable a, b, c, outside, outside2;
  // outside and outside2 block so that they keep the threads they get. With these two busy, the
  // refusal of third shows that the pool still holds the last one.
  for (ProbeRunnable* task : {&a, &b, &c, &outside, &outside2}) task->BlockUntilReleased();
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(0, 3, 10));
  for (ProbeRunnable* task : {&a, &b, &c}) ASSERT_EQ(sOk, pool->AddTask(task, nullptr));
  for (ProbeRunnable* task : {&a, &b, &c}) task->WaitStarted();
  for (ProbeRunnable* task : {&a, &b, &c}) task->Unblock();
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  const ThreadPoolSettings one = Settings(0, 1, 10);
  ASSERT_EQ(sOk, SettingsOf(pool.get())->SetSettings(&one));
  // Two of the manager's threads come back once the workers above the maximum have left.
  while (services_.manager->Execute(&outside) != sOk) std::this_thread::yield();
  while (services_.manager->Execute(&outside2) != sOk) std::this_thread::yield();
  ProbeRunnable third;
  EXPECT_EQ(eInsufficientResources, services_.manager->Execute(&third));
  outside.Unblock();
  outside2.Unblock();
  // The manager's threads may still hold these stack objects for a moment after their runs, so the
  // test waits before they go out of scope.
  WaitUnreferenced(outside);
  WaitUnreferenced(outside2);
}

TEST_F(ThreadPool2OnFewThreadsTest, BusyWorkersAboveALoweredMaximumLeaveAfterTheirTask) {
  ProbeRunnable a, b, c, outside, outside2, third;
  for (ProbeRunnable* task : {&a, &b, &c, &outside, &outside2}) task->BlockUntilReleased();
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(0, 3, 10));
  for (ProbeRunnable* task : {&a, &b, &c}) ASSERT_EQ(sOk, pool->AddTask(task, nullptr));
  for (ProbeRunnable* task : {&a, &b, &c}) task->WaitStarted();
  const ThreadPoolSettings one = Settings(0, 1, 10);
  // All three workers are blocked in their tasks here, so SetSettings has to return without
  // waiting for the two surplus ones to leave.
  ASSERT_EQ(sOk, SettingsOf(pool.get())->SetSettings(&one));
  for (ProbeRunnable* task : {&a, &b, &c}) task->Unblock();
  // The leaving workers count their last task as done.
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  while (services_.manager->Execute(&outside) != sOk) std::this_thread::yield();
  while (services_.manager->Execute(&outside2) != sOk) std::this_thread::yield();
  // One worker stays: the manager has no third thread to give.
  EXPECT_EQ(eInsufficientResources, services_.manager->Execute(&third));
  outside.Unblock();
  outside2.Unblock();
  WaitUnreferenced(outside);
  WaitUnreferenced(outside2);
}

// A pool made with a context generator passes each run the value of its worker. Minimum and
// maximum are 1, so there is a single worker: one value created, one destroyed, and 42 seen by the
// single run.
TEST_F(ThreadPool2Test, WorkersRunTasksWithTheGeneratorsValue) {
  CountingProvider provider;
  ProbeRunnable runnable;
  {
    iface_ptr_t<IThreadContextGenerator> generator;
    ASSERT_EQ(sOk, threading::CreateContextGenerator(&services_.locator, &provider, generator.put()));
    iface_ptr_t<IThreadPoolFactory> factory;
    ASSERT_EQ(sOk, services_.manager->QueryInterface(IThreadPoolFactory::Iid, factory.put_void()));
    const ThreadPoolSettings settings = Settings(1, 1, 10, false);
    iface_ptr_t<IObject> pool;
    ASSERT_EQ(sOk, factory->CreateThreadPool(&settings, generator.get(), pool.put()));
    iface_ptr_t<IThreadPool2> tasks;
    ASSERT_EQ(sOk, pool->QueryInterface(IThreadPool2::Iid, tasks.put_void()));
    ASSERT_EQ(sOk, tasks->AddTask(&runnable, nullptr));
    ASSERT_EQ(sOk, tasks->WaitForAllTasks());
    EXPECT_EQ(std::vector<std::uint32_t>{42}, runnable.Contexts());
  }
  // The counts are read after the block has released the pool and the generator, since the
  // worker's value lasts until the worker is gone.
  EXPECT_EQ(1, provider.Created());
  EXPECT_EQ(1, provider.Destroyed());
}

// busy cannot end before this thread unblocks it further down, so a CancelAllTasks that waited for
// running tasks would hang here.
TEST_F(ThreadPool2Test, CancelAllTasksDoesNotWaitForRunningTasks) {
  ProbeRunnable busy, queued;
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(0, 1, 10));
  ASSERT_TRUE(Occupy(pool.get(), busy, nullptr));
  iface_ptr_t<ITaskHandle> handle;
  ASSERT_EQ(sOk, pool->AddTask(&queued, handle.put()));
  EXPECT_EQ(sOk, pool->CancelAllTasks());  // returns while busy still runs
  EXPECT_EQ(0, busy.Runs());
  // For its handle a cancelled task is finished: Wait answers sOk although the task did not run,
  // and the pool has dropped the runnable even while the handle is held.
  EXPECT_EQ(sOk, handle->Wait());
  EXPECT_EQ(1, queued.RefCount());
  busy.Unblock();
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(0, queued.Runs());
}

// Callers queue tasks without the lock while they cancel some by their
// handles and another caller cancels all waiting ones: afterwards each handle
// tells whether its task was cancelled, and exactly the others ran.
TEST_F(ThreadPool2Test, QueuingRacingWithCancelsAccountsForEveryTask) {
  constexpr int kQueuers = 3;
  constexpr int kTasksEach = 3000;
  // With minimum 0 the workers are started by arriving tasks; with 2 they are reserved at
  // creation. The race has to come out right both ways.
  for (const std::uint32_t minimum : {0u, 2u}) {
    SCOPED_TRACE(::testing::Message() << "minimum " << minimum);
    // One runnable per queuer is queued 3000 times over, so its run count is the sum over that
    // queuer's tasks. The handles are declared outside the inner block and outlive the pool.
    ProbeRunnable runnables[kQueuers];
    std::vector<iface_ptr_t<ITaskHandle>> handles[kQueuers];
    std::atomic<int> unexpected{0};
    {
      iface_ptr_t<IThreadPool2> pool = Pool(Settings(minimum, 2, kUnlimitedQueueLength));
      std::atomic<bool> queuing{true};
      // Clears the waiting tasks over and over until the queuers are done, so its calls meet tasks
      // in all stages of being queued.
      std::thread canceller([&] {
        while (queuing.load()) {
          if (pool->CancelAllTasks() != sOk) unexpected.fetch_add(1);
          std::this_thread::yield();
        }
      });
      std::vector<std::thread> threads;
      for (int queuer = 0; queuer < kQueuers; ++queuer) {
        threads.emplace_back([&, queuer] {
          for (int i = 0; i < kTasksEach; ++i) {
            iface_ptr_t<ITaskHandle> handle;
            if (pool->AddTask(&runnables[queuer], handle.put()) != sOk || !handle) {
              unexpected.fetch_add(1);
              continue;
            }
            // Every fifth task, 600 of 3000, is cancelled right after it was queued. eInvalidState
            // is a fair answer too, as a worker may have taken the task already.
            if (i % 5 == 0) {
              const result_t cancelled = handle->Cancel();
              if (cancelled != sOk && cancelled != eInvalidState) unexpected.fetch_add(1);
            }
            // Each thread fills its own list and the main thread reads the lists after the joins,
            // so they need no lock.
            handles[queuer].push_back(std::move(handle));
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
      // The flag falls after the queuers have been joined, which keeps the canceller racing to the
      // last AddTask.
      queuing.store(false);
      canceller.join();
      ASSERT_EQ(sOk, pool->WaitForAllTasks());
      for (int queuer = 0; queuer < kQueuers; ++queuer) {
        int ran = 0;
        for (const iface_ptr_t<ITaskHandle>& handle : handles[queuer]) {
          EXPECT_EQ(sOk, handle->Wait());
          // Cancel succeeds only on a task that was cancelled before, so never ran.
          if (handle->Cancel() != sOk) ++ran;
        }
        // If, say, 1000 of a queuer's 3000 handles report a cancelled task, its runnable must have
        // run exactly 2000 times.
        EXPECT_EQ(ran, runnables[queuer].Runs()) << "queuer " << queuer;
      }
    }
    for (auto& list : handles) list.clear();
    EXPECT_EQ(0, unexpected.load());
    for (const ProbeRunnable& runnable : runnables) EXPECT_EQ(1, runnable.RefCount());
  }
}

// The task accepted before the stop has run by the time ShutDown returns. Later tasks are refused
// with eInvalidState, and a second ShutDown succeeds again.
TEST_F(ThreadPool2Test, ShutdownRefusesNewTasks) {
  ProbeRunnable runnable;
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(2, 4, 10));
  ASSERT_EQ(sOk, pool->AddTask(&runnable, nullptr));
  EXPECT_EQ(sOk, ShutDown(pool.get()));
  EXPECT_EQ(1, runnable.Runs());
  iface_ptr_t<ITaskHandle> handle;
  EXPECT_EQ(eInvalidState, pool->AddTask(&runnable, handle.put()));
  EXPECT_EQ(nullptr, handle.get());
  EXPECT_EQ(sOk, ShutDown(pool.get()));
  EXPECT_EQ(1, runnable.RefCount());
}

// The pool is stopped at the moment it asks for a thread for its first worker. AddTask must then
// report the stop and not a lack of threads, and must leave neither a handle nor a reference
// behind.
TEST_F(ThreadPool2Test, TaskIsRefusedAsStoppingWhenItsWorkerCouldNotStartForTheStop) {
  ProbeRunnable runnable;
  // The source needs its callback before the pool exists, so the callback reads the pool through
  // this variable. Minimum 0 makes that order work: no worker is started before AddTask, and by
  // then the variable is set.
  IObject* stopped = nullptr;
  StopOnStartSource source([&stopped] { EXPECT_EQ(sOk, ShutDown(stopped)); });
  iface_ptr_t<IThreadPool2> pool;
  iface_ptr_t<IObject> object;
  ASSERT_EQ(sOk, threading::CreateThreadPool2(&services_.locator, &source, nullptr, nullptr, Settings(0, 1, 10),
                                              object.put()));
  ASSERT_EQ(sOk, object->QueryInterface(IThreadPool2::Iid, pool.put_void()));
  object.reset();
  stopped = pool.get();
  iface_ptr_t<ITaskHandle> handle;
  EXPECT_EQ(eInvalidState, pool->AddTask(&runnable, handle.put()));
  EXPECT_EQ(nullptr, handle.get());
  source.Join();
  EXPECT_TRUE(source.Started());
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(0, runnable.Runs());
  EXPECT_EQ(1, runnable.RefCount());
  pool.reset();
}

}  // namespace
}  // namespace uvo::test
