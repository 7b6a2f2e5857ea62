/*
 * Checks a thread pool, reached through IThreadPool1, against its contract: run order, capacity,
 * parameter rules, cancelling, waiting, idle workers and shutdown. The fixture supplies the
 * services a pool is created with, and the tests hand it runnables that they own and that report
 * how often, in what order and with what context they ran. Many tests first block a runnable on
 * the pool's single worker, so that later tasks stay queued in a known state until it is
 * unblocked. A reference count of 1 at the end shows that the pool has let a runnable go, which
 * must happen before the runnable is destroyed. The last tests run callers on several threads and
 * compare totals once those threads are joined and the pool has drained.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/threading/thread_pool.h>

#include "pool_test_support.h"

#include <pal/test_hooks.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace uvo::test {
namespace {

// The queue length counts only waiting tasks; the pool adds the maximum number of workers to get
// its capacity. An idle time-out left out is passed as 0.
ThreadPoolParams Params(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t queue,
                        std::uint32_t idleTimeout = 0) {
  ThreadPoolParams params;
  params.MinimumThreads = minimum;
  params.MaximumThreads = maximum;
  params.TasksQueueMaxLen = queue;
  params.MaxIdleTimeout = idleTimeout;
  return params;
}

class ThreadPool1Test : public ::testing::Test {
 protected:
  // Gives a pool that is created but not initialized, for tests that need that state or their own
  // Initialize call. The check is an EXPECT because a gtest ASSERT returns without a value and so
  // cannot be used in a function that returns one.
  iface_ptr_t<IThreadPool1> NewPool() {
    iface_ptr_t<IThreadPool1> pool;
    EXPECT_EQ(sOk, system_module::CreateSystemObject(&services_.locator, kThreadPoolClassId, IThreadPool1::Iid,
                                                     pool.put_void()));
    return pool;
  }
  // Initializes without a context provider. A failed Initialize is reported, yet the pool is still
  // returned, so the test goes on with it.
  iface_ptr_t<IThreadPool1> StartedPool(const ThreadPoolParams& params) {
    iface_ptr_t<IThreadPool1> pool = NewPool();
    EXPECT_EQ(sOk, pool->Initialize(&params, nullptr));
    return pool;
  }

  // A fixture member outlives the locals of a test body, so a pool held in a local pointer is
  // released while the locator it was created with still exists.
  ManagerServices services_;
};

TEST_F(ThreadPool1Test, RunsWaitingTasksByPriorityThenArrival) {
  struct Case {
    std::vector<std::int32_t> priorities;  // of the tasks queued behind a running one
    std::vector<int> order;                // the place of each in the run order
  };
  // In the first case the two tasks of priority 5 run first in arrival order (places 1 and 2),
  // then priority 0 (place 3), then -1 (place 4). In the second the two 3s take places 1 and 2,
  // the three 1s take 3, 4 and 5, and -2 comes last.
  const Case cases[] = {
      {{0, 5, 5, -1}, {3, 1, 2, 4}},
      {{1, 1, 3, -2, 1, 3}, {3, 4, 1, 6, 5, 2}},
  };
  // A single worker makes the run order total: with two, tasks could overlap and their numbers
  // would not show the order of the queue. The same pool serves both cases, so each must leave it
  // empty.
  iface_ptr_t<IThreadPool1> pool = StartedPool(Params(0, 1, 10));
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.priorities));
    std::atomic<int> ordinal{0};
    ProbeRunnable busy;
    std::vector<std::unique_ptr<ProbeRunnable>> queued;
    busy.BlockUntilReleased();
    busy.NumberFrom(&ordinal);
    ASSERT_EQ(sOk, pool->AddTask(&busy, 0));
    // The blocker has to be running before the others are queued. While it still waited at
    // priority 0, a task of priority 5 could be taken ahead of it.
    busy.WaitStarted();
    for (const std::int32_t priority : c.priorities) {
      queued.push_back(std::make_unique<ProbeRunnable>());
      queued.back()->NumberFrom(&ordinal);
      ASSERT_EQ(sOk, pool->AddTask(queued.back().get(), priority));
    }
    busy.Unblock();
    ASSERT_EQ(sOk, pool->WaitForAllTasks());
    std::vector<int> order;
    // The blocker draws from the same counter and takes number 1, so the first queued task to run
    // gets 2. Subtracting 1 turns that into place 1.
    for (const auto& task : queued) order.push_back(task->Order() - 1);
    EXPECT_EQ(c.order, order);
    for (const auto& task : queued) EXPECT_EQ(1, task->RefCount());
  }
}

TEST_F(ThreadPool1Test, RefusesTasksBeyondWorkersPlusQueue) {
  ProbeRunnable busy, other;
  busy.BlockUntilReleased();
  // One worker and no queue give a capacity of 1. The accepted task fills it whether or not its
  // worker has started, so the test need not wait for the start before it expects the refusal.
  iface_ptr_t<IThreadPool1> pool = StartedPool(Params(0, 1, 0));
  ASSERT_EQ(sOk, pool->AddTask(&busy, 0));
  EXPECT_EQ(eInsufficientResources, pool->AddTask(&other, 0));
  busy.Unblock();
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  // The refused task took no place: the pool takes one again.
  EXPECT_EQ(sOk, pool->AddTask(&other, 0));
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(1, other.Runs());
  EXPECT_EQ(1, other.RefCount());
}

TEST_F(ThreadPool1Test, ParameterRules) {
  iface_ptr_t<IThreadPool1> pool = StartedPool(Params(1, 2, 3, 50));
  struct Case {
    const char* what;
    ThreadPoolParams params;
    result_t expected;
  };
  ThreadPoolParams terminating = Params(0, 4, 10);
  terminating.AllowTerminating = true;
  // The order matters: the only accepted entry comes last, and the GetParams call after the loop
  // reads what it left behind. The limit is 0x1000000, so 0x1000001 is the first value refused,
  // while 0xFFFFFFFF is accepted as a queue length and capped.
  const Case cases[] = {
      {"no workers", Params(0, 0, 10), eInvalidArgument},
      {"maximum below minimum", Params(3, 2, 10), eInvalidArgument},
      {"maximum above the limit", Params(0, 0x1000001, 0), eInvalidArgument},
      {"terminating workers", terminating, eInvalidArgument},
      {"queue above the limit", Params(0, 4, 0x1000001), eInvalidArgument},
      {"largest queue", Params(0, 4, 0xFFFFFFFF), sOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, pool->SetParams(&c.params));
  }
  ThreadPoolParams read;
  ASSERT_EQ(sOk, pool->GetParams(&read));
  EXPECT_EQ(0x1000000u, read.TasksQueueMaxLen);  // capped: 4 workers + 2^24 queued

  // A refused change keeps the previous values.
  const ThreadPoolParams four = Params(2, 4, 10, 70);
  // All values differ from those left by the loop, so the later reads can tell whether the refused
  // change touched them. The queue length of 10 reads back as 4 + 10 = 14, so the value read is
  // not the value set.
  ASSERT_EQ(sOk, pool->SetParams(&four));
  const ThreadPoolParams bad = Params(0, 0, 10);
  ASSERT_EQ(eInvalidArgument, pool->SetParams(&bad));
  ASSERT_EQ(sOk, pool->GetParams(&read));
  EXPECT_EQ(2u, read.MinimumThreads);
  EXPECT_EQ(4u, read.MaximumThreads);
  EXPECT_EQ(14u, read.TasksQueueMaxLen);  // reported as the capacity
  EXPECT_EQ(70u, read.MaxIdleTimeout);
  EXPECT_FALSE(read.AllowTerminating);
  EXPECT_EQ(eInvalidArgument, pool->SetParams(nullptr));
  EXPECT_EQ(eInvalidArgument, pool->GetParams(nullptr));
}

TEST_F(ThreadPool1Test, EveryOperationButInitializationWaitsForIt) {
  iface_ptr_t<IThreadPool1> pool = NewPool();
  ProbeRunnable runnable;
  std::int32_t state = -1;
  const ThreadPoolParams params = Params(0, 2, 2);
  // The calls are wrapped in lambdas of one signature so that a single loop can check them. They
  // capture by reference, so the pool, runnable, params and state must outlive the vector.
  const std::vector<std::pair<const char*, std::function<result_t()>>> operations = {
      {"SetParams", [&] { return pool->SetParams(&params); }},
      {"AddTask", [&] { return pool->AddTask(&runnable, 0); }},
      {"AddUniqueTask", [&] { return pool->AddUniqueTask(&runnable, 0); }},
      {"WaitForTask", [&] { return pool->WaitForTask(&runnable); }},
      {"CancelTask", [&] { return pool->CancelTask(&runnable); }},
      {"GetTaskState", [&] { return pool->GetTaskState(&runnable, &state); }},
      {"WaitForAllTasks", [&] { return pool->WaitForAllTasks(); }},
      {"CancelAllTasks", [&] { return pool->CancelAllTasks(); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    EXPECT_EQ(eNotInitialized, operation());
  }
  ThreadPoolParams read;
  // Reading the parameters is allowed before initialization and gives the defaults: no minimum, 8
  // workers at most, a capacity of 2^24 and an idle time-out of 0.
  ASSERT_EQ(sOk, pool->GetParams(&read));
  EXPECT_EQ(0u, read.MinimumThreads);
  EXPECT_EQ(8u, read.MaximumThreads);
  EXPECT_EQ(0x1000000u, read.TasksQueueMaxLen);
  EXPECT_EQ(0u, read.MaxIdleTimeout);

  // A failed initialisation is final.
  const ThreadPoolParams bad = Params(0, 0, 0);
  EXPECT_EQ(eInvalidArgument, pool->Initialize(&bad, nullptr));
  // These parameters are valid, so the refusal can only come from the earlier failed attempt.
  // AddTask still answers that the pool is not initialized, and takes no reference on the
  // runnable.
  EXPECT_EQ(eInvalidState, pool->Initialize(&params, nullptr));
  EXPECT_EQ(eNotInitialized, pool->AddTask(&runnable, 0));
  EXPECT_EQ(1, runnable.RefCount());
}

TEST_F(ThreadPool1Test, InitializationNeedsTheThreadManager) {
  services_.locator.Remove(IThreadManager::Iid);
  iface_ptr_t<IThreadPool1> pool = NewPool();
  EXPECT_TRUE(UVO_FAILED(pool->Initialize(nullptr, nullptr)));
  // With the thread manager back in place its absence can no longer explain a failure; the second
  // attempt is refused because the first one was already made.
  services_.locator.Set(IThreadManager::Iid, services_.manager.get());
  EXPECT_EQ(eInvalidState, pool->Initialize(nullptr, nullptr));
  ProbeRunnable runnable;
  EXPECT_EQ(eNotInitialized, pool->AddTask(&runnable, 0));
}

TEST_F(ThreadPool1Test, IdleWorkersAboveTheMinimumLeaveAfterTheIdleTimeout) {
  // The manager has two threads to give, as many as the pool may use. That makes a worker's
  // leaving visible from outside: the manager can run another runnable only after a thread has
  // come back.
  ManagerServices twoThreads(2);
  ProbeRunnable a, b, c, outside, third;
  // Blocking both tasks keeps two workers busy at once. If the first could finish early, one
  // worker might run both and the second would never start.
  for (ProbeRunnable* task : {&a, &b, &outside}) task->BlockUntilReleased();
  iface_ptr_t<IThreadPool1> pool;
  ASSERT_EQ(sOk, system_module::CreateSystemObject(&twoThreads.locator, kThreadPoolClassId, IThreadPool1::Iid,
                                                   pool.put_void()));
  const ThreadPoolParams params = Params(1, 2, 10, 1000);
  ASSERT_EQ(sOk, pool->Initialize(&params, nullptr));
  pal::test::ScopedMonotonicClock clock;
  ASSERT_EQ(sOk, pool->AddTask(&a, 0));
  ASSERT_EQ(sOk, pool->AddTask(&b, 0));
  a.WaitStarted();
  b.WaitStarted();
  a.Unblock();
  b.Unblock();
  ASSERT_EQ(sOk, pool->WaitForAllTasks());
  // Both wait at most the idle time-out; when it has passed, one leaves and the other stays for good.
  pal::test::WaitForMonotonicClockWaiters(2);
  clock.AdvanceMilliseconds(1000);
  while (twoThreads.manager->Execute(&outside) != sOk) std::this_thread::yield();
  // One thread now runs the outside runnable and the other is still held by the remaining worker,
  // so this refusal shows that only one worker left. The next pool task must therefore run on the
  // worker that stayed.
  EXPECT_EQ(eInsufficientResources, twoThreads.manager->Execute(&third));
  ASSERT_EQ(sOk, pool->AddTask(&c, 0));
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(1, c.Runs());
  outside.Unblock();
  // This runnable was given to the manager directly, so waiting for the pool's tasks does not
  // cover it. It must be let go before it goes out of scope.
  WaitUnreferenced(outside);
}

TEST_F(ThreadPool1Test, FindsCancelsAndReportsTasksByRunnable) {
  ProbeRunnable busy, queued, never;
  iface_ptr_t<IThreadPool1> pool = StartedPool(Params(0, 1, 10));
  ASSERT_TRUE(Occupy(pool.get(), busy, 0));
  ASSERT_EQ(sOk, pool->AddTask(&queued, 0));

  // The states seen here are 0 for a waiting task, 1 for a running one and 2 for a runnable with
  // no task in the pool. A runnable that was never added still answers sOk with state 2.
  std::int32_t state = -1;
  EXPECT_EQ(sOk, pool->GetTaskState(&busy, &state));
  EXPECT_EQ(1, state);
  EXPECT_EQ(sOk, pool->GetTaskState(&queued, &state));
  EXPECT_EQ(0, state);
  EXPECT_EQ(sOk, pool->GetTaskState(&never, &state));
  EXPECT_EQ(2, state);

  // Waiting or running: no second task for the same runnable.
  EXPECT_EQ(sFalse, pool->AddUniqueTask(&busy, 0));
  // The other priority makes no difference: the match is by runnable alone.
  EXPECT_EQ(sFalse, pool->AddUniqueTask(&queued, 7));

  EXPECT_EQ(sOk, pool->CancelTask(&queued));
  EXPECT_EQ(sOk, pool->GetTaskState(&queued, &state));
  EXPECT_EQ(2, state);
  EXPECT_EQ(1, queued.RefCount());  // the cancelled task let its runnable go
  // Only a waiting task can be cancelled. A running one and an unknown one both give sFalse, which
  // is an answer and not an error.
  EXPECT_EQ(sFalse, pool->CancelTask(&busy));
  EXPECT_EQ(sFalse, pool->CancelTask(&never));

  busy.Unblock();
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(1, busy.Runs());
  EXPECT_EQ(0, queued.Runs());
  // Finished: the runnable is free to come again.
  EXPECT_EQ(sOk, pool->AddUniqueTask(&busy, 0));
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(2, busy.Runs());

  EXPECT_EQ(eInvalidArgument, pool->AddTask(nullptr, 0));
  EXPECT_EQ(eInvalidArgument, pool->GetTaskState(&busy, nullptr));
  EXPECT_EQ(eInvalidArgument, pool->CancelTask(nullptr));
  EXPECT_EQ(eInvalidArgument, pool->WaitForTask(nullptr));
}

TEST_F(ThreadPool1Test, WaitForTaskReturnsAfterTheRun) {
  ProbeRunnable busy, queued, never;
  iface_ptr_t<IThreadPool1> pool = StartedPool(Params(0, 1, 10));
  ASSERT_TRUE(Occupy(pool.get(), busy, 0));
  ASSERT_EQ(sOk, pool->AddTask(&queued, 0));
  int runsSeen = -1;
  // Whether the waiter enters before or after the blocker is released, the result is the same: the
  // task is either still there to wait for, or already done and no longer known. The plain int is
  // read only after the join, so it needs no atomic.
  std::thread waiter([&] {
    EXPECT_EQ(sOk, pool->WaitForTask(&queued));
    runsSeen = queued.Runs();
  });
  busy.Unblock();
  waiter.join();
  EXPECT_EQ(1, runsSeen);
  // Unknown runnables are not waited for.
  EXPECT_EQ(sOk, pool->WaitForTask(&never));
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
}

TEST_F(ThreadPool1Test, CancelAllTasksDropsTheQueueAndWaitsForRunningOnes) {
  ProbeRunnable busy, first, second;
  iface_ptr_t<IThreadPool1> pool = StartedPool(Params(0, 1, 10));
  ASSERT_TRUE(Occupy(pool.get(), busy, 0));
  ASSERT_EQ(sOk, pool->AddTask(&first, 0));
  ASSERT_EQ(sOk, pool->AddTask(&second, 0));
  int busyRunsSeen = -1;
  // The call blocks until the running task ends, so it needs its own thread; made on the test
  // thread, it would wait for a runnable that only the test thread can unblock.
  std::thread canceller([&] {
    EXPECT_EQ(sOk, pool->CancelAllTasks());
    busyRunsSeen = busy.Runs();
  });
  // The blocker may be released only after the queue has been dropped. Released earlier, the
  // worker could take a queued task before the cancel reached it, and the run count would not stay
  // 0.
  std::int32_t state = 0;
  while (pool->GetTaskState(&second, &state) == sOk && state != 2) std::this_thread::yield();
  busy.Unblock();
  canceller.join();
  EXPECT_EQ(1, busyRunsSeen);
  EXPECT_EQ(0, first.Runs() + second.Runs());
  EXPECT_EQ(1, first.RefCount());
  EXPECT_EQ(1, second.RefCount());
}

TEST_F(ThreadPool1Test, ShutdownRefusesNewTasksAndRunsQueuedOnes) {
  ProbeRunnable busy, queued;
  iface_ptr_t<IThreadPool1> pool = StartedPool(Params(0, 1, 10));
  ASSERT_TRUE(Occupy(pool.get(), busy, 0));
  ASSERT_EQ(sOk, pool->AddTask(&queued, 0));
  // Stopping waits for accepted work, so it runs on its own thread while the test thread watches
  // for the stop to begin and then releases the blocker.
  std::thread stopper([&] { EXPECT_EQ(sOk, ShutDown(pool.get())); });
  // The queued task is found until the stop has begun; then adding is refused.
  result_t added = sOk;
  // While the pool still takes tasks, the queued runnable counts as a duplicate and gives sFalse,
  // so polling adds nothing. Any other answer ends the loop, so that a wrong result fails the test
  // instead of hanging it.
  while ((added = pool->AddUniqueTask(&queued, 0)) != eInvalidState) {
    if (added != sFalse) {
      ADD_FAILURE() << "AddUniqueTask gave " << added;
      break;
    }
    std::this_thread::yield();
  }
  busy.Unblock();
  stopper.join();
  EXPECT_EQ(1, queued.Runs());
  EXPECT_EQ(eInvalidState, pool->AddTask(&queued, 0));
  EXPECT_EQ(sOk, ShutDown(pool.get()));
  EXPECT_EQ(1, queued.RefCount());
}

TEST_F(ThreadPool1Test, TaskIsRefusedWhenNoWorkerCanStart) {
  ManagerServices noThreads(0);
  iface_ptr_t<IThreadPool1> pool;
  ASSERT_EQ(sOk, system_module::CreateSystemObject(&noThreads.locator, kThreadPoolClassId, IThreadPool1::Iid,
                                                   pool.put_void()));
  // With a minimum of 0 and no threads to be had, initialization succeeds and the lack of a worker
  // shows only when a task is added.
  const ThreadPoolParams params = Params(0, 1, 0);
  ASSERT_EQ(sOk, pool->Initialize(&params, nullptr));
  ProbeRunnable runnable;
  EXPECT_EQ(eInsufficientResources, pool->AddTask(&runnable, 0));
  // The refused task leaves nothing behind: nothing to wait for, and room for the next.
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  std::int32_t state = -1;
  EXPECT_EQ(sOk, pool->GetTaskState(&runnable, &state));
  EXPECT_EQ(2, state);
  EXPECT_EQ(eInsufficientResources, pool->AddTask(&runnable, 0));
  EXPECT_EQ(1, runnable.RefCount());
}

TEST_F(ThreadPool1Test, TaskIsRefusedAsStoppingWhenItsWorkerCouldNotStartForTheStop) {
  ProbeRunnable runnable;
  IObject* stopped = nullptr;
  // The callback captures the pointer by reference because the source must exist before the pool
  // that uses it. The pointer has to be set before the AddTask call that makes the pool ask for a
  // worker.
  StopOnStartSource source([&stopped] { EXPECT_EQ(sOk, ShutDown(stopped)); });
  iface_ptr_t<IThreadPool1> pool;
  services_.locator.Set(IThreadManager::Iid, static_cast<IThreadManager*>(&source));
  pool = StartedPool(Params(0, 1, 10));
  ASSERT_TRUE(pool);
  stopped = pool.get();
  // The stop decides the result: the caller sees eInvalidState, not the eInsufficientResources
  // given when a worker cannot start for want of threads.
  EXPECT_EQ(eInvalidState, pool->AddTask(&runnable, 0));
  source.Join();
  EXPECT_TRUE(source.Started());
  // Refused, not left behind: nothing to wait for, and the runnable let go unrun.
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(0, runnable.Runs());
  EXPECT_EQ(1, runnable.RefCount());
  pool.reset();
}

TEST_F(ThreadPool1Test, WorkersRunTasksWithTheirContextValue) {
  CountingProvider provider;
  ProbeRunnable runnable;
  {
    iface_ptr_t<IThreadPool1> pool = NewPool();
    const ThreadPoolParams params = Params(1, 1, 10);
    ASSERT_EQ(sOk, pool->Initialize(&params, &provider));
    ASSERT_EQ(sOk, pool->AddTask(&runnable, 0));
    ASSERT_EQ(sOk, pool->WaitForAllTasks());
    // The braces make a list with the single element 42, not 42 elements, so this also checks that
    // the runnable ran exactly once.
    EXPECT_EQ(std::vector<std::uint32_t>{42}, runnable.Contexts());
  }
  // The counts are read after the inner scope has released the pool, since the worker's context is
  // destroyed only when the worker ends. With minimum and maximum both 1 there is one worker,
  // hence one context.
  EXPECT_EQ(1, provider.Created());
  EXPECT_EQ(1, provider.Destroyed());
  EXPECT_EQ(1, provider.Idled());
}

// Callers queue tasks without the lock while others cancel tasks, add unique
// ones and ask for states: every task accepted and not cancelled runs once,
// every call answers one of its own results, and nothing is left behind.
TEST_F(ThreadPool1Test, QueuingRacingWithCancelsUniqueTasksAndStatesAccountsForEveryTask) {
  struct Case {
    std::uint32_t minimum;  // 0: workers leave and start again all along
    std::uint32_t maximum;
  };
  constexpr int kRunnables = 8;
  constexpr int kQueuers = 3;
  constexpr int kTasksEach = 3000;
  constexpr int kCalls = 2000;
  for (const Case c : {Case{0, 2}, Case{2, 2}, Case{0, 1}}) {
    SCOPED_TRACE(::testing::Message() << "minimum " << c.minimum << ", maximum " << c.maximum);
    ProbeRunnable runnables[kRunnables];
    std::atomic<int> accepted[kRunnables] = {};
    std::atomic<int> cancelled[kRunnables] = {};
    std::atomic<int> unexpected{0};
    {
      // The queue must be unlimited because the queuers count any refusal as unexpected. The pool
      // lives in an inner scope so that the reference counts are checked after it is gone.
      iface_ptr_t<IThreadPool1> pool = StartedPool(Params(c.minimum, c.maximum, kUnlimitedQueueLength));
      std::vector<std::thread> threads;
      for (int queuer = 0; queuer < kQueuers; ++queuer) {
        threads.emplace_back([&, queuer] {
          for (int i = 0; i < kTasksEach; ++i) {
            // 7 and 8 share no factor, so i * 7 steps through all 8 runnables: 0, 7, 6, 5 and so
            // on for queuer 0. Over 3000 turns a queuer adds each runnable 375 times, so the three
            // together add each 1125 times. The priority cycles through -1, 0 and 1.
            const int r = (i * 7 + queuer) % kRunnables;
            if (pool->AddTask(&runnables[r], i % 3 - 1) == sOk)
              accepted[r].fetch_add(1);
            else
              unexpected.fetch_add(1);
          }
        });
      }
      threads.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i) {
          const int r = i % kRunnables;
          // One successful cancel is counted as one task, although the same runnable may be queued
          // many times. The sum at the end holds only if a call removes a single task.
          const result_t result = pool->CancelTask(&runnables[r]);
          if (result == sOk)
            cancelled[r].fetch_add(1);
          else if (result != sFalse)
            unexpected.fetch_add(1);
        }
      });
      threads.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i) {
          const int r = i * 3 % kRunnables;
          const result_t result = pool->AddUniqueTask(&runnables[r], i % 2);
          if (result == sOk)
            accepted[r].fetch_add(1);
          else if (result != sFalse)
            unexpected.fetch_add(1);
        }
      });
      threads.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i) {
          std::int32_t state = -1;
          if (pool->GetTaskState(&runnables[i % kRunnables], &state) != sOk || state < 0 || state > 2)
            unexpected.fetch_add(1);
        }
      });
      for (std::thread& thread : threads) thread.join();
      // The wait comes after the joins, so no new task can arrive once it returns and the counters
      // are final.
      ASSERT_EQ(sOk, pool->WaitForAllTasks());
      for (int r = 0; r < kRunnables; ++r) {
        EXPECT_EQ(accepted[r].load() - cancelled[r].load(), runnables[r].Runs()) << "runnable " << r;
        std::int32_t state = -1;
        EXPECT_EQ(sOk, pool->GetTaskState(&runnables[r], &state));
        EXPECT_EQ(2, state);
      }
    }
    EXPECT_EQ(0, unexpected.load());
    for (const ProbeRunnable& runnable : runnables) EXPECT_EQ(1, runnable.RefCount());
  }
}

// One worker, callers queuing at once, each alternating tasks that go past
// the worker-set lock while the worker is busy and unique ones that always
// take it: a caller's tasks of equal or falling priority run in the order it
// added them.
TEST_F(ThreadPool1Test, EachCallersTasksRunInItsOrderWhileOthersQueue) {
  struct Case {
    const char* name;
    std::int32_t (*priority)(int caller, int index);
  };
  constexpr int kCallers = 3;
  constexpr int kTasksEach = 1500;
  const Case cases[] = {
      {"equal", [](int, int) { return 0; }},
      {"falling", [](int caller, int index) { return (kTasksEach - index) / (caller + 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> ordinal{0};
    // Each task has its own runnable, for two reasons: its place in the run order is then a single
    // number, and AddUniqueTask never finds a duplicate, so sOk is the only right answer for both
    // calls. Caller k owns the 1500 entries from k * 1500.
    std::vector<std::unique_ptr<ProbeRunnable>> runnables(kCallers * kTasksEach);
    for (auto& runnable : runnables) {
      runnable = std::make_unique<ProbeRunnable>();
      runnable->NumberFrom(&ordinal);
    }
    std::atomic<int> refused{0};
    {
      iface_ptr_t<IThreadPool1> pool = StartedPool(Params(1, 1, kUnlimitedQueueLength));
      std::vector<std::thread> callers;
      for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&, caller] {
          for (int i = 0; i < kTasksEach; ++i) {
            IRunnable* const runnable = runnables[caller * kTasksEach + i].get();
            // In the falling case caller 0 divides by 2 and gets 750, 749, 749, 748, while caller
            // 2 divides by 4 and gets longer runs of equal values. The priority never rises within
            // a caller, so its adding order must also be its run order.
            const std::int32_t priority = c.priority(caller, i);
            const result_t added =
                i % 2 == 0 ? pool->AddTask(runnable, priority) : pool->AddUniqueTask(runnable, priority);
            if (added != sOk) refused.fetch_add(1);
          }
        });
      }
      for (std::thread& caller : callers) caller.join();
      ASSERT_EQ(sOk, pool->WaitForAllTasks());
    }
    EXPECT_EQ(0, refused.load());
    for (int caller = 0; caller < kCallers; ++caller) {
      int misplaced = 0;
      // Comparing neighbours is enough: if no task ran before its predecessor, the caller's whole
      // sequence is in order. Order between different callers is not checked.
      for (int i = 1; i < kTasksEach; ++i) {
        if (runnables[caller * kTasksEach + i]->Order() < runnables[caller * kTasksEach + i - 1]->Order())
          ++misplaced;
      }
      EXPECT_EQ(0, misplaced) << "caller " << caller;
    }
    for (const auto& runnable : runnables) EXPECT_EQ(1, runnable->Runs());
  }
}

// Tasks queued while the pool shuts down are either refused or accepted; what
// was accepted runs unless no worker was left for it, the task count comes
// back to zero, and every runnable is let go.
TEST_F(ThreadPool1Test, QueuingRacingWithShutdownLeavesNothingBehind) {
  constexpr int kQueuers = 3;
  constexpr int kTasksEach = 2000;
  for (const std::uint32_t minimum : {0u, 2u}) {
    SCOPED_TRACE(::testing::Message() << "minimum " << minimum);
    ProbeRunnable runnables[kQueuers];
    std::atomic<int> accepted{0};
    std::atomic<int> unexpected{0};
    {
      iface_ptr_t<IThreadPool1> pool = StartedPool(Params(minimum, 2, kUnlimitedQueueLength));
      iface_ptr_t<IShutdown> shutdown;
      ASSERT_EQ(sOk, pool->QueryInterface(IShutdown::Iid, shutdown.put_void()));
      // The stop is held back until all queuers have started, so that it does not simply come
      // before them. From then on eInvalidState is a correct answer to AddTask, and anything else
      // but sOk is not.
      std::atomic<int> started{0};
      std::vector<std::thread> threads;
      for (int queuer = 0; queuer < kQueuers; ++queuer) {
        threads.emplace_back([&, queuer] {
          started.fetch_add(1);
          for (int i = 0; i < kTasksEach; ++i) {
            const result_t result = pool->AddTask(&runnables[queuer], 0);
            if (result == sOk)
              accepted.fetch_add(1);
            else if (result != eInvalidState)
              unexpected.fetch_add(1);
          }
        });
      }
      while (started.load() != kQueuers) std::this_thread::yield();
      EXPECT_EQ(sOk, shutdown->Shutdown());
      for (std::thread& thread : threads) thread.join();
      EXPECT_EQ(eInvalidState, pool->AddTask(&runnables[0], 0));
      ASSERT_EQ(sOk, pool->WaitForAllTasks());
      int runs = 0;
      for (const ProbeRunnable& runnable : runnables) runs += runnable.Runs();
      // Fewer runs than accepted tasks are allowed, but never more.
      EXPECT_LE(runs, accepted.load());
    }
    EXPECT_EQ(0, unexpected.load());
    for (const ProbeRunnable& runnable : runnables) EXPECT_EQ(1, runnable.RefCount());
  }
}

TEST_F(ThreadPool1Test, ConstructStartsThePool) {
  iface_ptr_t<IThreadPool1Construct> construct;
  ASSERT_EQ(sOk, system_module::CreateSystemObject(&services_.locator, kThreadPoolClassId, IThreadPool1Construct::Iid,
                                                   construct.put_void()));
  // Construct alone must leave the pool ready: the interface queried next belongs to the same
  // object and takes a task without an Initialize call. A second Construct is refused.
  ASSERT_EQ(sOk, construct->Construct(nullptr));
  iface_ptr_t<IThreadPool1> pool;
  ASSERT_EQ(sOk, construct->QueryInterface(IThreadPool1::Iid, pool.put_void()));
  ProbeRunnable runnable;
  ASSERT_EQ(sOk, pool->AddTask(&runnable, 0));
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(1, runnable.Runs());
  EXPECT_EQ(eInvalidState, construct->Construct(nullptr));

  // The pointer starts non-null so that the last check proves that a failed QueryInterface clears
  // it.
  void* none = &runnable;
  EXPECT_EQ(eNoInterface, pool->QueryInterface(0x12345678, &none));
  EXPECT_EQ(nullptr, none);
}

}  // namespace
}  // namespace uvo::test
