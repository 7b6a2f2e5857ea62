// What a test-driven service stand-in answers with: the test's fill function and its context, and
// how many calls came. Safe from any thread; the fill runs outside the lock, so that a fill may set
// another one.
#pragma once

#include <quindle/types.h>

#include <thread_safety/thread_safety.h>

namespace quindle::core {

template <class Fill>
class CountedFill {
 public:
  void Set(Fill fill, void* context) TSA_EXCLUDES(mutex_) {
    tsa::Lock lock(mutex_);
    fill_ = fill;
    context_ = context;
  }

  tDWORD Calls() TSA_EXCLUDES(mutex_) {
    tsa::Lock lock(mutex_);
    return calls_;
  }

  // Counts the call and answers it through the fill with its context appended; 0 without a fill.
  template <class... Args>
  tERROR Call(Args... args) TSA_EXCLUDES(mutex_) {
    Fill fill = nullptr;
    void* context = nullptr;
    {
      tsa::Lock lock(mutex_);
      ++calls_;
      fill = fill_;
      context = context_;
    }
    return fill != nullptr ? fill(args..., context) : kOk;
  }

  // Counts a call that is answered without the fill.
  tERROR Refuse(tERROR answer) TSA_EXCLUDES(mutex_) {
    tsa::Lock lock(mutex_);
    ++calls_;
    return answer;
  }

 private:
  tsa::Mutex mutex_;
  Fill fill_ TSA_GUARDED_BY(mutex_) = nullptr;
  void* context_ TSA_GUARDED_BY(mutex_) = nullptr;
  tDWORD calls_ TSA_GUARDED_BY(mutex_) = 0;
};

}  // namespace quindle::core
