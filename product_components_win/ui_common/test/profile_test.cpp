// Profiles: settings objects made only for a known settings id, typed look-ups, the profile search,
// and stores through the owner that leave the changed bit on failure.
#include <ui_common/profile.h>

#include <plugin/admin_ui.h>
#include <product/common/script_node_records.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

namespace product::ui {
namespace {

using quindle::kOk;

// A top profile whose owner is the task manager, as the console's store is.
#define OwnedProfile_FIELDS(F)
PRODUCT_SETTINGS_CLASS(OwnedProfile, 0x7E5C3300, CProfile)
  IQuindleTaskManager* GetOwner() override { return owner; }
  IQuindleTaskManager* owner = nullptr;
};
PRODUCT_DESCRIBE_SETTINGS_CLASS(OwnedProfile, product_catalogue_NoPart)

class ProfileTest : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, g_ProfileClasses), kOk);
    ASSERT_EQ(g_QuindleRoot->RegisterDescriptor(&OwnedProfile::Descriptor()), kOk);
    ASSERT_EQ(root_->CreateObjectQuick(&manager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0), kOk);
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    QlSystemOf(manager_)->CloseObject();
    SettingsCatalogueFixture::TearDown();
  }
  IQuindleTaskManager* Manager() const { return reinterpret_cast<IQuindleTaskManager*>(manager_); }
  static std::size_t StoreCalls() {
    QlTaskManagerCall calls[8]{};
    const std::size_t count = QuindleTestHooks()->TaskManagerCalls(calls, 8);
    std::size_t stores = 0;
    for (std::size_t i = 0; i < count && i < 8; ++i) stores += calls[i].operation == 3 ? 1 : 0;
    return stores;
  }

  hOBJECT manager_ = nullptr;
};

TEST_F(ProfileTest, SettingsObjectOnlyForAKnownSettingsId) {
  struct Case {
    std::int32_t settingsId;
    bool made;
  };
  for (const Case& c : {Case{0, false}, Case{-1, false}, Case{0x7E5C39, false},
                        Case{static_cast<std::int32_t>(cHash16::kSerId), true}}) {
    SCOPED_TRACE(c.settingsId);
    OwnedProfile profile;
    profile.owner = Manager();
    profile.SettingsId = c.settingsId;
    EXPECT_EQ(profile.GetSettingsPtr(nullptr, quindle::kAnyClass, false) != nullptr, c.made);
    EXPECT_EQ(profile.Config.Settings.IsEmpty(), !c.made);
  }
}

TEST_F(ProfileTest, TypedLookUpAnswersNullForAnotherClassWithoutRefreshing) {
  OwnedProfile profile;
  profile.owner = Manager();
  profile.SettingsId = static_cast<std::int32_t>(cHash16::kSerId);
  ASSERT_NE(profile.GetSettingsPtr(nullptr, cHash16::kSerId, false), nullptr);
  const std::size_t traces = QuindleTestHooks()->TraceCount();
  for (const bool refresh : {false, true}) {
    SCOPED_TRACE(refresh);
    EXPECT_EQ(profile.GetSettingsPtr(nullptr, cMacAddress::kSerId, refresh), nullptr);
  }
  // No load from the owner was tried (each load traces).
  EXPECT_EQ(QuindleTestHooks()->TraceCount(), traces);
}

TEST_F(ProfileTest, FindProfileByName) {
  CProfile top;
  top.Name = cWString(u"Protection");
  cProfileEx source;
  cProfileEx child;
  child.Name = cWString(u"File_Monitoring");
  cProfileExCell* const cell = source.Children.Profiles.Add();
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(cell->CopyFrom(&child));
  ASSERT_EQ(top.cProfileEx::CopyFields(source), kOk);
  ASSERT_EQ(top.ChildCount(), 1u);
  EXPECT_EQ(top.FindProfile(u""), &top);
  EXPECT_EQ(top.FindProfile(nullptr), &top);
  EXPECT_EQ(top.FindProfile(u"File_Monitoring"), top.ChildProfile(0));
  EXPECT_EQ(top.FindProfile(u"unknown"), nullptr);
  EXPECT_EQ(top.ChildProfile(0)->GetSerId(), CProfile::kSerId);
}

TEST_F(ProfileTest, StoreLeavesTheChangedBitWhenTheOwnerFails) {
  OwnedProfile profile;
  profile.owner = Manager();
  profile.Name = cWString(u"Scan_My_Computer");

  const std::size_t traces = QuindleTestHooks()->TraceCount();
  EXPECT_EQ(profile.StoreSettings(false), CProfile::kNothingStored);
  EXPECT_EQ(QuindleTestHooks()->TraceCount(), traces);
  EXPECT_EQ(StoreCalls(), 0u);

  constexpr tERROR kRefused = static_cast<tERROR>(0x80000046u);
  profile.SetChanged(true);
  QuindleTestHooks()->SetTaskManagerAnswer(3, kRefused);
  EXPECT_EQ(profile.StoreSettings(false), kRefused);
  EXPECT_TRUE(profile.IsChanged());
  QuindleTestHooks()->SetTaskManagerAnswer(3, kOk);
  EXPECT_EQ(profile.StoreSettings(false), kOk);
  EXPECT_FALSE(profile.IsChanged());
  EXPECT_EQ(StoreCalls(), 2u);

  // Without an owner nothing is stored and the bit stays.
  CProfile orphan;
  orphan.SetChanged(true);
  EXPECT_EQ(orphan.StoreSettings(false), static_cast<tERROR>(0x80000040u));
  EXPECT_TRUE(orphan.IsChanged());
}

}  // namespace
}  // namespace product::ui
