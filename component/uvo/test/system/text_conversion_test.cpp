/*
 * Runs the conversions between the locale's multibyte text and UTF-16 in both directions, then the
 * locale-free code point helpers. Tables pair each input with its exact output, and explicit
 * lengths carry embedded NULs through. Functions that return a result code must leave the target
 * as it was on bad input, while those that return a string throw std::bad_cast or std::bad_alloc
 * instead.
 */
#include <component/uvo/text/conversion.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "support/test_services.h"

namespace {

using uvo::eInvalidArgument;
using uvo::eOutOfMemory;
using uvo::sOk;
using uvo::types::string_t;
using uvo::types::u16string_t;
namespace text = uvo::text;

class TextConversion : public ::testing::Test {
 protected:
  // The expected bytes are UTF-8, so a single-byte locale such as "C" would fail them all. A fatal
  // failure here skips the test body.
  void SetUp() override { ASSERT_GT(MB_CUR_MAX, 1u) << "run with LANG=C.UTF-8"; }
};

std::u16string U16(const u16string_t& s) { return {s.data(), s.size()}; }

TEST_F(TextConversion, WideCharToMbCharWritesLocaleForm) {
  struct Case {
    char32_t c;
    std::string bytes;
  };
  // NUL yields one byte, whereas a surrogate or a value above 0x10FFFF yields none, so the
  // returned length tells them apart.
  const Case cases[] = {
      {U'A', "A"}, {U'\0', std::string(1, '\0')}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"},
      {0x1F600, "\xF0\x9F\x98\x80"}, {0xD800, ""}, {0x110000, ""},
  };
  for (const Case& c : cases) {
    char out[8] = {};
    const std::uint32_t n = text::WideCharToMbChar(c.c, out);
    EXPECT_EQ(std::string(out, n), c.bytes) << std::hex << static_cast<std::uint32_t>(c.c);
  }
}

TEST_F(TextConversion, MultiByteToUtf16DecodesAndPairsCharactersBeyondBmp) {
  struct Case {
    std::string narrow;
    std::u16string wide;
  };
  const Case cases[] = {
      {"hello", u"hello"},
      {"h\xC3\xA9llo", u"h\u00E9llo"},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"", u""},
  };
  for (const Case& c : cases) {
    // The old content shows that success replaces the target instead of appending, even for empty
    // input.
    u16string_t out(u"previous");
    EXPECT_EQ(text::MultiByteToUtf16(c.narrow.data(), static_cast<std::uint32_t>(c.narrow.size()), out), sOk);
    EXPECT_EQ(U16(out), c.wide);
  }
}

TEST_F(TextConversion, InvalidOrIncompleteMultiByteLeavesTargetUnchanged) {
  // 0xFF can never start a character, and the other two inputs end in the middle of one. "ab"
  // decodes before the error, so a target written too early would show it.
  for (const std::string bad : {"ab\xFF", "ab\xC3", "\xE2\x82"}) {
    u16string_t out(u"kept");
    EXPECT_EQ(text::MultiByteToUtf16(bad.data(), static_cast<std::uint32_t>(bad.size()), out), eInvalidArgument);
    EXPECT_EQ(U16(out), u"kept");
    EXPECT_THROW(text::MultiByteToWide(bad), std::bad_cast);
  }
}

TEST_F(TextConversion, MultiByteToWideThrowsBadAllocWhenStringCannotGrow) {
  uvo::test::CountingAllocator allocator;
  allocator.FailAll();
  EXPECT_THROW(text::MultiByteToWide("a text longer than the inline buffer", uvo::abi_v1_allocator(&allocator)),
               std::bad_alloc);
  allocator.FailNext(0);
  EXPECT_EQ(allocator.RefCount(), 1);
  EXPECT_EQ(U16(text::MultiByteToWide("short", uvo::abi_v1_allocator(&allocator))), u"short");
  EXPECT_EQ(U16(text::ToWideString("z\xC3\xA9")), u"z\u00E9");
  EXPECT_TRUE(text::ToWideString(nullptr).empty());
}

TEST_F(TextConversion, Utf16ToMultiByteCombinesPairsAndRefusesUnpairedSurrogates) {
  const std::u16string wide = u"a\u00E9\U0001F600";
  string_t narrow("previous");
  EXPECT_EQ(text::Utf16ToMultiByte(wide, narrow), sOk);
  EXPECT_EQ(std::string(narrow.data(), narrow.size()), "a\xC3\xA9\xF0\x9F\x98\x80");
  std::string standard;
  EXPECT_EQ(text::Utf16ToMultiByte(std::u16string_view(u"x\0y", 3), standard), sOk);
  EXPECT_EQ(standard, std::string("x\0y", 3));

  const char16_t unpaired[] = {u'a', 0xD800, u'b'};
  // The preset 99 must become 1: the length counts the bytes before the failing unit, here just
  // the "a".
  std::uint32_t bytes = 99;
  EXPECT_EQ(text::MultiByteLength(unpaired, 3, bytes), eInvalidArgument);
  EXPECT_EQ(bytes, 1u);
  string_t kept("kept");
  EXPECT_EQ(text::Utf16ToMultiByte(unpaired, 3, kept), eInvalidArgument);
  EXPECT_EQ(std::string(kept.data(), kept.size()), "kept");
}

TEST_F(TextConversion, WideToMultiByteThrowsBadCastForTextWithoutForm) {
  const string_t narrow = text::WideToMultiByte(u"z\u00E9");
  EXPECT_EQ(std::string(narrow.data(), narrow.size()), "z\xC3\xA9");
  // Here the high surrogate is the last unit, so its partner is cut off by the end of the text
  // rather than replaced by another character.
  const char16_t unpaired[] = {u'a', 0xD800};
  EXPECT_THROW(text::WideToMultiByte(std::u16string_view(unpaired, 2)), std::bad_cast);
}

TEST_F(TextConversion, Utf16ToMultiByteReportsOutOfMemory) {
  uvo::test::CountingAllocator allocator;
  string_t narrow{uvo::abi_v1_allocator(&allocator)};
  // Turned on after the string exists, so it is the growth for the 32 bytes that fails.
  allocator.FailAll();
  EXPECT_EQ(text::Utf16ToMultiByte(u"a text longer than fifteen bytes", narrow), eOutOfMemory);
  EXPECT_TRUE(narrow.empty());
}

TEST_F(TextConversion, AppendNarrowLiteralConvertsByteByByteAndStopsAtPartialCharacter) {
  u16string_t s(u">");
  EXPECT_EQ(text::AppendNarrowLiteral(3, s, "abc"), 3u);
  EXPECT_EQ(text::AppendNarrowLiteral(2, s, std::string("\0z", 2).c_str()), 2u);
  // Each byte is converted on its own, so 0xC3 is an incomplete character: "q" is appended, the
  // call returns 1 and 0xA9 is not reached.
  EXPECT_EQ(text::AppendNarrowLiteral(3, s, "q\xC3\xA9"), 1u);
  EXPECT_EQ(U16(s), std::u16string(u">abc\0zq", 7));
}

TEST(CodePoints, ConvertToUtf16AndUtf8) {
  struct Case {
    char32_t c;
    std::u16string utf16;
    std::string utf8;
  };
  // The values sit on the edges where the encoded length changes, such as 0x7FF (two bytes) and
  // 0x10000 (first surrogate pair, four bytes).
  const Case cases[] = {
      {0x41, u"A", "A"},
      {0x80, u"\u0080", "\xC2\x80"},
      {0x7FF, u"\u07FF", "\xDF\xBF"},
      {0xFFFF, u"\uFFFF", "\xEF\xBF\xBF"},
      {0x10000, u"\U00010000", "\xF0\x90\x80\x80"},
      {0x10FFFF, u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {0x110000, u"", ""},
  };
  for (const Case& c : cases) {
    // Two units and four bytes are the longest forms. The arrays start uninitialised, so just the
    // returned count may be read.
    char16_t units[2];
    char bytes[4];
    EXPECT_EQ(std::u16string(units, text::CodePointToUtf16(c.c, units)), c.utf16);
    EXPECT_EQ(std::string(bytes, text::CodePointToUtf8(c.c, bytes)), c.utf8);
  }
}

}  // namespace
