// "wt2bmask" (device-control schedules) and "wc_wt2bmask" (web-control schedules): read, the bound
// schedule's week-hour mask as a week schedule for the schedule control; written, the control's
// week schedule back into a new schedule of the bound type.
#pragma once

#include <tgbgui/node.h>

#include <product/common/byte_block.h>
#include <product/common/device_control.h>
#include <product/common/ser_obj.h>
#include <product/common/web_control.h>
#include <product/common/week_schedule.h>

namespace tgbgui {

using DayRanges = decltype(cWeekTimeSpace::Monday);

// Day d (0 to 6) and hour h (0 to 23): bit h mod 8 of byte 3d + h/8.
bool IsWeekHourSet(const product::WeekHourMask& mask, unsigned day, unsigned hour) noexcept;
void ClearWeekHour(product::WeekHourMask& mask, unsigned day, unsigned hour) noexcept;
// Appends one range per run of equal hours (type 1 set, 2 clear), the last ending at 86400.
void DayMaskToRanges(const product::WeekHourMask& mask, unsigned day, DayRanges& ranges);
// The schedule's first to sixth vectors are mask days 1 to 6, the seventh mask day 0.
void WeekMaskToSchedule(const product::WeekHourMask& mask, cWeekTimeSpace& schedule);
// Clears the whole hours each type-2 range covers; hours past the day's 24 are not in the mask.
void DayRangesToMask(product::WeekHourMask& mask, unsigned day, const DayRanges& ranges) noexcept;
// DayRangesToMask for each day whose vector is not empty.
void ScheduleToWeekMask(product::WeekHourMask& mask, const cWeekTimeSpace& schedule) noexcept;

}  // namespace tgbgui

// The node over a schedule type and where its mask lies; each read gives its week schedule a fresh
// schedule's range per day followed by the runs of the mask as it is then.
template <class Schedule, product::WeekHourMask Schedule::*Mask>
class cNodeWeekMaskT : public cNodeArgs<1> {
 public:
  explicit cNodeWeekMaskT(cNode** args, const char* traceName) noexcept : cNodeArgs<1>(args), traceName_(traceName) {
    week_.Create();
  }
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  const char* traceName_;
  cSerObj<cWeekTimeSpace> week_;
};

class cNodeWeekTimeToBinaryMask final : public cNodeWeekMaskT<cDcSchedule, &cDcSchedule::WeekHours> {
 public:
  explicit cNodeWeekTimeToBinaryMask(cNode** args) noexcept
      : cNodeWeekMaskT(args, "cNodeWeekTimeToBinaryMask::Exec") {}
};

class cNodeWCWeekTimeToBinaryMask final : public cNodeWeekMaskT<cQlWebControlSchedule, &cQlWebControlSchedule::Mask> {
 public:
  explicit cNodeWCWeekTimeToBinaryMask(cNode** args) noexcept
      : cNodeWeekMaskT(args, "cNodeWCWeekTimeToBinaryMask::Exec") {}
};

extern template class cNodeWeekMaskT<cDcSchedule, &cDcSchedule::WeekHours>;
extern template class cNodeWeekMaskT<cQlWebControlSchedule, &cQlWebControlSchedule::Mask>;
