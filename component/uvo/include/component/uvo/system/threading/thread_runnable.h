#pragma once
// The body of a thread that an object starts for itself: one member function of that object.

#include <component/uvo/rtl/result.h>
#include <component/uvo/system/base/thread.h>

#include <cstdint>

namespace uvo {

// The thread runs Run, then Release, and exits with Run's value.
using ThreadRunnableBase = windows::ThreadTask;

namespace detail {

// Binds `function` to `object` without a reference: the object must stay alive until the call returns.
template <class T>
class ThreadRunnableMemFn final : public ThreadRunnableBase {
 public:
  using Function = result_t (T::*)();

  ThreadRunnableMemFn(T* object, Function function) noexcept : object_(object), function_(function) {}

  std::uint32_t Run() override { return static_cast<std::uint32_t>((object_->*function_)()); }
  void Release() override { delete this; }

 private:
  ~ThreadRunnableMemFn() = default;

  T* object_;
  Function function_;
};

}  // namespace detail
}  // namespace uvo
