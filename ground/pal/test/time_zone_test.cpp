/*
 * Checks calendar conversion, time zone rules and local time conversion against fixed dates. Zones
 * are chosen through the TZ variable, given as POSIX rule strings, zone names or generated zone
 * files, and a replaced system clock fixes "now" where the result depends on it. Both replacements
 * are scoped objects that must stay alive during the calls under test. Results are compared as
 * text, so that a failure shows the whole date or rule at once. The table-driven tests first check
 * the rule computed for a year and then use such rules to convert times on both sides of a
 * transition.
 */
#include <pal/scoped_environment.h>
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Does no checking, so it can also build the impossible dates that the tests need. wDayOfWeek
// stays 0, which is why comparisons first copy the weekday from the result.
SYSTEMTIME Date(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0, WORD ms = 0) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  time.wMilliseconds = ms;
  return time;
}

// Joins the two halves into one count of 100 ns ticks since 1601. The high half is widened before
// the shift, as shifting a 32-bit value by 32 is undefined. An invalid date fails the running
// test.
ULONGLONG TicksOf(const SYSTEMTIME& time) {
  FILETIME fileTime{};
  EXPECT_TRUE(SystemTimeToFileTime(&time, &fileTime));
  return (ULONGLONG{fileTime.dwHighDateTime} << 32) | fileTime.dwLowDateTime;
}

// The inverse of the join in TicksOf: the first cast keeps the low 32 bits, the shift brings down
// the high ones.
FILETIME FileTimeOf(ULONGLONG ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Includes the weekday (0 is Sunday), so a wrong weekday fails a comparison even when the date is
// right.
std::string Text(const SYSTEMTIME& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow%u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
  return text;
}

// wYear wMonth wDayOfWeek wDay wHour wMinute of a transition date.
std::string Rule(const SYSTEMTIME& t) {
  // Year 0 marks a recurring rule, where the day is a week number and 5 means the last: "y0 m3
  // dow0 d5 03:00:00" is the last Sunday of March at 03:00. With a year set, the day is a plain
  // day of the month.
  char text[64];
  std::snprintf(text, sizeof text, "y%u m%u dow%u d%u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
  return text;
}

std::u16string Name(const WCHAR (&name)[32]) {
  return std::u16string(name);
}

// ---------------------------------------------------------------------------
// Calendar conversions
// ---------------------------------------------------------------------------

TEST(SystemTimeConversion, KnownFileTimesBreakDownExactly) {
  struct Case {
    ULONGLONG ticks;
    const char* expected;
  };
  // The fourth row is one millisecond (10,000 ticks) before 2000-01-07. The last is the largest
  // accepted value; its final 5,807 ticks do not fill a millisecond and are dropped, leaving .477.
  const Case cases[] = {
      {0, "1601-01-01 00:00:00.000 dow1"},
      {116444736000000000ull, "1970-01-01 00:00:00.000 dow4"},
      {125911584000000000ull, "2000-01-01 00:00:00.000 dow6"},
      {125916767999990000ull, "2000-01-06 23:59:59.999 dow4"},
      {132223104000000000ull, "2020-01-01 00:00:00.000 dow3"},
      {0x7FFFFFFFFFFFFFFFull, "30828-09-14 02:48:05.477 dow4"},
  };
  for (const Case& c : cases) {
    const FILETIME fileTime = FileTimeOf(c.ticks);
    SYSTEMTIME time{};
    ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &time)) << c.ticks;
    EXPECT_EQ(Text(time), c.expected) << c.ticks;
  }
}

TEST(SystemTimeConversion, CalendarFieldsRoundTrip) {
  // Covers the first representable day, a leap day, the day after February in a century year
  // without one, and the last date that SystemTimeToFileTime accepts.
  for (const SYSTEMTIME& date : {Date(1601, 1, 1), Date(2000, 2, 29, 12, 30, 45, 999), Date(1900, 3, 1),
                                 Date(2024, 12, 31, 23, 59, 59, 999), Date(30827, 12, 31, 23, 59, 59, 999)}) {
    SYSTEMTIME back{};
    const FILETIME fileTime = FileTimeOf(TicksOf(date));
    ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &back));
    SYSTEMTIME expected = date;
    // The input's weekday is a meaningless 0, so it is taken from the result and does not take
    // part in the comparison.
    expected.wDayOfWeek = back.wDayOfWeek;
    EXPECT_EQ(Text(back), Text(expected));
  }
}

TEST(SystemTimeConversion, ImpossibleDatesFailWithInvalidParameter) {
  // Nearly every date here is one step outside a limit. 1900 is divisible by 100 but not by 400,
  // so it has no February 29, while 2000 does and is accepted below. 30828 is refused as a whole,
  // although the largest file time falls within that year.
  for (const SYSTEMTIME& date :
       {Date(2023, 2, 29), Date(1900, 2, 29), Date(2024, 13, 1), Date(2024, 0, 1), Date(2024, 4, 31), Date(2024, 1, 0),
        Date(2024, 1, 1, 24), Date(2024, 1, 1, 0, 60), Date(2024, 1, 1, 0, 0, 60), Date(2024, 1, 1, 0, 0, 0, 1000),
        Date(1600, 12, 31), Date(30828, 1, 1)}) {
    FILETIME fileTime{0xAAAAAAAAu, 0xAAAAAAAAu};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&date, &fileTime)) << Text(date);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  const SYSTEMTIME leapDay = Date(2000, 2, 29);
  FILETIME fileTime{};
  EXPECT_TRUE(SystemTimeToFileTime(&leapDay, &fileTime));
}

TEST(SystemTimeConversion, FileTimesWithTheTopBitSetAreRefused) {
  // All bits set is a common "no time" value. It lies above 0x7FFFFFFFFFFFFFFF, the largest value
  // that converts.
  const FILETIME notSet{0xFFFFFFFFu, 0xFFFFFFFFu};
  SYSTEMTIME time{};
  SetLastError(0);
  EXPECT_FALSE(FileTimeToSystemTime(&notSet, &time));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// Zone rules in Windows form
// ---------------------------------------------------------------------------

struct RuleCase {
  const char* tz;
  USHORT year;
  // Minutes to add to local time to get UTC, so zones east of Greenwich are negative: EET-2 gives
  // -120.
  LONG bias;
  // Added to bias while daylight saving applies: -120 and -60 make -180, three hours ahead of UTC.
  LONG daylightBias;
  const char* daylightDate;
  const char* standardDate;
  const char16_t* standardName;
  const char16_t* daylightName;
};

// Each row names a TZ value and a year, because the dates of some rules differ from year to year.
class ZoneRuleForYear : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ZoneRuleForYear, MatchesTheWindowsForm) {
  const RuleCase& c = GetParam();
  pal::test::ScopedEnvironmentVariable tz("TZ", c.tz);
  TIME_ZONE_INFORMATION zone{};
  ASSERT_TRUE(GetTimeZoneInformationForYear(c.year, nullptr, &zone));
  EXPECT_EQ(zone.Bias, c.bias);
  // The standard offset is expected entirely in Bias, so this stays 0 for every row.
  EXPECT_EQ(zone.StandardBias, 0);
  EXPECT_EQ(zone.DaylightBias, c.daylightBias);
  EXPECT_EQ(Rule(zone.DaylightDate), c.daylightDate);
  EXPECT_EQ(Rule(zone.StandardDate), c.standardDate);
  EXPECT_EQ(Name(zone.StandardName), c.standardName);
  EXPECT_EQ(Name(zone.DaylightName), c.daylightName);
}

// Month 0 is how the Windows form says that a zone has no transitions.
constexpr const char* kNoDate = "y0 m0 dow0 d0 00:00:00";

// A rule keeps the recurring form while its time stays within its day. M3.2.0/-2:30:15 does not:
// in 2023 the second Sunday of March is the 12th, and 2:30:15 before its midnight is Saturday the
// 11th at 21:29:45, so a dated rule results. M11.1.0/26 moves from Sunday, November 5 to Monday
// the 6th at 02:00. J60 ignores leap days and is March 1 in any year, while a plain 59 counts from
// 0 and is February 29 in 2024 but March 1 in 2023.
INSTANTIATE_TEST_SUITE_P(
    Rules, ZoneRuleForYear,
    ::testing::Values(RuleCase{"EET-2EEST,M3.5.0/3,M10.5.0/4", 2024, -120, -60, "y0 m3 dow0 d5 03:00:00",
                               "y0 m10 dow0 d5 04:00:00", u"EET", u"EEST"},
                      // Southern hemisphere: daylight saving starts in October and ends in April.
                      RuleCase{"AEST-10AEDT,M10.1.0,M4.1.0/3", 2024, -600, -60, "y0 m10 dow0 d1 02:00:00",
                               "y0 m4 dow0 d1 03:00:00", u"AEST", u"AEDT"},
                      RuleCase{"<-03>3<-02>,M3.2.0/-2:30:15,M11.1.0/26", 2023, 180, -60, "y2023 m3 dow6 d11 21:29:45",
                               "y2023 m11 dow1 d6 02:00:00", u"-03", u"-02"},
                      RuleCase{"NST3:30NDT,M3.2.0,M11.1.0", 2024, 210, -60, "y0 m3 dow0 d2 02:00:00",
                               "y0 m11 dow0 d1 02:00:00", u"NST", u"NDT"},
                      RuleCase{"LHST-10:30LHDT-11,M10.1.0,M4.1.0", 2024, -630, -30, "y0 m10 dow0 d1 02:00:00",
                               "y0 m4 dow0 d1 02:00:00", u"LHST", u"LHDT"},
                      // Julian days have no recurring Windows form: the year's own dates.
                      RuleCase{"CET-1CEST,J60/2,J300/3", 2024, -60, -60, "y2024 m3 dow5 d1 02:00:00",
                               "y2024 m10 dow0 d27 03:00:00", u"CET", u"CEST"},
                      RuleCase{"XST3XDT,59,299", 2024, 180, -60, "y2024 m2 dow4 d29 02:00:00",
                               "y2024 m10 dow6 d26 02:00:00", u"XST", u"XDT"},
                      RuleCase{"XST3XDT,59,299", 2023, 180, -60, "y2023 m3 dow3 d1 02:00:00",
                               "y2023 m10 dow5 d27 02:00:00", u"XST", u"XDT"},
                      // Without dates the C library's United States rule applies.
                      RuleCase{"AST4ADT", 2024, 240, -60, "y0 m3 dow0 d2 02:00:00", "y0 m11 dow0 d1 02:00:00", u"AST",
                               u"ADT"},
                      RuleCase{"UTC0", 2024, 0, 0, kNoDate, kNoDate, u"UTC", u"UTC"},
                      RuleCase{"<+0545>-5:45", 2024, -345, 0, kNoDate, kNoDate, u"+0545", u"+0545"},
                      // Daylight saving all year round is a zone without daylight saving at the daylight offset.
                      RuleCase{"EST5EDT,0/0,J365/25", 2024, 240, 0, kNoDate, kNoDate, u"EDT", u"EDT"},
                      // Unusable values are UTC.
                      RuleCase{"", 2024, 0, 0, kNoDate, kNoDate, u"UTC", u"UTC"},
                      RuleCase{"not a zone!", 2024, 0, 0, kNoDate, kNoDate, u"UTC", u"UTC"},
                      RuleCase{"../../etc/passwd", 2024, 0, 0, kNoDate, kNoDate, u"UTC", u"UTC"},
                      // The daylight start of 2025 falls in December 2024: that is the one of 2024.
                      RuleCase{"XXX3YYY,M1.1.4/-111,M1.1.0/7", 2024, 180, -60, "y2024 m12 dow6 d28 09:00:00",
                               "y0 m1 dow0 d1 07:00:00", u"XXX", u"YYY"}));

TEST(ZoneFiles, NamedZoneUsesTheRuleOfItsFile) {
  // The zone database is not present on all machines, and the environment variable lets a run
  // leave this test out. Either case is reported as skipped and not as passed.
  if (std::getenv("PAL_SKIP_ZONEINFO") != nullptr || !std::ifstream("/usr/share/zoneinfo/Europe/Helsinki"))
    GTEST_SKIP() << "no zone data";
  // Three spellings of one file: a name looked up in the zone directory, the same with the colon
  // that POSIX puts before implementation-defined values, and a full path.
  for (const char* name : {"Europe/Helsinki", ":Europe/Helsinki", "/usr/share/zoneinfo/Europe/Helsinki"}) {
    pal::test::ScopedEnvironmentVariable tz("TZ", name);
    TIME_ZONE_INFORMATION zone{};
    ASSERT_TRUE(GetTimeZoneInformationForYear(2024, nullptr, &zone)) << name;
    EXPECT_EQ(zone.Bias, -120) << name;
    EXPECT_EQ(zone.DaylightBias, -60) << name;
    EXPECT_EQ(Rule(zone.DaylightDate), "y0 m3 dow0 d5 03:00:00") << name;
    EXPECT_EQ(Rule(zone.StandardDate), "y0 m10 dow0 d5 04:00:00") << name;
  }
}

// A version 1 zone file with one local time type of the given UTC offset, named "ZZZ"; with
// `version2`, a second data block after it holds the offset instead (the first holds 0).
std::string ZoneFileBytes(std::uint32_t utcOffset, bool version2) {
  // Builds one block of 54 bytes: a 44-byte header, one 6-byte type record and 4 bytes of names.
  // The same layout serves both versions because the block has no transitions or leap seconds,
  // whose times are wider in version 2.
  const auto block = [](char version, std::uint32_t offset) {
    std::string bytes = "TZif";
    bytes += version;
    // Reserved bytes. With the magic and the version they make 20, and the six 4-byte counts that
    // follow complete the header.
    bytes.append(15, '\0');
    for (const std::uint32_t count : {0u, 0u, 0u, 0u, 1u, 4u}) {  // isut isstd leap time type char
      // Zone files are big-endian, so the most significant byte goes first.
      for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(count >> shift);
    }
    // The offset is a signed field passed as its unsigned bit pattern, so -90000 and 0x80000000
    // are written without conversion.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(offset >> shift);
    bytes += '\0';  // isdst
    bytes += '\0';  // name index
    // Length 4 takes in the terminating null, matching the character count of 4 in the header.
    bytes.append("ZZZ", 4);
    return bytes;
  };
  if (!version2) return block('\0', utcOffset);
  // The first block's offset of 0 differs from the ones under test, so the result shows which
  // block was read. The two newlines enclose an empty rule string.
  return block('2', 0) + block('2', utcOffset) + "\n\n";
}

TEST(ZoneFiles, OffsetsOutsideTheZoneFileRangeMakeTheFileUnusable) {
  struct Case {
    std::uint32_t utcOffset;
    bool version2;
    LONG bias;
    const char16_t* name;
  };
  // The usable range lies strictly between -25 and +26 hours: -89999 and 93599 seconds pass,
  // -90000 and 93600 do not. The bias is the negated offset in whole minutes, rounded toward zero,
  // so -89999 gives 1499 and 93599 gives -1559. In the last row the name UTC, not ZZZ, shows that
  // a bad second block rejects the file and does not fall back to the first.
  const Case cases[] = {
      {3600, false, -60, u"ZZZ"},
      {static_cast<std::uint32_t>(-89999), false, 1499, u"ZZZ"},
      {93599, false, -1559, u"ZZZ"},
      {0x80000000u, false, 0, u"UTC"},
      {static_cast<std::uint32_t>(-90000), false, 0, u"UTC"},
      {93600, false, 0, u"UTC"},
      {0x7FFFFFFFu, false, 0, u"UTC"},
      {7200, true, -120, u"ZZZ"},
      {0x80000000u, true, 0, u"UTC"},
  };
  // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
  char directory[] = "/tmp/pal-zone-XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  // c has to be a reference into the array: &c - cases yields the row number used in the file
  // name.
  for (const Case& c : cases) {
    // A new name for each file: the zone is read again only when TZ changes.
    const std::string path = std::string(directory) + "/zone" + std::to_string(&c - cases);
    {
      // The inner block closes the stream, so the bytes are on file before TZ points to it.
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      const std::string bytes = ZoneFileBytes(c.utcOffset, c.version2);
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    pal::test::ScopedEnvironmentVariable tz("TZ", path.c_str());
    TIME_ZONE_INFORMATION zone{};
    ASSERT_TRUE(GetTimeZoneInformationForYear(2024, nullptr, &zone));
    EXPECT_EQ(zone.Bias, c.bias) << std::hex << c.utcOffset << " v2 " << c.version2;
    EXPECT_EQ(Name(zone.StandardName), c.name) << std::hex << c.utcOffset << " v2 " << c.version2;
    // Removed in each round so that the directory is empty when rmdir runs.
    std::remove(path.c_str());
  }
  ::rmdir(directory);
}

TEST(ZoneFiles, UnsetTzMeansTheSystemZone) {
  // The machine's zone is unknown to the test, so the expected values are read first through an
  // explicit path and then compared with those for an unset TZ.
  TIME_ZONE_INFORMATION system{};
  {
    pal::test::ScopedEnvironmentVariable tz("TZ", ":/etc/localtime");
    ASSERT_TRUE(GetTimeZoneInformationForYear(2024, nullptr, &system));
  }
  // A null value removes the variable, which differs from setting it to an empty string: that
  // means UTC in the rule table above.
  pal::test::ScopedEnvironmentVariable tz("TZ", nullptr);
  TIME_ZONE_INFORMATION zone{};
  ASSERT_TRUE(GetTimeZoneInformationForYear(2024, nullptr, &zone));
  EXPECT_EQ(zone.Bias, system.Bias);
  EXPECT_EQ(Name(zone.StandardName), Name(system.StandardName));
  EXPECT_EQ(Rule(zone.DaylightDate), Rule(system.DaylightDate));
}

TEST(ZoneFiles, ChangedTzIsSeenAtTheNextCall) {
  TIME_ZONE_INFORMATION zone{};
  {
    // The block restores TZ before the next value is set. A zone remembered from this call would
    // still give -120 below instead of -540.
    pal::test::ScopedEnvironmentVariable tz("TZ", "EET-2EEST,M3.5.0/3,M10.5.0/4");
    ASSERT_TRUE(GetTimeZoneInformationForYear(2024, nullptr, &zone));
    EXPECT_EQ(zone.Bias, -120);
  }
  pal::test::ScopedEnvironmentVariable tz("TZ", "JST-9");
  ASSERT_TRUE(GetTimeZoneInformationForYear(2024, nullptr, &zone));
  EXPECT_EQ(zone.Bias, -540);
}

TEST(ZoneRules, NamedDynamicZoneIsResolvedByItsKey) {
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  const std::u16string key = u"AEST-10AEDT,M10.1.0,M4.1.0/3";
  // Copies no terminator; the zero-initialised structure supplies it.
  std::copy(key.begin(), key.end(), dynamic.TimeZoneKeyName);
  // Set to a different zone, so that -600 can come only from the key.
  pal::test::ScopedEnvironmentVariable tz("TZ", "UTC0");
  TIME_ZONE_INFORMATION zone{};
  ASSERT_TRUE(GetTimeZoneInformationForYear(2024, &dynamic, &zone));
  EXPECT_EQ(zone.Bias, -600);

  const std::u16string unknown = u"No/Such_Zone";
  // The new key has 12 characters and the old one 28, so without clearing, the old tail would stay
  // attached to it.
  std::fill(std::begin(dynamic.TimeZoneKeyName), std::end(dynamic.TimeZoneKeyName), u'\0');
  std::copy(unknown.begin(), unknown.end(), dynamic.TimeZoneKeyName);
  SetLastError(0);
  // Unlike an unusable TZ value, which quietly means UTC, an unknown key is an error that the
  // caller gets to see.
  EXPECT_FALSE(GetTimeZoneInformationForYear(2024, &dynamic, &zone));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(ZoneRules, BadArgumentsFailWithInvalidParameter) {
  TIME_ZONE_INFORMATION zone{};
  SetLastError(0);
  EXPECT_FALSE(GetTimeZoneInformationForYear(2024, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_FALSE(GetTimeZoneInformationForYear(0, nullptr, &zone));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  // Here 0 would be TIME_ZONE_ID_UNKNOWN, a valid answer, so failure has its own return value.
  EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// Local time
// ---------------------------------------------------------------------------

struct LocalCase {
  // The pair must describe the same instant, because the test converts it in both directions.
  const char* tz;
  SYSTEMTIME utc;
  SYSTEMTIME local;
};

// Shared by two sets of rows: ordinary transitions, and a zone whose daylight saving begins near
// the turn of the year.
class LocalTimeAroundTransitions : public ::testing::TestWithParam<LocalCase> {};

// Local times are chosen outside the repeated hour, where the way back is unambiguous.
TEST_P(LocalTimeAroundTransitions, ConvertsBothWays) {
  const LocalCase& c = GetParam();
  pal::test::ScopedEnvironmentVariable tz("TZ", c.tz);
  SYSTEMTIME local{};
  // A null zone means the one that TZ selects, with the rule found for the date itself.
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.utc, &local));
  SYSTEMTIME expected = c.local;
  expected.wDayOfWeek = local.wDayOfWeek;
  EXPECT_EQ(Text(local), Text(expected)) << "from " << Text(c.utc);

  // The same through the zone's Windows form.
  TIME_ZONE_INFORMATION zone{};
  // Uses the UTC year even where local time is already in the next one: 2023-12-31 23:00 UTC is
  // 01:00 on January 1, 2024 in the EET zone, and the rule of 2023 must still convert it.
  ASSERT_TRUE(GetTimeZoneInformationForYear(c.utc.wYear, nullptr, &zone));
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&zone, &c.utc, &local));
  EXPECT_EQ(Text(local), Text(expected)) << "from " << Text(c.utc);

  SYSTEMTIME utc{};
  // Goes back from the table's local time and not from the result above, so an error in one
  // direction cannot cancel one in the other.
  ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &c.local, &utc));
  SYSTEMTIME expectedUtc = c.utc;
  expectedUtc.wDayOfWeek = utc.wDayOfWeek;
  EXPECT_EQ(Text(utc), Text(expectedUtc)) << "from " << Text(c.local);
}

// Two hours ahead of UTC, three in summer. Both changes happen at 01:00 UTC: 03:00 standard time
// in March and 04:00 daylight time in October.
constexpr const char* kEet = "EET-2EEST,M3.5.0/3,M10.5.0/4";
// Ten hours ahead of UTC, eleven in the southern summer. Both changes happen at 16:00 UTC on the
// Saturday before the local Sunday.
constexpr const char* kAest = "AEST-10AEDT,M10.1.0,M4.1.0/3";

// Rows come in pairs around a change. For EET on 2024-03-31, 00:59:59 UTC is 02:59:59 local and
// one second later it is 04:00:00, as the hour from 03:00 is skipped. In October the hour from
// 03:00 local occurs twice, between 00:00 and 02:00 UTC, so the rows there are picked with their
// way back in mind.
INSTANTIATE_TEST_SUITE_P(
    Transitions, LocalTimeAroundTransitions,
    ::testing::Values(LocalCase{kEet, Date(2024, 1, 15, 12), Date(2024, 1, 15, 14)},
                      LocalCase{kEet, Date(2024, 7, 15, 12), Date(2024, 7, 15, 15)},
                      LocalCase{kEet, Date(2024, 3, 31, 0, 59, 59), Date(2024, 3, 31, 2, 59, 59)},
                      LocalCase{kEet, Date(2024, 3, 31, 1), Date(2024, 3, 31, 4)},
                      LocalCase{kEet, Date(2024, 10, 27, 0, 59, 59, 999), Date(2024, 10, 27, 3, 59, 59, 999)},
                      LocalCase{kEet, Date(2024, 10, 27, 2, 0, 0, 1), Date(2024, 10, 27, 4, 0, 0, 1)},
                      LocalCase{kEet, Date(2023, 12, 31, 23), Date(2024, 1, 1, 1)},
                      LocalCase{kAest, Date(2024, 1, 15), Date(2024, 1, 15, 11)},
                      LocalCase{kAest, Date(2024, 7, 15), Date(2024, 7, 15, 10)},
                      LocalCase{kAest, Date(2024, 4, 6, 15, 59, 59), Date(2024, 4, 7, 2, 59, 59)},
                      LocalCase{kAest, Date(2024, 4, 6, 17), Date(2024, 4, 7, 3)},
                      LocalCase{kAest, Date(2024, 10, 5, 15, 59, 59), Date(2024, 10, 6, 1, 59, 59)},
                      LocalCase{kAest, Date(2024, 10, 5, 16), Date(2024, 10, 6, 3)},
                      LocalCase{kAest, Date(2024, 12, 31, 20), Date(2025, 1, 1, 7)},
                      LocalCase{"CET-1CEST,J60/2,J300/3", Date(2024, 3, 1, 0, 59, 59), Date(2024, 3, 1, 1, 59, 59)},
                      LocalCase{"CET-1CEST,J60/2,J300/3", Date(2024, 3, 1, 1), Date(2024, 3, 1, 3)},
                      LocalCase{"UTC0", Date(2024, 7, 1), Date(2024, 7, 1)},
                      // Standard time lasts one hour a year: the end of one year's daylight saving
                      // (Dec 31 25:00 daylight) meets the start of the next (Jan 1 01:00 standard)
                      // in local time, and the start decides.
                      LocalCase{"EST1EDT,0/1,J365/25", Date(2024, 1, 1, 12), Date(2024, 1, 1, 12)},
                      // Both transitions at 02:00 local on one day: standard time ends at 04:30 UTC,
                      // daylight saving starts at 05:30 UTC and lasts the rest of the year.
                      LocalCase{"NST3:30NDT,M3.2.0,M3.2.0", Date(2024, 3, 10, 12), Date(2024, 3, 10, 9, 30)},
                      // Daylight saving starts on January 1 at 05:00 and ends 79 hours into
                      // December 31, on January 3 of the next year, after that year's start:
                      // early on January 1 the latest transition is the end of the year before last.
                      LocalCase{"EST0EDT1,0/5,J365/79", Date(2025, 1, 1, 0, 42), Date(2025, 1, 1, 0, 42)},
                      LocalCase{"EST0EDT1,0/5,J365/79", Date(2025, 1, 2, 12), Date(2025, 1, 2, 11)}));

// Daylight saving starts 111 hours before the first Thursday of January, in the December before:
// on 2023-12-30, 2024-12-28, 2025-12-27 and 2027-01-02 at 09:00, and ends on the first Sunday of
// January at 07:00 daylight time.
constexpr const char* kAcrossNewYear = "XXX3YYY,M1.1.4/-111,M1.1.0/7";

// At 11:59 UTC on 2024-12-28 standard time gives 08:59; at 12:00 local time reaches 09:00,
// daylight saving starts and the result is 10:00. The end at 07:00 daylight time is 09:00 UTC, so
// 10:00 UTC on 2025-01-05 is 07:00 again. No start falls within 2026: the one before it is on
// 2025-12-27 and the next on 2027-01-02, so December 27, 2026 is still standard time.
INSTANTIATE_TEST_SUITE_P(
    AcrossNewYear, LocalTimeAroundTransitions,
    ::testing::Values(LocalCase{kAcrossNewYear, Date(2024, 12, 28, 11, 59), Date(2024, 12, 28, 8, 59)},
                      LocalCase{kAcrossNewYear, Date(2024, 12, 28, 12), Date(2024, 12, 28, 10)},
                      LocalCase{kAcrossNewYear, Date(2024, 12, 29, 12), Date(2024, 12, 29, 10)},
                      LocalCase{kAcrossNewYear, Date(2025, 1, 5, 7, 59), Date(2025, 1, 5, 5, 59)},
                      LocalCase{kAcrossNewYear, Date(2025, 1, 5, 10), Date(2025, 1, 5, 7)},
                      LocalCase{kAcrossNewYear, Date(2025, 12, 26, 12), Date(2025, 12, 26, 9)},
                      LocalCase{kAcrossNewYear, Date(2025, 12, 27, 12, 30), Date(2025, 12, 27, 10, 30)},
                      LocalCase{kAcrossNewYear, Date(2026, 1, 4, 8, 59), Date(2026, 1, 4, 6, 59)},
                      LocalCase{kAcrossNewYear, Date(2026, 12, 27, 12), Date(2026, 12, 27, 9)},
                      LocalCase{kAcrossNewYear, Date(2027, 1, 2, 11, 59), Date(2027, 1, 2, 8, 59)},
                      LocalCase{kAcrossNewYear, Date(2027, 1, 2, 12), Date(2027, 1, 2, 10)}));

TEST(LocalTime, ZoneIdTellsWhetherDaylightSavingAppliesNow) {
  struct Case {
    const char* tz;
    SYSTEMTIME now;
    DWORD expected;
  };
  // The same two days give opposite answers in the two hemispheres. Zones without daylight saving
  // report UNKNOWN and not STANDARD.
  const Case cases[] = {
      {kEet, Date(2024, 7, 1), TIME_ZONE_ID_DAYLIGHT},  {kEet, Date(2024, 1, 1), TIME_ZONE_ID_STANDARD},
      {kAest, Date(2024, 1, 1), TIME_ZONE_ID_DAYLIGHT}, {kAest, Date(2024, 7, 1), TIME_ZONE_ID_STANDARD},
      {"UTC0", Date(2024, 7, 1), TIME_ZONE_ID_UNKNOWN}, {"JST-9", Date(2024, 7, 1), TIME_ZONE_ID_UNKNOWN},
  };
  for (const Case& c : cases) {
    pal::test::ScopedEnvironmentVariable tz("TZ", c.tz);
    // Replaces the system clock for this round, so the answer does not depend on the day the test
    // runs.
    pal::test::ScopedSystemClock clock(TicksOf(c.now));
    TIME_ZONE_INFORMATION zone{};
    EXPECT_EQ(GetTimeZoneInformation(&zone), c.expected) << c.tz << " at " << Text(c.now);
  }
}

// The file time conversions apply the offset in force now, not the one in force at the converted
// time. A January time therefore moves by three hours when the clock says July and by two when it
// says January.
TEST(LocalTime, LocalFileTimeUsesTheBiasInForceNow) {
  pal::test::ScopedEnvironmentVariable tz("TZ", kEet);
  const ULONGLONG january = TicksOf(Date(2024, 1, 15, 12));
  // 3,600 seconds of 10,000,000 ticks.
  const ULONGLONG hour = 36000000000ull;
  for (const auto& [now, expectedHours] : {std::pair{Date(2024, 7, 1), 3ull}, std::pair{Date(2024, 1, 1), 2ull}}) {
    pal::test::ScopedSystemClock clock(TicksOf(now));
    const FILETIME utc = FileTimeOf(january);
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    // The shift binds tighter than the bitwise or, so the halves are joined before the
    // subtraction. In July the difference is 108,000,000,000 ticks.
    EXPECT_EQ((ULONGLONG{local.dwHighDateTime} << 32 | local.dwLowDateTime) - january, expectedHours * hour);
    FILETIME back{};
    // The clock has not moved, so the same offset is taken off again and the original comes back
    // exactly.
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(ULONGLONG{back.dwHighDateTime} << 32 | back.dwLowDateTime, january);
  }
}

TEST(LocalTime, LocalTimeOfTheSetClock) {
  pal::test::ScopedEnvironmentVariable tz("TZ", kAest);
  // January is summer in this zone, so local time is eleven hours ahead: 03:04 becomes 14:04, with
  // seconds and milliseconds unchanged.
  pal::test::ScopedSystemClock clock(TicksOf(Date(2024, 1, 15, 3, 4, 5, 6)));
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(Text(utc), "2024-01-15 03:04:05.006 dow1");
  EXPECT_EQ(Text(local), "2024-01-15 14:04:05.006 dow1");
}

TEST(LocalTime, ShiftBeyondTheFileTimeRangeFails) {
  pal::test::ScopedEnvironmentVariable tz("TZ", "JST-9");
  // Tick 0 is the start of 1601. Going from local time to UTC takes nine hours off, which would be
  // negative, so the call must fail and not wrap round to a huge value.
  const FILETIME first{0, 0};
  FILETIME out{};
  SetLastError(0);
  EXPECT_FALSE(LocalFileTimeToFileTime(&first, &out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
