#include "guarded.h"
#include "internal.h"
#include "test_seam.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace pal::detail {

namespace {

constexpr ULONG kMemoryPriorityNormal = 5;

// Signalled once its routine has returned.
class Thread final : public Waitable {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Thread;

  Thread() noexcept : Waitable(kKind) {}

  void Started(DWORD id) {
    {
      tsa::Lock lock(mutex_);
      id_ = id;
    }
    changed_.notify_all();
  }

  DWORD AwaitId() {
    tsa::UniqueLock lock(mutex_);
    changed_.wait(lock.native(), [this]() TSA_REQUIRES(mutex_) { return id_ != 0; });
    return id_;
  }

  void Finished(DWORD exitCode) {
    {
      tsa::Lock lock(mutex_);
      exitCode_ = exitCode;
      finished_ = true;
    }
    changed_.notify_all();
  }

  DWORD ExitCode() {
    tsa::Lock lock(mutex_);
    return finished_ ? exitCode_ : STILL_ACTIVE;
  }

  // True when the calling thread (`own`) must rename its Linux thread. The same text again is
  // a no-op once the Linux name matches it: workers set the same text again and again.
  bool SetDescription(const char16_t* description, bool own) {
    tsa::Lock lock(mutex_);
    const bool changed = description_ != description;
    if (own && linuxNamed_ && !changed) return false;
    if (changed) {
      description_ = description;
      // After the text: whoever reads this number and then the text gets that text or a newer one.
      generation_.fetch_add(1, std::memory_order_release);
    }
    linuxNamed_ = own;
    return own;
  }

  ULONGLONG DescriptionGeneration() const noexcept { return generation_.load(std::memory_order_acquire); }

  // A LocalAlloc copy, made under the lock without an intermediate string; null when memory runs out.
  PWSTR CopyDescription() {
    tsa::Lock lock(mutex_);
    const SIZE_T bytes = (description_.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<PWSTR>(LocalAlloc(LMEM_FIXED, bytes));
    if (copy != nullptr) std::memcpy(copy, description_.c_str(), bytes);
    return copy;
  }

  // Kept, not handed to the Linux scheduler: an unprivileged thread could lower its nice value
  // but never raise it back, and callers restore what they lowered.
  int Priority() const noexcept { return priority_.load(std::memory_order_relaxed); }
  void SetPriority(int priority) noexcept { priority_.store(priority, std::memory_order_relaxed); }
  ULONG MemoryPriority() const noexcept { return memoryPriority_.load(std::memory_order_relaxed); }
  void SetMemoryPriority(ULONG priority) noexcept { memoryPriority_.store(priority, std::memory_order_relaxed); }

 private:
  bool IsSignalledLocked() const noexcept override TSA_REQUIRES(mutex_) { return finished_; }

  DWORD id_ TSA_GUARDED_BY(mutex_) = 0;
  DWORD exitCode_ TSA_GUARDED_BY(mutex_) = 0;
  bool finished_ TSA_GUARDED_BY(mutex_) = false;
  std::u16string description_ TSA_GUARDED_BY(mutex_);
  bool linuxNamed_ TSA_GUARDED_BY(mutex_) = false;  // the Linux name was made from description_
  std::atomic<ULONGLONG> generation_{0};            // counts changes of description_
  std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
  std::atomic<ULONG> memoryPriority_{kMemoryPriorityNormal};
};

// The calling thread's object. Threads that _beginthreadex did not start (the main thread, those
// of other libraries) get one on first need, signalled with exit code 0 when the thread ends.
struct CurrentThread {
  std::shared_ptr<Thread> object;
  bool adopted = false;

  ~CurrentThread();
};

thread_local CurrentThread t_currentThread;

// The same object for the calls on every task of a thread pool, set with it: a plain pointer in
// static TLS is one load, the object above a call into the TLS resolver. The layer loads with
// the program, and a pointer fits any static TLS surplus.
thread_local Thread* t_thread __attribute__((tls_model("initial-exec"))) = nullptr;

CurrentThread::~CurrentThread() {
  t_thread = nullptr;
  if (adopted) object->Finished(0);
}

Thread& CurrentThreadRef() {
  if (Thread* thread = t_thread) return *thread;
  CurrentThread& current = t_currentThread;
  if (!current.object) {
    auto thread = std::make_shared<Thread>();
    thread->Started(GetCurrentThreadId());
    current.object = std::move(thread);
    current.adopted = true;
  }
  t_thread = current.object.get();
  return *current.object;
}

struct StartBlock {
  std::shared_ptr<Thread> thread;
  _beginthreadex_proc_type routine;
  void* argument;
};

void* ThreadMain(void* raw) {
  std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(raw));
  std::shared_ptr<Thread> thread = std::move(start->thread);
  t_currentThread.object = thread;
  t_thread = thread.get();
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

std::shared_ptr<KernelObject> CurrentThreadObject() {
  CurrentThreadRef();
  return t_currentThread.object;
}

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

// The thread object of GetCurrentThread() or of a thread handle; null with last error 6 for any
// other handle. Throws std::bad_alloc.
std::shared_ptr<Thread> ThreadOf(HANDLE hThread) {
  if (hThread == CurrentThreadPseudoHandle()) {
    CurrentThreadRef();
    return t_currentThread.object;
  }
  return LookupAs<Thread>(hThread);
}

// The levels of a process of normal priority class; the others belong to the real-time class.
bool IsThreadPriorityLevel(int priority) noexcept {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

}  // namespace

int WINAPI GetThreadPriority(HANDLE hThread) {
  return GuardedLastError<int>(THREAD_PRIORITY_ERROR_RETURN, [&] {
    const std::shared_ptr<Thread> thread = ThreadOf(hThread);
    return thread ? thread->Priority() : THREAD_PRIORITY_ERROR_RETURN;
  });
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    const std::shared_ptr<Thread> thread = ThreadOf(hThread);
    if (!thread) return FALSE;
    if (!IsThreadPriorityLevel(nPriority)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    thread->SetPriority(nPriority);
    return TRUE;
  });
}

NTSTATUS pal::detail::QueryThreadMemoryPriority(HANDLE hThread, ULONG& priority) noexcept {
  try {
    const std::shared_ptr<Thread> thread = ThreadOf(hThread);
    if (!thread) return STATUS_INVALID_HANDLE;
    priority = thread->MemoryPriority();
    return STATUS_SUCCESS;
  } catch (...) {
    return STATUS_NO_MEMORY;
  }
}

NTSTATUS pal::detail::SetThreadMemoryPriority(HANDLE hThread, ULONG priority) noexcept {
  try {
    const std::shared_ptr<Thread> thread = ThreadOf(hThread);
    if (!thread) return STATUS_INVALID_HANDLE;
    if (priority > kMemoryPriorityNormal) return STATUS_INVALID_PARAMETER;
    thread->SetMemoryPriority(priority);
    return STATUS_SUCCESS;
  } catch (...) {
    return STATUS_NO_MEMORY;
  }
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
    static const bool forkHandled = pthread_atfork(nullptr, nullptr, ForgetThreadIdInChild) == 0;
    (void)forkHandled;
    t_threadId = static_cast<DWORD>(gettid());
  }
  return t_threadId;
}

namespace {
// A process id a test fixed; 0 for the real one.
constinit std::atomic<DWORD> g_fixedProcessId{0};
}  // namespace

DWORD WINAPI GetCurrentProcessId() {
  const DWORD fixed = g_fixedProcessId.load(std::memory_order_relaxed);
  return fixed != 0 ? fixed : static_cast<DWORD>(getpid());
}

void pal::detail::seam::SetProcessId(DWORD processId) {
  g_fixedProcessId.store(processId, std::memory_order_relaxed);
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
    for (;;) {
      pause();
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

BOOL WINAPI SwitchToThread() {
  return sched_yield() == 0 ? TRUE : FALSE;
}

namespace {

// The calling thread, or a thread handle; null with the HRESULT of error 6 otherwise.
std::shared_ptr<Thread> DescribedThread(HANDLE hThread, HRESULT& error) {
  std::shared_ptr<Thread> thread = ThreadOf(hThread);
  if (!thread) error = HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
  return thread;
}

// Debuggers and ps show at most 15 bytes of a Linux thread name; cut at a character boundary.
void SetLinuxThreadName(const std::u16string& description) {
  std::string name = Utf16ToUtf8(description);
  if (name.size() > 15) {
    std::size_t end = 15;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0u) == 0x80u) --end;
    name.resize(end);
  }
  pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace

HRESULT WINAPI SetThreadDescription(HANDLE hThread, PCWSTR lpThreadDescription) {
  if (lpThreadDescription == nullptr) return E_INVALIDARG;
  try {
    // Workers describe themselves around every task: no reference counting for the own thread.
    if (hThread == CurrentThreadPseudoHandle()) {
      if (CurrentThreadRef().SetDescription(lpThreadDescription, true)) SetLinuxThreadName(lpThreadDescription);
      return S_OK;
    }
    HRESULT error = S_OK;
    std::shared_ptr<Thread> thread = DescribedThread(hThread, error);
    if (!thread) return error;
    if (thread->SetDescription(lpThreadDescription, thread == t_currentThread.object))
      SetLinuxThreadName(lpThreadDescription);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

ULONGLONG WINAPI PalGetThreadDescriptionGeneration() {
  try {
    return CurrentThreadRef().DescriptionGeneration();
  } catch (...) {
    // No thread object could be made: a number no description ever has, so the caller reads the text.
    return ~ULONGLONG{0};
  }
}

HRESULT WINAPI GetThreadDescription(HANDLE hThread, PWSTR* ppszThreadDescription) {
  if (ppszThreadDescription == nullptr) return E_INVALIDARG;
  *ppszThreadDescription = nullptr;
  try {
    PWSTR copy = nullptr;
    if (hThread == CurrentThreadPseudoHandle()) {
      copy = CurrentThreadRef().CopyDescription();
    } else {
      HRESULT error = S_OK;
      std::shared_ptr<Thread> thread = DescribedThread(hThread, error);
      if (!thread) return error;
      copy = thread->CopyDescription();
    }
    if (copy == nullptr) return E_OUTOFMEMORY;
    *ppszThreadDescription = copy;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
