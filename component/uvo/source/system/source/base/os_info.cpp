/*
 * Describes the host operating system in one OsInfo record. Collect first asks the PAL which
 * platform the process runs on, then fills the record from the host data for a non-Windows host,
 * or from the Windows version, processor, product and update revision. QueryOsInfo collects anew
 * on each call. GetOsInfo builds on the process-wide version and revision, publishes one finished
 * record and hands out copies of it; it does not store a failure.
 */
#include <component/uvo/system/base/os_info.h>

#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/system/base/os_version.h>

#include <pal/windows.h>

#include <atomic>

namespace uvo::system {
namespace {

using SystemInfoFunction = void(WINAPI*)(LPSYSTEM_INFO);
using ProductInfoFunction = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);

// GetModuleHandleW adds no reference, so there is nothing to release. Callers must expect null for
// a missing export.
FARPROC Kernel32Function(const char* name) noexcept {
  const HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll");
  return kernel32 == nullptr ? nullptr : GetProcAddress(kernel32, name);
}

std::uint32_t WindowsArchitecture(WORD processor) noexcept {
  switch (processor) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return kOsArchitectureX86;
    case PROCESSOR_ARCHITECTURE_AMD64:
      return kOsArchitectureX64;
    case PROCESSOR_ARCHITECTURE_IA64:
      return kOsArchitectureIa64;
    case PROCESSOR_ARCHITECTURE_ARM:
      return kOsArchitectureArm;
    default:
      return kOsArchitectureOther;
  }
}

std::uint32_t LinuxArchitecture(WORD processor) noexcept {
  // ARM64 gets its own value on this path only; WindowsArchitecture maps it to
  // kOsArchitectureOther.
  return processor == PROCESSOR_ARCHITECTURE_ARM64 ? kOsArchitectureArm64 : WindowsArchitecture(processor);
}

OsInfo DescribeWindows(const RTL_OSVERSIONINFOEXW& version, std::uint32_t revision) noexcept {
  SYSTEM_INFO system{};
  auto getSystemInfo = reinterpret_cast<SystemInfoFunction>(Kernel32Function("GetNativeSystemInfo"));
  // In a 32-bit process on 64-bit Windows the native call reports the real processor, while this
  // fallback reports the emulated one.
  if (getSystemInfo == nullptr) getSystemInfo = &GetSystemInfo;
  getSystemInfo(&system);

  OsInfo info;
  info.platform = kOsPlatformWindows;
  info.majorVersion = version.dwMajorVersion;
  info.minorVersion = version.dwMinorVersion;
  info.buildNumber = version.dwBuildNumber;
  info.servicePackMajor = version.wServicePackMajor;
  info.updateBuildRevision = revision;
  info.architecture = WindowsArchitecture(system.wProcessorArchitecture);
  // Whatever is not a workstation counts as a server, domain controllers included.
  info.isServer = version.wProductType == VER_NT_WORKSTATION ? 0 : 1;
  // A missing export leaves productType at its default; a failed call sets it to 0.
  if (const auto getProductInfo = reinterpret_cast<ProductInfoFunction>(Kernel32Function("GetProductInfo"))) {
    DWORD product = 0;
    info.productType = getProductInfo(info.majorVersion, info.minorVersion, version.wServicePackMajor,
                                      version.wServicePackMinor, &product)
                           ? product
                           : 0;
  }
  return info;
}

OsInfo DescribeLinux(const PAL_HOST_SYSTEM_INFO& host) noexcept {
  OsInfo info;
  info.platform = kOsPlatformLinux;
  info.majorVersion = host.dwMajorVersion;
  info.minorVersion = host.dwMinorVersion;
  info.buildNumber = host.dwBuildNumber;
  info.architecture = LinuxArchitecture(host.wProcessorArchitecture);
  info.isServer = 1;
  return info;
}

// `cached` takes the process-wide version record and revision instead of asking again.
OsInfoQuery Collect(bool cached) noexcept {
  OsInfoQuery query;
  PAL_HOST_SYSTEM_INFO host{};
  if (!PalGetHostSystemInfo(&host)) {
    query.result = ResultFromLastWin32Error();
    return query;
  }
  // Any platform other than Windows takes the Linux description.
  if (host.dwPlatform != PAL_HOST_PLATFORM_WINDOWS) {
    query.info = DescribeLinux(host);
    query.result = sOk;
    return query;
  }
  if (cached) {
    query.result = GetOsVersionInfo();
    // The record is described only after the version query succeeded; on failure info keeps its
    // defaults and the caller sees the error in result.
    if (UVO_SUCCEEDED(query.result)) query.info = DescribeWindows(OsVersionInfo(), GetUpdateBuildRevision());
    return query;
  }
  const OsVersionQuery version = QueryOsVersion();
  query.result = version.result;
  if (UVO_SUCCEEDED(query.result)) query.info = DescribeWindows(version.record, QueryUpdateBuildRevision());
  return query;
}

// Written by one thread at most, and read only after g_isCollected has been seen as true.
OsInfo g_collected;
std::atomic<bool> g_isCollected{false};

}  // namespace

OsInfoQuery QueryOsInfo() noexcept {
  return Collect(false);
}

result_t GetOsInfo(OsInfo& info) noexcept {
  if (!g_isCollected.load(std::memory_order_acquire)) {
    const OsInfoQuery query = Collect(true);
    if (UVO_FAILED(query.result)) return query.result;
    // Racing collectors store the same record; the flag is raised only after a complete one.
    static std::atomic_flag storing = ATOMIC_FLAG_INIT;
    // The flag is not cleared again, so a single thread wins it. A loser may get here while the
    // winner is still copying, so it returns its own local record and does not touch g_collected.
    if (!storing.test_and_set(std::memory_order_acq_rel)) {
      g_collected = query.info;
      // The release store pairs with the acquire load at the top: a thread that sees true also
      // sees the whole record.
      g_isCollected.store(true, std::memory_order_release);
    } else {
      info = query.info;
      return sOk;
    }
  }
  info = g_collected;
  return sOk;
}

std::uint32_t QueryUpdateBuildRevision() noexcept {
  HKEY key = nullptr;
  // KEY_WOW64_64KEY makes a 32-bit process read the 64-bit registry view instead of the redirected
  // one.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return 0;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status = RegQueryValueExW(key, u"UBR", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  // A missing value, another type or another size yields 0, so 0 also stands for an unknown
  // revision.
  return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) ? value : 0;
}

std::uint32_t GetUpdateBuildRevision() noexcept {
  // The first answer stays for the life of the process, including a 0 from a failed read.
  static const std::uint32_t revision = QueryUpdateBuildRevision();
  return revision;
}

}  // namespace uvo::system
