// Settings-reset items: a new item, clearing, whole trees and their copies, and the HIPS profile.
#include <tgbgui/settings/reset_cfg_item.h>

#include <product/common/integrity_monitoring.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using product::test::SettingsCatalogueFixture;

class ResetCfgItemTest : public SettingsCatalogueFixture {
 protected:
  static std::size_t LiveObjects() { return QuindleTestHooks()->LiveObjects(nullptr, 0); }

  // An item holding an object, settings in both configurations and two named groups.
  static void Fill(cResetCfgItem& item, tDWORD id) {
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a
    // partly filled item.
    ASSERT_EQ(item.object.Create(cProfileBase::kSerId), quindle::kOk);
    static_cast<cProfileBase*>(item.object.Get())->Id = id;
    static_cast<cProfileBase*>(item.object.Get())->Name = u"a profile with a name";
    ASSERT_EQ(item.defaults.Settings.Create(cTaskHeader::kSerId), quindle::kOk);
    ASSERT_EQ(item.saved.Settings.Create(cTaskHeader::kSerId), quindle::kOk);
    item.saved.RunAs.Account = u"account";
    // One name needs a heap block of its own and the other is short, so both kinds of string
    // storage are copied and released.
    for (const char* name : {"first group with a name longer than the inline buffer", "second"}) {
      cResetNamedGroup* const group = item.groups.Add();
      ASSERT_NE(group, nullptr);
      group->name = name;
      // Each id used in these tests is far below all ones, so the group's mask counts as
      // restricted.
      group->masks.words[0] = id;
    }
    item.differs = true;
  }
  // Compares against literal values rather than a second new item, so a changed default is noticed
  // too.
  static void ExpectNew(const cResetCfgItem& item) {
    for (tDWORD word : item.masks.words) EXPECT_EQ(word, 0xFFFFFFFFu);
    EXPECT_FALSE(item.masks.IsRestricted());
    EXPECT_TRUE(item.groups.IsEmpty());
    EXPECT_TRUE(item.children.IsEmpty());
    EXPECT_TRUE(item.object.IsEmpty());
    EXPECT_FALSE(item.differs);
    for (const cCfg* configuration : {&item.defaults, &item.saved}) {
      EXPECT_EQ(configuration->Version, kTaskConfigurationVersion);
      EXPECT_TRUE(configuration->Settings.IsEmpty());
    }
  }
};

// Ten 32-bit words without padding: 10 * 4 = 40 bytes.
static_assert(sizeof(cResetMaskSet) == 40);

TEST_F(ResetCfgItemTest, ANewItemSelectsEverythingAndClearingTwiceIsHarmless) {
  cResetCfgItem item;
  ExpectNew(item);
  item.Clear();
  item.Clear();
  ExpectNew(item);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);

  cResetNamedGroup group;
  EXPECT_TRUE(group.name.empty());
  EXPECT_EQ(group.node, nullptr);
  for (tDWORD word : group.masks.words) EXPECT_EQ(word, 0xFFFFFFFFu);
  group.masks.words[0] = 3;
  EXPECT_TRUE(group.masks.IsRestricted());
  // IsRestricted looks at the first word alone, so the second word is changed and compared
  // directly to show that SetAll reaches beyond it.
  group.masks.words[1] = 0;
  group.masks.SetAll();
  EXPECT_FALSE(group.masks.IsRestricted());
  EXPECT_EQ(group.masks.words[1], 0xFFFFFFFFu);
}

// Three levels: clearing the root gives back every block and object of the tree; a copy of the
// tree is whole and outlives nothing of its source.
TEST_F(ResetCfgItemTest, ATreeGoesWithItsRootAndCopiesWhole) {
  // Taken before the first Fill, so that the count after root.Clear() can be held against it.
  const std::size_t objectsAtStart = LiveObjects();
  cResetCfgItem root;
  Fill(root, 1);
  for (tDWORD i = 0; i < 2; ++i) {
    cResetCfgItem* const child = root.children.Add();
    ASSERT_NE(child, nullptr);
    // Children get ids 10 and 11, grandchildren 100 and 101, so each node can be told apart by its
    // id: children[1].children[0] must be 101.
    Fill(*child, 10 + i);
    cResetCfgItem* const grandchild = child->children.Add();
    ASSERT_NE(grandchild, nullptr);
    Fill(*grandchild, 100 + i);
  }
  ASSERT_GT(LiveBlocks(), blocksAtStart_);

  {
    // The copy lives only in this block; its destructor clears its whole tree before the source is
    // looked at again below.
    const cResetCfgItem copy(root);
    ASSERT_EQ(copy.children.Count(), 2u);
    const cResetCfgItem& grandchild = copy.children[1].children[0];
    ASSERT_FALSE(grandchild.object.IsEmpty());
    // Different pointers with the same Id show that the held object was duplicated, not shared,
    // two levels below the root.
    EXPECT_NE(grandchild.object.Get(), root.children[1].children[0].object.Get());
    EXPECT_EQ(static_cast<const cProfileBase*>(grandchild.object.Get())->Id, 101u);
    EXPECT_EQ(grandchild.groups[0].name, "first group with a name longer than the inline buffer");
    EXPECT_EQ(grandchild.saved.RunAs.Account.ToStdString(), u"account");
    EXPECT_TRUE(grandchild.differs);
  }
  // Still readable after the copy is gone, so destroying the copy took nothing from the source.
  EXPECT_EQ(static_cast<const cProfileBase*>(root.children[1].children[0].object.Get())->Id, 101u);
  EXPECT_EQ(root.children[0].groups[1].name, "second");

  cResetCfgItem assigned;
  assigned = root;
  EXPECT_EQ(assigned.children[0].children[0].groups.Count(), 2u);
  // Reset, unlike Clear, also restores the masks and the flag, which ExpectNew checks.
  assigned.Reset();
  ExpectNew(assigned);

  // The item assigned is still in scope here, so the counts below return to their start only if
  // its Reset gave everything back as well.
  root.Clear();
  EXPECT_TRUE(root.children.IsEmpty());
  EXPECT_TRUE(root.groups.IsEmpty());
  EXPECT_TRUE(root.object.IsEmpty());
  EXPECT_TRUE(root.defaults.Settings.IsEmpty() && root.saved.Settings.IsEmpty());
  // The account lies outside Settings; its being empty shows that the configuration was rebuilt as
  // a whole.
  EXPECT_TRUE(root.saved.RunAs.Account.IsEmpty());
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
  EXPECT_EQ(LiveObjects(), objectsAtStart);
  root.Clear();
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

TEST_F(ResetCfgItemTest, OnlyAProfileNamedHipsIsTheHipsProfile) {
  EXPECT_FALSE(IsHipsProfile(nullptr));

  cProfileBase profile;
  profile.Name = u"hips";
  EXPECT_FALSE(IsHipsProfile(&profile)) << "names compare with their case";
  // A trailing blank is enough to refuse the name, as the comparison does not trim.
  profile.Name = u"Hips ";
  EXPECT_FALSE(IsHipsProfile(&profile));
  profile.Name = u"Hips";
  EXPECT_TRUE(IsHipsProfile(&profile));

  // Both this rule and the field below carry the matching name, so only the type test in
  // IsHipsProfile can refuse them, and it does so before the cast to cProfileBase.
  QuindleFileAndRegistryMonitorRule rule;
  rule.Name = u"Hips";
  EXPECT_FALSE(IsHipsProfile(&rule)) << "not a profile, whatever its name";
  cQWUnsupportedField field;
  field.Name = u"Hips";
  EXPECT_FALSE(IsHipsProfile(&field));
}

}  // namespace
