// configuration.zcf's parser.

#include "configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using marlet::ConfigurationLine;
using marlet::ParseConfiguration;

TEST(ConfigurationTest, ReadsServicesAndSkipsCommentsAndBlankLines) {
  // Mixes what the parser has to bear: CRLF ends, tabs, a line of blanks only, both cases of
  // hexadecimal digits, a comment after the fields and a last line without a newline. 4294967295
  // is the largest number that fits 32 bits, and the bytes C3 A9 are the UTF-8 form of U+00E9.
  const std::string text =
      "# shipped services\n"
      "\n"
      "pallimor.so 0xAE8D0A8D 0xae8d0a8d 0x0ECFFEE2   # the registrar\r\n"
      "  \t \r\n"
      "\tselvane.so\t4294967295 0 0xDD7DC414 0xF1BB40CA 17\n"
      "caf\xC3\xA9.so 1 2 3";
  std::vector<ConfigurationLine> lines;
  ASSERT_EQ(ParseConfiguration(text, lines), uvo::sOk);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].module, u"pallimor.so");
  EXPECT_EQ(lines[0].classId, 0xAE8D0A8Du);
  EXPECT_EQ(lines[0].key, 0xAE8D0A8Du);
  EXPECT_EQ(lines[0].interfaces, std::vector<uvo::iid_t>{0x0ECFFEE2});
  EXPECT_EQ(lines[1].module, u"selvane.so");
  EXPECT_EQ(lines[1].classId, 0xFFFFFFFFu);
  EXPECT_EQ(lines[1].key, 0u);
  EXPECT_EQ(lines[1].interfaces, (std::vector<uvo::iid_t>{0xDD7DC414, 0xF1BB40CA, 17}));
  EXPECT_EQ(lines[2].module, u"caf\u00E9.so");
}

TEST(ConfigurationTest, EmptyOrCommentOnlyTextHasNoServices) {
  // No services is a success, not an error, even for the empty string, where the parser's loop
  // never runs.
  for (const char* text : {"", "\n\n", "# nothing\n  # at all", " \t\r\n"}) {
    std::vector<ConfigurationLine> lines;
    EXPECT_EQ(ParseConfiguration(text, lines), uvo::sOk) << text;
    EXPECT_TRUE(lines.empty());
  }
}

// A malformed line refuses the whole text and names itself; what the caller had stays.
TEST(ConfigurationTest, MalformedLinesAreRefusedWithTheirNumber) {
  struct Case {
    std::string text;
    std::size_t line;
  };
  // Comment lines count, so the second row fails at 3. In the glued-comment row the first line
  // passes, because the cut at "#" leaves "3", and "4z" fails at 2. The last row gives its length,
  // 11, since a plain literal would end at the NUL.
  const Case cases[] = {
      {"a.so 1 2\n", 1},                          // no interface id
      {"ok.so 1 2 3\n# c\nbad.so 1 2 x\n", 3},    // not a number
      {"a.so 0x 2 3", 1},                         // prefix without digits
      {"a.so 0x100000000 2 3", 1},                // beyond 32 bits
      {"a.so 4294967296 2 3", 1},
      {"a.so -1 2 3", 1},
      {"a.so +1 2 3", 1},
      {"a.so 1 2 0x3G", 1},
      {"a.so 1 2 3#comment-glued\nb.so 1 2 3 4z", 2},
      {"../a.so 1 2 3", 1},                       // a name, never a path
      {"x/a.so 1 2 3", 1},
      {"x\\a.so 1 2 3", 1},
      {"C:a.so 1 2 3", 1},
      {". 1 2 3", 1},
      {".. 1 2 3", 1},
      {"\xFF.so 1 2 3", 1},                       // not UTF-8
      {std::string("a\0.so 1 2 3", 11), 1},
  };
  for (const Case& c : cases) {
    // The vector starts with one entry to show that a refusal leaves it alone, and 99 is a number
    // no row expects.
    std::vector<ConfigurationLine> lines(1);
    lines[0].module = u"kept";
    std::size_t failed = 99;
    EXPECT_EQ(ParseConfiguration(c.text, lines, &failed), uvo::eInvalidArgument) << c.text;
    EXPECT_EQ(failed, c.line) << c.text;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].module, u"kept");
  }
}

TEST(ConfigurationTest, OversizedTextIsRefused) {
  // One character over the limit. The text is a single comment, which would otherwise parse to no
  // services, so the size alone causes the refusal.
  const std::string text(marlet::kMaximumConfigurationSize + 1, '#');
  std::vector<ConfigurationLine> lines;
  EXPECT_EQ(ParseConfiguration(text, lines), uvo::eInvalidArgument);
}

}  // namespace
