// Proleptic Gregorian calendar arithmetic on day numbers counted from 1601-01-01 (day 0), the
// Windows file-time epoch. Not installed; only the layer's own sources include it.
#pragma once

#include <pal/system_time.h>

#include <cstdint>

namespace pal::detail {

inline constexpr std::int64_t kSecondsPerDay = 86400;
// File times count steps of 100 nanoseconds.
inline constexpr std::uint64_t kTicksPerSecond = 10000000;
inline constexpr int kMinYear = 1601;
inline constexpr int kMaxYear = 30827;

struct CivilDate {
  int year;
  int month;  // 1-12
  int day;    // 1-31
};

constexpr bool IsLeapYear(int year) noexcept {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int DaysInMonth(int year, int month) noexcept {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1-12, since it indexes the table unchecked.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1601-01-01 (400-year eras starting in March).
constexpr std::int64_t DaysFromCivil(int year, int month, int day) noexcept {
  // January and February count as months 10 and 11 of the year before, which puts the leap day at
  // the end of the year, where it shifts no other month.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  // Rounds down for negative years too, so `yearOfEra` stays within 0-399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
  // Gives the days before each month counted from March: for April, (153 * 1 + 2) / 5 = 31, the
  // length of March.
  const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  constexpr std::int64_t kDaysFrom0000To1601 = 584694;  // 0000-03-01 based count of 1601-01-01
  return era * 146097 + dayOfEra - kDaysFrom0000To1601;
}

// The inverse of DaysFromCivil; both must use the same day offset.
constexpr CivilDate CivilFromDays(std::int64_t days) noexcept {
  const std::int64_t z = days + 584694;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  // Takes out the leap days before dividing by 365. On the era's last day, 146096, this is (146096
  // - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a year outside the era.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return CivilDate{year, month, day};
}

// 0 = Sunday; 1601-01-01 was a Monday.
constexpr int WeekdayFromDays(std::int64_t days) noexcept {
  // Day 0 gives 1 (Monday) and day -1 gives 0. Day -2 leaves a remainder of -1, which the next
  // line turns into 6 (Saturday).
  const std::int64_t w = (days + 1) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

// The calendar form of a moment: day number and the second of that day (0-86399).
constexpr SYSTEMTIME SystemTimeOfDay(std::int64_t days, std::int64_t secondOfDay, int milliseconds = 0) noexcept {
  const CivilDate date = CivilFromDays(days);
  SYSTEMTIME out{};
  out.wYear = static_cast<WORD>(date.year);
  out.wMonth = static_cast<WORD>(date.month);
  out.wDayOfWeek = static_cast<WORD>(WeekdayFromDays(days));
  out.wDay = static_cast<WORD>(date.day);
  out.wHour = static_cast<WORD>(secondOfDay / 3600);
  // Second 3725 is 01:02:05: 3725 / 60 = 62 minutes, of which 2 remain past the hour.
  out.wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
  out.wSecond = static_cast<WORD>(secondOfDay % 60);
  out.wMilliseconds = static_cast<WORD>(milliseconds);
  return out;
}

// Floor division for times before the epoch.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) noexcept {
  // FloorDiv(-1, 86400) is -1, where plain division would give 0 and put the moment on the wrong
  // day.
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

static_assert(DaysFromCivil(1601, 1, 1) == 0);
static_assert(DaysFromCivil(1970, 1, 1) == 134774);
static_assert(CivilFromDays(134774).year == 1970 && CivilFromDays(134774).month == 1);
static_assert(WeekdayFromDays(DaysFromCivil(2024, 3, 31)) == 0);

}  // namespace pal::detail
