#pragma once
// What the running system is: family, version, processor and product, collected once per process.
//
// A Windows system is described from RtlGetVersion, the native system information and the product
// information. On Linux the host describes itself through the Windows layer's
// PalGetHostSystemInfo (the kernel's version and the processor), unless PAL_WINDOWS_VERSION
// presents a Windows system, which is then described as above.

#include <component/uvo/rtl/result.h>

#include <cstdint>

namespace uvo::system {

// Family codes: readers take kOsPlatformMacOs as macOS and every code but Windows's as Linux.
inline constexpr std::uint32_t kOsPlatformWindows = 0;
inline constexpr std::uint32_t kOsPlatformLinux = 1;
inline constexpr std::uint32_t kOsPlatformMacOs = 3;

// Processor codes. ARM64 is reported for Linux hosts only: on Windows it is "other".
inline constexpr std::uint32_t kOsArchitectureX86 = 0;
inline constexpr std::uint32_t kOsArchitectureX64 = 1;
inline constexpr std::uint32_t kOsArchitectureIa64 = 2;
inline constexpr std::uint32_t kOsArchitectureArm = 3;
inline constexpr std::uint32_t kOsArchitectureArm64 = 4;
inline constexpr std::uint32_t kOsArchitectureOther = 7;

struct OsInfo {
  std::uint32_t platform = 0;
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
  std::uint32_t buildNumber = 0;
  std::uint32_t servicePackMajor = 0;
  std::uint32_t updateBuildRevision = 0;
  std::uint32_t architecture = 0;
  // 0 for a workstation product, 1 for a server or domain controller (and for Linux hosts).
  std::uint32_t isServer = 0;
  // GetProductInfo's answer; 0 when not available.
  std::uint32_t productType = 0;
};

struct OsInfoQuery {
  result_t result = eUnspecified;
  OsInfo info;
};

// Asks the system now, with no process-wide state (tests present several systems in one process).
OsInfoQuery QueryOsInfo() noexcept;

// The first successful collection of the process, copied to `info`; until one succeeds, each call
// collects again. On failure `info` is left untouched and the version query's code is returned.
result_t GetOsInfo(OsInfo& info) noexcept;

// The "UBR" value of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion (64-bit view) when it is a
// REG_DWORD of exactly 4 bytes, else 0. QueryUpdateBuildRevision asks now; GetUpdateBuildRevision
// asks once per process.
std::uint32_t QueryUpdateBuildRevision() noexcept;
std::uint32_t GetUpdateBuildRevision() noexcept;

}  // namespace uvo::system
