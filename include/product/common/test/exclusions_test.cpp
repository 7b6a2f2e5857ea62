// Detection and traffic-decoding exclusions: defaults, a stored exclusion as an editable entry, the
// entry tree copied and freed whole, and the records through the root.
#include <product/common/exclusions.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

using ExclusionsTest = SettingsRowsTest;

// Checks how detection exclusions and their editable entries default, convert, copy and free, and
// that both kinds, along with the traffic-decoding exclusions, survive a round trip through the
// root. One builder makes a filled exclusion and GroupTree wraps three of them into a two-level
// tree; each builder has a matching checker that the tests run on whatever a copy, an assignment
// or a load produced. A value changed in a builder must therefore be changed in its checker as
// well. Filled values mostly differ from the defaults, so a field that was skipped shows up. Block
// counts from the fixture show whether copies give back their memory.
cDetectExclude StoredExclusion(const char16_t* name) {
  cDetectExclude stored;
  stored.Exclude1 = 0;
  stored.Exclude2 = 2;
  stored.Exclude3 = name;
  stored.FirstMask.Mask = u"C:\\folder\\*";
  stored.FirstMask.Recursive = 0;
  stored.Exclude5 = u"threat";
  stored.SecondMask.Mask = u"*.tmp";
  stored.Exclude7.AddCopy(cWString(u"first name"));
  stored.Exclude7.AddCopy(cWString(u"second name"));
  stored.Exclude8 = 8;
  stored.Exclude9 = u"comment";
  return stored;
}

// Only the name varies between the stored exclusions, so it is passed in. SecondMask.Recursive is
// expected to be 1 although the builder never sets it: that is its default, whereas
// FirstMask.Recursive was turned from 1 to 0. The count is asserted before index 1 is read; a
// failed assertion leaves this helper only, and the calling test goes on.
void ExpectStoredPart(const cDetectExclude& e, const char16_t* name) {
  EXPECT_EQ(e.Exclude1, 0u);
  EXPECT_EQ(e.Exclude2, 2u);
  EXPECT_EQ(e.Exclude3.ToStdString(), name);
  EXPECT_EQ(e.FirstMask.Mask.ToStdString(), u"C:\\folder\\*");
  EXPECT_EQ(e.FirstMask.Recursive, 0u);
  EXPECT_EQ(e.Exclude5.ToStdString(), u"threat");
  EXPECT_EQ(e.SecondMask.Mask.ToStdString(), u"*.tmp");
  EXPECT_EQ(e.SecondMask.Recursive, 1u);
  ASSERT_EQ(e.Exclude7.Count(), 2u);
  EXPECT_EQ(e.Exclude7[1].ToStdString(), u"second name");
  EXPECT_EQ(e.Exclude8, 8u);
  EXPECT_EQ(e.Exclude9.ToStdString(), u"comment");
}

// A group entry with two exclusions, the second with one of its own below.
cDetectExcludeForUI GroupTree() {
  // The group sets just its key and UIValue, so its other exclusion fields keep their defaults and
  // are not compared by ExpectGroupTree.
  cDetectExcludeForUI group;
  group.UIValue = 1;
  group.Exclude3 = u"group key";
  cDetectExcludeForUI* const first = group.Children.AddCopy(cDetectExcludeForUI(StoredExclusion(u"first")));
  cDetectExcludeForUI* const second = group.Children.AddCopy(cDetectExcludeForUI(StoredExclusion(u"second")));
  // An ASSERT macro needs a function returning void, and this one returns the tree. A null pointer
  // is therefore reported by EXPECT, and the next line guards its own use of the second pointer.
  EXPECT_NE(first, nullptr);
  if (second != nullptr) second->Children.AddCopy(cDetectExcludeForUI(StoredExclusion(u"below second")));
  return group;
}

// Each child count is asserted before the children are indexed. The first child must have none of
// its own, which would reveal a copy that hung the deepest entry under the wrong parent.
void ExpectGroupTree(const cDetectExcludeForUI& group) {
  EXPECT_EQ(group.UIValue, 1u);
  EXPECT_EQ(group.Exclude3.ToStdString(), u"group key");
  ASSERT_EQ(group.Children.Count(), 2u);
  ExpectStoredPart(group.Children[0], u"first");
  EXPECT_TRUE(group.Children[0].Children.IsEmpty());
  ExpectStoredPart(group.Children[1], u"second");
  ASSERT_EQ(group.Children[1].Children.Count(), 1u);
  ExpectStoredPart(group.Children[1].Children[0], u"below second");
}

TEST_F(ExclusionsTest, Defaults) {
  const cDetectExclude exclusion;
  EXPECT_EQ(exclusion.Exclude1, 1u);
  // The OR is zero only when both fields are zero, so one line checks the two defaults.
  EXPECT_EQ(exclusion.Exclude2 | exclusion.Exclude8, 0u);
  EXPECT_EQ(exclusion.FirstMask.Recursive, 1u);
  EXPECT_EQ(exclusion.SecondMask.Recursive, 1u);
  EXPECT_TRUE(exclusion.FirstMask.Mask.IsEmpty());
  EXPECT_TRUE(exclusion.Exclude7.IsEmpty());

  const cDetectExcludeForUI entry;
  EXPECT_EQ(entry.Exclude1, 1u);
  EXPECT_EQ(entry.UIValue, 0u);
  EXPECT_TRUE(entry.Children.IsEmpty());

  const cTrafficDecodingGlobalExclusion traffic;
  for (const cWString* text : {&traffic.Exclusion1, &traffic.Exclusion2, &traffic.Exclusion3, &traffic.Exclusion4}) {
    EXPECT_TRUE(text->IsEmpty());
  }
}

TEST_F(ExclusionsTest, StoredExclusionBecomesAnEntryWithoutChildren) {
  // The entry is built from a temporary that is gone after this statement, so the texts checked
  // below have to belong to the entry itself.
  const cDetectExcludeForUI entry(StoredExclusion(u"stored"));
  ExpectStoredPart(entry, u"stored");
  EXPECT_EQ(entry.UIValue, 0u);
  EXPECT_TRUE(entry.Children.IsEmpty());
  // A converted entry starts with its own single reference.
  EXPECT_EQ(entry.references, 1u);
}

// Each case runs one assignment on a freshly built target and compares both the returned code and
// the state left behind. The first flag asks for a strict match of class, the second for a check
// that changes nothing. Without strictness an entry accepts a plain exclusion and refuses an
// unrelated class with kErrBadType; with it, both are refused with kErrTypeMismatch.
TEST_F(ExclusionsTest, AssignmentIntoAnEntry) {
  const cDetectExclude stored = StoredExclusion(u"stored");
  const cDetectExcludeForUI other = GroupTree();
  cTrafficDecodingGlobalExclusion unrelated;
  struct Case {
    const char* what;
    std::function<tERROR(cDetectExcludeForUI&)> assign;
    tERROR result;
    std::function<void(const cDetectExcludeForUI&)> check;
  };
  // The values here repeat what the loop below puts into every target, so a refused or check-only
  // assignment must leave the name, the UI value 5 and the single child in place.
  auto untouched = [](const cDetectExcludeForUI& e) {
    EXPECT_EQ(e.Exclude3.ToStdString(), u"target");
    EXPECT_EQ(e.UIValue, 5u);
    EXPECT_EQ(e.Children.Count(), 1u);
  };
  const Case cases[] = {
      {"a stored exclusion keeps the children and the UI value",
       [&](cDetectExcludeForUI& e) { return e.Assign(&stored, false, false); }, kOk,
       [](const cDetectExcludeForUI& e) {
         ExpectStoredPart(e, u"stored");
         EXPECT_EQ(e.UIValue, 5u);
         ASSERT_EQ(e.Children.Count(), 1u);
         EXPECT_EQ(e.Children[0].Exclude3.ToStdString(), u"child");
       }},
      {"an entry brings its UI value and children",
       [&](cDetectExcludeForUI& e) { return e.Assign(&other, true, false); }, kOk,
       [](const cDetectExcludeForUI& e) { ExpectGroupTree(e); }},
      {"a stored exclusion under the strict flag",
       [&](cDetectExcludeForUI& e) { return e.Assign(&stored, true, false); }, quindle::kErrTypeMismatch, untouched},
      {"check only", [&](cDetectExcludeForUI& e) { return e.Assign(&stored, false, true); }, kOk, untouched},
      {"unrelated", [&](cDetectExcludeForUI& e) { return e.Assign(&unrelated, false, false); }, kErrBadType, untouched},
      {"unrelated, strict", [&](cDetectExcludeForUI& e) { return e.Assign(&unrelated, true, false); },
       quindle::kErrTypeMismatch, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The target is rebuilt for every case; otherwise an assignment that succeeded would change
    // the starting point of the next one.
    cDetectExcludeForUI target;
    target.Exclude3 = u"target";
    target.UIValue = 5;
    cDetectExcludeForUI child;
    child.Exclude3 = u"child";
    target.Children.AddCopy(child);
    EXPECT_EQ(c.assign(target), c.result);
    c.check(target);
  }

  // The stored form takes exclusions only.
  cDetectExclude plain;
  // Going the other way, a plain exclusion accepts an entry and takes its exclusion fields, here
  // the group's key.
  EXPECT_EQ(plain.Assign(&other, false, false), kOk);
  EXPECT_EQ(plain.Exclude3.ToStdString(), u"group key");
  EXPECT_EQ(plain.Assign(&unrelated, false, false), kErrBadType);
  EXPECT_EQ(unrelated.Assign(&plain, true, false), quindle::kErrTypeMismatch);
}

// Copies build the whole tree; destroying one gives back every block it held.
TEST_F(ExclusionsTest, EntryTreeCopiedAndFreedWhole) {
  const cDetectExcludeForUI group = GroupTree();
  // Counted while the group is alive, so returning to this number means that only the later copies
  // were freed.
  const std::size_t holding = LiveBlocks();
  {
    const cDetectExcludeForUI copy(group);
    ExpectGroupTree(copy);
    EXPECT_GT(LiveBlocks(), holding);
    // Different buffers at the deepest level show that the text was duplicated there and not
    // shared with the source.
    EXPECT_NE(copy.Children[1].Children[0].Exclude3.buffer, group.Children[1].Children[0].Exclude3.buffer);
  }
  EXPECT_EQ(LiveBlocks(), holding);

  // Field copy over a longer tree and over a shorter one.
  cDetectExcludeForUI longer = GroupTree();
  // This makes three children against the group's two, so the assignment below has to drop one.
  // The shorter tree has one and has to gain one.
  longer.Children.AddCopy(group);
  cDetectExcludeForUI shorter;
  shorter.Children.AddCopy(cDetectExcludeForUI(StoredExclusion(u"only")));
  for (cDetectExcludeForUI* target : {&longer, &shorter}) {
    *target = group;
    ExpectGroupTree(*target);
  }
  // Both trees are emptied by hand because they stay in scope until the test ends, and the count
  // on the next lines has to be taken before that.
  longer.Destroy();
  shorter.Destroy();
  EXPECT_EQ(LiveBlocks(), holding);

  // A list of entries copies every element's subtree.
  cVector<cDetectExcludeForUI, catalogue::MoverFor<cDetectExcludeForUI>> list, copied;
  list.AddCopy(group);
  list.AddCopy(group);
  ASSERT_EQ(copied.Assign(list), kOk);
  ASSERT_EQ(copied.Count(), 2u);
  ExpectGroupTree(copied[0]);
  ExpectGroupTree(copied[1]);
}

TEST_F(ExclusionsTest, ThroughTheRoot) {
  const cDetectExclude stored = StoredExclusion(u"stored");
  const cDetectExcludeForUI group = GroupTree();
  cTrafficDecodingGlobalExclusion traffic;
  traffic.Exclusion1 = u"*.example.com";
  traffic.Exclusion4 = u"application.exe";
  // The element type is spelled out because three pointers to different classes give no common
  // type to deduce.
  for (const cSerializable* source : std::initializer_list<const cSerializable*>{&stored, &group, &traffic}) {
    ExpectRoundTrip(*source);
  }
  cSerializable* const restored = Restored(group);
  ASSERT_NE(restored, nullptr);
  ExpectGroupTree(*static_cast<cDetectExcludeForUI*>(restored));
  // The restored object is given back to the root by hand. A mismatch found in ExpectGroupTree
  // returns from that helper only, so this line is still reached.
  g_QuindleRoot->DestroySerializable(restored);
}

}  // namespace
}  // namespace product::test
