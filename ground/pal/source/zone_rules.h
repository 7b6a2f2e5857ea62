// Time-zone rules of the layer: the POSIX TZ rule form, TZif zone files, and their Windows form
// (TIME_ZONE_INFORMATION). Not installed; only the layer's own sources include it.
#pragma once

#include <pal/windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pal::detail {

// One transition date of a POSIX rule: "Mm.w.d", "Jn" (1-365, February 29 never counted) or
// "n" (0-365, February 29 counted), with the local time of day in seconds (may be negative or
// beyond one day).
struct RuleDate {
  enum class Form { MonthWeekDay, JulianNoLeap, JulianZeroBased };
  Form form = Form::MonthWeekDay;
  int month = 0;    // 1-12
  int week = 0;     // 1-5, 5 = last
  int weekday = 0;  // 0-6, 0 = Sunday
  int day = 0;      // the Julian day
  std::int32_t seconds = 7200;
};

// Offsets are POSIX-signed: seconds west of UTC (UTC = local + offset).
struct ZoneRule {
  std::string standardName = "UTC";
  std::string daylightName;
  std::int32_t standardOffset = 0;
  std::int32_t daylightOffset = 0;
  bool hasDaylight = false;
  RuleDate toDaylight;
  RuleDate toStandard;
};

// A complete POSIX TZ rule such as "EET-2EEST,M3.5.0/3,M10.5.0/4"; nothing for anything else.
std::optional<ZoneRule> ParsePosixRule(std::string_view text);

// The rule of TZif bytes: the POSIX footer, else the offset of the last transition; nothing
// when the bytes are not a valid zone file.
std::optional<ZoneRule> ParseZoneFile(std::string_view bytes);

// The same for a file.
std::optional<ZoneRule> LoadZoneFile(const std::string& path);

// A zone by name: ":name", a zone file name under /usr/share/zoneinfo, an absolute path or a
// POSIX rule; nothing when it is none of these.
std::optional<ZoneRule> FindZone(std::string_view name);

// The zone a TZ value names: unset (null) means /etc/localtime; ":name", a zone file name
// under /usr/share/zoneinfo, an absolute path or a POSIX rule. Anything unusable is UTC.
ZoneRule ResolveZone(const char* tz);

// The rule in Windows form for one year. Forms Windows cannot state as a recurring rule (Julian
// days, times of day outside 0-24 h) become that year's fixed dates (wYear set); daylight saving
// all year round becomes a zone without daylight saving at the daylight offset.
TIME_ZONE_INFORMATION ToWindowsForm(const ZoneRule& rule, int year);

// Local seconds since 1601 of a POSIX transition date in `year` (a time of day beyond the day
// may carry it into a neighbouring year).
std::int64_t RuleDateLocalSeconds(const RuleDate& date, int year) noexcept;

// Whether daylight saving applies at `seconds` (since 1601, UTC or local) under `rule`. Exact
// also where a transition's time of day carries it into a neighbouring year.
bool IsDaylightUnderRule(const ZoneRule& rule, std::int64_t seconds, bool isUtc) noexcept;

// Seconds since 1601-01-01 of a Windows transition date in `year` (a fixed date in its own year),
// in the local time it names.
std::int64_t TransitionLocalSeconds(const SYSTEMTIME& rule, int year) noexcept;

// Whether daylight saving applies at `seconds` (since 1601, UTC or local) under `zone` for `year`.
bool IsDaylightTime(const TIME_ZONE_INFORMATION& zone, int year, std::int64_t seconds, bool isUtc) noexcept;

}  // namespace pal::detail
