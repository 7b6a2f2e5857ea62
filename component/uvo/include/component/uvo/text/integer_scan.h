#pragma once
// Integers read from text the way the framework's "%I64i" and "%I64x" scan formats read them,
// without the C library: leading white space, an optional sign, then the digits of the radix.
// Reading stops at the first character that does not fit; the digits read so far count.

#include <component/uvo/text/digits.h>

#include <cstdint>
#include <string_view>

namespace uvo::text {

enum class ScanRadix {
  Any,          // "%I64i": "0x" or "0X" starts hexadecimal, a leading 0 octal, else decimal
  Hexadecimal,  // "%I64x": an optional "0x" or "0X" before the digits
};

// True and the value when at least one digit was read; false and `value` untouched otherwise.
// Values past 64 bits wrap, as the scan formats' do.
constexpr bool ScanInteger64(std::string_view text, std::int64_t& value, ScanRadix radix = ScanRadix::Any) noexcept {
  std::size_t at = 0;
  const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (at < text.size() && isSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  unsigned base = radix == ScanRadix::Hexadecimal ? 16 : 10;
  const bool zeroFirst = at < text.size() && text[at] == '0';
  const bool hexPrefix = zeroFirst && at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X');
  if (hexPrefix && at + 2 < text.size() && HexDigitValue(static_cast<unsigned char>(text[at + 2])) >= 0) {
    base = 16;
    at += 2;
  } else if (zeroFirst && radix == ScanRadix::Any) {
    base = 8;
  }
  std::uint64_t read = 0;
  const std::size_t first = at;
  for (; at < text.size(); ++at) {
    const int digit = HexDigitValue(static_cast<unsigned char>(text[at]));
    if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
    read = read * base + static_cast<unsigned>(digit);
  }
  if (at == first) return false;
  value = static_cast<std::int64_t>(negative ? 0 - read : read);
  return true;
}

}  // namespace uvo::text
