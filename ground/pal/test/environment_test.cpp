/*
 * Covers the environment variable calls and GetTempPathW, which share the Windows habit of
 * reporting the size needed when a buffer is too small. Tests set values through the Windows calls
 * and read them through getenv, or the reverse, to show that both work on one environment. That
 * environment belongs to the process and outlives a test, so one fixture removes its variables and
 * the other puts TMPDIR back.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Measures with a null buffer, then fills one of exactly that size. Both calls must return the
// same count, terminator included. The bracketed strings match no expected value, so a failure
// here shows up as a readable mismatch in the caller.
std::u16string Expand(const char16_t* source) {
  const DWORD needed = ExpandEnvironmentStringsW(source, nullptr, 0);
  if (needed == 0) {
    return u"<failed>";
  }
  std::u16string out(needed, u'#');
  const DWORD written = ExpandEnvironmentStringsW(source, out.data(), needed);
  if (written != needed || out[needed - 1] != u'\0') {
    return u"<size mismatch>";
  }
  out.resize(needed - 1);
  return out;
}

// Variables of these tests, removed again afterwards.
class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetEnvironmentVariableW(u"PAL_TEST_HOME", u"/home/pal"));
    // The value is itself a reference, which shows whether expansion runs once or repeats on its
    // own result.
    ASSERT_TRUE(SetEnvironmentVariableW(u"PAL_TEST_NESTED", u"%PAL_TEST_HOME%"));
    ASSERT_TRUE(SetEnvironmentVariableW(u"PAL_TEST_EMOJI", u"a\U0001F600b\u00E9"));
    ASSERT_TRUE(SetEnvironmentVariableW(u"PAL_TEST_EMPTY", u""));
  }
  void TearDown() override {
    // PAL_TEST_CASE is not set in SetUp; the malformed UTF-8 test sets it directly.
    for (const char16_t* name :
         {u"PAL_TEST_HOME", u"PAL_TEST_NESTED", u"PAL_TEST_EMOJI", u"PAL_TEST_EMPTY", u"PAL_TEST_CASE"}) {
      SetEnvironmentVariableW(name, nullptr);
    }
  }
};

struct ExpansionCase {
  const char16_t* source;
  const char16_t* expected;
};

TEST_F(Environment, ExpandsReferencesAndKeepsWhatItCannotExpand) {
  // An unknown name uses up its closing percent sign. In "%PAL_TEST_MISSING%PAL_TEST_HOME%" the
  // second sign therefore can't open a new reference, and the whole text stays as it is. In
  // "%%PAL_TEST_HOME%" the leading pair is used up the same way. The nested variable expands once,
  // to the text %PAL_TEST_HOME%.
  const std::vector<ExpansionCase> cases = {
      {u"", u""},
      {u"plain text", u"plain text"},
      {u"%PAL_TEST_HOME%", u"/home/pal"},
      {u"x%pal_test_home%y", u"x/home/paly"},
      {u"%PAL_TEST_HOME%%PAL_TEST_HOME%", u"/home/pal/home/pal"},
      {u"%PAL_TEST_MISSING%", u"%PAL_TEST_MISSING%"},
      {u"%PAL_TEST_MISSING%PAL_TEST_HOME%", u"%PAL_TEST_MISSING%PAL_TEST_HOME%"},
      {u"100%", u"100%"},
      {u"50% of %PAL_TEST_HOME", u"50% of %PAL_TEST_HOME"},
      {u"%%", u"%%"},
      {u"%%PAL_TEST_HOME%", u"%%PAL_TEST_HOME%"},
      {u"%PAL_TEST_NESTED%", u"%PAL_TEST_HOME%"},
      {u"%PAL_TEST_EMPTY%|", u"|"},
      {u"<%PAL_TEST_EMOJI%>", u"<a\U0001F600b\u00E9>"},
      {u"%A=B%", u"%A=B%"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Expand(cases[i].source), std::u16string(cases[i].expected)) << "case " << i;
  }
}

TEST_F(Environment, ExpansionFollowsTheWindowsSizeProtocol) {
  const char16_t* source = u"[%PAL_TEST_HOME%]";
  const std::u16string expected = u"[/home/pal]";
  // Eleven units of text and the terminator make 12, which is returned for every buffer size tried
  // below.
  const DWORD needed = static_cast<DWORD>(expected.size() + 1);
  EXPECT_EQ(ExpandEnvironmentStringsW(source, nullptr, 0), needed);

  std::u16string exact(needed, u'#');
  EXPECT_EQ(ExpandEnvironmentStringsW(source, exact.data(), needed), needed);
  EXPECT_EQ(exact, expected + u'\0');

  // One short: reports the size and writes nothing past the given size.
  std::u16string small(needed + 4, u'#');
  EXPECT_EQ(ExpandEnvironmentStringsW(source, small.data(), needed - 1), needed);
  // The string has 16 units and the call was told 11, so the last five must still hold the filler.
  EXPECT_EQ(small.substr(needed - 1), u"#####");

  std::u16string large(64, u'#');
  EXPECT_EQ(ExpandEnvironmentStringsW(source, large.data(), 64), needed);
  EXPECT_EQ(large.substr(0, needed), expected + u'\0');
}

TEST_F(Environment, ExpansionRejectsMissingBuffers) {
  EXPECT_EQ(ExpandEnvironmentStringsW(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A null buffer is a size query only when the size is 0; with 5 it is an error.
  EXPECT_EQ(ExpandEnvironmentStringsW(u"x", nullptr, 5), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Armed last, so the calls above meet the real argument checks. The call below would otherwise
  // be a valid size query.
  pal::test::ScopedFailure failure("ExpandEnvironmentStringsW", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(ExpandEnvironmentStringsW(u"x", nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(Environment, GetVariableReportsLengthOrNeededSize) {
  char16_t buffer[32];
  EXPECT_EQ(GetEnvironmentVariableW(u"PAL_TEST_HOME", buffer, 32), 9u);
  EXPECT_EQ(std::u16string(buffer), u"/home/pal");
  // Ten units hold the nine characters and the terminator, so the length comes back. With nine
  // units the result is 10, so a result below the given size means the value was written.
  EXPECT_EQ(GetEnvironmentVariableW(u"pal_test_home", buffer, 10), 9u);
  EXPECT_EQ(GetEnvironmentVariableW(u"PAL_TEST_HOME", buffer, 9), 10u);
  EXPECT_EQ(GetEnvironmentVariableW(u"PAL_TEST_HOME", nullptr, 0), 10u);

  // U+1F600 takes two UTF-16 units.
  EXPECT_EQ(GetEnvironmentVariableW(u"PAL_TEST_EMOJI", buffer, 32), 5u);
  EXPECT_EQ(std::u16string(buffer), u"a\U0001F600b\u00E9");

  // A result of 0 can mean an empty value or a missing one, and only the last error tells them
  // apart. Presetting another error shows that the call resets it for the empty value.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetEnvironmentVariableW(u"PAL_TEST_EMPTY", buffer, 32), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(buffer[0], u'\0');

  EXPECT_EQ(GetEnvironmentVariableW(u"PAL_TEST_MISSING", buffer, 32), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

TEST_F(Environment, ValuesAreUtf8InTheProcessEnvironment) {
  const char* raw = std::getenv("PAL_TEST_EMOJI");
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(std::string(raw),
            "a\xF0\x9F\x98\x80"
            "b\xC3\xA9");

  // Malformed UTF-8 set by other code reads as one U+FFFD per maximal invalid subpart.
  const std::vector<std::pair<const char*, std::u16string>> malformed = {
      {"x\xFFy", u"x\uFFFDy"},
      {"\xE2\x82", u"\uFFFD"},                            // truncated
      {"\xC0\x80", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\x80z", u"\uFFFDz"},                              // stray continuation
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},                // highest code point
  };
  // E2 82 is a valid beginning of a longer sequence and gives one U+FFFD. In ED A0 80 the second
  // byte is already out of range after ED, so each of the three bytes is replaced separately.
  for (const auto& [bytes, expected] : malformed) {
    ::setenv("PAL_TEST_CASE", bytes, 1);
    char16_t buffer[16];
    EXPECT_EQ(GetEnvironmentVariableW(u"PAL_TEST_CASE", buffer, 16), expected.size()) << bytes;
    EXPECT_EQ(std::u16string(buffer), expected) << bytes;
  }
}

TEST_F(Environment, SettingIgnoresCaseAndNullRemoves) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"pal_test_home", u"/other"));
  // getenv is case-sensitive, so this shows that the variable was replaced under its new spelling
  // and no second one was added beside it.
  EXPECT_EQ(std::getenv("PAL_TEST_HOME"), nullptr);
  ASSERT_NE(std::getenv("pal_test_home"), nullptr);
  EXPECT_EQ(Expand(u"%PAL_TEST_HOME%"), u"/other");

  EXPECT_TRUE(SetEnvironmentVariableW(u"PAL_TEST_HOME", nullptr));
  EXPECT_EQ(std::getenv("pal_test_home"), nullptr);
  EXPECT_EQ(GetEnvironmentVariableW(u"PAL_TEST_HOME", nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  // Removing a name that is already gone counts as success.
  EXPECT_TRUE(SetEnvironmentVariableW(u"PAL_TEST_HOME", nullptr));
}

TEST_F(Environment, InvalidNamesAreRefused) {
  // The cast gives the braced list one element type; a bare nullptr would not deduce together with
  // the string pointers.
  for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"", u"A=B", u"=C:"}) {
    EXPECT_FALSE(SetEnvironmentVariableW(name, u"v"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(GetEnvironmentVariableW(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

namespace {

// TMPDIR restored afterwards.
class TempPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because setenv may invalidate the pointer from getenv. An empty
    // optional means TMPDIR was not set, which TearDown must tell apart from an empty value.
    if (const char* value = std::getenv("TMPDIR")) saved_ = value;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  static std::u16string TempPathOf() {
    const DWORD needed = GetTempPathW(0, nullptr);
    std::u16string path(needed, u'#');
    const DWORD length = GetTempPathW(needed, path.data());
    // The size query counts the terminator and the filling call does not: /var/tmp/ gives 10 and
    // then 9.
    if (length + 1 != needed || path[length] != u'\0') return u"<size mismatch>";
    path.resize(length);
    return path;
  }

  std::optional<std::string> saved_;
};

TEST_F(TempPath, FromTmpdirWithATrailingSeparator) {
  struct Case {
    const char* tmpdir;
    std::u16string expected;
  };
  // A missing separator is added and an existing one is not doubled. An empty TMPDIR is treated
  // like an unset one, and both fall back to /tmp/.
  const Case cases[] = {
      {"/var/tmp", u"/var/tmp/"}, {"/var/tmp/", u"/var/tmp/"}, {"", u"/tmp/"}, {nullptr, u"/tmp/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir != nullptr ? c.tmpdir : "unset");
    if (c.tmpdir != nullptr) {
      setenv("TMPDIR", c.tmpdir, 1);
    } else {
      unsetenv("TMPDIR");
    }
    EXPECT_EQ(TempPathOf(), c.expected);
  }
}

TEST_F(TempPath, SizeRules) {
  setenv("TMPDIR", "/var/tmp", 1);
  char16_t buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // Too small by one: the size needed, terminator included, and nothing written.
  EXPECT_EQ(GetTempPathW(9, buffer), 10u);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(GetTempPathW(10, buffer), 9u);
  EXPECT_EQ(std::u16string(buffer), u"/var/tmp/");
  SetLastError(0);
  // A null buffer with a nonzero size is refused, unlike the null and 0 that TempPathOf uses to
  // ask for the size.
  EXPECT_EQ(GetTempPathW(4, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
