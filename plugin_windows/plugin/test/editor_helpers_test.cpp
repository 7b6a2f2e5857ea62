// The editors' shared helpers: path, file-name, registry-key and host checks with their edge
// cases, the rewritten patterns against the stored ones, normalisation, GUID and Base64 texts and
// formatting into a framework string.
#include <ui_common/editor_helpers.h>

#include <component/uvo/system/datetime/windows/datetime.h>

#include <product/common/wstring.h>

#include <tgbgui/regex_helper.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace product::ui {
namespace {

using tgbgui::CRegex;

// Each text goes through all three checks, so a row states what the other two refuse as well as
// what one accepts.
TEST(EditorHelpers, PathFileAndKeyChecks) {
  // Thirty plain letters after a valid start, then a "<" that no check admits outside a variable:
  // the refusal can only come at the last character.
  const std::u16string runaway = u"C:\\" + std::u16string(30, u'a') + u"<";
  struct Case {
    std::u16string text;
    bool path, file, key;
  };
  // Two wildcards side by side are refused, as in "a**b", "a?*" and "a*?b", while a single one
  // passes in "D:\\a*b" and "a*b.log". An empty text counts as a file name but not as a path or a
  // key. A key needs the backslash after its root, so "HKLM" alone is read as a file name.
  for (const Case& c : {
           Case{u"%ProgramFiles%\\a\\b", true, false, false},
           Case{u"D:\\Temp\\x", true, false, false},
           Case{u"D:\\a*b", true, false, false},
           Case{u"d:\\%TEMP%\\x%USER%y", true, false, false},
           Case{u"a**b", false, false, false},
           Case{u"a?*", false, false, false},
           Case{u"a*?b", false, false, false},
           Case{u"\\\\srv\\s", false, false, false},
           Case{u"C:x", false, false, false},
           Case{u"C:\\a\"b", false, false, false},
           Case{runaway, false, false, false},
           Case{u"report.log", false, true, false},
           Case{u"a*b.log", false, true, false},
           Case{u"a\\b", false, false, false},
           Case{u"a:b", false, false, false},
           Case{u"", false, true, false},
           Case{u"HKLM\\Software", false, false, true},
           Case{u"hkey_local_machine\\x", false, false, true},
           Case{u"HKLM\\", false, false, true},
           Case{u"HKCU\\Software", false, false, false},
           Case{u"HKLM\\Soft ware\\\u00e4", false, false, true},
           Case{u"HKLM", false, true, false},
           Case{u"HKLM\t\\x", false, false, false},
           Case{u"HKLM\\x\ty", false, false, false},
       }) {
    // Narrowing unit by unit loses everything above one byte, which is good enough for a trace
    // label; the checks get the full text.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(IsValidPathWithEnvironmentVariables(c.text), c.path);
    EXPECT_EQ(IsValidFileName(c.text), c.file);
    EXPECT_EQ(IsValidRegistryKeyPath(c.text), c.key);
  }
}

// The patterns as they were stored, with a repetition inside a repetition.
const CRegex& StoredPath() {
  // Inside the brackets "|" is a plain character, so "|:\\" counts as a drive start. The class for
  // plain text leaves out "%" from its exclusions, so a lone percent sign passes too; what needs a
  // closed "%...%" pair is a reserved character such as "<". Built once, since the tests below
  // match it many thousands of times.
  static const CRegex expression(uR"(^(%[^%=]+%|[A-Z|a-z]:\\)((([^<>:"\/|])+)|(%[^%=]+%))*$)", CRegex::kCaseless);
  return expression;
}
const CRegex& StoredFileName() {
  // The outer "*" lets an empty text match, and the class excludes the backslash and the colon,
  // which keeps paths out.
  static const CRegex expression(uR"(^(([^<>:\\"\/|])+)*$)", CRegex::kCaseless);
  return expression;
}

TEST(EditorHelpers, RewrittenPatternsKeepTheStoredLanguages) {
  // The stored path pattern tries every split of the name before refusing the "<": it gives up at
  // the matcher's limit, where the rewritten one refuses at once.
  const std::u16string runaway = u"C:\\" + std::u16string(30, u'a') + u"<";
  // The 30 letters alone can be cut into runs in 2^29 = 536,870,912 ways, hence a third outcome
  // beside match and no match.
  EXPECT_EQ(StoredPath().Match(runaway), CRegex::Outcome::kLimit);
  EXPECT_FALSE(IsValidPathWithEnvironmentVariables(runaway));

  // A fixed seed makes the generator repeat its sequence, so a text that fails once fails again on
  // the next run.
  std::mt19937 random(20261215);
  // Holds the characters the stored patterns exclude, the two wildcards, and "%" and "=" for
  // variables, next to a few plain characters.
  const std::u16string alphabet = u"aZ9 .\\/:%=*?<>|\"_C";
  // At most ten random units follow a start, short enough for the stored patterns to answer within
  // the matcher's limit; the asserts below insist on that.
  std::uniform_int_distribution<std::size_t> length(0, 10);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  int paths = 0;
  int files = 0;
  // In every four turns i = 0 starts with "c:\\", i = 2 with the variable "%V%", and the two odd
  // ones with nothing.
  for (int i = 0; i < 200; ++i) {
    std::u16string text;
    // Half of them start like a path, so that the path patterns meet more than refusals.
    if (i % 2 == 0) text = i % 4 == 0 ? u"c:\\" : u"%V%";
    for (std::size_t n = length(random); n > 0; --n) text.push_back(alphabet[pick(random)]);
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    const CRegex::Outcome storedPath = StoredPath().Match(text);
    const CRegex::Outcome storedFile = StoredFileName().Match(text);
    // Reaching the limit is no answer. Without this stop the comparisons below would count it as a
    // refusal by the stored pattern.
    ASSERT_NE(storedPath, CRegex::Outcome::kLimit);
    ASSERT_NE(storedFile, CRegex::Outcome::kLimit);
    // The stored patterns know nothing of doubled wildcards: "a**b" matches the file-name pattern
    // and is still refused. The expected answer therefore needs both conditions.
    const bool wildcards = PassesWildcardCheck(text);
    EXPECT_EQ(IsValidPathWithEnvironmentVariables(text), wildcards && storedPath == CRegex::Outcome::kMatch);
    EXPECT_EQ(IsValidFileName(text), wildcards && storedFile == CRegex::Outcome::kMatch);
    paths += IsValidPathWithEnvironmentVariables(text) ? 1 : 0;
    files += IsValidFileName(text) ? 1 : 0;
  }
  // Both answers occur, so the agreement says something.
  EXPECT_GT(paths, 0);
  EXPECT_GT(files, 0);
}

// Every text over a small alphabet behind each kind of start: the path check answers as the stored
// pattern does. The alphabet holds what decides: the variable's '%', the '=' it may not hold, a
// character allowed only inside one, and a plain one.
TEST(EditorHelpers, PathCheckKeepsTheStoredPatternsAnswerForEveryShortText) {
  // With no "*" or "?" here or in the starts, the wildcard check has nothing to refuse and the
  // stored pattern alone gives the expected answer.
  const std::u16string alphabet = u"a%=<";
  // Complete starts stand beside broken ones. Some broken ones can be completed by the body: "%"
  // followed by "a%" becomes the variable "%a%". Others cannot: "c:" lacks a backslash, which the
  // alphabet does not offer.
  const std::u16string starts[] = {u"", u"c:\\", u"|:\\", u"%v%", u"%", u"%=%", u"%%", u"c:", u"1:\\"};
  int accepted = 0;
  int refused = 0;
  for (const std::u16string& start : starts) {
    std::u16string body;
    // Bodies of up to six characters, as numbers in base 4 with a leading digit.
    for (std::size_t n = 1; n < 4 * 4 * 4 * 4 * 4 * 4 * 4; ++n) {
      body.clear();
      // Digits are taken lowest first, and a leading 1 ends the loop without adding a character: n
      // = 1 gives the empty body, and n = 27, which is 123 in base 4, gives "<=". The marker keeps
      // "a", the zero digit, from vanishing: n = 4 gives "a" and n = 16 gives "aa". A leading 2 or
      // 3 is a character itself, so n = 2 and n = 6 both give "=".
      for (std::size_t rest = n; rest > 1; rest /= 4) body.push_back(alphabet[rest % 4]);
      const std::u16string text = start + body;
      const CRegex::Outcome stored = StoredPath().Match(text);
      ASSERT_NE(stored, CRegex::Outcome::kLimit);
      const bool expected = stored == CRegex::Outcome::kMatch;
      // Stops at the first disagreement and prints its text; nine starts with 16,383 bodies each
      // could otherwise flood the output.
      ASSERT_EQ(IsValidPathWithEnvironmentVariables(text), expected) << std::string(text.begin(), text.end());
      (expected ? accepted : refused) += 1;
    }
  }
  // These floors fail the test if a change to the alphabet or the starts leaves it with
  // practically one answer only.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 1000);
}

// Paths up to the Windows limit of 32,767 units get the answer a short path of the same form gets.
TEST(EditorHelpers, PathCheckAnswersForPathsOfAnyLength) {
  constexpr std::size_t kLongest = 32767;
  // Repeats the piece while it fits and fills the rest with "x", which is plain text and does not
  // change the answer. For "C:\\" and "folder\\" that is 3 + 4680 * 7 = 32,763 units and four "x".
  const auto filled = [](std::u16string start, std::u16string_view piece, std::u16string_view end) {
    while (start.size() + piece.size() + end.size() <= kLongest) start += piece;
    start.append(kLongest - start.size() - end.size(), u'x');
    return start + std::u16string(end);
  };
  struct Case {
    const char* what;
    std::u16string text;
    bool valid;
  };
  // A reserved character is accepted only between two "%" of one variable. In "%a<%b<%" the middle
  // "%" closes the first variable and cannot open a second, so the second "<" stands bare; in
  // "%a=<%" the "=" prevents a variable altogether. In "%%=%" nothing is reserved, so the signs
  // pass as plain text.
  const Case cases[] = {
      {"plain folders", filled(u"C:\\", u"folder\\", u""), true},
      {"a reserved character at the end", filled(u"C:\\", u"folder\\", u"<"), false},
      {"a colon at the end", filled(u"C:\\", u"a", u":"), false},
      {"variables holding reserved characters", filled(u"%Root%", u"\\%a<b>c%", u""), true},
      {"an unclosed variable at the end", filled(u"%Root%", u"\\%a<b>c%", u"%a<"), false},
      {"an '=' in the last variable", filled(u"%Root%", u"\\%a<b%", u"%a=<%"), false},
      {"two variables sharing a '%'", filled(u"d:\\", u"%a%", u"%a<%b<%"), false},
      {"lone percent signs", filled(u"d:\\", u"%%=%", u""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Confirms that the padding reached the limit exactly, before the answer is taken as one for
    // the longest path.
    ASSERT_EQ(c.text.size(), kLongest);
    EXPECT_EQ(IsValidPathWithEnvironmentVariables(c.text), c.valid);
  }
}

TEST(EditorHelpers, Normalisation) {
  struct Case {
    std::u16string text, folder, key;
  };
  // Both functions turn "/" into a backslash, resolve "." and "..", merge repeated separators and
  // end with one backslash, even for an empty text. They part at a leading double backslash: the
  // folder form keeps it and does not let ".." climb above the share, while the key form reduces
  // it to one and lets ".." remove "share".
  for (const Case& c : {
           Case{u"c:\\a\\..\\b", u"c:\\b\\", u"c:\\b\\"},
           Case{u"", u"\\", u"\\"},
           Case{u"HKLM\\\\\\\\Software\\\\x", u"HKLM\\Software\\x\\", u"HKLM\\Software\\x\\"},
           Case{u"a/./b/", u"a\\b\\", u"a\\b\\"},
           Case{u"\\\\srv\\share\\..\\x", u"\\\\srv\\share\\x\\", u"\\srv\\x\\"},
           Case{u"C:", u"C:\\", u"C:\\"},
       }) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(NormalizeFolderPath(c.text), c.folder);
    EXPECT_EQ(NormalizeRegistryKeyPath(c.text), c.key);
  }
}

TEST(EditorHelpers, HostOrIPv4Check) {
  struct Case {
    std::u16string text;
    bool valid;
  };
  for (const Case& c : {
           Case{u"a.bc", true},
           Case{u"A.BC", true},
           Case{u"www.example.com", true},
           Case{u"10.0.0.1", true},
           Case{u"a.b", false},
           Case{u"-a.bc", false},
           Case{u"a.-b.cd", false},
           Case{u"256.1.1.1", false},
           Case{u"abcd", false},
           Case{u"a.b1", false},
           Case{u"1.2.3", false},
       }) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(IsValidHostOrIPv4Address(c.text), c.valid);
  }
}

TEST(EditorHelpers, GuidAndBase64Texts) {
  std::uint8_t bytes[16];
  for (std::uint8_t i = 0; i < 16; ++i) bytes[i] = i;
  // The bytes appear in memory order. Reading them as a little-endian GUID structure would start
  // the text with 03020100 instead.
  EXPECT_EQ(FormatGuidText(bytes), u"00010203-0405-0607-0809-0A0B0C0D0E0F");
  // Sets the upper half of each byte and keeps the lower, 0x0A becoming 0xFA, to cover values
  // above 0x7F and the capital letters.
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(0xF0 | (b & 0x0F));
  EXPECT_EQ(FormatGuidText(bytes), u"F0F1F2F3-F4F5-F6F7-F8F9-FAFBFCFDFEFF");

  struct Case {
    std::string bytes, text;
  };
  // Input lengths of three, two and one byte give no, one and two "=" signs. The last row passes
  // its length explicitly because the zero byte would otherwise end the text.
  for (const Case& c : {Case{"abc", "YWJj"}, Case{"ab", "YWI="}, Case{"a", "YQ=="}, Case{"", ""},
                        Case{std::string("\0\xff", 2), "AP8="}}) {
    EXPECT_EQ(std::string(EncodeBase64Text(c.bytes.data(), c.bytes.size()).c_str()), c.text);
  }
}

class EditorHelpersRootTest : public test::RootFixture {};

TEST_F(EditorHelpersRootTest, FormatIntoFrameworkString) {
  // Starts with a text so that the next check tells replacing from appending.
  cWString target(u"before");
  // In this format "%S" takes the 16-bit text and "%s" the narrow one.
  ASSERT_EQ(FormatWString(target, u"%d items in %S, %s", 3, u"list", "narrow"), quindle::kOk);
  EXPECT_EQ(target.ToStdString(), u"3 items in list, narrow");
  ASSERT_EQ(FormatWString(target, u""), quindle::kOk);
  EXPECT_EQ(target.ToStdString(), u"");

  target = cWString(u"kept");
  // A null format is an error and leaves the target as it was, unlike the empty format above,
  // which clears it.
  EXPECT_EQ(FormatWString(target, nullptr), static_cast<tERROR>(0x80000046u));
  EXPECT_EQ(target.ToStdString(), u"kept");

  EXPECT_TRUE(IsValidHostOrIPv4Address(cWString(u"Host.Example")));
  EXPECT_FALSE(IsValidHostOrIPv4Address(cWString(u"host")));
}

TEST_F(EditorHelpersRootTest, AppInfoFromTheFrameworksRecord) {
  // 1970-01-01 as the framework's stamp: its file time plus the 1582 to 1601 span.
  constexpr std::uint64_t k1970 = 5'748'192'000'000'000ull + 116444736000000000ull;
  struct Case {
    std::uint32_t flags;
    std::uint64_t stamp;
    const char16_t* text1;
    const char16_t* text2;
    tDATETIME time;
  };
  // Bit 0x1 decides whether the stamp is converted: 0x5 has it, 0x4 does not. The expected time is
  // the 62,135,596,800 seconds from 0001-01-01 to 1970-01-01 in units of 10 nanoseconds.
  const Case cases[] = {
      {0x5, k1970, u"C:\\app.exe", u"Vendor", 6213559680000000000ull},
      {0x4, k1970, u"C:\\app.exe", nullptr, 0},  // no time flag: the stamp is not read
      {0x0, 0, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    // Old values in the time and both texts show that a cleared flag or a null text resets the
    // field instead of skipping it.
    AppInfoTarget target;
    target.Time = 1;
    target.Text1 = cWString(u"old");
    target.Text2 = cWString(u"old");
    FillAppInfoFromSource({c.flags, c.stamp, c.text1, c.text2}, target);
    EXPECT_EQ(target.Flags, c.flags);
    EXPECT_EQ(target.Time, c.time);
    EXPECT_EQ(target.Text1.ToStdString(), c.text1 != nullptr ? std::u16string(c.text1) : u"");
    EXPECT_EQ(target.Text2.ToStdString(), c.text2 != nullptr ? std::u16string(c.text2) : u"");
  }
  AppInfoTarget target;
  // A stamp of 5 lies just after the 1582 start, long before 1601, so no file time can express it
  // and the conversion throws.
  EXPECT_THROW(FillAppInfoFromSource({0x1, 5, nullptr, nullptr}, target), uvo::datetime::TimeSystemError);
}

}  // namespace
}  // namespace product::ui
