// The test hooks over the layer's seam. libpal.so hands the seam over when it loads (see
// source/test_seam.h); every hook goes through it.
#include <pal/test_hooks.h>

#include "internal.h"
#include "test_seam.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// Constant initialisation matters here: libpal.so may attach while the program is still loading,
// and a later dynamic initialiser in this file would wipe the pointer. Null means that nothing has
// attached yet. The pointer is borrowed, so the table must outlive the last hook call.
constinit std::atomic<const pal::detail::TestSeam*> g_seam{nullptr};

// The acquire load pairs with the release store in pal_attach_test_hooks, so a thread that sees
// the pointer also sees the table's contents. Null ends the program, so callers can use the
// reference unchecked.
const pal::detail::TestSeam& Seam() {
  const pal::detail::TestSeam* seam = g_seam.load(std::memory_order_acquire);
  if (seam == nullptr) {
    std::fputs("pal test hooks: libpal.so has not attached its seam\n", stderr);
    std::abort();
  }
  return *seam;
}

// A hook that names something the layer does not know would test nothing: stop the program.
void Refuse(std::string_view hook, std::string_view name, DWORD error) {
  // A string_view need not end in a null character, so each text is printed with an explicit
  // length, which printf takes as an int.
  std::fprintf(stderr, "pal test hooks: %.*s refuses \"%.*s\" (error %u): the layer has no such function\n",
               static_cast<int>(hook.size()), hook.data(), static_cast<int>(name.size()), name.data(),
               static_cast<unsigned>(error));
  std::abort();
}

// TMPDIR counts when it is an absolute path; unset, empty or relative values fall back to /tmp.
// mkdtemp overwrites the six X's in place, so pattern itself becomes the name of the new
// directory.
std::string MakeTemporaryDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/pal-registry-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary registry directory");
  return pattern;
}

}  // namespace

// C linkage keeps the symbol name unmangled, and default visibility exports it even in a build
// that hides symbols by default.
extern "C" __attribute__((visibility("default"))) void pal_attach_test_hooks(const pal::detail::TestSeam* seam) {
  g_seam.store(seam, std::memory_order_release);
}

namespace pal::test {

void SetSystemClock(ULONGLONG fileTime) {
  Seam().setSystemClock(fileTime);
}

// The step is signed, so the clock can also go back. Advancing a running clock freezes it at the
// advanced time until UseRealSystemClock.
void AdvanceSystemClock(LONGLONG ticks100ns) {
  Seam().advanceSystemClock(ticks100ns);
}

void UseRealSystemClock() {
  Seam().useRealSystemClock();
}

void SetMonotonicClock(ULONGLONG nanoseconds) {
  Seam().setMonotonicClock(nanoseconds);
}

void AdvanceMonotonicClock(ULONGLONG nanoseconds) {
  Seam().advanceMonotonicClock(nanoseconds);
}

void UseRealMonotonicClock() {
  Seam().useRealMonotonicClock();
}

void WaitForMonotonicClockWaiters(std::size_t count) {
  Seam().waitForMonotonicClockWaiters(count);
}

void StartDebugCapture() {
  Seam().setDebugCapture(true);
}

void StopDebugCapture() {
  Seam().setDebugCapture(false);
}

// Taking also empties the capture: a second call with no output in between returns an empty
// string.
std::string TakeDebugOutput() {
  return Seam().takeDebugOutput();
}

// This drains the same UTF-8 text as TakeDebugOutput, so a piece of output reaches one of the two,
// not both. A lone surrogate written by the program comes back as U+FFFD.
std::u16string TakeDebugOutputW() {
  return pal::detail::Utf8ToUtf16(TakeDebugOutput());
}

// The count is shared by all threads of the process. ERROR_SUCCESS from the seam means that the
// name was accepted; any other value is the reason for refusal and ends the program.
void FailNext(std::string_view function, DWORD error, unsigned count) {
  if (const DWORD refused = Seam().failNext(function, error, count); refused != ERROR_SUCCESS) {
    Refuse("FailNext", function, refused);
  }
}

// A count of 0 cancels what is left. An unknown name therefore stops with a message that names
// FailNext, not ClearFailure.
void ClearFailure(std::string_view function) {
  FailNext(function, ERROR_SUCCESS, 0);
}

// This cancels waits armed by AbandonNextWait as well as failures armed by FailNext.
void ClearAllFailures() {
  Seam().clearAllFailures();
}

unsigned PendingFailures(std::string_view function) {
  unsigned count = 0;
  if (const DWORD refused = Seam().pendingFailures(function, count); refused != ERROR_SUCCESS) {
    Refuse("PendingFailures", function, refused);
  }
  return count;
}

void AbandonNextWait(HANDLE handle) {
  Seam().abandonNextWait(handle);
}

void HideSystemFunction(std::string_view module, std::string_view function) {
  if (const DWORD refused = Seam().setSystemFunctionHidden(module, function, true); refused != ERROR_SUCCESS) {
    // Refuse takes one name, so the two are joined, as in "kernel33.dll!GetLastError". The
    // temporary string lives until the call ends, which keeps the view valid.
    Refuse("HideSystemFunction", std::string(module) + "!" + std::string(function), refused);
  }
}

void ShowSystemFunction(std::string_view module, std::string_view function) {
  if (const DWORD refused = Seam().setSystemFunctionHidden(module, function, false); refused != ERROR_SUCCESS) {
    Refuse("ShowSystemFunction", std::string(module) + "!" + std::string(function), refused);
  }
}

void ShowAllSystemFunctions() {
  Seam().showAllSystemFunctions();
}

void SetVersionRecord(const OSVERSIONINFOEXW& record, NTSTATUS status) {
  Seam().setVersionRecord(&record, status);
}

void UseRealVersionRecord() {
  // A null record selects the real version.
  Seam().setVersionRecord(nullptr, STATUS_SUCCESS);
}

void SetSystemMetric(int index, int value) {
  const DWORD error = Seam().setSystemMetric(index, value);
  if (error != ERROR_SUCCESS) Refuse("SetSystemMetric", std::to_string(index), error);
}

void ClearSystemMetrics() {
  Seam().clearSystemMetrics();
}

HANDLE CreateUserToken(DWORD user) { return Seam().createUserToken(user); }

// For a thread without a queue the result is false and count becomes 0.
bool QueuedMessages(DWORD thread, std::size_t& count) { return Seam().queuedMessages(thread, count); }

std::vector<CertificateView> TakeCertificateViews() {
  std::vector<std::vector<BYTE>> certificates;
  std::vector<void*> parents;
  Seam().takeCertificateViews(certificates, parents);
  std::vector<CertificateView> views;
  // The two vectors are parallel: entry i of each describes the same certificate. The loop is
  // bounded by certificates alone, so the seam must fill parents to the same length. The bytes are
  // moved out, which leaves certificates with emptied entries.
  for (std::size_t i = 0; i < certificates.size(); ++i) views.push_back({std::move(certificates[i]), parents[i]});
  return views;
}

void SetComputerNameOverride(std::string_view name) {
  Seam().setComputerNameOverride(name);
}

void ClearComputerNameOverride() {
  Seam().clearComputerNameOverride();
}

void SetLocalePatterns(std::u16string_view shortDate, std::u16string_view timeFormat) {
  Seam().setLocalePatterns(shortDate, timeFormat);
}

void UseRegistryStore(std::string_view directory) {
  Seam().useRegistryStore(directory);
}

std::string RegistryStoreDirectory() {
  return Seam().registryStoreDirectory();
}

void CloseRegistryStore() {
  Seam().closeRegistryStore();
}

// The earlier override is read before the body replaces it. If no directory can be made, the
// exception leaves the current store as it was.
ScopedRegistryStore::ScopedRegistryStore()
    : directory_(MakeTemporaryDirectory()), previous_(Seam().registryStoreOverride()), temporary_(true) {
  UseRegistryStore(directory_);
}

// The directory belongs to the caller and stays on disk afterwards, so a later scope can open the
// same data.
ScopedRegistryStore::ScopedRegistryStore(std::string directory)
    : directory_(std::move(directory)), previous_(Seam().registryStoreOverride()), temporary_(false) {
  UseRegistryStore(directory_);
}

ScopedRegistryStore::~ScopedRegistryStore() {
  // The layer is switched away first, so the directory is no longer the selected store when it is
  // deleted. Nested scopes must end in reverse order, or an outer store would be replaced too
  // early.
  UseRegistryStore(previous_);
  if (temporary_) {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

void ScopedRegistryStore::Reopen() {
  CloseRegistryStore();
}

ScopedRegistryConnection::ScopedRegistryConnection() {
  // Throwing here means the destructor will not run, so a failed push is not followed by a pop.
  if (Seam().pushThreadRegistryConnection() != ERROR_SUCCESS) {
    throw std::runtime_error("cannot open a second registry connection");
  }
}

ScopedRegistryConnection::~ScopedRegistryConnection() {
  Seam().popThreadRegistryConnection();
}

void SetDriveMapping(char drive, std::string_view directory) {
  Seam().setDriveMapping(drive, directory);
}

void ClearDriveMappings() {
  Seam().clearDriveMappings();
}

void SetWow64Process(bool wow64) {
  Seam().setWow64Process(wow64);
}

void SetTotalPhysicalMemory(ULONGLONG bytes) {
  Seam().setTotalPhysicalMemory(bytes);
}

void UseRealTotalPhysicalMemory() {
  // Zero is the value for "use the real size", so SetTotalPhysicalMemory(0) does the same.
  Seam().setTotalPhysicalMemory(0);
}

void SetProcessId(DWORD processId) {
  Seam().setProcessId(processId);
}

void UseRealProcessId() {
  // Zero again means the real value, so a process id of 0 cannot be simulated.
  Seam().setProcessId(0);
}

}  // namespace pal::test
