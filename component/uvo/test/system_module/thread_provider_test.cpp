/*
 * Checks the thread providers that the thread manager hands out: a provider keeps the threads it
 * reserved, borrows further ones from the manager while it needs them, and gives those back. The
 * tests fill the manager's five threads with runnables that block until released, so the answer to
 * one more Execute shows who holds the threads. Errors on creation, on null arguments and after
 * shutdown are covered as well.
 */
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/threading/thread_manager.h>

#include "pool_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace uvo::test {
namespace {

class ThreadProviderTest : public ::testing::Test {
 protected:
  // The tests reckon with exactly five threads; another number would upset their sums.
  explicit ThreadProviderTest(std::uint32_t managerThreads = 5) : services_(managerThreads) {}

  // Reserves synchronously unless told otherwise, so the threads are held when this returns.
  iface_ptr_t<IThreadProvider> Provider(std::uint32_t reserved, bool asynchronous = false) {
    iface_ptr_t<IThreadProvider> provider;
    EXPECT_EQ(sOk, services_.manager->CreateThreadProvider(reserved, asynchronous, provider.put()));
    return provider;
  }

  ManagerServices services_;
};

TEST_F(ThreadProviderTest, KeepsReservedThreadsAndLetsExtraOnesGo) {
  std::vector<std::unique_ptr<ProbeRunnable>> burst, outsiders;
  for (int i = 0; i < 5; ++i) {
    burst.push_back(std::make_unique<ProbeRunnable>());
    burst.back()->BlockUntilReleased();
  }
  for (int i = 0; i < 3; ++i) {
    outsiders.push_back(std::make_unique<ProbeRunnable>());
    outsiders.back()->BlockUntilReleased();
  }
  ProbeRunnable outside;
  iface_ptr_t<IThreadProvider> provider = Provider(2);
  // All five run at once: two on the reserved threads, three on new ones.
  for (auto& task : burst) ASSERT_EQ(sOk, provider->Execute(task.get()));
  for (auto& task : burst) task->WaitStarted();
  // Two reserved and three borrowed threads make five, so the manager has none left.
  EXPECT_EQ(eInsufficientResources, services_.manager->Execute(&outside));
  for (auto& task : burst) task->Unblock();
  for (auto& task : burst) task->WaitFinished();

  // The three extra threads go back to the manager; the reserved two stay.
  for (auto& task : outsiders) {
    while (services_.manager->Execute(task.get()) != sOk) std::this_thread::yield();
  }
  // Three outsiders and the two reserved threads fill the manager again. Had the provider given up
  // a reserved thread too, this call would succeed.
  EXPECT_EQ(eInsufficientResources, services_.manager->Execute(&outside));
  for (auto& task : outsiders) task->Unblock();
  for (auto& task : outsiders) WaitUnreferenced(*task);
  EXPECT_EQ(1, outside.RefCount());
}

TEST_F(ThreadProviderTest, RefusesWhenNoThreadIsLeft) {
  std::vector<std::unique_ptr<ProbeRunnable>> tasks;
  for (int i = 0; i < 5; ++i) {
    tasks.push_back(std::make_unique<ProbeRunnable>());
    tasks.back()->BlockUntilReleased();
  }
  ProbeRunnable extra;
  iface_ptr_t<IThreadProvider> provider = Provider(5);
  for (auto& task : tasks) ASSERT_EQ(sOk, provider->Execute(task.get()));
  for (auto& task : tasks) task->WaitStarted();
  // The provider's threads are all busy and the manager has no sixth to lend: the runnable is
  // refused, not queued, and its reference is given back.
  EXPECT_EQ(eInsufficientResources, provider->Execute(&extra));
  EXPECT_EQ(1, extra.RefCount());
  for (auto& task : tasks) task->Unblock();
}

TEST_F(ThreadProviderTest, CreationAndExecuteErrors) {
  ProbeRunnable runnable;
  iface_ptr_t<IThreadProvider> provider;
  // A count this large is refused at once, even though asynchronous creation does not wait for the
  // threads.
  EXPECT_EQ(eInsufficientResources, services_.manager->CreateThreadProvider(0x1000001, true, provider.put()));
  EXPECT_EQ(nullptr, provider.get());
  // More reserved threads than the manager has.
  EXPECT_EQ(eInsufficientResources, services_.manager->CreateThreadProvider(6, false, provider.put()));
  EXPECT_EQ(nullptr, provider.get());
  EXPECT_EQ(eInvalidArgument, services_.manager->CreateThreadProvider(1, false, nullptr));

  provider = Provider(1);
  EXPECT_EQ(eInvalidArgument, provider->Execute(nullptr));
  ASSERT_EQ(sOk, provider->Execute(&runnable));
  runnable.WaitFinished();
  EXPECT_EQ(sOk, ShutDown(provider.get()));
  EXPECT_EQ(eInvalidState, provider->Execute(&runnable));
  EXPECT_EQ(1, runnable.Runs());
  EXPECT_EQ(1, runnable.RefCount());

  // Starts out non-null to show that a failed query clears the pointer.
  void* none = &runnable;
  EXPECT_EQ(eNoInterface, provider->QueryInterface(0x12345678, &none));
  EXPECT_EQ(nullptr, none);
}

}  // namespace
}  // namespace uvo::test
