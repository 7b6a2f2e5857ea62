#pragma once
// What the tests of the pools and the thread provider share besides the
// runnables of runnable_fixtures.h: a locator that serves a real thread
// manager, and a context provider that counts what happens to its values.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/threading/runnable.h>
#include <component/uvo/system/threading/thread_manager.h>

#include "system_classes.h"
#include "system_module/runnable_fixtures.h"

#include "support/test_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

namespace uvo::test {

// Gives every worker the value 42 and counts what happens to it.
class CountingProvider final : public ThreadContextProvider {
 public:
  std::uint32_t Create() override {
    created_.fetch_add(1);
    return 42;
  }
  void Destroy(std::uint32_t value) noexcept override {
    if (value == 42) destroyed_.fetch_add(1);
  }
  void Idle(std::uint32_t value) noexcept override {
    if (value == 42) idled_.fetch_add(1);
  }
  int Created() const { return created_; }
  int Destroyed() const { return destroyed_; }
  int Idled() const { return idled_; }

 private:
  std::atomic<int> created_{0};
  std::atomic<int> destroyed_{0};
  std::atomic<int> idled_{0};
};

// A locator with an allocator and a real thread manager, shut down and
// released when the fixture goes.
class ManagerServices {
 public:
  explicit ManagerServices(std::uint32_t maximumThreads = 64, std::uint32_t idleTimeout = 60000) {
    locator.Set(IAllocator::Iid, &allocator);
    iface_ptr_t<IThreadManagerConstruct> construct;
    EXPECT_EQ(sOk, system_module::CreateSystemObject(&locator, kThreadManagerClassId, IThreadManagerConstruct::Iid,
                                                     construct.put_void()));
    if (!construct) return;
    const ThreadManagerSettings settings{maximumThreads, idleTimeout};
    EXPECT_EQ(sOk, construct->Construct(&settings));
    EXPECT_EQ(sOk, construct->QueryInterface(IThreadManager::Iid, manager.put_void()));
    locator.Set(IThreadManager::Iid, manager.get());
  }
  ~ManagerServices() {
    locator.Remove(IThreadManager::Iid);
    iface_ptr_t<IShutdown> shutdown;
    if (manager && UVO_SUCCEEDED(manager->QueryInterface(IShutdown::Iid, shutdown.put_void()))) shutdown->Shutdown();
  }
  ManagerServices(const ManagerServices&) = delete;
  ManagerServices& operator=(const ManagerServices&) = delete;

  CountingAllocator allocator;
  TestLocator locator;
  iface_ptr_t<IThreadManager> manager;
};

// A runnable that the thread manager ran directly is released just after its
// run returns; the test waits for that before the runnable goes.
inline void WaitUnreferenced(const ProbeRunnable& runnable) {
  while (runnable.RefCount() != 1) std::this_thread::yield();
}

// Hands the pool `busy`, blocked until the test releases it, and waits until
// it runs: a pool with one worker has it occupied. `extra` is AddTask's second
// argument (priority or handle).
template <class Pool, class Extra>
bool Occupy(Pool* pool, ProbeRunnable& busy, Extra extra) {
  busy.BlockUntilReleased();
  if (pool == nullptr || pool->AddTask(&busy, extra) != sOk) return false;
  busy.WaitStarted();
  return true;
}

// A thread source whose first start request begins a stop on a thread of its own (`stop`) and
// is refused once the stop has begun: a pool's worker that could not start because the pool
// began to stop meanwhile. Outlives the pools it serves.
class StopOnStartSource final : public IThreadManager {
 public:
  explicit StopOnStartSource(std::function<void()> stop) : stop_(std::move(stop)) {}
  StopOnStartSource(const StopOnStartSource&) = delete;
  StopOnStartSource& operator=(const StopOnStartSource&) = delete;
  ~StopOnStartSource() { Join(); }

  std::int32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  std::int32_t Release() override { return refs_.fetch_sub(1) - 1; }
  result_t QueryInterface(iid_t iid, void** out) override {
    if (out == nullptr) return eInvalidArgument;
    *out = nullptr;
    if (iid != IObject::Iid && iid != IThreadProvider::Iid && iid != IThreadManager::Iid) return eNoInterface;
    *out = static_cast<IThreadManager*>(this);
    AddRef();
    return sOk;
  }
  result_t Execute(IRunnable* starter) override {
    if (starter == nullptr || started_) return eInsufficientResources;
    started_ = true;
    stopper_ = std::thread(stop_);
    // A stopping pool lets its starter go; the reference of the start in progress stays.
    for (;;) {
      starter->AddRef();
      if (starter->Release() == 1) break;
      std::this_thread::yield();
    }
    return eInsufficientResources;
  }
  result_t CreateThreadProvider(std::uint32_t, bool, IThreadProvider**) override { return eNotImplemented; }

  void Join() {
    if (stopper_.joinable()) stopper_.join();
  }
  // Whether a start was asked for, and so the stop begun.
  bool Started() const { return started_; }

 private:
  std::function<void()> stop_;
  std::atomic<std::int32_t> refs_{0};
  bool started_ = false;
  std::thread stopper_;
};

// Shuts an object down through its shutdown interface.
inline result_t ShutDown(IObject* object) {
  iface_ptr_t<IShutdown> shutdown;
  const result_t found = object->QueryInterface(IShutdown::Iid, shutdown.put_void());
  return UVO_FAILED(found) ? found : shutdown->Shutdown();
}

}  // namespace uvo::test
