#include <component/uvo/text/conversion.h>
#include <component/uvo/text/utf8.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

namespace uvo::text {
namespace {

TEST(Utf8ToUtf16, ConvertsEveryLengthAndSplitsSupplementaryCharacters) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"", u""},
      {"a\0b", u"a"},  // the count decides, a zero byte is a character
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\x7F", u"\x7F"},
      {"\xC2\x80", u"\u0080"},
      {"\xD0\x96", u"\u0416"},
      {"\xDF\xBF", u"\u07FF"},
      {"\xE0\xA0\x80", u"\u0800"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xED\x9F\xBF", u"\uD7FF"},
      {"\xEE\x80\x80", u"\uE000"},
      {"\xEF\xBF\xBD", u"\uFFFD"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x90\x80\x80", u"\U00010000"},
      {"\xF0\x9D\x84\x9E", u"\U0001D11E"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& [utf8, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(utf8));
    types::u16string_t wide(u"old");
    ASSERT_EQ(Utf8ToUtf16(utf8, wide), sOk);
    EXPECT_EQ(std::u16string(wide.data(), wide.size()), expected);
    std::u16string standard(u"old");
    ASSERT_EQ(Utf8ToUtf16(utf8.data(), static_cast<std::uint32_t>(utf8.size()), standard), sOk);
    EXPECT_EQ(standard, expected);
  }
}

// Bytes that are no UTF-8: a byte that cannot lead, a sequence cut or broken, a code point above
// U+10FFFF, and the forms that name a character UTF-8 does not spell that way (overlong forms, which
// would hide a zero or a slash from a check made on the bytes, and encoded surrogates, which are no
// characters). All are refused and leave the target as it was.
TEST(Utf8ToUtf16, RefusesWhatIsNotUtf8) {
  const char* refused[] = {
      "\x80",                      // continuation without a lead
      "a\xBF",
      "\xC3",                      // cut by the end
      "\xE2\x82",
      "\xF0\x9D\x84",
      "\xC3&gt;",                  // continuation not 10xxxxxx
      "\xE2\x82x",
      "\xF0\x9D\x84<",
      "\xE2\x82\xC0",
      "\xC0\x80",                  // overlong zero
      ("a\xC0\x80" "b"),
      "\xC0\xAF",                  // overlong "/"
      "\xC1\xBF",                  // overlong two-byte
      "\xE0\x80\xAF",              // overlong "/" in three bytes
      "\xE0\x9F\xBF",              // overlong three-byte
      "\xF0\x80\x80\xAF",          // overlong "/" in four bytes
      "\xF0\x8F\xBF\xBF",          // overlong four-byte
      "\xED\xA0\x80",              // high surrogate
      "\xED\xAF\xBF",
      "\xED\xB0\x80",              // low surrogate
      "\xED\xBF\xBF",
      "\xED\xA0\xBD\xED\xB2\xA9",  // a pair written as two sequences
      "\xF4\x90\x80\x80",          // above U+10FFFF
      "\xF4\xBF\xBF\xBF",
      "\xF5\x80\x80\x80",          // leads that only spell code points above U+10FFFF
      "\xF7\xBF\xBF\xBF",
      "\xF8\x88\x80\x80\x80",
      "\xFC\x84\x80\x80\x80\x80",
      "\xFE",
      "\xFF",
  };
  for (const char* utf8 : refused) {
    SCOPED_TRACE(testing::PrintToString(std::string(utf8)));
    types::u16string_t wide(u"unchanged");
    EXPECT_EQ(Utf8ToUtf16(utf8, wide), eInvalidArgument);
    EXPECT_EQ(wide, u"unchanged");
    std::u16string standard(u"unchanged");
    EXPECT_EQ(Utf8ToUtf16(utf8, static_cast<std::uint32_t>(std::strlen(utf8)), standard), eInvalidArgument);
    EXPECT_EQ(standard, u"unchanged");
  }
}

// What the reading iterator gives for UTF-8 bytes, unit by unit.
std::u16string ReadUnits(std::string_view utf8) {
  std::u16string units;
  for (Utf8ReadingIterator it(utf8.data(), utf8.data() + utf8.size()); !it.AtEnd();) units += it.Next();
  return units;
}

TEST(Utf8ReadingIterator, ReadsCharactersAndReplacesWhatTheStrictConversionRefuses) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"", u""},
      {"a", u"a"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"\x80", u"\uFFFD"},
      {"\xE2\x82", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD"},
      {"\xFF", u"\uFFFD"},
      // The byte that breaks a sequence starts the next character.
      {"\xE2\x41", u"\uFFFDA"},
      {"\xF0\x9F\xE2\x82\xAC", u"\uFFFD\u20AC"},
      {"a\x80\x80\x62", u"a\uFFFD\uFFFDb"},
      {std::string("x\0y", 3), std::u16string(u"x\0y", 3)},
  };
  for (const auto& [utf8, expected] : cases) {
    EXPECT_EQ(ReadUnits(utf8), expected) << testing::PrintToString(utf8);
    types::u16string_t appended(u"<");
    AppendUtf8(appended, utf8.data(), utf8.data() + utf8.size());
    EXPECT_EQ(std::u16string(appended.view()), u"<" + expected) << testing::PrintToString(utf8);
  }
}

TEST(Utf8ReadingIterator, AnEndedIteratorStaysAtItsEnd) {
  const std::string utf8 = "\xF0\x9F\x98\x80";
  Utf8ReadingIterator it(utf8.data(), utf8.data() + utf8.size());
  EXPECT_FALSE(it.AtEnd());
  EXPECT_EQ(it.Next(), 0xD83D);
  EXPECT_FALSE(it.AtEnd()) << "the second unit is pending";
  EXPECT_EQ(it.Next(), 0xDE00);
  EXPECT_TRUE(it.AtEnd());
  EXPECT_EQ(it.Next(), 0);
  EXPECT_TRUE(it.AtEnd());
}

TEST(StrictUtf8ToUtf16, ConvertsShortestFormsAtEveryBoundary) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"", u""},
      {"\x7F", u"\x7F"},
      {"\xC2\x80", u"\u0080"},
      {"\xDF\xBF", u"\u07FF"},
      {"\xE0\xA0\x80", u"\u0800"},
      {"\xED\x9F\xBF", u"\uD7FF"},
      {"\xEE\x80\x80", u"\uE000"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x90\x80\x80", u"\U00010000"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& [utf8, expected] : cases) {
    types::u16string_t wide(u"old");
    ASSERT_EQ(StrictUtf8ToUtf16(utf8, wide), sOk) << utf8;
    EXPECT_EQ(std::u16string(wide.data(), wide.size()), expected) << utf8;
  }
}

TEST(StrictUtf8ToUtf16, RefusesOverlongFormsSurrogatesAndBadContinuationBytes) {
  const char* refused[] = {
      "\xC0\x80",                  // overlong zero
      "\xC1\xBF",                  // overlong two-byte
      "\xE0\x9F\xBF",              // overlong three-byte
      "\xF0\x8F\xBF\xBF",          // overlong four-byte
      "\xED\xA0\x80",              // high surrogate
      "\xED\xBF\xBF",              // low surrogate
      "\xED\xA0\xBD\xED\xB2\xA9",  // a pair written as two sequences
      "\xC3\x28",
      "\xE2\x82\xC0",
      "\xF0\x9D\xC4\x9E",  // continuation not 10xxxxxx
      "\x80",
      "\xF8\x88\x80\x80\x80",
      "\xF4\x90\x80\x80",
      "\xE2\x82",
  };
  for (const char* utf8 : refused) {
    types::u16string_t wide(u"unchanged");
    EXPECT_EQ(StrictUtf8ToUtf16(utf8, wide), eInvalidArgument) << utf8;
    EXPECT_EQ(wide, u"unchanged");
  }
}

// A lone surrogate is no character: it is written as U+FFFD, so that whatever the conversion
// writes is UTF-8 that converts back.
TEST(Utf16ToUtf8, PairsBecomeFourBytesAndLoneSurrogatesAReplacementCharacter) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", ""},
      {u"a\u0416\u20AC", "a\xD0\x96\xE2\x82\xAC"},
      {u"\U0001D11E", "\xF0\x9D\x84\x9E"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {u"\xD800x", "\xEF\xBF\xBDx"},
      {u"x\xDBFF", "x\xEF\xBF\xBD"},
      {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& [wide, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(expected));
    std::string utf8 = "old";
    ASSERT_EQ(Utf16ToUtf8(wide, utf8), sOk);
    EXPECT_EQ(utf8, expected);
    types::string_t framework;
    ASSERT_EQ(Utf16ToUtf8(wide, framework), sOk);
    EXPECT_EQ(std::string(framework.data(), framework.size()), expected);
    types::u16string_t back;
    EXPECT_EQ(Utf8ToUtf16(utf8, back), sOk);
    // Callers that must not send another text than they were given ask first.
    EXPECT_EQ(IsWellFormedUtf16(wide), expected.find("\xEF\xBF\xBD") == std::string::npos);
  }
}

TEST(DoubleText, FormatsScientificWithSixteenDigits) {
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5000000000000000e+00"},     {0.0, "0.0000000000000000e+00"}, {-1234.5, "-1.2345000000000000e+03"},
      {1e-300, "1.0000000000000000e-300"}, {0.1, "1.0000000000000001e-01"}, {1.0 / 3, "3.3333333333333331e-01"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatDouble(value), text);
}

TEST(DoubleText, MatchesAClassicLocaleStream) {
  const double values[] = {1.5,    -0.0, 0.1, 123456789.125, 1e308, 4.9e-324, std::numeric_limits<double>::infinity(),
                           2.0 / 3};
  for (double value : values) {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << std::scientific << std::setprecision(16) << value;
    EXPECT_EQ(FormatDouble(value), stream.str());
  }
}

TEST(DoubleText, ParsesOneNumberAndRefusesTheRest) {
  const std::pair<const char*, double> accepted[] = {
      {"1.5000000000000000e+00", 1.5}, {"  -2", -2.0}, {"3.25abc", 3.25}, {"+7e1", 70.0}};
  for (const auto& [text, expected] : accepted) {
    double value = 0;
    ASSERT_TRUE(ParseDouble(text, value)) << text;
    EXPECT_EQ(value, expected);
  }
  for (const char* text : {"", "abc", "1e999", " ", "."}) {
    double value = 42;
    EXPECT_FALSE(ParseDouble(text, value)) << text;
    EXPECT_EQ(value, 42);
  }
  double value = 0;
  ASSERT_TRUE(ParseDouble(FormatDouble(0.1), value));
  EXPECT_EQ(value, 0.1);
}

}  // namespace
}  // namespace uvo::text
