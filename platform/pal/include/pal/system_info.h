// System versions and computer names.
#pragma once

#include <pal/base.h>

struct OSVERSIONINFOW {
  // Set by the caller before a call; it tells this structure from the longer one below.
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
using POSVERSIONINFOW = OSVERSIONINFOW*;
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

// Begins with the same fields in the same order as OSVERSIONINFOW, so both can be read alike up to
// szCSDVersion.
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
// Five DWORDs (20) and 128 two-byte characters (256) make 276; three WORDs and two BYTEs add 8 for
// 284. A four-byte WCHAR would break both.
static_assert(sizeof(OSVERSIONINFOW) == 276 && sizeof(OSVERSIONINFOEXW) == 284, "the Windows layouts");

enum COMPUTER_NAME_FORMAT {
  ComputerNameNetBIOS = 0,
  ComputerNameDnsHostname = 1,
  ComputerNameDnsDomain = 2,
  ComputerNameDnsFullyQualified = 3,
  // Each physical name is its counterpart above plus 4, as in 1 and 5 for the DNS host name.
  ComputerNamePhysicalNetBIOS = 4,
  ComputerNamePhysicalDnsHostname = 5,
  ComputerNamePhysicalDnsDomain = 6,
  ComputerNamePhysicalDnsFullyQualified = 7,
  // The number of formats, not a format itself.
  ComputerNameMax = 8
};

// Leaves out the terminator, so a buffer for the longest name needs 16 characters.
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
// Conditions are plain numbers, not bits like the types above: VER_GREATER_EQUAL is 3, and they
// must not be combined with |.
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

#pragma GCC visibility push(default)
extern "C" {

// Versions (Windows 10.0 unless PAL_WINDOWS_VERSION=major.minor.servicepack says otherwise)
BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                               DWORDLONG dwlConditionMask);
// Returns the extended mask and leaves the argument alone, so start with 0 and pass each result
// into the next call.
ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition);

// Computer names (the host name, or PAL_COMPUTER_NAME / the test hook when set)
BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize);
// nSize carries the buffer's size in and the name's length out, so set it again before reusing it.
BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);

}  // extern "C"
#pragma GCC visibility pop
