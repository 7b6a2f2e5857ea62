// Traffic and aggregated statistics: the counters' widths, empty defaults, copies that own their
// statistics objects, assignment only from the own class, and the records through the root.
#include <product/common/traffic_statistics.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

// Checks the traffic counters and the statistics built on them: widths, defaults, assignment and
// ownership. Count and FillReport supply known values; a filled report goes into an owning cell of
// a profile, and the profile into the aggregated statistics. Copies are then compared by address,
// which must differ, and by content, which must match. The last test passes the same structure
// through the round-trip check.
static_assert(std::is_same_v<decltype(cTrafficCount::Counter1), std::uint64_t>);
static_assert(std::is_same_v<decltype(cTrafficCount::Counter2), std::uint64_t>);
// Every element of these lists is copied to its new place and the old one destroyed.
static_assert(std::is_same_v<decltype(cTrafficData::Periods), cVector<cTrafficCount, cCtrFactory<cTrafficCount>>>);

using TrafficStatisticsTest = SettingsRowsTest;

cTrafficCount Count(std::uint64_t first, std::uint64_t second) {
  cTrafficCount count;
  count.Counter1 = first;
  count.Counter2 = second;
  return count;
}

TEST_F(TrafficStatisticsTest, CountersAreTwo64BitRecords) {
  const cSerDescField* record = cTrafficCount::Descriptor().fields;
  for (const char* name : {"Counter1", "Counter2"}) {
    // Stops the test before the end record could be read as a field, which also keeps the
    // increment below from running past it.
    ASSERT_NE(record->flags, quindle::kFieldsEnd);
    EXPECT_STREQ(record->name, name);
    EXPECT_EQ(record->type, quindle::kTypeUInt64);
    EXPECT_EQ(record->size, 8u);
    ++record;
  }
  // After two steps the walk must stand on the end record, so a third field would fail here.
  EXPECT_EQ(record->flags, quindle::kFieldsEnd);
}

TEST_F(TrafficStatisticsTest, DefaultsAreEmpty) {
  const cTrafficReportStatistics report;
  EXPECT_EQ(report.Traffic.Total.Counter1, 0u);
  EXPECT_EQ(report.Traffic.Total.Counter2, 0u);
  EXPECT_TRUE(report.Traffic.Periods.IsEmpty());
  EXPECT_TRUE(report.Applications.IsEmpty());

  const cBLAggStatistics statistics;
  EXPECT_TRUE(statistics.Name.IsEmpty());
  EXPECT_EQ(statistics.WindowStart + statistics.WindowEnd + statistics.Kind, 0u);
  EXPECT_TRUE(statistics.Profiles.IsEmpty());
}

TEST_F(TrafficStatisticsTest, AssignmentTakesOnlyTheOwnClass) {
  cTrafficData data;
  data.Total = Count(1, 2);
  cTrafficReportStatistics report;
  // Known values in the target show that the refused assignments below change nothing.
  report.Traffic.Total = Count(7, 7);
  // The report embeds traffic data but is not based on it.
  EXPECT_EQ(report.Assign(&data, false, false), kErrBadType);
  EXPECT_EQ(report.Assign(&data, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(report.Traffic.Total.Counter1, 7u);

  cTrafficReportStatistics source;
  // 0x100000000 has its low 32 bits clear, so a copy that went through a 32-bit value would arrive
  // as 0.
  source.Traffic.Total = Count(0x100000000ull, 3);
  ASSERT_NE(source.Traffic.Periods.AddCopy(Count(4, 5)), nullptr);
  // Has to come before the real assignment, while the target still holds 7: the check answers kOk
  // without copying.
  EXPECT_EQ(report.Assign(&source, true, true), kOk);  // check only
  EXPECT_EQ(report.Traffic.Total.Counter1, 7u);
  EXPECT_EQ(report.Assign(&source, true, false), kOk);
  EXPECT_EQ(report.Traffic.Total.Counter1, 0x100000000ull);
  ASSERT_EQ(report.Traffic.Periods.Count(), 1u);
  EXPECT_EQ(report.Traffic.Periods[0].Counter2, 5u);
}

// A report with per-period and per-application counters.
void FillReport(cTrafficReportStatistics& report) {
  report.Traffic.Total = Count(10, 20);
  report.Traffic.Periods.AddCopy(Count(1, 2));
  report.Traffic.Periods.AddCopy(Count(3, 4));
  cAppTrafficData app;
  app.Application = 42;
  app.Total = Count(5, 6);
  app.Periods.AddCopy(Count(7, 8));
  // The list takes a copy, so app has to be complete by now; later changes to it would not reach
  // the report.
  report.Applications.AddCopy(app);
}

TEST_F(TrafficStatisticsTest, CopiedProfileOwnsItsReport) {
  cBLAggStatisticsProfile profile;
  profile.ProfileName = u"Firewall";
  // Add appends an empty cell, and Create then puts an object of the class with the given id into
  // it. The cast below relies on that id.
  cSerObj<cSerializable>* cell = profile.Statistics.Add();
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(cell->Create(cTrafficReportStatistics::kSerId), kOk);
  FillReport(*static_cast<cTrafficReportStatistics*>(cell->Get()));

  cBLAggStatistics statistics;
  statistics.Kind = 3;
  // This already makes one copy, so profile, the entry in statistics and the entry in copy each
  // own a separate report.
  ASSERT_NE(statistics.Profiles.AddCopy(profile), nullptr);

  const cBLAggStatistics copy(statistics);
  ASSERT_EQ(copy.Profiles.Count(), 1u);
  const cBLAggStatisticsProfile& copied = copy.Profiles[0];
  EXPECT_EQ(copied.ProfileName.ToStdString(), u"Firewall");
  ASSERT_EQ(copied.Statistics.Count(), 1u);
  const cSerializable* held = copied.Statistics[0].Get();
  ASSERT_NE(held, nullptr);
  // A different address with the same class id and equal content means the object was duplicated,
  // not shared or cut down to its base.
  EXPECT_NE(held, statistics.Profiles[0].Statistics[0].Get());
  EXPECT_EQ(held->GetSerId(), cTrafficReportStatistics::kSerId);
  EXPECT_TRUE(Equal(*held, *statistics.Profiles[0].Statistics[0].Get()));

  // Changing the original's report leaves the copy's alone.
  auto& original = *static_cast<cTrafficReportStatistics*>(statistics.Profiles[0].Statistics[0].Get());
  // FillReport put 7 here; the copy must still read 7 after the original changes to 99.
  original.Applications[0].Periods[0].Counter1 = 99;
  const auto& report = *static_cast<const cTrafficReportStatistics*>(held);
  EXPECT_EQ(report.Applications[0].Periods[0].Counter1, 7u);
  EXPECT_EQ(report.Applications[0].Application, 42u);

  // The field copy into an entry that holds more objects gives the surplus back.
  cBLAggStatisticsProfile longer;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(longer.Statistics.Add()->Create(cTrafficCount::kSerId), kOk);
  // Three cells holding counters become one holding a report, so the remaining cell has to change
  // its object's class as well as its content.
  longer = profile;
  ASSERT_EQ(longer.Statistics.Count(), 1u);
  EXPECT_EQ(longer.Statistics[0]->GetSerId(), cTrafficReportStatistics::kSerId);
  EXPECT_TRUE(Equal(longer, profile));
}

TEST_F(TrafficStatisticsTest, ThroughTheRoot) {
  cTrafficReportStatistics report;
  FillReport(report);
  cBLAggStatistics statistics;
  statistics.Name = u"aggregated";
  statistics.WindowStart = 1;
  statistics.WindowEnd = 2;
  statistics.Kind = 3;
  // Add returns the entry inside the list, so the profile is filled in place instead of being
  // copied in as in the test before.
  cBLAggStatisticsProfile* profile = statistics.Profiles.Add();
  ASSERT_NE(profile, nullptr);
  profile->ProfileName = u"Firewall";
  ASSERT_EQ(profile->Statistics.Add()->Create(cTrafficReportStatistics::kSerId), kOk);
  // Create must have succeeded first, since the cast takes the cell's object to be a traffic
  // report.
  FillReport(*static_cast<cTrafficReportStatistics*>(profile->Statistics[0].Get()));

  for (const cSerializable* source : std::initializer_list<const cSerializable*>{&report, &statistics}) {
    ExpectRoundTrip(*source);
  }
}

}  // namespace
}  // namespace product::test
