// The profile records, the per-user settings rows and the script nodes' small records: typed
// assignment between the profile classes, the extended profile's rebuilt children, the clear
// hooks, the date-time conversion, and round trips through the root.
#include <product/common/per_user_settings.h>
#include <product/common/profile_records.h>
#include <product/common/script_node_records.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace product::test {
namespace {

using quindle::kOk;

using quindle::kErrBadType;

// A profile class derived from the extended profile, as the GUI's profiles are.
#define DerivedProfile_FIELDS(F) F(Value, Word, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(DerivedProfile, 0x7E5C3100, cProfileEx)
};
PRODUCT_DESCRIBE_SETTINGS_CLASS(DerivedProfile, product_catalogue_NoPart)

class ProfileRecordsTest : public SettingsRowsTest {
 protected:
  void SetUp() override {
    SettingsRowsTest::SetUp();
    ASSERT_EQ(g_QuindleRoot->RegisterDescriptor(&DerivedProfile::Descriptor()), kOk);
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    QuindleTestHooks()->FailHeapCall(0);
    SettingsRowsTest::TearDown();
  }

  // A filled report description.
  static cTaskReportDsc Report(const char16_t* name) {
    cTaskReportDsc report;
    report.ReportName = cWString(name);
    report.ThirdText = cWString(u"third");
    report.RecordType = 0x1234;
    report.Ids.AddCopy(7u);
    return report;
  }
  // An extended profile named `name` with two named children and a report.
  static void Fill(cProfileEx& profile, const char16_t* name) {
    profile.Name = cWString(name);
    profile.Config.TaskState = 3;
    profile.Reports.AddCopy(Report(u"eventlog"));
    for (const char16_t* childName : {u"first", u"second"}) {
      cProfileEx child(0x97);
      child.Name = cWString(childName);
      child.Level = 5;
      cProfileExCell* const cell = profile.Children.Profiles.Add();
      ASSERT_NE(cell, nullptr);
      ASSERT_TRUE(cell->CopyFrom(&child));
    }
  }
};

TEST_F(ProfileRecordsTest, IdentityAndBases) {
  struct Case {
    const cSerializable* record;
    tDWORD serId;
    std::initializer_list<tDWORD> bases;
  };
  const cTaskReportDsc report;
  const cProfile profile;
  const cProfileEx extended;
  const cCfgEx configuration(0x97);
  const cTaskSettingsPerUserItem item;
  const cTaskSettingsPerUser perUser;
  const cMacAddress mac;
  const cMacAddressPair pair;
  const cHash16 hash;
  for (const Case& c : {Case{&report, 0x160600, {}}, Case{&profile, 0x160D00, {0x160C00}},
                        Case{&extended, 0x160E00, {0x160D00, 0x160C00}}, Case{&configuration, 0x160B00, {0x160A00, 0x600}},
                        Case{&item, 0x400, {}}, Case{&perUser, 0x500, {0x200}}, Case{&mac, 0xA300, {}},
                        Case{&pair, 0xBF8D2300u, {}}, Case{&hash, 0xA00, {}}}) {
    SCOPED_TRACE(c.serId);
    EXPECT_EQ(c.record->references, 1u);
    EXPECT_EQ(c.record->GetSerId(), c.serId);
    EXPECT_TRUE(c.record->IsBasedOn(c.serId));
    EXPECT_TRUE(c.record->IsBasedOn(quindle::kAnyClass));
    for (const tDWORD base : c.bases) EXPECT_TRUE(c.record->IsBasedOn(base));
    EXPECT_FALSE(c.record->IsBasedOn(0x7E5C3100));
  }
  EXPECT_EQ(hash.GetSize(), sizeof(cHash16));
  EXPECT_EQ(mac.GetSize(), sizeof(cMacAddress));
  EXPECT_EQ(extended.GetSize(), sizeof(cProfileEx));
  EXPECT_EQ(report.RecordType, -1);
  EXPECT_EQ(profile.Marker, 1);
  EXPECT_EQ(perUser.UserSettingsSerId(), quindle::kAnyClass);
}

TEST_F(ProfileRecordsTest, ProfileFlagsSplitBetweenProfileAndConfiguration) {
  cProfile profile(0x1317);
  EXPECT_EQ(profile.ProfileFlags, 0x300u);
  EXPECT_EQ(profile.Config.Version, 0x1317u);
  EXPECT_EQ(profile.EffectiveFlags(), 0x1317u);
  profile.SetFlags(0x97);
  EXPECT_EQ(profile.ProfileFlags, 0u);
  EXPECT_EQ(profile.EffectiveFlags(), 0x97u);
}

TEST_F(ProfileRecordsTest, PartialAssignmentsCopyTheSharedPartOnly) {
  cProfileBase base;
  base.Name = cWString(u"from base");
  base.Level = 4;
  cProfile profile;
  profile.Config.TaskState = 9;
  profile.Marker = 6;
  EXPECT_EQ(profile.Assign(&base, true, false), quindle::kErrTypeMismatch);
  EXPECT_TRUE(profile.Name.IsEmpty());
  EXPECT_EQ(profile.Assign(&base, false, true), kOk);
  EXPECT_TRUE(profile.Name.IsEmpty());
  EXPECT_EQ(profile.Assign(&base, false, false), kOk);
  EXPECT_TRUE(profile.Name.Equals(u"from base"));
  EXPECT_EQ(profile.Level, 4u);
  EXPECT_EQ(profile.Config.TaskState, 9u);
  EXPECT_EQ(profile.Marker, 6);

  cPolicySettings policy;
  policy.LockedFields.Set(3, true);
  policy.MandatoriedFields.Set(5, true);
  cCfgEx configuration(0x97);
  configuration.TaskState = 2;
  configuration.SecondName = cWString(u"kept");
  EXPECT_EQ(configuration.Assign(&policy, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(configuration.Assign(&policy, false, false), kOk);
  EXPECT_TRUE(configuration.LockedFields.Test(3));
  EXPECT_TRUE(configuration.MandatoriedFields.Test(5));
  EXPECT_EQ(configuration.TaskState, 2u);
  EXPECT_TRUE(configuration.SecondName.Equals(u"kept"));

  const cHash16 hash;
  EXPECT_EQ(profile.Assign(&hash, false, false), kErrBadType);
  cTaskReportDsc report;
  EXPECT_EQ(report.Assign(&profile, false, false), kErrBadType);
}

TEST_F(ProfileRecordsTest, ExtraSettingsAreCopiedAndRecreatedForAnotherClass) {
  cProfile source;
  cHash16 hash;
  hash.Digest[0] = 0xAB;
  ASSERT_EQ(source.ExtraSettings.AssignPtr(&hash, false), kOk);
  cProfile target;
  ASSERT_EQ(target.Assign(&source, true, false), kOk);
  ASSERT_FALSE(target.ExtraSettings.IsEmpty());
  EXPECT_NE(target.ExtraSettings.Get(), source.ExtraSettings.Get());
  EXPECT_TRUE(Equal(*target.ExtraSettings.Get(), *source.ExtraSettings.Get()));

  cMacAddress mac;
  mac.Count = 6;
  ASSERT_EQ(source.ExtraSettings.AssignPtr(&mac, false), kOk);
  ASSERT_EQ(target.Assign(&source, true, false), kOk);
  ASSERT_FALSE(target.ExtraSettings.IsEmpty());
  EXPECT_EQ(target.ExtraSettings->GetSerId(), cMacAddress::kSerId);
  EXPECT_EQ(static_cast<const cMacAddress*>(target.ExtraSettings.Get())->Count, 6u);

  source.ExtraSettings.Clear();
  ASSERT_EQ(target.Assign(&source, true, false), kOk);
  EXPECT_TRUE(target.ExtraSettings.IsEmpty());
}

TEST_F(ProfileRecordsTest, ExtendedCopyRebuildsChildrenWithTheReceiversClassAndFlags) {
  cProfileEx source(0x97);
  Fill(source, u"group");
  DerivedProfile target;
  target.SetFlags(0x1317);
  ASSERT_EQ(target.Assign(&source, false, false), kOk);
  EXPECT_TRUE(target.Name.Equals(u"group"));
  ASSERT_EQ(target.Reports.Count(), 1u);
  EXPECT_TRUE(target.Reports[0].ReportName.Equals(u"eventlog"));
  ASSERT_EQ(target.ChildCount(), 2u);
  for (tDWORD i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const cProfileEx* const child = target.Child(i);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetSerId(), DerivedProfile::kSerId);
    EXPECT_TRUE(child->Name.Equals(i == 0 ? u"first" : u"second"));
    EXPECT_EQ(child->Level, 5u);
    EXPECT_NE(child, source.Child(i));
  }
  // The source children's own flags came along with their copy; the class stayed the receiver's.
  EXPECT_EQ(target.Child(0)->EffectiveFlags(), 0x97u);

  // A second copy replaces the children rather than adding to them.
  ASSERT_EQ(target.Assign(&source, false, false), kOk);
  EXPECT_EQ(target.ChildCount(), 2u);
  // Strict refuses a source of the base class.
  EXPECT_EQ(target.Assign(&source, true, false), quindle::kErrTypeMismatch);
}

TEST_F(ProfileRecordsTest, ExtendedCopyFailsWhenTheHeapRefusesAChild) {
  cProfileEx source(0x97);
  Fill(source, u"group");
  bool sawFailure = false;
  for (tDWORD n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    cProfileEx target;
    QuindleTestHooks()->FailHeapCall(n);
    const tERROR copied = target.Assign(&source, false, false);
    QuindleTestHooks()->FailHeapCall(0);
    if (copied >= 0) {
      // A copy that reports success holds every child.
      EXPECT_EQ(target.ChildCount(), 2u);
    } else {
      sawFailure = true;
      EXPECT_EQ(copied, quindle::kErrOutOfMemory);
      EXPECT_LE(target.ChildCount(), 2u);
    }
  }
  EXPECT_TRUE(sawFailure);
}

TEST_F(ProfileRecordsTest, ChangedDeepAsksTheDirectChildren) {
  cProfileEx plain;
  Fill(plain, u"plain");
  EXPECT_FALSE(plain.IsChangedDeep());
}

TEST_F(ProfileRecordsTest, ClearHooks) {
  cTaskReportDsc report = Report(u"eventlog");
  report.PreDestroy();
  EXPECT_TRUE(report.ReportName.IsEmpty());
  EXPECT_TRUE(report.ThirdText.IsEmpty());
  EXPECT_EQ(report.RecordType, -1);
  EXPECT_EQ(report.Ids.Count(), 0u);

  cProfileEx profile(0x97);
  Fill(profile, u"group");
  cHash16 hash;
  ASSERT_EQ(profile.ExtraSettings.AssignPtr(&hash, false), kOk);
  profile.SettingsId = 0x200;
  profile.ExtraSettingsId = 0xA00;
  profile.Marker = 4;
  profile.Status0 = 1;
  profile.Status3 = 2;
  profile.PreDestroy();
  EXPECT_TRUE(profile.Name.IsEmpty());
  EXPECT_TRUE(profile.ExtraSettings.IsEmpty());
  EXPECT_EQ(profile.SettingsId, 0);
  EXPECT_EQ(profile.ExtraSettingsId, 0);
  EXPECT_EQ(profile.Marker, 1);
  EXPECT_EQ(profile.Status0, 1);
  EXPECT_EQ(profile.Status3, 0);
  EXPECT_EQ(profile.ChildCount(), 0u);
  EXPECT_EQ(profile.Reports.Count(), 0u);

  cCfgEx configuration(0x97);
  configuration.FirstName = cWString(u"ods");
  ASSERT_NE(configuration.Children.AddCopy(cCfgEx(0x97)), nullptr);
  configuration.PreDestroy();
  EXPECT_TRUE(configuration.FirstName.IsEmpty());
  EXPECT_EQ(configuration.Children.Count(), 0u);
}

TEST_F(ProfileRecordsTest, ExtendedConfigurationCopiesNamesAndChildren) {
  cCfgEx source(0x97);
  source.FirstName = cWString(u"ods");
  source.SecondName = cWString(u"Scan_My_Computer");
  cCfgEx child(0x97);
  child.SecondName = cWString(u"child");
  ASSERT_NE(source.Children.AddCopy(child), nullptr);
  cCfgEx target(0x97);
  ASSERT_EQ(target.AssignFields(source), kOk);
  EXPECT_TRUE(target.SecondName.Equals(u"Scan_My_Computer"));
  ASSERT_EQ(target.Children.Count(), 1u);
  EXPECT_TRUE(target.Children[0].SecondName.Equals(u"child"));
  const cCfgEx copied(source);
  ASSERT_EQ(copied.Children.Count(), 1u);
  EXPECT_TRUE(copied.FirstName.Equals(u"ods"));
}

TEST_F(ProfileRecordsTest, UnixTime) {
  constexpr std::uint64_t kEpoch = 62135596800ULL * 100000000ULL;
  struct Case {
    std::uint64_t dateTime;
    std::uint32_t seconds;
  };
  for (const Case& c : {Case{0, 0}, Case{kEpoch, 0}, Case{kEpoch - 1, 0x7FFFFFFFu}, Case{1, 0x7FFFFFFFu},
                        Case{kEpoch + 86400ULL * 100000000ULL, 86400}, Case{kEpoch + 99999999ULL, 0}}) {
    SCOPED_TRACE(c.dateTime);
    EXPECT_EQ(ToUnixTime(c.dateTime), c.seconds);
  }
}

TEST_F(ProfileRecordsTest, RoundTripsThroughTheRoot) {
  ExpectRoundTrip(Report(u"eventlog"));
  cProfileEx profile(0x97);
  Fill(profile, u"group");
  profile.Status2 = 8;
  profile.SecondText = cWString(u"second");
  ExpectRoundTrip(profile);
  cCfgEx configuration(0x97);
  configuration.FirstName = cWString(u"ods");
  ExpectRoundTrip(configuration);

  cTaskSettingsPerUser perUser;
  cTaskSettingsPerUserItemCell* const cell = perUser.Items.Add();
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(cell->Create(), kOk);
  (*cell)->SetUserName(u"");
  EXPECT_TRUE((*cell)->UserName.Equals(u".DEFAULT"));
  ExpectRoundTrip(perUser);

  cMacAddressPair pair;
  pair.First = 0x0A0B0C0D0E0Full;
  ExpectRoundTrip(pair);
  cMacAddress mac;
  mac.Address[2] = 0x2B;
  mac.Count = 6;
  ExpectRoundTrip(mac);
  cHash16 hash;
  hash.Digest[15] = 0x55;
  ExpectRoundTrip(hash);
}

// Children looked up by a narrow name: case is ignored, the first of equal names wins, and only the
// list's own entries are searched.
TEST_F(ProfileRecordsTest, ChildrenFoundByNameIgnoringCase) {
  cProfileEx parent(0x97);
  for (const char16_t* name : {u"", u"Scan_Objects", u"scan_objects", u"Updater"}) {
    cProfileEx child(0x97);
    child.Name = cWString(name);
    if (child.Name.Equals(u"Updater")) {
      cProfileEx grandchild(0x97);
      grandchild.Name = cWString(u"Inner");
      ASSERT_TRUE(child.Children.Profiles.Add()->CopyFrom(&grandchild));
    }
    ASSERT_TRUE(parent.Children.Profiles.Add()->CopyFrom(&child));
  }
  struct Case {
    const char* name;
    const cProfileEx* found;
  };
  const Case cases[] = {
      {"SCAN_OBJECTS", parent.Child(1)},
      {"scan_objects", parent.Child(1)},
      {"updater", parent.Child(3)},
      {"Inner", nullptr},
      {"Scan", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    EXPECT_EQ(parent.Children.FindByName(c.name), c.found);
    EXPECT_EQ(parent.FindChildProfile(c.name), c.found);
  }
  EXPECT_EQ(parent.Child(3)->FindChildProfile("INNER"), parent.Child(3)->Child(0));
  const cProfileExList empty;
  EXPECT_EQ(empty.FindByName("Updater"), nullptr);
}

}  // namespace
}  // namespace product::test
