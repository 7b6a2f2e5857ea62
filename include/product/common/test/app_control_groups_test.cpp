// Application groups: the mark the group editors set, trust group codes of held names, and a
// copied group tree that keeps its children away from the source.
#include <product/common/app_control_groups.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

namespace product::test {
namespace {

using namespace product::hips;
using AppControlGroupsTest = SettingsCatalogueFixture;

TEST_F(AppControlGroupsTest, MarkIsFlagBitZero) {
  cApplication group;
  group.Flags = 0x6;
  EXPECT_FALSE(group.IsMarked());
  group.SetMark();
  EXPECT_TRUE(group.IsMarked());
  EXPECT_EQ(group.Flags, 0x7u);
  group.SetMark();
  EXPECT_EQ(group.Flags, 0x7u);
}

// The form over a held name compares the same and gives the name's block back.
TEST_F(AppControlGroupsTest, TrustGroupCodeOfHeldNames) {
  struct Code {
    const char16_t* name;
    std::int32_t code;
  };
  for (const Code& c : {Code{u"QNAppTrusted", 0}, Code{u"QNAppRestrictedHi", 2}, Code{u"QNAppUntrusted", 3},
                        Code{u"QNAPPUNTRUSTED", -1}, Code{u"QNAppRestricted", -1}, Code{u"", -1}}) {
    EXPECT_EQ(TrustGroupCode(cWString(c.name)), c.code);
  }
  EXPECT_EQ(TrustGroupCode(cWString()), -1);
}

// A walk fills the source's links; the copy's children never point into the source, and their
// lookups answer the copy.
TEST_F(AppControlGroupsTest, CopiedGroupsPointAtTheCopy) {
  cApplication root;
  root.Id = root.ParentId = kGroupRootId;
  cApplication* top = root.Children.Add();
  top->Id = 0x40000000u;
  top->ParentId = kGroupRootId;
  top->Name = u"top";
  cApplication* child = top->Children.Add();
  child->Id = 0x40000001u;
  child->ParentId = top->Id;
  EXPECT_EQ(NextFreeGroupId(root), 0x40000002u);
  ASSERT_EQ(root.Children[0].Children[0].Parent, &root.Children[0]);

  const cApplication copy(root);
  cApplication& copied = const_cast<cApplication&>(copy);
  cApplication* copiedChild = FindHipsGroupById(copied, 0x40000001u);
  ASSERT_NE(copiedChild, nullptr);
  EXPECT_NE(copiedChild, child);
  EXPECT_EQ(copiedChild->Parent, &copied.Children[0]);
  EXPECT_EQ(root.Children[0].Children[0].Parent, &root.Children[0]);
  cApplication* copiedTop = nullptr;
  EXPECT_TRUE(GetTopGroupName(copiedChild, &copiedTop).Equals(u"top"));
  EXPECT_EQ(copiedTop, &copied.Children[0]);
}

TEST_F(AppControlGroupsTest, BuiltInTrustGroupsByIdAndBack) {
  struct Row {
    tDWORD id;
    std::int32_t code;
  };
  for (const Row& row : {Row{0x80000003u, 0}, Row{0x80000005u, 1}, Row{0x80000006u, 2}, Row{0x80000007u, 3},
                         Row{0x80000004u, -1}, Row{0x80000001u, -1}, Row{0xC0000000u, -1}, Row{3, -1}}) {
    EXPECT_EQ(TrustGroupCodeById(row.id), row.code) << std::hex << row.id;
  }
  for (const Row& row : {Row{0x80000003u, 0}, Row{0x80000005u, 1}, Row{0x80000006u, 2}, Row{0x80000007u, 3},
                         Row{0x80000007u, 4}, Row{0x80000007u, -1}}) {
    EXPECT_EQ(TrustGroupIdByCode(row.code), row.id) << row.code;
  }
}

// Application ids are the non-negative ones, the root's too; groups never count.
TEST_F(AppControlGroupsTest, NextApplicationIdFollowsTheLargestApplication) {
  cApplication root;
  root.Id = root.ParentId = kGroupRootId;
  EXPECT_EQ(NextApplicationId(root), 1u);
  cApplication* group = root.Children.Add();
  group->Id = 0xC0000009u;
  cApplication* app = group->Children.Add();
  app->Id = 41;
  root.Children.Add()->Id = 7;
  EXPECT_EQ(NextApplicationId(root), 42u);
}

TEST_F(AppControlGroupsTest, HashIsTheSecondAndThirdValueLowFirst) {
  cApplication app;
  app.SetHash(0x1122334455667788ull);
  EXPECT_EQ(app.Value2, 0x55667788u);
  EXPECT_EQ(app.Value3, 0x11223344u);
  EXPECT_EQ(app.Value1, 0u);
  EXPECT_EQ(app.Hash(), 0x1122334455667788ull);
}

}  // namespace
}  // namespace product::test
