#pragma once

#include <component/uvo/rtl/result.h>
#include <component/uvo/system/base/handle.h>

#include <pal/windows.h>

#include <cstdint>

namespace uvo::windows {

// Work run by a Thread. The thread calls Run, then Release, and exits with
// the value of Run.
class ThreadTask {
 public:
  virtual std::uint32_t Run() = 0;
  // Destroys the task.
  virtual void Release() = 0;

 protected:
  ~ThreadTask() = default;
};

// Starts one thread and joins it on destruction. Destroyed on the thread it
// started (once Start has returned), it only closes the handle: the task may
// thus release the object that holds this.
class Thread {
 public:
  Thread() noexcept = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  // Takes over `task`: on failure the task is released here and the mapped
  // Windows error returned. A thread started before by this holder is no
  // longer joined.
  result_t Start(ThreadTask* task) noexcept;

  DWORD Id() const noexcept { return id_; }
  HANDLE NativeHandle() const noexcept { return handle_.get(); }

 private:
  DWORD id_ = 0;
  Handle handle_;
};

}  // namespace uvo::windows
