// Debugger output.
#pragma once

#include <pal/base.h>

#pragma GCC visibility push(default)
extern "C" {

// Returns nothing, so a caller cannot learn whether the text was delivered.
void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);

}  // extern "C"
#pragma GCC visibility pop
