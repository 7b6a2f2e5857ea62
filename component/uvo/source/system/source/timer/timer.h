#pragma once
// The framework timer: one thread keeps the schedule and hands due runnables,
// each in a small task, to a ThreadPool1.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/base/handle.h>
#include <component/uvo/system/base/thread.h>
#include <component/uvo/system/threading/thread_pool.h>
#include <component/uvo/system/threading/timer.h>
#include <component/uvo/tracer/tracer.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace uvo::timer {

class TimerTask;

class Timer : public ITimer {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, ITimer>, InterfaceEntry<ITimer::Iid, ITimer>>;

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  result_t Set(IRunnable* runnable, std::uint32_t ms) noexcept override;
  result_t SetRepeating(IRunnable* runnable, std::uint32_t ms, std::uint32_t untilMs) noexcept override;
  result_t SetPeriodic(IRunnable* runnable, std::uint32_t ms) noexcept override;
  result_t Cancel(IRunnable* runnable) noexcept override;
  result_t CancelAndWait(IRunnable* runnable) noexcept override;

  // Stops the thread and lets the runs in the pool end; the object's last release.
  void FinalRelease() noexcept { Stop(); }

  // What a task does after the user's Run has returned.
  void RunEnded(TimerTask* task) noexcept TSA_EXCLUDES(lock_);
  ITracer* Tracer() const noexcept { return tracer_.get(); }

 protected:
  // Starts the timer thread; the pool comes from the derived class.
  explicit Timer(IServiceLocator* locator);
  ~Timer();

  void UsePool(iface_ptr_t<IThreadPool1> pool) noexcept TSA_EXCLUDES(lock_);

 private:
  static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

  struct Entry {
    std::uint64_t delay;
    std::uint64_t expiry;  // 0 once, kNoLimit periodic
    std::uint64_t due;
    iface_ptr_t<IRunnable> runnable;
  };

  // One per runnable with a run in the pool.
  struct RunningRecord {
    IRunnable* runnable;
    iface_ptr_t<TimerTask> current;   // queued or running
    iface_ptr_t<TimerTask> previous;  // its run has ended, its completion is under way
    bool missed;
  };

  using DueKey = std::pair<std::uint64_t, IRunnable*>;

  class LoopTask;

  result_t Schedule(IRunnable* runnable, std::uint32_t ms, std::uint32_t untilMs, bool periodic) noexcept
      TSA_EXCLUDES(lock_);
  // Cancel after its first trace line, under the lock; the runnable's reference moves to `dropped`.
  result_t CancelLocked(IRunnable* runnable, iface_ptr_t<IRunnable>& dropped) noexcept TSA_REQUIRES(lock_);
  std::uint32_t Loop() TSA_EXCLUDES(lock_);
  void RunLoop() noexcept TSA_EXCLUDES(lock_);
  // True when a run of the runnable is in the pool afterwards.
  bool StartRun(IRunnable* runnable, RunningRecord* record, bool final) noexcept TSA_REQUIRES(lock_);
  std::vector<RunningRecord>::iterator FindRecord(IRunnable* runnable) noexcept TSA_REQUIRES(lock_);
  void Stop() noexcept TSA_EXCLUDES(lock_);
  // The runnable as traces show it.
  std::uintptr_t Identity(const IRunnable* runnable) const noexcept {
    return reinterpret_cast<std::uintptr_t>(runnable) ^ reinterpret_cast<std::uintptr_t>(this);
  }

  iface_ptr_t<IServiceLocator> locator_;
  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
  windows::Handle wakeEvent_;

  CriticalSection lock_;
  std::map<IRunnable*, Entry> entries_ TSA_GUARDED_BY(lock_);
  std::set<DueKey> dueOrder_ TSA_GUARDED_BY(lock_);
  std::vector<RunningRecord> running_ TSA_GUARDED_BY(lock_);
  std::uint64_t nextWake_ TSA_GUARDED_BY(lock_) = kNoLimit;
  bool stopping_ TSA_GUARDED_BY(lock_) = false;
  bool threadEnded_ TSA_GUARDED_BY(lock_) = false;
  iface_ptr_t<IThreadPool1> pool_ TSA_GUARDED_BY(lock_);

  // Only the object's last release reads and writes these.
  bool stopped_ = false;
  std::optional<windows::Thread> thread_;
};

// Class 0x002849BC: makes a ThreadPool1 of its own by class id.
class PrivatePoolTimer : public Timer {
 public:
  explicit PrivatePoolTimer(IServiceLocator* locator);
};

// Class 0x0BD71EB0: the locator's shared pool.
class SharedPoolTimer : public Timer {
 public:
  explicit SharedPoolTimer(IServiceLocator* locator);
};

}  // namespace uvo::timer
