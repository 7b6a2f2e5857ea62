#pragma once
// Character conversions between the framework's UTF-16 text, the narrow text
// of the current C locale (mbrtowc/wcrtomb) and UTF-8. Functions returning a
// result code give eInvalidArgument for text the locale cannot represent and
// eOutOfMemory when a string cannot grow; they never throw.

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace uvo::text {

// One code point to its multibyte form in the current locale; `out` holds at
// least 8 bytes. Returns the bytes written, 0 when the character has no form.
// The zero character writes a single 0 byte; code points above 0x10FFFF have no form.
std::uint32_t WideCharToMbChar(char32_t c, char* out) noexcept;

// Bytes that [text, text + count) needs in the current locale. On failure
// `bytes` holds the count before the first character without a form.
result_t MultiByteLength(const char16_t* text, std::uint32_t count, std::uint32_t& bytes) noexcept;

namespace detail {
// Writes the multibyte form of [text, text + count) into `out`, sized with
// MultiByteLength. Returns 0.
result_t Utf16ToMultiByteFill(const char16_t* text, std::uint32_t count, char* out) noexcept;
}  // namespace detail

// UTF-16 to the current locale's multibyte text; the target is replaced.
result_t Utf16ToMultiByte(const char16_t* text, std::uint32_t count, types::string_t& target) noexcept;
result_t Utf16ToMultiByte(const char16_t* text, std::uint32_t count, std::string& target) noexcept;
inline result_t Utf16ToMultiByte(std::u16string_view text, types::string_t& target) noexcept {
  return Utf16ToMultiByte(text.data(), static_cast<std::uint32_t>(text.size()), target);
}
inline result_t Utf16ToMultiByte(std::u16string_view text, std::string& target) noexcept {
  return Utf16ToMultiByte(text.data(), static_cast<std::uint32_t>(text.size()), target);
}
// The same conversion into a new string; throws std::bad_alloc when memory
// runs out and std::bad_cast when the text does not convert.
types::string_t WideToMultiByte(std::u16string_view text);

// Current locale's multibyte text to UTF-16; a zero byte is one character and
// characters beyond U+FFFF become surrogate pairs. On failure the target is
// unchanged.
result_t MultiByteToUtf16(const char* text, std::uint32_t count, types::u16string_t& target) noexcept;

// The same conversion into a new string; throws std::bad_alloc when memory
// runs out and std::bad_cast when the text does not convert.
types::u16string_t MultiByteToWide(const char* text, std::uint32_t count, const abi_v1_allocator& allocator = {});
inline types::u16string_t MultiByteToWide(std::string_view text, const abi_v1_allocator& allocator = {}) {
  return MultiByteToWide(text.data(), static_cast<std::uint32_t>(text.size()), allocator);
}
// NUL-terminated form of MultiByteToWide; a null text gives an empty string.
types::u16string_t ToWideString(const char* text);

// Appends count narrow literal bytes one unit per byte; stops at the first
// byte that is not a character by itself. Returns the bytes converted.
std::uint32_t AppendNarrowLiteral(std::uint32_t count, types::u16string_t& target, const char* text);

// Code point to UTF-16: 1 unit up to 0xFFFF, a surrogate pair up to 0x10FFFF, 0 above.
constexpr std::uint32_t CodePointToUtf16(char32_t c, char16_t* out) noexcept {
  if (c <= 0xFFFF) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  if (c > 0x10FFFF) return 0;
  out[0] = static_cast<char16_t>(0xD7C0 + (c >> 10));
  out[1] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  return 2;
}

// Code point to UTF-8 (1 to 4 bytes); 0 above 0x10FFFF.
constexpr std::uint32_t CodePointToUtf8(char32_t c, char* out) noexcept {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  if (c > 0x10FFFF) return 0;
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Walks UTF-16 by code points: a high surrogate followed by a low one is one
// code point; any other unit, an unpaired surrogate too, stands alone.
// Calls visit(code_point) for each while it returns true; false when stopped.
template <class Visit>
constexpr bool ForEachCodePoint(const char16_t* text, std::uint32_t count, Visit&& visit) {
  for (std::uint32_t i = 0; i < count; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = (c << 10) + text[++i] - 0x35FDC00;
    }
    if (!visit(c)) return false;
  }
  return true;
}

// Whether every surrogate of the text is paired: only such text is characters, with a UTF-8 form
// of its own (the conversion to UTF-8 writes a lone one as U+FFFD).
constexpr bool IsWellFormedUtf16(std::u16string_view text) {
  return ForEachCodePoint(text.data(), static_cast<std::uint32_t>(text.size()),
                          [](char32_t c) { return c < 0xD800 || c > 0xDFFF; });
}

}  // namespace uvo::text
