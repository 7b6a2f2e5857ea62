// The one path from the test hooks library (libpal_test_hooks.so) into the layer. Only the test
// build of libpal.so (PAL_TEST_SEAMS) holds the table, and exports none of it: when it loads, it
// hands the table below to the hooks library, whose attach function it references weakly, so a
// process without that library sees a null symbol and the hooks stay unreachable.
#pragma once

#include <pal/windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pal::detail {

struct TestSeam {
  void (*setSystemClock)(ULONGLONG fileTime);
  void (*advanceSystemClock)(LONGLONG ticks100ns);
  void (*useRealSystemClock)();
  void (*setMonotonicClock)(ULONGLONG nanoseconds);
  void (*advanceMonotonicClock)(ULONGLONG nanoseconds);
  void (*useRealMonotonicClock)();
  void (*waitForMonotonicClockWaiters)(std::size_t count);

  void (*setDebugCapture)(bool capturing);
  std::string (*takeDebugOutput)();

  // ERROR_SUCCESS, or ERROR_PROC_NOT_FOUND for a name that no function checks.
  DWORD (*failNext)(std::string_view function, DWORD error, unsigned count);
  DWORD (*pendingFailures)(std::string_view function, unsigned& count);
  void (*clearAllFailures)();
  void (*abandonNextWait)(HANDLE handle);

  // ERROR_SUCCESS, ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND.
  DWORD (*setSystemFunctionHidden)(std::string_view module, std::string_view function, bool hidden);
  void (*showAllSystemFunctions)();

  void (*setComputerNameOverride)(std::string_view name);
  void (*clearComputerNameOverride)();

  // An empty directory goes back to the environment's choice.
  void (*useRegistryStore)(std::string_view directory);
  std::string (*registryStoreDirectory)();
  // The directory a test chose, or "" when none.
  std::string (*registryStoreOverride)();
  void (*closeRegistryStore)();
  // A connection of this thread's own to the current store (ERROR_SUCCESS or the store's error).
  LSTATUS (*pushThreadRegistryConnection)();
  void (*popThreadRegistryConnection)();

  void (*setDriveMapping)(char drive, std::string_view directory);
  void (*clearDriveMappings)();
  void (*setWow64Process)(bool wow64);
  // 0 goes back to the real total.
  void (*setTotalPhysicalMemory)(ULONGLONG bytes);

  // 0 goes back to the real process id.
  void (*setProcessId)(DWORD processId);

  // Null goes back to the presented version; a non-zero status makes RtlGetVersion fail with it.
  void (*setVersionRecord)(const OSVERSIONINFOEXW* record, NTSTATUS status);
  // Index SM_TABLETPC to SM_SERVERR2; ERROR_INVALID_PARAMETER for another.
  DWORD (*setSystemMetric)(int index, int value);
  void (*clearSystemMetrics)();

  // A primary token of the user; null (with the last error) when the handle table is full.
  HANDLE (*createUserToken)(DWORD user);

  // False for a thread without a message queue.
  bool (*queuedMessages)(DWORD thread, std::size_t& count);

  // The locale's short-date and time patterns; an empty one goes back to its default.
  void (*setLocalePatterns)(std::u16string_view shortDate, std::u16string_view timeFormat);
  // The certificate viewer's calls since the last take, oldest first: the certificate's bytes and
  // the parent window of each.
  void (*takeCertificateViews)(std::vector<std::vector<BYTE>>& certificates, std::vector<void*>& parents);
};

// The hooks of each part of the layer, gathered into the table by test_seam.cpp.
namespace seam {
void SetSystemClock(ULONGLONG fileTime);
void AdvanceSystemClock(LONGLONG ticks100ns);
void UseRealSystemClock();
void SetMonotonicClock(ULONGLONG nanoseconds);
void AdvanceMonotonicClock(ULONGLONG nanoseconds);
void UseRealMonotonicClock();
void WaitForMonotonicClockWaiters(std::size_t count);
void SetDebugCapture(bool capturing);
std::string TakeDebugOutput();
DWORD FailNext(std::string_view function, DWORD error, unsigned count);
DWORD PendingFailures(std::string_view function, unsigned& count);
void ClearAllFailures();
void AbandonNextWait(HANDLE handle);
DWORD SetSystemFunctionHidden(std::string_view module, std::string_view function, bool hidden);
void ShowAllSystemFunctions();
void SetComputerNameOverride(std::string_view name);
void ClearComputerNameOverride();
void UseRegistryStore(std::string_view directory);
std::string RegistryStoreDirectory();
std::string RegistryStoreOverride();
void CloseRegistryStore();
LSTATUS PushThreadRegistryConnection();
void PopThreadRegistryConnection();
void SetDriveMapping(char drive, std::string_view directory);
void ClearDriveMappings();
void SetWow64Process(bool wow64);
void SetTotalPhysicalMemory(ULONGLONG bytes);
void SetProcessId(DWORD processId);
void SetVersionRecord(const OSVERSIONINFOEXW* record, NTSTATUS status);
DWORD SetSystemMetric(int index, int value);
void ClearSystemMetrics();
HANDLE CreateUserToken(DWORD user);
bool QueuedMessages(DWORD thread, std::size_t& count);
void SetLocalePatterns(std::u16string_view shortDate, std::u16string_view timeFormat);
void TakeCertificateViews(std::vector<std::vector<BYTE>>& certificates, std::vector<void*>& parents);
}  // namespace seam

}  // namespace pal::detail

// Defined by the test hooks library only.
extern "C" __attribute__((weak, visibility("default"))) void pal_attach_test_hooks(const pal::detail::TestSeam* seam);
