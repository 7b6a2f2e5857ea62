#pragma once
// Runnables and a latch for the thread services' tests. The runnables live on
// the test's stack: their reference counts are real, but reaching 0 deletes
// nothing. Order threads with these, never with sleeps.
//
//   uvo::test::ProbeRunnable blocker;
//   blocker.BlockUntilReleased();
//   pool->AddTask(&blocker, 0);
//   blocker.WaitStarted();        // it runs now, on a worker
//   blocker.Unblock();            // let it finish

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/threading/runnable.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace uvo::test {

// A manual-reset event.
class TestEvent {
 public:
  void Set() {
    const std::lock_guard hold(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock hold(mutex_);
    changed_.wait(hold, [this] { return set_; });
  }
  bool IsSet() {
    const std::lock_guard hold(mutex_);
    return set_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Counts down to 0 once; Wait returns when it is there.
class TestLatch {
 public:
  explicit TestLatch(int count) : count_(count) {}
  void CountDown() {
    const std::lock_guard hold(mutex_);
    if (count_ > 0 && --count_ == 0) changed_.notify_all();
  }
  void Wait() {
    std::unique_lock hold(mutex_);
    changed_.wait(hold, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_;
};

// Counts its own references rather than taking the shared stack-object base: a base destructor
// rewrites the object's vtable pointer, which races with a worker still inside Release.
class ProbeRunnable final : public IRunnable {
 public:
  ProbeRunnable() = default;
  ProbeRunnable(const ProbeRunnable&) = delete;
  ProbeRunnable& operator=(const ProbeRunnable&) = delete;

  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  result_t QueryInterface(iid_t iid, void** out) override {
    if (out == nullptr) return eInvalidArgument;
    if (iid == IObject::Iid || iid == IRunnable::Iid) {
      AddRef();
      *out = static_cast<IRunnable*>(this);
      return sOk;
    }
    *out = nullptr;
    return eNoInterface;
  }

  result_t Run(std::uint32_t context) override {
    {
      const std::lock_guard hold(mutex_);
      contexts_.push_back(context);
      threads_.push_back(std::this_thread::get_id());
    }
    if (onRun_) onRun_();
    started_.Set();
    if (block_) release_.Wait();
    ++runs_;
    if (ordinal_ != nullptr) order_ = ordinal_->fetch_add(1) + 1;
    finished_.Set();
    if (throws_) throw std::runtime_error("runnable failed on purpose");
    return sOk;
  }

  // Run waits for Release (call before handing the runnable over).
  void BlockUntilReleased() { block_ = true; }
  void Unblock() { release_.Set(); }
  // Run throws after its work.
  void ThrowFromRun() { throws_ = true; }
  // Run calls `hook` first, on the worker.
  void OnRun(std::function<void()> hook) { onRun_ = std::move(hook); }
  // Run takes the next number from `ordinal` (shared by several runnables) as its Order().
  void NumberFrom(std::atomic<int>* ordinal) { ordinal_ = ordinal; }

  void WaitStarted() { started_.Wait(); }
  void WaitFinished() { finished_.Wait(); }
  bool Started() { return started_.IsSet(); }
  int Runs() const { return runs_; }
  int Order() const { return order_; }
  std::int32_t RefCount() const { return refs_; }
  std::vector<std::uint32_t> Contexts() {
    const std::lock_guard hold(mutex_);
    return contexts_;
  }
  std::vector<std::thread::id> Threads() {
    const std::lock_guard hold(mutex_);
    return threads_;
  }

 private:
  std::atomic<std::int32_t> refs_{1};
  std::atomic<int> runs_{0};
  std::atomic<int> order_{0};
  std::atomic<int>* ordinal_ = nullptr;
  bool block_ = false;
  bool throws_ = false;
  std::function<void()> onRun_;
  TestEvent started_;
  TestEvent finished_;
  TestEvent release_;
  std::mutex mutex_;
  std::vector<std::uint32_t> contexts_;
  std::vector<std::thread::id> threads_;
};

// Runnables an executor double keeps (with a reference each) until the test runs them, in order,
// on one thread of their own.
class HeldRunnables {
 public:
  void Hold(IRunnable* runnable) {
    const std::lock_guard hold(mutex_);
    tasks_.emplace_back(runnable);
  }
  bool Holding() {
    const std::lock_guard hold(mutex_);
    return !tasks_.empty();
  }
  // Those held when it is called; they are let go once they ran.
  void RunAll() {
    std::vector<iface_ptr_t<IRunnable>> tasks;
    {
      const std::lock_guard hold(mutex_);
      tasks.swap(tasks_);
    }
    std::thread worker([&tasks] {
      for (const auto& task : tasks) task->Run(0);
    });
    worker.join();
  }

 private:
  std::mutex mutex_;
  std::vector<iface_ptr_t<IRunnable>> tasks_;
};

}  // namespace uvo::test
