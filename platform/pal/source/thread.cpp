/*
 * Runs threads detached and reports their life through a shared Thread object. _beginthreadex puts
 * that object into the handle table, starts a pthread on ThreadMain and waits until the new thread
 * has published its id. ThreadMain holds its own reference, so the object survives a closed handle
 * until the routine has returned and its exit code is stored; GetExitCodeThread reads it from
 * there. The rest are small calls for ids, pseudo handles, sleeping and yielding.
 */
#include "guarded.h"
#include "internal.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace pal::detail {

namespace {

// Signalled once its routine has returned.
class Thread final : public Waitable {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Thread;

  Thread() noexcept : Waitable(kKind) {}

  void Started(DWORD id) {
    {
      std::lock_guard lock(mutex_);
      id_ = id;
    }
    changed_.notify_all();
  }

  DWORD AwaitId() {
    std::unique_lock lock(mutex_);
    // The wait tests id_ and not just the wake-up, so an id published before this call, or a
    // spurious wake, is handled.
    changed_.wait(lock, [this] { return id_ != 0; });
    return id_;
  }

  void Finished(DWORD exitCode) {
    {
      std::lock_guard lock(mutex_);
      exitCode_ = exitCode;
      finished_ = true;
    }
    changed_.notify_all();
  }

  DWORD ExitCode() {
    std::lock_guard lock(mutex_);
    // STILL_ACTIVE is 259, so a routine that returns 259 looks as if it were running; waiting on
    // the handle tells the two apart.
    return finished_ ? exitCode_ : STILL_ACTIVE;
  }

 private:
  // Takes no lock itself: the caller must hold mutex_.
  bool IsSignalledLocked() const noexcept override { return finished_; }

  DWORD id_ = 0;
  DWORD exitCode_ = 0;
  bool finished_ = false;
};

struct StartBlock {
  std::shared_ptr<Thread> thread;
  _beginthreadex_proc_type routine;
  void* argument;
};

void* ThreadMain(void* raw) {
  // Takes over the block that _beginthreadex gives up and frees it when this function returns.
  std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(raw));
  std::shared_ptr<Thread> thread = std::move(start->thread);
  thread->Started(GetCurrentThreadId());
  const DWORD exitCode = start->routine(start->argument);
  thread->Finished(exitCode);
  return nullptr;
}

int ErrnoFor(DWORD error) noexcept {
  switch (error) {
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return EACCES;
    default:
      // Includes ERROR_NO_SYSTEM_RESOURCES, which InsertHandle sets when the table gives out no
      // handle.
      return EAGAIN;
  }
}

std::uintptr_t FailThreadStart(DWORD error) noexcept {
  SetLastError(error);
  errno = ErrnoFor(error);
  return 0;
}

// Starts a detached thread; the Thread object, not a join, reports its end.
bool StartThread(StartBlock* start, unsigned stackSize, DWORD& error) noexcept {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  int rc = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (rc == 0 && stackSize != 0) {
    // A request of 1 byte is raised to PTHREAD_STACK_MIN, since pthread refuses less; 0 keeps the
    // default size.
    rc = pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN));
  }
  pthread_t id;
  if (rc == 0) {
    rc = pthread_create(&id, &attributes, ThreadMain, start);
  }
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    error = rc == EINVAL ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  return true;
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

std::uintptr_t _beginthreadex(void* /*security*/, unsigned stack_size, _beginthreadex_proc_type start_address,
                              void* arglist, unsigned initflag, unsigned* thrdaddr) {
  if (InjectedFailure("_beginthreadex")) {
    return FailThreadStart(GetLastError());
  }
  // Suspended start is not supported.
  if (start_address == nullptr || initflag != 0) {
    return FailThreadStart(ERROR_INVALID_PARAMETER);
  }
  try {
    auto thread = std::make_shared<Thread>();
    // Inserted before the thread starts, so a failure here leaves no running thread behind.
    HANDLE handle = InsertHandle(thread);
    if (handle == nullptr) {
      return FailThreadStart(GetLastError());
    }
    auto start = std::make_unique<StartBlock>(StartBlock{thread, start_address, arglist});
    DWORD error = ERROR_SUCCESS;
    if (!StartThread(start.get(), stack_size, error)) {
      RemoveHandle(handle);
      return FailThreadStart(error);
    }
    // release() only drops the pointer without touching the block, which the new thread may have
    // freed already.
    start.release();  // owned by the new thread now
    const DWORD id = thread->AwaitId();
    if (thrdaddr != nullptr) {
      *thrdaddr = id;
    }
    return reinterpret_cast<std::uintptr_t>(handle);
  } catch (...) {
    return FailThreadStart(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  // The pseudo handle means the calling thread, which is still running by definition, so no lookup
  // is needed.
  if (hThread == CurrentThreadPseudoHandle()) {
    if (lpExitCode == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  std::shared_ptr<Thread> thread = LookupAs<Thread>(hThread);
  if (!thread) {
    return FALSE;
  }
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return GuardedLastError<BOOL>(FALSE, [&] {
    *lpExitCode = thread->ExitCode();
    return TRUE;
  });
}

namespace {

// Cached: tracing asks for the id on every record.
thread_local DWORD t_threadId = 0;

// A forked child's only thread has a new id.
void ForgetThreadIdInChild() {
  t_threadId = 0;
}

}  // namespace

DWORD WINAPI GetCurrentThreadId() {
  if (t_threadId == 0) {
    // Registered once per process, by the first thread that asks for its id; a forked child
    // inherits the handler.
    static const bool forkHandled = pthread_atfork(nullptr, nullptr, ForgetThreadIdInChild) == 0;
    (void)forkHandled;
    t_threadId = static_cast<DWORD>(gettid());
  }
  return t_threadId;
}

DWORD WINAPI GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}

HANDLE WINAPI GetCurrentThread() {
  return CurrentThreadPseudoHandle();
}

HANDLE WINAPI GetCurrentProcess() {
  return CurrentProcessPseudoHandle();
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    // pause returns after each handled signal, so the loop keeps the thread asleep for good.
    for (;;) {
      pause();
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

BOOL WINAPI SwitchToThread() {
  return sched_yield() == 0 ? TRUE : FALSE;
}
