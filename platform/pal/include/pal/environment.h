// The process environment.
#pragma once

#include <pal/base.h>

#pragma GCC visibility push(default)
extern "C" {

// nSize counts characters, not bytes, here and in the next call: WCHAR buffer[260] passes 260, not
// 520.
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);

}  // extern "C"
#pragma GCC visibility pop
