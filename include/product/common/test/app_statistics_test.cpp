// Connections and application statistics: defaults, the statistics record's assignment from a
// task statistics record, relocation of its entries, copies that share nothing, and the records
// through the root.
#include <product/common/app_statistics.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace product::test {
namespace {

using quindle::kErrBadType;

using AppStatisticsTest = SettingsRowsTest;

// Seed drives Address1, Field7 and Count2, so two connections can be told apart; the other fields
// get the same values each time. ASSERT_TRUE returns from this helper alone, so after a failed
// parse the caller goes on with the remaining fields still at their defaults.
void FillConnection(cFwConnection& connection, tDWORD seed) {
  connection.Field1 = 6;
  connection.Field3 = 1;
  connection.Field4 = 443;
  connection.Address1 = cIP(0x0A000001u + seed);
  ASSERT_TRUE(connection.Address2.FromString("fe80::1%12"));
  // A restored address's zone text is its index in decimal: the source holds it so already.
  connection.Address1.IPv6.ZoneText = "0";
  connection.Address2.IPv6.ZoneIndex = 12;
  connection.Field7 = seed;
  // Bit 40 lies outside 32 bits, so a copy or store that narrowed the counter would come back as
  // 0.
  connection.Count1 = 1ull << 40;
  connection.Count2 = seed;
}

// Everything derives from id, so ExpectApp can rebuild the expected values from id alone. For id 5
// there are 5 % 4 + 1 = 2 open ports with seeds 5 and 6, and one connection with seed ~5 =
// 0xFFFFFFFA. The lists are appended to, so app must start with empty ones.
void FillApp(cAppStatistics& app, tDWORD id) {
  app.AppId = id;
  app.Value = 0x1122334455667788ull + id;
  app.AppName = id % 2 != 0 ? u"odd application" : u"even application";
  for (tDWORD v = 0; v < id % 4 + 1; ++v) FillConnection(*app.OpenedPorts.Add(), v + id);
  FillConnection(*app.Connections.Add(), ~id);
}

// Counterpart of FillApp for the same id. The two count checks are ASSERTs because the lines after
// them index into the lists.
void ExpectApp(const cAppStatistics& app, tDWORD id) {
  SCOPED_TRACE(id);
  EXPECT_EQ(app.AppId, id);
  EXPECT_EQ(app.Value, 0x1122334455667788ull + id);
  EXPECT_EQ(app.AppName.ToStdString(), id % 2 != 0 ? u"odd application" : u"even application");
  ASSERT_EQ(app.OpenedPorts.Count(), id % 4 + 1);
  // The last port was filled with v = id % 4, so its seed is id % 4 + id: for id 7 there are four
  // ports and the last holds 3 + 7 = 10.
  EXPECT_EQ(app.OpenedPorts[app.OpenedPorts.Count() - 1].Field7, id % 4 + id);
  EXPECT_EQ(app.OpenedPorts[0].Address2.IPv6.ZoneIndex, 12u);
  ASSERT_EQ(app.Connections.Count(), 1u);
  EXPECT_EQ(app.Connections[0].Field7, ~id);
}

TEST_F(AppStatisticsTest, Defaults) {
  const cFwConnection connection;
  EXPECT_EQ(connection.Field1, 0);
  EXPECT_EQ(connection.Field2, 2);
  EXPECT_EQ(connection.Field3, 0);
  EXPECT_EQ(connection.Field4, 0);
  EXPECT_EQ(connection.Address1.Version, 0);
  EXPECT_EQ(connection.Address2.Version, 0);
  // The OR of the three is zero only when each of them is zero.
  EXPECT_EQ(connection.Field7 | connection.Count1 | connection.Count2, 0u);

  const cHIPSStatisticsEx statistics;
  EXPECT_EQ(statistics.Completion, 0u);
  EXPECT_EQ(statistics.Result, 0u);
  // Both times start as all ones, not zero, so a zeroed record is not a default one.
  EXPECT_EQ(statistics.TimeStart, 0xFFFFFFFFu);
  EXPECT_EQ(statistics.TimeFinish, 0xFFFFFFFFu);
  EXPECT_TRUE(statistics.Apps.IsEmpty());
  EXPECT_TRUE(statistics.IsBasedOn(0x160200));
}

TEST_F(AppStatisticsTest, AssignmentFromRelatedAndUnrelatedSources) {
  cHIPSStatisticsEx full;
  full.Completion = 100;
  full.TimeStart = 5;
  FillApp(*full.Apps.Add(), 1);
  cTaskStatistics task;
  task.Completion = 50;
  task.Result = 7;
  task.TimeStart = 8;
  task.TimeFinish = 9;
  const cFwConnection connection;
  const cAppStatistics app;

  // The completion and apps members are what the target holds after the call. Since it starts with
  // Completion 3 and two entries, a row ending in 3 and 2 says that nothing was copied.
  struct Case {
    const char* what;
    std::function<tERROR(cHIPSStatisticsEx&)> assign;
    tERROR result;
    tDWORD completion;
    tDWORD apps;  // the target starts with 2
  };
  for (const Case& c : {
           Case{"own class copies all", [&](cHIPSStatisticsEx& t) { return t.Assign(&full, true, false); },
                quindle::kOk, 100, 1},
           Case{"task statistics keeps the entries",
                [&](cHIPSStatisticsEx& t) { return t.Assign(&task, false, false); }, quindle::kOk, 50, 2},
           Case{"task statistics, strict", [&](cHIPSStatisticsEx& t) { return t.Assign(&task, true, false); },
                quindle::kErrTypeMismatch, 3, 2},
           Case{"check only", [&](cHIPSStatisticsEx& t) { return t.Assign(&task, false, true); }, quindle::kOk, 3, 2},
           Case{"unrelated", [&](cHIPSStatisticsEx& t) { return t.Assign(&connection, false, false); }, kErrBadType, 3,
                2},
       }) {
    SCOPED_TRACE(c.what);
    cHIPSStatisticsEx target;
    target.Completion = 3;
    FillApp(*target.Apps.Add(), 2);
    FillApp(*target.Apps.Add(), 3);
    EXPECT_EQ(c.assign(target), c.result);
    EXPECT_EQ(target.Completion, c.completion);
    EXPECT_EQ(target.Apps.Count(), c.apps);
    // Only the partial copy from the task record ends with 50. It must bring all four task fields
    // over and leave the second entry, filled with id 3, as it was.
    if (c.result == quindle::kOk && c.completion == 50) {
      EXPECT_EQ(target.Result, 7u);
      EXPECT_EQ(target.TimeStart, 8u);
      EXPECT_EQ(target.TimeFinish, 9u);
      ExpectApp(target.Apps[1], 3);
    }
  }

  cAppStatistics kept;
  FillApp(kept, 4);
  EXPECT_EQ(kept.Assign(&connection, false, false), kErrBadType);
  EXPECT_EQ(kept.Assign(&connection, true, false), quindle::kErrTypeMismatch);
  // The check-only call accepts the source's class, yet app is a default object: had it been
  // copied, ExpectApp for id 4 would fail.
  EXPECT_EQ(kept.Assign(&app, true, true), quindle::kOk);
  ExpectApp(kept, 4);
  cFwConnection target;
  EXPECT_EQ(target.Assign(&app, false, false), kErrBadType);
}

// The entries move as bytes when the list grows: every text and vector stays with its entry, and
// no block is given back or left behind.
TEST_F(AppStatisticsTest, EntriesSurviveGrowthAndCopies) {
  // The rest of the test is about entries moved as bytes, so it means something only while the
  // list uses this mover.
  static_assert(std::is_same_v<decltype(cHIPSStatisticsEx::Apps), cVector<cAppStatistics, cSimpleMover<cAppStatistics>>>);
  cHIPSStatisticsEx statistics;
  for (tDWORD id = 1; id <= 9; ++id) FillApp(*statistics.Apps.Add(), id);
  const cHIPSStatisticsEx copy(statistics);
  // Both bounds are inclusive: indexes 0 to 2 go, which is three entries. Id 4 is then at index 0
  // and id 5 at index 1, hence the id - 4 below.
  EXPECT_EQ(statistics.Apps.Remove(0, 2), 3u);
  // Changes id 4 in the original only; the copy taken earlier must still show the old name for it.
  statistics.Apps[0].AppName = u"changed";
  for (tDWORD id = 1; id <= 9; ++id) ExpectApp(copy.Apps[id - 1], id);
  for (tDWORD id = 5; id <= 9; ++id) ExpectApp(statistics.Apps[id - 4], id);

  cVector<cFwConnection, catalogue::MoverFor<cFwConnection>> connections;
  for (tDWORD seed = 0; seed < 5; ++seed) FillConnection(*connections.Add(), seed);
  for (tDWORD seed = 0; seed < 5; ++seed) {
    EXPECT_EQ(connections[seed].Address1.IPv4, 0x0A000001u + seed);
    EXPECT_EQ(connections[seed].Address2.IPv6.ZoneText.ToStdString(), u"12");
    EXPECT_EQ(connections[seed].Count2, seed);
  }
}

TEST_F(AppStatisticsTest, ThroughTheRoot) {
  cFwConnection connection;
  FillConnection(connection, 3);
  cAppStatistics app;
  FillApp(app, 5);
  cHIPSStatisticsEx statistics;
  statistics.Result = 1;
  FillApp(*statistics.Apps.Add(), 6);
  FillApp(*statistics.Apps.Add(), 7);
  // The list type is spelled out because the three pointers have different types and a bare braced
  // list could not be deduced.
  for (const cSerializable* source : std::initializer_list<const cSerializable*>{&connection, &app, &statistics}) {
    ExpectRoundTrip(*source);
  }
}

}  // namespace
}  // namespace product::test
