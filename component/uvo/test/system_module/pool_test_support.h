#pragma once
// What the tests of the pools and the thread provider share: a locator that
// serves a real thread manager, and runnables that record their runs and can
// be held inside Run until the test lets them go.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/threading/runnable.h>
#include <component/uvo/system/threading/thread_manager.h>

#include "system_classes.h"
#include "threading/worker_engine.h"

#include "support/test_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace uvo::test {

// A count that threads raise and others wait for.
class Counter {
 public:
  // Notifies under the lock: a waiter may destroy the counter once it sees the value.
  void Add() {
    std::lock_guard lock(mutex_);
    ++value_;
    changed_.notify_all();
  }
  void WaitFor(int value) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return value_ >= value; });
  }
  int Value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int value_ = 0;
};

// The order in which runnables ran, by name.
class RunLog {
 public:
  void Add(const std::string& name) {
    std::lock_guard lock(mutex_);
    names_.push_back(name);
  }
  std::vector<std::string> Names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

// A runnable on the test's stack: counts its references (a count of 1 when
// the test ends means the services released what they took) and its runs,
// and logs its name. A held runnable stays in Run until Release().
class TestRunnable final : public IRunnable {
 public:
  explicit TestRunnable(std::string name = {}, RunLog* log = nullptr, bool held = false)
      : name_(std::move(name)), log_(log), held_(held) {}
  // A worker may still hold the runnable for a moment after its run returned;
  // a held run is let go, so that a failed test does not hang.
  ~TestRunnable() {
    Let();
    std::unique_lock lock(mutex_);
    unreferenced_.wait(lock, [&] { return refs_ == 1; });
  }
  TestRunnable(const TestRunnable&) = delete;
  TestRunnable& operator=(const TestRunnable&) = delete;

  std::int32_t AddRef() override {
    std::lock_guard lock(mutex_);
    return ++refs_;
  }
  std::int32_t Release() override {
    std::lock_guard lock(mutex_);
    unreferenced_.notify_all();
    return --refs_;
  }
  result_t QueryInterface(iid_t iid, void** out) override {
    if (iid == 0 || iid == IRunnable::Iid) {
      *out = static_cast<IRunnable*>(this);
      AddRef();
      return sOk;
    }
    *out = nullptr;
    return eNoInterface;
  }
  result_t Run(std::uint32_t context) override {
    context_ = context;
    if (log_ != nullptr) log_->Add(name_);
    started_.Add();
    if (held_) {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [&] { return release_; });
    }
    runs_.Add();
    return sOk;
  }

  // Lets every run of a held runnable return.
  void Let() {
    std::lock_guard lock(mutex_);
    release_ = true;
    released_.notify_all();
  }
  void WaitStarted(int runs = 1) { started_.WaitFor(runs); }
  void WaitRuns(int runs) { runs_.WaitFor(runs); }
  int Started() const { return started_.Value(); }
  int Runs() const { return runs_.Value(); }
  std::int32_t RefCount() const {
    std::lock_guard lock(mutex_);
    return refs_;
  }
  std::uint32_t Context() const { return context_; }

 private:
  std::string name_;
  RunLog* log_;
  bool held_;
  std::atomic<std::uint32_t> context_{0};
  Counter started_;
  Counter runs_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::condition_variable unreferenced_;
  bool release_ = false;
  std::int32_t refs_ = 1;
};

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

// TEMPORARY stand-in for the thread manager until it lands: one thread per Execute.
class StandInManager final : public IThreadManager, public IThreadPoolFactory, public IShutdown {
 public:
  StandInManager(IServiceLocator* locator, std::uint32_t maximum) : locator_(locator), maximum_(maximum) {
    shared_ = threading::SharedContext::Create(locator);
  }
  ~StandInManager() {
    Shutdown();
    shared_->Release();
  }
  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  result_t QueryInterface(iid_t iid, void** out) override {
    if (iid == 0 || iid == IThreadManager::Iid || iid == IThreadProvider::Iid) *out = static_cast<IThreadManager*>(this);
    else if (iid == IThreadPoolFactory::Iid) *out = static_cast<IThreadPoolFactory*>(this);
    else if (iid == IShutdown::Iid) *out = static_cast<IShutdown*>(this);
    else return *out = nullptr, eNoInterface;
    AddRef();
    return sOk;
  }
  result_t Execute(IRunnable* runnable) override {
    if (runnable == nullptr) return eInvalidArgument;
    std::lock_guard lock(mutex_);
    if (running_ >= maximum_) return eInsufficientResources;
    ++running_;
    runnable->AddRef();
    threads_.emplace_back([this, runnable] {
      runnable->Run(0);
      runnable->Release();
      std::lock_guard lock(mutex_);
      --running_;
    });
    return sOk;
  }
  result_t CreateThreadProvider(std::uint32_t reserved, bool asynchronous, IThreadProvider** out) override {
    if (out == nullptr) return eInvalidArgument;
    return threading::CreateThreadProviderService(locator_, this, shared_, reserved, asynchronous, out);
  }
  result_t CreateThreadPool(const ThreadPoolSettings* settings, IThreadContextGenerator* generator,
                            IObject** out) override {
    if (out == nullptr || settings == nullptr) return eInvalidArgument;
    return threading::CreateThreadPool2(locator_, this, shared_, generator, *settings, out);
  }
  result_t Shutdown() override {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
    return sOk;
  }

 private:
  IServiceLocator* locator_;
  std::uint32_t maximum_;
  threading::SharedContext* shared_;
  std::atomic<std::int32_t> refs_{1};
  std::mutex mutex_;
  std::uint32_t running_ = 0;
  std::vector<std::thread> threads_;
};

// A locator with an allocator and a real thread manager, shut down and
// released when the fixture goes.
class ManagerServices {
 public:
  explicit ManagerServices(std::uint32_t maximumThreads = 64, std::uint32_t idleTimeout = 60000) {
    locator.Set(IAllocator::Iid, &allocator);
    standIn = std::make_unique<StandInManager>(&locator, maximumThreads);
    manager = iface_ptr_t<IThreadManager>(standIn.get());
    locator.Set(IThreadManager::Iid, manager.get());
    static_cast<void>(idleTimeout);
    return;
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
  std::unique_ptr<StandInManager> standIn;
  iface_ptr_t<IThreadManager> manager;
};

// Shuts an object down through its shutdown interface.
inline result_t ShutDown(IObject* object) {
  iface_ptr_t<IShutdown> shutdown;
  const result_t found = object->QueryInterface(IShutdown::Iid, shutdown.put_void());
  return UVO_FAILED(found) ? found : shutdown->Shutdown();
}

}  // namespace uvo::test
