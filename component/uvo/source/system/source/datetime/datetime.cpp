/*
 * Converts between file times in 100-nanosecond ticks, SYSTEMTIME and exploded fields, and finds
 * the time zone bias that holds at a given moment. The conversions wrap the Win32 calls and throw
 * TimeSystemError with the rejected values on failure. For a bias, ReadZone fetches the rules,
 * TransitionTime places both of them in the year, and GetTimeZoneBias compares the time with the
 * results; UtcToLocal builds on that. Months count from 0 in exploded fields and from 1 in
 * SYSTEMTIME.
 */
#include <component/uvo/system/datetime/windows/datetime.h>

#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/text/conversion.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>

namespace uvo::datetime {
namespace {

using GetTimeZoneInformationForYearFn = BOOL(WINAPI*)(USHORT, PDYNAMIC_TIME_ZONE_INFORMATION, LPTIME_ZONE_INFORMATION);

// One-time lookup of GetTimeZoneInformationForYear; racing threads store the same answer.
constinit std::atomic<bool> g_forYearLookedUp{false};
// Null is a valid answer for a system without the function, so the separate flag records whether
// the lookup has run.
constinit std::atomic<GetTimeZoneInformationForYearFn> g_forYear{nullptr};

[[noreturn]] void ThrowTimeSystemError(std::int32_t line, result_t code, const char* text, std::uint32_t length) {
  types::u16string_t description;
  text::AppendNarrowLiteral(length, description, text);
  throw TimeSystemError(kDateTimeFile, line, code, std::move(description));
}

[[noreturn]] void ThrowSystemTimeFailure(result_t code, unsigned year, unsigned month, unsigned day, unsigned hour,
                                         unsigned minute, unsigned second, unsigned milliseconds) {
  // Seven fields of ten digits make 41 + 70 + 6 = 117 characters, so the text fits and the
  // returned length is the stored one.
  char text[128];
  const int length =
      std::snprintf(text, sizeof text, "Cannot convert system time to file time: %04u-%02u-%02u %02u:%02u:%02u.%03u",
                    year, month, day, hour, minute, second, milliseconds);
  ThrowTimeSystemError(kSystemTimeToFileTimeLine, code, text, static_cast<std::uint32_t>(length));
}

GetTimeZoneInformationForYearFn LookUpTimeZoneInformationForYear() noexcept {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 0;
  version.wServicePackMajor = 1;
  DWORDLONG conditions = 0;
  conditions = VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
  conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
  conditions = VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  // The parts are compared in order, and a later one counts only while the earlier ones are equal:
  // 6.0 needs service pack 1, but 10.0 passes without one.
  if (!VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, conditions))
    return nullptr;
  HMODULE kernel = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, u"kernel32.dll", &kernel)) return nullptr;
  return reinterpret_cast<GetTimeZoneInformationForYearFn>(GetProcAddress(kernel, "GetTimeZoneInformationForYear"));
}

GetTimeZoneInformationForYearFn TimeZoneInformationForYear() noexcept {
  if (!g_forYearLookedUp.load(std::memory_order_acquire)) {
    g_forYear.store(LookUpTimeZoneInformationForYear(), std::memory_order_relaxed);
    // Raised after the pointer is stored: whoever acquires true also sees the pointer, which is
    // why the pointer itself can use relaxed access.
    g_forYearLookedUp.store(true, std::memory_order_release);
  }
  return g_forYear.load(std::memory_order_relaxed);
}

struct ZoneData {
  TIME_ZONE_INFORMATION info{};
  bool hasDaylight = false;
};

ZoneData ReadZone(unsigned year) {
  ZoneData zone;
  // The null argument selects the current zone. This call gives the rules of the requested year,
  // while the fallback below knows only the current ones.
  if (const auto forYear = TimeZoneInformationForYear();
      forYear != nullptr && forYear(static_cast<USHORT>(year), nullptr, &zone.info)) {
    // Month 0 in a rule means that the zone has no such transition.
    zone.hasDaylight = zone.info.DaylightDate.wMonth != 0 && zone.info.StandardDate.wMonth != 0;
    return zone;
  }
  zone.info = {};
  const DWORD id = GetTimeZoneInformation(&zone.info);
  if (id != TIME_ZONE_ID_INVALID) {
    // TIME_ZONE_ID_UNKNOWN is a success as well: the zone has no daylight saving, but its bias
    // holds.
    zone.hasDaylight = id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT;
    return zone;
  }
  // No zone data: the bias the system applies right now, without daylight saving.
  zone.info = {};
  FILETIME now{};
  FILETIME local{};
  GetSystemTimeAsFileTime(&now);
  if (!FileTimeToLocalFileTime(&now, &local)) {
    const result_t code = ResultFromLastWin32Error();
    static constexpr char kText[] = "Cannot get timezone information";
    ThrowTimeSystemError(kTimeZoneLine, code, kText, sizeof kText - 1);
  }
  // UTC minus local time, matching the sign of Bias. Two hours east of UTC the unsigned
  // subtraction wraps, and the signed cast turns it into -120 minutes' worth of ticks.
  const auto difference = static_cast<std::int64_t>(TimeStamp(now).Value() - TimeStamp(local).Value());
  zone.info.Bias = static_cast<LONG>(difference / static_cast<std::int64_t>(kTicksPerMinute));
  return zone;
}

unsigned WeekdayOf(unsigned year, unsigned month, unsigned day) {
  SYSTEMTIME date{};
  date.wYear = static_cast<WORD>(year);
  date.wMonth = static_cast<WORD>(month);
  date.wDay = static_cast<WORD>(day);
  TimeStamp value;
  // The call ignores wDayOfWeek on input; converting back is what computes it, with 0 for Sunday.
  SystemTimeToFileTime(date, value);
  FileTimeToSystemTime(value, date);
  return date.wDayOfWeek;
}

// The transition of `year` that `rule` describes, as a file time in the zone's local time.
// A rule with a year is a fixed date; without one it is the wDay-th (5 = last) wDayOfWeek of wMonth.
TimeStamp TransitionTime(const SYSTEMTIME& rule, unsigned year) {
  SYSTEMTIME date{};
  date.wYear = static_cast<WORD>(year);
  date.wMonth = rule.wMonth;
  date.wHour = rule.wHour;
  date.wMinute = rule.wMinute;
  if (rule.wYear != 0) {
    // A fixed date of another year (February 29) must still name a day of this one.
    date.wDay = static_cast<WORD>(std::min<unsigned>(rule.wDay, DaysInMonth(rule.wMonth - 1u, year)));
    date.wSecond = rule.wSecond;
    date.wMilliseconds = rule.wMilliseconds;
  } else if (rule.wDay >= 5) {
    const unsigned last = DaysInMonth(rule.wMonth - 1u, year);
    const unsigned weekday = WeekdayOf(year, rule.wMonth, last);
    // Steps back from the last day to the wanted weekday. If the 31st is a Tuesday (2) and the
    // rule says Sunday (0), the step is (2 + 7 - 0) % 7 = 2, giving the 29th.
    date.wDay = static_cast<WORD>(last - (weekday + 7u - rule.wDayOfWeek % 7u) % 7u);
  } else {
    const unsigned weekday = WeekdayOf(year, rule.wMonth, 1);
    const unsigned occurrence = rule.wDay == 0 ? 1u : rule.wDay;
    // Steps forward from the 1st. If that is a Wednesday (3) and the rule is the second Sunday,
    // the day is 1 + (0 + 7 - 3) % 7 + 7 = 12. The largest result, 1 + 6 + 21 = 28, exists in
    // every month.
    date.wDay = static_cast<WORD>(1u + (rule.wDayOfWeek % 7u + 7u - weekday) % 7u + 7u * (occurrence - 1u));
  }
  TimeStamp value;
  SystemTimeToFileTime(date, value);
  return value;
}

TimeStamp ShiftByMinutes(const TimeStamp& time, std::int64_t minutes) noexcept {
  // A negative shift becomes a large unsigned number, and the addition wraps round to the earlier
  // time.
  return TimeStamp(time.Value() + static_cast<std::uint64_t>(minutes * static_cast<std::int64_t>(kTicksPerMinute)));
}

}  // namespace

TimeStamp UtcTimestampToFileTime(std::uint64_t timestamp) {
  // A smaller value would wrap in the subtraction and come out as a time in the far future.
  if (timestamp < kUtcTimestampFileTimeOffset) {
    static constexpr char kText[] = "Invalid utc timestamp for windows platform";
    ThrowTimeSystemError(kUtcTimestampLine, eInvalidArgument, kText, sizeof kText - 1);
  }
  return TimeStamp(timestamp - kUtcTimestampFileTimeOffset);
}

namespace detail {

// Makes the next call look the function up again. A thread that has just seen the flag as true may
// read null here, and ReadZone then takes its fallback.
void ForgetTimeZoneFunctions() noexcept {
  g_forYear.store(nullptr, std::memory_order_relaxed);
  g_forYearLookedUp.store(false, std::memory_order_release);
}

}  // namespace detail

TimeStamp TimeStamp::Now() noexcept {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return TimeStamp(now);
}

void TimeStamp::Explode(ExplodedTime& out) const {
  SYSTEMTIME fields{};
  FileTimeToSystemTime(*this, fields);
  const unsigned month = fields.wMonth - 1u;
  out.year = fields.wYear;
  out.month = static_cast<std::uint16_t>(month);
  out.day = fields.wDay;
  out.hour = fields.wHour;
  out.minute = fields.wMinute;
  out.second = fields.wSecond;
  // Taken from the raw ticks; the part below a millisecond is dropped.
  out.milliseconds = static_cast<std::uint16_t>(Value() / kTicksPerMillisecond % 1000u);
  out.dayOfYear = static_cast<std::uint16_t>(DayOfYear(month, fields.wDay, fields.wYear));
  out.dayOfWeek = fields.wDayOfWeek;
  out.reserved = 0;
}

void TimeStamp::SetFromFields(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                              unsigned second, unsigned milliseconds, unsigned microseconds) {
  // Fields that do not fit a SYSTEMTIME would wrap into a different, possible date.
  constexpr unsigned kWordMax = 0xFFFF;
  // The month limit is tighter because 1 is added below: 0xFFFE still fits, but 0xFFFF would
  // become 0.
  if (year > kWordMax || month >= kWordMax || day > kWordMax || hour > kWordMax || minute > kWordMax ||
      second > kWordMax || milliseconds > kWordMax) {
    ThrowSystemTimeFailure(ResultFromFailedWin32Call(ERROR_INVALID_PARAMETER), year, month + 1u, day, hour, minute,
                           second, milliseconds);
  }
  SYSTEMTIME fields{};
  fields.wYear = static_cast<WORD>(year);
  fields.wMonth = static_cast<WORD>(month + 1u);
  fields.wDay = static_cast<WORD>(day);
  fields.wHour = static_cast<WORD>(hour);
  fields.wMinute = static_cast<WORD>(minute);
  fields.wSecond = static_cast<WORD>(second);
  fields.wMilliseconds = static_cast<WORD>(milliseconds);
  TimeStamp value;
  SystemTimeToFileTime(fields, value);
  // Microseconds have no upper limit here and carry over: 1500 adds 15000 ticks, or 1.5
  // milliseconds. Widening first keeps the product from overflowing 32 bits.
  Set(value.Value() + std::uint64_t{microseconds} * 10u);
}

void SystemTimeToFileTime(const SYSTEMTIME& systemTime, FILETIME& fileTime) {
  // The leading :: selects the Win32 function; without it the wrapper would call itself.
  if (!::SystemTimeToFileTime(&systemTime, &fileTime)) {
    ThrowSystemTimeFailure(ResultFromLastWin32Error(), systemTime.wYear, systemTime.wMonth, systemTime.wDay,
                           systemTime.wHour, systemTime.wMinute, systemTime.wSecond, systemTime.wMilliseconds);
  }
}

void SystemTimeToFileTime(const SYSTEMTIME& systemTime, TimeStamp& fileTime) {
  FILETIME value{};
  SystemTimeToFileTime(systemTime, value);
  fileTime = TimeStamp(value);
}

void FileTimeToSystemTime(const FILETIME& fileTime, SYSTEMTIME& systemTime) {
  if (!::FileTimeToSystemTime(&fileTime, &systemTime)) {
    // The error is read first, because formatting the message could overwrite the thread's last
    // error.
    const result_t code = ResultFromLastWin32Error();
    // The fixed text has 50 characters and a 64-bit number at most 20 digits, so the message is
    // not cut.
    char text[96];
    const int length = std::snprintf(text, sizeof text, "Cannot convert a file time to system time format: %" PRIu64,
                                     TimeStamp(fileTime).Value());
    ThrowTimeSystemError(kFileTimeToSystemTimeLine, code, text, static_cast<std::uint32_t>(length));
  }
}

void FileTimeToSystemTime(const TimeStamp& fileTime, SYSTEMTIME& systemTime) {
  FileTimeToSystemTime(fileTime.ToFileTime(), systemTime);
}

// Returns minutes to add to local time to get UTC. On entry daylight says whether daylight saving
// is to be considered, on return whether it applies. The year must be that of the time passed in,
// since the transitions are worked out for that year alone.
std::int64_t GetTimeZoneBias(const TimeStamp& time, unsigned year, bool timeIsUtc, bool& daylight) {
  ZoneData zone;
  try {
    zone = ReadZone(year);
  } catch (...) {
    // Cleared so that the caller's request is not mistaken for an answer after a throw.
    daylight = false;
    throw;
  }
  const std::int64_t bias = zone.info.Bias;
  if (!zone.hasDaylight) {
    daylight = false;
    return bias;
  }
  if (!daylight) return bias;

  TimeStamp toDaylight = TransitionTime(zone.info.DaylightDate, year);
  TimeStamp toStandard = TransitionTime(zone.info.StandardDate, year);
  if (timeIsUtc) {
    // Each transition happens at the local time of the period it ends.
    toStandard = ShiftByMinutes(toStandard, bias + zone.info.DaylightBias);
    toDaylight = ShiftByMinutes(toDaylight, bias + zone.info.StandardBias);
  }
  // With a start in March and an end in November the first branch applies. With a start in October
  // and an end in April, January lies before toStandard and counts as daylight time. A transition
  // moment belongs to the period it begins.
  if (toDaylight < toStandard) {
    daylight = toDaylight <= time && time < toStandard;
  } else {
    // Southern hemisphere: daylight saving spans the turn of the year.
    daylight = !(toStandard <= time && time < toDaylight);
  }
  return bias + (daylight ? zone.info.DaylightBias : zone.info.StandardBias);
}

void UtcToLocal(const TimeStamp& utc, SYSTEMTIME& local, bool& daylight) {
  ExplodedTime fields{};
  utc.Explode(fields);
  // Asks GetTimeZoneBias to consider daylight saving; left false, it would return the bare bias.
  daylight = true;
  const std::int64_t bias = GetTimeZoneBias(utc, fields.year, true, daylight);
  // The bias leads from local time to UTC, so it is negated here: 300 moves 12:00 UTC back to
  // 07:00.
  FileTimeToSystemTime(ShiftByMinutes(utc, -bias), local);
}

}  // namespace uvo::datetime
