/*
 * Checks how numbers and bytes are turned into hexadecimal and decimal text, and how text is read
 * back into integers. Most tests walk a table of cases and name the current one with a trace, so a
 * failure points at its row. The append tests run each row against a narrow string and a UTF-16
 * string and expect the same characters in both. The parsing tests load the output with a marker
 * value first, so that a failed read can be shown to leave it alone.
 */
#include <component/uvo/text/digits.h>
#include <component/uvo/text/integer_scan.h>
#include <component/uvo/types/basic_string.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

namespace text = uvo::text;

// Narrow expectation widened unit by unit, to compare a UTF-16 result.
std::u16string Widened(std::string_view narrow) { return std::u16string(narrow.begin(), narrow.end()); }

// The rejected characters include the direct neighbours of the three digit ranges: '/' and ':'
// around 0-9, '@' and 'G' around A-F, '`' and 'g' around a-f. An off-by-one range check fails on
// one of them.
TEST(HexDigitValue, KnowsBothCasesAndNothingAround) {
  struct Case {
    char32_t c;
    int value;
  };
  // The last two rows guard against wide characters. U+FF10 is a full-width zero and still no
  // digit, and 0x80000030 ends in 0x30, the code of '0', so a lookup that narrowed its argument
  // first would wrongly answer 0.
  const Case cases[] = {
      {U'0', 0},  {U'9', 9},  {U'a', 10}, {U'f', 15}, {U'A', 10}, {U'F', 15}, {U'/', -1}, {U':', -1},
      {U'@', -1}, {U'G', -1}, {U'`', -1}, {U'g', -1}, {U'\0', -1}, {U'x', -1}, {U'\uFF10', -1},
      {static_cast<char32_t>(0x80000030), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(text::HexDigitValue(c.c), c.value) << static_cast<std::uint32_t>(c.c);
  // A negative char (a byte above 0x7F) is no digit either.
  EXPECT_EQ(text::HexDigitValue(static_cast<char>(0xB0)), -1);
  // Ties the digit tables to the lookup: the character at index i must read back as i in both
  // cases, and the first sixteen entries of the base 36 table must match the lower-case
  // hexadecimal ones.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(text::HexDigitValue(static_cast<unsigned char>(text::kHexDigitsUpper[i])), i);
    EXPECT_EQ(text::HexDigitValue(static_cast<unsigned char>(text::kHexDigitsLower[i])), i);
    EXPECT_EQ(text::kDigitsLower36[i], text::kHexDigitsLower[i]);
  }
}

// The fixed forms keep leading zeros: 0x0000000F gives "0f" as a byte and "0000000f" as a word.
TEST(AppendHex, WritesFixedDigitsInEitherCaseIntoEveryStringKind) {
  struct Case {
    std::uint32_t value;
    text::HexCase letters;
    const char* byte;  // of the low byte
    const char* word;
  };
  const Case cases[] = {
      {0x00000000, text::HexCase::Upper, "00", "00000000"},
      {0x0000000F, text::HexCase::Lower, "0f", "0000000f"},
      {0x8000004C, text::HexCase::Upper, "4C", "8000004C"},
      {0x8000004C, text::HexCase::Lower, "4c", "8000004c"},
      {0xFFFFFFFF, text::HexCase::Upper, "FF", "FFFFFFFF"},
      {0x6EF3329B, text::HexCase::Lower, "9b", "6ef3329b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The leading "x" proves that the calls append instead of replacing what the string already
    // holds.
    std::string narrow = "x";
    // The cast keeps only the low byte, so 0x8000004C appends "4C" here and "8000004C" in the next
    // call, giving "x4C8000004C".
    text::AppendHexByte(narrow, static_cast<std::uint8_t>(c.value), c.letters);
    text::AppendHex32(narrow, c.value, c.letters);
    EXPECT_EQ(narrow, std::string("x") + c.byte + c.word);

    uvo::types::u16string_t wide(u"x");
    text::AppendHexByte(wide, static_cast<std::uint8_t>(c.value), c.letters);
    text::AppendHex32(wide, c.value, c.letters);
    EXPECT_EQ(std::u16string(wide.data(), wide.size()), u"x" + Widened(c.byte) + Widened(c.word));
  }
}

// The width is a minimum, not a limit: 0x2A at width 8 gets six fill characters, while the nine
// digits of 0x123456789 are all written at the same width. Zero still yields one digit at width 0.
TEST(AppendHex, WritesTheShortestFormPaddedToTheWidthIntoEveryStringKind) {
  struct Case {
    std::uint64_t value;
    text::HexCase letters;
    unsigned width;
    char fill;
    const char* expected;
  };
  const Case cases[] = {
      {0, text::HexCase::Lower, 0, '0', "0"},
      {0xF, text::HexCase::Lower, 0, '0', "f"},
      {0x10, text::HexCase::Upper, 0, '0', "10"},
      {0x8000004C, text::HexCase::Upper, 0, '0', "8000004C"},
      {0x8000004C, text::HexCase::Lower, 0, '0', "8000004c"},
      {0xFFFFFFFFFFFFFFFF, text::HexCase::Lower, 0, '0', "ffffffffffffffff"},
      {0x2A, text::HexCase::Lower, 8, ' ', "      2a"},
      {0x2A, text::HexCase::Upper, 4, '0', "002A"},
      {0x80070005, text::HexCase::Lower, 8, ' ', "80070005"},
      {0x123456789, text::HexCase::Lower, 8, ' ', "123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string narrow = "x";
    text::AppendHex(narrow, c.value, c.letters, c.width, c.fill);
    EXPECT_EQ(narrow, std::string("x") + c.expected);

    uvo::types::u16string_t wide(u"x");
    text::AppendHex(wide, c.value, c.letters, c.width, c.fill);
    EXPECT_EQ(std::u16string(wide.data(), wide.size()), u"x" + Widened(c.expected));
  }
  // Narrower types keep their own width.
  std::string small;
  // The three results run together as "a5", "100" and "ffffffff". The leading zero of 0x0100 is
  // dropped, and no value is widened to more digits than it needs.
  text::AppendHex(small, std::uint8_t{0xA5}, text::HexCase::Lower);
  text::AppendHex(small, std::uint16_t{0x0100}, text::HexCase::Upper);
  text::AppendHex(small, 0xFFFFFFFFu, text::HexCase::Lower);
  EXPECT_EQ(small, "a5100ffffffff");
}

// The separator stands only between bytes, so one byte gets none and nothing trails the last. A
// '\0' separator means that the digits are joined directly, not that a null character is written.
TEST(AppendHexBytes, WritesEachByteWithAnOptionalSeparatorIntoEveryStringKind) {
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  struct Case {
    std::size_t count;
    text::HexCase letters;
    char separator;
    const char* expected;
  };
  const Case cases[] = {
      {0, text::HexCase::Upper, ' ', "x"},
      {1, text::HexCase::Lower, ' ', "x00"},
      {4, text::HexCase::Upper, '\0', "x000FA5FF"},
      {4, text::HexCase::Lower, '\0', "x000fa5ff"},
      {4, text::HexCase::Lower, ' ', "x00 0f a5 ff"},
      {3, text::HexCase::Upper, ':', "x00:0F:A5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string narrow = "x";
    // The end pointer is exclusive; with a count of 0 both pointers are equal and only the "x"
    // remains.
    text::AppendHexBytes(narrow, bytes, bytes + c.count, c.letters, c.separator);
    EXPECT_EQ(narrow, c.expected);

    uvo::types::u16string_t wide(u"x");
    text::AppendHexBytes(wide, bytes, bytes + c.count, c.letters, c.separator);
    EXPECT_EQ(std::u16string(wide.data(), wide.size()), Widened(c.expected));
  }
  // An empty range given as two null pointers writes nothing.
  std::string none;
  text::AppendHexBytes(none, nullptr, nullptr);
  EXPECT_EQ(none, "");
}

// The smallest signed values matter because their magnitude does not fit the same signed type:
// negating them before printing would overflow.
TEST(AppendDecimal, WritesTheShortestFormOfEveryWidthIntoEveryStringKind) {
  struct Case {
    std::int64_t signedValue;
    std::uint64_t unsignedValue;
    const char* signedText;
    const char* unsignedText;
  };
  const Case cases[] = {
      {0, 0, "0", "0"},
      {-1, 1, "-1", "1"},
      {std::numeric_limits<std::int32_t>::min(), 4294967295u, "-2147483648", "4294967295"},
      {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(), "-9223372036854775808",
       "18446744073709551615"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signedText);
    // Both numbers go into one string with a comma between them, which also shows that the second
    // call continues after the first.
    const std::string expected = std::string(c.signedText) + "," + c.unsignedText;

    std::string narrow;
    text::AppendDecimal(narrow, c.signedValue);
    narrow.push_back(',');
    text::AppendDecimal(narrow, c.unsignedValue);
    EXPECT_EQ(narrow, expected);

    uvo::types::string_t framework("");
    text::AppendDecimal(framework, c.signedValue);
    framework.push_back(',');
    text::AppendDecimal(framework, c.unsignedValue);
    EXPECT_EQ(std::string(framework.data(), framework.size()), expected);

    uvo::types::u16string_t wide(u"");
    text::AppendDecimal(wide, c.signedValue);
    wide.push_back(u',');
    text::AppendDecimal(wide, c.unsignedValue);
    EXPECT_EQ(std::u16string(wide.data(), wide.size()), Widened(expected));
  }
  // Narrow integer types print as numbers, not as characters.
  std::string small;
  // The pieces are "-128", "255" and "2147483647", appended without a separator.
  text::AppendDecimal(small, static_cast<std::int8_t>(-128));
  text::AppendDecimal(small, static_cast<std::uint8_t>(255));
  text::AppendDecimal(small, static_cast<std::int32_t>(std::numeric_limits<std::int32_t>::max()));
  EXPECT_EQ(small, "-1282552147483647");
}

// One text is read into a 64-bit signed and an 8-bit unsigned target, so range is judged by the
// target type: "256" succeeds for the first and fails for the second. Signs other than a leading
// minus, spaces, prefixes and trailing characters are refused.
TEST(ParseDecimal, TakesOnlyTheWholeTextInTheTypesRange) {
  struct Case {
    std::string_view text;
    bool signedRead;
    std::int64_t signedValue;
    bool unsignedRead;
    std::uint8_t unsignedValue;
  };
  // These markers differ from every number that the table expects to be read, so finding one
  // afterwards means that nothing was stored.
  constexpr std::int64_t kUntouchedSigned = 99;
  constexpr std::uint8_t kUntouchedUnsigned = 77;
  const Case cases[] = {
      {"42", true, 42, true, 42},
      {"007", true, 7, true, 7},
      {"-7", true, -7, false, kUntouchedUnsigned},
      {"255", true, 255, true, 255},
      {"256", true, 256, false, kUntouchedUnsigned},
      {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min(), false, kUntouchedUnsigned},
      {"9223372036854775808", false, kUntouchedSigned, false, kUntouchedUnsigned},
      {"+5", false, kUntouchedSigned, false, kUntouchedUnsigned},
      {" 5", false, kUntouchedSigned, false, kUntouchedUnsigned},
      {"5 ", false, kUntouchedSigned, false, kUntouchedUnsigned},
      {"0x10", false, kUntouchedSigned, false, kUntouchedUnsigned},
      {"1e3", false, kUntouchedSigned, false, kUntouchedUnsigned},
      {"-", false, kUntouchedSigned, false, kUntouchedUnsigned},
      {"", false, kUntouchedSigned, false, kUntouchedUnsigned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    // Both targets are reset for each row; otherwise a value left by an earlier row could hide a
    // write on failure.
    std::int64_t signedValue = kUntouchedSigned;
    std::uint8_t unsignedValue = kUntouchedUnsigned;
    EXPECT_EQ(text::ParseDecimal(c.text, signedValue), c.signedRead);
    EXPECT_EQ(signedValue, c.signedValue);
    EXPECT_EQ(text::ParseDecimal(c.text, unsignedValue), c.unsignedRead);
    EXPECT_EQ(unsignedValue, c.unsignedValue);
  }
}

// Unlike the whole-text parser, this reader skips leading white space, accepts a plus sign and
// stops at the first character that does not fit, so "12abc" gives 12.
TEST(ScanInteger64, ReadsAsTheScanFormatsDo) {
  constexpr std::int64_t kUntouched = 99;
  struct Case {
    std::string_view text;
    text::ScanRadix radix;
    bool read;
    std::int64_t value;
  };
  constexpr auto kAny = text::ScanRadix::Any;
  constexpr auto kHex = text::ScanRadix::Hexadecimal;
  // With any radix a leading 0 selects octal: "010" is 8, and "09" stops at the 9 and gives 0. In
  // hexadecimal "010" is 16. 18446744073709551615 is all 64 bits set, which reads as -1 in the
  // signed result.
  const Case cases[] = {
      {"42", kAny, true, 42},
      {" -7", kAny, true, -7},
      {"\t+9", kAny, true, 9},
      {"0x1F", kAny, true, 31},
      {"0X1f", kAny, true, 31},
      {"010", kAny, true, 8},
      {"09", kAny, true, 0},
      {"12abc", kAny, true, 12},
      {"0xg", kAny, true, 0},
      {"0", kAny, true, 0},
      {"abc", kAny, false, kUntouched},
      {"", kAny, false, kUntouched},
      {"-", kAny, false, kUntouched},
      {"- 5", kAny, false, kUntouched},
      {"18446744073709551615", kAny, true, -1},
      {"-9223372036854775808", kAny, true, std::numeric_limits<std::int64_t>::min()},
      {"ff", kHex, true, 255},
      {"0x10", kHex, true, 16},
      {"010", kHex, true, 16},
      {"1g", kHex, true, 1},
  };
  for (const Case& c : cases) {
    // The radix belongs in the trace because "010" appears once for each radix.
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" hexadecimal " << (c.radix == kHex));
    std::int64_t value = kUntouched;
    EXPECT_EQ(text::ScanInteger64(c.text, value, c.radix), c.read);
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace
