// Device descriptions: defaults, the tree search, whole-tree copies, the moves and the exchange
// built on them, and the order of the connected-devices list.
#include <product/common/device_info.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

using DeviceInfoTest = SettingsRowsTest;

// Code and device id are the same for all records made here, so tests tell them apart by type,
// hardware id and name. DeviceValue has bits in both 32-bit halves, 5 above and 7 below, so a copy
// cut to 32 bits would lose the 5. ExpectMovedFrom relies on the numbers set here.
cDcDeviceInfoForUI Device(tDWORD type, const char16_t* hardwareId, const char16_t* name = u"device") {
  cDcDeviceInfoForUI item;
  item.DeviceCode = 1;
  item.DeviceType = type;
  item.DeviceName = name;
  item.DeviceId = u"id";
  item.HardwareId = hardwareId;
  item.SubstituteName = u"substitute";
  item.DeviceValue = 0x0000000500000007ull;
  item.Selected = 1;
  item.UIValue = 4;
  item.DisplayText = u"display";
  item.Principals.AddCopy(cDcPrincipal(kEveryonePrincipal));
  return item;
}

// Root "hub" with children "left" (holding "leaf") and "right".
cDcDeviceInfoForUI Tree() {
  // The device type follows the depth: 1 for the root, 2 for its children, 3 for the leaf.
  // Hardware ids are the names in capitals, except that the root's pair is HUB and hub like the
  // rest, so either text identifies a node.
  cDcDeviceInfoForUI root = Device(1, u"HUB", u"hub");
  cDcDeviceInfoForUI* const left = root.Children.AddCopy(Device(2, u"LEFT", u"left"));
  root.Children.AddCopy(Device(2, u"RIGHT", u"right"));
  if (left != nullptr) left->Children.AddCopy(Device(3, u"LEAF", u"leaf"));
  return root;
}

// Works only for a source built with Device(), because the expected numbers are the ones set
// there. Reading a moved-from record is intended here: these classes promise a definite state
// after a move, and this helper pins it down.
void ExpectMovedFrom(const cDcDeviceInfoForUI& source) {
  for (const cWString* text : {&source.DeviceName, &source.DeviceId, &source.HardwareId, &source.DeviceText4,
                               &source.DeviceText5, &source.SubstituteName, &source.DisplayText}) {
    EXPECT_TRUE(text->IsEmpty());
    // An empty text could still own a block. The null buffer shows that the block itself went to
    // the new owner.
    EXPECT_EQ(text->buffer, nullptr);
  }
  EXPECT_TRUE(source.Principals.IsEmpty());
  EXPECT_EQ(source.Principals.data, nullptr);
  EXPECT_TRUE(source.Children.IsEmpty());
  EXPECT_EQ(source.Children.data, nullptr);
  EXPECT_EQ(source.DeviceCode, 1u) << "numbers stay";
  EXPECT_EQ(source.DeviceValue, 0x0000000500000007ull);
  EXPECT_EQ(source.Selected, 1u);
  EXPECT_EQ(source.UIValue, 4u);
}

// Takes a half-open range, so equal pointers give an empty list. The texts are copied out, which
// lets a test compare the whole order in one step.
std::vector<std::u16string> HardwareIds(const cDcDeviceInfoForUI* first, const cDcDeviceInfoForUI* last) {
  std::vector<std::u16string> ids;
  for (; first != last; ++first) ids.push_back(first->HardwareId.ToStdString());
  return ids;
}

TEST_F(DeviceInfoTest, Defaults) {
  const cDcDeviceInfoForUI item;
  EXPECT_EQ(item.DeviceCode, 0xFFFFu);
  EXPECT_EQ(item.DeviceType, 0xFFu);
  for (const cWString* text : {&item.DeviceName, &item.DeviceId, &item.HardwareId, &item.DeviceText4,
                               &item.DeviceText5, &item.SubstituteName, &item.DisplayText}) {
    EXPECT_TRUE(text->IsEmpty());
  }
  EXPECT_EQ(item.DeviceValue, 0u);
  EXPECT_EQ(item.Selected, 0u);
  // The one number here whose default is neither zero nor a filled mask; Device() sets 4, so a
  // value that was not carried over reads as 1.
  EXPECT_EQ(item.UIValue, 1u);
  EXPECT_TRUE(item.Principals.IsEmpty());
  EXPECT_TRUE(item.Children.IsEmpty());
  EXPECT_TRUE(cDcDeviceInfoRequest().Devices.IsEmpty());
}

TEST_F(DeviceInfoTest, FindTreeItem) {
  cDcDeviceInfoForUI tree = Tree();
  // Storing the result as cDcDeviceInfo keeps the description part only. The key's name is
  // "device" while the leaf's is "leaf", so the matches below also show that the name is not
  // compared.
  cDcDeviceInfo key = Device(3, u"LEAF");
  key.DeviceId = u"another id";
  EXPECT_EQ(tree.FindTreeItem(key, 0), nullptr) << "the device id counts without the flag";
  const cDcDeviceInfoForUI* const leaf = tree.FindTreeItem(key, 1);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf, &tree.Children[0].Children[0]);
  key.DeviceId = u"id";
  EXPECT_EQ(tree.FindTreeItem(key, 0), leaf);
  // The flag drops the device id from the comparison and nothing else: with code 2 against the
  // tree's 1 there is no match even with the flag set.
  key.DeviceCode = 2;
  EXPECT_EQ(tree.FindTreeItem(key, 1), nullptr) << "the device code counts";
  // With no children there is only the root itself to compare, and its default code 0xFFFF does
  // not match the key.
  EXPECT_EQ(cDcDeviceInfoForUI().FindTreeItem(key, 1), nullptr);

  // A parent and its child, then two siblings, all alike: the parent, then the earlier sibling.
  for (cDcDeviceInfoForUI* item : {&tree, &tree.Children[0], &tree.Children[0].Children[0], &tree.Children[1]}) {
    // Code and device id are already alike, so equal type and hardware id make the four nodes
    // match one key. Only the order of the search then decides which one is returned.
    item->DeviceType = 9;
    item->HardwareId = u"SAME";
  }
  const cDcDeviceInfo same = Device(9, u"SAME");
  // The search starts with the node it is called on, before its children.
  EXPECT_EQ(tree.FindTreeItem(same, 0), &tree);
  EXPECT_EQ(tree.Children[0].FindTreeItem(same, 0), &tree.Children[0]);
  // Renaming the root moves the first match to the left child. Renaming that one too moves it to
  // the leaf, not to the right child, although the right child is nearer the root: a subtree is
  // finished before the next sibling is looked at.
  tree.HardwareId = u"OTHER";
  EXPECT_EQ(tree.FindTreeItem(same, 0), &tree.Children[0]);
  tree.Children[0].HardwareId = u"OTHER";
  EXPECT_EQ(std::as_const(tree).FindTreeItem(same, 0), &tree.Children[0].Children[0]) << "pre-order";
}

TEST_F(DeviceInfoTest, ThreeLevelCopyIsIndependent) {
  const cDcDeviceInfoForUI tree = Tree();
  {
    // The copies live in an inner scope. The original is read again after they are changed and
    // destroyed, so a block shared at any level would show there.
    cDcDeviceInfoForUI copied(tree);
    EXPECT_TRUE(Equal(copied, tree));
    ASSERT_EQ(copied.Children.Count(), 2u);
    ASSERT_EQ(copied.Children[0].Children.Count(), 1u);
    // Equal text in different buffers, checked at the third level, shows that the copy goes down
    // the whole tree and not just to the direct children.
    EXPECT_NE(copied.Children[0].Children[0].DeviceName.buffer, tree.Children[0].Children[0].DeviceName.buffer);
    copied.Children[0].Children[0].DeviceName = u"changed";
    cDcDeviceInfoForUI assigned;
    ASSERT_EQ(assigned.Assign(&tree, true, false), kOk);
    EXPECT_TRUE(Equal(assigned, tree));
  }
  EXPECT_EQ(tree.Children[0].Children[0].DeviceName.ToStdString(), u"leaf");
  ExpectRoundTrip(tree);
}

TEST_F(DeviceInfoTest, TypedAssignments) {
  const cDcDeviceInfo plain = Device(6, u"PLAIN");
  cDcDeviceInfoForUI item = Tree();
  // A description is the base of the tree record, so strict refuses it. Without strict it replaces
  // the base fields and leaves the children of the target in place.
  EXPECT_EQ(item.Assign(&plain, true, false), quindle::kErrTypeMismatch);
  ASSERT_EQ(item.Assign(&plain, false, false), kOk);
  EXPECT_EQ(item.HardwareId.ToStdString(), u"PLAIN");
  EXPECT_EQ(item.Children.Count(), 2u) << "a description gives its own part only";
  const cDcPrincipal unrelated;
  EXPECT_EQ(item.Assign(&unrelated, false, false), kErrBadType);
  EXPECT_EQ(item.Assign(&unrelated, true, false), quindle::kErrTypeMismatch);
  for (tDWORD id : {cDcDeviceInfo::kSerId, cDcDeviceInfoForUI::kSerId, cDcDeviceInfoRequest::kSerId}) {
    cSerializable* const made = Created(id);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsBasedOn(0xFFFFFFFFu));
    g_QuindleRoot->DestroySerializable(made);
  }
  cDcDeviceInfoRequest request;
  request.Devices.AddCopy(plain);
  ExpectRoundTrip(request);
}

TEST_F(DeviceInfoTest, MovesLeaveTheSourceEmptyWithItsNumbers) {
  cDcDeviceInfoForUI source = Tree();
  // Taken once the tree is complete, so blocks made while building it are not counted against the
  // move.
  const std::size_t blocks = LiveBlocks();
  cDcDeviceInfoForUI constructed(std::move(source));
  EXPECT_EQ(LiveBlocks(), blocks) << "a move allocates nothing";
  EXPECT_EQ(constructed.references, 1u);
  EXPECT_EQ(constructed.HardwareId.ToStdString(), u"HUB");
  EXPECT_EQ(constructed.Children.Count(), 2u);
  ExpectMovedFrom(source);

  cDcDeviceInfoForUI assigned;
  // An unusual count, set by hand, shows that move assignment writes neither the source's count of
  // 1 nor a fresh one into the target.
  assigned.references = 3;
  assigned = std::move(constructed);
  EXPECT_EQ(assigned.references, 3u) << "the header stays";
  EXPECT_EQ(assigned.DeviceValue, 0x0000000500000007ull);
  EXPECT_EQ(assigned.SubstituteName.ToStdString(), u"substitute");
  EXPECT_EQ(assigned.Children[0].Children[0].DeviceName.ToStdString(), u"leaf");
  // The same check works for a record that was itself filled by a move, since the first move
  // carried the numbers along as well.
  ExpectMovedFrom(constructed);

  cDcDeviceInfo plain = Device(2, u"PLAIN");
  // The base class has its own move with the same rule: the text leaves the source, the type
  // number stays.
  const cDcDeviceInfo plainMoved(std::move(plain));
  EXPECT_EQ(plainMoved.HardwareId.ToStdString(), u"PLAIN");
  EXPECT_TRUE(plain.HardwareId.IsEmpty());
  EXPECT_EQ(plain.DeviceType, 2u);
}

TEST_F(DeviceInfoTest, MoveOntoItselfAndOntoChildren) {
  cDcDeviceInfoForUI tree = Tree();
  const cDcDeviceInfoForUI before(tree);
  const std::size_t blocks = LiveBlocks();
  // The alias makes this a real self-move without naming the same variable on both sides, which
  // some compilers warn about.
  cDcDeviceInfoForUI& same = tree;
  // A move that released the target's content first would destroy the very content it is about to
  // take.
  tree = std::move(same);
  EXPECT_EQ(LiveBlocks(), blocks) << "nothing freed";
  EXPECT_TRUE(Equal(tree, before));

  // The target's old children go; the moved ones are the target's.
  const std::size_t empty = LiveBlocks();
  cDcDeviceInfoForUI target;
  target.Children.AddCopy(Device(5, u"OLD CHILD"));
  target.Children[0].Children.AddCopy(Device(5, u"OLD GRANDCHILD"));
  // All blocks allocated since the earlier count belong to the target: its child, the grandchild
  // and their texts and lists.
  const std::size_t oldChildren = LiveBlocks() - empty;
  const std::size_t withSource = LiveBlocks();
  target = std::move(tree);
  // The source tree existed before either count, so withSource equals empty plus oldChildren and
  // the expected result is empty again. Fewer blocks would mean part of the moved tree was freed,
  // more would mean old children were left behind.
  EXPECT_EQ(LiveBlocks(), withSource - oldChildren);
  EXPECT_TRUE(Equal(target, before));

  // A child moved onto its own parent: taken first, then the parent's old children go.
  cDcDeviceInfoForUI parent = Tree();
  // The source lies inside the target's own child list. Freeing that list first would destroy the
  // source, so its content must be taken out beforehand. The right child goes with the old list,
  // and LEFT ends up as the root with LEAF below it.
  parent = std::move(parent.Children[0]);
  EXPECT_EQ(parent.HardwareId.ToStdString(), u"LEFT");
  ASSERT_EQ(parent.Children.Count(), 1u);
  EXPECT_EQ(parent.Children[0].HardwareId.ToStdString(), u"LEAF");
}

TEST_F(DeviceInfoTest, ExchangeKeepsEachRecordWhole) {
  // One record has two children and the other none, so an exchange that mixed up the parts of the
  // two would be seen in the child count as well as in the texts.
  cDcDeviceInfoForUI list[2] = {Tree(), Device(4, u"SECOND")};
  const cDcDeviceInfoForUI first(list[0]);
  const cDcDeviceInfoForUI second(list[1]);
  swap(list[0], list[1]);
  EXPECT_TRUE(Equal(list[0], second));
  EXPECT_TRUE(Equal(list[1], first));
  ASSERT_EQ(list[1].Children.Count(), 2u);

  // A heap that refuses the next call cannot cost the exchange a text.
  for (tDWORD refused : {1u, 2u}) {
    QuindleTestHooks()->FailHeapCall(refused);
    // Runs with the refusal armed, and the second exchange runs without it and puts the records
    // back. A text lost in the first would still be missing after the second, so the comparisons
    // below cover both.
    swap(list[0], list[1]);
    QuindleTestHooks()->FailHeapCall(0);
    swap(list[0], list[1]);
    EXPECT_TRUE(Equal(list[0], second));
    EXPECT_TRUE(Equal(list[1], first));
  }
}

TEST_F(DeviceInfoTest, Ordering) {
  const cDcDeviceInfoForUI keyTwo = Device(2, u"A");
  const cDcDeviceInfoForUI keyOne = Device(1, u"Z");
  // The type decides before the hardware id: type 1 goes first although Z sorts after A.
  EXPECT_TRUE(DeviceGoesBefore(keyOne, keyTwo));
  EXPECT_FALSE(DeviceGoesBefore(keyTwo, keyOne));

  const cDcDeviceInfoForUI empty = Device(1, u"");
  const cDcDeviceInfoForUI unrecognized = Device(1, u"Unrecognized");
  // An empty id and "Unrecognized" rank the same, so neither goes before the other. Both
  // directions must be false, because a sort needs a strict order.
  EXPECT_FALSE(DeviceGoesBefore(empty, unrecognized));
  EXPECT_FALSE(DeviceGoesBefore(unrecognized, empty));
  // By plain text order Keyboard would come before Unrecognized; the unrecognized rank overrides
  // that within one type.
  EXPECT_TRUE(DeviceGoesBefore(unrecognized, Device(1, u"Keyboard")));

  const cDcDeviceInfoForUI high = Device(0x80000000u, u"A");
  // Read as a signed number 0x80000000 would be negative and go before type 1.
  EXPECT_TRUE(DeviceGoesBefore(Device(1, u"Z"), high)) << "keys are unsigned";
  EXPECT_FALSE(DeviceGoesBefore(high, keyOne));
}

TEST_F(DeviceInfoTest, Sort) {
  cDcDeviceInfoForUI list[] = {Device(2, u"Mouse"), Device(1, u"Mouse"), Device(1, u"Unrecognized"),
                               Device(1, u"Keyboard"), Device(0x80000000u, u"A")};
  // Type 1 comes first with Unrecognized, Keyboard and Mouse in that order, then the Mouse of type
  // 2, then A, whose type 0x80000000 is the largest.
  SortDevices(std::begin(list), std::end(list));
  EXPECT_EQ(HardwareIds(std::begin(list), std::end(list)),
            (std::vector<std::u16string>{u"Unrecognized", u"Keyboard", u"Mouse", u"Mouse", u"A"}));
  // The hardware ids alone cannot tell the two Mouse records apart, so the type confirms that the
  // one of type 2 is the later.
  EXPECT_EQ(list[3].DeviceType, 2u);

  // An empty range and a range of one record need no exchange and must leave the list as it is.
  SortDevices(list, list);
  SortDevices(list, list + 1);
  EXPECT_EQ(list[0].HardwareId.ToStdString(), u"Unrecognized");

  // A list long enough for partitions and with children under each record.
  const std::size_t blocks = LiveBlocks();
  {
    const char16_t* const texts[] = {u"Mouse", u"Keyboard", u"Unrecognized", u"", u"Disk", u"Camera", u"Modem"};
    DcDevices devices;
    for (tDWORD i = 0; i < 100; ++i) {
      // The multipliers scatter types 0 to 4 and the seven texts: record 0 is type 0 with Mouse,
      // record 1 is type 2 with Disk. Only 35 pairs exist for 100 records, so many records compare
      // equal, which a partitioning sort has to cope with.
      cDcDeviceInfoForUI* const added = devices.AddCopy(Device((i * 37) % 5, texts[(i * 53) % 7]));
      ASSERT_NE(added, nullptr);
      // The code takes no part in the order checked here, so it can serve as the identity of the
      // record, from 0 to 99.
      added->DeviceCode = i;
      added->Children.AddCopy(Device(0, u"CHILD"));
    }
    SortDevices(devices.begin(), devices.end());
    // Equal neighbours are accepted, since this fails only where a later record goes before an
    // earlier one.
    EXPECT_TRUE(std::is_sorted(devices.begin(), devices.end(), DeviceGoesBefore));
    // A sorted result could still have lost one record and doubled another. Ticking off each code
    // once, along with its child and text, shows that the records were only rearranged.
    std::vector<bool> seen(100, false);
    for (const cDcDeviceInfoForUI& device : devices) {
      ASSERT_LT(device.DeviceCode, 100u);
      EXPECT_FALSE(seen[device.DeviceCode]) << "each record once";
      seen[device.DeviceCode] = true;
      ASSERT_EQ(device.Children.Count(), 1u);
      EXPECT_EQ(device.DisplayText.ToStdString(), u"display");
    }
  }
  // The list and its records are gone with the scope, so the count must be back at its earlier
  // value.
  EXPECT_EQ(LiveBlocks(), blocks) << "no block of the sort left";
}

TEST_F(DeviceInfoTest, TheRequestedDeviceOfAnAccessRequest) {
  const cDcDeviceInfoEx fresh;
  EXPECT_EQ(fresh.Hours, 24u);
  EXPECT_EQ(fresh.DeviceType, 0xFFu);
  for (tDWORD id : {cDcDeviceInfoEx::kSerId, cDcDeviceInfo::kSerId, 0xFFFFFFFFu}) EXPECT_TRUE(fresh.IsBasedOn(id));
  // The request and the tree record both build on the plain description but not on each other.
  EXPECT_FALSE(fresh.IsBasedOn(cDcDeviceInfoForUI::kSerId));
  EXPECT_EQ(fresh.GetSize(), sizeof(cDcDeviceInfoEx));

  cDcDeviceInfoEx requested;
  // The cast limits the assignment to the description part; the request's own fields are filled
  // one by one below.
  static_cast<cDcDeviceInfo&>(requested) = Device(4, u"REQUESTED");
  requested.RequestText1 = u"first";
  requested.RequestText2 = u"second";
  requested.RequestValue = 9;
  requested.Hours = 3;
  requested.RequestTime = 1'767'323'045u;
  ExpectRoundTrip(requested);

  // A plain description gives the device part only; strict asks for the request itself.
  const cDcDeviceInfo plain = Device(6, u"PLAIN");
  // A refused strict assignment must leave the hardware id as REQUESTED. The loose one replaces it
  // with PLAIN and the type with 6, while the request text and the 3 hours, which are not the
  // default 24, stay.
  cDcDeviceInfoEx target = requested;
  EXPECT_EQ(target.Assign(&plain, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(target.HardwareId.ToStdString(), u"REQUESTED");
  ASSERT_EQ(target.Assign(&plain, false, false), kOk);
  EXPECT_EQ(target.HardwareId.ToStdString(), u"PLAIN");
  EXPECT_EQ(target.DeviceType, 6u);
  EXPECT_EQ(target.RequestText1.ToStdString(), u"first");
  EXPECT_EQ(target.Hours, 3u);
  const cDcPrincipal unrelated;
  EXPECT_EQ(target.Assign(&unrelated, false, false), kErrBadType);
}

}  // namespace
}  // namespace product::test
