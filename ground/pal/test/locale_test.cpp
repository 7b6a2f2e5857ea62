/*
 * Checks the locale calls: the default patterns and their override, the meaning of the pattern
 * letters, and the results on refusal. At builds the input, and Date and Time run the format calls
 * and turn a failure into the text "<failed>", so a broken call shows up as a plain string
 * mismatch. The override and the injected failure are scoped, so neither leaks into the next test.
 */
#include <pal/locale.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  // The third field, the day of the week, is left at 0, which means Sunday. The tests still expect
  // Thursday for 2021-03-04, so the layer must work the weekday out from the date.
  return SYSTEMTIME{year, month, 0, day, hour, minute, second, 0};
}

std::u16string Date(const SYSTEMTIME& when, const char16_t* format) {
  char16_t buffer[64] = {};
  const int written = GetDateFormatW(LOCALE_USER_DEFAULT, 0, &when, format, buffer, 64);
  return written > 0 ? std::u16string(buffer) : u"<failed>";
}

std::u16string Time(const SYSTEMTIME& when, const char16_t* format) {
  char16_t buffer[64] = {};
  const int written = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &when, format, buffer, 64);
  return written > 0 ? std::u16string(buffer) : u"<failed>";
}

TEST(LocaleTest, DefaultPatternsAndTheirSetting) {
  EXPECT_EQ(GetUserDefaultLCID(), PAL_DEFAULT_LCID);
  EXPECT_EQ(GetSystemDefaultLCID(), PAL_DEFAULT_LCID);
  char16_t buffer[32] = {};
  // The returned length includes the closing null: "M/d/yyyy" has 8 characters, so 9.
  ASSERT_EQ(GetLocaleInfoW(GetUserDefaultLCID(), LOCALE_SSHORTDATE, buffer, 32), 9);
  EXPECT_EQ(std::u16string(buffer), u"M/d/yyyy");
  ASSERT_EQ(GetLocaleInfoW(GetUserDefaultLCID(), LOCALE_STIMEFORMAT, buffer, 32), 11);
  EXPECT_EQ(std::u16string(buffer), u"h:mm:ss tt");

  const SYSTEMTIME when = At(2021, 3, 4, 17, 6, 7);
  // A null format selects the locale's own pattern, which is what the override below changes.
  EXPECT_EQ(Date(when, nullptr), u"3/4/2021");
  EXPECT_EQ(Time(when, nullptr), u"5:06:07 PM");
  {
    pal::test::ScopedLocalePatterns patterns(u"dd.MM.yyyy", u"HH:mm:ss");
    ASSERT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SSHORTDATE, buffer, 32), 11);
    EXPECT_EQ(std::u16string(buffer), u"dd.MM.yyyy");
    EXPECT_EQ(Date(when, nullptr), u"04.03.2021");
    EXPECT_EQ(Time(when, nullptr), u"17:06:07");
  }
  EXPECT_EQ(Date(when, nullptr), u"3/4/2021");
}

TEST(LocaleTest, PatternLetters) {
  struct Case {
    SYSTEMTIME when;
    const char16_t* format;
    bool date;
    const char16_t* expected;
  };
  // One y gives the year without a leading zero, so 2009 becomes 9. Inside quotes, a doubled quote
  // stands for one. Letters of the other kind are copied as they are: h in a date, d in a time.
  // Hour 0 shows as 12 AM and hour 12 as 12 PM.
  const Case cases[] = {
      {At(2021, 3, 4, 0, 0, 0), u"dddd, MMMM d, yyyy", true, u"Thursday, March 4, 2021"},
      {At(2021, 3, 4, 0, 0, 0), u"ddd MMM dd yy", true, u"Thu Mar 04 21"},
      {At(2009, 12, 31, 0, 0, 0), u"y/M/d g", true, u"9/12/31 A.D."},
      {At(1601, 1, 1, 0, 0, 0), u"yyyy-MM-dd dddd", true, u"1601-01-01 Monday"},
      {At(2024, 2, 29, 0, 0, 0), u"'day' d 'of' MMMM, 'it''s' h", true, u"day 29 of February, it's h"},
      {At(2021, 3, 4, 0, 5, 9), u"h:mm:ss tt", false, u"12:05:09 AM"},
      {At(2021, 3, 4, 12, 5, 9), u"hh:m:s t", false, u"12:5:9 P"},
      {At(2021, 3, 4, 9, 30, 0), u"HH'h'mm d", false, u"09h30 d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.date ? Date(c.when, c.format) : Time(c.when, c.format), c.expected) << &c - cases;
  }
}

TEST(LocaleTest, RefusalsAndTheSizeProtocol) {
  const SYSTEMTIME when = At(2021, 3, 4, 5, 6, 7);
  // A null buffer of size 0 asks for the needed size: "4.3.2021" is 8 characters plus the null.
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &when, u"d.M.yyyy", nullptr, 0), 9);
  char16_t small[4] = {};
  SetLastError(0);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &when, u"d.M.yyyy", small, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x1234, small, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  // "5:06:07 AM" would not fit in four characters either, so the error code shows that flags are
  // checked before the size.
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 1, &when, nullptr, small, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);

  // 2021 is not a leap year, so 29 February is refused, while the table above accepts it for 2024.
  const SYSTEMTIME badDate = At(2021, 2, 29, 0, 0, 0);
  char16_t buffer[32] = {};
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &badDate, nullptr, buffer, 32), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Hours run from 0 to 23.
  const SYSTEMTIME badTime = At(2021, 3, 4, 24, 0, 0);
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &badTime, nullptr, buffer, 32), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // With no count given, one call fails and the next works again.
  pal::test::ScopedFailure failure("GetLocaleInfoW", ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, buffer, 32), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, buffer, 32), 9);
}

}  // namespace
