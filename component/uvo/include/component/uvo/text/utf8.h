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

// One UTF-8 character at the start of a byte range.
struct Utf8Character {
  // U+FFFD when the bytes are not a character.
  char32_t codePoint;
  // Bytes it takes, at least 1. A broken sequence takes its lead byte and the
  // continuation bytes that follow it, so the byte that broke it starts the next.
  std::uint32_t length;
  bool valid;
};

namespace detail {

// Continuation bytes after a lead byte; -1 for a byte that cannot lead.
constexpr int Utf8ContinuationCount(unsigned char lead) noexcept {
  if (lead < 0x80) return 0;
  if ((lead & 0xE0) == 0xC0) return 1;
  if ((lead & 0xF0) == 0xE0) return 2;
  if ((lead & 0xF8) == 0xF0) return 3;
  return -1;
}

}  // namespace detail

// Decodes the character at text[0] (count > 0). Above 0x10FFFF is never a
// character; `strict` also refuses overlong forms and encoded surrogates.
// The one decoder of every UTF-8 reader of the framework.
constexpr Utf8Character DecodeUtf8Character(const unsigned char* text, std::uint32_t count, bool strict) noexcept {
  constexpr char32_t kReplacement = 0xFFFD;
  constexpr unsigned char kLeadMask[] = {0x7F, 0x1F, 0x0F, 0x07};
  // The smallest code point that needs each count of continuation bytes.
  constexpr char32_t kShortestFrom[] = {0, 0x80, 0x800, 0x10000};
  const int continuation = detail::Utf8ContinuationCount(text[0]);
  if (continuation < 0) return {kReplacement, 1, false};
  const auto needed = static_cast<std::uint32_t>(continuation);
  char32_t c = text[0] & kLeadMask[needed];
  for (std::uint32_t i = 1; i <= needed; ++i) {
    if (i == count || (text[i] & 0xC0) != 0x80) return {kReplacement, i, false};
    c = (c << 6) | (text[i] & 0x3F);
  }
  const bool valid = c <= 0x10FFFF && (!strict || (c >= kShortestFrom[needed] && (c < 0xD800 || c > 0xDFFF)));
  return {valid ? c : kReplacement, needed + 1, valid};
}

// Reads UTF-8 bytes as UTF-16 units. What the conversions below refuse
// (a broken sequence, an overlong form, an encoded surrogate, a code point
// above 0x10FFFF) reads as one U+FFFD.
class Utf8ReadingIterator {
 public:
  // Positioned on the first unit.
  Utf8ReadingIterator(const char* first, const char* last) noexcept
      : current_(reinterpret_cast<const unsigned char*>(first)), end_(reinterpret_cast<const unsigned char*>(last)) {
    DecodeNext();
  }

  // True when the bytes are used up and no unit is pending.
  bool AtEnd() const noexcept { return index_ == kNonePending; }

  // The next unit; 0 at the end.
  char16_t Next() noexcept {
    if (AtEnd()) return 0;
    const char16_t unit = pending_[index_++];
    if (index_ == kNonePending) DecodeNext();
    return unit;
  }

 private:
  static constexpr std::uint32_t kNonePending = 2;

  void DecodeNext() noexcept {
    if (current_ == end_) return;
    const Utf8Character c = DecodeUtf8Character(current_, static_cast<std::uint32_t>(end_ - current_), true);
    current_ += c.length;
    if (c.codePoint <= 0xFFFF) {
      pending_[1] = static_cast<char16_t>(c.codePoint);
      index_ = 1;
    } else {
      const char32_t above = c.codePoint - 0x10000;
      pending_[0] = static_cast<char16_t>(0xD800 | (above >> 10));
      pending_[1] = static_cast<char16_t>(0xDC00 | (above & 0x3FF));
      index_ = 0;
    }
  }

  const unsigned char* current_;
  const unsigned char* end_;
  std::uint32_t index_ = kNonePending;
  char16_t pending_[2] = {};
};

// Appends the UTF-16 units of the UTF-8 bytes [first, last), read as
// Utf8ReadingIterator reads them. Throws std::bad_alloc or std::length_error
// when the target cannot grow; the units appended before stay.
void AppendUtf8(types::u16string_t& target, const char* first, const char* last);

// UTF-8 to UTF-16. A lead byte other than 0xxxxxxx, 110xxxxx, 1110xxxx and
// 11110xxx, a lead byte not followed by its 10xxxxxx continuation bytes, a
// sequence cut by the end, a code point above 0x10FFFF, an overlong form
// (C0 80 is no zero, C0 AF no "/") or an encoded surrogate (0xD800-0xDFFF)
// gives eInvalidArgument with the target unchanged. Text written by
// Utf16ToUtf8 always converts back. eOutOfMemory when the target cannot grow.
result_t Utf8ToUtf16(const char* text, std::uint32_t count, types::u16string_t& target) noexcept;
result_t Utf8ToUtf16(const char* text, std::uint32_t count, std::u16string& target) noexcept;
inline result_t Utf8ToUtf16(std::string_view text, types::u16string_t& target) noexcept {
  return Utf8ToUtf16(text.data(), static_cast<std::uint32_t>(text.size()), target);
}

// The same conversion as Utf8ToUtf16, named for readers of outside bytes.
result_t StrictUtf8ToUtf16(const char* text, std::uint32_t count, types::u16string_t& target) noexcept;
inline result_t StrictUtf8ToUtf16(std::string_view text, types::u16string_t& target) noexcept {
  return StrictUtf8ToUtf16(text.data(), static_cast<std::uint32_t>(text.size()), target);
}

// UTF-16 to UTF-8; the target is replaced. An unpaired surrogate, which
// UTF-8 cannot carry, is written as U+FFFD. eOutOfMemory when the target
// cannot grow.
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
