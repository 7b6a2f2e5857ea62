/*
 * Serves the Win32 clock and time-zone calls from one integer form, the 64-bit file time in 100 ns
 * ticks. Calendar fields are checked, turned into ticks, shifted by a bias in minutes and split
 * into fields again. The bias comes from the caller's TIME_ZONE_INFORMATION or, for a null zone,
 * from a process-wide object that follows TZ under its own lock. Conversions of calendar fields
 * use the bias in force at the time converted, while file-time conversions use the bias in force
 * now. Failures of the BOOL conversions leave the output untouched and report through the last
 * error.
 */
#include "calendar.h"
#include "internal.h"
#include "zone_rules.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace pal::detail {

namespace {

constexpr std::uint64_t kTicksPerMillisecond = 10000;
constexpr std::uint64_t kTicksPerMinute = 60 * kTicksPerSecond;
// 864,000,000,000 ticks, too many for 32 bits, hence the widening before the product.
constexpr std::uint64_t kTicksPerDay = static_cast<std::uint64_t>(kSecondsPerDay) * kTicksPerSecond;
// FileTimeToSystemTime accepts no file time with the top bit set.
constexpr std::uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;

std::uint64_t ToTicks(const FILETIME& time) noexcept {
  // The cast comes before the shift, because shifting a 32-bit DWORD by 32 is undefined.
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME ToFileTime(std::uint64_t ticks) noexcept {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::int64_t SecondsOf(std::uint64_t ticks) noexcept {
  return static_cast<std::int64_t>(ticks / kTicksPerSecond);
}

std::uint64_t Now() noexcept {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return ToTicks(now);
}

// The month is tested before DaysInMonth is asked about it. wDayOfWeek is not looked at, and
// second 60 is refused.
bool IsValidSystemTime(const SYSTEMTIME& time) noexcept {
  return time.wYear >= kMinYear && time.wYear <= kMaxYear && time.wMonth >= 1 && time.wMonth <= 12 && time.wDay >= 1 &&
         time.wDay <= DaysInMonth(time.wYear, time.wMonth) && time.wHour < 24 && time.wMinute < 60 &&
         time.wSecond < 60 && time.wMilliseconds < 1000;
}

// Inverse of SystemTimeOf. A day count of 1 with the time 00:00:01.500 gives 864,000,000,000 +
// 10,000,000 + 5,000,000 = 864,015,000,000 ticks.
std::optional<std::uint64_t> TicksOf(const SYSTEMTIME& time) noexcept {
  if (!IsValidSystemTime(time)) return std::nullopt;
  const auto days = static_cast<std::uint64_t>(DaysFromCivil(time.wYear, time.wMonth, time.wDay));
  return days * kTicksPerDay +
         (static_cast<std::uint64_t>(time.wHour) * 3600 + time.wMinute * 60u + time.wSecond) * kTicksPerSecond +
         time.wMilliseconds * kTicksPerMillisecond;
}

std::optional<SYSTEMTIME> SystemTimeOf(std::uint64_t ticks) noexcept {
  if (ticks > kMaxFileTime) return std::nullopt;
  const auto days = static_cast<std::int64_t>(ticks / kTicksPerDay);
  const std::uint64_t timeOfDay = ticks % kTicksPerDay;
  // With 15,000,000 ticks into the day this passes second 1 and, from 1500 % 1000, millisecond
  // 500; ticks below a millisecond are dropped.
  return SystemTimeOfDay(days, static_cast<std::int64_t>(timeOfDay / kTicksPerSecond),
                         static_cast<int>(timeOfDay / kTicksPerMillisecond % 1000));
}

// Adds a signed number of minutes; nothing when the result leaves the file-time range.
std::optional<std::uint64_t> ShiftMinutes(std::uint64_t ticks, std::int64_t minutes) noexcept {
  const auto delta = static_cast<std::int64_t>(minutes * static_cast<std::int64_t>(kTicksPerMinute));
  // Tested before the addition, since going below tick 0 would wrap round to a huge unsigned
  // value.
  if (delta < 0 && static_cast<std::uint64_t>(-delta) > ticks) return std::nullopt;
  // A negative delta becomes its two's complement here, so the unsigned addition subtracts it
  // modulo 2^64.
  const std::uint64_t shifted = ticks + static_cast<std::uint64_t>(delta);
  if (delta > 0 && (shifted < ticks || shifted > kMaxFileTime)) return std::nullopt;
  return shifted;
}

// Local seconds can be negative just after the epoch in a zone behind UTC. FloorDiv puts second -1
// on day -1, where plain division would give day 0 and the wrong year.
int YearOf(std::int64_t seconds) noexcept {
  return CivilFromDays(FloorDiv(seconds, kSecondsPerDay)).year;
}

// The zone that TZ names, read again whenever TZ changes. Trace lines ask for it often, so the
// Windows form of the last year asked for is kept.
class CurrentZone {
 public:
  TIME_ZONE_INFORMATION ForYear(int year) {
    tsa::Lock lock(mutex_);
    return ForYearLocked(year);
  }

  // The Windows form for the local year of `seconds` (UTC or local), and whether daylight
  // saving applies then, taken from the rule itself: the Windows form of one year cannot always
  // state a transition that a neighbouring year's rule carries into it.
  TIME_ZONE_INFORMATION At(std::int64_t seconds, bool isUtc, bool& daylight) {
    tsa::Lock lock(mutex_);
    // The rule must match TZ before it is read on the next line.
    Refresh();
    daylight = IsDaylightUnderRule(rule_, seconds, isUtc);
    // standardOffset counts seconds to subtract from UTC, so it is positive west of Greenwich:
    // 18000 for a zone five hours behind. The year is therefore taken in standard time, even while
    // daylight saving applies.
    return ForYearLocked(YearOf(isUtc ? seconds - rule_.standardOffset : seconds));
  }

 private:
  void Refresh() TSA_REQUIRES(mutex_) {
    const char* tz = std::getenv("TZ");
    const bool isSet = tz != nullptr;
    // An unset TZ and an empty one count as different states. The test of isSet also keeps tz_
    // from being compared with a null pointer.
    if (known_ && isSet == isSet_ && (!isSet || tz_ == tz)) return;
    rule_ = ResolveZone(tz);
    isSet_ = isSet;
    tz_ = isSet ? tz : "";
    known_ = true;
    // The cached form was built from the previous rule; if it were kept, asking for the same year
    // again would return the old zone.
    cachedYear_.reset();
  }

  TIME_ZONE_INFORMATION ForYearLocked(int year) TSA_REQUIRES(mutex_) {
    Refresh();
    // An empty optional differs from any year, so the first call and the first one after a TZ
    // change both rebuild the form.
    if (cachedYear_ != year) {
      cached_ = ToWindowsForm(rule_, year);
      // Set after the form is built, so an exception from the conversion cannot label an old form
      // with the new year.
      cachedYear_ = year;
    }
    return cached_;
  }

  tsa::Mutex mutex_;
  // False until a rule has been resolved. Without it, an unset TZ would match the initial isSet_
  // and the default rule_ would be used.
  bool known_ TSA_GUARDED_BY(mutex_) = false;
  bool isSet_ TSA_GUARDED_BY(mutex_) = false;
  std::string tz_ TSA_GUARDED_BY(mutex_);
  ZoneRule rule_ TSA_GUARDED_BY(mutex_);
  std::optional<int> cachedYear_ TSA_GUARDED_BY(mutex_);
  TIME_ZONE_INFORMATION cached_ TSA_GUARDED_BY(mutex_){};
};

CurrentZone& TheCurrentZone() {
  static CurrentZone* const zone = new CurrentZone;  // never destroyed: used until the process ends
  return *zone;
}

// Uses Bias alone, without the daylight part. With a Bias of 300, 02:00 UTC on 1 January is 21:00
// on 31 December, so the result is the previous year.
int LocalYearOf(const TIME_ZONE_INFORMATION& zone, std::int64_t seconds, bool isUtc) noexcept {
  return YearOf(isUtc ? seconds - std::int64_t{zone.Bias} * 60 : seconds);
}

// Minutes to add to local time to get UTC: a Bias of 300 with a DaylightBias of -60 gives 240.
LONG BiasOf(const TIME_ZONE_INFORMATION& zone, bool daylight) noexcept {
  return zone.Bias + (daylight ? zone.DaylightBias : zone.StandardBias);
}

// Bias of the current zone at `seconds` (UTC or local).
LONG CurrentBiasAt(std::int64_t seconds, bool isUtc) {
  bool daylight = false;
  const TIME_ZONE_INFORMATION zone = TheCurrentZone().At(seconds, isUtc, daylight);
  return BiasOf(zone, daylight);
}

// Converts between UTC and the local time of `zone` (null: the current zone).
BOOL ConvertWithZone(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* in, LPSYSTEMTIME out, bool fromUtc) {
  // A null pointer and invalid fields both end as an empty value and share one error path.
  const auto ticks = in != nullptr && out != nullptr ? TicksOf(*in) : std::nullopt;
  if (!ticks) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t seconds = SecondsOf(*ticks);
  const LONG bias = zone == nullptr ? CurrentBiasAt(seconds, fromUtc)
                                    : BiasOf(*zone, IsDaylightTime(*zone, LocalYearOf(*zone, seconds, fromUtc),
                                                                   seconds, fromUtc));
  // UTC is local time plus bias, so going from UTC the sign turns: 12:00 UTC with bias 300 becomes
  // 07:00. The bias is widened before it is negated.
  const auto shifted = ShiftMinutes(*ticks, fromUtc ? -std::int64_t{bias} : bias);
  const auto result = shifted ? SystemTimeOf(*shifted) : std::nullopt;
  if (!result) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = *result;
  return TRUE;
}

BOOL ShiftFileTime(const FILETIME* in, LPFILETIME out, bool toLocal) {
  if (in == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // As on Windows, the bias in force now applies, whatever the time converted.
  const LONG bias = CurrentBiasAt(SecondsOf(Now()), true);
  const auto shifted = ShiftMinutes(ToTicks(*in), toLocal ? -std::int64_t{bias} : bias);
  if (!shifted) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = ToFileTime(*shifted);
  return TRUE;
}

}  // namespace

}  // namespace pal::detail

using namespace pal::detail;

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  if (const auto now = SystemTimeOf(Now())) *lpSystemTime = *now;
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  const auto now = SystemTimeOf(Now());
  // The clock gives UTC, so this takes the same path as SystemTimeToTzSpecificLocalTime with a
  // null zone.
  if (now) ConvertWithZone(nullptr, &*now, lpSystemTime, true);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  const auto fields =
      lpFileTime != nullptr && lpSystemTime != nullptr ? SystemTimeOf(ToTicks(*lpFileTime)) : std::nullopt;
  if (!fields) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpSystemTime = *fields;
  return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  const auto ticks = lpSystemTime != nullptr && lpFileTime != nullptr ? TicksOf(*lpSystemTime) : std::nullopt;
  if (!ticks) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpFileTime = ToFileTime(*ticks);
  return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (InjectedFailure("FileTimeToLocalFileTime")) return FALSE;
  return ShiftFileTime(lpFileTime, lpLocalFileTime, true);
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  return ShiftFileTime(lpLocalFileTime, lpFileTime, false);
}

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation) {
  if (lpTimeZoneInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  if (InjectedFailure("GetTimeZoneInformation")) return TIME_ZONE_ID_INVALID;
  bool daylight = false;
  *lpTimeZoneInformation = TheCurrentZone().At(SecondsOf(Now()), true, daylight);
  // Month 0 in a transition date means that the zone has no such change in this year, so the
  // answer is neither standard nor daylight, whatever the flag says.
  if (lpTimeZoneInformation->DaylightDate.wMonth == 0 || lpTimeZoneInformation->StandardDate.wMonth == 0)
    return TIME_ZONE_ID_UNKNOWN;
  return daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL WINAPI GetTimeZoneInformationForYear(USHORT wYear, PDYNAMIC_TIME_ZONE_INFORMATION pdtzi,
                                          LPTIME_ZONE_INFORMATION ptzi) {
  if (ptzi == nullptr || wYear < kMinYear || wYear > kMaxYear) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (InjectedFailure("GetTimeZoneInformationForYear")) return FALSE;
  if (pdtzi == nullptr) {
    *ptzi = TheCurrentZone().ForYear(wYear);
    return TRUE;
  }
  // A named zone: its key names a zone file or holds a POSIX rule.
  const WCHAR* const keyEnd = std::find(std::begin(pdtzi->TimeZoneKeyName), std::end(pdtzi->TimeZoneKeyName), u'\0');
  // Only the key name of pdtzi is used, not its biases or dates. If the array holds no terminator,
  // keyEnd is its end, so the view stays inside it. Named zones are looked up on each call and
  // leave the cache of the current zone alone.
  const std::optional<ZoneRule> rule =
      FindZone(Utf16ToUtf8(std::u16string_view(pdtzi->TimeZoneKeyName, keyEnd - pdtzi->TimeZoneKeyName)));
  if (!rule) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  *ptzi = ToWindowsForm(*rule, wYear);
  return TRUE;
}

BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                            const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime) {
  return ConvertWithZone(lpTimeZoneInformation, lpUniversalTime, lpLocalTime, true);
}

BOOL WINAPI TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                            const SYSTEMTIME* lpLocalTime, LPSYSTEMTIME lpUniversalTime) {
  return ConvertWithZone(lpTimeZoneInformation, lpLocalTime, lpUniversalTime, false);
}
