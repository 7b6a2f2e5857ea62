#pragma once
// Interfaces of the thread pools: the priority pool (class uvo::ThreadPool,
// "UVO ThreadPool1") and the first-in-first-out pool that the thread manager
// makes (IThreadPoolFactory::CreateThreadPool).

#include <component/uvo/rtl/object.h>
#include <component/uvo/serialization/thread_settings.h>
#include <component/uvo/system/threading/runnable.h>

#include <cstdint>

namespace uvo {

inline constexpr clsid_t kThreadPoolClassId = 0x1B494082;

struct IThreadPool1 : IObject {
  static constexpr iid_t Iid = 0x0BAD44EB;
  // Both arguments may be null.
  virtual result_t Initialize(const ThreadPoolParams* params, ThreadContextProvider* provider) = 0;
  // Null gives eInvalidArgument.
  virtual result_t GetParams(ThreadPoolParams* params) = 0;
  // Reconfigures a running pool: null gives eInvalidArgument, a pool that
  // is not running eNotInitialized.
  virtual result_t SetParams(const ThreadPoolParams* params) = 0;
  virtual result_t AddTask(IRunnable* runnable, std::int32_t priority) = 0;
  virtual result_t AddUniqueTask(IRunnable* runnable, std::int32_t priority) = 0;
  virtual result_t WaitForTask(IRunnable* runnable) = 0;
  virtual result_t CancelTask(IRunnable* runnable) = 0;
  virtual result_t GetTaskState(IRunnable* runnable, std::int32_t* state) = 0;
  virtual result_t WaitForAllTasks() = 0;
  virtual result_t CancelAllTasks() = 0;

 protected:
  ~IThreadPool1() = default;
};

struct IThreadPool1Construct : IObject {
  static constexpr iid_t Iid = 0x25854FBA;
  // Writes the parameters and starts the pool; null keeps the defaults.
  virtual result_t Construct(const ThreadPoolParams* params) = 0;

 protected:
  ~IThreadPool1Construct() = default;
};

struct ITaskHandle;

// A queue length of all ones (TasksQueueMaxLen, taskQueueMaxLength) asks for
// the largest queue.
inline constexpr std::uint32_t kUnlimitedQueueLength = 0xFFFFFFFF;

struct IThreadPool2 : IObject {
  static constexpr iid_t Iid = 0x2D0628B9;
  // `handle` may be null; when the task is accepted it receives a new
  // reference to the task's handle, otherwise null.
  virtual result_t AddTask(IRunnable* runnable, ITaskHandle** handle) = 0;
  virtual result_t WaitForAllTasks() = 0;
  // Withdraws the waiting tasks; does not wait for running ones.
  virtual result_t CancelAllTasks() = 0;

 protected:
  ~IThreadPool2() = default;
};

struct IThreadPool2Settings : IObject {
  static constexpr iid_t Iid = 0xA09F99EF;
  // minimumThreads and asyncReservation are fixed at creation: another value
  // gives eNotSupported.
  virtual result_t SetSettings(const ThreadPoolSettings* settings) = 0;
  virtual result_t GetSettings(ThreadPoolSettings* settings) = 0;

 protected:
  ~IThreadPool2Settings() = default;
};

}  // namespace uvo
