// The editors' tree operations: the item walk, the group walk started over, the group search by
// name, resources added and removed with their links kept, and trusted applications and
// exclusions below their group entries.
#include <product/common/gui_records.h>
#include <product/common/settings_tree_helpers.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace product::test {
namespace {

using hips::BaseNode;
using hips::FindTreeNodeByName;
using hips::HipsGroupTreeIterator;
using hips::RemoveResourceById;

using TreeHelpersTest = RootFixture;

cResetItem Item(const char16_t* text) {
  cResetItem item;
  item.Text = text;
  return item;
}

// Joins the names in the order the walk gives them, with a space after each, so one string
// comparison checks both order and completeness. The start item's own name does not appear,
// because the walk begins with its children.
std::u16string Walked(cResetItem& start) {
  cTreeWalker<cResetItem> walker(start);
  std::u16string order;
  while (cResetItem* item = walker.Next()) order += item->Text.ToStdString() + u" ";
  EXPECT_EQ(walker.Next(), nullptr) << "an ended walk stays ended";
  return order;
}

TEST_F(TreeHelpersTest, ItemWalkIsPreOrder) {
  cResetItem leaf = Item(u"leaf");
  // A start item without children gives nothing, not itself.
  EXPECT_EQ(Walked(leaf), u"");

  cResetItem root = Item(u"root");
  for (const char16_t* name : {u"1", u"2"}) {
    cResetItem child = Item(name);
    // The grandchild goes in before the child is added to the root: AddCopy stores a copy, so
    // later changes to the local child would not reach the tree.
    child.Children.AddCopy(Item((std::u16string(name) + u".1").c_str()));
    root.Children.AddCopy(child);
  }
  EXPECT_EQ(Walked(root), u"1 1.1 2 2.1 ");

  // These additions go through the root's own lists, so they change the tree in place. They give
  // one branch a third level and the other a second leaf, which makes the walk climb back from
  // different depths.
  root.Children[0].Children[0].Children.AddCopy(Item(u"1.1.1"));
  root.Children[1].Children.AddCopy(Item(u"2.2"));
  root.Children.AddCopy(Item(u"3"));
  EXPECT_EQ(Walked(root), u"1 1.1 1.1.1 2 2.1 2.2 3 ");

  // A stack the heap refuses ends the walk at once; a walk made afterwards goes through.
  QuindleTestHooks()->FailHeapCall(1);
  // The refusal is already set when the walker is built and lasts through the first Next, so it
  // applies whichever of the two asks for the stack.
  cTreeWalker<cResetItem> refused(root);
  EXPECT_EQ(refused.Next(), nullptr);
  // Lifted before Walked, which needs heap memory for a walker of its own.
  QuindleTestHooks()->FailHeapCall(0);
  EXPECT_EQ(Walked(root), u"1 1.1 1.1.1 2 2.1 2.2 3 ");
}

cApplication Group(tDWORD id, const char16_t* name) {
  cApplication group;
  group.Id = id;
  group.Name = name;
  return group;
}

// root(0x80000001 "root") -> (A(0x10 "same") -> (A1(0x80000012 "same")), B(0x80000020 "B"))
cApplication Groups() {
  cApplication root = Group(hips::kGroupRootId, u"root");
  // Two groups share the name "same", but only the deeper one has the top bit in its id. That lets
  // a search by name show whether its flag was obeyed.
  cApplication a = Group(0x10, u"same");
  a.Children.AddCopy(Group(0x80000012u, u"same"));
  root.Children.AddCopy(a);
  root.Children.AddCopy(Group(0x80000020u, u"B"));
  return root;
}

TEST_F(TreeHelpersTest, GroupWalkStartedOver) {
  cApplication root = Groups();
  HipsGroupTreeIterator walk(root);
  // Compared by address: the walk hands out the tree's own nodes, not copies.
  ASSERT_EQ(walk.Next(), &root.Children[0]);
  // Reset in the middle of a walk drops what was still pending. From the first child only its one
  // child follows, and the root's second child is not reached.
  walk.Reset(root.Children[0]);
  EXPECT_EQ(walk.Next(), &root.Children[0].Children[0]);
  EXPECT_EQ(walk.Next(), nullptr);
  // Reset also revives a walk that has ended; the full order then comes out again, without the
  // root's own name.
  walk.Reset(root);
  std::u16string order;
  while (cApplication* group = walk.Next()) order += group->Name.ToStdString() + u" ";
  EXPECT_EQ(order, u"same same B ");
  // Groups() sets no Parent. The link is there because the walk sets it on the way, so it holds
  // the address the node has in this tree.
  EXPECT_EQ(static_cast<cApplication*>(root.Children[0].Children[0].Parent), &root.Children[0]);
}

TEST_F(TreeHelpersTest, GroupByName) {
  cApplication root = Groups();
  const struct {
    const char* what;
    const char16_t* name;
    bool topBitOnly;
    // No group in the tree has id 0, so 0 can stand for a null result.
    tDWORD id;  // 0: none
  } cases[] = {
      {"the start node first", u"root", false, hips::kGroupRootId},
      {"the first namesake", u"same", false, 0x10},
      {"a namesake without the top bit passed over", u"same", true, 0x80000012u},
      {"later group", u"B", true, 0x80000020u},
      {"no such name", u"none", false, 0},
      {"case counts", u"b", false, 0},
      {"empty name", u"", false, 0},
      {"null name", nullptr, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Passing over a node does not pass over its children: with the flag, "same" skips id 0x10 but
    // still finds 0x80000012 below it.
    cApplication* const found = FindTreeNodeByName(root, c.name, c.topBitOnly);
    EXPECT_EQ(found != nullptr ? found->Id : 0u, c.id);
  }

  // The start node's own name is answered before any group below is looked at (or linked).
  cApplication fresh = Groups();
  fresh.Name = u"same";
  EXPECT_EQ(FindTreeNodeByName(fresh, u"same", false), &fresh);
  EXPECT_EQ(static_cast<cApplication*>(fresh.Children[0].Parent), nullptr);
  // With the flag a start node without the top bit answers nothing at once.
  EXPECT_EQ(FindTreeNodeByName(root.Children[0], u"same", true), nullptr);
}

cResource Resource(tDWORD id, tDWORD parentId) {
  cResource resource;
  resource.Id = id;
  resource.ParentId = parentId;
  return resource;
}

// Checks that every node below the given one points back to the place its parent has now. A list
// that grows or closes a gap moves its nodes, and their children would then keep stale addresses.
// The given node's own Parent is not looked at.
void ExpectLinks(cResource& node) {
  for (cResource& child : node.Children) {
    EXPECT_EQ(static_cast<cResource*>(child.Parent), &node) << child.Id;
    ExpectLinks(child);
  }
}

// Writes each id as one character counted up from '0', so it is readable only for ids 0 to 9. The
// start node is left out; the untouched tree gives "2 3 4 5 7 6 ".
std::u16string Ids(cResource& node) {
  std::u16string ids;
  hips::ResourceTreeIterator walk(node);
  while (cResource* below = walk.Next()) ids += std::u16string(1, static_cast<char16_t>(u'0' + below->Id)) + u" ";
  return ids;
}

// root(1) -> (2 -> (3 -> (4, 5), 7), 6)
cResource Resources() {
  // Built from the bottom up, because AddCopy stores a copy of the node as it is at that moment.
  // Only Id and ParentId are set here, not the Parent links.
  cResource root = Resource(1, 1);
  cResource two = Resource(2, 1);
  cResource three = Resource(3, 2);
  three.Children.AddCopy(Resource(4, 3));
  three.Children.AddCopy(Resource(5, 3));
  two.Children.AddCopy(three);
  two.Children.AddCopy(Resource(7, 2));
  root.Children.AddCopy(two);
  root.Children.AddCopy(Resource(6, 1));
  return root;
}

TEST_F(TreeHelpersTest, AddedChildWithChildrenKeepsEveryLink) {
  cResource root = Resources();
  // Links are addresses, so they are made only once the tree has its final place in this variable.
  BaseNode<cResource>::RelinkChildren(root);
  ExpectLinks(root);
  // Enough children that the list grows and moves them.
  for (tDWORD i = 0; i < 3; ++i) {
    // A copy, not a reference, since the tree it is taken from is a temporary gone after this
    // line. The source brings four nodes below it: 3, 4, 5 and 7.
    const cResource source = Resources().Children[0];
    cResource* const added = BaseNode<cResource>::AddChild(root, source);
    ASSERT_NE(added, nullptr);
    // The result points into the list itself, so a later addition that moves the list leaves it
    // stale.
    EXPECT_EQ(added, &root.Children[root.Children.Count() - 1]);
    // The whole tree is checked, not just the new child: growth moves the older siblings too, and
    // their children must follow.
    ExpectLinks(root);
  }
  EXPECT_EQ(root.Children.Count(), 5u);

  // A child of the node as the source.
  ASSERT_NE(BaseNode<cResource>::AddChild(root, root.Children[0]), nullptr);
  // The source lay in the very list that was being extended, so it had to survive a possible move
  // of that list.
  EXPECT_EQ(root.Children.Count(), 6u);
  // The copy of node 2 sits at index 5; its first child is node 3, which must still have both 4
  // and 5.
  EXPECT_EQ(root.Children[5].Children[0].Children.Count(), 2u);
  ExpectLinks(root);

  // Children that cannot grow: nothing added.
  cResource small = Resource(7, 7);
  // Set after small is built, so that the refused allocation falls within AddChild.
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(BaseNode<cResource>::AddChild(small, root.Children[0]), nullptr);
  QuindleTestHooks()->FailHeapCall(0);
  EXPECT_TRUE(small.Children.IsEmpty());
}

TEST_F(TreeHelpersTest, RemoveById) {
  const struct {
    const char* what;
    tDWORD id;
    std::u16string left;
  } cases[] = {
      {"a leaf two levels down", 7, u"2 3 4 5 6 "},
      {"a leaf three levels down", 4, u"2 3 5 7 6 "},
      {"a first child: the next one moves down", 3, u"2 7 6 "},
      {"a node with its subtree", 2, u"6 "},
      {"a first-level leaf", 6, u"2 3 4 5 7 "},
      {"the node's own id", 1, u"2 3 4 5 7 6 "},
      {"no such id", 9, u"2 3 4 5 7 6 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tree for each case, as the removal changes it. Taking out 3 also takes 4 and 5,
    // which leaves "2 7 6 ".
    cResource root = Resources();
    RemoveResourceById(root, c.id);
    EXPECT_EQ(Ids(root), c.left);
    // Checked also for ids 1 and 9, where nothing is removed.
    ExpectLinks(root);
  }
  cResource root = Resources();
  // The start node is not a candidate for removal, even when it is itself a child in a larger
  // tree.
  RemoveResourceById(root.Children[0], 2);
  EXPECT_EQ(Ids(root), u"2 3 4 5 7 6 ") << "the own id of an inner start node";
}

cBLTrustedApp App(const char16_t* path) {
  cBLTrustedApp app;
  app.Trusted3 = path;
  // A value to recognise later, showing that fields other than the path reach the new entry.
  app.Trusted7 = 7;
  return app;
}

TEST_F(TreeHelpersTest, TrustedAppsBelowTheirGroups) {
  TrustedAppEntries groups;
  cBLTrustedAppForUI* const first = FindOrAddTrustedAppForUI(groups, u"Group", App(u"C:\\Apps\\one.exe"));
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(groups.Count(), 1u);
  // UIValue tells the two levels apart: 1 for a group entry, 0 for an application below it. The
  // group's name is held in UIText, which stays empty on the application.
  EXPECT_EQ(groups[0].UIValue, 1u);
  EXPECT_EQ(groups[0].UIText.ToStdString(), u"Group");
  ASSERT_EQ(groups[0].Children.Count(), 1u);
  // The caller gets the application's entry inside the group, not the group entry.
  EXPECT_EQ(first, &groups[0].Children[0]);
  EXPECT_EQ(first->UIValue, 0u);
  EXPECT_TRUE(first->UIText.IsEmpty());
  EXPECT_EQ(first->Trusted7, 7u);

  ASSERT_NE(FindOrAddTrustedAppForUI(groups, u"Group", App(u"C:\\Apps\\two.exe")), nullptr);
  // The second call finds the existing group and adds only a child.
  EXPECT_EQ(groups.Count(), 1u);
  EXPECT_EQ(groups[0].Children.Count(), 2u);
  // The group name compares exactly.
  ASSERT_NE(FindOrAddTrustedAppForUI(groups, u"group", App(u"C:/Apps/three.exe")), nullptr);
  ASSERT_EQ(groups.Count(), 2u);
  // A name and an application held by entries that the growing list relocates.
  ASSERT_EQ(groups.Capacity(), 2u);
  // Both arguments live inside the list. It is full at two entries and the name matches no group,
  // so a third entry forces a move while the name and the application are still needed.
  ASSERT_NE(FindOrAddTrustedAppForUI(groups, groups[1].Children[0].Trusted3.Text(), groups[0].Children[1]), nullptr);
  ASSERT_EQ(groups.Count(), 3u);
  EXPECT_EQ(groups[2].UIText.ToStdString(), u"C:/Apps/three.exe");
  ASSERT_EQ(groups[2].Children.Count(), 1u);
  EXPECT_EQ(groups[2].Children[0].Trusted3.ToStdString(), u"C:\\Apps\\two.exe");

  cBLTrustedAppForUI key(App(u"C:\\Apps\\three.exe"));
  // The stored path has forward slashes and the key has backslashes, yet they match: paths are
  // compared more loosely than group names.
  EXPECT_EQ(FindTrustedAppForUI(groups, key), &groups[1].Children[0]);
  key.Trusted3 = u"C:\\Apps\\two.exe";
  // The same path now lies below the first and the third group; the search goes through the groups
  // in list order.
  EXPECT_EQ(FindTrustedAppForUI(groups, key), &groups[0].Children[1]) << "the first of two";
  key.Trusted3 = u"C:\\Apps\\four.exe";
  EXPECT_EQ(FindTrustedAppForUI(groups, key), nullptr);

  // A refused group entry: nothing added.
  const cBLTrustedApp plain;
  TrustedAppEntries empty;
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(FindOrAddTrustedAppForUI(empty, u"Group", plain), nullptr);
  QuindleTestHooks()->FailHeapCall(0);
  EXPECT_TRUE(empty.IsEmpty());
}

cDetectExclude Exclusion(const char16_t* path) {
  cDetectExclude exclusion;
  exclusion.Exclude5 = path;
  // A marker, like the one in App, to show that more than the path is copied.
  exclusion.Exclude8 = 8;
  return exclusion;
}

TEST_F(TreeHelpersTest, ExclusionsBelowTheirGroups) {
  ExclusionEntries groups;
  cDetectExcludeForUI* const first = AddExclusionToGroupTree(groups, u"Servers", Exclusion(u"C:\\one"));
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(groups.Count(), 1u);
  EXPECT_EQ(groups[0].UIValue, 1u);
  // Here the group's name goes into Exclude3, not into UIText as with trusted applications.
  EXPECT_EQ(groups[0].Exclude3.ToStdString(), u"Servers");
  ASSERT_EQ(groups[0].Children.Count(), 1u);
  EXPECT_EQ(first, &groups[0].Children[0]);
  EXPECT_EQ(first->UIValue, 0u);
  EXPECT_EQ(first->Exclude5.ToStdString(), u"C:\\one");
  EXPECT_EQ(first->Exclude8, 8u);

  // An entry with children of its own gives only its stored fields.
  cDetectExcludeForUI withChildren(Exclusion(u"C:\\two"));
  // Set to the group value on purpose: the new entry must still come out with 0, so the tree
  // fields are not taken from the source.
  withChildren.UIValue = 1;
  ASSERT_NE(withChildren.Children.AddCopy(cDetectExcludeForUI(Exclusion(u"below"))), nullptr);
  cDetectExcludeForUI* const second = AddExclusionToGroupTree(groups, u"Servers", withChildren);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(groups.Count(), 1u);
  ASSERT_EQ(groups[0].Children.Count(), 2u);
  EXPECT_EQ(second->Exclude5.ToStdString(), u"C:\\two");
  EXPECT_EQ(second->UIValue, 0u);
  EXPECT_TRUE(second->Children.IsEmpty());

  // The group name compares exactly; a name held by an entry that the growing list relocates.
  ASSERT_NE(AddExclusionToGroupTree(groups, u"servers", Exclusion(u"C:\\three")), nullptr);
  ASSERT_EQ(groups.Count(), 2u);
  ASSERT_EQ(groups.Capacity(), 2u);
  // As with the applications: a full list, a name without a group, and both arguments held by
  // entries that are about to move.
  ASSERT_NE(AddExclusionToGroupTree(groups, groups[1].Children[0].Exclude5.Text(), groups[0].Children[1]), nullptr);
  ASSERT_EQ(groups.Count(), 3u);
  EXPECT_EQ(groups[2].Exclude3.ToStdString(), u"C:\\three");
  ASSERT_EQ(groups[2].Children.Count(), 1u);
  EXPECT_EQ(groups[2].Children[0].Exclude5.ToStdString(), u"C:\\two");

  // A missing name is the empty one.
  ASSERT_NE(AddExclusionToGroupTree(groups, nullptr, Exclusion(u"C:\\four")), nullptr);
  // None of the three earlier groups has an empty name, so the null name makes a fourth one.
  EXPECT_TRUE(groups[3].Exclude3.IsEmpty());

  const cDetectExclude plain;
  ExclusionEntries empty;
  // The source and the empty list exist before the refusal is set, so it meets the first
  // allocation of the call under test.
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(AddExclusionToGroupTree(empty, u"Servers", plain), nullptr);
  QuindleTestHooks()->FailHeapCall(0);
  EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace
}  // namespace product::test
