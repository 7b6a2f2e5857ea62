// Text conversions: UTF-8 and UTF-16 in either direction, and the UTF-8 reading iterator. Valid text converts back to
// what it was (as UTF-16 units); invalid text (overlong forms and encoded surrogates included) is refused with the
// target unchanged; nothing reads past the input.
#include <component/uvo/text/conversion.h>
#include <component/uvo/text/utf8.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace uvo;

// Names the failed line, so that a replayed input shows which property broke.
void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

// The input as UTF-8: what converts must convert back to the same UTF-16 units.
void FromUtf8(const char* text, std::uint32_t count) {
  types::u16string_t wide(u"unchanged");
  const result_t converted = text::Utf8ToUtf16(text, count, wide);
  if (converted != sOk) {
    Check(converted == eInvalidArgument && wide == u"unchanged");
    std::u16string standard(u"unchanged");
    Check(text::Utf8ToUtf16(text, count, standard) == eInvalidArgument && standard == u"unchanged");
    return;
  }
  std::string back;
  Check(text::Utf16ToUtf8(wide.data(), wide.size(), back) == sOk);
  types::u16string_t again;
  Check(text::Utf8ToUtf16(back, again) == sOk);
  Check(again == wide);
  // Text written by the conversion is in the shortest form and converts to itself.
  std::string twice;
  Check(text::Utf16ToUtf8(again.data(), again.size(), twice) == sOk);
  Check(twice == back);

  // The current locale's multibyte form (UTF-8 here) of the same text.
  types::u16string_t locale;
  if (text::MultiByteToUtf16(text, count, locale) == sOk) {
    std::string narrow;
    if (text::Utf16ToMultiByte(locale.data(), locale.size(), narrow) == sOk) {
      types::u16string_t round;
      Check(text::MultiByteToUtf16(narrow.data(), static_cast<std::uint32_t>(narrow.size()), round) == sOk);
      Check(round == locale);
    }
  }
}

// Both names of the conversion answer alike, and text they accept is UTF-8 in its one form: it comes
// back byte for byte.
void StrictFromUtf8(const char* text, std::uint32_t count) {
  types::u16string_t strict(u"unchanged");
  const result_t converted = text::StrictUtf8ToUtf16(text, count, strict);
  types::u16string_t plain(u"unchanged");
  const result_t read = text::Utf8ToUtf16(text, count, plain);
  Check(converted == read && strict == plain);
  if (converted != sOk) {
    Check(converted == eInvalidArgument && strict == u"unchanged");
    return;
  }
  std::string back;
  Check(text::Utf16ToUtf8(strict.data(), strict.size(), back) == sOk);
  Check(back.size() == count && (count == 0 || std::memcmp(back.data(), text, count) == 0));
}

// The reading iterator agrees with the strict conversion where that accepts the text, stands one
// U+FFFD in for what it refuses, and always gives well-formed UTF-16 of at most one unit a byte.
void ReadingIterator(const char* text, std::uint32_t count) {
  std::u16string units;
  for (text::Utf8ReadingIterator it(text, text + count); !it.AtEnd();) units += it.Next();
  Check(units.size() <= count);
  types::u16string_t appended;
  text::AppendUtf8(appended, text, text + count);
  Check(std::u16string(appended.view()) == units);

  types::u16string_t strict;
  if (text::StrictUtf8ToUtf16(text, count, strict) == sOk) {
    Check(std::u16string(strict.view()) == units);
  } else {
    Check(units.find(u'\uFFFD') != std::u16string::npos);
  }
  std::string utf8;
  Check(text::Utf16ToUtf8(units.data(), static_cast<std::uint32_t>(units.size()), utf8) == sOk);
  types::u16string_t again;
  Check(text::StrictUtf8ToUtf16(utf8, again) == sOk);
  Check(std::u16string(again.view()) == units);
}

// The input as UTF-16 units, lone surrogates included: UTF-8 and back gives the same units, except
// that each lone surrogate comes back as U+FFFD.
void FromUtf16(const std::uint8_t* data, std::size_t size) {
  std::vector<char16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  std::string utf8;
  Check(text::Utf16ToUtf8(units.data(), static_cast<std::uint32_t>(units.size()), utf8) == sOk);
  types::string_t framework;
  Check(text::Utf16ToUtf8(units.data(), static_cast<std::uint32_t>(units.size()), framework) == sOk);
  Check(framework.size() == utf8.size() &&
        (utf8.empty() || std::memcmp(framework.data(), utf8.data(), utf8.size()) == 0));
  std::u16string expected(units.begin(), units.end());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char16_t unit = expected[i];
    const bool paired = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < expected.size() && expected[i + 1] >= 0xDC00 &&
                        expected[i + 1] <= 0xDFFF;
    if (paired) {
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      expected[i] = u'\uFFFD';
    }
  }
  std::u16string back;
  Check(text::Utf8ToUtf16(utf8.data(), static_cast<std::uint32_t>(utf8.size()), back) == sOk);
  Check(back == expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy even for an empty input, so that any read past the end is seen.
  const std::vector<char> text(data, data + size);
  FromUtf8(text.data(), static_cast<std::uint32_t>(text.size()));
  StrictFromUtf8(text.data(), static_cast<std::uint32_t>(text.size()));
  ReadingIterator(text.data(), static_cast<std::uint32_t>(text.size()));
  FromUtf16(data, size);
  return 0;
}
