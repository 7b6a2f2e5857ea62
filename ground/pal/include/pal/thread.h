// Threads, processes and thread-local slots.
#pragma once

#include <pal/base.h>
#include <pal/handles.h>

inline constexpr DWORD STILL_ACTIVE = 259u;
inline constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004u;
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

#pragma GCC visibility push(default)
extern "C" {

// Threads and processes
using _beginthreadex_proc_type = unsigned(__stdcall*)(void*);
std::uintptr_t _beginthreadex(void* security, unsigned stack_size, _beginthreadex_proc_type start_address,
                              void* arglist, unsigned initflag, unsigned* thrdaddr);
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// Priorities of GetCurrentThread() or a thread handle, kept with the thread (NORMAL until set) and
// not applied to the Linux scheduler. The levels of a normal priority class process (IDLE, LOWEST,
// BELOW_NORMAL, NORMAL, ABOVE_NORMAL, HIGHEST, TIME_CRITICAL) are accepted, others give 87. A
// handle that is not a thread gives THREAD_PRIORITY_ERROR_RETURN or FALSE with 6.
int WINAPI GetThreadPriority(HANDLE hThread);
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
DWORD WINAPI GetCurrentThreadId();
DWORD WINAPI GetCurrentProcessId();
HANDLE WINAPI GetCurrentThread();
HANDLE WINAPI GetCurrentProcess();
void WINAPI Sleep(DWORD dwMilliseconds);
BOOL WINAPI SwitchToThread();

// Thread descriptions (UTF-16, any length; empty until set), of GetCurrentThread() or a thread
// handle; a bad handle gives HRESULT_FROM_WIN32(6). Setting the calling thread's also names its
// Linux thread (the first 15 bytes of UTF-8). The text GetThreadDescription returns is freed
// with LocalFree.
HRESULT WINAPI SetThreadDescription(HANDLE hThread, PCWSTR lpThreadDescription);
HRESULT WINAPI GetThreadDescription(HANDLE hThread, PWSTR* ppszThreadDescription);
// Not Windows: a number that changes whenever the calling thread's description changes to
// another text, whoever sets it. Who keeps a copy of the text compares this number instead of
// reading the text again. Also found by GetProcAddress in kernel32.
ULONGLONG WINAPI PalGetThreadDescriptionGeneration();

// Thread-local slots
DWORD WINAPI TlsAlloc();
BOOL WINAPI TlsFree(DWORD dwTlsIndex);
LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex);
BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue);

}  // extern "C"
#pragma GCC visibility pop
