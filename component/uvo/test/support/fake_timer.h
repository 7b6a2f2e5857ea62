#pragma once
// A timer whose armed runnable the test runs itself, on the thread it chooses: the timer's thread
// of a test. It keeps a reference to what is armed.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/threading/timer.h>

#include "support/stack_object.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace uvo::test {

class FakeTimer final : public uvo::test::StackObject<uvo::ITimer> {
 public:
  uvo::result_t Set(uvo::IRunnable* runnable, std::uint32_t ms) override {
    std::lock_guard lock(mutex_);
    if (setResult_ != uvo::sOk) return setResult_;
    armed_.assign(runnable);
    sets_.push_back(ms);
    return uvo::sOk;
  }
  uvo::result_t SetRepeating(uvo::IRunnable*, std::uint32_t, std::uint32_t) override { return uvo::eNotImplemented; }
  uvo::result_t SetPeriodic(uvo::IRunnable*, std::uint32_t) override { return uvo::eNotImplemented; }
  uvo::result_t Cancel(uvo::IRunnable* runnable) override { return Drop(runnable); }
  // Also waits for a run in progress on another thread, as the timer does.
  uvo::result_t CancelAndWait(uvo::IRunnable* runnable) override {
    const uvo::result_t result = Drop(runnable);
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return firing_ == std::thread::id() || firing_ == std::this_thread::get_id(); });
    return result;
  }

  // Runs the armed runnable as the timer's thread would; false when nothing is armed.
  bool Fire() {
    uvo::iface_ptr_t<uvo::IRunnable> runnable;
    {
      std::lock_guard lock(mutex_);
      runnable = armed_;
      if (!runnable) return false;
      firing_ = std::this_thread::get_id();
    }
    runnable->Run(0);
    {
      std::lock_guard lock(mutex_);
      firing_ = std::thread::id();
    }
    ended_.notify_all();
    return true;
  }
  bool Armed() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(armed_);
  }
  // Milliseconds of every Set so far.
  std::vector<std::uint32_t> Sets() const {
    std::lock_guard lock(mutex_);
    return sets_;
  }
  void FailSet(uvo::result_t code) {
    std::lock_guard lock(mutex_);
    setResult_ = code;
  }

 private:
  uvo::result_t Drop(uvo::IRunnable* runnable) {
    uvo::iface_ptr_t<uvo::IRunnable> dropped;
    std::lock_guard lock(mutex_);
    if (armed_.get() != runnable) return uvo::eNotFound;
    dropped = std::move(armed_);
    return uvo::sOk;
  }

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::thread::id firing_;
  uvo::iface_ptr_t<uvo::IRunnable> armed_;
  std::vector<std::uint32_t> sets_;
  uvo::result_t setResult_ = uvo::sOk;
};

}  // namespace uvo::test
