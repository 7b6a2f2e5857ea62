#include <tgbgui/regex_helper.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using tgbgui::CRegex;
using Outcome = CRegex::Outcome;

// Both widths of each case: a narrow text is the UTF-16 text's ASCII, or given apart.
struct Case {
  const char16_t* pattern;
  std::uint32_t options;
  std::u16string_view text;
  bool matches;
};

std::string Narrow(std::u16string_view text) {
  std::string narrow;
  for (char16_t c : text)
    narrow.push_back(static_cast<char>(c));
  return narrow;
}

bool IsAscii(std::u16string_view text) {
  for (char16_t c : text)
    if (c > 0x7f)
      return false;
  return true;
}

TEST(RegexHelper, MatchesWholeTextsOnly) {
  const Case cases[] = {
      {u"abc", CRegex::kNone, u"abc", true},
      {u"abc", CRegex::kNone, u"xabc", false},
      {u"abc", CRegex::kNone, u"abcx", false},
      // The first alternative matches a prefix; the whole text needs the second.
      {u"a|ab", CRegex::kNone, u"ab", true},
      {u"(a|ab)(c|bcd)", CRegex::kNone, u"abcd", true},
      // Anchors written into the expression change nothing.
      {u"^(ab)+$", CRegex::kNone, u"abab", true},
      // `$` is the end of the text, not a line end before it.
      {u"a$", CRegex::kNone, u"a\n", false},
      {u"a.*", CRegex::kNone, u"a\nb", false},
      {u"[\\d]*", CRegex::kNone, u"", true},
      {u"[\\d]{1,}", CRegex::kNone, u"", false},
      {u"^.*\\.[\\d]{1,}$", CRegex::kNone, u"host.12", true},
      {u"^.*\\.[\\d]{1,}$", CRegex::kNone, u"host.1a", false},
      // Look-around, as the host-name expressions use it.
      {u"(?=^.{2,3}$)a+", CRegex::kNone, u"aaa", true},
      {u"(?=^.{2,3}$)a+", CRegex::kNone, u"aaaa", false},
      {u"((?!-)[a-z-]{1,63}(?<!-))", CRegex::kNone, u"a-b", true},
      {u"((?!-)[a-z-]{1,63}(?<!-))", CRegex::kNone, u"a-", false},
  };
  for (const Case& c : cases) {
    const CRegex wide(c.pattern, c.options);
    ASSERT_TRUE(wide.IsValid()) << Narrow(c.pattern) << ": " << wide.ErrorText();
    EXPECT_EQ(wide.FullMatch(c.text), c.matches) << Narrow(c.pattern) << " on " << Narrow(c.text);
    const CRegex narrow(Narrow(c.pattern), c.options);
    ASSERT_TRUE(narrow.IsValid()) << Narrow(c.pattern) << ": " << narrow.ErrorText();
    EXPECT_EQ(narrow.FullMatch(Narrow(c.text)), c.matches) << Narrow(c.pattern) << " on " << Narrow(c.text);
  }
}

TEST(RegexHelper, CaseAndClassesAreAscii) {
  const Case cases[] = {
      {u"[a-f]+", CRegex::kNone, u"ABC", false},
      {u"[a-f]+", CRegex::kCaseless, u"ABC", true},
      {u"abc", CRegex::kCaseless, u"aBc", true},
      {u"\u00e9", CRegex::kCaseless, u"\u00c9", false},
      {u"\\d+", CRegex::kNone, u"0123456789", true},
      {u"\\d+", CRegex::kNone, u"\u0661\u0662", false},
      {u"[\\d]+", CRegex::kNone, u"\uff11", false},
      {u"\\w+", CRegex::kNone, u"a_Z9", true},
      {u"\\w+", CRegex::kNone, u"\u00e4", false},
      {u"[[:xdigit:]]+", CRegex::kCaseless, u"09afAF", true},
      {u"[[:xdigit:]]+", CRegex::kCaseless, u"\uff21", false},
      {u"[[:alpha:]]", CRegex::kNone, u"\u00e9", false},
      {u"[[:space:]]", CRegex::kNone, u"\u00a0", false},
      // Code units: a character outside the first plane is two of them, and a lone surrogate is
      // an ordinary unit rather than a malformed text.
      {u".{2}", CRegex::kNone, u"\U0001F600", true},
      {u".", CRegex::kNone, std::u16string_view(u"\xd800", 1), true},
  };
  for (const Case& c : cases) {
    const CRegex wide(c.pattern, c.options);
    ASSERT_TRUE(wide.IsValid()) << Narrow(c.pattern) << ": " << wide.ErrorText();
    EXPECT_EQ(wide.FullMatch(c.text), c.matches) << Narrow(c.pattern) << " on " << Narrow(c.text);
    if (IsAscii(c.pattern) && IsAscii(c.text)) {
      const CRegex narrow(Narrow(c.pattern), c.options);
      EXPECT_EQ(narrow.FullMatch(Narrow(c.text)), c.matches) << Narrow(c.pattern) << " on " << Narrow(c.text);
    }
  }
  // Narrow texts are bytes: UTF-8 of a non-ASCII digit or letter is no digit or word character.
  EXPECT_FALSE(CRegex("\\d+").FullMatch(std::string_view("\xd9\xa1")));
  EXPECT_FALSE(CRegex("\\w+", CRegex::kCaseless).FullMatch(std::string_view("\xc3\xa4")));
  EXPECT_TRUE(CRegex("..").FullMatch(std::string_view("\xc3\xa4")));
}

TEST(RegexHelper, RefusesWhatItCannotMatch) {
  const CRegex broken(u"(a");
  EXPECT_FALSE(broken.IsValid());
  EXPECT_NE(broken.ErrorText(), "");
  EXPECT_EQ(broken.Match(std::u16string_view(u"(a")), Outcome::kFailed);
  EXPECT_FALSE(broken.FullMatch(std::string_view("a")));

  // Each expression answers texts of its own width only.
  const CRegex wide(u"a");
  const CRegex narrow("a");
  EXPECT_EQ(wide.ErrorText(), "");
  EXPECT_EQ(wide.Match(std::string_view("a")), Outcome::kFailed);
  EXPECT_EQ(narrow.Match(std::u16string_view(u"a")), Outcome::kFailed);
  EXPECT_EQ(wide.Match(std::u16string_view(u"a")), Outcome::kMatch);
  EXPECT_EQ(narrow.Match(std::string_view("b")), Outcome::kNoMatch);

  // Empty views with no storage behind them.
  EXPECT_TRUE(CRegex(u"a*").FullMatch(std::u16string_view()));
  EXPECT_TRUE(CRegex("a*").FullMatch(std::string_view()));
  EXPECT_TRUE(CRegex(std::string_view()).FullMatch(std::string_view()));
}

TEST(RegexHelper, TextsThatReachALimitDoNotMatch) {
  // Nested repetition that fails near its end backtracks exponentially (the "b" it needs is there,
  // so that no quick check refuses the text first).
  const std::u16string nested = std::u16string(40, u'a') + u"!b";
  const CRegex exponential(u"(a+)+b");
  EXPECT_EQ(exponential.Match(std::u16string_view(nested)), Outcome::kLimit);
  EXPECT_FALSE(exponential.FullMatch(std::u16string_view(nested)));
  EXPECT_EQ(exponential.Match(std::u16string_view(u"aaab")), Outcome::kMatch);
  EXPECT_EQ(CRegex("(a+)+b").Match(Narrow(nested)), Outcome::kLimit);

  // Each repetition of a group is a backtracking point nested in the one before.
  std::u16string pairs;
  for (int i = 0; i < 1000; ++i)
    pairs += u"ab";
  pairs += u"xc";
  EXPECT_EQ(CRegex(u"(?:ab)*c").Match(std::u16string_view(pairs)), Outcome::kNoMatch);
  const CRegex shallow(u"(?:ab)*c", CRegex::kNone, CRegex::Limits{1'000'000, 100});
  EXPECT_EQ(shallow.Match(std::u16string_view(pairs)), Outcome::kLimit);
  EXPECT_EQ(shallow.Match(std::u16string_view(u"ababc")), Outcome::kMatch);
}

// The settings dialogs' e-mail expression on a text far longer than any address: the heap-based
// matcher answers without exhausting the stack.
TEST(RegexHelper, LongTextsAnswer) {
  static const CRegex email(
      u"^[\\-\\w!#\\$%&'\\*\\+/=\\?\\^`\\{\\|}~]+(?:\\.[\\-\\w!#\\$%&'\\*\\+/=\\?\\^`\\{\\|}~]+)*@"
      u"(?:[\\w]([\\-\\w]{0,61}[\\w])?\\.)*(?:[a-z]{2,6})$",
      CRegex::kCaseless);
  ASSERT_TRUE(email.IsValid()) << email.ErrorText();
  const std::u16string local(50'000, u'a');
  EXPECT_TRUE(email.FullMatch(local + u"@example.com"));
  EXPECT_FALSE(email.FullMatch(local + u"@example.c0m"));
  EXPECT_FALSE(email.FullMatch(std::u16string_view(local)));
  std::u16string dotted;
  while (dotted.size() < 50'000)
    dotted += u"a.";
  dotted += u"a@example.com";
  // Whatever it answers, it answers.
  const Outcome outcome = email.Match(std::u16string_view(dotted));
  EXPECT_NE(outcome, Outcome::kFailed);
}

}  // namespace
