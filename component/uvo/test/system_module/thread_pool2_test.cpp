#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/threading/thread_pool.h>

#include "pool_test_support.h"

#include <gtest/gtest.h>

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
  settings.asyncReservation = asyncReservation;
  return settings;
}

class ThreadPool2Test : public ::testing::Test {
 protected:
  explicit ThreadPool2Test(std::uint32_t managerThreads = 64) : services_(managerThreads) {}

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
  iface_ptr_t<IThreadPool2> Pool(const ThreadPoolSettings& settings) {
    iface_ptr_t<IThreadPool2> pool;
    EXPECT_EQ(sOk, Create(settings, pool));
    return pool;
  }
  static iface_ptr_t<IThreadPool2Settings> SettingsOf(IThreadPool2* pool) {
    iface_ptr_t<IThreadPool2Settings> settings;
    EXPECT_EQ(sOk, pool->QueryInterface(IThreadPool2Settings::Iid, settings.put_void()));
    return settings;
  }

  ManagerServices services_;
};

TEST_F(ThreadPool2Test, RunsTasksInArrivalOrderAndHandsOutTheirHandles) {
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(0, 1, 10));
  RunLog log;
  TestRunnable busy("busy", &log, true);
  TestRunnable first("first", &log), second("second", &log);
  ASSERT_EQ(sOk, pool->AddTask(&busy, nullptr));
  busy.WaitStarted();
  iface_ptr_t<ITaskHandle> firstHandle;
  ASSERT_EQ(sOk, pool->AddTask(&first, firstHandle.put()));
  ASSERT_NE(nullptr, firstHandle.get());
  ASSERT_EQ(sOk, pool->AddTask(&second, nullptr));
  busy.Let();
  EXPECT_EQ(sOk, firstHandle->Wait());
  EXPECT_EQ(1, first.Runs());
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ((std::vector<std::string>{"busy", "first", "second"}), log.Names());
  EXPECT_EQ(eInvalidArgument, pool->AddTask(nullptr, firstHandle.put()));
  EXPECT_EQ(nullptr, firstHandle.get());
  EXPECT_EQ(1, first.RefCount());
}

TEST_F(ThreadPool2Test, RefusesTasksBeyondWorkersPlusQueue) {
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(0, 1, 0));
  TestRunnable busy("busy", nullptr, true);
  TestRunnable other;
  ASSERT_EQ(sOk, pool->AddTask(&busy, nullptr));
  iface_ptr_t<ITaskHandle> handle;
  EXPECT_EQ(eInsufficientResources, pool->AddTask(&other, handle.put()));
  EXPECT_EQ(nullptr, handle.get());
  busy.Let();
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(1, other.RefCount());
}

TEST_F(ThreadPool2Test, SettingsRules) {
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
  ASSERT_EQ(sOk, settings->GetSettings(&read));
  EXPECT_EQ(4u, read.maximumThreads);
  EXPECT_EQ(10u, read.taskQueueMaxLength);
  EXPECT_EQ(eInvalidArgument, settings->SetSettings(nullptr));
  EXPECT_EQ(eInvalidArgument, settings->GetSettings(nullptr));

  iface_ptr_t<IThreadPool2> none;
  EXPECT_EQ(eInvalidArgument, Create(Settings(0, 0, 0), none));
  EXPECT_EQ(nullptr, none.get());
}

TEST_F(ThreadPool2Test, RaisedMaximumStartsWorkersForWaitingTasks) {
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(0, 2, 100));
  std::vector<std::unique_ptr<TestRunnable>> tasks;
  for (int i = 0; i < 12; ++i) tasks.push_back(std::make_unique<TestRunnable>("", nullptr, true));
  for (auto& task : tasks) ASSERT_EQ(sOk, pool->AddTask(task.get(), nullptr));
  auto running = [&] {
    int count = 0;
    for (auto& task : tasks) count += task->Started();
    return count;
  };
  tasks[0]->WaitStarted();
  tasks[1]->WaitStarted();
  EXPECT_EQ(2, running());
  const ThreadPoolSettings six = Settings(0, 6, 100);
  ASSERT_EQ(sOk, SettingsOf(pool.get())->SetSettings(&six));
  for (int i = 2; i < 6; ++i) tasks[i]->WaitStarted();
  EXPECT_EQ(6, running());
  for (auto& task : tasks) task->Let();
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  for (auto& task : tasks) EXPECT_EQ(1, task->Runs());
}

class ThreadPool2OnFewThreadsTest : public ThreadPool2Test {
 protected:
  ThreadPool2OnFewThreadsTest() : ThreadPool2Test(3) {}
};

TEST_F(ThreadPool2OnFewThreadsTest, SynchronousReservationHoldsTheMinimumForGood) {
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(3, 3, 10, false));
  // The pool's three workers hold every thread the manager has.
  TestRunnable outside;
  EXPECT_EQ(eInsufficientResources, services_.manager->Execute(&outside));
  TestRunnable a("", nullptr, true), b("", nullptr, true), c("", nullptr, true);
  for (TestRunnable* task : {&a, &b, &c}) ASSERT_EQ(sOk, pool->AddTask(task, nullptr));
  for (TestRunnable* task : {&a, &b, &c}) task->WaitStarted();
  for (TestRunnable* task : {&a, &b, &c}) task->Let();
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(eInsufficientResources, services_.manager->Execute(&outside));
}

TEST_F(ThreadPool2OnFewThreadsTest, SynchronousReservationFailsWithoutThreads) {
  iface_ptr_t<IThreadPool2> pool;
  EXPECT_EQ(eInsufficientResources, Create(Settings(4, 4, 0, false), pool));
  EXPECT_EQ(nullptr, pool.get());
}

TEST_F(ThreadPool2OnFewThreadsTest, LoweredMaximumLetsIdleWorkersGo) {
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(0, 3, 10));
  TestRunnable a("", nullptr, true), b("", nullptr, true), c("", nullptr, true);
  for (TestRunnable* task : {&a, &b, &c}) ASSERT_EQ(sOk, pool->AddTask(task, nullptr));
  for (TestRunnable* task : {&a, &b, &c}) task->WaitStarted();
  for (TestRunnable* task : {&a, &b, &c}) task->Let();
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  const ThreadPoolSettings one = Settings(0, 1, 10);
  ASSERT_EQ(sOk, SettingsOf(pool.get())->SetSettings(&one));
  // Two of the manager's threads come back once the workers above the maximum have left.
  TestRunnable outside("", nullptr, true), outside2("", nullptr, true);
  while (services_.manager->Execute(&outside) != sOk) std::this_thread::yield();
  while (services_.manager->Execute(&outside2) != sOk) std::this_thread::yield();
  outside.Let();
  outside2.Let();
  outside.WaitRuns(1);
  outside2.WaitRuns(1);
}

TEST_F(ThreadPool2OnFewThreadsTest, BusyWorkersAboveALoweredMaximumLeaveAfterTheirTask) {
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(0, 3, 10));
  TestRunnable a("", nullptr, true), b("", nullptr, true), c("", nullptr, true);
  for (TestRunnable* task : {&a, &b, &c}) ASSERT_EQ(sOk, pool->AddTask(task, nullptr));
  for (TestRunnable* task : {&a, &b, &c}) task->WaitStarted();
  const ThreadPoolSettings one = Settings(0, 1, 10);
  ASSERT_EQ(sOk, SettingsOf(pool.get())->SetSettings(&one));
  for (TestRunnable* task : {&a, &b, &c}) task->Let();
  // The leaving workers count their last task as done.
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  TestRunnable outside("", nullptr, true), outside2("", nullptr, true);
  while (services_.manager->Execute(&outside) != sOk) std::this_thread::yield();
  while (services_.manager->Execute(&outside2) != sOk) std::this_thread::yield();
  // One worker stays: the manager has no third thread to give.
  TestRunnable third;
  EXPECT_EQ(eInsufficientResources, services_.manager->Execute(&third));
  outside.Let();
  outside2.Let();
}

TEST_F(ThreadPool2Test, WorkersRunTasksWithTheGeneratorsValue) {
  CountingProvider provider;
  TestRunnable runnable;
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
    EXPECT_EQ(42u, runnable.Context());
  }
  EXPECT_EQ(1, provider.Created());
  EXPECT_EQ(1, provider.Destroyed());
}

TEST_F(ThreadPool2Test, CancelAllTasksDoesNotWaitForRunningTasks) {
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(0, 1, 10));
  TestRunnable busy("busy", nullptr, true);
  TestRunnable queued;
  ASSERT_EQ(sOk, pool->AddTask(&busy, nullptr));
  busy.WaitStarted();
  iface_ptr_t<ITaskHandle> handle;
  ASSERT_EQ(sOk, pool->AddTask(&queued, handle.put()));
  EXPECT_EQ(sOk, pool->CancelAllTasks());  // returns while busy still runs
  EXPECT_EQ(0, busy.Runs());
  EXPECT_EQ(sOk, handle->Wait());
  EXPECT_EQ(1, queued.RefCount());
  busy.Let();
  EXPECT_EQ(sOk, pool->WaitForAllTasks());
  EXPECT_EQ(0, queued.Runs());
}

TEST_F(ThreadPool2Test, ShutdownRefusesNewTasks) {
  iface_ptr_t<IThreadPool2> pool = Pool(Settings(2, 4, 10));
  TestRunnable runnable;
  ASSERT_EQ(sOk, pool->AddTask(&runnable, nullptr));
  EXPECT_EQ(sOk, ShutDown(pool.get()));
  EXPECT_EQ(1, runnable.Runs());
  iface_ptr_t<ITaskHandle> handle;
  EXPECT_EQ(eInvalidState, pool->AddTask(&runnable, handle.put()));
  EXPECT_EQ(nullptr, handle.get());
  EXPECT_EQ(sOk, ShutDown(pool.get()));
  EXPECT_EQ(1, runnable.RefCount());
}

}  // namespace
}  // namespace uvo::test
