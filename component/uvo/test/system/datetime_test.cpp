/*
 * Covers calendar arithmetic, the 64-bit time value and the conversion from UTC to local time.
 * Time values count 100-nanosecond units from 1601, and bad input is reported by an exception
 * whose text, code and source location are compared exactly. The zone tests select a zone through
 * the TZ variable and steer the system functions by hiding them, making them fail or fixing the
 * clock. Since the choice of zone function is remembered for the process, a fixture makes the code
 * forget it around each of those tests. Together they trace the fallbacks from per-year data to
 * the current zone and then to the bias in force now.
 */
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/system/datetime/windows/datetime.h>

#include <gtest/gtest.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "support/scoped_environment.h"

namespace {

using uvo::datetime::ExplodedTime;
using uvo::datetime::TimeStamp;
using uvo::datetime::TimeSystemError;
using uvo::test::ScopedEnvironmentVariable;

// Daylight saving from the last Sunday of March at 2:00 to the last Sunday of October at 3:00.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// Two hours ahead of UTC, three in summer; POSIX counts offsets west of Greenwich as positive,
// hence the minus sign. The later local hours put its changes at 1:00 UTC, the same moment as in
// the zone above.
constexpr const char* kEasternEurope = "EET-2EEST,M3.5.0/3,M10.5.0/4";
// Ten hours ahead of UTC, eleven with daylight saving, which starts on the first Sunday of October
// and ends on the first Sunday of April.
constexpr const char* kEasternAustralia = "AEST-10AEDT,M10.1.0,M4.1.0/3";

std::string Narrow(const uvo::types::u16string_t& text) {
  std::string narrow;
  // Anything outside ASCII becomes a question mark, so an unexpected character shows up as a
  // mismatch in the comparison.
  for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

// Takes the month from 1 to 12 for readable test data and lowers it by one, because SetFromFields
// counts months from zero.
TimeStamp Utc(unsigned year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0) {
  TimeStamp time;
  time.SetFromFields(year, month - 1, day, hour, minute, 0, 0, 0);
  return time;
}

// Runs `action`, which must throw TimeSystemError, and returns it.
std::optional<TimeSystemError> ThrownBy(const std::function<void()>& action) {
  // An exception of another type passes through and fails the test, while a normal return gives an
  // empty result that the callers' ASSERT_TRUE catches.
  try {
    action();
  } catch (const TimeSystemError& error) {
    return error;
  }
  return std::nullopt;
}

// Each test starts from a fresh decision about per-year zone data and leaves no hook behind.
class DateTime : public ::testing::Test {
 protected:
  void SetUp() override { uvo::datetime::detail::ForgetTimeZoneFunctions(); }
  // Scoped hooks in the test body are already gone by now. The remembered choice of function is
  // dropped last, so one made while a function was hidden does not reach the next test.
  void TearDown() override {
    pal::test::ShowAllSystemFunctions();
    pal::test::ClearAllFailures();
    pal::test::UseRealSystemClock();
    uvo::datetime::detail::ForgetTimeZoneFunctions();
  }
};

// ---------------------------------------------------------------------------
// Calendar
// ---------------------------------------------------------------------------

TEST(Calendar, DaysInMonthFollowsTheLeapYearRule) {
  // Months count from zero, so 1 is February. 1900 and 2100 divide by 100 but not by 400 and have
  // 28 days; 2000 and 2400 divide by 400 and have 29. A month past 11 gives 0 days instead of an
  // error.
  struct Case {
    unsigned month;
    unsigned year;
    unsigned days;
  };
  const Case cases[] = {
      {1, 2000, 29}, {1, 1900, 28}, {1, 2024, 29}, {1, 2023, 28},     {1, 2100, 28},  {1, 2400, 29},
      {0, 2023, 31}, {3, 2023, 30}, {5, 2023, 30}, {8, 2023, 30},     {10, 2023, 30}, {11, 2023, 31},
      {6, 2023, 31}, {7, 2023, 31}, {12, 2023, 0}, {0xFFFF, 2023, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uvo::datetime::DaysInMonth(c.month, c.year), c.days) << "month " << c.month << " of " << c.year;
  }
}

TEST(Calendar, ExplodeGivesZeroBasedMonthDayOfYearAndWeekday) {
  // The day of the year counts from zero and the weekday from Sunday as 0. In 2021, 1 March
  // follows 31 + 28 = 59 days, in 2020 one more. 31 December is therefore 364 or 365. The last row
  // is the first day a file time can express.
  struct Case {
    unsigned year, month, day;
    std::uint16_t dayOfYear, dayOfWeek;
  };
  const Case cases[] = {
      {2021, 2, 1, 59, 1},  // 1 March 2021, a Monday
      {2020, 2, 1, 60, 0},  // 1 March 2020, a Sunday
      {2020, 0, 1, 0, 3},  {2020, 11, 31, 365, 4}, {2021, 11, 31, 364, 5},
      {1900, 2, 1, 59, 4}, {2000, 2, 1, 60, 3},    {1601, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    TimeStamp time;
    time.SetFromFields(c.year, c.month, c.day, 13, 14, 15, 678, 0);
    ExplodedTime fields{};
    time.Explode(fields);
    EXPECT_EQ(fields.year, c.year);
    EXPECT_EQ(fields.month, c.month);
    EXPECT_EQ(fields.day, c.day);
    EXPECT_EQ(fields.hour, 13);
    EXPECT_EQ(fields.minute, 14);
    EXPECT_EQ(fields.second, 15);
    EXPECT_EQ(fields.milliseconds, 678);
    EXPECT_EQ(fields.dayOfYear, c.dayOfYear) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(fields.dayOfWeek, c.dayOfWeek) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(fields.reserved, 0);
  }
}

TEST(Calendar, ExplodeOfNotSetThrowsWithTheValueInDecimal) {
  TimeStamp notSet;
  // The reserved value has all 64 bits set, which is the decimal number expected at the end of the
  // text.
  notSet.SetInvalid();
  ExplodedTime fields{};
  const auto error = ThrownBy([&] { notSet.Explode(fields); });
  ASSERT_TRUE(error);
  EXPECT_EQ(Narrow(error->Description()), "Cannot convert a file time to system time format: 18446744073709551615");
  EXPECT_STREQ(error->what(), "TimeSystemError");
  EXPECT_EQ(error->ResultCode(), uvo::ResultFromWin32Error(ERROR_INVALID_PARAMETER));
  // Path and line are part of what the error carries and are compared exactly, so a change to
  // either shows up here.
  EXPECT_STREQ(error->File(), "component/uvo/include/component/uvo/system/datetime/windows/datetime");
  EXPECT_EQ(error->Line(), 74);
}

TEST(Calendar, UtcTimestampsFrom1582BecomeFileTimesFrom1601) {
  // The 100-nanosecond units in the 6653 days from 15 October 1582 to 1 January 1601. A timestamp
  // equal to it maps to file time 0, and one unit less would fall below zero, so it must throw
  // instead of wrapping round.
  constexpr std::uint64_t kOffset = 5'748'192'000'000'000ull;
  EXPECT_EQ(uvo::datetime::UtcTimestampToFileTime(kOffset).Value(), 0u);
  EXPECT_EQ(uvo::datetime::UtcTimestampToFileTime(kOffset + 116444736000000000ull).Value(), 116444736000000000ull);
  const auto error = ThrownBy([&] { uvo::datetime::UtcTimestampToFileTime(kOffset - 1); });
  ASSERT_TRUE(error);
  EXPECT_EQ(Narrow(error->Description()), "Invalid utc timestamp for windows platform");
  EXPECT_EQ(error->ResultCode(), uvo::eInvalidArgument);
}

TEST(Calendar, ImpossibleSystemTimeThrowsWithTheCalendarText) {
  // SYSTEMTIME counts months from 1, so this is 29 February 2023, a day that does not exist. The
  // single-digit fields also show the zero padding in the message, such as 10 milliseconds printed
  // as 010.
  SYSTEMTIME fields{};
  fields.wYear = 2023;
  fields.wMonth = 2;
  fields.wDay = 29;
  fields.wHour = 7;
  fields.wMinute = 8;
  fields.wSecond = 9;
  fields.wMilliseconds = 10;
  FILETIME out{};
  const auto error = ThrownBy([&] { uvo::datetime::SystemTimeToFileTime(fields, out); });
  ASSERT_TRUE(error);
  EXPECT_EQ(Narrow(error->Description()), "Cannot convert system time to file time: 2023-02-29 07:08:09.010");
  EXPECT_EQ(error->ResultCode(), uvo::ResultFromWin32Error(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(error->Line(), 67);
}

// ---------------------------------------------------------------------------
// Time values
// ---------------------------------------------------------------------------

TEST(TimeStampValue, HalvesReservedValuesAndCopies) {
  TimeStamp time;
  EXPECT_TRUE(time.IsClear());
  // The low half comes first, in the order of the FILETIME members.
  time.Set(0x89ABCDEFu, 0x01234567u);
  EXPECT_EQ(time.Value(), 0x0123456789ABCDEFull);
  EXPECT_EQ(time.ToFileTime().dwLowDateTime, 0x89ABCDEFu);
  EXPECT_EQ(time.ToFileTime().dwHighDateTime, 0x01234567u);

  const TimeStamp copy = TimeStamp::Copy(time);
  EXPECT_EQ(copy, time);
  TimeStamp target;
  copy.CopyTo(target);
  EXPECT_EQ(target.Value(), 0x0123456789ABCDEFull);

  // Two values are special: the one set here, which is not valid, and the cleared state that a new
  // object also starts in.
  target.SetInvalid();
  EXPECT_FALSE(target.IsValid());
  EXPECT_EQ(target.Value(), TimeStamp::kNotSet);
  target.Clear();
  EXPECT_TRUE(target.IsClear());
  EXPECT_LT(TimeStamp(1), TimeStamp(2));
}

TEST(TimeStampValue, NowIsTheLayersClock) {
  // With the clock held at a fixed value, the result can be compared exactly instead of within a
  // tolerance.
  pal::test::ScopedSystemClock clock(132223104000000000ull);
  EXPECT_EQ(TimeStamp::Now().Value(), 132223104000000000ull);
}

TEST(TimeStampValue, SetFromFieldsTakesZeroBasedMonthAndAddsMicroseconds) {
  TimeStamp time;
  time.SetFromFields(2024, 1, 29, 23, 59, 58, 999, 123);
  ExplodedTime fields{};
  time.Explode(fields);
  EXPECT_EQ(fields.year, 2024);
  EXPECT_EQ(fields.month, 1);
  EXPECT_EQ(fields.day, 29);
  EXPECT_EQ(fields.hour, 23);
  EXPECT_EQ(fields.minute, 59);
  EXPECT_EQ(fields.second, 58);
  EXPECT_EQ(fields.milliseconds, 999);
  // The remainder within one second: 999 milliseconds are 9,990,000 units of 100 nanoseconds and
  // 123 microseconds add 1,230. Explode reports whole milliseconds, so only the raw value shows
  // the microseconds.
  EXPECT_EQ(time.Value() % 10'000'000, 9'991'230u);

  TimeStamp epoch;
  epoch.SetFromFields(1970, 0, 1, 0, 0, 0, 0, 0);
  // 1 January 1970 expressed as a file time, a fixed point that checks the absolute scale and not
  // just the round trip.
  EXPECT_EQ(epoch.Value(), 116444736000000000ull);
}

TEST(TimeStampValue, SetFromFieldsRefusesImpossibleDatesAndKeepsTheValue) {
  // Months are zero-based on input but one-based in the message, so month 12 is reported as 13.
  // Milliseconds are padded to three digits but not cut, so 1000 appears in full.
  struct Case {
    unsigned year, month, day, hour, minute, second, milliseconds;
    const char* text;
  };
  const Case cases[] = {
      {2023, 1, 29, 0, 0, 0, 0, "2023-02-29 00:00:00.000"},
      {2024, 12, 1, 0, 0, 0, 0, "2024-13-01 00:00:00.000"},
      {2024, 0, 32, 0, 0, 0, 0, "2024-01-32 00:00:00.000"},
      {2024, 0, 1, 24, 0, 0, 0, "2024-01-01 24:00:00.000"},
      {2024, 0, 1, 0, 0, 0, 1000, "2024-01-01 00:00:00.1000"},
      // Would wrap to the possible year 4464 if narrowed to 16 bits.
      {70000, 0, 1, 0, 0, 0, 0, "70000-01-01 00:00:00.000"},
  };
  for (const Case& c : cases) {
    TimeStamp time(42);
    const auto error =
        ThrownBy([&] { time.SetFromFields(c.year, c.month, c.day, c.hour, c.minute, c.second, c.milliseconds, 0); });
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(Narrow(error->Description()), std::string("Cannot convert system time to file time: ") + c.text);
    EXPECT_EQ(error->ResultCode(), uvo::ResultFromWin32Error(ERROR_INVALID_PARAMETER));
    // The starting value 42 must survive, so the fields have to be converted in full before the
    // object is changed.
    EXPECT_EQ(time.Value(), 42u);
  }
}

// ---------------------------------------------------------------------------
// Time-zone bias
// ---------------------------------------------------------------------------

struct BiasCase {
  const char* tz;
  TimeStamp time;
  bool isUtc;
  std::int64_t bias;
  bool daylight;
};

class TimeZoneBias : public DateTime, public ::testing::WithParamInterface<BiasCase> {};

// The flag works both ways: true on entry asks for daylight saving to be considered, and on return
// it tells whether it applied. The year passed along is taken from the time itself.
TEST_P(TimeZoneBias, FollowsTheZonesDaylightSavingRules) {
  const BiasCase& c = GetParam();
  ScopedEnvironmentVariable tz("TZ", c.tz);
  ExplodedTime fields{};
  c.time.Explode(fields);
  bool daylight = true;
  EXPECT_EQ(uvo::datetime::GetTimeZoneBias(c.time, fields.year, c.isUtc, daylight), c.bias);
  EXPECT_EQ(daylight, c.daylight);
}

// The transition rows sit one minute either side of a change. In the Australian zone, 16:00 UTC on
// 6 April 2024 is 3:00 on the 7th, the first Sunday, when daylight saving ends. In the rule
// ",59,299" days count from zero including a leap day, so day 59 is 29 February in 2024 but 1
// March in 2023, and 2:00 local standard time is 5:00 UTC.
INSTANTIATE_TEST_SUITE_P(Zones, TimeZoneBias,
                         ::testing::Values(BiasCase{kEasternEurope, Utc(2024, 7, 15, 12), true, -180, true},
                                           BiasCase{kEasternEurope, Utc(2024, 1, 15, 12), true, -120, false},
                                           BiasCase{kCentralEurope, Utc(2024, 7, 1), true, -120, true},
                                           BiasCase{kCentralEurope, Utc(2024, 1, 1), true, -60, false},
                                           // Around the spring transition (31 March 2024, 1:00 UTC).
                                           BiasCase{kCentralEurope, Utc(2024, 3, 31, 0, 59), true, -60, false},
                                           BiasCase{kCentralEurope, Utc(2024, 3, 31, 1, 0), true, -120, true},
                                           // Around the autumn transition (27 October 2024, 1:00 UTC).
                                           BiasCase{kCentralEurope, Utc(2024, 10, 27, 0, 59), true, -120, true},
                                           BiasCase{kCentralEurope, Utc(2024, 10, 27, 1, 0), true, -60, false},
                                           // Local times compare with the local transitions.
                                           BiasCase{kCentralEurope, Utc(2024, 3, 31, 1, 59), false, -60, false},
                                           BiasCase{kCentralEurope, Utc(2024, 3, 31, 3, 0), false, -120, true},
                                           // Southern hemisphere: daylight saving spans the turn of the year.
                                           BiasCase{kEasternAustralia, Utc(2024, 1, 15), true, -660, true},
                                           BiasCase{kEasternAustralia, Utc(2024, 7, 15), true, -600, false},
                                           BiasCase{kEasternAustralia, Utc(2024, 4, 6, 15, 59), true, -660, true},
                                           BiasCase{kEasternAustralia, Utc(2024, 4, 6, 16, 0), true, -600, false},
                                           BiasCase{kEasternAustralia, Utc(2024, 10, 5, 16, 0), true, -660, true},
                                           BiasCase{kEasternAustralia, Utc(2024, 12, 31, 12), true, -660, true},
                                           // Julian-day rules come through as that year's fixed dates.
                                           BiasCase{"XST3XDT,59,299", Utc(2024, 2, 29, 4, 59), true, 180, false},
                                           BiasCase{"XST3XDT,59,299", Utc(2024, 2, 29, 5, 0), true, 120, true},
                                           BiasCase{"XST3XDT,59,299", Utc(2023, 3, 1, 5, 0), true, 120, true},
                                           // No daylight saving: the flag is cleared.
                                           BiasCase{"JST-9", Utc(2024, 7, 1), true, -540, false},
                                           BiasCase{"UTC0", Utc(2024, 7, 1), true, 0, false}));

TEST_F(DateTime, ClearFlagAsksForTheStandardBias) {
  ScopedEnvironmentVariable tz("TZ", kEasternEurope);
  // July lies in daylight saving time, yet with the flag false on entry the answer is the standard
  // -120 instead of -180.
  bool daylight = false;
  EXPECT_EQ(uvo::datetime::GetTimeZoneBias(Utc(2024, 7, 15), 2024, true, daylight), -120);
  EXPECT_FALSE(daylight);
}

TEST_F(DateTime, WithoutPerYearDataTheCurrentZoneAnswers) {
  ScopedEnvironmentVariable tz("TZ", kEasternEurope);
  // With the per-year function out of sight, the answers must come from the current zone's rules
  // and still tell July from January.
  pal::test::ScopedHiddenSystemFunction hidden("kernel32.dll", "GetTimeZoneInformationForYear");
  bool daylight = true;
  EXPECT_EQ(uvo::datetime::GetTimeZoneBias(Utc(2024, 7, 15), 2024, true, daylight), -180);
  EXPECT_TRUE(daylight);
  // The flag is also an output, so it is set again before each call; a false left from an earlier
  // answer would ask for the standard bias.
  daylight = true;
  EXPECT_EQ(uvo::datetime::GetTimeZoneBias(Utc(2024, 1, 15), 2024, true, daylight), -120);
  EXPECT_FALSE(daylight);
}

TEST_F(DateTime, OldSystemVersionDoesNotUsePerYearData) {
  ScopedEnvironmentVariable tz("TZ", kEasternEurope);
  ScopedEnvironmentVariable version("PAL_WINDOWS_VERSION", "6.0.0");
  // Serves as a probe: a call to the per-year function would use this failure up. It is still
  // pending after the lookup, which proves that the function was not called under version 6.0.0,
  // although the bias is right.
  pal::test::ScopedFailure failure("GetTimeZoneInformationForYear", ERROR_INVALID_FUNCTION);
  bool daylight = true;
  EXPECT_EQ(uvo::datetime::GetTimeZoneBias(Utc(2024, 7, 15), 2024, true, daylight), -180);
  EXPECT_EQ(pal::test::PendingFailures("GetTimeZoneInformationForYear"), 1u);
}

TEST_F(DateTime, LookupIsMadeOncePerProcess) {
  ScopedEnvironmentVariable tz("TZ", kEasternEurope);
  bool daylight = true;
  // Makes the code look up the function and remember it; the bias itself does not matter here.
  uvo::datetime::GetTimeZoneBias(Utc(2024, 7, 15), 2024, true, daylight);
  // Hiding the function afterwards changes nothing: the first answer was kept.
  pal::test::ScopedHiddenSystemFunction hidden("kernel32.dll", "GetTimeZoneInformationForYear");
  pal::test::ScopedFailure failure("GetTimeZoneInformationForYear", ERROR_INVALID_FUNCTION);
  uvo::datetime::GetTimeZoneBias(Utc(2024, 7, 15), 2024, true, daylight);
  // Nothing pending means that the hidden function was called after all, through the answer kept
  // from the first lookup.
  EXPECT_EQ(pal::test::PendingFailures("GetTimeZoneInformationForYear"), 0u);
}

TEST_F(DateTime, WithoutZoneDataTheBiasInForceNowAppliesWithoutDaylightSaving) {
  ScopedEnvironmentVariable tz("TZ", kEasternEurope);
  // The clock stands in July while the time asked about is in January. The last fallback knows
  // only the current offset, so the result is July's -180 and not the -120 that January would
  // have, and the flag is cleared.
  pal::test::ScopedSystemClock clock(Utc(2024, 7, 1).Value());
  pal::test::ScopedFailure perYear("GetTimeZoneInformationForYear", ERROR_INVALID_FUNCTION);
  pal::test::ScopedFailure current("GetTimeZoneInformation", ERROR_INVALID_FUNCTION);
  bool daylight = true;
  EXPECT_EQ(uvo::datetime::GetTimeZoneBias(Utc(2024, 1, 15), 2024, true, daylight), -180);
  EXPECT_FALSE(daylight);
}

TEST_F(DateTime, NoZoneInformationAtAllThrows) {
  pal::test::ScopedFailure perYear("GetTimeZoneInformationForYear", ERROR_INVALID_FUNCTION);
  pal::test::ScopedFailure current("GetTimeZoneInformation", ERROR_INVALID_FUNCTION);
  // Blocks the last of the three sources. The error carries this code and not
  // ERROR_INVALID_FUNCTION from the earlier two, so the report reflects the final attempt.
  pal::test::ScopedFailure local("FileTimeToLocalFileTime", ERROR_ACCESS_DENIED);
  bool daylight = true;
  const auto error = ThrownBy([&] { uvo::datetime::GetTimeZoneBias(Utc(2024, 1, 15), 2024, true, daylight); });
  ASSERT_TRUE(error);
  EXPECT_EQ(Narrow(error->Description()), "Cannot get timezone information");
  EXPECT_EQ(error->ResultCode(), uvo::ResultFromWin32Error(ERROR_ACCESS_DENIED));
  EXPECT_EQ(error->Line(), 245);
  // The flag is cleared even though the call throws.
  EXPECT_FALSE(daylight);
}

// ---------------------------------------------------------------------------
// Local time
// ---------------------------------------------------------------------------

TEST_F(DateTime, UtcToLocalAppliesTheBiasOfTheDate) {
  // Expected months count from 1, as in SYSTEMTIME. Two rows cross the year: 23:00 UTC on 31
  // December plus two hours is 1:00 on 1 January, and 20:00 plus eleven hours is 7:00 the next
  // day.
  struct Case {
    const char* tz;
    TimeStamp utc;
    WORD year, month, day, hour;
    bool daylight;
  };
  const Case cases[] = {
      {kEasternEurope, Utc(2024, 7, 15, 12), 2024, 7, 15, 15, true},
      {kEasternEurope, Utc(2024, 1, 15, 12), 2024, 1, 15, 14, false},
      {kEasternEurope, Utc(2023, 12, 31, 23), 2024, 1, 1, 1, false},
      {kEasternAustralia, Utc(2024, 12, 31, 20), 2025, 1, 1, 7, true},
      {"UTC0", Utc(2024, 7, 15, 12), 2024, 7, 15, 12, false},
  };
  for (const Case& c : cases) {
    ScopedEnvironmentVariable tz("TZ", c.tz);
    SYSTEMTIME local{};
    // Purely an output here: it starts as false and still comes back true for summer dates, unlike
    // the flag of GetTimeZoneBias.
    bool daylight = false;
    uvo::datetime::UtcToLocal(c.utc, local, daylight);
    EXPECT_EQ(local.wYear, c.year) << c.tz;
    EXPECT_EQ(local.wMonth, c.month) << c.tz;
    EXPECT_EQ(local.wDay, c.day) << c.tz;
    EXPECT_EQ(local.wHour, c.hour) << c.tz;
    EXPECT_EQ(daylight, c.daylight) << c.tz;
  }
}

TEST_F(DateTime, UtcToLocalOfNotSetThrows) {
  SYSTEMTIME local{};
  bool daylight = false;
  // The reserved value has no calendar date, so it must be refused instead of being shifted by a
  // bias.
  EXPECT_THROW(uvo::datetime::UtcToLocal(TimeStamp(TimeStamp::kNotSet), local, daylight), TimeSystemError);
}

}  // namespace
