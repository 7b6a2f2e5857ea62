/*
 * Checks number and text formatting by comparing the characters appended to a string with literal
 * expectations, mostly in both narrow and UTF-16 form. A table sends the same unsigned values
 * through both forms, while the other tests take hexadecimal fields, padding and text items with a
 * precision. The last test makes the allocator refuse memory and expects the target string to keep
 * its content.
 */
#include <component/uvo/text/format.h>

#include <gtest/gtest.h>

#include <string>

#include "support/test_services.h"

namespace {

using uvo::text::FormatSpec;
using uvo::types::string_t;
using uvo::types::u16string_t;
namespace text = uvo::text;

// Members that are not passed here keep the defaults of FormatSpec, which is why the text item
// test sets precision afterwards.
FormatSpec Spec(std::int32_t width, std::uint32_t fill, std::int32_t alignment, bool show_base) {
  FormatSpec spec;
  spec.width = width;
  spec.fill = fill;
  spec.alignment = alignment;
  spec.showBase = show_base ? 1 : 0;
  return spec;
}

struct UnsignedCase {
  std::uint32_t value;
  std::int32_t radix;
  FormatSpec spec;
  const char* prefix;
  const char* expected;
};

class FormatUnsignedTable : public ::testing::TestWithParam<UnsignedCase> {};

TEST_P(FormatUnsignedTable, WritesSameFieldNarrowAndUtf16) {
  const UnsignedCase& c = GetParam();
  const std::uint32_t prefix_length = static_cast<std::uint32_t>(std::char_traits<char>::length(c.prefix));
  // The leading "[" proves that the number is appended to existing text; the returned count must
  // cover the new characters alone.
  string_t narrow("[");
  const std::uint32_t written = text::FormatUnsigned(narrow, c.spec, c.value, c.radix, c.prefix, prefix_length);
  EXPECT_EQ(std::string(narrow.data() + 1, narrow.size() - 1), c.expected);
  EXPECT_EQ(written, narrow.size() - 1);

  // Each char becomes one UTF-16 unit, so prefixes and expected texts in the table must stay
  // ASCII.
  const std::u16string wide_prefix(c.prefix, c.prefix + prefix_length);
  u16string_t wide;
  text::FormatUnsignedW(wide, c.spec, c.value, c.radix, wide_prefix.c_str(), prefix_length);
  EXPECT_EQ(std::u16string(wide.data(), wide.size()), std::u16string(c.expected, c.expected + narrow.size() - 1));
}

// Alignment 1 pads in front, -1 pads behind and 0 pads between prefix and digits: 255 in width 10
// becomes "0x", six zeros and "ff". An explicit prefix takes the place of the base marker, as in
// "#***ff". Radix 39 prints 36 as "10", just as radix 36 would, and radix 1 falls back to decimal.
// A negative width adds no padding.
INSTANTIATE_TEST_SUITE_P(
    Fields, FormatUnsignedTable,
    ::testing::Values(UnsignedCase{0, 10, FormatSpec{}, "", "0"}, UnsignedCase{0, 16, FormatSpec{}, "", "0"},
                      UnsignedCase{0, 2, FormatSpec{}, "", "0"}, UnsignedCase{1234567890, 10, FormatSpec{}, "", "1234567890"},
                      UnsignedCase{255, 16, Spec(0, ' ', 1, true), "", "0xff"},
                      UnsignedCase{8, 8, Spec(0, ' ', 1, true), "", "010"},
                      UnsignedCase{5, 10, Spec(0, ' ', 1, true), "", "5"},
                      UnsignedCase{255, 16, Spec(10, '0', 0, true), "", "0x000000ff"},
                      UnsignedCase{255, 16, Spec(6, ' ', 1, true), "", "  0xff"},
                      UnsignedCase{255, 16, Spec(6, '.', -1, false), "", "ff...."},
                      UnsignedCase{255, 16, Spec(6, '*', 0, true), "#", "#***ff"},
                      UnsignedCase{0xFFFFFFFF, 2, FormatSpec{}, "", "11111111111111111111111111111111"},
                      UnsignedCase{35, 36, FormatSpec{}, "", "z"}, UnsignedCase{36, 39, FormatSpec{}, "", "10"},
                      UnsignedCase{12, 1, FormatSpec{}, "", "12"}, UnsignedCase{7, 10, Spec(-3, ' ', 1, false), "", "7"}));

TEST(HexField, PrintsEightZeroPaddedDigits) {
  for (const auto& [value, expected] : {std::pair<std::uint32_t, const char*>{0x80000041, "80000041"},
                                        {1, "00000001"}, {0x6EF3329B, "6ef3329b"}}) {
    const text::NumberField field = text::MakeHexField(value);
    string_t s;
    text::detail::FormatUnsigned32(s, field.spec, static_cast<std::uint32_t>(field.value));
    EXPECT_EQ(std::string(s.data(), s.size()), expected);
  }
}

TEST(PaddedField, MultiByteFillWritesNoPaddingInNarrowForm) {
  string_t narrow;
  // U+00E9 takes two bytes in UTF-8, so the narrow form drops the padding and returns 2 despite
  // the width of 6. In UTF-16 it is a single unit, and the wide call below does pad to its width.
  EXPECT_EQ(text::AppendPadded(narrow, Spec(6, 0xE9, 1, false), "ab", 2, nullptr, 0), 2u);
  EXPECT_EQ(std::string(narrow.data(), narrow.size()), "ab");
  EXPECT_EQ(text::AppendFillNarrow(narrow, 3, 0xE9), 0u);
  EXPECT_EQ(text::AppendFillNarrow(narrow, 3, U'-'), 3u);
  EXPECT_EQ(std::string(narrow.data(), narrow.size()), "ab---");

  u16string_t wide;
  EXPECT_EQ(text::AppendPadded(wide, Spec(4, 0xE9, 1, false), u"ab", 2, nullptr, 0), 4u);
  EXPECT_EQ(std::u16string(wide.data(), wide.size()), u"\u00E9\u00E9ab");
  u16string_t beyond_bmp;
  // U+1F600 needs a surrogate pair, so the UTF-16 form drops the padding here as well.
  EXPECT_EQ(text::AppendPadded(beyond_bmp, Spec(4, 0x1F600, 1, false), u"ab", 2, nullptr, 0), 2u);
}

TEST(TextItem, HonoursPrecisionWidthAndAlignment) {
  struct Case {
    std::int32_t precision, width, alignment;
    std::string input;
    std::string expected;
  };
  // Precision cuts first and width then pads what is left: "hello" with 3 and 6 keeps "hel" and
  // gains three spaces. With precision 10 the text also ends at the NUL, giving "ab", while -1
  // keeps all five bytes.
  const Case cases[] = {
      {-1, 0, 1, "hello", "hello"},
      {3, 0, 1, "hello", "hel"},
      {3, 6, -1, "hello", "hel   "},
      {3, 6, 1, "hello", "   hel"},
      {10, 0, 1, std::string("ab\0cd", 5), "ab"},
      {-1, 0, 1, std::string("ab\0cd", 5), std::string("ab\0cd", 5)},
  };
  for (const Case& c : cases) {
    FormatSpec spec = Spec(c.width, ' ', c.alignment, false);
    spec.precision = c.precision;
    string_t narrow;
    text::AppendTextItem(narrow, spec, c.input.data(), static_cast<std::uint32_t>(c.input.size()));
    EXPECT_EQ(std::string(narrow.data(), narrow.size()), c.expected);
    u16string_t wide;
    text::AppendTextItem(wide, spec, c.input.data(), static_cast<std::uint32_t>(c.input.size()));
    EXPECT_EQ(std::u16string(wide.data(), wide.size()), std::u16string(c.expected.begin(), c.expected.end()));
  }
}

TEST(FormatUnsignedFailure, LeavesStringUnchangedWhenItCannotGrow) {
  uvo::test::CountingAllocator allocator;
  {
    string_t s("0123456789abcde", uvo::abi_v1_allocator(&allocator));
    // Refusal starts only after the string exists, since building it may allocate too. Twenty more
    // characters would bring the 15 to 35, so the append has to grow the string.
    allocator.FailAll();
    EXPECT_THROW(text::FormatUnsigned(s, Spec(20, '0', 1, false), 42, 10), std::bad_alloc);
    EXPECT_EQ(std::string(s.data(), s.size()), "0123456789abcde");
    allocator.FailNext(0);
  }
  // Counted after the inner scope has destroyed the string, so a block lost during the failed
  // growth would show up here.
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}

}  // namespace
