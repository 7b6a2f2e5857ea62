#include <component/uvo/system/base/thread.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>

namespace uvo::windows {
namespace {

unsigned __stdcall RunTask(void* argument) {
  auto* task = static_cast<ThreadTask*>(argument);
  // An exception leaving a thread would end the process: its code becomes the exit code.
  const auto exitCode = static_cast<std::uint32_t>(Guarded([&] { return static_cast<result_t>(task->Run()); }));
  task->Release();
  return exitCode;
}

}  // namespace

Thread::~Thread() {
  // On its own thread the wait could never end; the thread is not joined, so closing is enough.
  if (handle_ && id_ != GetCurrentThreadId()) WaitForSingleObjectEx(handle_.get(), INFINITE, FALSE);
}

result_t Thread::Start(ThreadTask* task) noexcept {
  if (task == nullptr) return eInvalidArgument;
  unsigned id = 0;
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, &RunTask, task, 0, &id);
  const result_t failure = handle == 0 ? ResultFromLastWin32Error() : sOk;
  id_ = id;
  handle_.reset(reinterpret_cast<HANDLE>(handle));
  if (UVO_FAILED(failure)) {
    task->Release();
    return failure;
  }
  return sOk;
}

}  // namespace uvo::windows
