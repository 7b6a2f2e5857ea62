// The one locale of the layer: its patterns live in a setting that tests replace, and the date and
// time texts are built from the pattern letters.
#include <pal/locale.h>

#include "calendar.h"
#include "guarded.h"
#include "internal.h"
#include "test_seam.h"

#include <string>
#include <string_view>

namespace pal::detail {

namespace {

// Both defaults are also what SetLocalePatterns falls back to for an empty argument.
constexpr std::u16string_view kDefaultShortDate = u"M/d/yyyy";
constexpr std::u16string_view kDefaultTimeFormat = u"h:mm:ss tt";

// One mutex covers both patterns, so SetLocalePatterns replaces them as a pair.
struct LocalePatterns {
  tsa::Mutex mutex;
  std::u16string shortDate TSA_GUARDED_BY(mutex){kDefaultShortDate};
  std::u16string timeFormat TSA_GUARDED_BY(mutex){kDefaultTimeFormat};
};

LocalePatterns& ThePatterns() {
  static LocalePatterns* const value = new LocalePatterns;  // never destroyed
  return *value;
}

// Returns a copy taken under the lock, so the expansion runs without it. Anything but
// LOCALE_SSHORTDATE yields the time pattern, so callers must pass one of the two supported types.
std::u16string PatternOf(LCTYPE type) {
  LocalePatterns& patterns = ThePatterns();
  tsa::Lock lock(patterns.mutex);
  return type == LOCALE_SSHORTDATE ? patterns.shortDate : patterns.timeFormat;
}

// Indexed by the result of WeekdayFromDays, so the order must match its numbering.
constexpr const char16_t* kDayNames[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                          u"Thursday", u"Friday", u"Saturday"};
constexpr const char16_t* kMonthNames[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                             u"July",    u"August",   u"September", u"October", u"November", u"December"};

// Builds the digits from the last one forward; the do-while makes 0 come out as "0". The minimum
// pads but does not truncate: 5 with 2 gives "05", 2024 with 1 gives "2024".
void AppendNumber(std::u16string& out, unsigned value, std::size_t minDigits) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), u'0');
  out += digits;
}

// A run of one letter as the date formatting reads it; false when the letter is not a date one.
bool AppendDateField(std::u16string& out, char16_t letter, std::size_t count, const SYSTEMTIME& date) {
  switch (letter) {
    case u'd':
      if (count <= 2) {
        AppendNumber(out, date.wDay, count);
      } else {
        // The weekday is worked out from year, month and day; wDayOfWeek is ignored, so a caller
        // may leave it unset.
        const std::u16string_view name =
            kDayNames[WeekdayFromDays(DaysFromCivil(date.wYear, date.wMonth, date.wDay))];
        // Three letters give the short name, four or more the full one: for 5 March 2024, "ddd" is
        // "Tue" and "dddd" is "Tuesday".
        out += count == 3 ? name.substr(0, 3) : name;
      }
      return true;
    case u'M':
      if (count <= 2) {
        AppendNumber(out, date.wMonth, count);
      } else {
        // The index stays in range because Format has run IsValidDate before any field is written.
        const std::u16string_view name = kMonthNames[date.wMonth - 1];
        out += count == 3 ? name.substr(0, 3) : name;
      }
      return true;
    case u'y':
      // For 2005, "y" gives "5" and "yy" gives "05"; three or more letters give "2005".
      if (count <= 2) {
        AppendNumber(out, date.wYear % 100u, count);
      } else {
        AppendNumber(out, date.wYear, 4);
      }
      return true;
    case u'g':
      // A run of any length gives the text once.
      out += u"A.D.";
      return true;
    default:
      return false;
  }
}

bool AppendTimeField(std::u16string& out, char16_t letter, std::size_t count, const SYSTEMTIME& time) {
  // Runs longer than two count as two, so "hhh" prints the same as "hh".
  const std::size_t digits = count >= 2 ? 2 : 1;
  switch (letter) {
    case u'h':
      // Maps the 24-hour value to a 12-hour clock: 0 and 12 become 12, 13 becomes 1.
      AppendNumber(out, time.wHour % 12u == 0 ? 12u : time.wHour % 12u, digits);
      return true;
    case u'H':
      AppendNumber(out, time.wHour, digits);
      return true;
    case u'm':
      AppendNumber(out, time.wMinute, digits);
      return true;
    case u's':
      AppendNumber(out, time.wSecond, digits);
      return true;
    case u't': {
      const std::u16string_view marker = time.wHour < 12 ? u"AM" : u"PM";
      // A single "t" gives just "A" or "P".
      out += count == 1 ? marker.substr(0, 1) : marker;
      return true;
    }
    default:
      return false;
  }
}

using FieldWriter = bool (*)(std::u16string&, char16_t, std::size_t, const SYSTEMTIME&);

// Walks the pattern once, copying quoted text as it stands and handing each run of equal
// characters to the writer. At 15:00 the time pattern "h 'o''clock'" gives "3 o'clock": the writer
// turns "h" into 3 and refuses the space, and the doubled quote inside the quotes becomes one.
std::u16string Expand(std::u16string_view pattern, const SYSTEMTIME& when, FieldWriter writer) {
  std::u16string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char16_t c = pattern[i];
    if (c == u'\'') {
      ++i;
      // A quote that is never closed makes the rest of the pattern literal, since the loop also
      // stops at the end.
      while (i < pattern.size()) {
        if (pattern[i] == u'\'') {
          if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
            out += u'\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out += pattern[i++];
      }
      continue;
    }
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    // Separators and letters the writer does not know are copied unchanged, so "h" in a date
    // pattern stays an "h".
    if (!writer(out, c, run, when)) out.append(run, c);
    i += run;
  }
  return out;
}

bool IsValidDate(const SYSTEMTIME& date) noexcept {
  // The month is checked before DaysInMonth is called with it. The time fields are not looked at.
  return date.wYear >= kMinYear && date.wYear <= kMaxYear && date.wMonth >= 1 && date.wMonth <= 12 &&
         date.wDay >= 1 && date.wDay <= DaysInMonth(date.wYear, date.wMonth);
}

bool IsValidTime(const SYSTEMTIME& time) noexcept {
  // The date fields are not looked at, so a time with a zeroed date passes. A leap second of 60 is
  // refused.
  return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

// The text and its terminator into the caller's buffer (a capacity of 0 asks the size).
int Answer(const std::u16string& text, LPWSTR buffer, int capacity) {
  // Counts UTF-16 units plus the terminator: "3/5/2024" needs 9.
  const int needed = static_cast<int>(text.size() + 1);
  if (capacity == 0) return needed;
  // A buffer that is too small is left untouched; the text is not cut to fit.
  if (buffer == nullptr || capacity < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = u'\0';
  return needed;
}

int Format(DWORD flags, const SYSTEMTIME* when, LPCWSTR format, LPWSTR buffer, int capacity, LCTYPE type,
           bool (*valid)(const SYSTEMTIME&) noexcept, FieldWriter writer) {
  // A null buffer is accepted with capacity 0, which is how a caller asks for the size.
  if (capacity < 0 || (capacity > 0 && buffer == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (flags != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // Declared at this level because `when` may point to it until the expansion below has finished.
  SYSTEMTIME now{};
  if (when == nullptr) {
    GetLocalTime(&now);
    when = &now;
  }
  if (!valid(*when)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Building the strings can throw, so it happens inside the guard, with 0 as the failure result.
  return GuardedLastError<int>(0, [&] {
    const std::u16string pattern = format != nullptr ? std::u16string(format) : PatternOf(type);
    return Answer(Expand(pattern, *when, writer), buffer, capacity);
  });
}

}  // namespace

}  // namespace pal::detail

LCID WINAPI GetUserDefaultLCID() { return PAL_DEFAULT_LCID; }

LCID WINAPI GetSystemDefaultLCID() { return PAL_DEFAULT_LCID; }

int WINAPI GetLocaleInfoW(LCID /*Locale*/, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
  using namespace pal::detail;
  if (InjectedFailure("GetLocaleInfoW")) return 0;
  if (cchData < 0 || (cchData > 0 && lpLCData == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Checked here because PatternOf would answer any other type with the time pattern.
  if (LCType != LOCALE_SSHORTDATE && LCType != LOCALE_STIMEFORMAT) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  return GuardedLastError<int>(0, [&] { return Answer(PatternOf(LCType), lpLCData, cchData); });
}

int WINAPI GetDateFormatW(LCID /*Locale*/, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat, LPWSTR lpDateStr,
                          int cchDate) {
  using namespace pal::detail;
  if (InjectedFailure("GetDateFormatW")) return 0;
  // The validator and the writer must belong together: AppendDateField relies on the ranges that
  // IsValidDate checks.
  return Format(dwFlags, lpDate, lpFormat, lpDateStr, cchDate, LOCALE_SSHORTDATE, IsValidDate, AppendDateField);
}

int WINAPI GetTimeFormatW(LCID /*Locale*/, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat, LPWSTR lpTimeStr,
                          int cchTime) {
  using namespace pal::detail;
  if (InjectedFailure("GetTimeFormatW")) return 0;
  return Format(dwFlags, lpTime, lpFormat, lpTimeStr, cchTime, LOCALE_STIMEFORMAT, IsValidTime, AppendTimeField);
}

namespace pal::detail::seam {

// Stores copies, so the arguments need not outlive the call. An empty argument restores that
// pattern's default, and a formatting call that has already fetched its pattern keeps the old one.
void SetLocalePatterns(std::u16string_view shortDate, std::u16string_view timeFormat) {
  LocalePatterns& patterns = ThePatterns();
  tsa::Lock lock(patterns.mutex);
  patterns.shortDate = shortDate.empty() ? kDefaultShortDate : shortDate;
  patterns.timeFormat = timeFormat.empty() ? kDefaultTimeFormat : timeFormat;
}

}  // namespace pal::detail::seam
