#pragma once
// The thread manager (class 0x88130F32): the only owner of operating-system
// threads. It runs runnables at once on an idle or a new thread of its own,
// keeps idle threads for a while, and is the thread source of every pool.

#include "threading/worker_engine.h"

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/threading/thread_manager.h>

#include <atomic>
#include <cstdint>

namespace uvo {

namespace detail {

// The two process-wide flags the manager holds for the pools. Separate bases,
// because both interfaces name their slots Get and Set.
class FsRedirectionFlag : public IFsRedirectionProperty {
 public:
  result_t Get(bool* value) noexcept override;
  result_t Set(bool value) noexcept override;

 private:
  std::atomic<bool> value_{false};
};

class TaskFlag : public ITaskFlagProperty {
 public:
  result_t Get(bool* value) noexcept override;
  result_t Set(bool value) noexcept override;
  bool Value() const noexcept { return value_.load(); }

 private:
  std::atomic<bool> value_{true};
};

}  // namespace detail

class ThreadManager : public IThreadManager,
                      public IThreadPoolFactory,
                      public IThreadManagerConstruct,
                      public IShutdown,
                      public detail::FsRedirectionFlag,
                      public detail::TaskFlag,
                      private threading::WorkerHost {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IThreadManager>, InterfaceEntry<IThreadProvider::Iid, IThreadManager>,
                                     InterfaceEntry<IThreadManager::Iid, IThreadManager>,
                                     InterfaceEntry<IThreadPoolFactory::Iid, IThreadPoolFactory>,
                                     InterfaceEntry<IThreadManagerConstruct::Iid, IThreadManagerConstruct>,
                                     InterfaceEntry<IShutdown::Iid, IShutdown>,
                                     InterfaceEntry<IFsRedirectionProperty::Iid, IFsRedirectionProperty>,
                                     InterfaceEntry<ITaskFlagProperty::Iid, ITaskFlagProperty>>;

  explicit ThreadManager(IServiceLocator* locator) noexcept;
  ~ThreadManager();
  ThreadManager(const ThreadManager&) = delete;
  ThreadManager& operator=(const ThreadManager&) = delete;

  // The last release shuts the manager down before it is destroyed.
  void FinalRelease() noexcept;

  // IThreadProvider, IThreadManager
  result_t Execute(IRunnable* runnable) noexcept override;
  result_t CreateThreadProvider(std::uint32_t reservedThreads, bool asynchronous, IThreadProvider** out) noexcept override;
  // IThreadPoolFactory
  result_t CreateThreadPool(const ThreadPoolSettings* settings, IThreadContextGenerator* generator,
                            IObject** out) noexcept override;
  // IThreadManagerConstruct
  result_t Construct(const ThreadManagerSettings* settings) noexcept override;
  // IShutdown: must not be called on one of the manager's threads.
  result_t Shutdown() noexcept override;

  // Threads alive or starting.
  std::uint32_t ThreadCount() const noexcept { return workers_.threadCount.load(); }

 private:
  result_t OnThreadInit(threading::ThreadContext& context) noexcept override;
  void OnStartFailed() noexcept override;
  void OnNext(threading::ThreadContext& context) noexcept override;
  void OnSignaled(threading::IdleNode* node, threading::ThreadContext& context) noexcept override;
  void OnTimeout(threading::IdleNode* node, threading::ThreadContext& context) noexcept override;
  void OnWaitFailed(threading::IdleNode* node, threading::ThreadContext& context) noexcept override;
  void OnThreadExit(threading::ThreadContext& context) noexcept override;
  const char* Name() const noexcept override;

  void NextItem(threading::ThreadContext& context, bool finishPrevious) noexcept;
  void LeaveIdle(threading::IdleNode* node, threading::ThreadContext& context) noexcept;
  // Waits for the thread that ended last and closes its handle.
  void JoinLastExited() noexcept;

  iface_ptr_t<IServiceLocator> locator_;
  threading::WorkerSet workers_;
  std::atomic<bool> constructed_{false};
  std::atomic<std::uint32_t> maximumThreads_{0};
  std::atomic<std::uint32_t> idleTimeout_{0};
  std::atomic<HANDLE> lastExited_{nullptr};
  CriticalSection stopLock_;
  CriticalSection constructLock_;
};

}  // namespace uvo
