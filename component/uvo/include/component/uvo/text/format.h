#pragma once
// Number formatting: a number-format item (width, radix, precision,
// alignment, fill, shown base) and the padded fields written with it, into
// narrow or UTF-16 framework strings. Digits are built on the stack and the
// field is appended at once. Appending throws std::bad_alloc when the string
// cannot grow.

#include <component/uvo/text/digits.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>

namespace uvo::text {

struct FormatSpec {
  // Minimum number of characters of the field; 0 for no padding.
  std::int32_t width = 0;
  std::int32_t radix = 10;
  // Text fields: the maximum number of characters, -1 for no limit.
  std::int32_t precision = -1;
  // Above 0 pads before the prefix, 0 between prefix and digits, below 0 after the digits.
  std::int32_t alignment = 1;
  // Code point of the padding character.
  std::uint32_t fill = U' ';
  // Non-zero prefixes hexadecimal numbers with "0x" and octal numbers with "0".
  std::uint8_t showBase = 0;
};

// A value with its format item, ready to be written.
struct NumberField {
  std::uint64_t value;
  FormatSpec spec;
};

// Hexadecimal field of at least `width` digits padded with `fill`; result
// codes and interface ids use the defaults (8 digits, '0').
constexpr NumberField MakeHexField(std::uint64_t value, std::int32_t width = 8, char32_t fill = U'0') noexcept {
  NumberField field{value, {}};
  field.spec.width = width;
  field.spec.radix = 16;
  field.spec.fill = fill;
  return field;
}

namespace detail {

template <class CharT>
inline constexpr CharT kHexPrefix[] = {CharT('0'), CharT('x'), CharT()};

// Radixes outside 2..36 have no digits: below 2 is taken as 10, above 36 as 36.
constexpr std::uint32_t ClampRadix(std::int64_t radix) noexcept {
  if (radix < 2) return 10;
  return radix > 36 ? 36 : static_cast<std::uint32_t>(radix);
}

// Digits of a value, least significant first into the end of a stack buffer.
template <class CharT>
class Digits {
 public:
  constexpr Digits(std::uint64_t value, std::uint32_t radix) noexcept {
    radix = ClampRadix(radix);
    do {
      *--begin_ = static_cast<CharT>(kDigitsLower36[value % radix]);
      value /= radix;
    } while (value != 0);
  }
  Digits(const Digits&) = delete;
  Digits& operator=(const Digits&) = delete;
  constexpr const CharT* data() const noexcept { return begin_; }
  constexpr std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(buffer_ + kSize - begin_); }

 private:
  static constexpr std::uint32_t kSize = 64;
  CharT buffer_[kSize] = {};
  CharT* begin_ = buffer_ + kSize;
};

// The prefix that a shown base adds when the caller gives none: "0x" for 16, "0" for 8.
template <class CharT>
constexpr std::uint32_t ShownBasePrefix(const FormatSpec& spec, std::uint32_t radix, const CharT*& prefix,
                                        std::uint32_t prefix_length) noexcept {
  if (prefix_length != 0 || spec.showBase == 0) return prefix_length;
  prefix = kHexPrefix<CharT>;
  return radix == 16 ? 2 : (radix == 8 ? 1 : 0);
}

}  // namespace detail

// Where the padding of a field goes.
struct PadLayout {
  std::uint32_t before = 0;
  std::uint32_t between = 0;
  std::uint32_t after = 0;
};

// Padding of a field of `length` characters by the item's width and alignment.
constexpr PadLayout LayoutPadding(const FormatSpec& spec, std::uint64_t length) noexcept {
  PadLayout layout;
  const std::uint32_t padding = spec.width > 0 && static_cast<std::uint64_t>(spec.width) > length
                                    ? static_cast<std::uint32_t>(spec.width - length)
                                    : 0;
  if (spec.alignment > 0) {
    layout.before = padding;
  } else if (spec.alignment == 0) {
    layout.between = padding;
  } else {
    layout.after = padding;
  }
  return layout;
}

// Appends count copies of the fill when its multibyte form is one byte;
// returns count, or 0 when nothing was appended.
std::uint32_t AppendFillNarrow(types::string_t& target, std::uint32_t count, char32_t fill);

// Appends prefix and digits padded to the item's width; returns the characters appended.
std::uint32_t AppendPadded(types::string_t& target, const FormatSpec& spec, const char* digits,
                           std::uint32_t digit_count, const char* prefix, std::uint32_t prefix_length);
std::uint32_t AppendPadded(types::u16string_t& target, const FormatSpec& spec, const char16_t* digits,
                           std::uint32_t digit_count, const char16_t* prefix, std::uint32_t prefix_length);

// Appends an unsigned value in `radix` (at most 36) as a padded field; with no
// prefix given, a shown base adds "0x" (16) or "0" (8). Returns the characters appended.
std::uint32_t FormatUnsigned(types::string_t& target, const FormatSpec& spec, std::uint32_t value, std::int32_t radix,
                             const char* prefix = nullptr, std::uint32_t prefix_length = 0);
std::uint32_t FormatUnsignedW(types::u16string_t& target, const FormatSpec& spec, std::uint32_t value,
                              std::int32_t radix, const char16_t* prefix = nullptr, std::uint32_t prefix_length = 0);

namespace detail {
// The value in the item's own radix.
inline std::uint32_t FormatUnsigned32(types::string_t& target, const FormatSpec& spec, std::uint32_t value) {
  return FormatUnsigned(target, spec, value, spec.radix);
}
inline std::uint32_t FormatUnsigned32(types::u16string_t& target, const FormatSpec& spec, std::uint32_t value) {
  return FormatUnsignedW(target, spec, value, spec.radix);
}
}  // namespace detail

// Appends narrow text as a padded field: all `length` characters when the
// precision is negative, else those before the first zero, at most precision.
// The UTF-16 form converts the text with AppendNarrowLiteral.
std::uint32_t AppendTextItem(types::string_t& target, const FormatSpec& spec, const char* text, std::uint32_t length);
std::uint32_t AppendTextItem(types::u16string_t& target, const FormatSpec& spec, const char* text,
                             std::uint32_t length);

}  // namespace uvo::text
