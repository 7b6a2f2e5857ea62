// Per-user settings items: the default user's item found by an empty name however it is stored,
// new users made from the default user's settings, and items of the wrong class refused.
#include <ui_common/per_user_settings.h>

#include <product/common/script_node_records.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

namespace product::ui {
namespace {

using quindle::kOk;

// Per-user settings whose users hold digests.
#define DigestPerUser_FIELDS(F) F(Value, Word, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(DigestPerUser, 0x7E5C3200, cTaskSettingsPerUser)
  tDWORD UserSettingsSerId() const override { return cHash16::kSerId; }
};
PRODUCT_DESCRIBE_SETTINGS_CLASS(DigestPerUser, product_catalogue_NoPart)

class PerUserSettingsTest : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(g_QuindleRoot->RegisterDescriptor(&DigestPerUser::Descriptor()), kOk);
    blocksAtStart_ = LiveBlocks();
  }

  // An item of the user holding a digest whose first byte is `mark` (no settings for 0), or a MAC
  // address for `otherClass`.
  static cTaskSettingsPerUserItem* AddItem(DigestPerUser& container, const char16_t* name, std::uint8_t mark,
                                           bool otherClass = false) {
    cTaskSettingsPerUserItemCell* const cell = container.Items.Add();
    EXPECT_NE(cell, nullptr);
    EXPECT_EQ(cell->Create(), kOk);
    (*cell)->UserName = cWString(name);
    if (otherClass) {
      EXPECT_EQ((*cell)->Settings.Create(cMacAddress::kSerId), kOk);
    } else if (mark != 0) {
      cHash16 digest;
      digest.Digest[0] = mark;
      EXPECT_EQ((*cell)->Settings.AssignPtr(&digest, false), kOk);
    }
    return cell->Get();
  }
  static std::uint8_t Mark(const cTaskSettingsPerUserItem* item) {
    if (item == nullptr || item->Settings.IsEmpty() || item->Settings->GetSerId() != cHash16::kSerId) return 0xFF;
    return static_cast<const cHash16*>(item->Settings.Get())->Digest[0];
  }
};

TEST_F(PerUserSettingsTest, EmptyNameFindsTheDefaultUserHoweverStored) {
  for (const char16_t* stored : {u".DEFAULT", u""}) {
    SCOPED_TRACE(stored[0] == 0 ? "empty" : ".DEFAULT");
    DigestPerUser container;
    AddItem(container, u"alice", 1);
    cTaskSettingsPerUserItem* const defaults = AddItem(container, stored, 2);
    bool created = true;
    EXPECT_EQ(FindOrAddUserSettings(container, u"", true, &created), defaults);
    EXPECT_FALSE(created);
    EXPECT_EQ(FindOrAddUserSettings(container, nullptr, false), defaults);
    EXPECT_EQ(container.Items.Count(), 2u);
    EXPECT_EQ(Mark(FindOrAddUserSettings(container, u"alice", false)), 1u);
  }
}

TEST_F(PerUserSettingsTest, NewUsersStartFromTheDefaultUsersSettings) {
  struct Case {
    bool withDefault;
    std::uint8_t expected;  // first digest byte of the new user's settings
  };
  for (const Case& c : {Case{true, 7}, Case{false, 0}}) {
    SCOPED_TRACE(c.withDefault);
    DigestPerUser container;
    AddItem(container, u"alice", 1);
    if (c.withDefault) AddItem(container, u".DEFAULT", 7);
    EXPECT_EQ(FindOrAddUserSettings(container, u"bob", false), nullptr);
    EXPECT_EQ(container.Items.Count(), c.withDefault ? 2u : 1u);
    bool created = false;
    cTaskSettingsPerUserItem* const bob = FindOrAddUserSettings(container, u"bob", true, &created);
    ASSERT_NE(bob, nullptr);
    EXPECT_TRUE(created);
    EXPECT_TRUE(bob->UserName.Equals(u"bob"));
    EXPECT_EQ(Mark(bob), c.expected);
    EXPECT_EQ(FindOrAddUserSettings(container, u"bob", true), bob);
    EXPECT_EQ(GetUserSettings(container, u"bob", false), bob->Settings.Get());
  }
  // The default user added by an empty name is stored by its name.
  DigestPerUser container;
  cTaskSettingsPerUserItem* const added = FindOrAddUserSettings(container, u"", true);
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(added->UserName.Equals(u".DEFAULT"));
  EXPECT_EQ(Mark(added), 0u);
}

TEST_F(PerUserSettingsTest, ItemOfAnotherClassIsRefusedAndNotDuplicated) {
  DigestPerUser container;
  AddItem(container, u"alice", 0, true);
  bool created = true;
  EXPECT_EQ(FindOrAddUserSettings(container, u"alice", true, &created), nullptr);
  EXPECT_FALSE(created);
  EXPECT_EQ(GetUserSettings(container, u"alice", true), nullptr);
  EXPECT_EQ(container.Items.Count(), 1u);

  // An item without settings gets an object of the container's class.
  cTaskSettingsPerUserItem* const empty = AddItem(container, u"carol", 0);
  EXPECT_EQ(FindOrAddUserSettings(container, u"carol", false), empty);
  EXPECT_EQ(Mark(empty), 0u);
}

}  // namespace
}  // namespace product::ui
