#pragma once
// The framework's time value (Windows file time: 100-ns units since 1601-01-01 00:00 UTC), its
// break-down into calendar fields and the conversions between file time, calendar time and
// local time. Every failed conversion throws uvo::datetime::TimeSystemError.

#include <component/uvo/rtl/error_handling/exceptions.h>

#include <pal/windows.h>

#include <compare>
#include <cstdint>

namespace uvo::datetime {

inline constexpr std::uint64_t kTicksPerMillisecond = 10'000;
inline constexpr std::uint64_t kTicksPerSecond = 10'000'000;
inline constexpr std::uint64_t kTicksPerMinute = 600'000'000;
inline constexpr std::uint64_t kTicksPerHour = 36'000'000'000;
inline constexpr std::uint64_t kTicksPerDay = 864'000'000'000;

// Where TimeSystemError records its failures.
inline constexpr const char* kDateTimeFile = "component/uvo/include/component/uvo/system/datetime/windows/datetime";
inline constexpr std::int32_t kSystemTimeToFileTimeLine = 67;
inline constexpr std::int32_t kFileTimeToSystemTimeLine = 74;
inline constexpr std::int32_t kTimeZoneLine = 245;
inline constexpr std::int32_t kUtcTimestampLine = 283;

// Calendar fields of a time value, as TimeStamp::Explode gives them.
struct ExplodedTime {
  std::uint16_t year;
  std::uint16_t month;         // 0-11
  std::uint16_t day;           // 1-31
  std::uint16_t hour;          // 0-23
  std::uint16_t minute;        // 0-59
  std::uint16_t second;        // 0-59
  std::uint16_t milliseconds;  // 0-999
  std::uint16_t dayOfYear;     // 0-365
  std::uint16_t dayOfWeek;     // 0-6, 0 = Sunday
  std::uint16_t reserved;      // always 0
};

// A file time held as its low and high halves. 0 is "clear", all ones is "not set".
// Whether it is UTC or local is the caller's convention.
class TimeStamp {
 public:
  static constexpr std::uint64_t kNotSet = 0xFFFFFFFFFFFFFFFFull;

  constexpr TimeStamp() noexcept = default;
  constexpr explicit TimeStamp(std::uint64_t value) noexcept
      : low_(static_cast<std::uint32_t>(value)), high_(static_cast<std::uint32_t>(value >> 32)) {}
  constexpr explicit TimeStamp(const FILETIME& fileTime) noexcept
      : low_(fileTime.dwLowDateTime), high_(fileTime.dwHighDateTime) {}

  // The current UTC time.
  static TimeStamp Now() noexcept;
  // An unchanged copy of `value`.
  static constexpr TimeStamp Copy(const TimeStamp& value) noexcept { return value; }

  constexpr void Set(std::uint32_t low, std::uint32_t high) noexcept {
    low_ = low;
    high_ = high;
  }
  constexpr void Set(std::uint64_t value) noexcept { *this = TimeStamp(value); }
  constexpr void CopyTo(TimeStamp& target) const noexcept { target = *this; }
  constexpr void Clear() noexcept { Set(0, 0); }
  constexpr void SetInvalid() noexcept { Set(0xFFFFFFFFu, 0xFFFFFFFFu); }

  constexpr bool IsClear() const noexcept { return Value() == 0; }
  constexpr bool IsValid() const noexcept { return Value() != kNotSet; }

  constexpr std::uint64_t Value() const noexcept { return (static_cast<std::uint64_t>(high_) << 32) | low_; }
  constexpr std::uint32_t Low() const noexcept { return low_; }
  constexpr std::uint32_t High() const noexcept { return high_; }
  constexpr FILETIME ToFileTime() const noexcept { return FILETIME{low_, high_}; }

  // Calendar fields of the value without any zone conversion. Throws TimeSystemError.
  void Explode(ExplodedTime& out) const;
  // Sets the value from calendar fields (month 0-11, microseconds 0-999). Throws
  // TimeSystemError for an impossible date.
  void SetFromFields(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                     unsigned milliseconds, unsigned microseconds);

  friend constexpr bool operator==(const TimeStamp& a, const TimeStamp& b) noexcept { return a.Value() == b.Value(); }
  friend constexpr std::strong_ordering operator<=>(const TimeStamp& a, const TimeStamp& b) noexcept {
    return a.Value() <=> b.Value();
  }

 private:
  std::uint32_t low_ = 0;
  std::uint32_t high_ = 0;
};

// Divisible by 4 and not by 100, or divisible by 400.
constexpr bool IsLeapYear(unsigned year) noexcept {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of month 0-11 of `year`; 0 for a month above 11.
constexpr unsigned DaysInMonth(unsigned month, unsigned year) noexcept {
  constexpr unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month > 11) return 0;
  return month == 1 && IsLeapYear(year) ? 29u : kDays[month];
}

// Day of year 0-365 of a date with month 0-11 and day 1-31.
constexpr unsigned DayOfYear(unsigned month, unsigned day, unsigned year) noexcept {
  constexpr unsigned short kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (month > 11 || day == 0) return 0;
  return kDaysBefore[month] + (month > 1 && IsLeapYear(year) ? 1u : 0u) + day - 1;
}

// The framework's UTC time stamp counts 100-ns ticks from 1582-10-15; a file time from 1601-01-01.
inline constexpr std::uint64_t kUtcTimestampFileTimeOffset = 5'748'192'000'000'000ull;
// The file time of a framework UTC time stamp. Throws TimeSystemError ("Invalid utc timestamp for
// windows platform") for a stamp before 1601, which has no file time.
TimeStamp UtcTimestampToFileTime(std::uint64_t timestamp);

// The Windows conversions; both throw TimeSystemError on failure.
void SystemTimeToFileTime(const SYSTEMTIME& systemTime, FILETIME& fileTime);
void SystemTimeToFileTime(const SYSTEMTIME& systemTime, TimeStamp& fileTime);
void FileTimeToSystemTime(const FILETIME& fileTime, SYSTEMTIME& systemTime);
void FileTimeToSystemTime(const TimeStamp& fileTime, SYSTEMTIME& systemTime);

// Bias in minutes of the current time zone for `time` (UTC = local + bias). `time` is UTC when
// `timeIsUtc`, else local. With `daylight` set on entry the daylight-saving rules of `year` are
// applied and `daylight` tells whether `time` lies in daylight saving; with it clear the zone's
// standard bias is returned. Throws TimeSystemError when no zone information is available.
std::int64_t GetTimeZoneBias(const TimeStamp& time, unsigned year, bool timeIsUtc, bool& daylight);

// Local calendar time of a UTC value under the current time zone; `daylight` tells whether
// daylight saving applies. Throws TimeSystemError.
void UtcToLocal(const TimeStamp& utc, SYSTEMTIME& local, bool& daylight);

namespace detail {
// Makes the next GetTimeZoneBias decide again whether per-year zone data is available (tests).
void ForgetTimeZoneFunctions() noexcept;
}  // namespace detail

}  // namespace uvo::datetime
