// The policy's notification section, its upgrade from 5.1 and the console's event list.

#include <plugin/qvnotifyhelper.h>

#include <plugin/default_policy.h>

#include "notify_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plugin::test {
namespace {

using Names = std::vector<std::u16string>;

// BuildPolicySection hands its caller a reference, and attach takes that one over without adding
// another, so the container is freed with the returned Ref.
Ref<QNPAR::Params> Section(CQVNotifyHelper& helper) {
  Ref<QNPAR::Params> section;
  section.attach(helper.BuildPolicySection());
  return section;
}

TEST_F(NotifyTest, DefaultPolicySectionHoldsTheWrittenEventsOfEachSeverity) {
  // The section is built from m_EventList, so the merge has to come first for the default events
  // to be there.
  helper_.NotifySettingsMerge();
  const Ref<QNPAR::Params> section = Section(helper_);
  EXPECT_EQ(EntryNames(section.get(), u"CRT").size(), 36u);
  // An event without a symbolic name is written as its id in eight lower-case hex digits: 000000d4
  // is 212, 000002c3 is 707 and 000005e6 is 1510.
  EXPECT_EQ(EntryNames(section.get(), u"ERR"), (Names{u"000000d4", u"000002c3", u"000005e6"}));
  const Names warnings = EntryNames(section.get(), u"WRN");
  ASSERT_EQ(warnings.size(), 34u);
  // The merge appends 706, 804, 755 and 807 to the warnings. 807 is not written, so the section
  // ends with the three user requests, in the order they were appended.
  EXPECT_EQ(Names(warnings.end() - 3, warnings.end()),
            (Names{u"GNRL_EV_AC_USER_REQUEST", u"GNRL_EV_DC_USER_REQUEST", u"GNRL_EV_WC_USER_REQUEST"}));
  EXPECT_EQ(EntryNames(section.get(), u"INF").size(), 29u);

  // Each severity is mandatory, each entry and its two values are not, and events keep 30 days.
  Ref<QNPAR::Params> errors;
  // Each level of the section wraps its content in QNPRSS_Val, so a path alternates between that
  // name and the member wanted.
  GetParamsByPath(errors.put(), {u"QNPRSS_Val", u"QNPRSS_EVPNotifications", u"QNPRSS_Val", u"ERR"}, section.get(), false);
  ASSERT_NE(errors, nullptr);
  EXPECT_TRUE(GetBoolValue(errors.get(), u"QNPRSS_Mnd"));
  const Ref<QNPAR::ArrayValue> array = SeverityArray(section.get(), u"ERR");
  // GetAtNoAddRef lends the element without counting a reference, so entry is valid only as long
  // as array is held.
  QNPAR::Params* const entry = static_cast<QNPAR::ParamsValue*>(array->GetAtNoAddRef(0))->GetValue();
  EXPECT_FALSE(GetBoolValue(entry, u"QNPRSS_Mnd"));
  Ref<QNPAR::Params> days;
  GetParamsByPath(days.put(), {u"QNPRSS_Val", u"QNEVP_ND_DAYS_TO_STORE_EVENT"}, entry, false);
  ASSERT_NE(days, nullptr);
  Ref<QNPAR::IntValue> value;
  QNPAR::GetValue(days.get(), u"QNPRSS_Val", value.put());
  EXPECT_EQ(value->GetValue(), 30);
  EXPECT_FALSE(GetBoolValue(days.get(), u"QNPRSS_Mnd"));
}

// Builds the section from hand-made event lists. Severities 1 to 4 go to CRT, ERR, WRN and INF,
// and only the container named by the case is checked.
TEST_F(NotifyTest, PolicySectionEntriesByEventList) {
  struct Group {
    tDWORD severity;
    std::initializer_list<tDWORD> events;
  };
  struct Case {
    const char* what;
    std::vector<Group> groups;
    const char16_t* key;
    Names names;
  };
  // One event does not always give one entry. 1500, 1501 and 1504 share one name, which a severity
  // lists once, while 302 gives two names. 236 and 1013 are dropped, so that list keeps only 253,
  // written as 000000fd.
  const Case cases[] = {
      {"integrity alarms once per severity", {{1, {1500, 1501, 1504}}}, u"CRT", {u"GNRL_EV_FIM_ALARM"}},
      {"the second severity has its own", {{1, {1500}}, {3, {1501, 1504, 1500}}}, u"WRN", {u"GNRL_EV_FIM_ALARM"}},
      {"a virus event and its cloud variant", {{2, {302}}}, u"ERR",
       {u"GNRL_EV_VIRUS_FOUND", u"GNRL_EV_VIRUS_FOUND_BY_GWO"}},
      {"web warnings are never written", {{3, {753, 805, 806, 807, 701}}}, u"WRN", {}},
      {"events the list refuses", {{4, {236, 1013, 253}}}, u"INF", {u"000000fd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The helper is shared by all cases, so groups left from the case before would add their
    // entries to this one.
    helper_.m_EventList.Clear();
    for (const Group& group : c.groups) AddGroup(group.severity, group.events);
    const Ref<QNPAR::Params> section = Section(helper_);
    // The container has to exist even when no event gets through, as with the web warnings, where
    // it is present with no entries.
    EXPECT_NE(SeverityArray(section.get(), c.key), nullptr);
    EXPECT_EQ(EntryNames(section.get(), c.key), c.names);
  }

  // A level without a key gives no container.
  helper_.m_EventList.Clear();
  // Severity 5 maps to none of the four keys. Event 302 is written under severity 2, so here it is
  // the level that keeps it out, and even the outer wrapper is absent.
  AddGroup(5, {302});
  const Ref<QNPAR::Params> section = Section(helper_);
  EXPECT_EQ(section->GetSize(), 0u);
}

TEST_F(NotifyTest, MergeAddsRequestAndDeviceEventsOnlyToExistingGroups) {
  helper_.NotifySettingsMerge();
  const int warnings = helper_.FindSeverityGroup(3);
  const int information = helper_.FindSeverityGroup(4);
  // FindSeverityGroup returns an index, negative when there is no such group. The check must stop
  // the test here, because the cast below would turn -1 into a huge index.
  ASSERT_GE(warnings, 0);
  ASSERT_GE(information, 0);
  const auto& warningEvents = helper_.m_EventList[static_cast<tDWORD>(warnings)].Events;
  const tDWORD count = warningEvents.Count();
  // Pairs of component id and event id, in the order the merge appends them. They are compared
  // with the last four records of the group, so a new appended event shifts this window.
  const tDWORD expected[][2] = {{32, 706}, {34, 804}, {33, 755}, {34, 807}};
  for (tDWORD i = 0; i < 4; ++i) {
    const cBLNotifySettingsPerId_NDP& record = warningEvents[count - 4 + i];
    EXPECT_EQ(record.ComponentId, expected[i][0]);
    EXPECT_EQ(record.EventId, expected[i][1]);
    EXPECT_EQ(record.Severity, 3u);
  }
  // For the information group only the presence of the two device events is checked, not their
  // position.
  EXPECT_GE(helper_.FindEvent(information, 805), 0);
  EXPECT_GE(helper_.FindEvent(information, 806), 0);
}

TEST_F(NotifyTest, WrittenIntoTheGroupPolicyStorageWhenThereIsOne) {
  CProfileAdm* const store = NewStore(u"Product");
  ASSERT_TRUE(store->Load(0, &set_));
  helper_.NotifySettingsMerge();
  helper_.WriteNotifySettings2Policy(*store);
  Ref<QNPAR::Params> stored;
  // Reads the section back under the product, version and section name used for writing, so a
  // write to another place would show up here.
  ASSERT_EQ(CProfileAdm::ReadSS(store->GroupPolicyStorage(), CProfileAdm::kProduct, CProfileAdm::kVersion,
                                kNotificationSection, stored.put()),
            quindle::kOk);
  EXPECT_EQ(EntryNames(stored.get(), u"ERR"), (Names{u"000000d4", u"000002c3", u"000005e6"}));

  // Policy defaults have no group policy storage: nothing is written and nothing fails.
  CProfileAdm* const defaults = NewStore(u"Product");
  ASSERT_TRUE(defaults->Load(13, &set_));
  helper_.WriteNotifySettings2Policy(*defaults);
  Free(defaults);
  Free(store);
}

TEST_F(NotifyTest, EventListDescribesEveryEventWithItsLocalizedName) {
  // The second argument of the expression selects the plain name (0) or the cloud name (1). The
  // event's own record is the data it runs on, which is why the callback can cast to it.
  ornwick::test::SetExpression(gui_, "f_EventTypeWithGwo(EventID, 0)", [](cSerializable* data, std::string& text) {
    text = "plain " + std::to_string(static_cast<cBLNotifySettingsPerId_NDP*>(data)->EventId);
    return true;
  });
  ornwick::test::SetExpression(gui_, "f_EventTypeWithGwo(EventID, 1)", [](cSerializable* data, std::string& text) {
    text = "cloud " + std::to_string(static_cast<cBLNotifySettingsPerId_NDP*>(data)->EventId);
    return true;
  });
  // Integrity events take their text from this section entry, not from the two expressions above.
  ornwick::test::SetSectionText(gui_, "EventTypes", "#eNotify_Integrity_Monitor_ChangeEvent", "Integrity changed");
  AddGroup(1, {1500, 1501, 1504});
  AddGroup(2, {302});
  AddGroup(3, {753, 1504});
  Ref<QNPAR::Params> out;
  QNPAR_CreateParams(out.put());
  helper_.FillEventList(out.get(), gui_);

  struct Expected {
    const char16_t* id;
    const char16_t* localized;
    std::int32_t severity;
  };
  // The console's severity runs the other way: 1 becomes 4, 2 becomes 3 and 3 becomes 2. Event 753
  // is listed here with its cloud variant although the policy section leaves it out. The integrity
  // alarm appears once for each severity that has it, after 753 in the last group.
  const Expected expected[] = {
      {u"GNRL_EV_FIM_ALARM", u"Integrity changed", 4},
      {u"GNRL_EV_VIRUS_FOUND", u"plain 302", 3},
      {u"GNRL_EV_VIRUS_FOUND_BY_GWO", u"cloud 302", 3},
      {u"GNRL_EV_WEB_URL_WARNING", u"plain 753", 2},
      {u"GNRL_EV_WEB_URL_WARNING_BY_GWO", u"cloud 753", 2},
      {u"GNRL_EV_FIM_ALARM", u"Integrity changed", 2},
  };
  const Ref<QNPAR::ArrayValue> events(ParamsGetArrayEntry(out.get(), u"Events"));
  ASSERT_NE(events, nullptr);
  // This Ref was constructed from the pointer and so added its own reference. The one returned by
  // ParamsGetArrayEntry is given back here, after the null check.
  events->Release();
  ASSERT_EQ(events->GetSize(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    QNPAR::Params* const description = static_cast<QNPAR::ParamsValue*>(events->GetAtNoAddRef(i))->GetValue();
    EXPECT_EQ(std::u16string(ParamsGetStringValue(description, u"Component")), u"Connector");
    EXPECT_EQ(std::u16string(ParamsGetStringValue(description, u"EventID")), expected[i].id);
    EXPECT_EQ(std::u16string(ParamsGetStringValue(description, u"LocalizedEventIDName")), expected[i].localized);
    Ref<QNPAR::IntValue> severity;
    QNPAR::GetValue(description, u"Severity", severity.put());
    EXPECT_EQ(severity->GetValue(), expected[i].severity);
  }
}

TEST_F(NotifyTest, EventListWithoutLocalizationRootIsEmpty) {
  helper_.NotifySettingsMerge();
  Ref<QNPAR::Params> out;
  QNPAR_CreateParams(out.put());
  // Without a GUI root there is nothing to take names from. The Events array is still created, so
  // a reader finds an empty list and not an absent one.
  helper_.FillEventList(out.get(), nullptr);
  Ref<QNPAR::ArrayValue> events;
  events.attach(ParamsGetArrayEntry(out.get(), u"Events"));
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->GetSize(), 0u);
}

TEST_F(NotifyTest, UpgradeAppendsTheNewEventsAndStoresTheSection) {
  CProfileAdm* const store = NewStore(u"Product");
  ASSERT_TRUE(store->Load(0, &set_));
  helper_.NotifySettingsMerge();
  const Ref<QNPAR::Params> section = Section(helper_);
  Ref<QNPAR::Params> severities;
  GetParamsByPath(severities.put(), {u"QNPRSS_Val", u"QNPRSS_EVPNotifications", u"QNPRSS_Val"}, section.get(), false);
  // severities refers to the container inside section, so this removes the warnings from the
  // section that is about to be upgraded.
  ASSERT_TRUE(severities->DeleteValue(u"WRN"));
  // The names are copied before the upgrade because it appends to this same section in place.
  const Names critical = EntryNames(section.get(), u"CRT");
  const Names information = EntryNames(section.get(), u"INF");

  // An absent severity does not stop the upgrade: it returns kOk, and the other severities are
  // extended and stored.
  EXPECT_EQ(UpgradeNotificationSettings(*store, section.get()), quindle::kOk);
  Names expectedCritical = critical;
  // New events go to the end of their severity: 254 (000000fe) and 1511 (000005e7) to critical,
  // 253 (000000fd) to information.
  expectedCritical.insert(expectedCritical.end(), {u"000000fe", u"000005e7"});
  Names expectedInformation = information;
  expectedInformation.push_back(u"000000fd");
  Ref<QNPAR::Params> stored;
  ASSERT_EQ(CProfileAdm::ReadSS(store->GroupPolicyStorage(), CProfileAdm::kProduct, CProfileAdm::kVersion,
                                kNotificationSection, stored.put()),
            quindle::kOk);
  EXPECT_EQ(EntryNames(stored.get(), u"CRT"), expectedCritical);
  EXPECT_EQ(EntryNames(stored.get(), u"INF"), expectedInformation);

  std::vector<std::string> errors;
  for (const std::string& line : RootTraces())
    if (line.find("UPGR\tUpgradeNotifications: error: 0x") != std::string::npos) errors.push_back(line);
  // Exactly one error line is traced although the call as a whole succeeds.
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(Traced("UPGR\tUpgradeNotifications: new event found, use default settings, event id: 253"));
  Free(store);
}

TEST_F(NotifyTest, UpgradeFailsWithoutSectionOrStorage) {
  // This store is never loaded, so it has no group policy storage to write to.
  CProfileAdm* const unbound = NewStore(u"Product");
  helper_.NotifySettingsMerge();
  const Ref<QNPAR::Params> section = Section(helper_);
  EXPECT_EQ(UpgradeNotificationSettings(*unbound, nullptr), static_cast<tERROR>(0x80000040u));
  // The absent storage is noticed after the section has been changed, so a caller that gets this
  // error holds an upgraded section that was not stored.
  EXPECT_EQ(UpgradeNotificationSettings(*unbound, section.get()), static_cast<tERROR>(0x8000006Bu));
  // The events were appended all the same.
  const Names critical = EntryNames(section.get(), u"CRT");
  EXPECT_EQ(critical.back(), u"000005e7");
  Free(unbound);
}

// A new policy gets the default table's events without any helper of the caller's.
TEST_F(NotifyTest, DefaultSettingsWrittenForANewPolicy) {
  CProfileAdm* const store = NewStore(u"Product");
  ASSERT_TRUE(store->Load(0, &set_));
  plugin::WriteDefaultNotificationSettings(*store);
  Ref<QNPAR::Params> stored;
  ASSERT_EQ(CProfileAdm::ReadSS(store->GroupPolicyStorage(), CProfileAdm::kProduct, CProfileAdm::kVersion,
                                kNotificationSection, stored.put()),
            quindle::kOk);
  // The same three error events as after NotifySettingsMerge, here reached from the store alone.
  EXPECT_EQ(EntryNames(stored.get(), u"ERR"), (Names{u"000000d4", u"000002c3", u"000005e6"}));
  Free(store);
}

}  // namespace
}  // namespace plugin::test
