// The registry.
#pragma once

#include <pal/base.h>

// A persistent store shared by every process of the user (see ground/pal/README.md). The
// functions return the error number (LSTATUS) and leave the last error alone.
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

// Predefined roots: sign-extended 32-bit values, as 64-bit Windows has them.
#define PAL_PREDEFINED_HKEY(value) (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(value))))
// The cast through LONG makes the value negative, so widening fills the upper half: 0x80000000
// becomes 0xFFFFFFFF80000000. Widening the unsigned number directly would give 0x0000000080000000,
// a different handle. These stay macros because a reinterpret_cast can't initialise a constexpr
// constant.
#define HKEY_CLASSES_ROOT PAL_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER PAL_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE PAL_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS PAL_PREDEFINED_HKEY(0x80000003u)
#define HKEY_PERFORMANCE_DATA PAL_PREDEFINED_HKEY(0x80000004u)
#define HKEY_CURRENT_CONFIG PAL_PREDEFINED_HKEY(0x80000005u)
#define HKEY_DYN_DATA PAL_PREDEFINED_HKEY(0x80000006u)
// The numbering jumps from 0x80000006 to 0x80000050 here, so the roots don't form one contiguous
// range.
#define HKEY_PERFORMANCE_TEXT PAL_PREDEFINED_HKEY(0x80000050u)
#define HKEY_PERFORMANCE_NLSTEXT PAL_PREDEFINED_HKEY(0x80000060u)

inline constexpr DWORD READ_CONTROL = 0x00020000u;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001u;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002u;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004u;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008u;
inline constexpr REGSAM KEY_NOTIFY = 0x0010u;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020u;
// The two WOW64 bits choose a registry view instead of granting a right. No combined mask below
// contains them, so a caller has to OR one in.
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100u;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200u;
// Both view bits together (0x0100 | 0x0200), usable as a mask to extract the view from an access
// value.
inline constexpr REGSAM KEY_WOW64_RES = 0x0300u;
// Works out to 0x20019. It shares READ_CONTROL with KEY_WRITE, so a nonzero AND with either mask
// doesn't prove that kind of access; compare the result with the whole mask.
inline constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
inline constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
// Works out to 0xF003F; READ_CONTROL is already inside 0x000F0000.
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F0000u | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
                                         KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK;

inline constexpr DWORD REG_NONE = 0u;
inline constexpr DWORD REG_SZ = 1u;
inline constexpr DWORD REG_EXPAND_SZ = 2u;
inline constexpr DWORD REG_BINARY = 3u;
inline constexpr DWORD REG_DWORD = 4u;
// Same number as REG_DWORD, so a switch can't have a case for both; the QWORD pair below is alike.
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4u;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5u;
inline constexpr DWORD REG_LINK = 6u;
inline constexpr DWORD REG_MULTI_SZ = 7u;
inline constexpr DWORD REG_QWORD = 11u;
inline constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11u;

// Zero, so it can't be tested with AND: a key is non-volatile when the REG_OPTION_VOLATILE bit is
// absent.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000u;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x00000001u;
// The two results reported through lpdwDisposition; neither is 0.
inline constexpr DWORD REG_CREATED_NEW_KEY = 1u;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2u;

#pragma GCC visibility push(default)
extern "C" {

// ulOptions and samDesired are both DWORD, so swapping them compiles without complaint. A key
// returned through phkResult is released with RegCloseKey.
LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// dwOptions takes a REG_OPTION_ value, samDesired the KEY_ bits.
LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition);
LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition);
LSTATUS WINAPI RegCloseKey(HKEY hKey);
// Deletes a key without subkeys (5 when it has some), in the view of the handle.
LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
// The same in the view that samDesired names.
LSTATUS WINAPI RegDeleteKeyExA(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
// Deletes the key at lpSubKey with every subkey and value (null: only what the key holds, the
// key stays), in one change.
LSTATUS WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);
LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// lpcchName goes in as the buffer's capacity and comes back as the name's length without
// terminator, so reset it before each call: after "abc" it holds 3.
LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
// The name is counted in characters, the data in bytes.
LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);
// lpcbData is the buffer size on entry and the data size on return, in bytes.
LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData);
LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData);
// For string types cbData includes the terminator: "abc" takes 4 bytes.
LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData);
// cbData is still bytes, not characters: L"abc" with its terminator takes 8.
LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData);

}  // extern "C"
#pragma GCC visibility pop
