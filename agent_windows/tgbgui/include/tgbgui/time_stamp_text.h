// A framework time stamp (100-ns ticks since 1582-10-15 UTC) as the user's short date or time
// text, in the patterns of the user's default locale. No time zone is applied: callers that want
// local time pass a stamp already moved to it.
#pragma once

#include <product/common/wstring.h>

#include <quindle/types.h>

// Kind 0: the user's short-date pattern, kind 1: the time pattern (the system default locale's
// when the user's cannot be had; empty when neither can). Any other kind leaves `pattern` alone.
void GetLocaleTimePattern(tDWORD kind, cWString& pattern);

// Mode 0 the date, 1 the time, 2 both ("date time"); 0 or 0x8000004B (no pattern, or the
// formatting failed). Any other mode answers 0 and leaves `text` alone. A stamp before 1601 throws
// the framework's time error.
tERROR FormatTimeStamp(tDWORD mode, std::uint64_t timeStamp, cWString& text);
