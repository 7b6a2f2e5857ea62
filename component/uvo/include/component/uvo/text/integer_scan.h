#pragma once
// Reading integers from text as the scan formats "%I64i" and "%I64x" read them, without the C
// library (whose "%I64" is not ours to rely on and whose "%i" follows the locale).

#include <component/uvo/text/digits.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace uvo::text {

struct IntegerScan {
  std::int64_t value = 0;
  // Characters read, white space and sign included; 0 when no digit was read.
  std::size_t consumed = 0;
};

// Leading white space (space, tab, line feed, vertical tab, form feed, carriage return) and one
// sign are skipped; reading stops at the first character that does not fit the radix, and the
// value wraps modulo 2^64 as the scanners accumulate it. Radix 0 reads as "%i": a "0x" or "0X"
// prefix is hexadecimal, a leading "0" octal, anything else decimal; radix 16 reads as "%x", with
// an optional "0x" prefix; radix 10 and 8 read plain digits. Text without a number reads as 0.
constexpr IntegerScan ScanInteger(std::string_view text, int radix) noexcept {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  const auto digitAt = [&](std::size_t i) noexcept -> int {
    if (i >= text.size()) return -1;
    const int digit = HexDigitValue(static_cast<unsigned char>(text[i]));
    return digit < (radix == 0 ? 10 : radix) ? digit : -1;
  };
  const bool hexPrefix = (radix == 0 || radix == 16) && at + 1 < text.size() && text[at] == '0' &&
                         (text[at + 1] == 'x' || text[at + 1] == 'X');
  IntegerScan scan;
  if (hexPrefix) {
    radix = 16;
    // "0x" without a hexadecimal digit reads its "0".
    scan.consumed = at + 1;
    at += 2;
  } else if (radix == 0) {
    radix = at < text.size() && text[at] == '0' ? 8 : 10;
  }
  std::uint64_t value = 0;
  for (int digit = digitAt(at); digit >= 0; digit = digitAt(++at)) {
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    scan.consumed = at + 1;
  }
  if (scan.consumed == 0) return scan;
  scan.value = static_cast<std::int64_t>(negative ? 0 - value : value);
  return scan;
}

}  // namespace uvo::text
