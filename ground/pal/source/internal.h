// Shared plumbing of the Windows layer: kernel objects, the handle table, failure injection
// and UTF conversions. Not installed; only the layer's own sources include it.
#pragma once

#include <pal/windows.h>

#include <thread_safety/thread_safety.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pal::detail {

// ---------------------------------------------------------------------------
// Failure injection
// ---------------------------------------------------------------------------

// The functions that check for an injected failure; a test naming any other is refused.
inline constexpr std::string_view kInjectableFunctions[] = {
    "CloseHandle",
    "CoRegisterClassObject",
    "CopySid",
    "CreateDirectoryW",
    "CreateEventW",
    "CreateFileMappingW",
    "CreateFileW",
    "CreateSemaphoreW",
    "CryptAcquireContextW",
    "CryptEncrypt",
    "DeleteFileW",
    "DeviceIoControl",
    "DuplicateHandle",
    "ExpandEnvironmentStringsW",
    "FileTimeToLocalFileTime",
    "FindFirstFileExW",
    "FlushFileBuffers",
    "GetComputerNameExW",
    "GetComputerNameW",
    "GetCurrentDirectoryW",
    "GetEnvironmentVariableW",
    "GetDateFormatW",
    "GetFullPathNameW",
    "GetLocaleInfoW",
    "GetTimeFormatW",
    "GetTimeZoneInformation",
    "GetTimeZoneInformationForYear",
    "GetTokenInformation",
    "LookupPrivilegeValueW",
    "AdjustTokenPrivileges",
    "GlobalMemoryStatusEx",
    "HeapAlloc",
    "HeapCreate",
    "HeapReAlloc",
    "ImpersonateLoggedOnUser",
    "IsValidSid",
    "IsWow64Process",
    "LookupAccountSidW",
    "LsaOpenPolicy",
    "LsaQueryInformationPolicy",
    "MapViewOfFile",
    "MoveFileExW",
    "MoveFileW",
    "OpenClipboard",
    "OpenThreadToken",
    "PalCreateUniqueFileW",
    "ReadFile",
    "RegCreateKeyExA",
    "RegisterTypeLib",
    "ReleaseSemaphore",
    "ResetEvent",
    "RtlGetVersion",
    "SetEndOfFile",
    "SetEnvironmentVariableW",
    "SetEvent",
    "TlsAlloc",
    "TlsSetValue",
    "VirtualAlloc",
    "WaitForSingleObject",
    "Wow64DisableWow64FsRedirection",
    "Wow64RevertWow64FsRedirection",
    "WriteFile",
    "_beginthreadex",
};

constexpr bool IsInjectable(std::string_view function) noexcept {
  for (const std::string_view known : kInjectableFunctions) {
    if (known == function) return true;
  }
  return false;
}

// A name of the list above, checked as the layer compiles.
class InjectableName {
 public:
  consteval InjectableName(const char* name) : name_(name) {
    if (!IsInjectable(name_)) throw "add the function to kInjectableFunctions";
  }
  std::string_view Get() const noexcept { return name_; }

 private:
  std::string_view name_;
};

// Number of armed failures and abandoned waits; zero keeps every check to one load.
extern constinit std::atomic<int> g_armedHooks;

bool TakeInjectedFailureSlow(std::string_view function, DWORD& error);
bool TakeAbandonedWaitSlow(HANDLE handle);

// Set only for the test build of the layer (libpal.so under testable/); the shipped one has no
// injection to check.
#ifndef PAL_TEST_SEAMS
#define PAL_TEST_SEAMS 0
#endif

// True when the call must fail; the last error is set already.
inline bool InjectedFailure([[maybe_unused]] InjectableName function) {
#if !PAL_TEST_SEAMS
  return false;
#else
  if (g_armedHooks.load(std::memory_order_relaxed) == 0) {
    return false;
  }
  DWORD error = ERROR_SUCCESS;
  if (!TakeInjectedFailureSlow(function.Get(), error)) {
    return false;
  }
  SetLastError(error);
  return true;
#endif
}

inline bool TakeAbandonedWait([[maybe_unused]] HANDLE handle) {
#if !PAL_TEST_SEAMS
  return false;
#else
  return g_armedHooks.load(std::memory_order_relaxed) != 0 && TakeAbandonedWaitSlow(handle);
#endif
}

// ---------------------------------------------------------------------------
// Kernel objects and handles
// ---------------------------------------------------------------------------

enum class ObjectKind { Heap, Semaphore, Event, Thread, File, FileMapping, Token };

class KernelObject {
 public:
  explicit KernelObject(ObjectKind kind) noexcept : kind_(kind) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  ObjectKind Kind() const noexcept { return kind_; }

 private:
  const ObjectKind kind_;
};

// An object a thread can wait for. The state lives under `mutex_`; derived classes say when
// the object is signalled and what a satisfied wait takes from it.
class Waitable : public KernelObject {
 public:
  using KernelObject::KernelObject;

  // Returns WAIT_OBJECT_0 or WAIT_TIMEOUT. The time-out runs on the layer's monotonic clock.
  DWORD Wait(DWORD milliseconds);

  // Makes a waiter look at the clock again after a test moved it.
  void WakeForClockChange() {
    { tsa::Lock lock(mutex_); }
    changed_.notify_all();
  }

 protected:
  virtual bool IsSignalledLocked() const noexcept TSA_REQUIRES(mutex_) = 0;
  virtual void ConsumeLocked() noexcept TSA_REQUIRES(mutex_) {}

  tsa::Mutex mutex_;
  std::condition_variable changed_;
};

bool IsWaitable(ObjectKind kind) noexcept;

// ---------------------------------------------------------------------------
// Monotonic clock
// ---------------------------------------------------------------------------

// Nanoseconds of CLOCK_MONOTONIC (the same clock as std::chrono::steady_clock).
ULONGLONG RealMonotonicTime() noexcept;
// The time a test froze the clock at, or nothing while it runs.
std::optional<ULONGLONG> FrozenMonotonicTime() noexcept;
// The layer's clock (the frozen time, else the real one), for its clock functions: a frozen
// reading is remembered for the thread.
ULONGLONG CallerMonotonicTime() noexcept;
// Where this thread's next timed wait counts from: its last frozen reading when none has
// started from it yet and the clock was not set since, else the clock now.
ULONGLONG WaitStartTime() noexcept;

// Wakes every registered wait after the clock changed.
void WakeClockWaiters();

// Registers a timed wait on `object` for its lifetime, so that a test that sets or advances the
// clock wakes it. Construct it without holding the object's lock.
class ClockWaiter {
 public:
  explicit ClockWaiter(Waitable& object);
  ~ClockWaiter();
  ClockWaiter(const ClockWaiter&) = delete;
  ClockWaiter& operator=(const ClockWaiter&) = delete;

 private:
  friend void WakeClockWaiters();

  Waitable& object_;
  ClockWaiter* previous_ = nullptr;
  ClockWaiter* next_ = nullptr;
};

// Adds an object to the process's handle table. Returns null (last error set) on failure.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object) noexcept;
// The object behind a live handle, or null.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) noexcept;
// Removes a live handle and returns its object, or null.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) noexcept;

// The object behind a handle when it is of the wanted kind; otherwise null with last error 6.
template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle) noexcept {
  std::shared_ptr<KernelObject> object = LookupHandle(handle);
  if (!object || object->Kind() != T::kKind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(std::move(object));
}

// The descriptor of an open file handle; `owner` keeps it open. Null owner with last error 6
// when the handle is not a file.
struct FileDescriptorRef {
  std::shared_ptr<KernelObject> owner;
  int descriptor = -1;
  bool canRead = false;
  bool canWrite = false;
};
FileDescriptorRef LookupFileDescriptor(HANDLE handle) noexcept;

// The calling thread's object, made on first need for a thread the layer did not start. Throws
// std::bad_alloc.
std::shared_ptr<KernelObject> CurrentThreadObject();

// The memory priority (thread information class 24) kept with the thread object of
// GetCurrentThread() or of a thread handle (5 until set; 0 to 5); STATUS_INVALID_HANDLE for any
// other handle.
NTSTATUS QueryThreadMemoryPriority(HANDLE thread, ULONG& priority) noexcept;
NTSTATUS SetThreadMemoryPriority(HANDLE thread, ULONG priority) noexcept;

// Pseudo handles (GetCurrentProcess, GetCurrentThread).
inline HANDLE CurrentProcessPseudoHandle() noexcept {
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}
inline HANDLE CurrentThreadPseudoHandle() noexcept {
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

// Exact conversions; malformed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// ---------------------------------------------------------------------------
// Paths and file errors (files.cpp)
// ---------------------------------------------------------------------------

constexpr bool IsSeparator(char16_t c) noexcept {
  return c == u'\\' || c == u'/';
}
// The POSIX path of a Windows path (drive mappings applied); nullopt with the last error set.
std::optional<std::string> ToPosixPath(LPCWSTR name);
// The Windows number of a failed POSIX call on `path`.
DWORD ErrorFromErrno(int error, const std::string& path);
// The attributes of a path, not following a symbolic link at it (FILE_ATTRIBUTE_REPARSE_POINT,
// with the target's directory bit); `info` describes the target when there is one. False with
// the last error set when the path is not there.
bool PosixAttributes(const std::string& path, DWORD& attributes, struct stat& info);
// 100-ns units since 1601 of a POSIX time.
FILETIME ToFileTime(const timespec& time) noexcept;
// Creates a folder and its missing parents; the ones it makes are owner-only (0700).
DWORD MakePrivateDirectories(const std::string& directory);
// Closes a descriptor when the scope ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};
// The whole range unless a call fails (errno set); interrupted calls are retried. A read stops
// early only at the end of the file.
bool ClampedWrite(int descriptor, const BYTE* data, DWORD size, DWORD& written) noexcept;
bool ClampedRead(int descriptor, BYTE* data, DWORD size, DWORD& read) noexcept;
// The current directory in Windows form ("C:\\work"), through the drive mappings.
std::optional<std::u16string> CurrentDirectory();
// The current directory as the system names it.
std::optional<std::string> PosixCurrentDirectory();
// A POSIX path made full as GetFullPathNameW makes a Windows one: a relative path taken from the
// current directory, "." and ".." resolved as written (not through links). Nullopt with the last
// error set.
std::optional<std::string> FullPosixPath(std::string path);

}  // namespace pal::detail
