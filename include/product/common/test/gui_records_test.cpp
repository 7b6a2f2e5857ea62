// GUI records: the error record of a code, base sources copying their part, the reset item tree
// copied whole, named groups giving back what they hold, and the records through the root.
#include <product/common/gui_records.h>

#include "object_bytes.h"
#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <array>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

using GuiRecordsTest = SettingsRowsTest;

// Params 2, 4 and 5 keep their default 0 between the filled ones, so a copy that shifts or swaps
// fields is noticed: the target has to read 1, 0, 3, 0, 0, 6.
cMsgParams Params() {
  cMsgParams params;
  params.Param1 = 1;
  params.Param3 = 3;
  params.Param6 = 6;
  params.Text1 = u"first";
  params.Text4 = u"fourth";
  return params;
}

cResetItem Item(tDWORD enabled, const char16_t* text) {
  cResetItem item;
  item.Enabled = enabled;
  item.Text = text;
  return item;
}

// item(a) -> (b -> (c), d)
cResetItem ResetTree() {
  // Enabled 0 and, below, ResetValue 1 are the opposite of the defaults 1 and 0, so a copy that
  // forgets either field cannot pass by chance.
  cResetItem root = Item(0, u"a");
  root.ResetValue = 1;
  cResetItem b = Item(1, u"b");
  // The tree grows from the bottom up: root takes its own copy of b, so a child given to the local
  // b after that would not reach the tree.
  b.Children.AddCopy(Item(0, u"c"));
  root.Children.AddCopy(b);
  root.Children.AddCopy(Item(1, u"d"));
  return root;
}

// A failed ASSERT in a void helper ends the helper alone and the calling test goes on. The counts
// are asserted, not just expected, so that no index below them reaches past the end of a list.
void ExpectResetTree(const cResetItem& item) {
  EXPECT_EQ(item.Enabled, 0u);
  EXPECT_EQ(item.Text.ToStdString(), u"a");
  EXPECT_EQ(item.ResetValue, 1u);
  ASSERT_EQ(item.Children.Count(), 2u);
  EXPECT_EQ(item.Children[0].Text.ToStdString(), u"b");
  ASSERT_EQ(item.Children[0].Children.Count(), 1u);
  EXPECT_EQ(item.Children[0].Children[0].Text.ToStdString(), u"c");
  EXPECT_EQ(item.Children[0].Children[0].Enabled, 0u);
  EXPECT_EQ(item.Children[1].Text.ToStdString(), u"d");
  EXPECT_TRUE(item.Children[1].Children.IsEmpty());
}

TEST_F(GuiRecordsTest, ErrorRecordOfACode) {
  // A code with its top bit set, zero and one: the constructor stores the code as given, and the
  // other fields stay zero or empty whichever code it is.
  for (const tERROR code : {static_cast<tERROR>(0x80000041u), tERROR{0}, tERROR{1}}) {
    const cGuiErrorInfo error(code);
    EXPECT_EQ(error.ErrorCode, code);
    EXPECT_EQ(error.ErrorValue, 0u);
    EXPECT_TRUE(error.ErrorText.IsEmpty());
    // The OR of the six values is zero only if each of them is zero, so one check covers them.
    EXPECT_EQ(error.Param1 | error.Param2 | error.Param3 | error.Param4 | error.Param5 | error.Param6, 0u);
    EXPECT_TRUE(error.Text1.IsEmpty() && error.Text4.IsEmpty());
    // A new record starts with one reference, its maker's; the counts checked in the named group
    // test build on the same rule.
    EXPECT_EQ(error.references, 1u);
    EXPECT_EQ(error.GetSerId(), 0x130600u);
  }
}

TEST_F(GuiRecordsTest, DefaultsOfTheOthers) {
  const cResetItem item;
  EXPECT_EQ(item.Enabled, 1u);
  EXPECT_TRUE(item.Text.IsEmpty() && item.Children.IsEmpty());
  EXPECT_EQ(item.ResetValue, 0u);
  const cGuiFwActivity activity;
  EXPECT_EQ(activity.Field2, 2);
  EXPECT_EQ(activity.ActivityValue, 0u);
  EXPECT_TRUE(activity.ActivityText.IsEmpty());
  EXPECT_EQ(cProgressInfo().Progress, 0u);
}

// Each record takes a source of its base when not strict and then copies the base part only.
TEST_F(GuiRecordsTest, BaseSourcesCopyTheirPart) {
  const cMsgParams params = Params();
  cGuiErrorInfo error(static_cast<tERROR>(0x80000046u));
  error.ErrorText = u"component";
  // The second argument asks for a strict match: a source of the base type is then refused, and
  // Param1 still being 0 shows that nothing was copied before the refusal.
  EXPECT_EQ(error.Assign(&params, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(error.Param1, 0u);
  EXPECT_EQ(error.Assign(&params, false, false), kOk);
  EXPECT_EQ((std::array<tDWORD, 6>{error.Param1, error.Param2, error.Param3, error.Param4, error.Param5,
                                   error.Param6}),
            (std::array<tDWORD, 6>{1, 0, 3, 0, 0, 6}));
  EXPECT_EQ(error.Text1.ToStdString(), u"first");
  EXPECT_EQ(error.Text4.ToStdString(), u"fourth");
  // The code and its text belong to the derived record, so a base source has to leave them alone.
  EXPECT_EQ(error.ErrorCode, static_cast<tERROR>(0x80000046u));
  EXPECT_EQ(error.ErrorText.ToStdString(), u"component");

  cResetItem item = ResetTree();
  const cEnabledStrItem plain(1, cWString(u"plain"));
  EXPECT_EQ(item.Assign(&plain, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(item.Assign(&plain, false, false), kOk);
  // Enabled goes from 0 to 1 and the text from "a" to "plain", while the two children and
  // ResetValue 1 are still those of ResetTree.
  EXPECT_EQ(item.Enabled, 1u);
  EXPECT_EQ(item.Text.ToStdString(), u"plain");
  EXPECT_EQ(item.Children.Count(), 2u);
  EXPECT_EQ(item.ResetValue, 1u);

  cGuiFwActivity activity;
  // The record's own fields get values other than their defaults, so an assignment that resets
  // them along with the base part would show.
  activity.ActivityValue = 4;
  activity.ActivityText = u"kept";
  cFwConnection connection;
  connection.Field1 = 6;
  connection.Count2 = 99;
  EXPECT_EQ(activity.Assign(&connection, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(activity.Assign(&connection, false, false), kOk);
  EXPECT_EQ(activity.Field1, 6);
  EXPECT_EQ(activity.Count2, 99u);
  EXPECT_EQ(activity.ActivityValue, 4u);
  EXPECT_EQ(activity.ActivityText.ToStdString(), u"kept");

  const cProgressInfo progress;
  // Progress info is no base of the error record, so even the lenient call fails, and with
  // kErrBadType where the strict calls above give kErrTypeMismatch.
  EXPECT_EQ(error.Assign(&progress, false, false), kErrBadType);
  EXPECT_EQ(progress.IsBasedOn(0xFFFFFFFFu), true);
}

TEST_F(GuiRecordsTest, ResetTreeCopiedWhole) {
  const cResetItem tree = ResetTree();
  // Counted once the tree exists, so its own blocks are in the number; whatever the copy allocates
  // has to be gone again when the inner scope ends.
  const std::size_t holding = LiveBlocks();
  {
    cResetItem copy(tree);
    ExpectResetTree(copy);
    // Compared at the deepest node, since a copy that is deep at the top levels could still share
    // the buffers further down.
    EXPECT_NE(copy.Children[0].Children[0].Text.buffer, tree.Children[0].Children[0].Text.buffer);
    copy.Children[0].Children[0].Text = u"changed";
    EXPECT_EQ(tree.Children[0].Children[0].Text.ToStdString(), u"c");
  }
  EXPECT_EQ(LiveBlocks(), holding);
  cResetItem other;
  // The target already holds one child, so an assignment that appends instead of replacing would
  // end with three children, not two.
  other.Children.AddCopy(tree);
  other = tree;
  ExpectResetTree(other);
}

// A list "list" with the values 1, 2, 3 and one group "group" that holds the object.
void FillNamedGroups(cNamedGroupList& list, cSerializable* held) {
  list.Name = u"list";
  list.Value1 = 1;
  list.Value2 = 2;
  list.Value3 = 3;
  cNamedGroup* group = list.Groups.Add();
  ASSERT_NE(group, nullptr);
  group->Name = u"group";
  cSerObj<cSerializable>* cell = group->Objects.Add();
  ASSERT_NE(cell, nullptr);
  // The cell takes a reference of its own when the second argument is true: an object with one
  // reference has two afterwards, and the caller still has to give back the first.
  ASSERT_EQ(cell->AssignPtr(held, true), kOk);
}

TEST_F(GuiRecordsTest, NamedGroupListGivesBackWhatItsGroupsHold) {
  // Empty groups: nothing is freed, the table is reset.
  {
    // Raw storage outlives the object in it, so the table can still be read from the bytes after
    // the destructor was called by hand.
    Place<cNamedGroupList> place;
    new (place.bytes) cNamedGroupList;
    place.Get()->~cNamedGroupList();
    EXPECT_EQ(QuindleTestHooks()->ReportCount(), 0u);
    EXPECT_EQ(TableOf(place.bytes), BareTable());
  }
  cSerializable* const held = Created(cProgressInfo::kSerId);
  ASSERT_NE(held, nullptr);
  {
    Place<cNamedGroupList> place;
    FillNamedGroups(*new (place.bytes) cNamedGroupList, held);
    EXPECT_EQ(held->references, 2u);
    place.Get()->~cNamedGroupList();
    // Destroying the list destroys its group and the cell in it, which drops the count from 2 to
    // 1. The object itself has to survive, as the test still holds it.
    EXPECT_EQ(held->references, 1u);
    EXPECT_EQ(TableOf(place.bytes), BareTable());
  }
  // Gives back the reference the test got from Created, the last one left.
  g_QuindleRoot->DestroySerializable(held);
}

TEST_F(GuiRecordsTest, ThroughTheRoot) {
  cGuiErrorInfo error(static_cast<tERROR>(0x80000041u));
  error.Param2 = 2;
  error.ErrorText = u"component";
  cGuiFwActivity activity;
  activity.Field4 = 443;
  activity.ActivityText = u"connection";
  // A restored address's zone text is its index in decimal: the source holds it so already.
  activity.Address1.IPv6.ZoneText = "0";
  activity.Address2.IPv6.ZoneText = "0";
  cProgressInfo progress;
  progress.Progress = 50;
  const cMsgParams params = Params();
  const cResetItem tree = ResetTree();
  cSerializable* const held = Created(cProgressInfo::kSerId);
  ASSERT_NE(held, nullptr);
  // A value other than the default 0 lets the round trip notice a held object that is created anew
  // but not filled.
  static_cast<cProgressInfo*>(held)->Progress = 7;
  cNamedGroupList groups;
  FillNamedGroups(groups, held);
  g_QuindleRoot->DestroySerializable(held);  // the group holds it now
  // The casts give the braced list a single element type; without them the pointers to different
  // records would not deduce one.
  for (const cSerializable* source : {static_cast<const cSerializable*>(&error), static_cast<const cSerializable*>(&activity),
                                      static_cast<const cSerializable*>(&progress),
                                      static_cast<const cSerializable*>(&params),
                                      static_cast<const cSerializable*>(&tree),
                                      static_cast<const cSerializable*>(&groups)}) {
    ExpectRoundTrip(*source);
  }
}

}  // namespace
}  // namespace product::test
