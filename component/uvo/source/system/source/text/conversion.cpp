/*
 * Converts between UTF-16 and the multibyte encoding of the current C locale. The whole-text
 * conversions walk the input twice: the first pass validates it and counts the output, then the
 * target is resized once, and the second pass writes without bounds checks. Invalid text is
 * therefore reported before the target changes, and the locale has to stay the same across both
 * passes. The functions that return strings wrap those that return result codes and turn failures
 * into exceptions.
 */
#include <component/uvo/text/conversion.h>

#include <component/uvo/rtl/error_handling/guarded.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <typeinfo>

namespace uvo::text {
namespace {

constexpr std::uint32_t kMaxCharBytes = 8;

// Multibyte length of [text, text + count) in 64 bits; false at the first
// character without a form, with `bytes` counting those before it.
bool MeasureMultiByte(const char16_t* text, std::uint32_t count, std::uint64_t& bytes) noexcept {
  bytes = 0;
  char scratch[kMaxCharBytes];
  return ForEachCodePoint(text, count, [&](char32_t c) {
    const std::uint32_t n = WideCharToMbChar(c, scratch);
    bytes += n;
    return n != 0;
  });
}

// Length of one multibyte character at text (count bytes left): 0 when it is
// not a complete valid character. A zero byte is one character.
std::size_t DecodeMultiByte(const char* text, std::size_t count, std::mbstate_t& state, char32_t& c) noexcept {
  wchar_t wide = 0;
  const std::size_t n = std::mbrtowc(&wide, text, count, &state);
  // mbrtowc returns -1 for an invalid sequence and -2 for an incomplete one. Callers pass all the
  // bytes they will accept for the character, so incomplete counts as failure too.
  if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return 0;
  if (wide < 0 || static_cast<std::uint32_t>(wide) > 0x10FFFF) return 0;
  c = static_cast<char32_t>(wide);
  // mbrtowc reports a decoded null character as 0, which callers here would take for a failure, so
  // it becomes the one byte consumed.
  return n == 0 ? 1 : n;
}

template <class String>
result_t FillMultiByte(const char16_t* text, std::uint32_t count, String& target) noexcept {
  std::uint64_t bytes = 0;
  if (!MeasureMultiByte(text, count, bytes)) return eInvalidArgument;
  if (bytes > types::string_t::max_size()) return eOutOfMemory;
  // This function is noexcept, so an exception thrown by resize has to become a result code before
  // it gets out.
  const result_t sized = GuardedOr(eOutOfMemory, [&] {
    target.resize(static_cast<std::uint32_t>(bytes));
    return sOk;
  });
  if (UVO_FAILED(sized)) return sized;
  return detail::Utf16ToMultiByteFill(text, count, target.data());
}

}  // namespace

std::uint32_t WideCharToMbChar(char32_t c, char* out) noexcept {
  if (c == 0) {
    out[0] = '\0';
    return 1;
  }
  // Beyond Unicode: some locales would still produce bytes, which no reader accepts.
  if (c > 0x10FFFF) return 0;
  // wcrtomb may write up to MB_CUR_MAX bytes, which can be more than the kMaxCharBytes a caller
  // provides. The result goes to a local buffer first and is copied once its length is known to
  // fit.
  char converted[MB_LEN_MAX];
  std::mbstate_t state{};
  const std::size_t n = std::wcrtomb(converted, static_cast<wchar_t>(c), &state);
  if (n == static_cast<std::size_t>(-1) || n == 0 || n > kMaxCharBytes) return 0;
  std::memcpy(out, converted, n);
  return static_cast<std::uint32_t>(n);
}

result_t MultiByteLength(const char16_t* text, std::uint32_t count, std::uint32_t& bytes) noexcept {
  std::uint64_t total = 0;
  const bool converted = MeasureMultiByte(text, count, total);
  // The count saturates instead of wrapping. When a character has no multibyte form, it holds the
  // length of the text before that character.
  bytes = total > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<std::uint32_t>(total);
  if (!converted) return eInvalidArgument;
  return total > 0xFFFFFFFF ? eOutOfMemory : sOk;
}

namespace detail {

// Needs text that has already been measured and a buffer of at least that size, since nothing
// limits the writes. A character without a form would add no bytes and go unreported.
result_t Utf16ToMultiByteFill(const char16_t* text, std::uint32_t count, char* out) noexcept {
  ForEachCodePoint(text, count, [&out](char32_t c) {
    out += WideCharToMbChar(c, out);
    return true;
  });
  return sOk;
}

}  // namespace detail

result_t Utf16ToMultiByte(const char16_t* text, std::uint32_t count, types::string_t& target) noexcept {
  return FillMultiByte(text, count, target);
}

result_t Utf16ToMultiByte(const char16_t* text, std::uint32_t count, std::string& target) noexcept {
  return FillMultiByte(text, count, target);
}

result_t MultiByteToUtf16(const char* text, std::uint32_t count, types::u16string_t& target) noexcept {
  std::uint64_t units = 0;
  std::mbstate_t state{};
  char32_t c = 0;
  for (std::uint32_t i = 0; i < count;) {
    const std::size_t n = DecodeMultiByte(text + i, count - i, state, c);
    if (n == 0) return eInvalidArgument;
    // Code points above 0xFFFF take a surrogate pair: U+1F600 counts as two units, U+00E9 as one.
    units += c > 0xFFFF ? 2 : 1;
    i += static_cast<std::uint32_t>(n);
  }
  if (units > types::u16string_t::max_size()) return eOutOfMemory;
  const result_t sized = GuardedOr(eOutOfMemory, [&] {
    target.resize(static_cast<std::uint32_t>(units));
    return sOk;
  });
  if (UVO_FAILED(sized)) return sized;
  // The second pass has to start from the initial shift state as the first did, or the same bytes
  // could decode differently from what was counted.
  state = std::mbstate_t{};
  char16_t* out = target.data();
  for (std::uint32_t i = 0; i < count;) {
    i += static_cast<std::uint32_t>(DecodeMultiByte(text + i, count - i, state, c));
    out += CodePointToUtf16(c, out);
  }
  return sOk;
}

types::string_t WideToMultiByte(std::u16string_view text) {
  types::string_t result;
  const result_t code = Utf16ToMultiByte(text, result);
  if (code == eOutOfMemory) throw std::bad_alloc();
  if (UVO_FAILED(code)) throw std::bad_cast();
  return result;
}

types::u16string_t MultiByteToWide(const char* text, std::uint32_t count, const abi_v1_allocator& allocator) {
  types::u16string_t result(allocator);
  const result_t code = MultiByteToUtf16(text, count, result);
  if (code == eOutOfMemory) throw std::bad_alloc();
  if (UVO_FAILED(code)) throw std::bad_cast();
  return result;
}

types::u16string_t ToWideString(const char* text) {
  if (text == nullptr) return types::u16string_t();
  return MultiByteToWide(text, static_cast<std::uint32_t>(std::strlen(text)));
}

// Each byte is decoded alone with a fresh state, and the loop stops at the first that is not a
// complete character. In a UTF-8 locale "a" followed by a two-byte character appends "a" and
// returns 1, so callers must use the returned count rather than assume all of it was written.
std::uint32_t AppendNarrowLiteral(std::uint32_t count, types::u16string_t& target, const char* text) {
  target.reserve_extra(count);
  std::uint32_t converted = 0;
  for (; converted < count; ++converted) {
    std::mbstate_t state{};
    char32_t c = 0;
    if (DecodeMultiByte(text + converted, 1, state, c) != 1) break;
    target.push_back(static_cast<char16_t>(c));
  }
  return converted;
}

}  // namespace uvo::text
