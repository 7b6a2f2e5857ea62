/*
 * Answers queries and changes of a thread's I/O and memory priority and translates NTSTATUS codes
 * to Win32 errors. Both thread calls check class, length and buffer in that order before they look
 * at the handle, then split by class. Memory priority goes to the thread object behind the handle,
 * while I/O priority goes straight to the kernel and works through the calling thread's pseudo
 * handle only.
 */
#include "internal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The thread information the framework asks ntdll for: I/O and memory priorities. I/O priority
// maps to the Linux I/O scheduling class of the calling thread; Linux has no per-thread memory
// priority, so the thread object keeps it, for any thread handle.

namespace pal::detail {

namespace {

// Windows IO_PRIORITY_HINT and memory priority values.
constexpr ULONG kIoPriorityVeryLow = 0;
constexpr ULONG kIoPriorityLow = 1;
constexpr ULONG kIoPriorityNormal = 2;
constexpr ULONG kIoPriorityHigh = 3;

// Linux ioprio encoding.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassRealTime = 1;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioLowestBestEffortLevel = 7;
constexpr int kIoprioDefaultBestEffortLevel = 4;

int IoprioValue(int ioClass, int level) noexcept {
  // The class sits above bit 13 and the level below it: best effort (2) at level 7 gives 16384 + 7
  // = 16391.
  return (ioClass << kIoprioClassShift) | level;
}

bool IsCurrentThread(HANDLE handle) noexcept {
  return handle == CurrentThreadPseudoHandle();
}

// Answer for a handle that is not the calling thread's pseudo handle.
NTSTATUS ForeignThreadStatus(HANDLE handle) noexcept {
  // A real thread handle gets STATUS_NOT_SUPPORTED, even one that refers to the calling thread; a
  // handle that is unknown or of another kind is invalid.
  const std::shared_ptr<KernelObject> object = LookupHandle(handle);
  return object && object->Kind() == ObjectKind::Thread ? STATUS_NOT_SUPPORTED : STATUS_INVALID_HANDLE;
}

ULONG CurrentIoPriority() noexcept {
  // With this "who" kind, id 0 means the calling thread.
  const long value = syscall(SYS_ioprio_get, kIoprioWhoProcess, 0);
  // A failed query is not reported; the caller sees normal priority.
  if (value < 0) return kIoPriorityNormal;
  const int ioClass = static_cast<int>(value) >> kIoprioClassShift;
  // The mask keeps the low 13 bits, so 16391 splits into class 2 and level 7, which reads back as
  // low.
  const int level = static_cast<int>(value) & ((1 << kIoprioClassShift) - 1);
  if (ioClass == kIoprioClassIdle) return kIoPriorityVeryLow;
  if (ioClass == kIoprioClassRealTime) return kIoPriorityHigh;
  if (ioClass == kIoprioClassBestEffort && level == kIoprioLowestBestEffortLevel) return kIoPriorityLow;
  // Takes in best effort at levels other than 7 and threads that never had a class set.
  return kIoPriorityNormal;
}

NTSTATUS SetCurrentIoPriority(ULONG priority) noexcept {
  int value = 0;
  switch (priority) {
    case kIoPriorityVeryLow:
      value = IoprioValue(kIoprioClassIdle, 0);
      break;
    case kIoPriorityLow:
      value = IoprioValue(kIoprioClassBestEffort, kIoprioLowestBestEffortLevel);
      break;
    case kIoPriorityNormal:
      value = IoprioValue(kIoprioClassBestEffort, kIoprioDefaultBestEffortLevel);
      break;
    // High priority ends up here as well: it can be reported for a real-time thread but not set.
    default:
      return STATUS_INVALID_PARAMETER;
  }
  if (syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, value) != 0)
    return errno == EPERM ? STATUS_ACCESS_DENIED : STATUS_UNSUCCESSFUL;
  return STATUS_SUCCESS;
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

NTSTATUS WINAPI NtQueryInformationThread(HANDLE ThreadHandle, ULONG ThreadInformationClass, PVOID ThreadInformation,
                                         ULONG ThreadInformationLength, PULONG ReturnLength) {
  if (ThreadInformationClass != ThreadIoPriority && ThreadInformationClass != ThreadPagePriority)
    return STATUS_INVALID_INFO_CLASS;
  // The length must match exactly; a larger buffer is refused too.
  if (ThreadInformationLength != sizeof(ULONG)) return STATUS_INFO_LENGTH_MISMATCH;
  if (ThreadInformation == nullptr) return STATUS_ACCESS_VIOLATION;
  ULONG value = 0;
  if (ThreadInformationClass == ThreadPagePriority) {
    // Goes through the thread object, so handles of other threads work here, unlike in the I/O
    // branch.
    const NTSTATUS status = QueryThreadMemoryPriority(ThreadHandle, value);
    if (status != STATUS_SUCCESS) return status;
  } else {
    if (!IsCurrentThread(ThreadHandle)) return ForeignThreadStatus(ThreadHandle);
    value = CurrentIoPriority();
  }
  // Copied bytewise, so the caller's buffer needs no ULONG alignment. The buffer and ReturnLength
  // are written on success only.
  std::memcpy(ThreadInformation, &value, sizeof value);
  if (ReturnLength != nullptr) *ReturnLength = sizeof value;
  return STATUS_SUCCESS;
}

NTSTATUS WINAPI NtSetInformationThread(HANDLE ThreadHandle, ULONG ThreadInformationClass, PVOID ThreadInformation,
                                       ULONG ThreadInformationLength) {
  if (ThreadInformationClass != ThreadIoPriority && ThreadInformationClass != ThreadPagePriority)
    return STATUS_INVALID_INFO_CLASS;
  if (ThreadInformationLength != sizeof(ULONG)) return STATUS_INFO_LENGTH_MISMATCH;
  if (ThreadInformation == nullptr) return STATUS_ACCESS_VIOLATION;
  ULONG priority = 0;
  std::memcpy(&priority, ThreadInformation, sizeof priority);
  // The range is checked behind this call, after the handle, so a bad handle is reported ahead of
  // a bad priority.
  if (ThreadInformationClass == ThreadPagePriority) return SetThreadMemoryPriority(ThreadHandle, priority);
  if (!IsCurrentThread(ThreadHandle)) return ForeignThreadStatus(ThreadHandle);
  return SetCurrentIoPriority(priority);
}

ULONG WINAPI RtlNtStatusToDosError(NTSTATUS Status) {
  struct Mapping {
    NTSTATUS status;
    ULONG error;
  };
  static constexpr Mapping kMappings[] = {
      {STATUS_SUCCESS, ERROR_SUCCESS},
      {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
      {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
      {STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION},
      {STATUS_INVALID_INFO_CLASS, ERROR_INVALID_PARAMETER},
      {STATUS_INFO_LENGTH_MISMATCH, ERROR_BAD_LENGTH},
      {STATUS_ACCESS_VIOLATION, ERROR_NOACCESS},
      {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
      {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
      {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
      {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
  };
  // The mapping cannot be reversed, since two statuses share ERROR_INVALID_PARAMETER. A status
  // missing from the table falls through to ERROR_MR_MID_NOT_FOUND, so a new status returned above
  // needs its own row.
  for (const Mapping& mapping : kMappings) {
    if (mapping.status == Status) return mapping.error;
  }
  return ERROR_MR_MID_NOT_FOUND;
}
