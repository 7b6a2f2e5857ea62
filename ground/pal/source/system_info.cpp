/*
 * Answers queries about the Windows version, the processor and the computer name from Linux calls,
 * environment variables and values set by tests. Version queries start at CurrentVersion, which
 * begins with built-in defaults, replaces them by a well-formed PAL_WINDOWS_VERSION and then lays
 * a test's record over the result. Name queries start at CurrentHostName, where a test's name
 * comes before PAL_COMPUTER_NAME and the real host comes last; CopyName then hands the text to the
 * caller. The seam functions at the end change process-wide state, which is guarded by a mutex per
 * override or held in atomics, so queries may run on other threads meanwhile.
 */
#include "ascii.h"
#include "guarded.h"
#include "internal.h"
#include "size_protocol.h"

#include "test_seam.h"

#include <netdb.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace pal::detail {

namespace {

// ---------------------------------------------------------------------------
// Versions
// ---------------------------------------------------------------------------

// The processor of the machine the layer runs on, from uname's machine name.
WORD ArchitectureOfMachine(std::string_view machine) noexcept {
  if (machine == "x86_64") return PROCESSOR_ARCHITECTURE_AMD64;
  if (machine == "aarch64" || machine == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
  // Matches i386 to i686: "i686" has four characters, a digit between 3 and 6, and ends in "86".
  if (machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' && machine.substr(2) == "86")
    return PROCESSOR_ARCHITECTURE_INTEL;
  // A prefix test, so "armv7l" matches. It must stay below the exact test for "arm64", which it
  // would otherwise claim as 32-bit.
  if (machine.substr(0, 3) == "arm") return PROCESSOR_ARCHITECTURE_ARM;
  return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

WORD HostArchitecture() noexcept {
  utsname name{};
  if (uname(&name) != 0) return PROCESSOR_ARCHITECTURE_UNKNOWN;
  return ArchitectureOfMachine(name.machine);
}

// The defaults are what a host reports when neither the environment nor a test says otherwise.
struct SystemVersion {
  DWORD major = 10;
  DWORD minor = 0;
  DWORD build = 19045;
  WORD servicePackMajor = 0;
  WORD servicePackMinor = 0;
  WORD suiteMask = 0;
  BYTE productType = VER_NT_WORKSTATION;
  DWORD platformId = VER_PLATFORM_WIN32_NT;
  // None: the host's processor.
  std::optional<WORD> architecture;
  // Whether PAL_WINDOWS_VERSION presented this system.
  bool presented = false;
};

// The match is exact and case-sensitive; an unknown name makes ParseVersion reject the whole text.
std::optional<WORD> ArchitectureOfName(std::string_view name) noexcept {
  if (name == "x86") return PROCESSOR_ARCHITECTURE_INTEL;
  if (name == "x64") return PROCESSOR_ARCHITECTURE_AMD64;
  if (name == "ia64") return PROCESSOR_ARCHITECTURE_IA64;
  if (name == "arm") return PROCESSOR_ARCHITECTURE_ARM;
  if (name == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
  return std::nullopt;
}

std::optional<BYTE> ProductTypeOfName(std::string_view name) noexcept {
  if (name == "workstation") return VER_NT_WORKSTATION;
  if (name == "server") return VER_NT_SERVER;
  if (name == "dc") return VER_NT_DOMAIN_CONTROLLER;
  return std::nullopt;
}

// "major.minor[.servicepack][,architecture[,product]]"; nothing when malformed.
std::optional<SystemVersion> ParseVersion(std::string_view text) {
  SystemVersion version;
  // The text has no place for a build number, so a presented system reports 0 and not the default
  // build.
  version.build = 0;
  version.presented = true;
  const std::size_t comma = text.find(',');
  std::string_view rest = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  // Takes the text apart from the right. "6.1.1,x64,server" leaves "x64,server" after the first
  // comma, then product "server" and architecture "x64", and the numbers "6.1.1". A product needs
  // an architecture before it: "6.1,,server" fails on the empty name, and a third comma fails as
  // part of the product.
  if (comma != std::string_view::npos) {
    const std::size_t second = rest.find(',');
    if (second != std::string_view::npos) {
      const auto product = ProductTypeOfName(rest.substr(second + 1));
      if (!product) return std::nullopt;
      version.productType = *product;
      rest = rest.substr(0, second);
    }
    const auto architecture = ArchitectureOfName(rest);
    if (!architecture) return std::nullopt;
    version.architecture = *architecture;
    text = text.substr(0, comma);
  }
  // Zeroed, so an omitted service pack reads as 0.
  DWORD parts[3] = {};
  std::size_t count = 0;
  const char* position = text.data();
  const char* const end = text.data() + text.size();
  // Each number is digits only (no sign, no blank) and fits; a dot is followed by one.
  for (;;) {
    const auto [next, error] = std::from_chars(position, end, parts[count]);
    if (error != std::errc() || next == position) return std::nullopt;
    ++count;
    position = next;
    if (position == end) break;
    if (*position != '.' || count == 3) return std::nullopt;
    ++position;
  }
  // A major number alone is not enough. The service pack is checked before it is narrowed to a
  // WORD, where 65536 would turn into 0.
  if (count < 2 || parts[2] > 0xFFFF) return std::nullopt;
  version.major = parts[0];
  version.minor = parts[1];
  version.servicePackMajor = static_cast<WORD>(parts[2]);
  return version;
}

// A whole version record that a test presents, with the status RtlGetVersion answers.
struct VersionRecordOverride {
  tsa::Mutex mutex;
  bool set TSA_GUARDED_BY(mutex) = false;
  OSVERSIONINFOEXW record TSA_GUARDED_BY(mutex){};
  // Counts only while a record is set.
  NTSTATUS status TSA_GUARDED_BY(mutex) = STATUS_SUCCESS;
};

VersionRecordOverride& TheVersionRecord() {
  // Code that still runs while the process exits can therefore lock the mutex and read the record.
  static VersionRecordOverride* const value = new VersionRecordOverride;  // never destroyed
  return *value;
}

// Windows 10.0 on every Linux host; PAL_WINDOWS_VERSION (read at each call) stands in for others,
// and a test's version record for the version parts (the processor stays PAL_WINDOWS_VERSION's).
SystemVersion CurrentVersion(NTSTATUS* status = nullptr) {
  SystemVersion version;
  const char* text = std::getenv("PAL_WINDOWS_VERSION");
  if (text != nullptr) {
    // Malformed text is ignored as a whole: the defaults stay, and so does presented == false.
    if (auto parsed = ParseVersion(text)) version = *parsed;
  }
  VersionRecordOverride& presented = TheVersionRecord();
  tsa::Lock lock(presented.mutex);
  // The architecture is deliberately absent from this block: with PAL_WINDOWS_VERSION "6.1,x86"
  // and a record for 10.0, the result is 10.0 on an x86 processor.
  if (presented.set) {
    const OSVERSIONINFOEXW record = presented.record;
    version.major = record.dwMajorVersion;
    version.minor = record.dwMinorVersion;
    version.build = record.dwBuildNumber;
    version.platformId = record.dwPlatformId;
    version.servicePackMajor = record.wServicePackMajor;
    version.servicePackMinor = record.wServicePackMinor;
    version.suiteMask = record.wSuiteMask;
    version.productType = record.wProductType;
    version.presented = true;
    // Written only when a record is set, so the caller must start its variable at STATUS_SUCCESS.
    if (status != nullptr) *status = presented.status;
  }
  return version;
}

// SM_TABLETPC to SM_SERVERR2, as a test set them.
constexpr int kFirstEditionMetric = SM_TABLETPC;
// Indexed by the metric's number minus kFirstEditionMetric, and 0 until a test stores a value. The
// entries are independent of each other, so relaxed access is enough.
std::atomic<int> g_editionMetrics[SM_SERVERR2 - SM_TABLETPC + 1] = {};

DWORD ProcessorTypeOf(WORD architecture) noexcept {
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return PROCESSOR_INTEL_386;
    case PROCESSOR_ARCHITECTURE_IA64:
      return PROCESSOR_INTEL_IA64;
    case PROCESSOR_ARCHITECTURE_AMD64:
      return PROCESSOR_AMD_X8664;
    case PROCESSOR_ARCHITECTURE_ARM:
      return PROCESSOR_ARM;
    // Also the answer for ARM64, which has no case here.
    default:
      return 0;
  }
}

void FillSystemInfo(SYSTEM_INFO& info) noexcept {
  const SystemVersion version = CurrentVersion();
  info = SYSTEM_INFO{};
  info.wProcessorArchitecture = version.architecture ? *version.architecture : HostArchitecture();
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf reports failure as -1, which would become a huge page size when cast.
  info.dwPageSize = pageSize > 0 ? static_cast<DWORD>(pageSize) : 4096u;
  info.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(std::uintptr_t{0x10000});
  info.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(std::uintptr_t{0x7FFFFFFEFFFF});
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  info.dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1u;
  // One low bit per processor: 4 processors give (1 << 4) - 1 = 0xF. From 64 on the mask is all
  // ones, written out separately because shifting a 64-bit value by 64 is undefined. The processor
  // count itself is not capped: 72 processors report 72 with a full mask.
  const DWORD maskBits = std::min<DWORD>(info.dwNumberOfProcessors, sizeof(DWORD_PTR) * 8);
  info.dwActiveProcessorMask = maskBits == sizeof(DWORD_PTR) * 8 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << maskBits) - 1;
  info.dwProcessorType = ProcessorTypeOf(info.wProcessorArchitecture);
  info.dwAllocationGranularity = 65536;
}

// The leading numbers of a kernel release ("6.1.0-18-amd64", "5.15"); missing ones are 0.
void ParseKernelRelease(std::string_view release, DWORD (&parts)[3]) noexcept {
  const char* position = release.data();
  const char* const end = release.data() + release.size();
  for (DWORD& part : parts) {
    part = 0;
    const auto [next, error] = std::from_chars(position, end, part);
    // Stops at the first number not followed by a dot: "5.15" ends after 15, and "6.1.0-18-amd64"
    // after its third number. Later parts are then left as they came in, so the caller must pass a
    // zeroed array.
    if (error != std::errc() || next == end || *next != '.') return;
    position = next + 1;
  }
}

// A condition mask holds three bits for each type bit, in the order of the type bits. Type bit 4
// has index 2, so its condition sits in bits 6 to 8. Exactly one bit must be set in typeBit: zero
// would give index 32 and a shift past the end of the mask. VerSetConditionMask writes the same
// layout.
BYTE ConditionFor(DWORDLONG conditions, DWORD typeBit) noexcept {
  const int index = std::countr_zero(typeBit);
  return static_cast<BYTE>((conditions >> (index * 3)) & 7u);
}

template <class T>
bool Compare(T actual, T wanted, BYTE condition) noexcept {
  switch (condition) {
    case VER_EQUAL:
      return actual == wanted;
    case VER_GREATER:
      return actual > wanted;
    case VER_GREATER_EQUAL:
      return actual >= wanted;
    case VER_LESS:
      return actual < wanted;
    case VER_LESS_EQUAL:
      return actual <= wanted;
    // An unknown condition is never met. That includes VER_AND and VER_OR, which CompareSuite
    // handles.
    default:
      return false;
  }
}

// Major, minor, service-pack major and minor compare as one number, most significant first:
// the first part that differs decides under its own condition.
bool CompareVersionParts(const SystemVersion& actual, const OSVERSIONINFOEXW& wanted, DWORD typeMask,
                         DWORDLONG conditions) noexcept {
  struct Part {
    DWORD bit;
    DWORD actual;
    DWORD wanted;
  };
  // The order of the entries is the order of significance and must not change.
  const Part parts[] = {
      {VER_MAJORVERSION, actual.major, wanted.dwMajorVersion},
      {VER_MINORVERSION, actual.minor, wanted.dwMinorVersion},
      {VER_SERVICEPACKMAJOR, actual.servicePackMajor, wanted.wServicePackMajor},
      {VER_SERVICEPACKMINOR, actual.servicePackMinor, wanted.wServicePackMinor},
  };
  BYTE lastCondition = 0;
  for (const Part& part : parts) {
    if ((typeMask & part.bit) == 0) continue;
    lastCondition = ConditionFor(conditions, part.bit);
    // Actual 10.0 against wanted 6.1 under VER_GREATER_EQUAL is settled by 10 > 6. Comparing the
    // minor parts on their own would wrongly fail, as 0 is less than 1.
    if (part.actual != part.wanted) return Compare(part.actual, part.wanted, lastCondition);
  }
  // Reached when all selected parts are equal. Comparing 0 with 0 asks whether the last selected
  // part's condition accepts equality: VER_GREATER_EQUAL does, VER_GREATER does not. With no part
  // selected the condition is still 0 and the answer is true, leaving the decision to the other
  // fields.
  return lastCondition == 0 || Compare(0, 0, lastCondition);
}

// VER_AND needs all wanted bits, VER_OR at least one. A wanted mask of 0 therefore passes the
// first and fails the second.
bool CompareSuite(WORD actual, WORD wanted, BYTE condition) noexcept {
  if (condition == VER_AND) return (actual & wanted) == wanted;
  if (condition == VER_OR) return (actual & wanted) != 0;
  return false;
}

// ---------------------------------------------------------------------------
// Computer names
// ---------------------------------------------------------------------------

struct ComputerNameOverride {
  tsa::Mutex mutex;
  // Kept apart from the name, so that an empty name set by a test still counts as an override.
  bool set TSA_GUARDED_BY(mutex) = false;
  std::string name TSA_GUARDED_BY(mutex);
};

ComputerNameOverride& TheOverride() {
  static ComputerNameOverride* const value = new ComputerNameOverride;  // never destroyed
  return *value;
}

// The DNS domain of the real host, looked up once per host name (a resolver query is slow).
std::string DomainOfHost(const std::string& host) {
  static tsa::Mutex mutex;
  static std::string* cachedHost = new std::string;
  static std::string* cachedDomain = new std::string;
  // Held during the resolver query too, so threads asking at the same time wait for one lookup and
  // then read its result. The cache has a single entry, replaced when the host name changes. A
  // failed lookup is stored as well, as an empty domain, and is not retried for that host. The
  // host must not be empty, which would match the cache before it is first filled; SplitName sees
  // to that.
  tsa::Lock lock(mutex);
  if (*cachedHost == host) return *cachedDomain;
  std::string domain;
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* result = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0 && result != nullptr) {
    const std::string_view canonical = result->ai_canonname != nullptr ? result->ai_canonname : "";
    // Accepts only the host itself followed by a dot and something more. For host "box", "box.lan"
    // gives "lan"; "boxer.lan" fails because the character after "box" is not a dot.
    if (canonical.size() > host.size() + 1 && canonical.substr(0, host.size()) == host && canonical[host.size()] == '.')
      domain = std::string(canonical.substr(host.size() + 1));
  }
  // Must come after the domain is copied out, since the canonical name points into this list.
  if (result != nullptr) freeaddrinfo(result);
  *cachedHost = host;
  *cachedDomain = domain;
  return domain;
}

struct HostName {
  std::string host;
  std::string domain;
};

// A dotted name gives host and domain; a plain one asks the resolver only for the real host.
HostName SplitName(std::string name, bool lookUpDomain) {
  // Splits at the first dot, so "box.lan.home" gives host "box" and domain "lan.home".
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) return HostName{name.substr(0, dot), name.substr(dot + 1)};
  HostName result{std::move(name), {}};
  if (lookUpDomain && !result.host.empty()) result.domain = DomainOfHost(result.host);
  return result;
}

HostName CurrentHostName() {
  {
    ComputerNameOverride& value = TheOverride();
    tsa::Lock lock(value.mutex);
    // Passing false also keeps a slow resolver query from running while the override's lock is
    // held.
    if (value.set) return SplitName(value.name, false);
  }
  // Unlike a test's override, an empty variable counts as not set.
  if (const char* name = std::getenv("PAL_COMPUTER_NAME"); name != nullptr && *name != '\0')
    return SplitName(name, false);
  char buffer[256] = {};
  // gethostname need not terminate a name it cuts short; the byte held back from it stays zero and
  // ends the string.
  if (gethostname(buffer, sizeof buffer - 1) != 0) return HostName{"localhost", {}};
  return SplitName(buffer, true);
}

// NetBIOS form: upper case, at most 15 bytes, cut where a character begins.
std::string NetBiosName(const std::string& host) {
  // The loop below backs up when the cut would split a character. With 14 ASCII letters and a
  // two-byte character, the cut at 15 falls on its second byte, so the length drops to 14. A name
  // that fits is not touched, and the size test keeps the loop from reading past its end.
  std::size_t length = std::min<std::size_t>(host.size(), MAX_COMPUTERNAME_LENGTH);
  // A byte 10xxxxxx continues the character before it.
  while (length > 0 && length < host.size() && (static_cast<unsigned char>(host[length]) & 0xC0) == 0x80) --length;
  return UpperAscii(std::string_view(host).substr(0, length));
}

std::optional<std::string> NameOfType(COMPUTER_NAME_FORMAT type) {
  // The physical and the plain formats share their answers, as there is just one name to report.
  const HostName name = CurrentHostName();
  switch (type) {
    case ComputerNameNetBIOS:
    case ComputerNamePhysicalNetBIOS:
      return NetBiosName(name.host);
    case ComputerNameDnsHostname:
    case ComputerNamePhysicalDnsHostname:
      return name.host;
    case ComputerNameDnsDomain:
    case ComputerNamePhysicalDnsDomain:
      return name.domain;
    case ComputerNameDnsFullyQualified:
    case ComputerNamePhysicalDnsFullyQualified:
      // Without a domain the host stands alone, with no trailing dot.
      return name.domain.empty() ? name.host : name.host + "." + name.domain;
    default:
      return std::nullopt;
  }
}

// The size protocol: a buffer too small for the name and its terminator fails with
// `tooSmallError` and the size needed (terminator included); success gives the length without it.
BOOL CopyName(const std::string& name, LPWSTR buffer, LPDWORD size, DWORD tooSmallError) {
  // The size counts UTF-16 units, after conversion. For "box", a capacity of 3 fails and sets the
  // size to 4; a capacity of 4 succeeds and sets it to 3.
  if (CopyOrReportSize(Utf8ToUtf16(name), buffer, *size)) return TRUE;
  SetLastError(tooSmallError);
  return FALSE;
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask, DWORDLONG dwlConditionMask) {
  constexpr DWORD kKnownTypes = VER_MINORVERSION | VER_MAJORVERSION | VER_BUILDNUMBER | VER_PLATFORMID |
                                VER_SERVICEPACKMINOR | VER_SERVICEPACKMAJOR | VER_SUITENAME | VER_PRODUCT_TYPE;
  if (lpVersionInformation == nullptr || dwTypeMask == 0 || (dwTypeMask & ~kKnownTypes) != 0) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return FALSE;
  }
  // Every selected type needs a condition. Otherwise Compare would return false for it, and a
  // caller's mistake would look like a version that does not match.
  for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1) {
    if ((dwTypeMask & bit) != 0 && ConditionFor(dwlConditionMask, bit) == 0) {
      SetLastError(ERROR_BAD_ARGUMENTS);
      return FALSE;
    }
  }
  const SystemVersion actual = CurrentVersion();
  const OSVERSIONINFOEXW& wanted = *lpVersionInformation;
  bool satisfied = CompareVersionParts(actual, wanted, dwTypeMask, dwlConditionMask);
  // The build, unlike the service pack, is not part of the ordered comparison and must hold by
  // itself. Build 19045 against a wanted 20000 under VER_GREATER_EQUAL fails even if the major
  // version is newer.
  if ((dwTypeMask & VER_BUILDNUMBER) != 0)
    satisfied =
        satisfied && Compare(actual.build, wanted.dwBuildNumber, ConditionFor(dwlConditionMask, VER_BUILDNUMBER));
  if ((dwTypeMask & VER_PLATFORMID) != 0)
    satisfied = satisfied &&
                Compare(VER_PLATFORM_WIN32_NT, wanted.dwPlatformId, ConditionFor(dwlConditionMask, VER_PLATFORMID));
  if ((dwTypeMask & VER_PRODUCT_TYPE) != 0)
    satisfied =
        satisfied && Compare(actual.productType, wanted.wProductType, ConditionFor(dwlConditionMask, VER_PRODUCT_TYPE));
  if ((dwTypeMask & VER_SUITENAME) != 0)
    satisfied =
        satisfied && CompareSuite(actual.suiteMask, wanted.wSuiteMask, ConditionFor(dwlConditionMask, VER_SUITENAME));
  if (!satisfied) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetVersion() {
  NTSTATUS status = STATUS_SUCCESS;
  const SystemVersion version = CurrentVersion(&status);
  // Major goes in the lowest byte, minor in the next, and the low 15 bits of the build in the
  // upper half. Version 10.0 with build 19045 (0x4A65) gives 0x4A65000A.
  return (version.major & 0xFF) | ((version.minor & 0xFF) << 8) | ((version.build & 0x7FFF) << 16);
}

NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation) {
  if (InjectedFailure("RtlGetVersion")) return STATUS_UNSUCCESSFUL;
  if (lpVersionInformation == nullptr) return STATUS_INVALID_PARAMETER;
  // The caller must fill in the size beforehand: it selects which of the two layouts is written.
  const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) return STATUS_INVALID_PARAMETER;
  NTSTATUS status = STATUS_SUCCESS;
  const SystemVersion version = CurrentVersion(&status);
  // A failing status presented by a test returns before the caller's record is touched.
  if (status != STATUS_SUCCESS) return status;
  // Through the bytes: the caller's record may be the longer layout.
  OSVERSIONINFOEXW full{};
  // The longer layout begins with the shorter one, so filling it once and copying only `size`
  // bytes serves both callers without writing past the shorter record.
  full.dwOSVersionInfoSize = size;
  full.dwMajorVersion = version.major;
  full.dwMinorVersion = version.minor;
  full.dwBuildNumber = version.build;
  full.dwPlatformId = version.platformId;
  full.wServicePackMajor = version.servicePackMajor;
  full.wServicePackMinor = version.servicePackMinor;
  full.wSuiteMask = version.suiteMask;
  full.wProductType = version.productType;
  if (version.servicePackMajor != 0) {
    // At most 18 characters, for "Service Pack 65535", which fits the field; the zeroed record
    // supplies the terminator.
    const std::u16string text = u"Service Pack " + Utf8ToUtf16(std::to_string(version.servicePackMajor));
    std::copy(text.begin(), text.end(), full.szCSDVersion);
  }
  std::memcpy(lpVersionInformation, &full, size);
  return STATUS_SUCCESS;
}

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  if (lpSystemInfo != nullptr) FillSystemInfo(*lpSystemInfo);
}

// No emulated processor is told apart from the real one, so this equals GetNativeSystemInfo.
void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  if (lpSystemInfo != nullptr) FillSystemInfo(*lpSystemInfo);
}

int WINAPI GetSystemMetrics(int nIndex) {
  // The array covers this range only, so the test must come before the index is formed. Any other
  // metric is 0.
  if (nIndex < SM_TABLETPC || nIndex > SM_SERVERR2) return 0;
  return g_editionMetrics[nIndex - kFirstEditionMetric].load(std::memory_order_relaxed);
}

BOOL WINAPI GetProductInfo(DWORD dwOSMajorVersion, DWORD /*dwOSMinorVersion*/, DWORD /*dwSpMajorVersion*/,
                           DWORD /*dwSpMinorVersion*/, PDWORD pdwReturnedProductType) {
  if (pdwReturnedProductType == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Here the output is written on failure too. Of the version arguments only the major number
  // matters.
  if (dwOSMajorVersion < 6) {
    *pdwReturnedProductType = PRODUCT_UNDEFINED;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pdwReturnedProductType =
      CurrentVersion().productType == VER_NT_WORKSTATION ? PRODUCT_PROFESSIONAL : PRODUCT_STANDARD_SERVER;
  return TRUE;
}

BOOL WINAPI PalGetHostSystemInfo(PAL_HOST_SYSTEM_INFO* lpHostSystemInfo) {
  if (lpHostSystemInfo == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SystemVersion version = CurrentVersion();
  // Filled locally and copied out at the end, so a failing uname leaves the caller's record
  // unchanged.
  PAL_HOST_SYSTEM_INFO info{};
  // Set by a valid PAL_WINDOWS_VERSION or a test's record. Without either the answer describes the
  // Linux kernel, not the default Windows version.
  if (version.presented) {
    info.dwPlatform = PAL_HOST_PLATFORM_WINDOWS;
    info.dwMajorVersion = version.major;
    info.dwMinorVersion = version.minor;
    info.dwBuildNumber = version.build;
    info.wProcessorArchitecture = version.architecture ? *version.architecture : HostArchitecture();
  } else {
    utsname name{};
    if (uname(&name) != 0) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    DWORD parts[3] = {};
    ParseKernelRelease(name.release, parts);
    info.dwPlatform = PAL_HOST_PLATFORM_LINUX;
    info.dwMajorVersion = parts[0];
    info.dwMinorVersion = parts[1];
    info.dwBuildNumber = parts[2];
    info.wProcessorArchitecture = ArchitectureOfMachine(name.machine);
  }
  *lpHostSystemInfo = info;
  return TRUE;
}

ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition) {
  if (TypeMask == 0 || Condition == 0) return ConditionMask;
  for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1) {
    if ((TypeMask & bit) == 0) continue;
    const int shift = std::countr_zero(bit) * 3;
    // Clears the three bits before setting them, so a repeated call replaces a condition instead
    // of mixing two. Type mask 2 with condition 3 yields 3 << 3 = 0x18; type mask 3 fills two
    // fields at once and yields 0x1B from an empty mask.
    ConditionMask = (ConditionMask & ~(ULONGLONG{7} << shift)) | (ULONGLONG{Condition & 7u} << shift);
  }
  return ConditionMask;
}

BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize) {
  if (nSize == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (InjectedFailure("GetComputerNameExW")) return FALSE;
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    const std::optional<std::string> name = NameOfType(NameType);
    if (!name) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // This call reports a short buffer as ERROR_MORE_DATA, while GetComputerNameW uses
    // ERROR_BUFFER_OVERFLOW.
    return CopyName(*name, lpBuffer, nSize, ERROR_MORE_DATA);
  });
}

BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
  if (nSize == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (InjectedFailure("GetComputerNameW")) return FALSE;
  return GuardedLastError<BOOL>(
      FALSE, [&] { return CopyName(NetBiosName(CurrentHostName().host), lpBuffer, nSize, ERROR_BUFFER_OVERFLOW); });
}

namespace pal::detail::seam {

// A dotted name sets the domain as well, since CurrentHostName splits it on each query.
void SetComputerNameOverride(std::string_view name) {
  ComputerNameOverride& value = TheOverride();
  tsa::Lock lock(value.mutex);
  value.set = true;
  value.name = std::string(name);
}

void ClearComputerNameOverride() {
  ComputerNameOverride& value = TheOverride();
  tsa::Lock lock(value.mutex);
  value.set = false;
  value.name.clear();
}

// A null record removes the override, and the status passed with it is ignored.
void SetVersionRecord(const OSVERSIONINFOEXW* record, NTSTATUS status) {
  VersionRecordOverride& presented = TheVersionRecord();
  tsa::Lock lock(presented.mutex);
  presented.set = record != nullptr;
  presented.record = record != nullptr ? *record : OSVERSIONINFOEXW{};
  presented.status = record != nullptr ? status : STATUS_SUCCESS;
}

// Returns the error code directly and leaves the last error alone.
DWORD SetSystemMetric(int index, int value) {
  if (index < SM_TABLETPC || index > SM_SERVERR2) return ERROR_INVALID_PARAMETER;
  g_editionMetrics[index - kFirstEditionMetric].store(value, std::memory_order_relaxed);
  return ERROR_SUCCESS;
}

void ClearSystemMetrics() {
  // Each entry is cleared separately, so a concurrent reader may see some old values and some
  // zeros.
  for (std::atomic<int>& metric : g_editionMetrics) metric.store(0, std::memory_order_relaxed);
}

}  // namespace pal::detail::seam
