// System versions and computer names.
#pragma once

#include <pal/base.h>

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
using POSVERSIONINFOW = OSVERSIONINFOW*;
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using POSVERSIONINFOEXW = OSVERSIONINFOEXW*;
using LPOSVERSIONINFOEXW = OSVERSIONINFOEXW*;
static_assert(sizeof(OSVERSIONINFOW) == 276 && sizeof(OSVERSIONINFOEXW) == 284, "the Windows layouts");

enum COMPUTER_NAME_FORMAT {
  ComputerNameNetBIOS = 0,
  ComputerNameDnsHostname = 1,
  ComputerNameDnsDomain = 2,
  ComputerNameDnsFullyQualified = 3,
  ComputerNamePhysicalNetBIOS = 4,
  ComputerNamePhysicalDnsHostname = 5,
  ComputerNamePhysicalDnsDomain = 6,
  ComputerNamePhysicalDnsFullyQualified = 7,
  ComputerNameMax = 8
};

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15u;

// VerifyVersionInfoW type bits and VerSetConditionMask conditions
inline constexpr DWORD VER_MINORVERSION = 0x00000001u;
inline constexpr DWORD VER_MAJORVERSION = 0x00000002u;
inline constexpr DWORD VER_BUILDNUMBER = 0x00000004u;
inline constexpr DWORD VER_PLATFORMID = 0x00000008u;
inline constexpr DWORD VER_SERVICEPACKMINOR = 0x00000010u;
inline constexpr DWORD VER_SERVICEPACKMAJOR = 0x00000020u;
inline constexpr DWORD VER_SUITENAME = 0x00000040u;
inline constexpr DWORD VER_PRODUCT_TYPE = 0x00000080u;
inline constexpr BYTE VER_EQUAL = 1;
inline constexpr BYTE VER_GREATER = 2;
inline constexpr BYTE VER_GREATER_EQUAL = 3;
inline constexpr BYTE VER_LESS = 4;
inline constexpr BYTE VER_LESS_EQUAL = 5;
inline constexpr BYTE VER_AND = 6;
inline constexpr BYTE VER_OR = 7;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2u;
inline constexpr BYTE VER_NT_WORKSTATION = 1;
inline constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
inline constexpr BYTE VER_NT_SERVER = 3;

// Processor architectures (SYSTEM_INFO::wProcessorArchitecture)
inline constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
inline constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
inline constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
inline constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

// Processor types (SYSTEM_INFO::dwProcessorType)
inline constexpr DWORD PROCESSOR_INTEL_386 = 386;
inline constexpr DWORD PROCESSOR_INTEL_IA64 = 2200;
inline constexpr DWORD PROCESSOR_AMD_X8664 = 8664;
inline constexpr DWORD PROCESSOR_ARM = 2577;

struct SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

// Product types of GetProductInfo (the few the layer reports)
inline constexpr DWORD PRODUCT_UNDEFINED = 0x00000000u;
inline constexpr DWORD PRODUCT_STANDARD_SERVER = 0x00000007u;
inline constexpr DWORD PRODUCT_PROFESSIONAL = 0x00000030u;

// GetSystemMetrics indices that tell Windows editions apart
inline constexpr int SM_TABLETPC = 86;
inline constexpr int SM_MEDIACENTER = 87;
inline constexpr int SM_STARTER = 88;
inline constexpr int SM_SERVERR2 = 89;

// The layer's own answer about the machine it runs on (not a Windows API).
inline constexpr DWORD PAL_HOST_PLATFORM_WINDOWS = 0;  // PAL_WINDOWS_VERSION presents a Windows system
inline constexpr DWORD PAL_HOST_PLATFORM_LINUX = 1;
struct PAL_HOST_SYSTEM_INFO {
  DWORD dwPlatform;
  // Linux: the kernel release's leading numbers ("6.1.0-18-amd64" is 6, 1, 0). Windows: the
  // presented version, as RtlGetVersion gives it.
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  // PROCESSOR_ARCHITECTURE_*, as GetNativeSystemInfo gives it.
  WORD wProcessorArchitecture;
  WORD wReserved;
};

#pragma GCC visibility push(default)
extern "C" {

// Versions (Windows 10.0 unless PAL_WINDOWS_VERSION=major.minor[.servicepack][,arch[,product]]
// says otherwise)
BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                               DWORDLONG dwlConditionMask);
ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition);
// The presented version packed: major in the low byte, minor in the next, the build number's low
// 15 bits in the high word (its top bit clear: an NT system).
DWORD WINAPI GetVersion();
// The edition metrics SM_TABLETPC to SM_SERVERR2 answer 0 (none of those editions) unless a test sets
// them; so does every other index.
int WINAPI GetSystemMetrics(int nIndex);

// The processor of the host (x86_64, i386 to i686, aarch64, arm*) unless PAL_WINDOWS_VERSION names
// one; the process is 64-bit, so both answer the same.
void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// The presented product (PRODUCT_PROFESSIONAL for a workstation, PRODUCT_STANDARD_SERVER for a
// server or domain controller); FALSE with PRODUCT_UNDEFINED for versions below 6.0, which had
// no product types; a null pointer gives FALSE with 87.
BOOL WINAPI GetProductInfo(DWORD dwOSMajorVersion, DWORD dwOSMinorVersion, DWORD dwSpMajorVersion,
                           DWORD dwSpMinorVersion, PDWORD pdwReturnedProductType);
// Linux with uname's release and machine, or the Windows system that PAL_WINDOWS_VERSION
// presents. FALSE with 87 for a null pointer, with 31 when uname fails.
BOOL WINAPI PalGetHostSystemInfo(PAL_HOST_SYSTEM_INFO* lpHostSystemInfo);

// Computer names (the host name, or PAL_COMPUTER_NAME / the test hook when set)
BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize);
BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);

}  // extern "C"
#pragma GCC visibility pop
