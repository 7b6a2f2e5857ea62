/*
 * Turns time stamps into text under chosen locale patterns and compares the result for each mode.
 * Scoped hooks set the patterns and make a given number of system calls fail, so the fallbacks can
 * be followed one by one.
 */
#include <tgbgui/time_stamp_text.h>

#include <component/uvo/system/datetime/windows/datetime.h>
#include <pal/test_hooks.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The stamps count units of 100 ns: they differ by 132'593'079'670'000'000, the 13'259'307'967
// seconds from the start of 1601 to 4 March 2021, 05:06:07.
constexpr std::uint64_t k1601 = 5'748'192'000'000'000ull;
constexpr std::uint64_t k2021_03_04_050607 = 138'341'271'670'000'000ull;

class TimeStampText : public product::test::RootFixture {
 protected:
  static std::u16string Text(const cWString& text) { return text.Text(); }
};

TEST_F(TimeStampText, ModesOverTheLocalePatterns) {
  pal::test::ScopedLocalePatterns patterns(u"dd.MM.yyyy", u"HH:mm:ss");
  struct Case {
    tDWORD mode;
    std::uint64_t stamp;
    const char16_t* expected;
  };
  // Mode 0 gives the date, 1 the time, 2 both with a space between; 3 succeeds but leaves the text
  // alone.
  const Case cases[] = {
      {2, k2021_03_04_050607, u"04.03.2021 05:06:07"},
      {0, k2021_03_04_050607, u"04.03.2021"},
      {1, k2021_03_04_050607, u"05:06:07"},
      {2, k1601, u"01.01.1601 00:00:00"},
      {3, k2021_03_04_050607, u"kept"},
  };
  for (const Case& c : cases) {
    cWString text(u"kept");
    EXPECT_EQ(FormatTimeStamp(c.mode, c.stamp, text), quindle::kOk) << c.mode;
    EXPECT_EQ(Text(text), c.expected) << c.mode;
  }
}

TEST_F(TimeStampText, DefaultPatternsAndAStampBefore1601) {
  cWString text;
  ASSERT_EQ(FormatTimeStamp(2, k2021_03_04_050607, text), quindle::kOk);
  EXPECT_EQ(Text(text), u"3/4/2021 5:06:07 AM");
  // One unit before 1601 throws instead of returning an error code.
  EXPECT_THROW(FormatTimeStamp(0, k1601 - 1, text), uvo::datetime::TimeSystemError);
}

TEST_F(TimeStampText, PatternsFallBackToTheSystemLocaleAndFailWithoutOne) {
  pal::test::ScopedLocalePatterns patterns(u"yyyy-MM-dd", u"HH:mm");
  cWString pattern(u"old");
  // Mode 2 names no single pattern, so the text stays.
  GetLocaleTimePattern(2, pattern);
  EXPECT_EQ(Text(pattern), u"old");
  {
    // Only the first query fails; the second, for the system locale, answers.
    pal::test::ScopedFailure userLocale("GetLocaleInfoW", ERROR_INVALID_PARAMETER, 1);
    GetLocaleTimePattern(1, pattern);
    EXPECT_EQ(Text(pattern), u"HH:mm");
  }
  {
    pal::test::ScopedFailure neither("GetLocaleInfoW", ERROR_INVALID_PARAMETER, 2);
    GetLocaleTimePattern(0, pattern);
    EXPECT_EQ(Text(pattern), u"");
  }
  cWString text(u"kept");
  {
    pal::test::ScopedFailure neither("GetLocaleInfoW", ERROR_INVALID_PARAMETER, 2);
    EXPECT_EQ(FormatTimeStamp(2, k2021_03_04_050607, text), quindle::kErrUnexpected);
  }
  {
    // The date alone must not be left behind when the time fails.
    pal::test::ScopedFailure formatting("GetTimeFormatW", ERROR_INVALID_PARAMETER, 1);
    EXPECT_EQ(FormatTimeStamp(2, k2021_03_04_050607, text), quindle::kErrUnexpected);
  }
  EXPECT_EQ(Text(text), u"kept");
}

}  // namespace
