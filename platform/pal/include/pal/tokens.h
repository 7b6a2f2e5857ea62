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

#pragma GCC visibility push(default)
extern "C" {

// Every token stands for the process's own user. The process has one primary token; each thread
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

// TRUE when two kernel handles refer to the same object.
BOOL WINAPI CompareObjectHandles(HANDLE hFirstObjectHandle, HANDLE hSecondObjectHandle);

}  // extern "C"
#pragma GCC visibility pop
