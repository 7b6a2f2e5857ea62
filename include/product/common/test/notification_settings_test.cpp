// Notification settings: the rows' records, the default table against its published rows, the
// default fill and settings, the accepted events and severity texts, the severity-grouped event
// list with its lookups, and the default settings through the root.
#include <product/common/notification_settings.h>
#include <product/common/settings_catalogue.h>

#include "root_fixture.h"
#include "root_storage.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace product::test {
namespace {

using quindle::kOk;

using Channels = std::array<tDWORD, 5>;

// Puts the five flags into one array so that a single comparison covers them all and a failure
// prints them together.
Channels ChannelsOf(const cBLNotifySettingsSet_NDP& set) {
  return {set.Flag1, set.Flag2, set.Flag3, set.Flag4, set.Flag5};
}

// Keeps the ids in list order, so comparing the result checks the order of the events as well as
// which ones are there.
std::vector<tDWORD> EventIds(const cBLNotifySettingsPerSeverity_NDP& group) {
  std::vector<tDWORD> ids;
  for (const cBLNotifySettingsPerId_NDP& event : group.Events) ids.push_back(event.EventId);
  return ids;
}

// Tests that fill settings or use the root run on this fixture. The plain TEST cases do without
// it, and NotificationWithoutRoot depends on the root being absent.
class NotificationTest : public SettingsCatalogueFixture {};

// A field's type is either the plain 32-bit value or the id of the class nested in it, and a
// vector field carries the id of its element. The rows thus link up from the settings down:
// 0x22B600 holds 0x22B700, which holds 0x22B800, then 0x22B900, then 0x22BA00. Names, types, flags
// and order are all compared, so a change to a record has to be made here too.
TEST(NotificationRows, RecordsInFieldOrder) {
  constexpr tDWORD kValue = quindle::kTypeUInt32;
  constexpr tDWORD kVector = quindle::kFieldVector;
  struct Field {
    const char* name;
    tDWORD type;
    tDWORD flags;
  };
  const struct {
    const cSerDescriptor& descriptor;
    tDWORD serId;
    std::vector<Field> fields;
  } cases[] = {
      {cBLNotifySettingsSet_NDP::Descriptor(),
       0x22BA00,
       {{"Flag1", kValue, 0}, {"Flag2", kValue, 0}, {"Flag3", kValue, 0}, {"Flag4", kValue, 0}, {"Flag5", kValue, 0}}},
      {cBLNotifySettingsPerId_NDP::Descriptor(),
       0x22B900,
       {{"ComponentId", kValue, 0}, {"Severity", kValue, 0}, {"EventId", kValue, 0}, {"Channels", 0x22BA00, 0}}},
      {cBLNotifySettingsPerSeverity_NDP::Descriptor(),
       0x22B800,
       {{"Severity", kValue, 0}, {"Events", 0x22B900, kVector}}},
      {cBLNotifySettingsPerComponent_NDP::Descriptor(),
       0x22B700,
       {{"ComponentId", kValue, 0}, {"Severities", 0x22B800, kVector}}},
      {cBLNotifySettings_NDP_Preset::Descriptor(),
       0x22BE00,
       {{"Components", 0x22B700, kVector}, {"Preset", kValue, 0}}},
      {cBLNotifySettings_NDP::Descriptor(),
       0x22B600,
       {{"Components", 0x22B700, kVector},
        {"Channels", 0x22BA00, 0},
        {"Presets", 0x22BE00, kVector},
        {"Preset", kValue, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descriptor.name);
    EXPECT_EQ(c.descriptor.serId, c.serId);
    const cSerDescField* record = c.descriptor.fields;
    for (const Field& field : c.fields) {
      // The record array has no count and ends at a record flagged kFieldsEnd. Stopping here keeps
      // the loop from running past that end when a descriptor has fewer fields than expected.
      ASSERT_NE(record->flags, quindle::kFieldsEnd) << field.name;
      EXPECT_STREQ(record->name, field.name);
      EXPECT_EQ(record->type, field.type) << field.name;
      EXPECT_EQ(record->flags, field.flags) << field.name;
      ++record;
    }
    // The end mark must come right after the last expected field, so an extra field in the
    // descriptor fails as well.
    EXPECT_EQ(record->flags, quindle::kFieldsEnd);
  }
}

TEST(DefaultNotificationTable, CountsOrderAndSampleRows) {
  const auto table = DefaultNotificationTable();
  std::vector<tDWORD> components;
  std::size_t severities = 0;
  std::size_t events = 0;
  for (const DefaultNotificationComponent& component : table) {
    components.push_back(component.componentId);
    severities += component.severities.size();
    for (const DefaultNotificationSeverity& severity : component.severities) events += severity.events.size();
  }
  // The order is the table's own and not numeric: 7 comes after 16, and 37 after 129. It matters
  // because the default fill copies components in this order and the event list takes the first
  // record it meets for an event.
  EXPECT_EQ(components, (std::vector<tDWORD>{0, 1, 2, 4, 11, 12, 16, 7, 32, 33, 34, 128, 129, 37, 40, 41, 48, 49}));
  EXPECT_EQ(severities, 53u);
  EXPECT_EQ(events, 250u);

  // {component, severity, its event count, position, event id, flags}
  const struct {
    tDWORD component;
    tDWORD severity;
    std::size_t count;
    std::size_t position;
    tDWORD eventId;
    tDWORD flags;
  } rows[] = {
      {0, 1, 5, 0, 206, 1},    {0, 3, 20, 5, 219, 3},  {0, 3, 20, 18, 248, 0}, {0, 4, 15, 3, 218, 3},
      {1, 3, 8, 3, 334, 0},    {2, 4, 12, 6, 329, 1},  {4, 1, 5, 3, 1201, 7},  {11, 1, 4, 3, 317, 1},
      {11, 4, 16, 15, 403, 1}, {12, 4, 7, 1, 330, 0},  {16, 4, 1, 0, 601, 1},  {7, 1, 1, 0, 651, 1},
      {32, 1, 2, 0, 702, 5},   {32, 2, 1, 0, 707, 1},  {34, 3, 1, 0, 803, 7},  {128, 4, 13, 12, 335, 1},
      {129, 1, 10, 9, 101, 3}, {37, 1, 1, 0, 1401, 0}, {40, 4, 7, 6, 1509, 1}, {41, 2, 1, 0, 1510, 1},
      {48, 4, 2, 1, 1507, 1},  {49, 3, 3, 2, 1512, 1}, {49, 4, 6, 5, 303, 1},
  };
  // Positions count from zero. The row {0, 3, 20, 5, 219, 3} says that severity 3 of component 0
  // has 20 events and that the sixth of them is event 219 with flags 3.
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "component " << row.component << " severity " << row.severity);
    // The search goes by component and severity number, not by index, because the place of a
    // severity differs between components. If nothing matches, the pointer stays null and the
    // assertion after the loops stops the test before it is used.
    const DefaultNotificationSeverity* found = nullptr;
    for (const DefaultNotificationComponent& component : table) {
      if (component.componentId != row.component) continue;
      for (const DefaultNotificationSeverity& severity : component.severities) {
        if (severity.severity == row.severity) found = &severity;
      }
    }
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->events.size(), row.count);
    EXPECT_EQ(found->events[row.position].eventId, row.eventId);
    EXPECT_EQ(found->events[row.position].flags, row.flags);
  }
  // Component 41 lists severity 2 after 4.
  const auto& component41 = table[15];
  // Index 15 follows from the component order checked above, so inserting a component before 41
  // moves it and this check reports that first.
  ASSERT_EQ(component41.componentId, 41u);
  ASSERT_EQ(component41.severities.size(), 4u);
  EXPECT_EQ(component41.severities[3].severity, 2u);
}

// Each of the five low bits drives one flag, starting with bit 0 for Flag1: 5 is binary 101 and
// sets Flag1 and Flag3. A flag becomes 1 and not the value of its bit, as 0x10 shows for Flag5,
// and 0xFF shows that the bits above 0x10 change nothing.
TEST(NotificationChannels, FlagBitsSetTheFiveFlags) {
  const struct {
    tDWORD bits;
    Channels expected;
  } cases[] = {
      {0, {0, 0, 0, 0, 0}}, {1, {1, 0, 0, 0, 0}}, {3, {1, 1, 0, 0, 0}},    {5, {1, 0, 1, 0, 0}},
      {7, {1, 1, 1, 0, 0}}, {8, {0, 0, 0, 1, 0}}, {0x10, {0, 0, 0, 0, 1}}, {0xFF, {1, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    cBLNotifySettingsSet_NDP set;
    set.SetFromBits(c.bits);
    EXPECT_EQ(ChannelsOf(set), c.expected) << c.bits;
  }
  // All five flags are set first, so the final 0 in Flag5 proves that the defaults clear a flag as
  // well as set the others.
  cBLNotifySettingsSet_NDP product;
  product.SetFromBits(0xFF);
  SetDefaultProductChannels(product);
  EXPECT_EQ(ChannelsOf(product), (Channels{1, 1, 1, 1, 0}));
}

TEST(NotificationEvents, AcceptedEventsAndSeverityTexts) {
  for (tDWORD rejected : {0u,   236u,  301u,  315u,  318u,  319u,  330u,  334u,  401u,  456u,  701u,
                          751u, 1001u, 1003u, 1004u, 1005u, 1006u, 1007u, 1008u, 1009u, 1010u, 1013u}) {
    EXPECT_FALSE(IsDefaultEventAccepted(rejected)) << rejected;
  }
  // Many of these are direct neighbours of rejected ids, such as 235 and 237 around 236, or 1011
  // and 1012 between 1010 and 1013. They show that single ids are refused and not a whole span,
  // and that an id as far out as 0xFFFFFFFF is accepted.
  for (tDWORD accepted :
       {1u, 235u, 237u, 302u, 400u, 402u, 455u, 457u, 702u, 752u, 1000u, 1002u, 1011u, 1012u, 1014u, 0xFFFFFFFFu}) {
    EXPECT_TRUE(IsDefaultEventAccepted(accepted)) << accepted;
  }

  const struct {
    tDWORD severity;
    const char* text;
  } texts[] = {{0, nullptr}, {1, "CRT"}, {2, "ERR"}, {3, "WRN"}, {4, "INF"}, {5, nullptr}, {0xFFFFFFFF, nullptr}};
  // A severity outside 1 to 4 answers null and not an empty text, so a caller has to check the
  // result before using it as a string.
  for (const auto& c : texts) {
    if (c.text == nullptr) {
      EXPECT_EQ(SeverityShortText(c.severity), nullptr) << c.severity;
    } else {
      EXPECT_STREQ(SeverityShortText(c.severity), c.text) << c.severity;
    }
  }
}

TEST_F(NotificationTest, FillAppendsTheTableWithExactReservations) {
  cBLNotifySettings_NDP settings;
  // A component that is there before the fill shows that the fill appends and keeps what it finds:
  // 1 + 18 gives the 19 counted below, and the table's row c lands at index c + 1.
  cBLNotifySettingsPerComponent_NDP* kept = settings.Components.Add();
  ASSERT_NE(kept, nullptr);
  kept->ComponentId = 999;

  ASSERT_EQ(FillDefaultNotifications(settings), kOk);
  ASSERT_EQ(settings.Components.Count(), 19u);
  EXPECT_EQ(settings.Components[0].ComponentId, 999u);
  EXPECT_TRUE(settings.Components[0].Severities.IsEmpty());

  const auto table = DefaultNotificationTable();
  std::size_t events = 0;
  for (tDWORD c = 0; c < table.size(); ++c) {
    const cBLNotifySettingsPerComponent_NDP& component = settings.Components[c + 1];
    const DefaultNotificationComponent& record = table[c];
    SCOPED_TRACE(testing::Message() << "component " << record.componentId);
    ASSERT_EQ(component.ComponentId, record.componentId);
    ASSERT_EQ(component.Severities.Count(), record.severities.size());
    // Capacity equal to the count means that the block was reserved once at its exact size. Adding
    // rows without that reservation could leave spare room and fail here.
    EXPECT_EQ(component.Severities.Capacity(), record.severities.size());
    for (tDWORD s = 0; s < record.severities.size(); ++s) {
      const cBLNotifySettingsPerSeverity_NDP& severity = component.Severities[s];
      ASSERT_EQ(severity.Severity, record.severities[s].severity);
      ASSERT_EQ(severity.Events.Count(), record.severities[s].events.size());
      EXPECT_EQ(severity.Events.Capacity(), record.severities[s].events.size());
      for (tDWORD e = 0; e < severity.Events.Count(); ++e) {
        const cBLNotifySettingsPerId_NDP& event = severity.Events[e];
        EXPECT_EQ(event.ComponentId, record.componentId);
        EXPECT_EQ(event.Severity, severity.Severity);
        EXPECT_EQ(event.EventId, record.severities[s].events[e].eventId);
        // The expected flags come from the same bit conversion that the fill's records are
        // described in; NotificationChannels checks the conversion itself against literal values.
        cBLNotifySettingsSet_NDP expected;
        expected.SetFromBits(record.severities[s].events[e].flags);
        EXPECT_EQ(ChannelsOf(event.Channels), ChannelsOf(expected));
        ++events;
      }
    }
  }
  // Ties the walk to a fixed number, since lists that were short in both the table and the
  // settings would agree with each other in the loops.
  EXPECT_EQ(events, 250u);
  // The fill leaves the product-wide channels and the preset alone.
  EXPECT_EQ(ChannelsOf(settings.Channels), (Channels{0, 0, 0, 0, 0}));
  EXPECT_EQ(settings.Preset, 0u);
}

// The fill neither clears nor merges, so a caller that wants one set of defaults must start with
// no components.
TEST_F(NotificationTest, FillingTwiceDoublesTheComponents) {
  cBLNotifySettings_NDP once;
  ASSERT_EQ(FillDefaultNotifications(once), kOk);
  cBLNotifySettings_NDP twice;
  ASSERT_EQ(FillDefaultNotifications(twice), kOk);
  ASSERT_EQ(FillDefaultNotifications(twice), kOk);
  ASSERT_EQ(once.Components.Count(), 18u);
  ASSERT_EQ(twice.Components.Count(), 36u);
  // The second half must repeat the first: index 18 is compared with 0 and index 35 with 17.
  for (tDWORD i = 0; i < 36; ++i) EXPECT_TRUE(Equal(twice.Components[i], once.Components[i % 18])) << i;

  // The same fill also works on a preset, and leaves the preset's own number as it was.
  cBLNotifySettings_NDP_Preset preset;
  preset.Preset = 3;
  ASSERT_EQ(FillDefaultNotifications(preset), kOk);
  ASSERT_EQ(preset.Components.Count(), 18u);
  EXPECT_EQ(preset.Preset, 3u);
  for (tDWORD i = 0; i < 18; ++i) EXPECT_TRUE(Equal(preset.Components[i], once.Components[i])) << i;
}

TEST_F(NotificationTest, RefusedReservationsAreReportedAndTheFillCompletes) {
  cBLNotifySettings_NDP reference;
  ASSERT_EQ(FillDefaultNotifications(reference), kOk);
  // The component block, a severity block, an event block.
  for (tDWORD refused : {1u, 2u, 3u}) {
    SCOPED_TRACE(refused);
    cBLNotifySettings_NDP settings;
    // Armed just before the call, after the settings object exists, so that the numbers 1 to 3
    // count heap calls made by the fill.
    QuindleTestHooks()->FailHeapCall(refused);
    // The error reports a refused reservation and does not mean missing rows: the comparison below
    // expects the full result, as the later additions still succeed. A caller must not take this
    // code as proof that the settings are empty or cut short.
    EXPECT_EQ(FillDefaultNotifications(settings), quindle::kErrOutOfMemory);
    QuindleTestHooks()->FailHeapCall(0);
    EXPECT_TRUE(Equal(settings, reference));
  }
}

// Goes one step beyond the plain fill, which leaves the product-wide channels at zero: here the
// first four are switched on. Presets stay empty.
TEST_F(NotificationTest, DefaultSettings) {
  cBLNotifySettings_NDP settings;
  ASSERT_EQ(FillDefaultNotificationSettings(settings), kOk);
  EXPECT_EQ(settings.Components.Count(), 18u);
  EXPECT_EQ(ChannelsOf(settings.Channels), (Channels{1, 1, 1, 1, 0}));
  EXPECT_TRUE(settings.Presets.IsEmpty());
  EXPECT_EQ(settings.Preset, 0u);
}

TEST_F(NotificationTest, EventListGroupsTheAcceptedDefaultsBySeverity) {
  CQVBaseNotifyHelper helper;
  helper.NotifySettingsMerge();
  // Groups run from severity 1 to 4, and inside a group the ids keep the table's order, so 651 of
  // component 7 comes after 602. An id is listed once per severity and not once overall: 1500
  // stands in the groups of severity 1, 3 and 4. The groups hold 37, 3, 40 and 46 events, 126 out
  // of the table's 250.
  const std::vector<std::vector<tDWORD>> expected = {
      {206, 209, 231, 252,  254,  302,  312,  313,  317,  331,  1201, 1211, 460, 452,  461,  453,  602,  651, 702,
       710, 752, 802, 1011, 1012, 1014, 1015, 1017, 1018, 1019, 1021, 1023, 101, 1401, 1500, 1501, 1504, 1511},
      {212, 707, 1510},
      {210, 211, 214, 215, 216, 219, 222, 224, 225, 232, 233, 235, 239, 242,  243,  244,  245,  247,  248,  250,
       305, 310, 314, 320, 321, 323, 324, 455, 708, 711, 753, 754, 803, 1016, 1403, 1500, 1501, 1504, 1508, 1512},
      {213, 217, 220,  218,  221,  223,  237,  238,  240,  241,  246,  249,  251,  253, 306, 307,
       308, 327, 322,  332,  333,  303,  335,  329,  336,  402,  403,  457,  458,  459, 601, 703,
       704, 801, 1020, 1022, 1402, 1500, 1501, 1502, 1505, 1503, 1504, 1509, 1506, 1507},
  };
  // Two builds give the same list: the second starts from an empty one.
  for (int build = 0; build < 2; ++build) {
    SCOPED_TRACE(build);
    ASSERT_EQ(helper.m_EventList.Count(), 4u);
    for (tDWORD g = 0; g < 4; ++g) {
      EXPECT_EQ(helper.m_EventList[g].Severity, g + 1);
      EXPECT_EQ(EventIds(helper.m_EventList[g]), expected[g]) << "group " << g + 1;
    }
    // Also runs after the second round, so the lookups below read a list that was built three
    // times.
    helper.NotifySettingsMerge();
  }

  // An event copies the first default record met: component, severity, event and channels.
  const struct {
    int group;
    tDWORD eventId;
    tDWORD component;
    Channels channels;
  } copied[] = {
      {0, 302, 1, {1, 1, 0, 0, 0}},   {0, 1201, 4, {1, 1, 1, 0, 0}},  {0, 702, 32, {1, 0, 1, 0, 0}},
      {1, 1510, 41, {1, 0, 0, 0, 0}}, {2, 1500, 40, {1, 0, 0, 0, 0}}, {3, 251, 0, {0, 0, 0, 0, 0}},
  };
  // The channels come from the table's flag bits: event 702 of component 32 has flags 5, which
  // gives 1, 0, 1, 0, 0. The group index is one less than the severity.
  for (const auto& c : copied) {
    SCOPED_TRACE(c.eventId);
    const int index = helper.FindEvent(c.group, c.eventId);
    // FindEvent answers -1 for an unknown event, which must not reach the index below.
    ASSERT_GE(index, 0);
    const cBLNotifySettingsPerId_NDP& event = helper.m_EventList[c.group].Events[index];
    EXPECT_EQ(event.ComponentId, c.component);
    EXPECT_EQ(event.Severity, static_cast<tDWORD>(c.group + 1));
    EXPECT_EQ(ChannelsOf(event.Channels), c.channels);
  }
}

TEST_F(NotificationTest, EventListLookups) {
  CQVBaseNotifyHelper helper;
  // Groups come into being with the first merge. Until then both searches answer -1 and an append
  // has nowhere to go.
  EXPECT_EQ(helper.FindSeverityGroup(1), -1);
  EXPECT_EQ(helper.FindEvent(0, 302), -1);
  helper.AppendEvent(0, 1, 302, 1);  // no group yet: nothing
  EXPECT_TRUE(helper.m_EventList.IsEmpty());

  helper.NotifySettingsMerge();
  const struct {
    tDWORD severity;
    int group;
  } groups[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {0, -1}, {5, -1}};
  for (const auto& c : groups) EXPECT_EQ(helper.FindSeverityGroup(c.severity), c.group) << c.severity;

  const struct {
    int group;
    tDWORD eventId;
    int index;
  } events[] = {{0, 206, 0},  {0, 1511, 36}, {1, 707, 1},   {3, 1507, 45},
                {1, 206, -1}, {2, 334, -1},  {-1, 206, -1}, {4, 206, -1}};
  // Index 36 is the last event of the first group. Event 206 is found in its own group but not in
  // group 1, and 334 is missing although it is a severity 3 default, because that id is not
  // accepted. Groups -1 and 4 lie just outside the list and also answer -1.
  for (const auto& c : events) EXPECT_EQ(helper.FindEvent(c.group, c.eventId), c.index) << c.group << "/" << c.eventId;

  // The arguments are group index, severity, event id and component id. Group 2 held 40 events, so
  // the new one takes index 40. The two calls after it name groups that do not exist and must
  // change nothing.
  helper.AppendEvent(2, 3, 706, 32);
  helper.AppendEvent(-1, 3, 900, 32);
  helper.AppendEvent(4, 3, 901, 32);
  const auto& warnings = helper.m_EventList[2].Events;
  ASSERT_EQ(warnings.Count(), 41u);
  const cBLNotifySettingsPerId_NDP& appended = warnings[40];
  EXPECT_EQ(appended.EventId, 706u);
  EXPECT_EQ(appended.Severity, 3u);
  EXPECT_EQ(appended.ComponentId, 32u);
  // An appended event starts with every channel off, unlike a merged one, which takes over the
  // channels of its default record.
  EXPECT_EQ(ChannelsOf(appended.Channels), (Channels{0, 0, 0, 0, 0}));
  EXPECT_EQ(helper.FindEvent(2, 706), 40);
  for (tDWORD g = 0; g < 4; ++g) EXPECT_EQ(helper.FindEvent(static_cast<int>(g), 900), -1);
}

TEST(NotificationWithoutRoot, NothingIsFilledOrListed) {
  // The rest means something just when no root is present, so a root left behind by another test
  // stops this one at once.
  ASSERT_EQ(g_QuindleRoot, nullptr);
  cBLNotifySettings_NDP settings;
  EXPECT_EQ(FillDefaultNotifications(settings), kErrNoRoot);
  EXPECT_TRUE(settings.Components.IsEmpty());
  CQVBaseNotifyHelper helper;
  // The merge is called without looking at a result, so the empty list is what tells that nothing
  // was built.
  helper.NotifySettingsMerge();
  EXPECT_TRUE(helper.m_EventList.IsEmpty());
}

class NotificationThroughRoot : public NotificationTest {
 protected:
  // The objects are given back first, while the root that made them is still there; the base class
  // takes down its own set-up after that.
  void TearDown() override {
    made_.Release();
    NotificationTest::TearDown();
  }

  RootObjects made_;
};

TEST_F(NotificationThroughRoot, EveryRowIsCreatedByIdWithZeroes) {
  const struct {
    tDWORD serId;
    tDWORD size;
  } rows[] = {
      {0x22BA00, sizeof(cBLNotifySettingsSet_NDP)},         {0x22B900, sizeof(cBLNotifySettingsPerId_NDP)},
      {0x22B800, sizeof(cBLNotifySettingsPerSeverity_NDP)}, {0x22B700, sizeof(cBLNotifySettingsPerComponent_NDP)},
      {0x22BE00, sizeof(cBLNotifySettings_NDP_Preset)},     {0x22B600, sizeof(cBLNotifySettings_NDP)},
  };
  const cSerializable* last = nullptr;
  for (const auto& row : rows) {
    // The cell belongs to made_, which releases the object in TearDown, so an assertion that
    // leaves the test early does not lose it.
    cSerializable*& created = made_.Cell();
    ASSERT_EQ(g_QuindleRoot->CreateSerializable(row.serId, &created), kOk) << std::hex << row.serId;
    EXPECT_EQ(created->GetSerId(), row.serId);
    EXPECT_EQ(created->GetSize(), row.size);
    last = created;
  }
  // Relies on the settings class being the last row above. With another row placed last, this cast
  // would be wrong.
  const auto& settings = *static_cast<const cBLNotifySettings_NDP*>(last);
  EXPECT_TRUE(settings.Components.IsEmpty());
  EXPECT_EQ(ChannelsOf(settings.Channels), (Channels{0, 0, 0, 0, 0}));
  EXPECT_EQ(settings.Preset, 0u);
}

TEST_F(NotificationThroughRoot, DefaultSettingsCopiedComparedStoredAndLoaded) {
  cSerializable*& created = made_.Cell();
  ASSERT_EQ(g_QuindleRoot->CreateSerializable(cBLNotifySettings_NDP::kSerId, &created), kOk);
  auto& settings = *static_cast<cBLNotifySettings_NDP*>(created);
  ASSERT_EQ(FillDefaultNotificationSettings(settings), kOk);
  // Shows that the comparison can tell filled settings from empty ones, so the equal results
  // further down carry weight.
  EXPECT_FALSE(Equal(settings, cBLNotifySettings_NDP()));

  // An independent copy: a flag changed deep in it leaves the original as it was.
  cSerializable*& copied = made_.Cell();
  ASSERT_EQ(g_QuindleRoot->CopySerializable(&copied, &settings), kOk);
  EXPECT_TRUE(Equal(*copied, settings));
  auto& copy = *static_cast<cBLNotifySettings_NDP*>(copied);
  // Index 17 is the table's last component, 49. The change sits four levels down, so a copy that
  // shared a list at any of those levels would alter the original too.
  copy.Components[17].Severities[2].Events[5].Channels.Flag5 = 1;
  EXPECT_FALSE(Equal(copy, settings));
  EXPECT_EQ(settings.Components[17].Severities[2].Events[5].Channels.Flag5, 0u);

  const hOBJECT storage = made_.Storage();
  ASSERT_NE(storage, nullptr);
  ASSERT_EQ(g_QuindleRoot->StoreSerializable(&settings, quindle::kAnyClass, storage, "notifications"), kOk);
  cSerializable*& loaded = made_.Cell();
  ASSERT_EQ(g_QuindleRoot->LoadSerializable(&loaded, storage, "notifications", cBLNotifySettings_NDP::kSerId), kOk);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(Equal(*loaded, settings));
  const auto& back = *static_cast<cBLNotifySettings_NDP*>(loaded);
  ASSERT_EQ(back.Components.Count(), 18u);
  EXPECT_EQ(ChannelsOf(back.Channels), (Channels{1, 1, 1, 1, 0}));
  // Index 4 is component 11. Reading one event by its literal id checks the loaded data apart from
  // the comparison.
  EXPECT_EQ(back.Components[4].Severities[0].Events[0].EventId, 302u);
}

}  // namespace
}  // namespace product::test
