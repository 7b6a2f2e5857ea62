// The process environment.
#pragma once

#include <pal/base.h>

#pragma GCC visibility push(default)
extern "C" {

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
// TMPDIR (when set and not empty) or "/tmp/", always with a trailing separator. Returns the length
// without terminator, or, when nBufferLength is too small, the size needed with it (nothing
// copied).
DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);

}  // extern "C"
#pragma GCC visibility pop
