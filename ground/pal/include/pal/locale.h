// Locales: the user's and the system's default locale, their short-date and time patterns, and
// date and time text over the pattern letters. One locale stands for all: English names, the
// patterns a setting of the layer holds ("M/d/yyyy" and "h:mm:ss tt" until a test sets others).
// Not in <pal/windows.h>: include it where it is used.
#pragma once

#include <pal/base.h>
#include <pal/com.h>  // LCID
#include <pal/system_time.h>

inline constexpr LCID LOCALE_USER_DEFAULT = 0x400u;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800u;
// What both default-locale functions answer (English, United States).
inline constexpr LCID PAL_DEFAULT_LCID = 0x409u;

using LCTYPE = DWORD;
inline constexpr LCTYPE LOCALE_SSHORTDATE = 0x1Fu;
inline constexpr LCTYPE LOCALE_STIMEFORMAT = 0x1003u;

#pragma GCC visibility push(default)
extern "C" {

LCID WINAPI GetUserDefaultLCID();
LCID WINAPI GetSystemDefaultLCID();

// The text of LOCALE_SSHORTDATE or LOCALE_STIMEFORMAT with its terminator; a capacity of 0 asks
// the size. Another type fails with ERROR_INVALID_FLAGS, a short buffer with
// ERROR_INSUFFICIENT_BUFFER. Answers the characters written (or needed), terminator included.
int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);

// The date (day, month, year; d dd ddd dddd, M MM MMM MMMM, y yy yyyy, g gg) or time (h hh H HH,
// m mm, s ss, t tt) of `lpDate`/`lpTime` (null: the local time now) in `lpFormat` (null: the
// locale's pattern); text in single quotes is copied ('' is a quote), other characters too. Flags
// must be 0 (ERROR_INVALID_FLAGS); an impossible date or time fails with ERROR_INVALID_PARAMETER.
// The size protocol is GetLocaleInfoW's.
int WINAPI GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat, LPWSTR lpDateStr,
                          int cchDate);
int WINAPI GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat, LPWSTR lpTimeStr,
                          int cchTime);

}  // extern "C"
#pragma GCC visibility pop
