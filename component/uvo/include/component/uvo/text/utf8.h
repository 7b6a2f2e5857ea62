#pragma once
// UTF-8 <-> UTF-16 conversions and the locale-independent text form of
// doubles, as the text-based storages write and read them. None of them
// depends on the current C locale.

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace uvo::text {

// UTF-8 to UTF-16. A lead byte other than 0xxxxxxx, 110xxxxx, 1110xxxx and
// 11110xxx, a lead byte not followed by its 10xxxxxx continuation bytes, a
// sequence cut by the end, or a code point above 0x10FFFF gives
// eInvalidArgument with the target unchanged. Overlong forms and surrogates
// pass, so text written by Utf16ToUtf8 always converts back. eOutOfMemory
// when the target cannot grow.
result_t Utf8ToUtf16(const char* text, std::uint32_t count, types::u16string_t& target) noexcept;
result_t Utf8ToUtf16(const char* text, std::uint32_t count, std::u16string& target) noexcept;
inline result_t Utf8ToUtf16(std::string_view text, types::u16string_t& target) noexcept {
  return Utf8ToUtf16(text.data(), static_cast<std::uint32_t>(text.size()), target);
}

// UTF-8 from outside the process to UTF-16: as Utf8ToUtf16, and also refuses
// overlong forms and encoded surrogates (0xD800-0xDFFF) with eInvalidArgument.
result_t StrictUtf8ToUtf16(const char* text, std::uint32_t count, types::u16string_t& target) noexcept;
inline result_t StrictUtf8ToUtf16(std::string_view text, types::u16string_t& target) noexcept {
  return StrictUtf8ToUtf16(text.data(), static_cast<std::uint32_t>(text.size()), target);
}

// UTF-16 to UTF-8; the target is replaced. An unpaired surrogate is written
// as its own three-byte form. eOutOfMemory when the target cannot grow.
result_t Utf16ToUtf8(const char16_t* text, std::uint32_t count, types::string_t& target) noexcept;
result_t Utf16ToUtf8(const char16_t* text, std::uint32_t count, std::string& target) noexcept;
inline result_t Utf16ToUtf8(std::u16string_view text, types::string_t& target) noexcept {
  return Utf16ToUtf8(text.data(), static_cast<std::uint32_t>(text.size()), target);
}
inline result_t Utf16ToUtf8(std::u16string_view text, std::string& target) noexcept {
  return Utf16ToUtf8(text.data(), static_cast<std::uint32_t>(text.size()), target);
}

// Scientific notation with 16 digits after the point and a lower-case
// exponent (1.5 gives "1.5000000000000000e+00"), whatever the locale.
// Throws std::bad_alloc.
std::string FormatDouble(double value);

// Reads one double in the classic locale; leading white space is skipped and
// text after the number is ignored. False when no number can be read
// (overflow included); `value` is then unchanged.
bool ParseDouble(std::string_view text, double& value);

}  // namespace uvo::text
