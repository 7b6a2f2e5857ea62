// Day time ranges and week schedules: their defaults, the range constructor's argument order, and
// day lists copied element by element, a refused day left as it was.
#include <product/common/week_schedule.h>

#include <quindle/test_hooks.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace product::test {
namespace {

using Day = cVector<cDayTimeRange, catalogue::MoverFor<cDayTimeRange>>;
using Range = std::array<tDWORD, 3>;  // kind, start, end

std::vector<Range> RangesOf(const Day& day) {
  std::vector<Range> ranges;
  for (const cDayTimeRange& range : day) ranges.push_back({range.Type, range.Start, range.End});
  return ranges;
}

std::array<Day*, 7> DaysOf(cWeekTimeSpace& week) {
  return {&week.Monday, &week.Tuesday, &week.Wednesday, &week.Thursday, &week.Friday, &week.Saturday, &week.Sunday};
}

const std::vector<Range> kWholeDay = {{1, 0, 86400}};
const std::vector<Range> kThree = {{1, 0, 3600}, {2, 3600, 7200}, {1, 7200, 86400}};

void FillThree(Day& day) {
  day.Clear();
  for (const Range& r : kThree) day.AddCopy(cDayTimeRange(r[1], r[2], r[0]));
}

using WeekScheduleTest = SettingsRowsTest;

TEST_F(WeekScheduleTest, Defaults) {
  const cDayTimeRange plain;
  EXPECT_EQ((Range{plain.Type, plain.Start, plain.End}), (Range{1, 0, 0}));
  const cDayTimeRange given(3600, 7200, 2);
  EXPECT_EQ((Range{given.Type, given.Start, given.End}), (Range{2, 3600, 7200}));
  EXPECT_EQ(given.references, 1u);

  // Built directly and by the root: every day holds the whole day once.
  cWeekTimeSpace direct;
  cSerializable* const made = Created(cWeekTimeSpace::kSerId);
  ASSERT_NE(made, nullptr);
  for (cWeekTimeSpace* week : {&direct, static_cast<cWeekTimeSpace*>(made)}) {
    for (Day* day : DaysOf(*week)) EXPECT_EQ(RangesOf(*day), kWholeDay);
  }
  EXPECT_TRUE(Equal(*made, direct));
  g_QuindleRoot->DestroySerializable(made);
}

TEST_F(WeekScheduleTest, DayListsCopiedElementByElement) {
  cWeekTimeSpace three;
  FillThree(three.Wednesday);

  // Three ranges onto one: three; one onto three: one, the surplus destroyed.
  cWeekTimeSpace target;
  target = three;
  EXPECT_EQ(RangesOf(target.Wednesday), kThree);
  EXPECT_EQ(RangesOf(target.Monday), kWholeDay);
  const cWeekTimeSpace fresh;
  EXPECT_EQ(target.Assign(&fresh, true, false), quindle::kOk);
  EXPECT_EQ(RangesOf(target.Wednesday), kWholeDay);

  // A copy constructed and one made by the root agree with the source.
  const cWeekTimeSpace copy(three);
  EXPECT_EQ(RangesOf(copy.Wednesday), kThree);
  cSerializable* copied = nullptr;
  ASSERT_EQ(g_QuindleRoot->CopySerializable(&copied, &three), quindle::kOk);
  EXPECT_TRUE(Equal(*copied, three));
  EXPECT_EQ(RangesOf(static_cast<cWeekTimeSpace*>(copied)->Wednesday), kThree);
  g_QuindleRoot->DestroySerializable(copied);
}

// A day whose vector cannot grow keeps what it held; the days after it are still copied.
TEST_F(WeekScheduleTest, RefusedDayKeepsItsRanges) {
  cWeekTimeSpace source;
  FillThree(source.Monday);
  FillThree(source.Tuesday);
  cWeekTimeSpace target;
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(target.Assign(&source, false, false), quindle::kErrOutOfMemory);
  QuindleTestHooks()->FailHeapCall(0);
  EXPECT_EQ(RangesOf(target.Monday), kWholeDay);
  EXPECT_EQ(RangesOf(target.Tuesday), kThree);
}

TEST_F(WeekScheduleTest, UnrelatedSourceIsRefused) {
  cWeekTimeSpace week;
  FillThree(week.Friday);
  const cDayTimeRange range;
  EXPECT_EQ(week.Assign(&range, false, false), static_cast<tERROR>(0x8000005Du));
  EXPECT_EQ(week.Assign(&range, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(RangesOf(week.Friday), kThree);
  EXPECT_TRUE(week.IsBasedOn(quindle::kAnyClass));
  EXPECT_FALSE(week.IsBasedOn(cDayTimeRange::kSerId));
}

}  // namespace
}  // namespace product::test
