// The process monitor's records: their ids, the classes they are based on, their defaults, the
// data words of an event item, and the settings through the root.
#include <product/common/process_monitor_records.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

namespace {

using quindle::kOk;

// Adds nothing to SettingsRowsTest, so set-up and ExpectRoundTrip come from there and each test
// builds its own records.
class ProcessMonitorRecordsTest : public product::test::SettingsRowsTest {};

TEST_F(ProcessMonitorRecordsTest, IdsAndBases) {
  struct Case {
    const cSerializable* record;
    tDWORD id;
    // Only the ids checked beyond the record's own and kAnyClass, which the loop tries for every
    // record. An empty list means no further base is checked.
    std::vector<tDWORD> bases;
  };
  const cProcessMonitorSettings settings;
  const cProcessMonitorEvent event;
  const cProcessMonitorEventItem item;
  const cInvestigationProcess process;
  const cInvestigationObject object;
  const cInvestigationObjectPair pair;
  const cInvestigationObjectList list;
  const cCompanyName name;
  const Case cases[] = {
      {&settings, 0xBF8B5000u, {0x200, 0x600}},
      {&event, 0xBF8BC800u, {}},
      {&item, 0xBF8BC700u, {}},
      {&process, 0xBF8BD200u, {}},
      {&object, 0xBF8BD300u, {}},
      {&pair, 0xBF8BD400u, {}},
      {&list, 0xBF8BD500u, {}},
      {&name, 0xBF8BA000u, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.record->GetSerId(), c.id);
    EXPECT_TRUE(c.record->IsBasedOn(c.id));
    EXPECT_TRUE(c.record->IsBasedOn(quindle::kAnyClass));
    for (const tDWORD base : c.bases) EXPECT_TRUE(c.record->IsBasedOn(base));
    // The one negative check: without it an IsBasedOn that answered true to everything would pass.
    EXPECT_FALSE(c.record->IsBasedOn(0x8000));
  }
}

TEST_F(ProcessMonitorRecordsTest, SettingsDefaults) {
  const cProcessMonitorSettings settings;
  EXPECT_TRUE(settings.TrustedApps.IsEmpty());
  const tDWORD options[] = {settings.Option1, settings.Option2, settings.Option3, settings.Option4,
                            settings.Option5, settings.Option6, settings.Option7, settings.Option8,
                            settings.Option9, settings.Option10, settings.Option11};
  const tDWORD expected[] = {1, 1, 1, 0, 0, 1, 1, 172800, 3600, 172800, 5};
  // The printed index counts from 0, so a failure at 7 concerns Option8, expected to be 172800. A
  // new option must be added at the same place in both arrays.
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(options[i], expected[i]) << i;
  EXPECT_EQ(settings.Switch, 0);
  EXPECT_EQ(settings.Period1, 1800000u);
  EXPECT_EQ(settings.Period2, 86400u);
  EXPECT_EQ(settings.Period3, 1800000u);
  EXPECT_EQ(settings.TaskFlags, 1u);
  EXPECT_EQ(settings.TaskBLSettings, nullptr);
}

TEST_F(ProcessMonitorRecordsTest, EventItemWordsLieInTheBlockInOrder) {
  cProcessMonitorEventItem item;
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(item.Word(i), 0u);
  item.SetWord(0, 0x11223344u);
  item.SetWord(4, 0xA5A5A5A5u);
  // The low byte comes first: 0x11223344 puts 0x44 in Data[0] and 0x11 in Data[3].
  EXPECT_EQ(item.Data[0], 0x44);
  EXPECT_EQ(item.Data[3], 0x11);
  EXPECT_EQ(item.Word(4), 0xA5A5A5A5u);
  // Its neighbour is still 0, so writing word 4 did not spill over.
  EXPECT_EQ(item.Word(5), 0u);
}

TEST_F(ProcessMonitorRecordsTest, SettingsTravelThroughTheRoot) {
  cProcessMonitorSettings settings;
  cBLTrustedApp* app = settings.TrustedApps.Add();
  ASSERT_NE(app, nullptr);
  ASSERT_EQ(app->Trusted3.Assign(u"C:\\app.exe", quindle::kCodePageUtf16), kOk);
  // Differs from the default of 3600, so a field lost on the way would show.
  settings.Option9 = 60;
  ExpectRoundTrip(settings);
}

}  // namespace
