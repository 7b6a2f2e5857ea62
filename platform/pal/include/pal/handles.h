// Kernel object handles: closing them and waiting for them (threads, events, semaphores).
#pragma once

#include <pal/base.h>

// All bits set, not null, so a null check does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
// Success is 0, so the answer must be compared, not tested as true or false.
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080u;
inline constexpr DWORD WAIT_ABANDONED_0 = WAIT_ABANDONED;
inline constexpr DWORD WAIT_IO_COMPLETION = 0x000000C0u;
inline constexpr DWORD WAIT_TIMEOUT = 258u;
// Same bits as INFINITE, but this one is an answer and INFINITE a timeout argument.
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

#pragma GCC visibility push(default)
extern "C" {

BOOL WINAPI CloseHandle(HANDLE hObject);
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);

}  // extern "C"
#pragma GCC visibility pop
