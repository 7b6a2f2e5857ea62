#pragma once
// One 32-bit value of a thread's information (I/O priority, memory priority) through ntdll.

#include <component/uvo/rtl/result.h>

#include <pal/windows.h>

#include <cstdint>

namespace uvo::windows {

using NtQueryInformationThreadFunction = NTSTATUS(WINAPI*)(HANDLE thread, ULONG informationClass, PVOID information,
                                                           ULONG informationLength, PULONG returnLength);
using RtlNtStatusToDosErrorFunction = ULONG(WINAPI*)(NTSTATUS status);

// The optional ntdll functions the query needs; either may be null.
struct ThreadInformationFunctions {
  NtQueryInformationThreadFunction queryInformationThread = nullptr;
  RtlNtStatusToDosErrorFunction statusToDosError = nullptr;
};

// Looks both functions up now (tests use it to see what hidden functions give).
ThreadInformationFunctions ReadThreadInformationFunctions() noexcept;
// The process's functions, looked up once.
const ThreadInformationFunctions& GetThreadInformationFunctions() noexcept;

// Reads one value with a 4-byte buffer. eNotSupported for an information class the system does not
// know; other failures are the mapped Windows error of the status, or eUnspecified when the status
// cannot be converted. On failure `value` keeps what the caller put there.
result_t QueryThreadInformationValue(HANDLE thread, ULONG informationClass, std::uint32_t& value) noexcept;
result_t QueryThreadInformationValue(const ThreadInformationFunctions& functions, HANDLE thread,
                                     ULONG informationClass, std::uint32_t& value) noexcept;

}  // namespace uvo::windows
