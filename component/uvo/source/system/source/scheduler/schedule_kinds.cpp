/*
 * Works out when a schedule next fires, renders it as text, and checks a time against a set of
 * conditions. For a fire time, VisitSchedule turns the described object into its concrete kind,
 * and Rule picks a base time and passes it to that kind's PlainRule. Candidates come from the
 * kind's own fixed time, from grid arithmetic or from stepping through calendar days, and Rules
 * narrows them to the allowed dates, days and daily window. Times are absolute tick counts, which
 * Calendar turns into wall-clock fields and back. Nothing is kept between calls: now, last
 * delivery and start come from the caller.
 */
#include "scheduler/schedule_kinds.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/text/digits.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <type_traits>

namespace uvo::scheduler {
namespace {

using datetime::kTicksPerDay;
using datetime::kTicksPerMinute;
using datetime::kTicksPerSecond;
using datetime::TimeStamp;

constexpr const char* kFile = "component/uvo/source/system/source/scheduler/schedule_kinds";

constexpr std::uint32_t kSecondsPerDay = 86400;
constexpr std::uint32_t kEveryWeekDay = 0x7F;
constexpr std::uint32_t kEveryMonthDay = 0x7FFFFFFF;
// Bounds the searches, so masks that match no day end in "none" instead of looping for ever; 367
// steps reach past the same date a year later, even across a leap day.
constexpr unsigned kMaxDaySteps = 367;
constexpr std::uint64_t kWalkSpan = kMaxDaySteps * kTicksPerDay;
// The last time the calendar conversions accept.
constexpr std::uint64_t kLastTime = 0x7FFFFFFFFFFFFFFFull;
// Daylight-saving shifts are at most two hours: where the bias changes shortly before the next window, a
// grid walk that jumps towards it stops this far ahead, so a repeated or skipped hour never makes it
// skip a point.
constexpr std::uint64_t kJumpMargin = 3 * 60 * kTicksPerMinute;

// Clamps at kTimeNotSet, where a plain sum could wrap round to a small time and look overdue.
std::uint64_t AddSaturated(std::uint64_t time, std::uint64_t ticks) noexcept {
  return ticks > kTimeNotSet - time ? kTimeNotSet : time + ticks;
}

// A negative count becomes a huge unsigned number, and the modulo addition then subtracts: -60
// minutes moves the time one hour back.
std::uint64_t ShiftByMinutes(std::uint64_t time, std::int64_t minutes) noexcept {
  return time + static_cast<std::uint64_t>(minutes * static_cast<std::int64_t>(kTicksPerMinute));
}

struct Date {
  unsigned year;
  unsigned month;    // 1-12
  unsigned day;      // 1-31
  unsigned weekDay;  // 0 Monday ... 6 Sunday, the bit of the week-day masks
};

Date NextDay(Date date) noexcept {
  date.weekDay = (date.weekDay + 1) % 7;
  // DaysInMonth is given a zero-based month. From 31 December the day passes 31, the month becomes
  // 13 and wraps to 1, and the year goes up.
  if (++date.day > datetime::DaysInMonth(date.month - 1, date.year)) {
    date.day = 1;
    if (++date.month > 12) {
      date.month = 1;
      ++date.year;
    }
  }
  return date;
}

// Bit 0 is Monday in one mask and day 1 in the other, so Wednesday the 15th needs bit 2 of
// weekMask and bit 14 of monthMask.
bool DayInMasks(const Date& date, std::uint32_t weekMask, std::uint32_t monthMask) noexcept {
  return ((weekMask >> date.weekDay) & 1u) != 0 && ((monthMask >> (date.day - 1)) & 1u) != 0;
}

// The first day after `date` in both masks, within a year and a day.
std::optional<Date> DayStep(Date date, std::uint32_t weekMask, std::uint32_t monthMask) noexcept {
  for (unsigned step = 0; step < kMaxDaySteps; ++step) {
    date = NextDay(date);
    if (DayInMasks(date, weekMask, monthMask)) return date;
  }
  return std::nullopt;
}

struct Fields {
  Date date;
  unsigned hour;
  unsigned minute;
  unsigned second;
  unsigned milliseconds;
  std::uint32_t TimeOfDay() const noexcept { return hour * 3600 + minute * 60 + second; }
};

// Calendar quantities of a schedule: read in UTC, or in local time with the bias in force at each instant.
class Calendar {
 public:
  explicit Calendar(bool utc) noexcept : utc_(utc) {}

  Fields Explode(std::uint64_t time) const {
    SYSTEMTIME wall{};
    if (utc_) {
      datetime::FileTimeToSystemTime(TimeStamp(time), wall);
    } else {
      bool daylight = false;
      datetime::UtcToLocal(TimeStamp(time), wall, daylight);
    }
    // SYSTEMTIME counts week days from Sunday as 0; adding 6 modulo 7 makes Monday 0 and Sunday 6,
    // as the masks expect.
    return Fields{{wall.wYear, wall.wMonth, wall.wDay, (wall.wDayOfWeek + 6u) % 7u},
                  wall.wHour,
                  wall.wMinute,
                  wall.wSecond,
                  wall.wMilliseconds};
  }

  // The instant of `secondsOfDay` on `date`; 86400 and above is the next midnight.
  std::uint64_t Compose(const Date& date, std::uint32_t secondsOfDay) const {
    // A window ending at 86400 would need hour 24, which SYSTEMTIME cannot hold.
    if (secondsOfDay >= kSecondsPerDay) return Compose(NextDay(date), 0);
    SYSTEMTIME wall{};
    wall.wYear = static_cast<WORD>(date.year);
    wall.wMonth = static_cast<WORD>(date.month);
    wall.wDay = static_cast<WORD>(date.day);
    wall.wHour = static_cast<WORD>(secondsOfDay / 3600);
    wall.wMinute = static_cast<WORD>(secondsOfDay / 60 % 60);
    wall.wSecond = static_cast<WORD>(secondsOfDay % 60);
    TimeStamp value;
    datetime::SystemTimeToFileTime(wall, value);
    if (utc_) return value.Value();
    bool daylight = true;
    // The bias is what must be added to local time to get UTC: at UTC+1 it is -60, so 09:00
    // becomes 08:00. The third argument is false because value still holds wall time, while BiasAt
    // passes true for an absolute time.
    return ShiftByMinutes(value.Value(), datetime::GetTimeZoneBias(value, date.year, false, daylight));
  }

  std::uint64_t Midnight(std::uint64_t time) const { return Compose(Explode(time).date, 0); }

  bool BiasChangesBetween(std::uint64_t from, std::uint64_t to) const { return !utc_ && BiasAt(from) != BiasAt(to); }

 private:
  static std::int64_t BiasAt(std::uint64_t time) {
    datetime::ExplodedTime fields{};
    const TimeStamp value(time);
    value.Explode(fields);
    bool daylight = true;
    return datetime::GetTimeZoneBias(value, fields.year, true, daylight);
  }

  bool utc_;
};

struct Range {
  std::uint64_t start = 0;          // inclusive
  std::uint64_t end = kTimeNotSet;  // exclusive
};

// One schedule's conditions and calendar, with the times it was asked for.
class Rules {
 public:
  // Keeps references to the schedule and its conditions, so the schedule must outlive the Rules
  // built on it.
  Rules(const ScheduleBase& schedule, std::uint64_t now, std::uint64_t last, std::uint64_t start)
      : schedule_(schedule),
        conditions_(schedule.conditions),
        calendar_(schedule.timeType != 0),
        now_(now),
        last_(last),
        start_(start) {}

  const Calendar& calendar() const noexcept { return calendar_; }
  std::uint64_t now() const noexcept { return now_; }
  std::uint64_t last() const noexcept { return last_; }
  std::uint64_t start() const noexcept { return start_; }
  bool HasConditions() const noexcept { return conditions_.duration != 0; }
  bool CatchUp() const noexcept { return (schedule_.flags & 0x01) != 0; }
  bool Delivered() const noexcept { return IsTime(last_); }

  // The first step of every rule: nothing follows the end of the allowed range.
  bool RangeHasEnded() const noexcept {
    return HasConditions() && IsTime(conditions_.scheduleTo) && now_ >= conditions_.scheduleTo;
  }

  std::uint64_t Anchor() const noexcept {
    return HasConditions() && IsTime(conditions_.scheduleFrom) ? conditions_.scheduleFrom : start_;
  }

  // The base the catch-up rules compute from.
  std::uint64_t CatchUpBase() const noexcept { return Delivered() ? last_ : conditions_.scheduleFrom; }

  // truncate moves both limits to midnight, for the kinds that count in days. As the end is
  // exclusive, a scheduleTo of 10 March 15:00 then leaves out all of 10 March. An unset limit
  // keeps Range's default.
  Range AllowedRange(bool truncate) const {
    Range range;
    if (IsTime(conditions_.scheduleFrom))
      range.start = truncate ? calendar_.Midnight(conditions_.scheduleFrom) : conditions_.scheduleFrom;
    if (IsTime(conditions_.scheduleTo))
      range.end = truncate ? calendar_.Midnight(conditions_.scheduleTo) : conditions_.scheduleTo;
    return range;
  }

  // A window does not run past midnight: from 82800 (23:00) with a duration of 7200 gives 90000,
  // cut to 86400. The 64-bit sum keeps large values from wrapping before the cut.
  std::uint64_t WindowEnd() const noexcept {
    return std::min<std::uint64_t>(std::uint64_t{conditions_.from} + conditions_.duration, kSecondsPerDay);
  }

  bool DayAllowed(const Date& date) const noexcept {
    return DayInMasks(date, conditions_.weekDays, conditions_.monthDays);
  }

  // Tests only the day and the time of day. The date range is left to the callers: the walks stop
  // at its end, and the exact-time rule tests both ends.
  bool Inside(std::uint64_t time) const {
    const Fields fields = calendar_.Explode(time);
    const std::uint32_t timeOfDay = fields.TimeOfDay();
    return DayAllowed(fields.date) && conditions_.from <= timeOfDay && timeOfDay < WindowEnd();
  }

  // The start of `date`'s window cut to `range`; none when nothing of it is left.
  std::optional<std::uint64_t> DayWindow(const Date& date, const Range& range) const {
    const std::uint64_t begin = std::max(calendar_.Compose(date, conditions_.from), range.start);
    const std::uint64_t end = std::min(calendar_.Compose(date, static_cast<std::uint32_t>(WindowEnd())), range.end);
    if (begin < end) return begin;
    return std::nullopt;
  }

  // Gives the start of the window that holds time, or else of the next one. It may lie before
  // time, so callers take the later of the two: at 10:00 in a 09:00-11:00 window this returns
  // 09:00, and they keep 10:00.
  std::optional<std::uint64_t> WindowStart(std::uint64_t time, bool truncate) const {
    const Range range = AllowedRange(truncate);
    if (time >= range.end || conditions_.from >= kSecondsPerDay) return std::nullopt;
    const std::uint64_t t = std::max(time, range.start);
    const Fields fields = calendar_.Explode(t);
    if (DayAllowed(fields.date) && fields.TimeOfDay() < WindowEnd()) {
      if (auto today = DayWindow(fields.date, range)) return today;
    }
    const auto next = DayStep(fields.date, conditions_.weekDays, conditions_.monthDays);
    if (!next) return std::nullopt;
    // One further day is enough: if the range's end leaves nothing of its window, later days are
    // out too.
    return DayWindow(*next, range);
  }

  // The start of the next window after `time`, which lies outside every window.
  std::optional<std::uint64_t> NextWindowAfter(std::uint64_t time) const {
    if (conditions_.from >= kSecondsPerDay) return std::nullopt;
    const Fields fields = calendar_.Explode(time);
    // Relies on time being outside the windows: on an allowed day it is then either before `from`,
    // with today's window still to come, or past the end.
    if (DayAllowed(fields.date) && fields.TimeOfDay() < conditions_.from)
      return calendar_.Compose(fields.date, conditions_.from);
    const auto next = DayStep(fields.date, conditions_.weekDays, conditions_.monthDays);
    if (!next) return std::nullopt;
    return calendar_.Compose(*next, conditions_.from);
  }

  // The first point of first + k x period inside the conditions. Points outside every window are
  // skipped in jumps, so a one-second grid costs no more than a one-day one.
  std::optional<std::uint64_t> GridWalk(std::uint64_t first, std::uint64_t period, bool truncate) const {
    const std::uint64_t limit = std::min(AddSaturated(now_, kWalkSpan), AllowedRange(truncate).end);
    std::uint64_t t = first;
    while (t < limit) {
      if (Inside(t)) return t;
      const auto window = NextWindowAfter(t);
      if (!window) return std::nullopt;
      std::uint64_t target = *window;
      // The target may now lie behind t; steps is then 0 and the grid is walked point by point
      // through those hours.
      if (target > kJumpMargin && calendar_.BiasChangesBetween(target - kJumpMargin, target)) target -= kJumpMargin;
      // Rounding down keeps the jump from passing the target, and at least one step keeps the loop
      // moving. With a 7-second period at 00:00:00 and a window from 09:00, 32400 / 7 gives 4628
      // steps, to 08:59:56; the next single step lands on 09:00:03, inside.
      const std::uint64_t steps = target > t ? (target - t) / period : 0;
      t = AddSaturated(t, std::max<std::uint64_t>(steps, 1) * period);
    }
    return std::nullopt;
  }

  // The first day from `first` on, at first's time of day, in both masks and inside the conditions.
  std::optional<std::uint64_t> DayWalk(std::uint64_t first, std::uint32_t weekMask, std::uint32_t monthMask,
                                       bool truncate) const {
    const std::uint64_t limit = std::min(AddSaturated(first, kWalkSpan), AllowedRange(truncate).end);
    const Fields at = calendar_.Explode(first);
    const std::uint32_t timeOfDay = at.TimeOfDay();
    Date date = at.date;
    std::uint64_t t = first;
    while (t < limit) {
      if (Inside(t)) return t;
      // Joining the schedule's masks with those of the conditions skips days that Inside would
      // refuse anyway.
      const auto next = DayStep(date, weekMask & conditions_.weekDays, monthMask & conditions_.monthDays);
      if (!next) return std::nullopt;
      date = *next;
      // Composed afresh for each date, so the wall-clock time holds when the bias changes, which
      // adding 24 hours would not give.
      t = calendar_.Compose(date, timeOfDay);
    }
    return std::nullopt;
  }

  // The first day from `base` (or now) on whose `timeOfDay` lies ahead, in both masks.
  std::optional<std::uint64_t> CalendarNext(std::uint32_t weekMask, std::uint32_t monthMask, std::uint32_t timeOfDay,
                                            std::uint64_t base) const {
    if (timeOfDay >= kSecondsPerDay) return std::nullopt;
    std::uint64_t t = IsTime(base) ? base : now_;
    if (HasConditions() && IsTime(conditions_.scheduleFrom))
      t = std::max(t, calendar_.Midnight(conditions_.scheduleFrom));
    const Fields fields = calendar_.Explode(t);
    // Strictly earlier: at exactly 09:00:00 a 09:00 schedule moves on to its next day, so a base
    // that is the last delivery does not give the same time again.
    if (DayInMasks(fields.date, weekMask, monthMask) && fields.TimeOfDay() < timeOfDay)
      return calendar_.Compose(fields.date, timeOfDay);
    const auto next = DayStep(fields.date, weekMask, monthMask);
    if (!next) return std::nullopt;
    return calendar_.Compose(*next, timeOfDay);
  }

 private:
  const ScheduleBase& schedule_;
  const ScheduleConditions& conditions_;
  Calendar calendar_;
  std::uint64_t now_;
  std::uint64_t last_;
  std::uint64_t start_;
};

// The first point of the grid anchor + k x period after `base`, shifted by the fraction of a second
// of (base - anchor); before the anchor, its first point after it.
std::uint64_t GridNext(std::uint64_t anchor, std::uint64_t period, std::uint64_t now, std::uint64_t base) noexcept {
  // Here the anchor itself is passed over: with an anchor of 12:00 and a period of one hour the
  // result is 13:00.
  if (now < anchor || !IsTime(base)) return AddSaturated(anchor, period);
  const std::uint64_t periodSeconds = period / kTicksPerSecond;
  std::uint64_t sinceGridPoint = 0;  // whole seconds of (base - anchor), modulo the period
  if (base >= anchor) {
    // Only whole seconds enter the remainder, so base keeps its fraction. With a 60-second period
    // and a base 130.5 seconds after the anchor, 130 % 60 is 10, and base plus 50 lies 180.5
    // seconds after it. Callers refuse a zero period, which would divide by zero here.
    sinceGridPoint = (base - anchor) / kTicksPerSecond % periodSeconds;
  } else {
    // A catch-up delivery made before the anchor: the grid runs on backwards, so its missed point fires at once.
    const std::uint64_t beforeGridPoint = (anchor - base) / kTicksPerSecond % periodSeconds;
    // Zero needs its own case, or the step added below would be zero and give base again. With
    // period 60 and a base 70 seconds before the anchor, 10 becomes 50, and base plus 10 is the
    // point 60 seconds before the anchor.
    sinceGridPoint = beforeGridPoint == 0 ? 0 : periodSeconds - beforeGridPoint;
  }
  return AddSaturated(base, (periodSeconds - sinceGridPoint) * kTicksPerSecond);
}

// A kind's rule gives a time, or a code that says there is none.
struct Next {
  result_t code = sOk;
  std::uint64_t time = 0;
};

Next Found(std::uint64_t time) {
  return Next{sOk, time};
}
Next Found(const std::optional<std::uint64_t>& time) {
  return time ? Found(*time) : Next{eNotFound, 0};
}
constexpr Next kNever{eNotFound, 0};

// Every rule is written once for the base it computes from; catch-up passes the last delivery, the plain
// rule `now`. Only the plain rule walks the conditions: catch-up applies the window afterwards.
Next PlainRule(const SecondsSchedule& schedule, const Rules& rules, std::uint64_t base, bool withConditions) {
  if (schedule.periodInSeconds == 0) return kNever;
  const std::uint64_t period = std::uint64_t{schedule.periodInSeconds} * kTicksPerSecond;
  const std::uint64_t first = GridNext(rules.Anchor(), period, rules.now(), base);
  if (!withConditions) return Found(first);
  return Found(rules.GridWalk(first, period, false));
}

Next PlainRule(const DailySchedule& schedule, const Rules& rules, std::uint64_t base, bool withConditions) {
  if (schedule.periodInDays == 0) return kNever;
  const std::uint64_t period = std::uint64_t{schedule.periodInDays} * kTicksPerDay;
  // A very large day count makes the product wrap; dividing back then gives a different number,
  // and the schedule counts as one that never fires.
  if (period / kTicksPerDay != schedule.periodInDays) return kNever;
  // The grid runs from this point in fixed 24-hour days, unlike the weekly and monthly rules,
  // which compose the wall-clock time for each date.
  const std::uint64_t anchor =
      AddSaturated(rules.calendar().Midnight(rules.Anchor()), std::uint64_t{schedule.timeOfDay} * kTicksPerSecond);
  const std::uint64_t first = GridNext(anchor, period, rules.now(), base);
  if (!withConditions) return Found(first);
  return Found(rules.GridWalk(first, period, true));
}

template <class Kind>
Next CalendarRule(const Kind& schedule, const Rules& rules, std::uint64_t base, bool withConditions,
                  std::uint32_t weekMask, std::uint32_t monthMask, std::uint32_t commonMask) {
  // A schedule for Mondays (0x01) under conditions for Tuesdays (0x02) shares no bit, so no day
  // can pass; this saves walking a year of days to learn it.
  if (withConditions && commonMask == 0) return kNever;
  const auto first = rules.CalendarNext(weekMask, monthMask, schedule.timeOfDay, base);
  if (!first || !withConditions) return Found(first);
  return Found(rules.DayWalk(*first, weekMask, monthMask, true));
}

Next PlainRule(const WeeklySchedule& schedule, const Rules& rules, std::uint64_t base, bool withConditions) {
  return CalendarRule(schedule, rules, base, withConditions, schedule.weekDays, kEveryMonthDay,
                      schedule.weekDays & schedule.conditions.weekDays);
}

Next PlainRule(const MonthlySchedule& schedule, const Rules& rules, std::uint64_t base, bool withConditions) {
  return CalendarRule(schedule, rules, base, withConditions, kEveryWeekDay, schedule.monthDays,
                      schedule.monthDays & schedule.conditions.monthDays);
}

Next PlainRule(const ExactTimeSchedule& schedule, const Rules& rules, std::uint64_t, bool withConditions) {
  const std::uint64_t exact = schedule.exactTime;
  if (!IsTime(exact)) return kNever;
  // Serves the catch-up path as well as schedules without conditions. A time already past is still
  // returned until a delivery at or after it is on record, so a missed one is not lost.
  if (!withConditions) return rules.Delivered() && rules.last() >= exact ? kNever : Found(exact);
  const Range range = rules.AllowedRange(false);
  if (exact >= rules.now() && range.start <= exact && exact < range.end && rules.Inside(exact)) return Found(exact);
  return kNever;
}

Next PlainRule(const OnStartSchedule& schedule, const Rules& rules, std::uint64_t, bool withConditions) {
  const std::uint64_t due = AddSaturated(rules.start(), std::uint64_t{schedule.delayInSeconds} * kTicksPerSecond);
  // A last delivery earlier than due does not count, so a later start makes the schedule due
  // again. The separate code tells a schedule that has run from one whose conditions leave no
  // time.
  if (rules.Delivered() && rules.last() >= due) return Next{eAlreadyDone, 0};
  if (!withConditions) return Found(due);
  const auto window = rules.WindowStart(due, false);
  if (!window) return kNever;
  return Found(std::max(due, *window));
}

// Must agree with the truncate argument that each kind's PlainRule passes on, so that catch-up
// sees the same date range.
template <class Kind>
constexpr bool kTruncatesRange = std::is_same_v<Kind, DailySchedule> || std::is_same_v<Kind, WeeklySchedule> ||
                                 std::is_same_v<Kind, MonthlySchedule>;

template <class Kind>
Next Rule(const Kind& schedule, const Rules& rules) {
  if (rules.RangeHasEnded()) return kNever;
  if (!rules.CatchUp()) return PlainRule(schedule, rules, rules.now(), rules.HasConditions());
  Next next = PlainRule(schedule, rules, rules.CatchUpBase(), false);
  if (next.code != sOk || !rules.HasConditions()) return next;
  // A missed time is raised to now, then to the window. For an hourly schedule last delivered at
  // 08:00, with now at 12:30 and a window from 14:00 to 16:00, 09:00 becomes 12:30 and then 14:00.
  // The result need not be a grid point.
  next.time = std::max(next.time, rules.now());
  const auto window = rules.WindowStart(next.time, kTruncatesRange<Kind>);
  if (!window) return kNever;
  next.time = std::max(next.time, *window);
  return next;
}

// The line is a parameter so that the exception names the check that failed, not this helper.
[[noreturn]] void ThrowMismatch(std::int32_t line) {
  throw InvalidArgumentException(kFile, line, u"Containted serializable doesn`t match the requested one");
}

template <class Kind>
const Kind& As(const ScheduleBase* schedule) {
  // The case was chosen by the descriptor alone, so the object's real type is checked before it is
  // used as that kind.
  const auto* kind = dynamic_cast<const Kind*>(schedule);
  if (kind == nullptr) ThrowMismatch(__LINE__);
  return *kind;
}

// Calls `visit` with the schedule as the kind its descriptor names; any other kind comes as ScheduleBase.
template <class Visitor>
decltype(auto) VisitSchedule(const detail::DescribedObjectPtr& schedule, Visitor&& visit) {
  if (!schedule || schedule.descriptor() == nullptr) ThrowMismatch(__LINE__);
  const auto* base = static_cast<const ScheduleBase*>(schedule.get());
  // A new kind needs a case here, a PlainRule overload and a TextOf overload; without the case it
  // arrives as ScheduleBase and gets no fire time. visit must return the same type for each kind,
  // as the return type is deduced.
  switch (schedule.descriptor()->serializationId) {
    case SecondsSchedule::SerializationId:
      return visit(As<SecondsSchedule>(base));
    case OnStartSchedule::SerializationId:
      return visit(As<OnStartSchedule>(base));
    case ExactTimeSchedule::SerializationId:
      return visit(As<ExactTimeSchedule>(base));
    case DailySchedule::SerializationId:
      return visit(As<DailySchedule>(base));
    case WeeklySchedule::SerializationId:
      return visit(As<WeeklySchedule>(base));
    case MonthlySchedule::SerializationId:
      return visit(As<MonthlySchedule>(base));
    default:
      return visit(*base);
  }
}

// --- Text forms -------------------------------------------------------------------------------------

void AppendDateText(std::string& text, std::uint64_t time, bool utc) {
  if (!IsTime(time)) {
    text += "<not set>";
    return;
  }
  const Fields fields = Calendar(utc).Explode(time);
  char buffer[64];
  // The values come from 16-bit SYSTEMTIME members, so seven numbers of up to five digits and six
  // separators make at most 41 characters, and length stays within the buffer.
  const int length =
      std::snprintf(buffer, sizeof buffer, "%04u.%02u.%02u %02u:%02u:%02u.%03u", fields.date.year, fields.date.month,
                    fields.date.day, fields.hour, fields.minute, fields.second, fields.milliseconds);
  text.append(buffer, static_cast<std::size_t>(length));
  if (utc) text += " GMT";
}

void AppendTimeOfDay(std::string& text, std::uint32_t timeOfDay) {
  char buffer[32];
  // Values are not range-checked: 90000 prints as 25:00:00. Even the largest 32-bit value fits the
  // buffer.
  const int length =
      std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", timeOfDay / 3600, timeOfDay / 60 % 60, timeOfDay % 60);
  text.append(buffer, static_cast<std::size_t>(length));
}

void AppendBaseText(std::string& text, const ScheduleBase& schedule) {
  const bool utc = schedule.timeType != 0;
  const ScheduleConditions& conditions = schedule.conditions;
  text += "{flags: 0x";
  text::AppendHex(text, schedule.flags, text::HexCase::Lower);
  text += ", count: ";
  text::AppendDecimal(text, schedule.executionCount);
  text += ", postpone: ";
  text::AppendDecimal(text, schedule.postponeTime);
  text += ", time type: ";
  text::AppendDecimal(text, static_cast<std::int32_t>(schedule.timeType));
  text += ", conditions: ";
  if (conditions.duration == 0) {
    text += "<not set>";
  } else {
    text += "{from: ";
    text::AppendDecimal(text, conditions.from);
    text += ", duration: ";
    text::AppendDecimal(text, conditions.duration);
    text += ", week days: 0x";
    text::AppendHex(text, conditions.weekDays, text::HexCase::Lower);
    text += ", month days: 0x";
    text::AppendHex(text, conditions.monthDays, text::HexCase::Lower);
    text += ", from date: ";
    AppendDateText(text, conditions.scheduleFrom, utc);
    text += ", to date: ";
    AppendDateText(text, conditions.scheduleTo, utc);
    text += "}";
  }
  text += "}";
}

struct TextOf {
  std::string operator()(const SecondsSchedule& schedule) const {
    std::string text = "SecondsSchedule{period: ";
    text::AppendDecimal(text, schedule.periodInSeconds);
    text += "sec. ";
    return Close(text, schedule);
  }
  std::string operator()(const OnStartSchedule& schedule) const {
    std::string text = "OnStartSchedule{delay: ";
    text::AppendDecimal(text, schedule.delayInSeconds);
    text += "sec. ";
    return Close(text, schedule);
  }
  std::string operator()(const ExactTimeSchedule& schedule) const {
    std::string text = "ExactTimeSchedule{exact time: ";
    AppendDateText(text, schedule.exactTime, schedule.timeType != 0);
    text += " ";
    return Close(text, schedule);
  }
  std::string operator()(const DailySchedule& schedule) const {
    std::string text = "DailySchedule{period: ";
    text::AppendDecimal(text, schedule.periodInDays);
    text += "days, time: ";
    AppendTimeOfDay(text, schedule.timeOfDay);
    text += " ";
    return Close(text, schedule);
  }
  std::string operator()(const WeeklySchedule& schedule) const {
    return DaysText("WeeklySchedule{week days: 0x", schedule.weekDays, schedule);
  }
  std::string operator()(const MonthlySchedule& schedule) const {
    return DaysText("MonthlySchedule{month days: 0x", schedule.monthDays, schedule);
  }
  // Reached through VisitSchedule's default case; the known kinds match their own overloads
  // exactly.
  std::string operator()(const ScheduleBase& schedule) const {
    std::string text = "<unknown schedule type>";
    AppendBaseText(text, schedule);
    return text;
  }

  // The weekly and monthly kinds: a mask of days and a time of day.
  template <class Kind>
  static std::string DaysText(const char* head, std::uint32_t days, const Kind& schedule) {
    std::string text = head;
    text::AppendHex(text, days, text::HexCase::Lower);
    text += "days, time: ";
    AppendTimeOfDay(text, schedule.timeOfDay);
    text += " ";
    return Close(text, schedule);
  }

  static std::string Close(std::string& text, const ScheduleBase& schedule) {
    AppendBaseText(text, schedule);
    text += "}";
    // text is a reference, so a plain return would copy the string; callers do not use theirs
    // afterwards.
    return std::move(text);
  }
};

}  // namespace

result_t NextFireTime(const detail::DescribedObjectPtr& schedule, std::uint64_t now, std::uint64_t last,
                      std::uint64_t start, std::uint64_t* fireTime) {
  if (fireTime == nullptr) return eInvalidArgument;
  return Guarded([&]() -> result_t {
    return VisitSchedule(schedule, [&]<class Kind>(const Kind& kind) -> result_t {
      // ScheduleBase has no PlainRule, so Rule must not be compiled for it. The result is sFalse,
      // and fireTime is not written.
      if constexpr (std::is_same_v<Kind, ScheduleBase>) {
        return sFalse;
      } else {
        const Next next = Rule(kind, Rules(kind, now, last, start));
        if (next.code != sOk) return next.code;
        // A time past the calendar's end can never come.
        if (next.time > kLastTime) return eNotFound;
        *fireTime = next.time;
        return sOk;
      }
    });
  });
}

// Not wrapped in Guarded as NextFireTime is, so a missing object or a mismatched kind throws to
// the caller.
std::string ScheduleText(const detail::DescribedObjectPtr& schedule) {
  return VisitSchedule(schedule, TextOf{});
}

result_t CheckConditions(std::uint64_t time, const ScheduleConditions& conditions, bool utc,
                         std::uint64_t* allowedTime) {
  if (allowedTime == nullptr) return eInvalidArgument;
  if (conditions.duration == 0) {
    *allowedTime = time;
    return sOk;
  }
  return Guarded([&]() -> result_t {
    // Rules works on a schedule, so the conditions go into a temporary one, which rules then
    // refers to. The last and start arguments play no part in WindowStart.
    ScheduleBase holder;
    holder.conditions = conditions;
    holder.timeType = utc ? 1 : 0;
    const Rules rules(holder, time, kTimeNotSet, time);
    // With a window of 09:00 to 10:00 on an allowed day, 07:00 gives 09:00 and sFalse, while 09:30
    // stays as it is and gives sOk. On eNotMatched allowedTime is not written.
    const auto window = rules.WindowStart(time, false);
    if (!window) return eNotMatched;
    *allowedTime = std::max(time, *window);
    return *allowedTime == time ? sOk : sFalse;
  });
}

}  // namespace uvo::scheduler
