#include <component/uvo/text/utf8.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/text/conversion.h>

#include <charconv>
#include <locale>
#include <sstream>

namespace uvo::text {
namespace {

// UTF-16 units of the UTF-8 text; false when it is not UTF-8 (overlong forms and encoded
// surrogates included: they would let a check of the bytes and one of the text disagree).
bool CountUtf16Units(const unsigned char* text, std::uint32_t count, std::uint64_t& units) noexcept {
  units = 0;
  for (std::uint32_t i = 0; i < count;) {
    const Utf8Character c = DecodeUtf8Character(text + i, count - i, true);
    if (!c.valid) return false;
    units += c.codePoint > 0xFFFF ? 2 : 1;
    i += c.length;
  }
  return true;
}

template <class String>
result_t FillUtf16(const char* text, std::uint32_t count, String& target) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::uint64_t units = 0;
  if (!CountUtf16Units(bytes, count, units)) return eInvalidArgument;
  const result_t sized = GuardedOr(eOutOfMemory, [&] {
    if (units > target.max_size()) return eOutOfMemory;
    target.resize(static_cast<typename String::size_type>(units));
    return sOk;
  });
  if (UVO_FAILED(sized)) return sized;
  char16_t* out = target.data();
  for (std::uint32_t i = 0; i < count;) {
    const Utf8Character c = DecodeUtf8Character(bytes + i, count - i, true);
    out += CodePointToUtf16(c.codePoint, out);
    i += c.length;
  }
  return sOk;
}

// A lone surrogate is no character and has no UTF-8 form: it is written as U+FFFD, so that
// what is written always reads back.
constexpr char32_t WritableCodePoint(char32_t c) noexcept { return c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c; }

template <class String>
result_t FillUtf8(const char16_t* text, std::uint32_t count, String& target) noexcept {
  std::uint64_t bytes = 0;
  char scratch[4];
  ForEachCodePoint(text, count, [&](char32_t c) {
    bytes += CodePointToUtf8(WritableCodePoint(c), scratch);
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
    out += CodePointToUtf8(WritableCodePoint(c), out);
    return true;
  });
  return sOk;
}

}  // namespace

void AppendUtf8(types::u16string_t& target, const char* first, const char* last) {
  for (Utf8ReadingIterator units(first, last); !units.AtEnd();) target.push_back(units.Next());
}

result_t Utf8ToUtf16(const char* text, std::uint32_t count, types::u16string_t& target) noexcept {
  return FillUtf16(text, count, target);
}

result_t Utf8ToUtf16(const char* text, std::uint32_t count, std::u16string& target) noexcept {
  return FillUtf16(text, count, target);
}

result_t StrictUtf8ToUtf16(const char* text, std::uint32_t count, types::u16string_t& target) noexcept {
  return FillUtf16(text, count, target);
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
