// Access tokens and impersonation.
#pragma once

#include <pal/base.h>

inline constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001u;
inline constexpr DWORD TOKEN_DUPLICATE = 0x0002u;
inline constexpr DWORD TOKEN_IMPERSONATE = 0x0004u;
inline constexpr DWORD TOKEN_QUERY = 0x0008u;
inline constexpr DWORD TOKEN_QUERY_SOURCE = 0x0010u;
inline constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020u;
inline constexpr DWORD TOKEN_ADJUST_GROUPS = 0x0040u;
inline constexpr DWORD TOKEN_ADJUST_DEFAULT = 0x0080u;
inline constexpr DWORD TOKEN_ADJUST_SESSIONID = 0x0100u;
inline constexpr DWORD TOKEN_ALL_ACCESS = 0x000F01FFu;

// A user's SID is S-1-22-1-<uid>: the identifier authority 22 names Unix users.
using PSID = void*;

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};

struct SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
};

inline constexpr BYTE SID_REVISION = 1;
inline constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;

struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};

struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
using PLUID = LUID*;

struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
};

struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;

inline constexpr DWORD SE_PRIVILEGE_ENABLED_BY_DEFAULT = 0x00000001u;
inline constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002u;

enum TOKEN_INFORMATION_CLASS {
  TokenUser = 1,
  TokenGroups = 2,
  TokenPrivileges = 3,
};

enum SID_NAME_USE {
  SidTypeUser = 1,
  SidTypeGroup = 2,
  SidTypeDomain = 3,
};
using PSID_NAME_USE = SID_NAME_USE*;

#pragma GCC visibility push(default)
extern "C" {

// A token stands for one user: the process's token for the process's user (its effective uid);
// test hooks make tokens of other users. The process has one primary token; each thread
// has an impersonation slot, empty until ImpersonateLoggedOnUser fills it. Token handles are
// kernel handles (CloseHandle); access rights are accepted, not enforced.
BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
// GetCurrentThread() or a handle of the calling thread (another thread's: 50). A thread that
// does not impersonate gives 1008 (ERROR_NO_TOKEN).
BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle);
// An impersonation token goes into the calling thread's slot as it is; a primary token as a new
// impersonation token of it.
BOOL WINAPI ImpersonateLoggedOnUser(HANDLE hToken);
BOOL WINAPI RevertToSelf();

// TokenUser: a TOKEN_USER followed by the SID it points to. TokenPrivileges: the privilege table
// (a TOKEN_PRIVILEGES with one entry per privilege). A short buffer: 122 with the size needed in
// *ReturnLength; another class: 87.
BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength);

BOOL WINAPI IsValidSid(PSID pSid);
// The length of a valid SID; 0 for another.
DWORD WINAPI GetLengthSid(PSID pSid);
// A short destination: 122; an invalid source: 1337.
BOOL WINAPI CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid);

// The binary SID of "S-1-<authority>-<sub>..." (authority decimal up to 32 bits or "0x" and up to
// 48 bits; 0 to 15 decimal sub-authorities of 32 bits), in a block from LocalAlloc (free it with
// LocalFree). SID aliases ("WD", "BA", ...) are not understood. Null arguments: 87; any other
// text: 1337.
BOOL WINAPI ConvertStringSidToSidW(LPCWSTR StringSid, PSID* Sid);

// The local system only (lpSystemName null or empty; another: 50). The account is the user's
// name in the password database, the domain the computer's NetBIOS name. A buffer too short for
// its text and terminator: 122, both counts set to the sizes needed (terminators counted) and
// nothing written; on success the counts are the lengths copied. A SID of no user: 1332.
BOOL WINAPI LookupAccountSidW(LPCWSTR lpSystemName, PSID Sid, LPWSTR Name, LPDWORD cchName,
                              LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName, PSID_NAME_USE peUse);

// The privileges are one table of the process, shared by all its tokens: "SeChangeNotifyPrivilege"
// (enabled) and "SeRestorePrivilege" (disabled until adjusted). The local system only (another:
// 50); a name not in the table: 1313.
BOOL WINAPI LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid);
// Sets the SE_PRIVILEGE_ENABLED attribute of each listed privilege (DisableAllPrivileges clears it
// on all). Success sets the last error: 0, or 1300 when a listed LUID is not in the table. With
// PreviousState, the changed entries as they were go there (a short buffer: 122 with the size in
// *ReturnLength, nothing changed).
BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                                  DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength);

// TRUE when two kernel handles refer to the same object.
BOOL WINAPI CompareObjectHandles(HANDLE hFirstObjectHandle, HANDLE hSecondObjectHandle);

}  // extern "C"
#pragma GCC visibility pop
