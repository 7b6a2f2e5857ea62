#pragma once
// The unit of work of every thread service and of the timer, and the
// per-thread context that a service may give its workers.

#include <component/uvo/rtl/object.h>

#include <cstdint>

namespace uvo {

struct IRunnable : IObject {
  static constexpr iid_t Iid = 0xE8305A5D;
  // `context` is the per-thread context value of the worker (0 without a
  // context generator). The result is ignored by the services.
  virtual result_t Run(std::uint32_t context) = 0;

 protected:
  ~IRunnable() = default;
};

struct IThreadContextGenerator : IObject {
  static constexpr iid_t Iid = 0xE738DA53;
  virtual result_t CreateContext(std::uint32_t* context) = 0;
  virtual result_t DestroyContext(std::uint32_t context) = 0;

 protected:
  ~IThreadContextGenerator() = default;
};

// The plain provider object that a service wraps into an IThreadContextGenerator.
class ThreadContextProvider;

}  // namespace uvo
