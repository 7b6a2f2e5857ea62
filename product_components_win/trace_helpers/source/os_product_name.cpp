/*
 * Turns the system's version record into the product line of the trace. GetOsVersionInfo asks for
 * the record once and keeps it with its status; GetOsProductName reads it, adds the processor and
 * fills six texts with the help of the version and edition tables; TraceOsProductName writes them
 * and the build number as one line. The record, its status and the bound system function are
 * process-wide, so later calls reuse the first answer, a failure included. The tables take the
 * record as an argument, but some names also depend on metrics of the running system.
 */
#include <product_components/trace_helpers/os_product_name.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/system/base/os_version.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/trace/trace_stream.h>

#include <atomic>
#include <cstdint>

namespace product::helpers {
namespace {

using uvo::types::u16string_t;
using SystemInfoFunction = void(WINAPI*)(LPSYSTEM_INFO);

// Shares its 32 bits with real result codes: a query that answered this very value would be asked
// again on the next call.
constexpr std::uint32_t kNotQueried = 0xFFFFFFFFu;

// Written once by the first caller, on the loading thread, before other threads trace.
std::atomic<std::uint32_t> g_versionStatus{kNotQueried};
RTL_OSVERSIONINFOEXW g_version{};
std::atomic<SystemInfoFunction> g_systemInfo{nullptr};

// GetNativeSystemInfo is preferred because GetSystemInfo describes the emulated processor to a
// 32-bit process on 64-bit Windows. The function is looked up by name and cached; GetSystemInfo
// stands in when the lookup fails, so the result is never null.
SystemInfoFunction BindSystemInfo() noexcept {
  if (SystemInfoFunction bound = g_systemInfo.load(std::memory_order_acquire)) return bound;
  SystemInfoFunction found = nullptr;
  if (const HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll"))
    found = reinterpret_cast<SystemInfoFunction>(GetProcAddress(kernel32, "GetNativeSystemInfo"));
  if (found == nullptr) found = &GetSystemInfo;
  g_systemInfo.exchange(found, std::memory_order_acq_rel);
  return found;
}

void AppendMajorMinor(u16string_t& text, const RTL_OSVERSIONINFOEXW& version) {
  uvo::text::AppendDecimal(text, version.dwMajorVersion);
  text.push_back(u'.');
  uvo::text::AppendDecimal(text, version.dwMinorVersion);
}

// Needs all of `bits`, not just one of them: a suite mask of 0x01 tested for 0x21 gives 0x01 and
// fails, a mask of 0x21 passes.
bool HasSuite(const RTL_OSVERSIONINFOEXW& version, WORD bits) noexcept { return (version.wSuiteMask & bits) == bits; }

constexpr WORD kSuiteEnterprise = 0x0002;
constexpr WORD kSuiteSmallBusiness = 0x0001;
constexpr WORD kSuiteSmallBusinessRestricted = 0x0020;
constexpr WORD kSuiteEmbedded = 0x0040;
constexpr WORD kSuiteDatacenter = 0x0080;
constexpr WORD kSuitePersonal = 0x0200;
constexpr WORD kSuiteBlade = 0x0400;
constexpr WORD kSuiteStorageServer = 0x2000;
constexpr WORD kSuiteComputeServer = 0x4000;
constexpr WORD kSuiteHomeServer = 0x8000;

bool IsSmallBusinessServer(const RTL_OSVERSIONINFOEXW& version) noexcept {
  return HasSuite(version, kSuiteSmallBusiness | kSuiteSmallBusinessRestricted);
}

// The first match wins, so the order of the tests decides when several suite bits are set: version
// 5.0 with 0x0082 is "Datacenter Server", not "Advanced Server". Version 5.0 has names of its own;
// the later table serves the other versions from 5 up.
const char16_t* ServerEdition(const RTL_OSVERSIONINFOEXW& version) noexcept {
  if (version.dwMajorVersion == 5 && version.dwMinorVersion == 0) {
    if (HasSuite(version, kSuiteDatacenter)) return u"Datacenter Server";
    if (HasSuite(version, kSuiteEnterprise)) return u"Advanced Server";
    if (HasSuite(version, kSuiteBlade)) return u"Web Server";
    return u"Standard Server";
  }
  if (HasSuite(version, kSuiteHomeServer)) return u"Home Server";
  if (HasSuite(version, kSuiteStorageServer)) return u"Storage Server";
  if (HasSuite(version, kSuiteEnterprise)) return u"Server Enterprise Edition";
  if (HasSuite(version, kSuiteDatacenter)) return u"Server Datacenter Edition";
  if (HasSuite(version, kSuiteBlade)) return u"Server  Web Edition";
  if (HasSuite(version, kSuiteComputeServer)) return u"Server Compute Cluster Edition";
  if (IsSmallBusinessServer(version)) return u"Small Business Server";
  return u"Server Standard Edition";
}

// For version 5 the suite bits of the record come before the metrics, which describe the running
// system and not the record. Above 5 only versions 6 and 10 can be "Home"; the rest give an empty
// text.
const char16_t* WorkstationEdition(const RTL_OSVERSIONINFOEXW& version) noexcept {
  const DWORD major = version.dwMajorVersion;
  if (major < 5) return u"Workstation";
  if (major == 5) {
    if (HasSuite(version, kSuitePersonal)) return u"Home Edition";
    if (HasSuite(version, kSuiteEmbedded)) return u"Embedded";
    if (GetSystemMetrics(SM_MEDIACENTER) != 0) return u"Media Center Edition";
    if (GetSystemMetrics(SM_STARTER) != 0) return u"Starter Edition";
    if (GetSystemMetrics(SM_TABLETPC) != 0) return u"Tablet PC Edition";
    return u"Professional";
  }
  if ((major == 6 || major == 10) && HasSuite(version, kSuitePersonal)) return u"Home";
  return u"";
}

// A processor outside the list, such as arm64, gives an empty text and not an error.
const char16_t* ArchitectureName(WORD architecture) noexcept {
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return u"x86";
    case PROCESSOR_ARCHITECTURE_ARM:
      return u"arm";
    case PROCESSOR_ARCHITECTURE_IA64:
      return u"ia64";
    case PROCESSOR_ARCHITECTURE_AMD64:
      return u"x64";
    default:
      return u"";
  }
}

}  // namespace

uvo::result_t GetOsVersionInfo(const RTL_OSVERSIONINFOEXW** out) noexcept {
  std::uint32_t status = g_versionStatus.load(std::memory_order_acquire);
  if (status == kNotQueried) {
    const uvo::system::OsVersionQuery query = uvo::system::QueryOsVersion();
    g_version = query.record;
    status = static_cast<std::uint32_t>(query.result);
    // Stored after the record with release order, so a caller that loads this status with acquire
    // order also sees the filled record.
    g_versionStatus.store(status, std::memory_order_release);
  }
  // On failure *out is left as it was. On success it points at the shared record, which the caller
  // must not free.
  if (status == 0) *out = &g_version;
  return static_cast<uvo::result_t>(status);
}

// Appends to `name` without clearing it. The result tells the caller whether an edition may
// follow: true for the named versions and for unlisted minors of 5, 6 and 10, false for other
// majors. So 6.4 gives "6.4" and true, 8.1 gives "8.1" and false.
bool GetWindowsVersionName(const RTL_OSVERSIONINFOEXW& version, u16string_t& name) {
  const DWORD major = version.dwMajorVersion;
  const DWORD minor = version.dwMinorVersion;
  const bool workstation = version.wProductType == VER_NT_WORKSTATION;
  if (major == 3) return name.append(u"NT 3.51"), true;
  if (major == 4) return name.append(u"NT 4.0"), true;
  if (major == 5) {
    if (minor == 0) return name.append(u"2000"), true;
    if (minor == 1) return name.append(u"XP"), true;
    if (minor == 2) {
      if (workstation) return name.append(u"XP"), true;
      // Nothing is appended, yet the version counts as known: the edition table then supplies
      // "Home Server" as the whole name.
      if (HasSuite(version, kSuiteHomeServer)) return true;
      if (GetSystemMetrics(SM_SERVERR2) != 0) return name.append(u"2003 R2"), true;
      return name.append(u"2003"), true;
    }
  }
  if (major == 6) {
    if (minor == 0) return name.append(workstation ? u"Vista" : u"2008"), true;
    if (minor == 1) {
      if (workstation) return name.append(u"7"), true;
      return name.append(IsSmallBusinessServer(version) ? u"2011" : u"2008 R2"), true;
    }
    if (minor == 2) return name.append(workstation ? u"8" : u"2012"), true;
    if (minor == 3) return name.append(workstation ? u"8.1" : u"2012 R2"), true;
  }
  if (major == 10 && minor == 0) {
    if (workstation) return name.append(u"10"), true;
    // Both servers report version 10.0, so the build number has to tell them apart: 17762 gives
    // "2016", 17763 gives "2019".
    return name.append(version.dwBuildNumber < 17763 ? u"2016" : u"2019"), true;
  }
  AppendMajorMinor(name, version);
  return major == 5 || major == 6 || major == 10;
}

void GetWindowsEditionName(const RTL_OSVERSIONINFOEXW& version, u16string_t& edition) {
  const BYTE type = version.wProductType;
  if (type == VER_NT_WORKSTATION) {
    edition.append(WorkstationEdition(version));
    return;
  }
  // A product type that is neither workstation, server nor domain controller gets no edition,
  // while the version table treats it as a server.
  if (type != VER_NT_DOMAIN_CONTROLLER && type != VER_NT_SERVER) return;
  if (version.dwMajorVersion < 5) {
    edition.append(u"Server");
    if (HasSuite(version, kSuiteEnterprise)) edition.append(u"Enterprise Edition");
  } else {
    edition.append(ServerEdition(version));
  }
  if (type == VER_NT_DOMAIN_CONTROLLER) edition.append(u"Domain Controller");
}

uvo::result_t GetOsProductName(u16string_t& vendor, u16string_t& family, u16string_t& version, u16string_t& edition,
                               u16string_t& architecture, u16string_t& servicePack) {
  const RTL_OSVERSIONINFOEXW* record = nullptr;
  const uvo::result_t queried = GetOsVersionInfo(&record);
  if (UVO_FAILED(queried)) return queried;
  SYSTEM_INFO system{};
  BindSystemInfo()(&system);
  // Cleared only once the record is there, so a failed query leaves the caller's texts untouched.
  for (u16string_t* text : {&vendor, &family, &version, &edition, &architecture, &servicePack}) text->clear();
  vendor.append(u"Microsoft");
  family.append(u"Windows");
  if (record->dwPlatformId != VER_PLATFORM_WIN32_NT) {
    version.append(u"Unsupported");
    // Edition, architecture and service pack stay empty here.
    return uvo::sOk;
  }
  // An unknown version keeps its number but gets no edition, whatever its suite bits say: 7.0 with
  // the enterprise bit is just "7.0".
  if (GetWindowsVersionName(*record, version)) GetWindowsEditionName(*record, edition);
  architecture.append(ArchitectureName(system.wProcessorArchitecture));
  // The minor number counts only beside a major one: 2 and 1 give "Service Pack 2.1", 2 and 0 give
  // "Service Pack 2", 0 and 1 give nothing.
  if (record->wServicePackMajor != 0) {
    servicePack.append(u"Service Pack ");
    uvo::text::AppendDecimal(servicePack, record->wServicePackMajor);
    if (record->wServicePackMinor != 0) {
      servicePack.push_back(u'.');
      uvo::text::AppendDecimal(servicePack, record->wServicePackMinor);
    }
  }
  return uvo::sOk;
}

uvo::result_t TraceOsProductName(uvo::ITracer* tracer) noexcept {
  return uvo::GuardedWithTracer(tracer, "helpers\t", [&] {
    u16string_t texts[6];
    UVO_CHECK_RESULT(GetOsProductName(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]));
    const RTL_OSVERSIONINFOEXW* record = nullptr;
    // Answered from the cache that GetOsProductName has just filled; needed again only for the
    // build number.
    UVO_CHECK_RESULT(GetOsVersionInfo(&record));
    // Separators are written around empty texts too, so an empty edition or service pack shows as
    // two spaces in a row.
    UVO_TRACE(tracer, uvo::trace::LevelImportant,
              "product::helpers::TraceOsProductName" << ' ' << texts[0] << ' ' << texts[1] << ' ' << texts[2] << ' '
                                                     << texts[3] << ' ' << texts[4] << ' ' << texts[5] << " build = "
                                                     << static_cast<std::uint32_t>(record->dwBuildNumber));
    return uvo::sOk;
  });
}

// Makes the next call query and bind again. Pointers handed out earlier still point at the same
// record, which is now zeroed and will be overwritten by the next query.
void ResetOsProductCacheForTesting() noexcept {
  g_version = RTL_OSVERSIONINFOEXW{};
  g_versionStatus.store(kNotQueried, std::memory_order_release);
  g_systemInfo.store(nullptr, std::memory_order_release);
}

}  // namespace product::helpers
