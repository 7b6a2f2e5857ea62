/*
 * Checks the arithmetic that decides when a schedule fires next, which times its conditions allow
 * and how it is written to the trace. Small builders fill in the schedule kinds, and tables of
 * cases pass them with a current time, a last delivery and a start time to NextFireTime.
 * CheckConditions and ScheduleText have tables of their own. Times are 64-bit tick counts in UTC,
 * even where the schedule is read in local time. The last group sets the time zone to Central
 * European time to cover both clock changes.
 */
#include "scheduler/schedule_kinds.h"

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/system/datetime/windows/datetime.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/scoped_environment.h"

namespace uvo::scheduler {
namespace {

using datetime::kTicksPerDay;
using datetime::kTicksPerHour;
using datetime::kTicksPerMillisecond;
using datetime::kTicksPerSecond;

constexpr std::uint64_t kSecond = kTicksPerSecond;
// Preloaded into output variables; finding it afterwards shows that the call wrote nothing.
constexpr std::uint64_t kUntouched = 0x1234;

// Months are given from 1 here but from 0 to SetFromFields: May is passed as 5 and handed on as 4.
std::uint64_t Utc(unsigned year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                  unsigned second = 0, unsigned milliseconds = 0) {
  datetime::TimeStamp time;
  time.SetFromFields(year, month - 1, day, hour, minute, second, milliseconds, 0);
  return time.Value();
}

// Text for failure messages. Special values are no dates and are printed as numbers. The part
// after the plus sign is the ticks below a millisecond, so two times that differ only there still
// look different.
std::string Show(std::uint64_t time) {
  if (time == kTimeNotSet || time == 0 || time == kUntouched) return std::to_string(time);
  datetime::ExplodedTime f{};
  datetime::TimeStamp(time).Explode(f);
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u+%llu", f.year, f.month + 1u, f.day, f.hour,
                f.minute, f.second, f.milliseconds, static_cast<unsigned long long>(time % kTicksPerMillisecond));
  return text;
}

// 2024-05-06 is a Monday.
const std::uint64_t kMonday = Utc(2024, 5, 6, 12);

// `from` and `duration` are seconds: 3600 and 60 open the window from 01:00:00 up to, but not
// including, 01:01:00. Bit 0 of weekDays is Monday and bit 6 Sunday; bit 0 of monthDays is the
// 1st, so the defaults allow every day. A range bound of 0 is open. A duration of 0 switches all
// the conditions off, the range included.
ScheduleConditions Window(std::uint32_t from, std::uint32_t duration, std::uint64_t scheduleFrom = 0,
                          std::uint64_t scheduleTo = 0, std::uint8_t weekDays = 0x7F,
                          std::uint32_t monthDays = 0x7FFFFFFF) {
  ScheduleConditions conditions;
  conditions.from = from;
  conditions.duration = duration;
  conditions.weekDays = weekDays;
  conditions.monthDays = monthDays;
  conditions.scheduleFrom = scheduleFrom;
  conditions.scheduleTo = scheduleTo;
  return conditions;
}

// Schedules read in UTC unless a test asks for local time.
template <class Kind>
Kind Make(const ScheduleConditions& conditions, std::uint32_t flags, std::uint32_t timeType) {
  // A timeType of 1 reads the schedule in UTC, 0 in local time.
  Kind schedule;
  schedule.conditions = conditions;
  schedule.flags = flags;
  schedule.timeType = timeType;
  return schedule;
}

SecondsSchedule Seconds(std::uint32_t period, const ScheduleConditions& conditions = {}, std::uint32_t flags = 0) {
  auto schedule = Make<SecondsSchedule>(conditions, flags, 1);
  schedule.periodInSeconds = period;
  return schedule;
}

// timeOfDay counts seconds from midnight: 36000 is 10:00.
DailySchedule Daily(std::uint32_t days, std::uint32_t timeOfDay, const ScheduleConditions& conditions = {},
                    std::uint32_t flags = 0, std::uint32_t timeType = 1) {
  auto schedule = Make<DailySchedule>(conditions, flags, timeType);
  schedule.periodInDays = days;
  schedule.timeOfDay = timeOfDay;
  return schedule;
}

// The schedule's own day mask uses the same bits as the one in the conditions, and a day must be
// in both.
WeeklySchedule Weekly(std::uint8_t weekDays, std::uint32_t timeOfDay, const ScheduleConditions& conditions = {},
                      std::uint32_t flags = 0, std::uint32_t timeType = 1) {
  auto schedule = Make<WeeklySchedule>(conditions, flags, timeType);
  schedule.weekDays = weekDays;
  schedule.timeOfDay = timeOfDay;
  return schedule;
}

// Takes no flags, so its fourth argument is the time type, where Daily and Weekly have the flags.
MonthlySchedule Monthly(std::uint32_t monthDays, std::uint32_t timeOfDay, const ScheduleConditions& conditions = {},
                        std::uint32_t timeType = 1) {
  auto schedule = Make<MonthlySchedule>(conditions, 0, timeType);
  schedule.monthDays = monthDays;
  schedule.timeOfDay = timeOfDay;
  return schedule;
}

// `time` is an absolute UTC tick count; 0 stands for no time at all.
ExactTimeSchedule Exact(std::uint64_t time, const ScheduleConditions& conditions = {}, std::uint32_t flags = 0) {
  auto schedule = Make<ExactTimeSchedule>(conditions, flags, 1);
  schedule.exactTime = time;
  return schedule;
}

OnStartSchedule OnStart(std::uint32_t delay, const ScheduleConditions& conditions = {}) {
  auto schedule = Make<OnStartSchedule>(conditions, 0, 1);
  schedule.delayInSeconds = delay;
  return schedule;
}

// Wraps the caller's object, which has to stay alive while the result is used. The descriptor
// follows from the static type, so it fits the object here; the mismatch test builds its wrapper
// by hand for that reason.
template <class Kind>
detail::DescribedObjectPtr Held(const Kind& schedule) {
  return detail::DescribedObjectPtr(const_cast<Kind*>(&schedule), DescriptorOf<Kind>());
}

// The time counts only with a success code.
struct Outcome {
  result_t code;
  std::uint64_t time;
};
Outcome At(std::uint64_t time) {
  return {sOk, time};
}
// Nothing is left to fire, now or later.
constexpr Outcome kNever{eNotFound, 0};
// Already delivered since this start; the next start makes it due again.
constexpr Outcome kNotNow{eAlreadyDone, 0};

// `last` is the time of the last delivery, with kTimeNotSet for none. `start` is the start that
// periods and delays are counted from when the conditions set no range start.
template <class Kind>
struct Case {
  const char* name;
  Kind schedule;
  std::uint64_t now;
  std::uint64_t last;
  std::uint64_t start;
  Outcome expected;
};

template <class Kind>
void ExpectCases(const std::vector<Case<Kind>>& cases) {
  for (const Case<Kind>& c : cases) {
    std::uint64_t fireTime = kUntouched;
    EXPECT_EQ(NextFireTime(Held(c.schedule), c.now, c.last, c.start, &fireTime), c.expected.code) << c.name;
    // On any other code the output must still hold its preloaded value, so a failing NextFireTime
    // that writes a time is caught as well.
    const std::uint64_t expected = c.expected.code == sOk ? c.expected.time : kUntouched;
    EXPECT_EQ(fireTime, expected) << c.name << ": " << Show(fireTime) << ", expected " << Show(expected);
  }
}

// ---------------------------------------------------------------------------
// Periodic kinds
// ---------------------------------------------------------------------------

TEST(ScheduleKinds, SecondsFollowTheirGrid) {
  // The start and, where no range start replaces it, the origin of the grid.
  const std::uint64_t s = kMonday;
  const std::uint64_t never = kTimeNotSet;
  // The next point lies strictly after now and at least one period after the origin, and it keeps
  // now's fraction of a second. With a period of 10 s, 12.3 s gives 20.3 s and exactly 20 s gives
  // 30 s. With an origin at 1 s and a period of 7 s the points are 8, 15 and 22, so 20 s gives 22
  // s. Flag 0x01 counts from the last delivery instead: 20 s gives 30 s although now is 95 s. With
  // conditions such a past point is moved up to now, then on to the next window.
  ExpectCases<SecondsSchedule>({
      {"fraction of now kept", Seconds(10), s + 123 * kSecond / 10, never, s, At(s + 203 * kSecond / 10)},
      {"on a grid point", Seconds(10), s + 20 * kSecond, never, s, At(s + 30 * kSecond)},
      {"before the start", Seconds(10), s - 5 * kSecond, never, s, At(s + 10 * kSecond)},
      {"anchor ahead fires one period after it", Seconds(10, Window(0, 86400, s + 100 * kSecond)), s + 5 * kSecond,
       never, s, At(s + 110 * kSecond)},
      {"anchor is the range start", Seconds(7, Window(0, 86400, s + 1 * kSecond)), s + 20 * kSecond, never, s,
       At(s + 22 * kSecond)},
      {"zero period", Seconds(0), s, never, s, kNever},
      {"catch-up from a delivery periods ago", Seconds(10, {}, 0x01), s + 95 * kSecond, s + 20 * kSecond, s,
       At(s + 30 * kSecond)},
      {"catch-up keeps the delivery's fraction", Seconds(10, {}, 0x01), s + 95 * kSecond, s + 215 * kSecond / 10, s,
       At(s + 305 * kSecond / 10)},
      {"catch-up from a delivery before the start", Seconds(10, {}, 0x01), s + 95 * kSecond, s - kTicksPerDay, s,
       At(s - kTicksPerDay + 10 * kSecond)},
      {"catch-up before the start keeps the fraction", Seconds(10, {}, 0x01), s + 95 * kSecond, s - 155 * kSecond / 10,
       s, At(s - 105 * kSecond / 10)},
      {"catch-up never delivered", Seconds(10, {}, 0x01), s + 95 * kSecond, never, s, At(s + 10 * kSecond)},
      {"catch-up with conditions is not in the past", Seconds(10, Window(0, 86400, s), 0x01), s + 95 * kSecond,
       s + 20 * kSecond, s, At(s + 95 * kSecond)},
      {"catch-up waits for the window", Seconds(10, Window(3600, 60, s), 0x01), s + 95 * kSecond, s + 20 * kSecond, s,
       At(Utc(2024, 5, 7, 1))},
  });
}

// Grid points that the conditions refuse are passed over until one is allowed or none can follow.
// The Sunday case lies 475195 one-second steps ahead, so a search must not give up early.
TEST(ScheduleKinds, SecondsWalkTheirGridThroughTheConditions) {
  const std::uint64_t s = kMonday;
  const std::uint64_t never = kTimeNotSet;
  // A window ends at midnight at the latest and its end is exclusive. 22:00 plus eight hours
  // therefore closes at 24:00, and the hourly grid goes from 23:30 to 22:00 of the next day.
  // 23:59:59 is second 86399, inside a duration of 86400 but outside one of 86399. 3600 +
  // 0xFFFFFFFF would wrap to 3599 in 32 bits and leave an empty window; it has to count as open
  // until midnight.
  ExpectCases<SecondsSchedule>({
      {"next day's window", Seconds(10, Window(3600, 60, s)), s + 5 * kSecond, never, s, At(Utc(2024, 5, 7, 1))},
      {"one-second grid to Sunday", Seconds(1, Window(0, 86400, s, 0, 0x40)), s + 5 * kSecond, never, s,
       At(Utc(2024, 5, 12))},
      {"window ends at midnight", Seconds(3600, Window(79200, 28800, Utc(2024, 5, 6))), Utc(2024, 5, 6, 23, 30), never,
       s, At(Utc(2024, 5, 7, 22))},
      {"whole day allows 23:59:59", Seconds(1, Window(0, 86400, s)), Utc(2024, 5, 6, 23, 59, 58), never, s,
       At(Utc(2024, 5, 6, 23, 59, 59))},
      {"86399 s ends before 23:59:59", Seconds(1, Window(0, 86399, s)), Utc(2024, 5, 6, 23, 59, 58), never, s,
       At(Utc(2024, 5, 7))},
      {"duration past the 32-bit end", Seconds(60, Window(3600, 0xFFFFFFFF, s)), Utc(2024, 5, 6, 23, 59, 30), never, s,
       At(Utc(2024, 5, 7, 1))},
      {"range has ended", Seconds(10, Window(0, 86400, s, s + 60 * kSecond)), s + 60 * kSecond, never, s, kNever},
      {"range ends before the next window", Seconds(10, Window(3600, 60, s, Utc(2024, 5, 7, 0, 30))), s + 5 * kSecond,
       never, s, kNever},
      {"no allowed day", Seconds(10, Window(0, 86400, s, 0, 0x7F, 0)), s + 5 * kSecond, never, s, kNever},
      {"window after midnight never opens", Seconds(10, Window(86400, 60, s)), s + 5 * kSecond, never, s, kNever},
  });
}

// Points are the midnight of the anchor's day plus whole periods plus the time of day, beginning
// one period after the anchor. The anchor is the range start or, without one, the start.
TEST(ScheduleKinds, DailyStepsWholeDaysFromTheAnchorsMidnight) {
  // Not a midnight, so the cases show that the anchor is cut back to its day.
  const std::uint64_t morning = Utc(2024, 5, 6, 8);
  const std::uint64_t never = kTimeNotSet;
  // With a start on 1 May and a period of 2 the days are the 3rd, 5th and 7th, so 6 May 11:00
  // gives 7 May 10:00. The range end is cut to its midnight as well: an end of 7 May 12:00 already
  // refuses 7 May 10:00. A period that leads past the calendar's end gives no time instead of a
  // wrapped one.
  ExpectCases<DailySchedule>({
      {"today's point is passed over", Daily(1, 36000, Window(0, 86400, morning)), morning, never, morning,
       At(Utc(2024, 5, 7, 10))},
      {"anchored at the start", Daily(1, 36000), morning + kTicksPerHour, never, morning, At(Utc(2024, 5, 7, 10))},
      {"every other day", Daily(2, 36000), Utc(2024, 5, 6, 11), never, Utc(2024, 5, 1), At(Utc(2024, 5, 7, 10))},
      {"every other day, before today's", Daily(2, 36000), Utc(2024, 5, 5, 9), never, Utc(2024, 5, 1),
       At(Utc(2024, 5, 5, 10))},
      {"only on Sundays", Daily(1, 36000, Window(0, 86400, morning, 0, 0x40)), morning, never, morning,
       At(Utc(2024, 5, 12, 10))},
      {"range end truncated to its midnight", Daily(1, 36000, Window(0, 86400, morning, Utc(2024, 5, 7, 12))),
       Utc(2024, 5, 6, 11), never, morning, kNever},
      {"zero period", Daily(0, 36000), morning, never, morning, kNever},
      {"period past the calendar's end", Daily(0xFFFFFFFF, 36000), morning, never, morning, kNever},
      {"catch-up", Daily(1, 36000, {}, 0x01), Utc(2024, 5, 6, 11), Utc(2024, 5, 2, 10), Utc(2024, 5, 1, 8),
       At(Utc(2024, 5, 3, 10))},
  });
}

// ---------------------------------------------------------------------------
// Calendar kinds
// ---------------------------------------------------------------------------

TEST(ScheduleKinds, WeeklyFiresOnItsDaysAtItsTime) {
  const std::uint64_t never = kTimeNotSet;
  // Well before the dates in the table, and calendar kinds take no anchor from it: the days come
  // from the masks alone.
  const std::uint64_t s = Utc(2024, 5, 1);
  // The point must lie strictly after now, so at 10:00:00 on its Monday the schedule moves on a
  // week. 36000 is refused by a window that ends at 36000, since the end is exclusive, and no
  // other day can help. A range start counts from its midnight: with 9 May 15:00 the schedule
  // still fires that day at 10:00. Catch-up goes on from the last delivery, so 22 April gives 29
  // April although that is past.
  ExpectCases<WeeklySchedule>({
      {"every day, later today", Weekly(0x7F, 36000), Utc(2024, 5, 6, 8), never, s, At(Utc(2024, 5, 6, 10))},
      {"Monday just before", Weekly(0x01, 36000), Utc(2024, 5, 6, 9, 59, 59), never, s, At(Utc(2024, 5, 6, 10))},
      {"Monday exactly at the time", Weekly(0x01, 36000), Utc(2024, 5, 6, 10), never, s, At(Utc(2024, 5, 13, 10))},
      {"Monday in the same minute", Weekly(0x01, 36000), Utc(2024, 5, 6, 10, 0, 30), never, s,
       At(Utc(2024, 5, 13, 10))},
      {"Friday", Weekly(0x10, 36000), Utc(2024, 5, 6, 8), never, s, At(Utc(2024, 5, 10, 10))},
      {"Sunday to the next week", Weekly(0x40, 36000), Utc(2024, 5, 12, 11), never, s, At(Utc(2024, 5, 19, 10))},
      {"no day", Weekly(0, 36000), Utc(2024, 5, 6, 8), never, s, kNever},
      {"no day in common with the conditions", Weekly(0x01, 36000, Window(0, 86400, 0, 0, 0x60)), Utc(2024, 5, 6, 8),
       never, s, kNever},
      {"time outside every window", Weekly(0x7F, 36000, Window(0, 36000)), Utc(2024, 5, 6, 8), never, s, kNever},
      {"whole-day window allows 23:59:59", Weekly(0x7F, 86399, Window(0, 86400, Utc(2024, 5, 6, 8))),
       Utc(2024, 5, 6, 8), never, s, At(Utc(2024, 5, 6, 23, 59, 59))},
      {"86399 s window never reaches 23:59:59", Weekly(0x7F, 86399, Window(0, 86399, Utc(2024, 5, 6, 8))),
       Utc(2024, 5, 6, 8), never, s, kNever},
      {"conditions pick the 20th", Weekly(0x7F, 36000, Window(0, 86400, 0, 0, 0x7F, 1u << 19)), Utc(2024, 5, 6, 8),
       never, s, At(Utc(2024, 5, 20, 10))},
      {"range start counts from its midnight", Weekly(0x7F, 36000, Window(0, 86400, Utc(2024, 5, 9, 15))),
       Utc(2024, 5, 6, 8), never, s, At(Utc(2024, 5, 9, 10))},
      {"catch-up from the last delivery", Weekly(0x01, 36000, {}, 0x01), Utc(2024, 5, 6, 12), Utc(2024, 4, 22, 10), s,
       At(Utc(2024, 4, 29, 10))},
  });
}

// A day the month does not have is left out, not moved to the month's last day.
TEST(ScheduleKinds, MonthlySkipsMonthsWithoutItsDay) {
  const std::uint64_t never = kTimeNotSet;
  const std::uint64_t s = Utc(2023, 1, 1);
  // Bit n-1 stands for day n.
  constexpr std::uint32_t kDay29 = 1u << 28, kDay30 = 1u << 29, kDay31 = 1u << 30;
  // From 31 January at noon the 31st comes next in March, and the 29th comes in February only in a
  // leap year. Both masks and the week day must agree: of the 31sts after January 2024, March's is
  // a Sunday and May's is the first Friday. A mask of 0x7FFF allows days 1 to 15, so it can never
  // meet the 31st. A time of day of 86400 lies outside every day and gives no time.
  ExpectCases<MonthlySchedule>({
      {"31st later today", Monthly(kDay31, 36000), Utc(2024, 1, 31, 9), never, s, At(Utc(2024, 1, 31, 10))},
      {"31st skips February", Monthly(kDay31, 36000), Utc(2024, 1, 31, 12), never, s, At(Utc(2024, 3, 31, 10))},
      {"31st skips April", Monthly(kDay31, 36000), Utc(2024, 3, 31, 11), never, s, At(Utc(2024, 5, 31, 10))},
      {"31st July to August", Monthly(kDay31, 36000), Utc(2024, 7, 31, 11), never, s, At(Utc(2024, 8, 31, 10))},
      {"31st into the next year", Monthly(kDay31, 36000), Utc(2024, 12, 31, 11), never, s, At(Utc(2025, 1, 31, 10))},
      {"30th never in February", Monthly(kDay30, 36000), Utc(2024, 1, 30, 11), never, s, At(Utc(2024, 3, 30, 10))},
      {"29th of a leap February", Monthly(kDay29, 36000), Utc(2024, 1, 29, 11), never, s, At(Utc(2024, 2, 29, 10))},
      {"29th of a common year", Monthly(kDay29, 36000), Utc(2023, 1, 29, 11), never, s, At(Utc(2023, 3, 29, 10))},
      {"no day", Monthly(0, 36000), Utc(2024, 1, 1), never, s, kNever},
      {"no day in common with the conditions", Monthly(kDay31, 36000, Window(0, 86400, 0, 0, 0x7F, 0x7FFF)),
       Utc(2024, 1, 1), never, s, kNever},
      {"31st that is a Friday", Monthly(kDay31, 36000, Window(0, 86400, 0, 0, 0x10)), Utc(2024, 1, 31, 12), never, s,
       At(Utc(2024, 5, 31, 10))},
      {"time of day past midnight", Monthly(kDay31, 86400), Utc(2024, 1, 1), never, s, kNever},
  });
}

// ---------------------------------------------------------------------------
// One-off kinds
// ---------------------------------------------------------------------------

TEST(ScheduleKinds, ExactTimeFiresOnce) {
  // Five days before now, so the first cases deal with a time that has been missed.
  const std::uint64_t e = Utc(2024, 5, 1, 10);
  const std::uint64_t now = kMonday;
  const std::uint64_t never = kTimeNotSet;
  const std::uint64_t future = Utc(2024, 5, 8, 10);
  // Without conditions a missed time is returned as it stands, for as long as no delivery at or
  // after it is recorded; a last delivery of 0 counts as none. With conditions a missed time is
  // dropped, unless flag 0x01 asks for catch-up, which then yields now. Window and range ends are
  // exclusive here too: a range that ends at the exact time refuses it.
  ExpectCases<ExactTimeSchedule>({
      {"past and never delivered", Exact(e), now, never, now, At(e)},
      {"empty last delivery", Exact(e), now, 0, now, At(e)},
      {"delivered at its time", Exact(e), now, e, now, kNever},
      {"delivered after its time", Exact(e), now, e + kSecond, now, kNever},
      {"delivered before its time", Exact(e), now, e - kTicksPerDay, now, At(e)},
      {"no time", Exact(0), now, never, now, kNever},
      {"inside the conditions", Exact(future, Window(32400, 7200)), now, never, now, At(future)},
      {"past with conditions", Exact(e, Window(0, 86400)), now, never, now, kNever},
      {"outside the window", Exact(future, Window(0, 36000)), now, never, now, kNever},
      {"after the range", Exact(future, Window(0, 86400, 0, future)), now, never, now, kNever},
      {"catch-up with conditions fires now", Exact(e, Window(0, 86400), 0x01), now, never, now, At(now)},
  });
}

// A delivery counts only if it belongs to this start: one from the day before is ignored, one at
// the due time answers eAlreadyDone.
TEST(ScheduleKinds, OnStartFiresOncePerStart) {
  const std::uint64_t s = kMonday;
  // 12:00:30, as kMonday is at noon.
  const std::uint64_t due = s + 30 * kSecond;
  // The due time moves forward to the next allowed one. The window at 46800 opens at 13:00 the
  // same day; the one from 0 to 43200 closed at noon, so the next opening is midnight. A range end
  // at 13:00 excludes that very moment and leaves nothing.
  ExpectCases<OnStartSchedule>({
      {"after its delay", OnStart(30), s, kTimeNotSet, s, At(due)},
      {"delivered in an earlier run", OnStart(30), s, s - kTicksPerDay, s, At(due)},
      {"delivered in this run", OnStart(30), due, due, s, kNotNow},
      {"waits for the window", OnStart(30, Window(46800, 60)), s, kTimeNotSet, s, At(Utc(2024, 5, 6, 13))},
      {"inside the window", OnStart(30, Window(43200, 60)), s, kTimeNotSet, s, At(due)},
      {"window of tomorrow", OnStart(30, Window(0, 43200)), s, kTimeNotSet, s, At(Utc(2024, 5, 7))},
      {"range ends first", OnStart(30, Window(46800, 60, 0, Utc(2024, 5, 6, 13))), s, kTimeNotSet, s, kNever},
  });
}

// Having no rule is no error: the answer is sFalse, a success code, so a caller must not take
// success alone as proof that a fire time was written.
TEST(ScheduleKinds, PlainAndUnknownKindsHaveNoRule) {
  ScheduleBase plain;
  // A copy of the real descriptor with only the id changed, so the id alone decides that the kind
  // is unknown.
  SerObjDescriptor unknownKind = *DescriptorOf<ScheduleBase>();
  unknownKind.serializationId = 0x0BADC0DE;
  for (const detail::DescribedObjectPtr& held : {Held(plain), detail::DescribedObjectPtr(&plain, &unknownKind)}) {
    std::uint64_t fireTime = kUntouched;
    EXPECT_EQ(NextFireTime(held, kMonday, kTimeNotSet, kMonday, &fireTime), sFalse);
    EXPECT_EQ(fireTime, kUntouched);
    EXPECT_EQ(ScheduleText(held),
              "<unknown schedule type>{flags: 0x0, count: 0, postpone: 0, time type: 0, conditions: <not set>}");
  }
}

TEST(ScheduleKinds, MismatchedOrMissingScheduleIsRefused) {
  DailySchedule daily = Daily(1, 0);
  // A daily schedule labelled as a seconds schedule; reading it by its label would take the wrong
  // fields.
  const detail::DescribedObjectPtr mismatched(&daily, DescriptorOf<SecondsSchedule>());
  std::uint64_t fireTime = kUntouched;
  EXPECT_EQ(NextFireTime(mismatched, kMonday, kTimeNotSet, kMonday, &fireTime), eInvalidArgument);
  EXPECT_EQ(NextFireTime(detail::DescribedObjectPtr(), kMonday, kTimeNotSet, kMonday, &fireTime), eInvalidArgument);
  // One output variable serves all the calls, and the check below shows that none of them wrote to
  // it.
  EXPECT_EQ(NextFireTime(Held(daily), kMonday, kTimeNotSet, kMonday, nullptr), eInvalidArgument);
  EXPECT_EQ(fireTime, kUntouched);
  // ScheduleText returns its text directly, so it reports the mismatch by an exception that
  // carries the same code.
  try {
    ScheduleText(mismatched);
    ADD_FAILURE() << "no exception";
  } catch (const InvalidArgumentException& error) {
    EXPECT_EQ(error.ResultCode(), eInvalidArgument);
    EXPECT_TRUE(error.Description() == u"Containted serializable doesn`t match the requested one");
  }
}

// ---------------------------------------------------------------------------
// Conditions
// ---------------------------------------------------------------------------

TEST(ScheduleKinds, CheckConditionsGivesTheEarliestAllowedTime) {
  // Three answers are told apart: sOk when the time itself is allowed, sFalse when a later one is
  // and is returned, eNotMatched when none is left.
  struct ConditionsCase {
    const char* name;
    ScheduleConditions conditions;
    std::uint64_t time;
    Outcome expected;
  };
  const std::uint64_t day = Utc(2024, 5, 6);
  // Half a second past 86399, which separates a duration of 86400 from one of 86399 even for
  // fractions.
  const std::uint64_t late = Utc(2024, 5, 6, 23, 59, 59, 500);
  // In the first case the duration of 0 makes the conditions void, so a time five days past the
  // range end is allowed. A window from 22:00 for eight hours does not reach into the next
  // morning: 02:00 waits until 22:00. A range that ends at 01:00:30, inside the window, still
  // admits its opening at 01:00, while an end at 00:59 leaves nothing.
  const ConditionsCase cases[] = {
      {"no conditions", Window(3600, 0, 0, day), day + 5 * kTicksPerDay, {sOk, day + 5 * kTicksPerDay}},
      {"inside", Window(79200, 28800), Utc(2024, 5, 6, 23, 30), {sOk, Utc(2024, 5, 6, 23, 30)}},
      {"early hours are outside", Window(79200, 28800), Utc(2024, 5, 7, 2), {sFalse, Utc(2024, 5, 7, 22)}},
      {"whole day allows 23:59:59", Window(0, 86400), late, {sOk, late}},
      {"86399 s does not", Window(0, 86399), late, {sFalse, Utc(2024, 5, 7)}},
      {"before the range", Window(0, 86400, day + 5 * kTicksPerHour), day, {sFalse, day + 5 * kTicksPerHour}},
      {"at the range end", Window(0, 86400, 0, day), day, {eNotMatched, 0}},
      {"only Sundays", Window(3600, 60, 0, 0, 0x40), day, {sFalse, Utc(2024, 5, 12, 1)}},
      {"no allowed day", Window(0, 86400, 0, 0, 0x7F, 0), day, {eNotMatched, 0}},
      {"window cut by the range end",
       Window(3600, 60, 0, Utc(2024, 5, 6, 1, 0, 30)),
       Utc(2024, 5, 6, 0, 30),
       {sFalse, Utc(2024, 5, 6, 1)}},
      {"range ends before the window",
       Window(3600, 60, 0, Utc(2024, 5, 6, 0, 59)),
       Utc(2024, 5, 6, 0, 30),
       {eNotMatched, 0}},
      {"window starts after midnight", Window(86400, 60), day, {eNotMatched, 0}},
      {"duration past the 32-bit end", Window(3600, 0xFFFFFFFF), Utc(2024, 5, 6, 23), {sOk, Utc(2024, 5, 6, 23)}},
  };
  for (const ConditionsCase& c : cases) {
    std::uint64_t allowed = kUntouched;
    // The third argument selects UTC; false reads the conditions in local time.
    EXPECT_EQ(CheckConditions(c.time, c.conditions, true, &allowed), c.expected.code) << c.name;
    // sFalse is a success code too, so the later time it comes with is compared; only a failure
    // must leave the output alone.
    const std::uint64_t expected = UVO_SUCCEEDED(c.expected.code) ? c.expected.time : kUntouched;
    EXPECT_EQ(allowed, expected) << c.name << ": " << Show(allowed) << ", expected " << Show(expected);
  }
  EXPECT_EQ(CheckConditions(day, Window(0, 86400), true, nullptr), eInvalidArgument);
}

// ---------------------------------------------------------------------------
// Trace texts
// ---------------------------------------------------------------------------

TEST(ScheduleKinds, TextNamesTheKindAndItsFields) {
  // The tail shared by the schedules that keep the builders' defaults.
  const std::string plainBase = "{flags: 0x0, count: 0, postpone: 0, time type: 1, conditions: <not set>}";
  SecondsSchedule seconds = Seconds(10);
  OnStartSchedule onStart = OnStart(30);
  // The common fields get distinct values, so a text that swaps two of them cannot match.
  onStart.flags = 0x9;
  onStart.executionCount = 3;
  onStart.postponeTime = 1500;
  onStart.timeType = 0;
  ExactTimeSchedule exact = Exact(Utc(2024, 5, 6, 7, 8, 9, 10));
  // 36307 s is 10 h, 5 min and 7 s, so each part of the time shows its leading zero or its place.
  DailySchedule daily = Daily(2, 36307);
  WeeklySchedule weekly = Weekly(0x41, 0);
  MonthlySchedule monthly = Monthly(0x40000000, 86399);
  SecondsSchedule withConditions = Seconds(5, Window(79200, 28800, kMonday, 0, 0x1F), 0x1A);
  // The time type is printed as a signed number, so all bits set must read -1.
  withConditions.timeType = 0xFFFFFFFF;
  const struct {
    detail::DescribedObjectPtr schedule;
    std::string text;
  } cases[] = {
      {Held(seconds), "SecondsSchedule{period: 10sec. " + plainBase + "}"},
      {Held(onStart),
       "OnStartSchedule{delay: 30sec. {flags: 0x9, count: 3, postpone: 1500, time type: 0, conditions: <not set>}}"},
      {Held(exact), "ExactTimeSchedule{exact time: 2024.05.06 07:08:09.010 GMT " + plainBase + "}"},
      {Held(daily), "DailySchedule{period: 2days, time: 10:05:07 " + plainBase + "}"},
      {Held(weekly), "WeeklySchedule{week days: 0x41days, time: 00:00:00 " + plainBase + "}"},
      {Held(monthly), "MonthlySchedule{month days: 0x40000000days, time: 23:59:59 " + plainBase + "}"},
      {Held(withConditions),
       "SecondsSchedule{period: 5sec. {flags: 0x1a, count: 0, postpone: 0, time type: -1, conditions: {from: 79200, "
       "duration: 28800, week days: 0x1f, month days: 0x7fffffff, from date: 2024.05.06 12:00:00.000 GMT, to date: "
       "<not set>}}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScheduleText(c.schedule), c.text);
}

// ---------------------------------------------------------------------------
// Local time
// ---------------------------------------------------------------------------

// Central European time; the zone file when the system has one, else the same rule written out.
class BerlinTime : public ::testing::Test {
 protected:
  // The stream converts to true if the file could be opened. In the written rule the sign is
  // reversed, so CET-1 is one hour ahead of UTC. Summer time runs from the last Sunday of March,
  // at the default 02:00, to the last Sunday of October at 03:00.
  static const char* Zone() {
    return std::ifstream("/usr/share/zoneinfo/Europe/Berlin") ? "Europe/Berlin" : "CET-1CEST,M3.5.0,M10.5.0/3";
  }
  // A member, so the zone is set before each test body runs.
  test::ScopedEnvironmentVariable tz_{"TZ", Zone()};
};

// Daylight saving began on 2024-03-31 at 01:00 UTC and ended on 2024-10-27 at 01:00 UTC.
TEST_F(BerlinTime, DailyKeepsWholeDaysWhileCalendarKindsKeepTheWallClock) {
  const std::uint64_t never = kTimeNotSet;
  // Monday 11:00 CET; its local midnight is 23:00 UTC of the day before.
  const std::uint64_t spring = Utc(2024, 3, 25, 10);
  // Monday 12:00 CEST; its local midnight is 22:00 UTC of the day before.
  const std::uint64_t autumn = Utc(2024, 10, 21, 10);
  // Daily adds periods of 24 hours to the anchor's local midnight, so the UTC time stays fixed and
  // the wall clock shifts. In spring 23:00 UTC plus nine hours is always 08:00 UTC, which reads
  // 09:00 before the change and 10:00 after it. In autumn 22:00 plus nine hours is 07:00 UTC,
  // which reads 08:00 once CET is back. In the last case 23:30 UTC is already 25 March locally, so
  // the first point falls on 26 March.
  ExpectCases<DailySchedule>({
      {"09:00 CET", Daily(1, 32400, {}, 0, 0), Utc(2024, 3, 28, 12), never, spring, At(Utc(2024, 3, 29, 8))},
      {"10:00 CEST on the change", Daily(1, 32400, {}, 0, 0), Utc(2024, 3, 30, 12), never, spring,
       At(Utc(2024, 3, 31, 8))},
      {"10:00 CEST after it", Daily(1, 32400, {}, 0, 0), Utc(2024, 4, 2, 12), never, spring, At(Utc(2024, 4, 3, 8))},
      {"08:00 CET after autumn", Daily(1, 32400, {}, 0, 0), Utc(2024, 10, 27, 12), never, autumn,
       At(Utc(2024, 10, 28, 7))},
      {"local midnight of the anchor", Daily(1, 32400, {}, 0, 0), Utc(2024, 3, 24, 23, 30), never,
       Utc(2024, 3, 24, 23, 30), At(Utc(2024, 3, 26, 8))},
  });
  // Weekly looks up the wall clock for each day, so 09:00 moves from 08:00 UTC to 07:00 UTC at the
  // change. Days are local as well: 00:30 on Monday 25 March is still Sunday 23:30 in UTC.
  ExpectCases<WeeklySchedule>({
      {"09:00 CET", Weekly(0x7F, 32400, {}, 0, 0), Utc(2024, 3, 29, 12), never, spring, At(Utc(2024, 3, 30, 8))},
      {"09:00 CEST", Weekly(0x7F, 32400, {}, 0, 0), Utc(2024, 3, 30, 12), never, spring, At(Utc(2024, 3, 31, 7))},
      {"local week day", Weekly(0x01, 1800, {}, 0, 0), Utc(2024, 3, 24, 12), never, spring,
       At(Utc(2024, 3, 24, 23, 30))},
  });
  ExpectCases<MonthlySchedule>({
      {"31st at 09:00 CEST", Monthly(1u << 30, 32400, {}, 0), Utc(2024, 3, 1), never, spring, At(Utc(2024, 3, 31, 7))},
  });
}

TEST_F(BerlinTime, GridWalkFindsWindowsAroundTheChanges) {
  // The Seconds builder always sets UTC, so these cases switch to local time afterwards.
  const auto local = [](SecondsSchedule schedule) {
    schedule.timeType = 0;
    return schedule;
  };
  const std::uint64_t never = kTimeNotSet;
  // Each window is allowed on the day of the change only.
  const std::uint64_t spring = Utc(2024, 3, 30);
  // The day before the change; bit 26 of the month mask then allows the 27th only.
  const std::uint64_t autumn = Utc(2024, 10, 26);
  // At 01:00 UTC on 31 March the clock jumps from 02:00 to 03:00. A window from 02:30 for an hour
  // therefore has its first real moment at 03:00, which is 01:00 UTC. On 27 October 02:30 comes
  // twice, at 00:30 and at 01:30 UTC, and the walk has to stop at the first.
  ExpectCases<SecondsSchedule>({
      {"03:00 CEST", local(Seconds(600, Window(10800, 60, spring, 0, 0x7F, 1u << 30))), spring + kSecond, never, spring,
       At(Utc(2024, 3, 31, 1))},
      {"window from the skipped hour", local(Seconds(600, Window(9000, 3600, spring, 0, 0x7F, 1u << 30))),
       spring + kSecond, never, spring, At(Utc(2024, 3, 31, 1))},
      {"first of the repeated 02:30", local(Seconds(600, Window(9000, 60, autumn, 0, 0x7F, 1u << 26))),
       autumn + kSecond, never, autumn, At(Utc(2024, 10, 27, 0, 30))},
  });
}

TEST_F(BerlinTime, ConditionsReadTheScheduleCalendar) {
  const ScheduleConditions oneToTwo = Window(3600, 3600);
  const std::uint64_t time = Utc(2024, 7, 1, 23, 30);  // 01:30 CEST
  std::uint64_t allowed = kUntouched;
  EXPECT_EQ(CheckConditions(time, oneToTwo, false, &allowed), sOk);
  EXPECT_EQ(allowed, time);
  // Read in UTC the same time is 23:30, outside the window, so the answer is its next opening at
  // 01:00 UTC.
  EXPECT_EQ(CheckConditions(time, oneToTwo, true, &allowed), sFalse);
  EXPECT_EQ(allowed, Utc(2024, 7, 2, 1));

  // A local window of 00:00 to 01:00 on Mondays admits Sunday 23:30 UTC in summer.
  SecondsSchedule local = Seconds(60, Window(0, 3600, Utc(2024, 7, 1), 0, 0x01));
  local.timeType = 0;
  std::uint64_t fireTime = kUntouched;
  // Now is Tuesday 02:00 local time, so this week's window is over. The next opens on Monday 8
  // July at 00:00 CEST, which is Sunday 22:00 UTC.
  EXPECT_EQ(NextFireTime(Held(local), Utc(2024, 7, 2), kTimeNotSet, Utc(2024, 7, 2), &fireTime), sOk);
  EXPECT_EQ(fireTime, Utc(2024, 7, 7, 22)) << Show(fireTime);
}

// 10:00 UTC is shown as 12:00, and the GMT suffix of UTC schedules is left out.
TEST_F(BerlinTime, DatesOfLocalSchedulesAreWallClockWithoutZoneName) {
  ExactTimeSchedule exact = Exact(Utc(2024, 7, 1, 10));
  exact.timeType = 0;
  EXPECT_EQ(ScheduleText(Held(exact)),
            "ExactTimeSchedule{exact time: 2024.07.01 12:00:00.000 {flags: 0x0, count: 0, postpone: 0, time type: 0, "
            "conditions: <not set>}}");
}

}  // namespace
}  // namespace uvo::scheduler
