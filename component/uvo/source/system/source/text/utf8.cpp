#include <component/uvo/text/utf8.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/text/conversion.h>

#include <charconv>
#include <locale>
#include <sstream>

namespace uvo::text {
namespace {

// Length of the sequence a lead byte starts; 0 for a byte that cannot lead.
constexpr std::uint32_t SequenceLength(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};

// Decodes the sequence of `length` bytes at text; continuation bytes give their low six bits.
constexpr char32_t DecodeSequence(const unsigned char* text, std::uint32_t length) noexcept {
  char32_t c = text[0] & kLeadMask[length];
  for (std::uint32_t i = 1; i < length; ++i) c = (c << 6) | (text[i] & 0x3F);
  return c;
}

// The smallest code point that needs a sequence of each length.
constexpr char32_t kShortestFrom[] = {0, 0, 0x80, 0x800, 0x10000};

// UTF-16 units of the UTF-8 text; false when it is not convertible. Strict also refuses
// overlong forms and surrogates.
bool CountUtf16Units(const unsigned char* text, std::uint32_t count, bool strict, std::uint64_t& units) noexcept {
  units = 0;
  for (std::uint32_t i = 0; i < count;) {
    const std::uint32_t length = SequenceLength(text[i]);
    if (length == 0 || length > count - i) return false;
    // A lead byte followed by anything but continuation bytes is not a character.
    for (std::uint32_t k = 1; k < length; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return false;
    }
    const char32_t c = DecodeSequence(text + i, length);
    if (c > 0x10FFFF) return false;
    if (strict && (c < kShortestFrom[length] || (c >= 0xD800 && c <= 0xDFFF))) return false;
    units += c > 0xFFFF ? 2 : 1;
    i += length;
  }
  return true;
}

template <class String>
result_t FillUtf16(const char* text, std::uint32_t count, bool strict, String& target) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::uint64_t units = 0;
  if (!CountUtf16Units(bytes, count, strict, units)) return eInvalidArgument;
  const result_t sized = GuardedOr(eOutOfMemory, [&] {
    if (units > target.max_size()) return eOutOfMemory;
    target.resize(static_cast<typename String::size_type>(units));
    return sOk;
  });
  if (UVO_FAILED(sized)) return sized;
  char16_t* out = target.data();
  for (std::uint32_t i = 0; i < count;) {
    const std::uint32_t length = SequenceLength(bytes[i]);
    out += CodePointToUtf16(DecodeSequence(bytes + i, length), out);
    i += length;
  }
  return sOk;
}

template <class String>
result_t FillUtf8(const char16_t* text, std::uint32_t count, String& target) noexcept {
  std::uint64_t bytes = 0;
  char scratch[4];
  ForEachCodePoint(text, count, [&](char32_t c) {
    bytes += CodePointToUtf8(c, scratch);
    return true;
  });
  const result_t sized = GuardedOr(eOutOfMemory, [&] {
    if (bytes > target.max_size()) return eOutOfMemory;
    target.resize(static_cast<typename String::size_type>(bytes));
    return sOk;
  });
  if (UVO_FAILED(sized)) return sized;
  char* out = target.data();
  ForEachCodePoint(text, count, [&out](char32_t c) {
    out += CodePointToUtf8(c, out);
    return true;
  });
  return sOk;
}

}  // namespace

result_t Utf8ToUtf16(const char* text, std::uint32_t count, types::u16string_t& target) noexcept {
  return FillUtf16(text, count, false, target);
}

result_t Utf8ToUtf16(const char* text, std::uint32_t count, std::u16string& target) noexcept {
  return FillUtf16(text, count, false, target);
}

result_t StrictUtf8ToUtf16(const char* text, std::uint32_t count, types::u16string_t& target) noexcept {
  return FillUtf16(text, count, true, target);
}

result_t Utf16ToUtf8(const char16_t* text, std::uint32_t count, types::string_t& target) noexcept {
  return FillUtf8(text, count, target);
}

result_t Utf16ToUtf8(const char16_t* text, std::uint32_t count, std::string& target) noexcept {
  return FillUtf8(text, count, target);
}

std::string FormatDouble(double value) {
  // to_chars never looks at the locale and prints what a classic-locale stream
  // prints for std::scientific with precision 16.
  char buffer[32];
  const std::to_chars_result printed =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, 16);
  return std::string(buffer, printed.ptr);
}

bool ParseDouble(std::string_view text, double& value) {
  std::istringstream stream{std::string(text)};
  stream.imbue(std::locale::classic());
  double parsed = 0;
  stream >> parsed;
  if (stream.fail()) return false;
  value = parsed;
  return true;
}

}  // namespace uvo::text
