#pragma once
// One 32-bit value of a thread's information (I/O priority, memory priority) through ntdll.

#include <component/uvo/rtl/result.h>
#include <component/uvo/system/base/startup_statics.h>

#include <pal/windows.h>

#include <cstdint>

namespace uvo::windows {

// Reads one value with a 4-byte buffer through the start-up statics' NtQueryInformationThread.
// eNotSupported for an information class the system does not know; other failures are the mapped
// Windows error of the status, or eUnspecified when RtlNtStatusToDosError (or the query itself) is
// missing. On failure `value` keeps what the caller put there.
result_t QueryThreadInformationValue(HANDLE thread, ULONG informationClass, std::uint32_t& value) noexcept;
// The same with given statics (tests pass what hidden functions give).
result_t QueryThreadInformationValue(const system::StartupStatics& statics, HANDLE thread, ULONG informationClass,
                                     std::uint32_t& value) noexcept;

}  // namespace uvo::windows
