/*
 * Tests the thread manager: how it runs work on its own threads, reuses idle ones, ends them after
 * a timeout, refuses work at its limit and joins everything on shutdown. Create() takes a bare
 * manager from the class table and Make() also gives it its limits. The tests do not sleep; they
 * steer ProbeRunnable objects, which can block, signal and count their runs, and some replace the
 * monotonic clock. The order is therefore fixed: prepare the runnable, execute it, wait for the
 * state wanted, then unblock it before it goes out of scope.
 */
#include "threading/thread_manager.h"

#include "support/test_services.h"
#include "system_classes.h"
#include "system_module/runnable_fixtures.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/threading/thread_pool.h>

#include <pal/test_hooks.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace uvo {
namespace {

using test::TestLatch;
using test::ProbeRunnable;

class ThreadManagerTest : public ::testing::Test {
 protected:
  ThreadManagerTest() {
    locator.Set(IAllocator::Iid, &allocator);
    locator.Set(ITracer::Iid, &tracer);
  }
  // Failures a test has armed but not used up must not reach the next test.
  ~ThreadManagerTest() override { pal::test::ClearAllFailures(); }

  // A new manager from the class table, not constructed.
  iface_ptr_t<IThreadManagerConstruct> Create() {
    iface_ptr_t<IThreadManagerConstruct> manager;
    EXPECT_EQ(system_module::CreateSystemObject(&locator, kThreadManagerClassId, IThreadManagerConstruct::Iid,
                                                manager.put_void()),
              sOk);
    return manager;
  }

  // The constructing interface is released on return, and the returned one keeps the object alive.
  // The idle timeout is in milliseconds, as the timeout test shows by advancing the clock.
  iface_ptr_t<IThreadManager> Make(std::uint32_t maximumThreads, std::uint32_t idleTimeout) {
    iface_ptr_t<IThreadManagerConstruct> construct = Create();
    ThreadManagerSettings settings;
    settings.maximumThreads = maximumThreads;
    settings.idleTimeout = idleTimeout;
    EXPECT_EQ(construct->Construct(&settings), sOk);
    iface_ptr_t<IThreadManager> manager;
    EXPECT_EQ(construct->QueryInterface(IThreadManager::Iid, manager.put_void()), sOk);
    return manager;
  }

  // Gives access to ThreadCount() on the implementation. The cast holds only for managers made
  // from this class id, as those from Make() are.
  static ThreadManager* Impl(IThreadManager* manager) { return static_cast<ThreadManager*>(manager); }

  // Takes a plain IObject, so that the same helper also shuts down thread providers and pools.
  static result_t Shutdown(IObject* object) {
    iface_ptr_t<IShutdown> shutdown;
    EXPECT_EQ(object->QueryInterface(IShutdown::Iid, shutdown.put_void()), sOk);
    return shutdown->Shutdown();
  }

  // For states the manager does not announce; each round lets the other threads run.
  template <class Condition>
  static void WaitUntil(Condition condition) {
    while (!condition()) SwitchToThread();
  }

  test::CountingAllocator allocator;
  test::CapturingTracer tracer;
  test::TestLocator locator;
};

TEST_F(ThreadManagerTest, AnswersItsInterfacesAsOneObject) {
  iface_ptr_t<IThreadManagerConstruct> manager = Create();
  ASSERT_TRUE(manager);
  // A raw pointer, so each successful query in this test has to be paired with a Release() by
  // hand.
  void* primary = nullptr;
  ASSERT_EQ(manager->QueryInterface(IThreadManager::Iid, &primary), sOk);
  // These ids must give the very pointer that IThreadManager gave. For the ids in the next loop
  // just the success is checked, as their interfaces may sit at another address within the object.
  for (const iid_t iid : {iid_t{0}, IThreadProvider::Iid}) {
    void* out = nullptr;
    ASSERT_EQ(manager->QueryInterface(iid, &out), sOk) << iid;
    EXPECT_EQ(out, primary) << iid;
    static_cast<IObject*>(out)->Release();
  }
  for (const iid_t iid : {IThreadPoolFactory::Iid, IThreadManagerConstruct::Iid, IShutdown::Iid,
                          IFsRedirectionProperty::Iid, ITaskFlagProperty::Iid}) {
    void* out = nullptr;
    ASSERT_EQ(manager->QueryInterface(iid, &out), sOk) << iid;
    static_cast<IObject*>(out)->Release();
  }
  void* out = &out;
  EXPECT_EQ(manager->QueryInterface(0x12345678, &out), eNoInterface);
  EXPECT_EQ(out, nullptr);
  static_cast<IObject*>(primary)->Release();
}

TEST_F(ThreadManagerTest, PropertiesStartFalseAndTrueAndKeepWhatIsSet) {
  iface_ptr_t<IThreadManagerConstruct> manager = Create();
  iface_ptr_t<IFsRedirectionProperty> redirection;
  iface_ptr_t<ITaskFlagProperty> taskFlag;
  ASSERT_EQ(manager->QueryInterface(IFsRedirectionProperty::Iid, redirection.put_void()), sOk);
  ASSERT_EQ(manager->QueryInterface(ITaskFlagProperty::Iid, taskFlag.put_void()), sOk);
  // Set to the opposite of the expected default, so that a Get() which writes nothing is noticed.
  // The value false it then holds serves the second property in the same way.
  bool value = true;
  ASSERT_EQ(redirection->Get(&value), sOk);
  EXPECT_FALSE(value);
  ASSERT_EQ(taskFlag->Get(&value), sOk);
  EXPECT_TRUE(value);
  // Each keeps its own value.
  EXPECT_EQ(redirection->Set(true), sOk);
  // Both properties now hold the reverse of their defaults. If they shared one flag, this call
  // would have turned the redirection value back to false.
  EXPECT_EQ(taskFlag->Set(false), sOk);
  ASSERT_EQ(redirection->Get(&value), sOk);
  EXPECT_TRUE(value);
  ASSERT_EQ(taskFlag->Get(&value), sOk);
  EXPECT_FALSE(value);
  EXPECT_EQ(redirection->Get(nullptr), eInvalidArgument);
  EXPECT_EQ(taskFlag->Get(nullptr), eInvalidArgument);
}

TEST_F(ThreadManagerTest, ConstructChecksItsSettingsAndNothingRunsBeforeIt) {
  iface_ptr_t<IThreadManagerConstruct> construct = Create();
  iface_ptr_t<IThreadManager> manager;
  ASSERT_EQ(construct->QueryInterface(IThreadManager::Iid, manager.put_void()), sOk);
  ProbeRunnable runnable;
  // Before Construct() the manager acts as if no thread were allowed. A null runnable is still
  // reported as a bad argument, so that check comes ahead of the limit.
  EXPECT_EQ(manager->Execute(&runnable), eInsufficientResources);
  EXPECT_EQ(manager->Execute(nullptr), eInvalidArgument);
  EXPECT_EQ(construct->Construct(nullptr), eInvalidArgument);
  // One above the largest accepted maximum: 0x1000001 is refused, and 0x1000000 is accepted below.
  ThreadManagerSettings settings{0x1000001, 60000};
  EXPECT_EQ(construct->Construct(&settings), eInsufficientResources);
  // The refused settings have changed nothing, so the manager still takes no work.
  EXPECT_EQ(manager->Execute(&runnable), eInsufficientResources);
  settings.maximumThreads = 0x1000000;
  EXPECT_EQ(construct->Construct(&settings), sOk);
  EXPECT_EQ(manager->Execute(nullptr), eInvalidArgument);
  // The remaining reference is the test's own; none of the refused calls kept one.
  EXPECT_EQ(runnable.RefCount(), 1);
  EXPECT_EQ(runnable.Runs(), 0);
}

TEST_F(ThreadManagerTest, RunsEachRunnableAtOnceOnAThreadOfItsOwn) {
  iface_ptr_t<IThreadManager> manager = Make(8, 60000);
  // Each runnable counts down and then stays blocked, so the latch can open only when all three
  // run at the same time. With fewer threads the test would hang here.
  TestLatch allStarted(3);
  ProbeRunnable runnables[3];
  for (ProbeRunnable& runnable : runnables) {
    runnable.BlockUntilReleased();
    runnable.OnRun([&allStarted] { allStarted.CountDown(); });
    ASSERT_EQ(manager->Execute(&runnable), sOk);
  }
  allStarted.Wait();  // three at once: three threads
  EXPECT_EQ(Impl(manager.get())->ThreadCount(), 3u);
  for (ProbeRunnable& runnable : runnables) runnable.Unblock();
  for (ProbeRunnable& runnable : runnables) runnable.WaitFinished();
  EXPECT_EQ(Shutdown(manager.get()), sOk);
  // Shutdown returns after the threads are gone, so the count can be checked at once.
  EXPECT_EQ(Impl(manager.get())->ThreadCount(), 0u);
  for (ProbeRunnable& runnable : runnables) {
    EXPECT_EQ(runnable.Runs(), 1);
    EXPECT_EQ(runnable.Contexts(), std::vector<std::uint32_t>{0});
    EXPECT_EQ(runnable.RefCount(), 1);
  }
  EXPECT_EQ(manager->Execute(&runnables[0]), eInvalidState);
  // A second shutdown is allowed and succeeds without doing harm to the state.
  EXPECT_EQ(Shutdown(manager.get()), sOk);
  // A shut-down manager stays shut down.
  iface_ptr_t<IThreadManagerConstruct> construct;
  ASSERT_EQ(manager->QueryInterface(IThreadManagerConstruct::Iid, construct.put_void()), sOk);
  const ThreadManagerSettings settings{8, 60000};
  // The settings are valid, so the refusal comes from the state of the manager and not from the
  // limits.
  EXPECT_EQ(construct->Construct(&settings), eInvalidState);
  EXPECT_EQ(manager->Execute(&runnables[0]), eInvalidState);
}

TEST_F(ThreadManagerTest, ASecondConstructOnlyChangesTheLimits) {
  iface_ptr_t<IThreadManager> manager = Make(1, 60000);
  iface_ptr_t<IThreadManagerConstruct> construct;
  ASSERT_EQ(manager->QueryInterface(IThreadManagerConstruct::Iid, construct.put_void()), sOk);
  ProbeRunnable first;
  first.BlockUntilReleased();
  ASSERT_EQ(manager->Execute(&first), sOk);
  // Makes certain that the single allowed thread is busy before the second runnable is tried.
  first.WaitStarted();
  ProbeRunnable second;
  EXPECT_EQ(manager->Execute(&second), eInsufficientResources);
  // Raises the limit from 1 to 2 while the first runnable is still blocked: one thread running and
  // one new thread just fit.
  const ThreadManagerSettings settings{2, 60000};
  ASSERT_EQ(construct->Construct(&settings), sOk);
  ASSERT_EQ(manager->Execute(&second), sOk);  // the running thread is still counted
  second.WaitFinished();
  // The runnables are declared after the manager and so are destroyed before it; both must have
  // finished by then.
  first.Unblock();
  first.WaitFinished();
}

TEST_F(ThreadManagerTest, AtTheLimitItRefusesAndThenReusesTheIdleThread) {
  // Declared before the manager, so that it is in place when the thread begins its idle wait and
  // stays until the manager is gone.
  pal::test::ScopedMonotonicClock clock;
  iface_ptr_t<IThreadManager> manager = Make(1, 60000);
  ProbeRunnable first;
  first.BlockUntilReleased();
  ASSERT_EQ(manager->Execute(&first), sOk);
  first.WaitStarted();
  ProbeRunnable second;
  EXPECT_EQ(manager->Execute(&second), eInsufficientResources);
  EXPECT_EQ(second.RefCount(), 1);
  // Unblocking alone is not enough: until the thread is back in its idle wait it still counts as
  // busy, and Execute() could be refused at the limit of 1.
  first.Unblock();
  pal::test::WaitForMonotonicClockWaiters(1);  // the thread waits idle
  {
    // Starting a thread would fail now: the runnable must go to the idle one.
    pal::test::ScopedFailure noThreads("_beginthreadex", ERROR_NOT_ENOUGH_MEMORY);
    ASSERT_EQ(manager->Execute(&second), sOk);
    second.WaitFinished();
  }
  // Each runnable ran once, so equal lists mean that the same thread served both.
  EXPECT_EQ(first.Threads(), second.Threads());
  EXPECT_EQ(Impl(manager.get())->ThreadCount(), 1u);
}

TEST_F(ThreadManagerTest, AnIdleThreadEndsAfterTheIdleTimeout) {
  pal::test::ScopedMonotonicClock clock;
  iface_ptr_t<IThreadManager> manager = Make(1, 1000);
  ProbeRunnable runnable;
  HANDLE thread = nullptr;
  // GetCurrentThread() returns a pseudo handle that means "the caller" wherever it is used.
  // Duplicating it gives a real handle that the test thread can wait on.
  runnable.OnRun([&thread] {
    const HANDLE process = GetCurrentProcess();
    // The runnable runs again later on, and the check keeps that run from making another handle
    // that nobody closes.
    if (thread == nullptr) DuplicateHandle(process, GetCurrentThread(), process, &thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
  });
  ASSERT_EQ(manager->Execute(&runnable), sOk);
  // The clock may move only once the thread is waiting. If it moved earlier, the 1000 ms would be
  // counted from a later start and the steps below would fall short.
  pal::test::WaitForMonotonicClockWaiters(1);
  // At 999 of 1000 ms the thread must still be there; the single millisecond that follows
  // completes the timeout.
  clock.AdvanceMilliseconds(999);
  EXPECT_EQ(Impl(manager.get())->ThreadCount(), 1u);
  clock.AdvanceMilliseconds(1);
  ASSERT_NE(thread, nullptr);
  // Waits for the real end of the thread, so the count read next cannot still include it.
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(Impl(manager.get())->ThreadCount(), 0u);
  // The next runnable needs a new thread: a refused start shows that it asked for one.
  pal::test::FailNext("_beginthreadex", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(manager->Execute(&runnable), eOutOfMemory);
  EXPECT_EQ(runnable.RefCount(), 1);
  EXPECT_EQ(Impl(manager.get())->ThreadCount(), 0u);
  // The injected failure covered one call, so this start succeeds.
  ASSERT_EQ(manager->Execute(&runnable), sOk);
  // An idle thread has finished its runnable, which makes the run count final: one run before the
  // timeout and one now, the refused attempt not counting.
  pal::test::WaitForMonotonicClockWaiters(1);
  EXPECT_EQ(runnable.Runs(), 2);
}

TEST_F(ThreadManagerTest, ShutdownLetsRunningWorkFinishAndJoinsEveryThread) {
  iface_ptr_t<IThreadManager> manager = Make(4, 60000);
  ProbeRunnable runnables[2];
  HANDLE threads[2] = {};
  for (int i = 0; i < 2; ++i) {
    runnables[i].BlockUntilReleased();
    runnables[i].OnRun([&threads, i] {
      const HANDLE process = GetCurrentProcess();
      DuplicateHandle(process, GetCurrentThread(), process, &threads[i], 0, FALSE, DUPLICATE_SAME_ACCESS);
    });
    ASSERT_EQ(manager->Execute(&runnables[i]), sOk);
    runnables[i].WaitStarted();
  }
  std::atomic<bool> returned{false};
  // Shutdown waits for the two blocked runnables, and this thread is the one that unblocks them,
  // so it has to be called from another thread.
  std::thread stopper([&] {
    Shutdown(manager.get());
    returned = true;
  });
  ProbeRunnable probe;
  // The answer changes to eInvalidState once shutdown has begun. Until then the probe may be
  // accepted and run, so nothing is checked about how often it ran.
  WaitUntil([&] { return manager->Execute(&probe) == eInvalidState; });
  // Shutdown is under way, but both runnables are still blocked, so it cannot have returned.
  EXPECT_FALSE(returned.load());
  for (ProbeRunnable& runnable : runnables) runnable.Unblock();
  stopper.join();
  for (ProbeRunnable& runnable : runnables) EXPECT_EQ(runnable.Runs(), 1);
  EXPECT_EQ(Impl(manager.get())->ThreadCount(), 0u);
  // After the join a wait of zero milliseconds is enough, because the threads must have ended
  // already.
  for (const HANDLE thread : threads) {
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // ended, not just idle
    CloseHandle(thread);
  }
}

TEST_F(ThreadManagerTest, ARunnableMayHandTheManagerFurtherWork) {
  iface_ptr_t<IThreadManager> manager = Make(4, 60000);
  ProbeRunnable inner;
  result_t innerResult = eUnexpected;
  ProbeRunnable outer;
  // Calls Execute() from one of the manager's own threads while the outer runnable is still
  // running.
  outer.OnRun([&] { innerResult = manager->Execute(&inner); });
  ASSERT_EQ(manager->Execute(&outer), sOk);
  outer.WaitFinished();
  // Waited for separately, since the inner runnable has a thread of its own and may finish after
  // the outer one.
  inner.WaitFinished();
  EXPECT_EQ(innerResult, sOk);
}

TEST_F(ThreadManagerTest, LastReleaseShutsDownAndJoins) {
  ProbeRunnable runnable;
  {
    iface_ptr_t<IThreadManager> manager = Make(4, 60000);
    ASSERT_EQ(manager->Execute(&runnable), sOk);
    runnable.WaitFinished();
  }
  // There was no explicit shutdown: leaving the block dropped the last reference, and after that
  // the manager holds neither the runnable nor the locator.
  EXPECT_EQ(runnable.RefCount(), 1);
  EXPECT_EQ(locator.RefCount(), 1);
}

TEST_F(ThreadManagerTest, MakingPoolsChecksItsArguments) {
  iface_ptr_t<IThreadManager> manager = Make(4, 60000);
  // Non-null at first, to show that the refused call for 0x1000001 threads sets the output to
  // null.
  IThreadProvider* provider = reinterpret_cast<IThreadProvider*>(&provider);
  EXPECT_EQ(manager->CreateThreadProvider(1, true, nullptr), eInvalidArgument);
  EXPECT_EQ(manager->CreateThreadProvider(0x1000001, true, &provider), eInsufficientResources);
  EXPECT_EQ(provider, nullptr);
  iface_ptr_t<IThreadPoolFactory> factory;
  ASSERT_EQ(manager->QueryInterface(IThreadPoolFactory::Iid, factory.put_void()), sOk);
  ThreadPoolSettings settings;
  // The settings are the defaults and a factory is at hand, so the missing output pointer is what
  // gets refused.
  EXPECT_EQ(factory->CreateThreadPool(&settings, nullptr, nullptr), eInvalidArgument);
}

TEST_F(ThreadManagerTest, MakesProvidersAndPoolsThatRunOnItsThreads) {
  iface_ptr_t<IThreadManager> manager = Make(16, 60000);
  // Both read the manager's task flag through the locator.
  locator.Set(IThreadManager::Iid, manager.get());

  iface_ptr_t<IThreadProvider> provider;
  ASSERT_EQ(manager->CreateThreadProvider(2, false, provider.put()), sOk);
  EXPECT_EQ(Impl(manager.get())->ThreadCount(), 2u);  // both reserved threads started
  ProbeRunnable viaProvider;
  ASSERT_EQ(provider->Execute(&viaProvider), sOk);
  viaProvider.WaitFinished();
  // The provider is shut down while its manager still runs, before the pool is made; the pool
  // below is treated the same way.
  EXPECT_EQ(Shutdown(provider.get()), sOk);

  iface_ptr_t<IThreadPoolFactory> factory;
  ASSERT_EQ(manager->QueryInterface(IThreadPoolFactory::Iid, factory.put_void()), sOk);
  ThreadPoolSettings settings{1, 4, 10, 60000, false};
  iface_ptr_t<IObject> object;
  ASSERT_EQ(factory->CreateThreadPool(&settings, nullptr, object.put()), sOk);
  iface_ptr_t<IThreadPool2> pool;
  ASSERT_EQ(object->QueryInterface(IThreadPool2::Iid, pool.put_void()), sOk);
  ProbeRunnable viaPool;
  iface_ptr_t<ITaskHandle> handle;
  ASSERT_EQ(pool->AddTask(&viaPool, handle.put()), sOk);
  // Returns once the task is done, so the run count can be read without a further wait.
  EXPECT_EQ(handle->Wait(), sOk);
  EXPECT_EQ(viaPool.Runs(), 1);
  EXPECT_EQ(Shutdown(pool.get()), sOk);

  // The manager was created with this locator, which now also refers back to it, so the entry is
  // removed before the test drops its own reference.
  locator.Remove(IThreadManager::Iid);
}

}  // namespace
}  // namespace uvo
