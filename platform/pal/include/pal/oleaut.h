// Automation strings (BSTR): UTF-16 text with its length in bytes in the 32 bits before it and a
// terminator after it, so that a BSTR may hold zeros and still be read as a C string.
#pragma once

#include <pal/base.h>

using OLECHAR = WCHAR;
using BSTR = OLECHAR*;

#pragma GCC visibility push(default)
extern "C" {

// A new string of `ui` characters copied from `strIn` (null: zeros); null when memory runs out
// or the length does not fit.
BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// Null is accepted.
void WINAPI SysFreeString(BSTR bstrString);
// The length in characters; 0 for null.
UINT WINAPI SysStringLen(BSTR pbstr);

}  // extern "C"
#pragma GCC visibility pop
