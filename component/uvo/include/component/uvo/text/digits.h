#pragma once
// Digits of numbers in text: the one place that knows hexadecimal and decimal
// digits for every formatter and parser of the framework. The appending forms
// take any string of char or char16_t (std::basic_string, types::basic_string_t).

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace uvo::text {

inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";
inline constexpr char kHexDigitsLower[] = "0123456789abcdef";
// Digits of every radix up to 36, for the general number formatter.
inline constexpr char kDigitsLower36[] = "0123456789abcdefghijklmnopqrstuvwxyz";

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

// Always eight digits, leading zeros kept: result codes and interface ids.
template <class String>
void AppendHex32(String& text, std::uint32_t value, HexCase letters = HexCase::Upper) {
  for (int shift = 24; shift >= 0; shift -= 8) AppendHexByte(text, static_cast<std::uint8_t>(value >> shift), letters);
}

// The shortest form (no leading zeros, "0" for zero), padded on the left with `fill` to at
// least `width` characters: trace texts of process ids, flags and error numbers.
template <class String, class Unsigned>
  requires std::is_unsigned_v<Unsigned>
void AppendHex(String& text, Unsigned value, HexCase letters = HexCase::Upper, unsigned width = 0, char fill = '0') {
  const char* digits = letters == HexCase::Upper ? kHexDigitsUpper : kHexDigitsLower;
  unsigned count = 1;
  for (Unsigned rest = value >> 4; rest != 0; rest >>= 4) ++count;
  for (unsigned padding = count; padding < width; ++padding)
    text.push_back(static_cast<typename String::value_type>(fill));
  for (unsigned digit = count; digit-- != 0;)
    text.push_back(static_cast<typename String::value_type>(digits[(value >> (4 * digit)) & 0x0F]));
}

// Two digits for each byte of [begin, end), with `separator` between bytes unless it is '\0'.
template <class String>
void AppendHexBytes(String& text, const std::uint8_t* begin, const std::uint8_t* end, HexCase letters = HexCase::Upper,
                    char separator = '\0') {
  const auto count = static_cast<std::size_t>(end - begin);
  if (count == 0) return;
  text.reserve(text.size() + 2 * count + (separator != '\0' ? count - 1 : 0));
  for (const std::uint8_t* byte = begin; byte != end; ++byte) {
    if (byte != begin && separator != '\0') text.push_back(static_cast<typename String::value_type>(separator));
    AppendHexByte(text, *byte, letters);
  }
}

// The bytes of two hexadecimal digits each (either case, no separators); false on any other text.
template <class Bytes>
bool ParseHexBytes(std::string_view text, Bytes& bytes) {
  bytes.clear();
  if (text.size() % 2 != 0) return false;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigitValue(static_cast<unsigned char>(text[i]));
    const int low = HexDigitValue(static_cast<unsigned char>(text[i + 1]));
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<typename Bytes::value_type>(high << 4 | low));
  }
  return true;
}

// Shortest decimal form of an integer ("-" for negatives, no leading zeros).
template <class String, class Integer>
  requires std::is_integral_v<Integer>
void AppendDecimal(String& text, Integer value) {
  char digits[24];
  const std::to_chars_result printed = std::to_chars(digits, digits + sizeof(digits), value);
  if constexpr (std::is_same_v<typename String::value_type, char>) {
    text.append(digits, static_cast<typename String::size_type>(printed.ptr - digits));
  } else {
    for (const char* digit = digits; digit != printed.ptr; ++digit)
      text.push_back(static_cast<typename String::value_type>(*digit));
  }
}

// The integer that the whole text writes in decimal (a leading "-" only for signed types, no sign
// otherwise, no spaces); false for any other text or a number out of the type's range.
template <class Integer>
  requires std::is_integral_v<Integer>
bool ParseDecimal(std::string_view text, Integer& value) noexcept {
  if (text.empty() || text.front() == '+') return false;
  Integer parsed{};
  const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
  if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

// Decimal form with leading zeros to at least `width` digits.
template <class String, class Integer>
  requires std::is_unsigned_v<Integer>
void AppendDecimalPadded(String& text, Integer value, unsigned width) {
  unsigned digits = 1;
  for (Integer rest = value / 10; rest != 0; rest /= 10) ++digits;
  for (; digits < width; ++digits) text.push_back(static_cast<typename String::value_type>('0'));
  AppendDecimal(text, value);
}

}  // namespace uvo::text
