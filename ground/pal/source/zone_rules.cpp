/*
 * Turns time-zone descriptions, either POSIX TZ text or the bytes of a TZif file, into one rule,
 * then answers from it when daylight saving applies and how the zone looks as a
 * TIME_ZONE_INFORMATION. A name is tried as a zone file first and as POSIX text second, and a zone
 * file in turn hands its footer to the same text parser. Parsing steps report failure as an empty
 * optional, and only the outermost lookup replaces that with UTC. Rule offsets count seconds west
 * of UTC, while zone files store seconds east, so the sign flips once, on reading a file. Dates
 * are computed as day numbers and compared as plain second counts, in local time or UTC as the
 * caller asks.
 */
#include "zone_rules.h"

#include "calendar.h"
#include "internal.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace pal::detail {

// Finds the day number first and adds the time of day last, so a negative time or one past 24
// hours simply moves the result into another day, or even another year.
std::int64_t RuleDateLocalSeconds(const RuleDate& date, int year) noexcept {
  std::int64_t days = 0;
  switch (date.form) {
    case RuleDate::Form::JulianNoLeap: {
      // Day n of a year without February 29.
      const CivilDate inCommonYear = CivilFromDays(DaysFromCivil(2001, 1, 1) + date.day - 1);
      // Month and day come from 2001, a common year, and are then placed in the wanted year. Day
      // 60 is March 1 in 2001 and therefore March 1 in 2024 too, although that is the 61st day of
      // 2024.
      days = DaysFromCivil(year, inCommonYear.month, inCommonYear.day);
      break;
    }
    case RuleDate::Form::JulianZeroBased:
      // February 29 counts here: day 59 is February 29 in a leap year and March 1 in a common one.
      // Day 365 of a common year is January 1 of the next.
      days = DaysFromCivil(year, 1, 1) + date.day;
      break;
    case RuleDate::Form::MonthWeekDay: {
      const std::int64_t first = DaysFromCivil(year, date.month, 1);
      // The modulo term is the distance from the 1st to the first wanted weekday; adding 7 keeps
      // it from going negative. For M3.5.0 in 2024, March 1 is a Friday (5), so (0 - 5 + 7) % 7 =
      // 2 gives March 3, and four more weeks give March 31.
      std::int64_t day = first + (date.weekday - WeekdayFromDays(first) + 7) % 7 + 7 * (date.week - 1);
      // Week 5 means the last such weekday, which may be the fourth. For M2.5.0 in 2023 the sum
      // lands on March 5, and the loop below steps back to February 26.
      const std::int64_t last = first + DaysInMonth(year, date.month) - 1;
      while (day > last) day -= 7;
      days = day;
      break;
    }
  }
  return days * kSecondsPerDay + date.seconds;
}

namespace {

constexpr std::int32_t kHour = 3600;
constexpr char kZoneDirectory[] = "/usr/share/zoneinfo/";
// Limit of 1048576 bytes on what LoadZoneFile reads into memory.
constexpr std::size_t kMaxZoneFileSize = 1 << 20;

// ---------------------------------------------------------------------------
// POSIX rule text
// ---------------------------------------------------------------------------

class RuleParser {
 public:
  // The parser keeps a view, not a copy, so the text must outlive it. Its methods move one shared
  // position forward and do not rewind after a failure, so a caller has to give up on the whole
  // text once a part fails.
  explicit RuleParser(std::string_view text) noexcept : text_(text) {}

  bool AtEnd() const noexcept { return pos_ == text_.size(); }
  bool Peek(char c) const noexcept { return pos_ < text_.size() && text_[pos_] == c; }
  // Tells an explicit daylight offset from the comma that starts the dates, without consuming
  // anything.
  bool PeekOffsetStart() const noexcept {
    return pos_ < text_.size() &&
           (text_[pos_] == '+' || text_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(text_[pos_])));
  }
  bool Take(char c) noexcept {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }

  // "<...>" (letters, digits, '+', '-') or at least three letters.
  std::optional<std::string> Name() {
    const std::size_t start = pos_;
    if (Take('<')) {
      while (pos_ < text_.size() && text_[pos_] != '>') {
        const char c = text_[pos_];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return std::nullopt;
        ++pos_;
      }
      // Five characters are the two brackets and at least three between them. "<+03>" passes with
      // a length of 5, and the substring drops the brackets to give "+03".
      if (!Take('>') || pos_ - start < 5) return std::nullopt;
      return std::string(text_.substr(start + 1, pos_ - start - 2));
    }
    while (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ - start < 3) return std::nullopt;
    return std::string(text_.substr(start, pos_ - start));
  }

  // [+-]hh[:mm[:ss]] in seconds, hours up to `maxHours`.
  std::optional<std::int32_t> Time(int maxHours) noexcept {
    // The sign is kept apart because it covers the minutes and seconds as well: "-3:30" is -(10800
    // + 1800) = -12600, not -10800 + 1800.
    int sign = 1;
    if (Take('-')) {
      sign = -1;
    } else {
      // The result is ignored because a plus sign is optional and changes nothing.
      Take('+');
    }
    const auto hours = Number(0, maxHours);
    if (!hours) return std::nullopt;
    std::int32_t seconds = *hours * kHour;
    if (Take(':')) {
      const auto minutes = Number(0, 59);
      if (!minutes) return std::nullopt;
      seconds += *minutes * 60;
      if (Take(':')) {
        const auto secs = Number(0, 59);
        if (!secs) return std::nullopt;
        seconds += *secs;
      }
    }
    return sign * seconds;
  }

  // Reads one of the three date forms and an optional "/time". The M branch leaves the form alone
  // because MonthWeekDay is the default of RuleDate, and without a "/" the default of 7200
  // seconds, 02:00, stays.
  std::optional<RuleDate> Date() noexcept {
    RuleDate date;
    if (Take('M')) {
      const auto month = Number(1, 12);
      if (!month || !Take('.')) return std::nullopt;
      const auto week = Number(1, 5);
      if (!week || !Take('.')) return std::nullopt;
      const auto weekday = Number(0, 6);
      if (!weekday) return std::nullopt;
      date.month = *month;
      date.week = *week;
      date.weekday = *weekday;
    } else if (Take('J')) {
      const auto day = Number(1, 365);
      if (!day) return std::nullopt;
      date.form = RuleDate::Form::JulianNoLeap;
      date.day = *day;
    } else {
      const auto day = Number(0, 365);
      if (!day) return std::nullopt;
      date.form = RuleDate::Form::JulianZeroBased;
      date.day = *day;
    }
    if (Take('/')) {
      // Times of day may run from -167 to 167 hours.
      const auto time = Time(167);
      if (!time) return std::nullopt;
      date.seconds = *time;
    }
    return date;
  }

 private:
  // Reads at most three digits, so the value cannot overflow; a fourth digit is left in the text
  // for the caller to stumble on. No digits at all fails as well as a value out of range.
  std::optional<int> Number(int low, int high) noexcept {
    const std::size_t start = pos_;
    int value = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])) && pos_ - start < 3) {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (pos_ == start || value < low || value > high) return std::nullopt;
    return value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The member defaults of ZoneRule already spell UTC: that name, offset 0 and no daylight saving.
ZoneRule UtcRule() {
  return ZoneRule{};
}

// ---------------------------------------------------------------------------
// TZif files
// ---------------------------------------------------------------------------

class ByteReader {
 public:
  // Keeps a view of the bytes, which must outlive the reader. The position never passes the end,
  // so Remaining cannot wrap around and substr cannot throw.
  explicit ByteReader(std::string_view bytes) noexcept : bytes_(bytes) {}

  std::size_t Remaining() const noexcept { return bytes_.size() - pos_; }
  std::size_t Position() const noexcept { return pos_; }
  // Takes a 64-bit count so that sizes computed from file counts are compared before they are
  // narrowed. On failure the position does not move.
  bool Skip(std::uint64_t count) noexcept {
    if (count > Remaining()) return false;
    pos_ += static_cast<std::size_t>(count);
    return true;
  }
  // Returns fewer bytes than asked for when the data ends early; callers either check the length
  // beforehand or compare the result.
  std::string_view Take(std::size_t count) noexcept {
    const std::string_view taken = bytes_.substr(pos_, count);
    pos_ += taken.size();
    return taken;
  }
  // The file stores numbers with the most significant byte first, whatever the byte order of the
  // host.
  std::optional<std::uint32_t> U32() noexcept {
    if (Remaining() < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[pos_++]);
    return value;
  }
  std::string_view Rest() const noexcept { return bytes_.substr(pos_); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// The counts are taken from the file as they are; LastOffsetOfBlock checks them against the bytes
// present before using them.
struct TzifHeader {
  char version = 0;
  std::uint32_t isUtCount = 0;
  std::uint32_t isStdCount = 0;
  std::uint32_t leapCount = 0;
  std::uint32_t timeCount = 0;
  std::uint32_t typeCount = 0;
  std::uint32_t charCount = 0;
};

// Consumes 44 bytes: 4 of magic, 1 of version, 15 reserved and six counts of 4 bytes.
std::optional<TzifHeader> ReadHeader(ByteReader& reader) {
  const std::string_view magic = reader.Take(4);
  // Input shorter than four bytes fails the comparison. The 16 further bytes are needed before the
  // version is indexed and the reserved bytes are skipped.
  if (magic != "TZif" || reader.Remaining() < 16) return std::nullopt;
  TzifHeader header;
  header.version = reader.Take(1)[0];
  reader.Skip(15);
  // The array lists the members in the order the file stores the counts; changing it would assign
  // counts to the wrong members.
  std::uint32_t* const fields[] = {&header.isUtCount, &header.isStdCount, &header.leapCount,
                                   &header.timeCount, &header.typeCount,  &header.charCount};
  for (std::uint32_t* field : fields) {
    const auto value = reader.U32();
    if (!value) return std::nullopt;
    *field = *value;
  }
  return header;
}

// Seconds east of UTC that a zone file allows (more than -25 h, less than 26 h).
constexpr std::int32_t kMinUtcOffset = -89999;
constexpr std::int32_t kMaxUtcOffset = 93599;

// The signed UTC offset at the start of a six-byte local time type record.
std::int32_t UtcOffsetOfType(std::string_view entry) noexcept {
  // The bytes are gathered unsigned, so that shifting into the top bit is well defined, and given
  // a sign only at the end: FF FF C7 C0 becomes -14400, four hours west.
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) bits = (bits << 8) | static_cast<unsigned char>(entry[i]);
  return static_cast<std::int32_t>(bits);
}

// The offset in force after the last transition of one data block, as a rule without daylight saving.
std::optional<ZoneRule> LastOffsetOfBlock(ByteReader& reader, const TzifHeader& header, unsigned timeSize) {
  // The sizes are computed in 64 bits because a 32-bit count times 8 could wrap and slip past the
  // length check below.
  const std::uint64_t times = std::uint64_t{header.timeCount} * timeSize;
  const std::uint64_t indices = header.timeCount;
  const std::uint64_t types = std::uint64_t{header.typeCount} * 6;
  // What follows the type records: name characters, leap second entries of a time plus a 4-byte
  // correction, and two lists of one-byte flags.
  const std::uint64_t rest =
      header.charCount + std::uint64_t{header.leapCount} * (timeSize + 4) + header.isStdCount + header.isUtCount;
  // This single check covers the reads that follow, so each Take below returns its full length. At
  // least one type is required because type 0 serves a block without transitions.
  if (header.typeCount == 0 || times + indices + types + rest > reader.Remaining()) return std::nullopt;
  // The times themselves are not needed: transitions are stored in ascending order, so the last
  // index names the type in force at the end.
  reader.Skip(times);
  const std::string_view indexBytes = reader.Take(static_cast<std::size_t>(indices));
  const std::string_view typeBytes = reader.Take(static_cast<std::size_t>(types));
  const std::string_view chars = reader.Take(header.charCount);
  // Moves the reader exactly past the block, where ParseZoneFile expects the second header or the
  // footer.
  reader.Skip(rest - header.charCount);

  for (const char index : indexBytes) {
    if (static_cast<unsigned char>(index) >= header.typeCount) return std::nullopt;
  }
  // An offset outside the range zone files may hold makes the whole file invalid; -2^31 would
  // not even survive the change of sign.
  for (std::size_t at = 0; at < typeBytes.size(); at += 6) {
    const std::int32_t offset = UtcOffsetOfType(typeBytes.substr(at, 6));
    if (offset < kMinUtcOffset || offset > kMaxUtcOffset) return std::nullopt;
  }
  // The index byte goes through unsigned char, since a plain char could turn types above 127
  // negative. Without transitions the first type applies.
  const unsigned type = indexBytes.empty() ? 0u : static_cast<unsigned char>(indexBytes.back());
  const std::string_view entry = typeBytes.substr(std::size_t{type} * 6, 6);
  // A type record is four bytes of offset, a daylight flag and, as its last byte, the start of the
  // name within the characters.
  const unsigned nameIndex = static_cast<unsigned char>(entry[5]);
  ZoneRule rule;
  // Changes from seconds east to seconds west: 3600 in the file for an hour ahead of UTC becomes
  // -3600.
  rule.standardOffset = -UtcOffsetOfType(entry);
  // The name runs to its zero byte, or to the end of the characters if there is none. A start
  // beyond the characters gives an empty name and does not reject the file.
  rule.standardName = nameIndex < chars.size()
                          ? std::string(chars.substr(nameIndex).substr(0, chars.substr(nameIndex).find('\0')))
                          : std::string();
  return rule;
}

}  // namespace

// A file of version 2 or later holds its data twice, first with 4-byte times and then with 8-byte
// ones, and ends with a rule text. The first block must be read even then, because its length
// decides where the second header starts.
std::optional<ZoneRule> ParseZoneFile(std::string_view bytes) {
  ByteReader reader(bytes);
  auto header = ReadHeader(reader);
  if (!header) return std::nullopt;
  auto lastOffset = LastOffsetOfBlock(reader, *header, 4);
  // The version is a character; version 1 files store a zero byte there, which also compares below
  // '2'.
  if (!lastOffset || header->version < '2') return lastOffset;

  header = ReadHeader(reader);
  if (!header) return lastOffset;
  lastOffset = LastOffsetOfBlock(reader, *header, 8);
  if (!lastOffset) return std::nullopt;
  // The footer: "\n" rule "\n"; an empty rule means none.
  const std::string_view rest = reader.Rest();
  if (rest.size() >= 2 && rest[0] == '\n') {
    const std::size_t end = rest.find('\n', 1);
    // The text between the line ends must not be empty. A rule the parser refuses falls through to
    // the last offset, just like a missing footer.
    if (end != std::string_view::npos && end > 1) {
      if (auto rule = ParsePosixRule(rest.substr(1, end - 1))) return rule;
    }
  }
  return lastOffset;
}

namespace {

// Refuses an empty name and a name with ".." as one of its components, so that a relative name
// stays a path below the zone directory. Dots inside a longer component, as in "a..b", are
// accepted.
bool IsSafeZoneName(std::string_view name) noexcept {
  if (name.empty()) return false;
  std::size_t start = 0;
  // A name without a further slash makes end the length, so start becomes length + 1 and the loop
  // stops. The "<=" also lets the empty part after a trailing slash be visited.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<ZoneRule> LoadNamedZone(std::string_view name) {
  if (!name.empty() && name.front() == '/') return LoadZoneFile(std::string(name));
  if (!IsSafeZoneName(name)) return std::nullopt;
  return LoadZoneFile(kZoneDirectory + std::string(name));
}

// ---------------------------------------------------------------------------
// Windows form
// ---------------------------------------------------------------------------


SYSTEMTIME FixedDate(std::int64_t localSeconds) noexcept {
  // Rounding down keeps the remaining time of day within 0-86399 even when the total is negative.
  const std::int64_t days = FloorDiv(localSeconds, kSecondsPerDay);
  return SystemTimeOfDay(days, localSeconds - days * kSecondsPerDay);
}

// The occurrence of a rule date that falls in calendar `year`. A time of day beyond the day can
// carry a year's transition into its neighbour, and the neighbour's into this one.
std::int64_t OccurrenceInYear(const RuleDate& date, int year) noexcept {
  const std::int64_t start = DaysFromCivil(year, 1, 1) * kSecondsPerDay;
  const std::int64_t end = DaysFromCivil(year + 1, 1, 1) * kSecondsPerDay;
  // For "J365/25" the rule date of a year is 01:00 on January 1 of the next, which is past the
  // end. The previous year's date is then tried and lands at 01:00 on January 1 of this year.
  const std::int64_t own = RuleDateLocalSeconds(date, year);
  if (own >= start && own < end) return own;
  const std::int64_t neighbour = RuleDateLocalSeconds(date, own < start ? year + 1 : year - 1);
  // When the neighbour's date misses the year too, the year's own date is returned although it
  // lies outside.
  return neighbour >= start && neighbour < end ? neighbour : own;
}

// The recurring form holds a time of day within one day only, so 24:00 exactly (86400) already
// takes the fixed date.
SYSTEMTIME WindowsDate(const RuleDate& date, int year) noexcept {
  if (date.form != RuleDate::Form::MonthWeekDay || date.seconds < 0 || date.seconds >= kSecondsPerDay)
    return FixedDate(OccurrenceInYear(date, year));
  // wYear stays 0, which marks the recurring form; wDay then holds the week number 1-5 and not a
  // day of the month. TransitionLocalSeconds reads it back the same way.
  SYSTEMTIME out{};
  out.wMonth = static_cast<WORD>(date.month);
  out.wDayOfWeek = static_cast<WORD>(date.weekday);
  out.wDay = static_cast<WORD>(date.week);
  out.wHour = static_cast<WORD>(date.seconds / 3600);
  out.wMinute = static_cast<WORD>(date.seconds / 60 % 60);
  out.wSecond = static_cast<WORD>(date.seconds % 60);
  return out;
}

void CopyName(std::string_view name, WCHAR (&target)[32]) {
  const std::u16string wide = Utf8ToUtf16(name);
  // At most 31 units are copied, which leaves the last element for the terminator.
  const std::size_t count = std::min<std::size_t>(wide.size(), 31);
  std::copy_n(wide.begin(), count, target);
  target[count] = u'\0';
}

// True when daylight saving covers the whole of `year` (rules such as "EST5EDT,0/0,J365/25").
bool DaylightAllYear(const ZoneRule& rule, int year) noexcept {
  // For "EST5EDT,0/0,J365/25" daylight saving starts exactly at the start of the year and ends at
  // 25:00 on December 31, 3600 seconds into the next. The offsets differ by 18000 - 14400 = 3600,
  // so the end just reaches the next year's start.
  const std::int64_t yearStart = DaysFromCivil(year, 1, 1) * kSecondsPerDay;
  const std::int64_t nextYearStart = DaysFromCivil(year + 1, 1, 1) * kSecondsPerDay;
  // The end is stated in daylight time; the next year starts at midnight standard time.
  return RuleDateLocalSeconds(rule.toDaylight, year) <= yearStart &&
         RuleDateLocalSeconds(rule.toStandard, year) >= nextYearStart + (rule.standardOffset - rule.daylightOffset);
}

}  // namespace

// Reads name and offset, then optionally a daylight name, its offset and two dates, and must reach
// the end of the text. Trailing characters or one date without the other refuse the whole rule.
std::optional<ZoneRule> ParsePosixRule(std::string_view text) {
  RuleParser parser(text);
  ZoneRule rule;
  auto standardName = parser.Name();
  auto standardOffset = standardName ? parser.Time(24) : std::nullopt;
  if (!standardOffset) return std::nullopt;
  rule.standardName = std::move(*standardName);
  rule.standardOffset = *standardOffset;
  if (parser.AtEnd()) return rule;

  auto daylightName = parser.Name();
  if (!daylightName) return std::nullopt;
  rule.hasDaylight = true;
  rule.daylightName = std::move(*daylightName);
  // Daylight time is one hour ahead unless stated, and ahead means a smaller offset west of UTC:
  // 18000 for EST5 gives 14400 for EDT.
  rule.daylightOffset = rule.standardOffset - kHour;
  if (parser.PeekOffsetStart()) {
    const auto offset = parser.Time(24);
    if (!offset) return std::nullopt;
    rule.daylightOffset = *offset;
  }
  if (parser.AtEnd()) {
    // No dates: the United States rule, as the C library assumes.
    rule.toDaylight = RuleDate{RuleDate::Form::MonthWeekDay, 3, 2, 0, 0, 7200};
    // The first Sunday of November at 02:00, in daylight time. The values follow the member order
    // of RuleDate, so reordering that struct would break both initializers.
    rule.toStandard = RuleDate{RuleDate::Form::MonthWeekDay, 11, 1, 0, 0, 7200};
    return rule;
  }
  if (!parser.Take(',')) return std::nullopt;
  auto toDaylight = parser.Date();
  if (!toDaylight || !parser.Take(',')) return std::nullopt;
  auto toStandard = parser.Date();
  if (!toStandard || !parser.AtEnd()) return std::nullopt;
  rule.toDaylight = *toDaylight;
  rule.toStandard = *toStandard;
  return rule;
}

std::optional<ZoneRule> LoadZoneFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  // The last, partial read sets the stream to failed but still delivers bytes, which gcount
  // reveals. The next read delivers none and ends the loop.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > kMaxZoneFileSize) return std::nullopt;
  }
  return ParseZoneFile(bytes);
}

// A leading colon allows only a zone file. Without it the file is tried first, so a text that is
// both a zone file name and a valid rule, such as "EST5EDT", takes the file's rule when that file
// exists.
std::optional<ZoneRule> FindZone(std::string_view name) {
  if (!name.empty() && name.front() == ':') return LoadNamedZone(name.substr(1));
  if (auto zone = LoadNamedZone(name)) return zone;
  return ParsePosixRule(name);
}

// Null and the empty string differ: null reads the system's local zone, while an empty string
// matches neither a file nor a rule and ends as UTC.
ZoneRule ResolveZone(const char* tz) {
  if (tz == nullptr) return LoadZoneFile("/etc/localtime").value_or(UtcRule());
  return FindZone(tz).value_or(UtcRule());
}

// Windows counts in minutes, also west of UTC, so the sign carries over: -7200 for "EET-2" becomes
// a Bias of -120. Seconds that do not fill a minute are dropped.
TIME_ZONE_INFORMATION ToWindowsForm(const ZoneRule& rule, int year) {
  TIME_ZONE_INFORMATION zone{};
  zone.Bias = rule.standardOffset / 60;
  CopyName(rule.standardName, zone.StandardName);
  // The transition months stay 0 here and in the all-year case, which IsDaylightTime takes as a
  // zone without daylight saving.
  if (!rule.hasDaylight) {
    CopyName(rule.standardName, zone.DaylightName);
    return zone;
  }
  if (DaylightAllYear(rule, year)) {
    zone.Bias = rule.daylightOffset / 60;
    CopyName(rule.daylightName, zone.StandardName);
    CopyName(rule.daylightName, zone.DaylightName);
    return zone;
  }
  CopyName(rule.daylightName, zone.DaylightName);
  // The bias is relative to Bias: (14400 - 18000) / 60 = -60 for EST5EDT. StandardBias stays 0.
  zone.DaylightBias = (rule.daylightOffset - rule.standardOffset) / 60;
  zone.DaylightDate = WindowsDate(rule.toDaylight, year);
  zone.StandardDate = WindowsDate(rule.toStandard, year);
  return zone;
}

bool IsDaylightUnderRule(const ZoneRule& rule, std::int64_t seconds, bool isUtc) noexcept {
  if (!rule.hasDaylight) return false;
  // For UTC input the standard offset gives a local year that can be off by one near New Year
  // while daylight time is in force; the range of rule years below allows for that.
  const int year = CivilFromDays(FloorDiv(isUtc ? seconds - rule.standardOffset : seconds, kSecondsPerDay)).year;
  if (DaylightAllYear(rule, year)) return true;
  // The latest transition at or before `seconds` decides. A time of day of up to 167 hours
  // carries a year's transition into the next year, where it may come after that year's own,
  // so the transitions of two years back count too. At equal local times the one that comes
  // later in UTC is the later.
  bool daylight = false;
  std::int64_t latest = std::numeric_limits<std::int64_t>::min();
  const auto consider = [&](std::int64_t at, bool toDaylight) {
    // The ">=" lets the transition considered last win a tie, so the order of the calls below
    // matters.
    if (at <= seconds && at >= latest) {
      latest = at;
      daylight = toDaylight;
    }
  };
  for (int ruleYear = year - 2; ruleYear <= year + 1; ++ruleYear) {
    const std::int64_t localToDaylight = RuleDateLocalSeconds(rule.toDaylight, ruleYear);
    const std::int64_t localToStandard = RuleDateLocalSeconds(rule.toStandard, ruleYear);
    // Each transition is stated in the local time of the period it ends.
    const std::int64_t utcToDaylight = localToDaylight + rule.standardOffset;
    // With EST5EDT the change at 02:00 local to daylight time happens at 07:00 UTC, and the change
    // back at 02:00 at 06:00 UTC.
    const std::int64_t utcToStandard = localToStandard + rule.daylightOffset;
    // Candidates are compared on the caller's own clock. With local input, 01:30 on the day that
    // daylight time ends at 02:00 occurs twice and is answered as daylight time.
    const std::int64_t toDaylight = isUtc ? utcToDaylight : localToDaylight;
    const std::int64_t toStandard = isUtc ? utcToStandard : localToStandard;
    if (utcToDaylight <= utcToStandard) {
      consider(toDaylight, true);
      consider(toStandard, false);
    } else {
      consider(toStandard, false);
      consider(toDaylight, true);
    }
  }
  return daylight;
}

std::int64_t TransitionLocalSeconds(const SYSTEMTIME& rule, int year) noexcept {
  // Fields out of range are pulled to the nearest valid value, so even a malformed date yields
  // some day; February 30, 2023 becomes February 28.
  const int month = std::clamp<int>(rule.wMonth, 1, 12);
  std::int64_t days = 0;
  if (rule.wYear != 0) {
    // A fixed date happens once, in its own year.
    year = rule.wYear;
    days = DaysFromCivil(year, month, std::clamp<int>(rule.wDay, 1, DaysInMonth(year, month)));
  } else {
    const std::int64_t first = DaysFromCivil(year, month, 1);
    const int week = std::clamp<int>(rule.wDay, 1, 5);
    // The same search as in RuleDateLocalSeconds, with the weekday reduced modulo 7 so that the
    // sum before the outer modulo cannot be negative.
    std::int64_t day = first + (rule.wDayOfWeek % 7 - WeekdayFromDays(first) + 7) % 7 + 7 * (week - 1);
    const std::int64_t last = first + DaysInMonth(year, month) - 1;
    while (day > last) day -= 7;
    days = day;
  }
  return days * kSecondsPerDay + rule.wHour * 3600 + rule.wMinute * 60 + rule.wSecond;
}

// Looks at the two transitions of one year only, so the caller passes the year that `seconds`
// falls in.
bool IsDaylightTime(const TIME_ZONE_INFORMATION& zone, int year, std::int64_t seconds, bool isUtc) noexcept {
  if (zone.DaylightDate.wMonth == 0 || zone.StandardDate.wMonth == 0) return false;
  std::int64_t toDaylight = TransitionLocalSeconds(zone.DaylightDate, year);
  std::int64_t toStandard = TransitionLocalSeconds(zone.StandardDate, year);
  if (isUtc) {
    // Each transition is stated in the local time of the period it ends.
    toDaylight += std::int64_t{zone.Bias + zone.StandardBias} * 60;
    // For EST5EDT this adds (300 - 60) * 60 = 14400 seconds.
    toStandard += std::int64_t{zone.Bias + zone.DaylightBias} * 60;
  }
  // Daylight saving within one calendar year, as in the northern hemisphere. The start belongs to
  // the period and the end does not.
  if (toDaylight < toStandard) return toDaylight <= seconds && seconds < toStandard;
  // Otherwise daylight saving spans New Year, as with a start in October and an end in April, and
  // the standard period is the one inside the year.
  return !(toStandard <= seconds && seconds < toDaylight);
}

}  // namespace pal::detail
