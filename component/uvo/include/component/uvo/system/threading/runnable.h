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

// The handle of one task handed to a thread service.
struct ITaskHandle : IObject {
  static constexpr iid_t Iid = 0xEF80CE2C;
  // Until the task has run or was cancelled.
  virtual result_t Wait() = 0;
  // As Wait, at most `milliseconds`: eOperationTimeout when that expires.
  virtual result_t WaitFor(std::uint32_t milliseconds) = 0;
  // 0 when the task will not run (also when it was cancelled before);
  // eInvalidState when a worker already took it.
  virtual result_t Cancel() = 0;

 protected:
  ~ITaskHandle() = default;
};

// The plain provider object that a service wraps into an IThreadContextGenerator.
// The services keep only a pointer: the provider outlives them.
class ThreadContextProvider {
 public:
  // The value of a new worker thread, made on that thread; may throw.
  virtual std::uint32_t Create() = 0;
  // On the worker thread, when it ends or gets another generator.
  virtual void Destroy(std::uint32_t context) noexcept = 0;
  // The worker has no work for the moment.
  virtual void Idle(std::uint32_t context) noexcept = 0;

 protected:
  ~ThreadContextProvider() = default;
};

}  // namespace uvo
