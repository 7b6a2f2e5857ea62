#pragma once
// Digits of numbers in text: the one place that knows hexadecimal and decimal
// digits for every formatter and parser of the framework.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace uvo::text {

inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";
inline constexpr char kHexDigitsLower[] = "0123456789abcdef";

// The value of one hexadecimal digit (either case), or -1.
constexpr int HexDigitValue(char32_t c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

enum class HexCase { Upper, Lower };

// Two digits per byte, most significant first.
template <class String>
void AppendHexByte(String& text, std::uint8_t byte, HexCase letters = HexCase::Upper) {
  const char* digits = letters == HexCase::Upper ? kHexDigitsUpper : kHexDigitsLower;
  text.push_back(static_cast<typename String::value_type>(digits[byte >> 4]));
  text.push_back(static_cast<typename String::value_type>(digits[byte & 0x0F]));
}

// Shortest decimal form of an integer ("-" for negatives, no leading zeros).
template <class Integer>
  requires std::is_integral_v<Integer>
void AppendDecimal(std::string& text, Integer value) {
  char digits[24];
  const std::to_chars_result printed = std::to_chars(digits, digits + sizeof(digits), value);
  text.append(digits, printed.ptr);
}

}  // namespace uvo::text
