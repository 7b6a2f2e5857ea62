#pragma once
// The operating system's version, as ntdll's RtlGetVersion reports it, asked once per process.

#include <component/uvo/rtl/result.h>

#include <pal/windows.h>

namespace uvo::system {

// One version query's outcome: 0 with the filled record; the result code of the Windows error when
// ntdll or its RtlGetVersion cannot be found; eUnspecified (0x8000004B) when RtlGetVersion fails.
struct OsVersionQuery {
  result_t result = eUnspecified;
  RTL_OSVERSIONINFOEXW record{};
};

// Asks the system now, without the process-wide cache (tests query with RtlGetVersion hidden).
OsVersionQuery QueryOsVersion() noexcept;

// Runs QueryOsVersion the first time (thread-safe) and returns its result on every call, failures
// included: nothing queries again.
result_t GetOsVersionInfo() noexcept;

// The process-wide record of that query (asking first when nobody has); all zeros unless
// GetOsVersionInfo() gives 0.
const RTL_OSVERSIONINFOEXW& OsVersionInfo() noexcept;

}  // namespace uvo::system
