// "wt2bmask" and "wc_wt2bmask": week-hour masks read as week schedules and written back.
#include <tgbgui/week_mask_operators.h>

#include "root_fixture.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using tgbgui::test::ObjectValue;
using tgbgui::test::TestNode;

// Checks both directions of the two mask nodes against plain expected values. A test node stands
// in as the bound argument: it supplies the object to be read and records what is written. Ranges
// are flattened into comparable triples, and a table of member pointers lets loops address
// weekdays by index. In the ranges type 1 marks set hours and type 2 cleared ones, with times in
// seconds from the start of the day.
struct Range {
  tDWORD type, start, end;
  bool operator==(const Range&) const = default;
};

std::vector<Range> Ranges(const tgbgui::DayRanges& day) {
  std::vector<Range> ranges;
  for (const cDayTimeRange& range : day) ranges.push_back({range.Type, range.Start, range.End});
  return ranges;
}

// Index 0 is Monday while mask day 0 is Sunday, so index v corresponds to mask day (v + 1) % 7:
// index 5, Saturday, is mask day 6, and index 6 wraps to 0. The order must stay as it is, since
// the tests use bare indices.
constexpr tgbgui::DayRanges cWeekTimeSpace::*kVectors[] = {
    &cWeekTimeSpace::Monday, &cWeekTimeSpace::Tuesday,  &cWeekTimeSpace::Wednesday, &cWeekTimeSpace::Thursday,
    &cWeekTimeSpace::Friday, &cWeekTimeSpace::Saturday, &cWeekTimeSpace::Sunday,
};

class WeekMaskTest : public product::test::SettingsCatalogueFixture {
 protected:
  // A node over a bound argument that answers `bound`.
  template <class Node>
  std::unique_ptr<Node> Make(const cNodeValue& bound, TestNode** argument = nullptr) {
    // The tests never delete this argument; they keep the raw pointer only to change its answer or
    // inspect what it stored while the node is alive.
    auto* node = new TestNode(bound);
    if (argument != nullptr) *argument = node;
    cNode* args[1] = {node};
    return std::make_unique<Node>(args);
  }
};

TEST_F(WeekMaskTest, EachReadGivesTheDefaultRangeThenTheRunsOfTheMaskAsItIsNow) {
  // The expectations rely on a newly created schedule having every hour set, so only cleared hours
  // need naming.
  cSerObj<cDcSchedule> schedule;
  ASSERT_EQ(schedule.Create(), quindle::kOk);
  // Mask day 0 (the seventh vector): hours 8 to 17 set, the rest clear.
  for (unsigned hour = 0; hour < 24; ++hour) {
    if (hour < 8 || hour > 17) tgbgui::ClearWeekHour(schedule->WeekHours, 0, hour);
  }
  TestNode* bound = nullptr;
  auto node = Make<cNodeWeekTimeToBinaryMask>(ObjectValue(schedule.Get()), &bound);
  const Range all{1, 0, 86400};
  // The returned pointer refers to the object held by `result`, so the caller declares that value
  // outside and keeps it while inspecting the week.
  const auto read = [&node](cNodeValue& result) {
    EXPECT_TRUE(node->Exec(result, nullptr, true));
    return static_cast<cWeekTimeSpace*>(result.GetObject(cWeekTimeSpace::kSerId));
  };

  cNodeValue first;
  const cWeekTimeSpace* week = read(first);
  ASSERT_NE(week, nullptr);
  for (std::size_t vector = 0; vector < 6; ++vector) {
    // A day with no cleared hour still yields two equal ranges: the default one, then a single run
    // over all 24 hours.
    EXPECT_EQ(Ranges(week->*kVectors[vector]), (std::vector<Range>{all, all})) << "vector " << vector;
  }
  // Hours 8 to 17 become one run from 8 * 3600 = 28800 to 18 * 3600 = 64800; the end is exclusive.
  EXPECT_EQ(Ranges(week->Sunday), (std::vector<Range>{all, {2, 0, 28800}, {1, 28800, 64800}, {2, 64800, 86400}}));

  // The mask changes: every hour of day 0 set, hours 2 and 3 of day 1 (the first vector) clear.
  cSerObj<cDcSchedule> changed;
  ASSERT_EQ(changed.Create(), quindle::kOk);
  tgbgui::ClearWeekHour(changed->WeekHours, 1, 2);
  tgbgui::ClearWeekHour(changed->WeekHours, 1, 3);
  // The same node is read again with a new answer, so a result kept from the first read would fail
  // below.
  bound->SetAnswer(ObjectValue(changed.Get()));
  cNodeValue second;
  week = read(second);
  ASSERT_NE(week, nullptr);
  EXPECT_EQ(Ranges(week->Monday), (std::vector<Range>{all, {1, 0, 7200}, {2, 7200, 14400}, {1, 14400, 86400}}));
  for (std::size_t vector = 1; vector < 7; ++vector) {
    EXPECT_EQ(Ranges(week->*kVectors[vector]), (std::vector<Range>{all, all})) << "vector " << vector;
  }

  // Written back unchanged, the schedule is the mask that was read.
  ASSERT_TRUE(node->Exec(second, nullptr, false));
  // Exactly one stored value also shows that the two reads wrote nothing to the argument.
  ASSERT_EQ(bound->Stored().size(), 1u);
  const auto* const stored = static_cast<cDcSchedule*>(bound->Stored()[0].GetObject(cDcSchedule::kSerId));
  ASSERT_NE(stored, nullptr);
  // Monday is written with its full-day default range still in front; being of type 1, it must not
  // set hours 2 and 3 again.
  EXPECT_EQ(stored->WeekHours, changed->WeekHours);
}

TEST_F(WeekMaskTest, WritingClearsTheWholeHoursOfClearedRanges) {
  struct Case {
    std::size_t vector;  // where the range goes; 7: none
    Range range;
    std::vector<std::pair<unsigned, unsigned>> cleared;  // (mask day, hour)
  };
  // The expected hours equal both ends divided by 3600 and rounded down, end excluded and capped
  // at 24: 5400 to 9000 gives hour 1 alone, 82800 to 90000 gives hour 23 alone.
  const Case cases[] = {
      {0, {2, 5400, 9000}, {{1, 1}}},                 // only the hour the range covers whole
      {7, {}, {}},                                    // no cleared range: every hour
      {5, {2, 82800, 90000}, {{6, 23}}},              // past midnight: nothing beyond the day
      {6, {2, 0, 7200}, {{0, 0}, {0, 1}}},            // the seventh vector is mask day 0
      {2, {1, 0, 3600}, {}},                          // a set range changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vector);
    cSerObj<cWeekTimeSpace> week;
    ASSERT_EQ(week.Create(), quindle::kOk);
    // Index 7 lies past the end of the table, so this guard must come before the lookup; the week
    // then stays without ranges.
    if (c.vector < 7) {
      cDayTimeRange* const range = (week.Get()->*kVectors[c.vector]).Add();
      ASSERT_NE(range, nullptr);
      range->Type = c.range.type;
      range->Start = c.range.start;
      range->End = c.range.end;
    }
    product::WeekHourMask expected = product::FullWeekHourMask();
    for (const auto& [day, hour] : c.cleared) tgbgui::ClearWeekHour(expected, day, hour);

    TestNode* dcTarget = nullptr;
    auto dc = Make<cNodeWeekTimeToBinaryMask>(cNodeValue(), &dcTarget);
    cNodeValue value = ObjectValue(week.Get());
    ASSERT_TRUE(dc->Exec(value, nullptr, false));
    ASSERT_EQ(dcTarget->Stored().size(), 1u);
    auto* const dcSchedule = static_cast<cDcSchedule*>(dcTarget->Stored()[0].GetObject(cDcSchedule::kSerId));
    ASSERT_NE(dcSchedule, nullptr);
    EXPECT_EQ(dcSchedule->Mode, 1u);
    EXPECT_EQ(dcSchedule->WeekHours, expected);

    TestNode* wcTarget = nullptr;
    auto wc = Make<cNodeWCWeekTimeToBinaryMask>(cNodeValue(), &wcTarget);
    // The same value goes through the second node, so the first write must have left it intact.
    ASSERT_TRUE(wc->Exec(value, nullptr, false));
    ASSERT_EQ(wcTarget->Stored().size(), 1u);
    auto* const wcSchedule =
        static_cast<cQlWebControlSchedule*>(wcTarget->Stored()[0].GetObject(cQlWebControlSchedule::kSerId));
    ASSERT_NE(wcSchedule, nullptr);
    // Only the mask comes from the week; number and name are expected to stay zero and empty.
    EXPECT_EQ(wcSchedule->Number, 0u);
    EXPECT_EQ(wcSchedule->Name.Length(), 0u);
    EXPECT_EQ(wcSchedule->Mask, expected);
  }
}

// A mismatched type is not reported as a failure: Exec still returns true, so the tests look at
// the untouched result and the empty store instead.
TEST_F(WeekMaskTest, ValuesOfOtherTypesAreNeitherReadNorStored) {
  cSerObj<cQlWebControlSchedule> webSchedule;
  ASSERT_EQ(webSchedule.Create(), quindle::kOk);
  TestNode* target = nullptr;
  // The bound object is the other node's schedule type, which this node must not accept although
  // it carries a mask too.
  auto node = Make<cNodeWeekTimeToBinaryMask>(ObjectValue(webSchedule.Get()), &target);
  cNodeValue result("kept");
  ASSERT_TRUE(node->Exec(result, nullptr, true));
  EXPECT_STREQ(result.GetText(), "kept");

  cNodeValue number(7u);
  ASSERT_TRUE(node->Exec(number, nullptr, false));
  cNodeValue schedule = ObjectValue(webSchedule.Get());
  ASSERT_TRUE(node->Exec(schedule, nullptr, false));
  EXPECT_TRUE(target->Stored().empty());
}

}  // namespace
