// Zone files (TZif): the loader must refuse what it cannot read without reading past the bytes,
// and whatever it accepts must give a rule that the time-zone code can use for any year.
#include "zone_rules.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Offsets that survive the checks stay within a little more than a day either way.
constexpr std::int32_t kMaxOffset = 26 * 3600;

void Exercise(const pal::detail::ZoneRule& rule) {
  using namespace pal::detail;
  if (rule.standardOffset < -kMaxOffset || rule.standardOffset > kMaxOffset ||
      rule.daylightOffset < -kMaxOffset || rule.daylightOffset > kMaxOffset) {
    std::abort();
  }
  for (const int year : {1601, 1970, 2024, 2025, 30827}) {
    const TIME_ZONE_INFORMATION zone = ToWindowsForm(rule, year);
    const std::int64_t start = TransitionLocalSeconds(SYSTEMTIME{static_cast<WORD>(year), 1, 0, 1, 0, 0, 0, 0}, year);
    for (const std::int64_t seconds : {start, start + 180 * 86400, start + 364 * 86400}) {
      IsDaylightTime(zone, year, seconds, true);
      IsDaylightUnderRule(rule, seconds, true);
      IsDaylightUnderRule(rule, seconds, false);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto rule = pal::detail::ParseZoneFile(bytes)) Exercise(*rule);
  return 0;
}
