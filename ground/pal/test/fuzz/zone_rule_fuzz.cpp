// POSIX zone rules (the TZ text and the footer of zone files): parsing must not read past the
// text, and an accepted rule must hold its fields in range and give the same daylight answer
// for a UTC instant and for the local time it becomes.
#include "zone_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckDate(const pal::detail::RuleDate& date) {
  using Form = pal::detail::RuleDate::Form;
  Check(date.seconds >= -167 * 3600 - 3599 && date.seconds <= 167 * 3600 + 3599);
  if (date.form == Form::MonthWeekDay) {
    Check(date.month >= 1 && date.month <= 12 && date.week >= 1 && date.week <= 5 && date.weekday >= 0 &&
          date.weekday <= 6);
  } else {
    Check(date.day >= (date.form == Form::JulianNoLeap ? 1 : 0) && date.day <= 365);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pal::detail;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rule = ParsePosixRule(text);
  if (!rule) return 0;
  constexpr std::int32_t kDay = 24 * 3600 + 59 * 60 + 59;
  Check(rule->standardOffset >= -kDay && rule->standardOffset <= kDay);
  // Daylight saving without its own offset is one hour ahead of standard time.
  Check(rule->daylightOffset >= -kDay - 3600 && rule->daylightOffset <= kDay);
  Check(rule->standardName.size() >= 3);
  if (!rule->hasDaylight) return 0;
  CheckDate(rule->toDaylight);
  CheckDate(rule->toStandard);
  const std::int64_t shift = rule->standardOffset - rule->daylightOffset;
  const std::int64_t margin = (shift < 0 ? -shift : shift) + 1;
  for (const int year : {1601, 2024, 2027, 30827}) {
    const TIME_ZONE_INFORMATION zone = ToWindowsForm(*rule, year);
    // Every transition near this year, in UTC and in the local time that states it. Where the
    // two orders differ or two meet (a period shorter than the offsets' difference, or one
    // year's daylight saving lasting into the next year's), local times have no one reading: not
    // checked.
    std::vector<std::pair<std::int64_t, std::int64_t>> transitions;
    for (int ruleYear = year - 2; ruleYear <= year + 2; ++ruleYear) {
      const std::int64_t toDaylight = RuleDateLocalSeconds(rule->toDaylight, ruleYear);
      const std::int64_t toStandard = RuleDateLocalSeconds(rule->toStandard, ruleYear);
      transitions.emplace_back(toDaylight + rule->standardOffset, toDaylight);
      transitions.emplace_back(toStandard + rule->daylightOffset, toStandard);
    }
    std::sort(transitions.begin(), transitions.end());
    const bool ordered =
        std::adjacent_find(transitions.begin(), transitions.end(), [](const auto& a, const auto& b) {
          return a.first == b.first || a.second >= b.second;
        }) == transitions.end();
    const std::int64_t newYear = TransitionLocalSeconds(SYSTEMTIME{static_cast<WORD>(year), 1, 0, 1, 0, 0, 0, 0}, year);
    for (std::int64_t seconds = newYear - 10 * 86400; seconds < newYear + 375 * 86400; seconds += 86400 + 3607) {
      IsDaylightTime(zone, year, seconds, true);
      const bool daylight = IsDaylightUnderRule(*rule, seconds, true);
      // The local time reads back to the same answer where no transition is near enough to
      // repeat or skip it.
      const bool clear = ordered && std::none_of(transitions.begin(), transitions.end(), [&](const auto& at) {
                       return at.first > seconds - 2 * margin && at.first < seconds + 2 * margin;
                     });
      if (clear) {
        const std::int64_t local = seconds - (daylight ? rule->daylightOffset : rule->standardOffset);
        Check(IsDaylightUnderRule(*rule, local, false) == daylight);
      }
    }
  }
  return 0;
}
