// Structured exceptions, as far as vectored handlers reach them, and ending the process.
#pragma once

#include <pal/base.h>

inline constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15u;
inline constexpr DWORD EXCEPTION_NONCONTINUABLE = 0x1u;
inline constexpr DWORD STATUS_NONCONTINUABLE_EXCEPTION = 0xC0000025u;

inline constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
inline constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
inline constexpr LONG EXCEPTION_CONTINUE_EXECUTION = -1;

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
using PEXCEPTION_RECORD = EXCEPTION_RECORD*;

// No register context here: handlers receive a null ContextRecord.
struct CONTEXT;
using PCONTEXT = CONTEXT*;

struct EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;

using PVECTORED_EXCEPTION_HANDLER = LONG(WINAPI*)(EXCEPTION_POINTERS* ExceptionInfo);

#pragma GCC visibility push(default)
extern "C" {

// First != 0 puts the handler before the others. The handle names this registration.
PVOID WINAPI AddVectoredExceptionHandler(ULONG First, PVECTORED_EXCEPTION_HANDLER Handler);
// Non-zero when the registration existed.
ULONG WINAPI RemoveVectoredExceptionHandler(PVOID Handle);

// Calls the vectored handlers in order. EXCEPTION_CONTINUE_EXECUTION returns to the caller; when
// no handler continues (or the exception is non-continuable), the process ends as unhandled.
void WINAPI RaiseException(DWORD dwExceptionCode, DWORD dwExceptionFlags, DWORD nNumberOfArguments,
                           const ULONG_PTR* lpArguments);

// Only the current process (GetCurrentProcess()): ends it at once; other handles fail with 6.
BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);

}  // extern "C"
#pragma GCC visibility pop
