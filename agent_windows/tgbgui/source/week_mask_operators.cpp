/*
 * Converts a weekly mask, three bytes a day with one bit an hour, to a schedule of ranges for each
 * weekday and back, and offers both to scripts as a node. Reading expands the mask into the node's
 * own schedule object; writing builds a new mask and hands it to the argument. On the way back
 * only the ranges of the clear type act, so the result also depends on the mask's starting bits.
 */
#include <tgbgui/week_mask_operators.h>

#include <algorithm>

namespace tgbgui {
namespace {

constexpr unsigned kDays = 7;
constexpr unsigned kHours = 24;
constexpr tDWORD kSecondsPerHour = 3600;
constexpr tDWORD kRangeSet = 1;
constexpr tDWORD kRangeClear = 2;

// The schedule's vectors in declared order: mask days 1 to 6, then 0.
constexpr DayRanges cWeekTimeSpace::*kDayVectors[kDays] = {
    &cWeekTimeSpace::Monday,   &cWeekTimeSpace::Tuesday, &cWeekTimeSpace::Wednesday, &cWeekTimeSpace::Thursday,
    &cWeekTimeSpace::Friday,   &cWeekTimeSpace::Saturday, &cWeekTimeSpace::Sunday,
};

constexpr unsigned MaskDayOf(unsigned vector) noexcept { return (vector + 1) % kDays; }

}  // namespace

// Day 2, hour 13 is bit 13 % 8 = 5 of byte 3 * 2 + 13 / 8 = 7. Nothing is checked here: an hour of
// 24 or more would read a later day's bits.
bool IsWeekHourSet(const product::WeekHourMask& mask, unsigned day, unsigned hour) noexcept {
  return (mask[3 * day + hour / 8] & (1u << (hour % 8))) != 0;
}

void ClearWeekHour(product::WeekHourMask& mask, unsigned day, unsigned hour) noexcept {
  mask[3 * day + hour / 8] = static_cast<std::uint8_t>(mask[3 * day + hour / 8] & ~(1u << (hour % 8)));
}

// Joins equal neighbouring hours into runs that cover the whole day. With only hours 9 to 17 set
// it adds clear 0 to 32400, set 32400 to 64800 and clear 64800 to 86400. It appends, so the caller
// must pass an empty list.
void DayMaskToRanges(const product::WeekHourMask& mask, unsigned day, DayRanges& ranges) {
  bool current = IsWeekHourSet(mask, day, 0);
  tDWORD start = 0;
  // The loop goes one step past the last hour to close the final run.
  for (unsigned i = 1; i <= kHours; ++i) {
    const bool bit = i < kHours && IsWeekHourSet(mask, day, i);
    if (i < kHours && bit == current) continue;
    if (cDayTimeRange* range = ranges.Add()) {
      range->Type = current ? kRangeSet : kRangeClear;
      range->Start = start;
      range->End = i * kSecondsPerHour;
    }
    current = bit;
    start = i * kSecondsPerHour;
  }
}

void WeekMaskToSchedule(const product::WeekHourMask& mask, cWeekTimeSpace& schedule) {
  for (unsigned vector = 0; vector < kDays; ++vector) DayMaskToRanges(mask, MaskDayOf(vector), schedule.*kDayVectors[vector]);
}

void DayRangesToMask(product::WeekHourMask& mask, unsigned day, const DayRanges& ranges) noexcept {
  for (const cDayTimeRange& range : ranges) {
    if (range.Type != kRangeClear) continue;
    // A range past midnight would reach into the next day's bytes, and past the mask on the last.
    const tDWORD last = std::min<tDWORD>(range.End / kSecondsPerHour, kHours);
    // Both ends round down to whole hours: a range from 1800 to 9000 clears hours 0 and 1.
    for (tDWORD hour = range.Start / kSecondsPerHour; hour < last; ++hour) ClearWeekHour(mask, day, hour);
  }
}

void ScheduleToWeekMask(product::WeekHourMask& mask, const cWeekTimeSpace& schedule) noexcept {
  for (unsigned vector = 0; vector < kDays; ++vector) {
    const DayRanges& ranges = schedule.*kDayVectors[vector];
    if (!ranges.IsEmpty()) DayRangesToMask(mask, MaskDayOf(vector), ranges);
  }
}

}  // namespace tgbgui

template <class Schedule, product::WeekHourMask Schedule::*Mask>
bool cNodeWeekMaskT<Schedule, Mask>::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  ScopedGuiTrace trace(traceName_);
  cNode* const argument = Argument(0);
  if (execute) {
    cNodeValue bound;
    EvalArg(argument, context, bound);
    auto* const schedule = static_cast<Schedule*>(bound.GetObject(Schedule::kSerId));
    // The runs of an earlier read would be written back with these, clearing hours set since: each
    // read starts again from a fresh schedule's ranges.
    if (schedule != nullptr && week_ && week_->CopyFields(cWeekTimeSpace()) >= 0) {
      tgbgui::WeekMaskToSchedule(schedule->*Mask, *week_);
      result.SetObject(week_.Get());
    }
    return true;
  }
  // In a write the result carries the value to store; without a week schedule in it nothing is
  // written.
  const auto* const week = static_cast<const cWeekTimeSpace*>(result.GetObject(cWeekTimeSpace::kSerId));
  if (week == nullptr || argument == nullptr) return true;
  cSerObj<Schedule> local;
  if (local.Create() < 0) return true;
  // The new object's initial mask is the starting point, from which the clear ranges take hours
  // away.
  tgbgui::ScheduleToWeekMask((*local).*Mask, *week);
  cNodeValue stored;
  stored.SetObject(local.Get());
  argument->Exec(stored, context, false);
  return true;
}

// The template's body is defined in this source file, so another schedule type needs its own
// instantiation here.
template class cNodeWeekMaskT<cDcSchedule, &cDcSchedule::WeekHours>;
template class cNodeWeekMaskT<cQlWebControlSchedule, &cQlWebControlSchedule::Mask>;
