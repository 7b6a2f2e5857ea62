/*
 * Turns a filter's period into a start and end in Unix time, and converts GUIDs between bytes and
 * text. The period functions all go through PeriodStart, which steps back by calendar in
 * ShiftBack, and narrow to Unix time only at the end. Parsing and formatting share DashAfter, so
 * both place the dashes alike.
 */
#include <product/common/app_control_records.h>

#include <product/common/date_time_value.h>
#include <product/common/profile_records.h>

#include <component/uvo/text/digits.h>

#include <chrono>

namespace QvFilter {
namespace {

// A tDATETIME counts 100000000 units a second from 0001-01-01, so division gives the day and the
// remainder the time of day.
constexpr std::uint64_t kUnitsPerDay = 86400ull * 100000000ull;
// Days from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kDaysTo1970 = 719162;

tDATETIME ShiftBack(tDATETIME value, int years, int months, int days) noexcept {
  using namespace std::chrono;
  const std::uint64_t dayCount = value / kUnitsPerDay;
  const std::uint64_t timeOfDay = value % kUnitsPerDay;
  year_month_day date{sys_days{std::chrono::days{static_cast<std::int64_t>(dayCount) - kDaysTo1970}}};
  if (years != 0 || months != 0) {
    year_month shifted = year_month{date.year(), date.month()} - std::chrono::years{years} - std::chrono::months{months};
    // The day may not exist in the target month, so it is cut to that month's last: one month back
    // from 31 March 2024 is 29 February 2024.
    const auto last = year_month_day_last{shifted.year(), month_day_last{shifted.month()}}.day();
    date = year_month_day{shifted.year(), shifted.month(), std::min(date.day(), last)};
  }
  const std::int64_t shiftedDays =
      static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) + kDaysTo1970 - days;
  // A day before 0001-01-01 would wrap to a huge value in the unsigned cast; 0 is answered
  // instead.
  if (shiftedDays < 0) return 0;
  return static_cast<tDATETIME>(shiftedDays) * kUnitsPerDay + timeOfDay;
}

}  // namespace

tDATETIME PeriodStart(tDWORD period, tDATETIME end) noexcept {
  if (end == 0) return 0;
  switch (period) {
    case 1: return ShiftBack(end, 0, 0, 1);
    case 2: return ShiftBack(end, 0, 0, 7);
    case 3: return ShiftBack(end, 0, 1, 0);
    case 4: return ShiftBack(end, 1, 0, 0);
    case 5: return ShiftBack(end, 10, 0, 0);
    // An unknown period gives a range that starts where it ends.
    default: return end;
  }
}

void ComputeTimeRange(cQvFilter& filter, tDATETIME start, tDATETIME end) noexcept {
  if (filter.Period == kPeriodKeep) return;
  filter.From = product::ToUnixTime(PeriodStart(filter.Period, start));
  filter.To = product::ToUnixTime(end);
}

void ComputeTimeRange(cQvFilter& filter) noexcept {
  if (filter.Period == kPeriodKeep) return;
  // The clock is read twice, first for the value the period is counted back from, then for the end
  // of the range.
  const tDATETIME start = CurrentDateTimeOut();
  ComputeTimeRange(filter, start, CurrentDateTimeOut());
}

tDWORD DefaultFrom() noexcept { return product::ToUnixTime(PeriodStart(kPeriodTenYears, CurrentDateTimeOut())); }

tDWORD DefaultTo() noexcept { return product::ToUnixTime(CurrentDateTimeOut()); }

}  // namespace QvFilter

namespace product {
namespace {

constexpr std::size_t kGuidTextLength = 36;

// Zero-based byte positions that give the 8-4-4-4-12 grouping. Bytes are written and read in
// stored order, with no swapping within a group.
bool DashAfter(std::size_t byte) noexcept { return byte == 3 || byte == 5 || byte == 7 || byte == 9; }

std::u16string GuidText(const GuidBytes& bytes, uvo::text::HexCase letters) {
  std::u16string text;
  text.reserve(kGuidTextLength);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    uvo::text::AppendHexByte(text, bytes[i], letters);
    if (DashAfter(i)) text.push_back(u'-');
  }
  return text;
}

}  // namespace

// Read the way a scan of "%02X%02X%02X%02X-%02X%02X-..." reads: each byte one or two hex digits,
// the dashes literal; the first byte or dash that does not match ends the scan, the rest stay 0.
GuidBytes ParseGuidText(const char16_t* text) noexcept {
  GuidBytes bytes{};
  // Null or any other length, such as the 38 characters of a text in braces, gives all zeros.
  if (text == nullptr || std::char_traits<char16_t>::length(text) != kGuidTextLength) return bytes;
  const char16_t* at = text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int value = 0;
    int digits = 0;
    for (; digits < 2; ++digits, ++at) {
      const int digit = uvo::text::HexDigitValue(*at);
      // Also stops at the terminating zero, so the scan cannot run past the text.
      if (digit < 0) break;
      value = value * 16 + digit;
    }
    // One digit is enough: "7-" at the end of a group reads as 0x07. With none the scan ends, and
    // the bytes already read are kept, so a malformed text can give a partly filled result.
    if (digits == 0) break;
    bytes[i] = static_cast<std::uint8_t>(value);
    if (DashAfter(i)) {
      if (*at != u'-') break;
      ++at;
    }
  }
  return bytes;
}

std::u16string GuidTextUpper(const GuidBytes& bytes) { return GuidText(bytes, uvo::text::HexCase::Upper); }

std::u16string GuidTextLower(const GuidBytes& bytes) { return GuidText(bytes, uvo::text::HexCase::Lower); }

}  // namespace product
