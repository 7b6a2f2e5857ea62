/*
 * Appends padded number and text fields to narrow and UTF-16 strings. The public overloads pick
 * the character type, and shared templates do most of the work: the content length is settled
 * first, the padding layout is computed from it, room is reserved, and the parts are appended in
 * order. The returned counts cover what was really written, so they fall below the layout's width
 * when a fill character cannot be used or narrow text stops converting early.
 */
#include <component/uvo/text/format.h>

#include <component/uvo/text/conversion.h>

#include <algorithm>
#include <cstring>

namespace uvo::text {
namespace {

std::uint32_t AppendFill(types::string_t& target, std::uint32_t count, std::uint32_t fill) {
  return count != 0 ? AppendFillNarrow(target, count, fill) : 0;
}

// UTF-16 padding uses fill code points of one unit only.
std::uint32_t AppendFill(types::u16string_t& target, std::uint32_t count, std::uint32_t fill) {
  if (count == 0 || fill > 0xFFFF) return 0;
  target.append(count, static_cast<char16_t>(fill));
  return count;
}

template <class CharT>
void ReserveField(types::basic_string_t<CharT>& target, std::uint64_t length, const PadLayout& pad) {
  // Since length is 64 bits wide, the sum is too and does not wrap at 32 bits. A larger total is
  // capped for the reservation.
  const std::uint64_t total = length + pad.before + pad.between + pad.after;
  target.reserve_extra(static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFF)));
}

template <class CharT>
std::uint32_t AppendPaddedField(types::basic_string_t<CharT>& target, const FormatSpec& spec, const CharT* digits,
                                std::uint32_t digit_count, const CharT* prefix, std::uint32_t prefix_length) {
  // The layout has three gaps: before the prefix, between prefix and digits, and after the digits.
  // With gaps of 0, 4 and 0, fill '0', prefix "0x" and digits "2a", the result is "0x00002a" and
  // the return value is 4 + 2 + 2 = 8.
  const PadLayout pad = LayoutPadding(spec, std::uint64_t{digit_count} + prefix_length);
  ReserveField(target, std::uint64_t{digit_count} + prefix_length, pad);
  std::uint32_t written = AppendFill(target, pad.before, spec.fill);
  target.append(prefix, prefix_length);
  written += AppendFill(target, pad.between, spec.fill);
  target.append(digits, digit_count);
  written += AppendFill(target, pad.after, spec.fill);
  return written + prefix_length + digit_count;
}

template <class CharT>
std::uint32_t FormatUnsignedField(types::basic_string_t<CharT>& target, const FormatSpec& spec, std::uint32_t value,
                                  std::int32_t radix, const CharT* prefix, std::uint32_t prefix_length) {
  const std::uint32_t base = detail::ClampRadix(radix);
  // Settled before the layout is computed, so that the padding allows for the prefix actually
  // shown.
  prefix_length = detail::ShownBasePrefix(spec, base, prefix, prefix_length);
  const detail::Digits<CharT> digits(value, base);
  return AppendPaddedField(target, spec, digits.data(), digits.size(), prefix, prefix_length);
}

// Characters of a text field: all when the precision is negative, else those
// before the first zero, at most precision.
std::uint32_t TextFieldLength(const FormatSpec& spec, const char* text, std::uint32_t length) noexcept {
  // A negative precision keeps embedded zeros: five characters "ab", zero, "cd" give length 5,
  // while precision 4 gives 2 because the scan stops at the zero. The scan is bounded by length,
  // so the text needs no terminator.
  if (spec.precision < 0) return length;
  const auto limit = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(spec.precision));
  return static_cast<std::uint32_t>(strnlen(text, limit));
}

}  // namespace

std::uint32_t AppendFillNarrow(types::string_t& target, std::uint32_t count, char32_t fill) {
  char bytes[8];
  // Only a fill that takes a single byte in the current locale is used, since count stands for
  // bytes as well as characters. Any other fill appends nothing and returns 0, leaving the field
  // unpadded.
  if (WideCharToMbChar(fill, bytes) != 1) return 0;
  target.append(count, bytes[0]);
  return count;
}

std::uint32_t AppendPadded(types::string_t& target, const FormatSpec& spec, const char* digits,
                           std::uint32_t digit_count, const char* prefix, std::uint32_t prefix_length) {
  return AppendPaddedField(target, spec, digits, digit_count, prefix, prefix_length);
}

std::uint32_t AppendPadded(types::u16string_t& target, const FormatSpec& spec, const char16_t* digits,
                           std::uint32_t digit_count, const char16_t* prefix, std::uint32_t prefix_length) {
  return AppendPaddedField(target, spec, digits, digit_count, prefix, prefix_length);
}

std::uint32_t FormatUnsigned(types::string_t& target, const FormatSpec& spec, std::uint32_t value, std::int32_t radix,
                             const char* prefix, std::uint32_t prefix_length) {
  return FormatUnsignedField(target, spec, value, radix, prefix, prefix_length);
}

std::uint32_t FormatUnsignedW(types::u16string_t& target, const FormatSpec& spec, std::uint32_t value,
                              std::int32_t radix, const char16_t* prefix, std::uint32_t prefix_length) {
  return FormatUnsignedField(target, spec, value, radix, prefix, prefix_length);
}

std::uint32_t AppendTextItem(types::string_t& target, const FormatSpec& spec, const char* text, std::uint32_t length) {
  // The character type is given explicitly because it cannot be deduced from a nullptr prefix.
  return AppendPaddedField<char>(target, spec, text, TextFieldLength(spec, text, length), nullptr, 0);
}

std::uint32_t AppendTextItem(types::u16string_t& target, const FormatSpec& spec, const char* text,
                             std::uint32_t length) {
  const std::uint32_t count = TextFieldLength(spec, text, length);
  // The layout assumes one UTF-16 unit per input byte. If conversion stops early, the padding is
  // not recomputed and the field comes out shorter.
  const PadLayout pad = LayoutPadding(spec, count);
  ReserveField(target, count, pad);
  // Text has no prefix, so the first two gaps are adjacent and are filled in one go.
  std::uint32_t written = AppendFill(target, pad.before + pad.between, spec.fill);
  written += AppendNarrowLiteral(count, target, text);
  return written + AppendFill(target, pad.after, spec.fill);
}

}  // namespace uvo::text
