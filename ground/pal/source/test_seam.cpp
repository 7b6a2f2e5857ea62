/*
 * Collects the seam functions of the layer into one constant table and passes its address to the
 * test hooks library while this library is being loaded. From then on the hooks call through the
 * table's pointers, so none of the seam functions has to be exported by name.
 */
#include "test_seam.h"

namespace pal::detail {

namespace {

// Constant-initialised, so it is complete before the initialiser below passes its address on, and
// it has static storage, so the pointer the hooks keep stays good while this library is loaded.
// The entries must follow the field order of TestSeam; a field left out would compile as a null
// pointer and crash the hook that calls it.
constexpr TestSeam kSeam{
    .setSystemClock = seam::SetSystemClock,
    .advanceSystemClock = seam::AdvanceSystemClock,
    .useRealSystemClock = seam::UseRealSystemClock,
    .setMonotonicClock = seam::SetMonotonicClock,
    .advanceMonotonicClock = seam::AdvanceMonotonicClock,
    .useRealMonotonicClock = seam::UseRealMonotonicClock,
    .waitForMonotonicClockWaiters = seam::WaitForMonotonicClockWaiters,
    .setDebugCapture = seam::SetDebugCapture,
    .takeDebugOutput = seam::TakeDebugOutput,
    .failNext = seam::FailNext,
    .pendingFailures = seam::PendingFailures,
    .clearAllFailures = seam::ClearAllFailures,
    .abandonNextWait = seam::AbandonNextWait,
    .setSystemFunctionHidden = seam::SetSystemFunctionHidden,
    .showAllSystemFunctions = seam::ShowAllSystemFunctions,
    .setComputerNameOverride = seam::SetComputerNameOverride,
    .clearComputerNameOverride = seam::ClearComputerNameOverride,
    .useRegistryStore = seam::UseRegistryStore,
    .registryStoreDirectory = seam::RegistryStoreDirectory,
    .registryStoreOverride = seam::RegistryStoreOverride,
    .closeRegistryStore = seam::CloseRegistryStore,
    .pushThreadRegistryConnection = seam::PushThreadRegistryConnection,
    .popThreadRegistryConnection = seam::PopThreadRegistryConnection,
    .setDriveMapping = seam::SetDriveMapping,
    .clearDriveMappings = seam::ClearDriveMappings,
    .setWow64Process = seam::SetWow64Process,
    .setTotalPhysicalMemory = seam::SetTotalPhysicalMemory,
    .setProcessId = seam::SetProcessId,
    .setVersionRecord = seam::SetVersionRecord,
    .setSystemMetric = seam::SetSystemMetric,
    .clearSystemMetrics = seam::ClearSystemMetrics,
    .createUserToken = seam::CreateUserToken,
    .queuedMessages = seam::QueuedMessages,
    .setLocalePatterns = seam::SetLocalePatterns,
    .takeCertificateViews = seam::TakeCertificateViews,
};

// The hooks library depends on libpal.so, so it is mapped before this runs; it only stores the
// pointer, which needs none of its own initialisation.
[[maybe_unused]] const bool g_attached = [] {
  if (pal_attach_test_hooks != nullptr) pal_attach_test_hooks(&kSeam);
  // The value carries no meaning; the variable exists so that the lambda runs at load time.
  return true;
}();

}  // namespace

}  // namespace pal::detail
