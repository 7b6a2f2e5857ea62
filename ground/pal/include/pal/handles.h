// Kernel object handles: duplicating, closing and waiting for them (threads, events, semaphores).
#pragma once

#include <pal/base.h>

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080u;
inline constexpr DWORD WAIT_ABANDONED_0 = WAIT_ABANDONED;
inline constexpr DWORD WAIT_IO_COMPLETION = 0x000000C0u;
inline constexpr DWORD WAIT_TIMEOUT = 258u;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001u;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002u;

#pragma GCC visibility push(default)
extern "C" {

BOOL WINAPI CloseHandle(HANDLE hObject);
// Within this process only (both process handles GetCurrentProcess()). GetCurrentThread()
// becomes a real handle of the calling thread, signalled when it ends; other sources are handles
// of the table (not heaps). Rights are not kept apart: every duplicate has the same access.
BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);

}  // extern "C"
#pragma GCC visibility pop
