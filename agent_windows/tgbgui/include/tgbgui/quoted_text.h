// Texts that the administrator typed between double quotes.
#pragma once

#include <string_view>

// True when the text, white space trimmed from both ends, is longer than one character and begins
// and ends with a double quote.
bool IsQuotedText(std::u16string_view text) noexcept;
// The text without every leading and trailing blank and double quote (a part of `text`).
std::u16string_view UnquoteText(std::u16string_view text) noexcept;
