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

}  // namespace
}  // namespace product::test
