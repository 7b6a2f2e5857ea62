// Hooks that let tests steer the Windows layer: a settable clock, the debug-output
// sink and failure injection. All hooks are thread-safe and off by default. They live in
// libpal_test_hooks.so, which only test programs link; libpal.so exports none of them. A hook
// given a name the layer does not know (a misspelt function) aborts the test program with a
// message, so that it cannot pass without testing anything.
#pragma once

#include <pal/windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)
namespace pal::test {

// ---------------------------------------------------------------------------
// System clock (GetSystemTimeAsFileTime)
// ---------------------------------------------------------------------------

// Freezes the clock at a file time (100-ns units since 1601-01-01 UTC).
void SetSystemClock(ULONGLONG fileTime);
// Moves a frozen clock by a signed number of 100-ns units; freezes the real time first if needed.
void AdvanceSystemClock(LONGLONG ticks100ns);
// Back to the real clock.
void UseRealSystemClock();

// Freezes the clock for one scope and returns to the real clock afterwards.
class ScopedSystemClock {
 public:
  explicit ScopedSystemClock(ULONGLONG fileTime) { SetSystemClock(fileTime); }
  ~ScopedSystemClock() { UseRealSystemClock(); }
  ScopedSystemClock(const ScopedSystemClock&) = delete;
  ScopedSystemClock& operator=(const ScopedSystemClock&) = delete;
  void Advance(LONGLONG ticks100ns) { AdvanceSystemClock(ticks100ns); }
};

// ---------------------------------------------------------------------------
// Monotonic clock (QueryPerformanceCounter, GetTickCount64, GetTickCount, timed waits)
// ---------------------------------------------------------------------------
// While frozen, the clock stands still and every wait of the layer with a finite time-out
// (WaitForSingleObject/Ex, on any waitable handle) measures it on this clock: it times out only
// once the clock has been moved to or past its deadline, never by real time, and still ends at
// once when its object is signalled; a time-out of 0 polls. A wait's deadline is the clock's
// reading when it began plus its time-out, so setting the clock, or going back to the real one,
// makes every pending wait compare that deadline with the new reading. Sleep stays real.

// Freezes the clock at `nanoseconds` (QueryPerformanceCounter reads nanoseconds / 100).
void SetMonotonicClock(ULONGLONG nanoseconds);
// Moves a frozen clock forward; freezes it at the real reading first if needed.
void AdvanceMonotonicClock(ULONGLONG nanoseconds);
// Back to the real clock.
void UseRealMonotonicClock();
// Returns once at least `count` timed waits (finite, non-zero time-out, object not yet
// signalled) are pending, counted from their start until they return. Their deadlines are fixed
// by then, so a test can move the clock knowing which waits it moves past.
void WaitForMonotonicClockWaiters(std::size_t count);

// Freezes the clock for one scope (where it stands, or at a given reading) and returns to the
// real clock afterwards.
class ScopedMonotonicClock {
 public:
  ScopedMonotonicClock() { AdvanceMonotonicClock(0); }
  explicit ScopedMonotonicClock(ULONGLONG nanoseconds) { SetMonotonicClock(nanoseconds); }
  ~ScopedMonotonicClock() { UseRealMonotonicClock(); }
  ScopedMonotonicClock(const ScopedMonotonicClock&) = delete;
  ScopedMonotonicClock& operator=(const ScopedMonotonicClock&) = delete;
  void Advance(ULONGLONG nanoseconds) { AdvanceMonotonicClock(nanoseconds); }
  void AdvanceMilliseconds(ULONGLONG milliseconds) { AdvanceMonotonicClock(milliseconds * 1000000u); }
};

// ---------------------------------------------------------------------------
// Debug output (OutputDebugStringA/W)
// ---------------------------------------------------------------------------

// While capturing, debug output is kept in memory (as UTF-8) instead of going to its usual place.
void StartDebugCapture();
void StopDebugCapture();
// Returns everything captured so far and clears it.
std::string TakeDebugOutput();
std::u16string TakeDebugOutputW();

class ScopedDebugCapture {
 public:
  ScopedDebugCapture() { StartDebugCapture(); }
  ~ScopedDebugCapture() { StopDebugCapture(); }
  ScopedDebugCapture(const ScopedDebugCapture&) = delete;
  ScopedDebugCapture& operator=(const ScopedDebugCapture&) = delete;
  std::string Take() { return TakeDebugOutput(); }
  std::u16string TakeW() { return TakeDebugOutputW(); }
};

// ---------------------------------------------------------------------------
// Failure injection
// ---------------------------------------------------------------------------
// The next `count` calls of the named function (from any thread) fail with `error`, as the
// real function reports failure (null handle, FALSE, WAIT_FAILED, ...) with GetLastError() == error.
// Names: "HeapCreate", "HeapAlloc", "HeapReAlloc", "CreateSemaphoreW", "CreateEventW",
// "WaitForSingleObject" (covers WaitForSingleObjectEx), "ReleaseSemaphore", "SetEvent",
// "ResetEvent", "_beginthreadex", "CloseHandle", "DuplicateHandle", "TlsAlloc", "TlsSetValue",
// "ExpandEnvironmentStringsW", "GetEnvironmentVariableW", "SetEnvironmentVariableW",
// "GetTimeZoneInformation" (returns TIME_ZONE_ID_INVALID), "GetTimeZoneInformationForYear",
// "FileTimeToLocalFileTime", "GetComputerNameExW", "GetComputerNameW", "RtlGetVersion" (returns
// STATUS_UNSUCCESSFUL; the error is only its last error), "OpenThreadToken",
// "ImpersonateLoggedOnUser", "GetTokenInformation", "IsValidSid", "CopySid", "LookupAccountSidW",
// "CoRegisterClassObject" and "RegisterTypeLib" (both return HRESULT_FROM_WIN32(error)),
// "GetLocaleInfoW", "GetDateFormatW", "GetTimeFormatW",
// and the file functions below. A later call for the same name replaces the earlier one.
void FailNext(std::string_view function, DWORD error, unsigned count = 1);
// Cancels pending failures of one function.
void ClearFailure(std::string_view function);
// Cancels every pending failure and abandoned wait.
void ClearAllFailures();
// How many injected failures of the named function are still pending.
unsigned PendingFailures(std::string_view function);

// Arms a failure for one scope; pending failures of that function are cancelled on exit.
class ScopedFailure {
 public:
  ScopedFailure(std::string_view function, DWORD error, unsigned count = 1) : function_(function) {
    FailNext(function_, error, count);
  }
  ~ScopedFailure() { ClearFailure(function_); }
  ScopedFailure(const ScopedFailure&) = delete;
  ScopedFailure& operator=(const ScopedFailure&) = delete;

 private:
  std::string function_;
};

// The next wait (WaitForSingleObject/Ex) returns WAIT_ABANDONED at once without taking the
// object's signal. With a handle, only a wait on that handle is affected; null means any wait.
void AbandonNextWait(HANDLE handle = nullptr);

// ---------------------------------------------------------------------------
// System modules (GetProcAddress on "ntdll.dll", "kernel32.dll", "advapi32.dll")
// ---------------------------------------------------------------------------
// Makes GetProcAddress answer null with 127 for one emulated function, so callers reach their
// fallback. Module names compare without regard to case, with or without ".dll"; a module or
// function that GetProcAddress does not serve aborts.
void HideSystemFunction(std::string_view module, std::string_view function);
void ShowSystemFunction(std::string_view module, std::string_view function);
void ShowAllSystemFunctions();

class ScopedHiddenSystemFunction {
 public:
  ScopedHiddenSystemFunction(std::string_view module, std::string_view function)
      : module_(module), function_(function) {
    HideSystemFunction(module_, function_);
  }
  ~ScopedHiddenSystemFunction() { ShowSystemFunction(module_, function_); }
  ScopedHiddenSystemFunction(const ScopedHiddenSystemFunction&) = delete;
  ScopedHiddenSystemFunction& operator=(const ScopedHiddenSystemFunction&) = delete;

 private:
  std::string module_;
  std::string function_;
};

// ---------------------------------------------------------------------------
// Computer name (GetComputerNameW/ExW)
// ---------------------------------------------------------------------------
// Replaces the host name (UTF-8; a dotted name gives the DNS domain). Wins over the environment
// variable PAL_COMPUTER_NAME, which in turn wins over the real host name.
void SetComputerNameOverride(std::string_view name);
void ClearComputerNameOverride();

class ScopedComputerName {
 public:
  explicit ScopedComputerName(std::string_view name) { SetComputerNameOverride(name); }
  ~ScopedComputerName() { ClearComputerNameOverride(); }
  ScopedComputerName(const ScopedComputerName&) = delete;
  ScopedComputerName& operator=(const ScopedComputerName&) = delete;
};

// ---------------------------------------------------------------------------
// Locale patterns (GetLocaleInfoW, GetDateFormatW, GetTimeFormatW)
// ---------------------------------------------------------------------------
// The short-date and time patterns every locale answers; an empty one goes back to its default
// ("M/d/yyyy", "h:mm:ss tt").
void SetLocalePatterns(std::u16string_view shortDate, std::u16string_view timeFormat);

class ScopedLocalePatterns {
 public:
  ScopedLocalePatterns(std::u16string_view shortDate, std::u16string_view timeFormat) {
    SetLocalePatterns(shortDate, timeFormat);
  }
  ~ScopedLocalePatterns() { SetLocalePatterns({}, {}); }
  ScopedLocalePatterns(const ScopedLocalePatterns&) = delete;
  ScopedLocalePatterns& operator=(const ScopedLocalePatterns&) = delete;
};

// ---------------------------------------------------------------------------
// System version (RtlGetVersion, VerifyVersionInfoW) and edition metrics (GetSystemMetrics)
// ---------------------------------------------------------------------------
// Presents a whole version record: major, minor and build numbers, platform id, service-pack
// numbers, suite mask and product type, as RtlGetVersion answers them; or, with a failing status,
// makes RtlGetVersion answer that status. Wins over PAL_WINDOWS_VERSION, which still names the
// processor.
void SetVersionRecord(const OSVERSIONINFOEXW& record, NTSTATUS status = STATUS_SUCCESS);
void UseRealVersionRecord();

class ScopedVersionRecord {
 public:
  explicit ScopedVersionRecord(const OSVERSIONINFOEXW& record, NTSTATUS status = STATUS_SUCCESS) {
    SetVersionRecord(record, status);
  }
  ~ScopedVersionRecord() { UseRealVersionRecord(); }
  ScopedVersionRecord(const ScopedVersionRecord&) = delete;
  ScopedVersionRecord& operator=(const ScopedVersionRecord&) = delete;
};

// Sets what GetSystemMetrics answers for SM_TABLETPC, SM_MEDIACENTER, SM_STARTER or SM_SERVERR2
// (another index aborts); ClearSystemMetrics sets them all back to 0.
void SetSystemMetric(int index, int value);
void ClearSystemMetrics();

// A primary token of another user (close it with CloseHandle); ImpersonateLoggedOnUser takes it.
HANDLE CreateUserToken(DWORD user);

class ScopedSystemMetrics {
 public:
  ScopedSystemMetrics() = default;
  ~ScopedSystemMetrics() { ClearSystemMetrics(); }
  ScopedSystemMetrics(const ScopedSystemMetrics&) = delete;
  ScopedSystemMetrics& operator=(const ScopedSystemMetrics&) = delete;
  void Set(int index, int value) { SetSystemMetric(index, value); }
};

// ---------------------------------------------------------------------------
// Registry store
// ---------------------------------------------------------------------------
// Points the registry at the store in `directory` (created if needed, mode 0700); an empty
// string goes back to the environment's choice (PAL_REGISTRY_DIR, else the per-user default).
// Open keys keep working on the store they were opened in.
void UseRegistryStore(std::string_view directory);
// The directory of the store that new keys open in.
std::string RegistryStoreDirectory();
// Drops the process's connection; the next registry call opens the store again.
void CloseRegistryStore();

// A fresh, empty store in a new temporary directory (or in `directory`, kept) for one scope;
// the previous store comes back afterwards and a temporary directory is removed.
class ScopedRegistryStore {
 public:
  ScopedRegistryStore();
  explicit ScopedRegistryStore(std::string directory);
  ~ScopedRegistryStore();
  ScopedRegistryStore(const ScopedRegistryStore&) = delete;
  ScopedRegistryStore& operator=(const ScopedRegistryStore&) = delete;

  const std::string& Directory() const noexcept { return directory_; }
  // Closes the connection and opens the store again, as a new process would see it.
  void Reopen();

 private:
  std::string directory_;
  std::string previous_;
  bool temporary_;
};

// While alive, registry calls of this thread that start from a predefined root go through a
// connection of their own to the current store's directory, as another process would.
class ScopedRegistryConnection {
 public:
  // Throws std::runtime_error when the store cannot be opened.
  ScopedRegistryConnection();
  ~ScopedRegistryConnection();
  ScopedRegistryConnection(const ScopedRegistryConnection&) = delete;
  ScopedRegistryConnection& operator=(const ScopedRegistryConnection&) = delete;
};

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------
// Maps a drive letter ('A'-'Z', either case) to a directory (UTF-8, absolute); an empty directory
// drops the mapping. Unmapped drives mean "/".
void SetDriveMapping(char drive, std::string_view directory);
void ClearDriveMappings();

class ScopedDriveMapping {
 public:
  ScopedDriveMapping(char drive, std::string_view directory) : drive_(drive) { SetDriveMapping(drive, directory); }
  ~ScopedDriveMapping() { SetDriveMapping(drive_, {}); }
  ScopedDriveMapping(const ScopedDriveMapping&) = delete;
  ScopedDriveMapping& operator=(const ScopedDriveMapping&) = delete;

 private:
  char drive_;
};

// Failure injection names of the file functions: "CreateFileW", "ReadFile", "WriteFile",
// "SetEndOfFile", "FlushFileBuffers", "GetFullPathNameW", "DeleteFileW", "CreateDirectoryW",
// "MoveFileExW", "IsWow64Process", "Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection",
// "CreateFileMappingW", "MapViewOfFile".

// Makes IsWow64Process answer TRUE (a 32-bit process on 64-bit Windows).
void SetWow64Process(bool wow64);

class ScopedWow64Process {
 public:
  explicit ScopedWow64Process(bool wow64) { SetWow64Process(wow64); }
  ~ScopedWow64Process() { SetWow64Process(false); }
  ScopedWow64Process(const ScopedWow64Process&) = delete;
  ScopedWow64Process& operator=(const ScopedWow64Process&) = delete;
};

// ---------------------------------------------------------------------------
// Memory status (GlobalMemoryStatusEx, GlobalMemoryStatus)
// ---------------------------------------------------------------------------
// Replaces the total physical memory that both report (the available memory is cut to it).
// Failure injection names of the memory functions: "VirtualAlloc", "GlobalMemoryStatusEx"; of the
// clipboard: "OpenClipboard".
void SetTotalPhysicalMemory(ULONGLONG bytes);
void UseRealTotalPhysicalMemory();

class ScopedTotalPhysicalMemory {
 public:
  explicit ScopedTotalPhysicalMemory(ULONGLONG bytes) { SetTotalPhysicalMemory(bytes); }
  ~ScopedTotalPhysicalMemory() { UseRealTotalPhysicalMemory(); }
  ScopedTotalPhysicalMemory(const ScopedTotalPhysicalMemory&) = delete;
  ScopedTotalPhysicalMemory& operator=(const ScopedTotalPhysicalMemory&) = delete;
};

// ---------------------------------------------------------------------------
// Thread message queues
// ---------------------------------------------------------------------------
// The messages waiting in a thread's queue; false (and 0) for a thread without a queue. A test
// that posts behind a message and waits for the queue to empty knows the earlier one was taken.
bool QueuedMessages(DWORD thread, std::size_t& count);

// ---------------------------------------------------------------------------
// The certificate viewer's calls (CryptUIDlgViewCertificateA) since the last take, oldest first.
struct CertificateView {
  std::vector<BYTE> certificate;
  void* parent = nullptr;
};
std::vector<CertificateView> TakeCertificateViews();

// ---------------------------------------------------------------------------
// Process id (GetCurrentProcessId)
// ---------------------------------------------------------------------------
// Fixes the id GetCurrentProcessId answers (0: the real one again).
void SetProcessId(DWORD processId);
void UseRealProcessId();

class ScopedProcessId {
 public:
  explicit ScopedProcessId(DWORD processId) { SetProcessId(processId); }
  ~ScopedProcessId() { UseRealProcessId(); }
  ScopedProcessId(const ScopedProcessId&) = delete;
  ScopedProcessId& operator=(const ScopedProcessId&) = delete;
};

}  // namespace pal::test
#pragma GCC visibility pop
