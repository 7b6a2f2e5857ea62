// The process's local atom table: reference-counted names, compared without regard to ASCII case.
#pragma once

#include <pal/base.h>

using ATOM = WORD;

// String atoms are numbered from 0xC000; "#n" (1 <= n < 0xC000) is the integer atom n.
inline constexpr ATOM MAXINTATOM = 0xC000u;

#pragma GCC visibility push(default)
extern "C" {

// Adds a reference to the name (a new entry when absent); 0 with 87 for an empty name or one of
// more than 255 characters, 8 when the table is full.
ATOM WINAPI AddAtomW(LPCWSTR lpString);
// 0 with 2 when the name is not in the table.
ATOM WINAPI FindAtomW(LPCWSTR lpString);
// Drops a reference; returns 0 on success, or the atom with 6 when it is not in the table.
ATOM WINAPI DeleteAtom(ATOM nAtom);

}  // extern "C"
#pragma GCC visibility pop
