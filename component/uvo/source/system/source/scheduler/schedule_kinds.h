#pragma once
// When each schedule kind fires next, its trace text, and the check of a
// schedule's conditions. Pure functions of their arguments and the time-zone rules.
// Times are 100-ns units since 1601-01-01 UTC; all ones ("not set") and 0 ("empty") are no time.

#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/serialization/schedule_records.h>

#include <cstdint>
#include <string>

namespace uvo::scheduler {

inline constexpr std::uint64_t kTimeNotSet = ~std::uint64_t{0};

// Neither "not set" nor "empty".
constexpr bool IsTime(std::uint64_t time) noexcept { return time != 0 && time != kTimeNotSet; }

// The base fire time of `schedule` (a ScheduleBase or one of its kinds, told apart by the
// descriptor's serialization id) at `now`, after a delivery at `last`, for a scheduler whose
// schedules registry was made at `start`. Returns sOk and writes `fireTime`; eNotFound when the
// schedule has no next time ever; eAlreadyDone when it has none in this run of the scheduler;
// sFalse, leaving `fireTime` as it is, for a plain ScheduleBase, which has no rule.
// A schedule that can never fire gives eNotFound too: a zero period, a weekly or monthly time of
// day at or after 86400 s, an exact time that is no time, a next time past the calendar's end.
// eInvalidArgument when `schedule` is empty or does not match its descriptor, or `fireTime` is null.
result_t NextFireTime(const detail::DescribedObjectPtr& schedule, std::uint64_t now, std::uint64_t last,
                      std::uint64_t start, std::uint64_t* fireTime);

// "SecondsSchedule{period: 10sec. {flags: 0x0, ...}}". Throws InvalidArgumentException when the
// held object does not match the kind its descriptor names.
std::string ScheduleText(const detail::DescribedObjectPtr& schedule);

// The earliest time at or after `time` that `conditions` allow, read in the UTC calendar when
// `utc` is true, else in local time: sOk when that is `time` itself, sFalse when it lies later,
// eNotMatched when none follows or `time` is at or after `scheduleTo`. Without
// conditions (duration 0) gives `time` and sOk.
result_t CheckConditions(std::uint64_t time, const ScheduleConditions& conditions, bool utc,
                         std::uint64_t* allowedTime);

}  // namespace uvo::scheduler
