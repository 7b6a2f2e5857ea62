// Applications and running processes: defaults that are not zero, partial assignments along the
// bases, list copies that build and destroy the difference or keep the old elements when the
// list cannot grow, tree entries made from a handed-over string and moved as bytes, and the
// records through the root.
#include <product/common/applications.h>

#include <quindle/test_hooks.h>

#include "settings_rows_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <type_traits>

namespace product::test {
namespace {

using quindle::kErrBadType;
using quindle::kOk;

// Pins how a vector relocates each row: tree items move as bytes, the other three are copied to
// the new block and the old ones destroyed. TreeItemsMoveAsBytes depends on the first line.
static_assert(std::is_same_v<catalogue::MoverFor<cTreeItemInfo>, cSimpleMover<cTreeItemInfo>>);
static_assert(std::is_same_v<catalogue::MoverFor<cApplicationInfo>, cCtrFactory<cApplicationInfo>>);
static_assert(std::is_same_v<catalogue::MoverFor<cProgramInfo>, cCtrFactory<cProgramInfo>>);
static_assert(std::is_same_v<catalogue::MoverFor<HipsWoCGeoSharingItem>, cCtrFactory<HipsWoCGeoSharingItem>>);

using ApplicationsTest = SettingsRowsTest;

// Gathers the five plain values so that one comparison covers them; Group6 is a list and is
// checked apart, as is Group7.
std::array<tDWORD, 5> GroupValues(const cGroupInfo& group) {
  return {group.Group1, group.Group2, group.Group3, group.Group4, group.Group5};
}

TEST_F(ApplicationsTest, Defaults) {
  const cApplications list;
  EXPECT_EQ(list.Applications1, 0xFFFFu);
  EXPECT_TRUE(list.Applications.IsEmpty());

  const cApplicationInfo info;
  EXPECT_EQ(info.ApplicationId, 0u);
  EXPECT_EQ(info.Info6, 0u);
  EXPECT_EQ(info.Info7, 1u);
  // The second and fourth values default to all ones, so zero-filling a group does not give its
  // default state.
  EXPECT_EQ(GroupValues(info.Group), (std::array<tDWORD, 5>{0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0}));
  EXPECT_TRUE(info.Group.Group6.IsEmpty());
  EXPECT_EQ(info.Group.Group7, 0u);
  // The bytes are copied into words so they can be compared as 32-bit values without reading the
  // array through another type. The size check keeps memcpy within both objects. The word at index
  // 3, bytes 12 to 15, is the one that is not zero.
  std::array<tDWORD, 8> words{};
  static_assert(sizeof(words) == sizeof(info.Execution.Execution));
  std::memcpy(words.data(), info.Execution.Execution.data(), sizeof(words));
  EXPECT_EQ(words, (std::array<tDWORD, 8>{0, 0, 0, 0xFFFFFFFFu, 0, 0, 0, 0}));
  EXPECT_EQ(info.Reputation.UsersCount, 0u);
  EXPECT_EQ(info.Reputation.TimeStamp, 0u);
  EXPECT_TRUE(info.Reputation.GeoSharing.IsEmpty());

  const cRunningAppInfo running;
  EXPECT_EQ(GroupValues(running.RunningGroup), (std::array<tDWORD, 5>{0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0}));
  EXPECT_EQ(running.RunTime.RunTime11, 0u);
  EXPECT_EQ(running.Network.Network8, 0u);
  for (tDWORD id : {0xBF8BB900u, 0xBF8B8600u, 0xBF8B8700u, 0xFFFFFFFFu}) EXPECT_TRUE(running.IsBasedOn(id));
  for (tDWORD id : {0xBF8BBB00u, 0xBF8BB600u, 0xFFFFFFFFu}) EXPECT_TRUE(cProgramInfo().IsBasedOn(id));
  for (tDWORD id : {0xBF8B9B00u, 0xBF8B9A00u}) EXPECT_TRUE(cRunningInstancesEx().IsBasedOn(id));
  // A program description holds its running part as a field and not as a base, so it does not
  // answer to this id, which the running application above does.
  EXPECT_FALSE(cProgramInfo().IsBasedOn(0xBF8BB900u));

  const cTreeItemInfo item;
  EXPECT_EQ(item.Id, 0u);
  EXPECT_TRUE(item.Text.IsEmpty());
}

// Each target first gets marks in the fields that its source lacks. After the assignment the
// shared base fields must have changed and the marks must still be there.
TEST_F(ApplicationsTest, PartialAssignmentAlongTheBases) {
  cApplicationInfo info;
  info.ApplicationId = 0x1122334455667788ull;
  info.Rating.Rating6 = 60;
  info.Reputation.UsersCount = 12;

  cProgramInfo program;
  program.Running.Running1 = 7;
  program.Running.RunTime.RunTime10 = 70;
  program.Running.Running7.AddCopy(77);
  // The default is 1, so it is moved to 0 here; seeing 1 again below proves that the field was
  // taken from info.
  program.Info7 = 0;
  // The strict form refuses a base class source, and the next line checks that it did so before
  // copying.
  EXPECT_EQ(program.Assign(&info, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(program.ApplicationId, 0u);
  ASSERT_EQ(program.Assign(&info, false, false), kOk);
  EXPECT_EQ(program.ApplicationId, 0x1122334455667788ull);
  EXPECT_EQ(program.Rating.Rating6, 60u);
  EXPECT_EQ(program.Reputation.UsersCount, 12u);
  EXPECT_EQ(program.Info7, 1u);
  // The running part is left as it was.
  EXPECT_EQ(program.Running.Running1, 7u);
  EXPECT_EQ(program.Running.RunTime.RunTime10, 70u);
  ASSERT_EQ(program.Running.Running7.Count(), 1u);

  cRunningInstances plain;
  plain.Count = 3;
  cRunningInstancesEx extended;
  extended.Count = 1;
  extended.Instances.AddCopy(0xAAAAull);
  extended.Instances.AddCopy(0xBBBBull);
  ASSERT_EQ(extended.Assign(&plain, false, false), kOk);
  // Count and the list are independent: Count takes 3 from the plain record while the two
  // instances stay.
  EXPECT_EQ(extended.Count, 3u);
  ASSERT_EQ(extended.Instances.Count(), 2u);
  EXPECT_EQ(extended.Instances[1], 0xBBBBull);
  EXPECT_EQ(extended.Assign(&plain, true, false), quindle::kErrTypeMismatch);

  // A process description into a running application copies the process part only.
  cProcessInfo process;
  process.Pid1 = 41;
  process.Process1 = u"image";
  cRunningAppInfo running;
  running.Running8 = 8;
  ASSERT_EQ(running.Assign(&process, false, false), kOk);
  EXPECT_EQ(running.Pid1, 41u);
  EXPECT_EQ(running.Process1.ToStdString(), u"image");
  EXPECT_EQ(running.Running8, 8u);

  // Classes without a base take only their own class.
  cNetworkInfo network;
  cWoCInfo reputation;
  // An unrelated source has two answers: a bad type when the flag is off, a type mismatch when it
  // is on.
  EXPECT_EQ(network.Assign(&reputation, false, false), kErrBadType);
  EXPECT_EQ(network.Assign(&reputation, true, false), quindle::kErrTypeMismatch);
  EXPECT_EQ(info.Assign(&program, false, false), kOk);  // a program is an application description
}

// An application description that owns root heap blocks of its own.
cApplicationInfo Application(std::uint64_t id) {
  // Each description ends up with two list blocks, one for Group6 and one for GeoSharing.
  // ListCopiesBuildAndDestroyTheDifference counts on exactly these two.
  cApplicationInfo info;
  info.ApplicationId = id;
  info.Group.Group6.AddCopy(static_cast<tDWORD>(id));
  HipsWoCGeoSharingItem geo;
  geo.Geo1 = static_cast<std::uint16_t>(id);
  info.Reputation.GeoSharing.AddCopy(geo);
  return info;
}

cApplications List(std::initializer_list<std::uint64_t> ids) {
  cApplications list;
  // The number of ids goes into a plain field too, so a test can see whether the plain fields were
  // copied even when the list was not.
  list.Applications1 = static_cast<tDWORD>(ids.size());
  for (std::uint64_t id : ids) list.Applications.AddCopy(Application(id));
  return list;
}

TEST_F(ApplicationsTest, ListCopiesBuildAndDestroyTheDifference) {
  const cApplications longer = List({1, 2, 3, 4});
  const cApplications shorter = List({5});
  // Taken while only the two source lists are alive, so the last check shows that target gave back
  // everything it had.
  const std::size_t bothLists = LiveBlocks();
  {
    cApplications target(shorter);
    const std::size_t withCopy = LiveBlocks();
    target = longer;  // three elements built as copies
    EXPECT_TRUE(Equal(target, longer));
    EXPECT_GT(LiveBlocks(), withCopy);
    const std::size_t grown = LiveBlocks();
    target = shorter;  // three destroyed, the block kept
    EXPECT_TRUE(Equal(target, shorter));
    // Four elements were built for the longer list, and shrinking to one does not reduce the
    // capacity.
    EXPECT_EQ(target.Applications.Capacity(), 4u);
    // Three destroyed elements with two blocks each make 6. The list's own block is kept and so is
    // not part of the difference.
    EXPECT_EQ(grown - LiveBlocks(), 3u * 2u);
    EXPECT_EQ(target.Applications[0].Group.Group6[0], 5u);
  }
  EXPECT_EQ(LiveBlocks(), bothLists);
}

TEST_F(ApplicationsTest, ListCopyThatCannotGrowKeepsTheOldElements) {
  const cApplications source = List({1, 2, 3});
  cApplications target = List({9});
  // Remembered so that the test can tell the old elements left in place from equal ones built in a
  // new block.
  const cApplicationInfo* const block = target.Applications.data;
  // Armed directly before the copy and disarmed directly after it, so the failure falls on the
  // copy's own allocation and the checks run with a working heap.
  QuindleTestHooks()->FailHeapCall(1);
  const tERROR copied = target.CopyFields(source);
  QuindleTestHooks()->FailHeapCall(0);
  EXPECT_EQ(copied, quindle::kErrOutOfMemory);
  // The failure is answered but is not all or nothing: the plain field already holds the source's
  // 3, while the list keeps its single old element with id 9.
  EXPECT_EQ(target.Applications1, 3u);
  ASSERT_EQ(target.Applications.Count(), 1u);
  EXPECT_EQ(target.Applications.data, block);
  EXPECT_EQ(target.Applications[0].ApplicationId, 9u);
}

TEST_F(ApplicationsTest, TreeItemFromAHandedOverString) {
  const std::size_t atStart = LiveBlocks();
  cWString text(u"Trusted applications");
  {
    const cTreeItemInfo item(7, text);
    EXPECT_EQ(item.Id, 7u);
    EXPECT_EQ(item.Text.ToStdString(), u"Trusted applications");
    // Different buffers show that the item owns its text, so text can outlive it and stay usable.
    EXPECT_NE(item.Text.Text(), text.Text());
    // The caller's string and the item's copy: the string handed over is given back.
    EXPECT_EQ(LiveBlocks(), atStart + 2);
  }
  EXPECT_EQ(text.ToStdString(), u"Trusted applications");
  // Only the caller's string is left once the item is gone.
  EXPECT_EQ(LiveBlocks(), atStart + 1);
}

// Entries keep their text blocks when the list relocates them.
TEST_F(ApplicationsTest, TreeItemsMoveAsBytes) {
  cVector<cTreeItemInfo, catalogue::MoverFor<cTreeItemInfo>> items;
  ASSERT_NE(items.AddCopy(cTreeItemInfo(1, cWString(u"first"))), nullptr);
  ASSERT_NE(items.AddCopy(cTreeItemInfo(2, cWString(u"second"))), nullptr);
  // The address of the characters is the evidence: it stays the same if the entry's bytes are
  // moved and changes if the text is copied.
  const char16_t* const first = items[0].Text.Text();
  const std::size_t blocks = LiveBlocks();
  // Asking for more than the present capacity forces a new block, whatever the list grew to while
  // adding.
  ASSERT_EQ(items.Reserve(items.Capacity() + 8), kOk);
  EXPECT_EQ(items[0].Text.Text(), first);
  EXPECT_EQ(items[1].Text.ToStdString(), u"second");
  EXPECT_EQ(LiveBlocks(), blocks);  // one block for another, no text copied
  // The entry behind the removed one moves down to index 0 and must bring its id and text along.
  EXPECT_EQ(items.Remove(0), 1u);
  EXPECT_EQ(items[0].Id, 2u);
  EXPECT_EQ(items[0].Text.ToStdString(), u"second");
}

TEST_F(ApplicationsTest, ThroughTheRoot) {
  cApplications list = List({1, 2});
  cProgramInfo program;
  program.ApplicationId = 5;
  program.Running.Process2 = u"running";
  program.Running.Running7.AddCopy(6);
  program.Reputation.GroupSharing.Sharing3 = 3;
  cRunningInstancesEx instances;
  instances.Count = 2;
  instances.Instances.AddCopy(10);
  const cTreeItemInfo item(3, cWString(u"item"));
  // The explicit element type lets pointers to four different classes share one list.
  for (const cSerializable* source :
       std::initializer_list<const cSerializable*>{&list, &program, &instances, &item}) {
    ExpectRoundTrip(*source);
  }
}

}  // namespace
}  // namespace product::test
