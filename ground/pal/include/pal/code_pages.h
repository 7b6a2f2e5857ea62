// Conversions between UTF-16 and the multibyte code pages. Only UTF-8 exists here: CP_UTF8, and
// CP_ACP, the system's narrow code page, which is UTF-8 on this platform. Malformed input is not
// an error: each broken sequence (or unpaired surrogate) becomes U+FFFD.
#pragma once

#include <pal/base.h>

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

#pragma GCC visibility push(default)
extern "C" {

// A count of -1 converts up to and with the terminating zero. A capacity of 0 asks for the size
// needed; a short buffer fails with ERROR_INSUFFICIENT_BUFFER and writes nothing. Null or empty
// input, a negative capacity, a buffer without capacity or the same buffer for both: ERROR_INVALID_PARAMETER;
// another code page: ERROR_INVALID_PARAMETER; any flag: ERROR_INVALID_FLAGS.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
// The same rules; a default character or its flag, which UTF-8 never needs: ERROR_INVALID_PARAMETER.
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

}  // extern "C"
#pragma GCC visibility pop
