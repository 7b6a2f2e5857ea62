#pragma once
// Company and vendor names reduced to their core: words and single separators, nothing from an
// opening parenthesis on, no legal-form suffix and no trailing one-character words.

#include <product/common/wstring.h>

#include <quindle/types.h>

namespace corvane {

// Rewrites the string in place: its buffer is never reallocated, only shortened and terminated.
// Always 0.
tERROR NormalizeName(cWString& name);

// The first step alone: words and single separators, cut at the first "(" or zero, no separator
// at either end.
void CompactName(cWString& name) noexcept;

// Method 6 is NormalizeNameMethod (corvane.h): 0x80000046 for a null record, 0x80000042 for one
// not based on the name record's class, else NormalizeName on its name.

}  // namespace corvane
