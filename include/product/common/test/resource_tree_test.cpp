// Resource tree nodes in their vectors: relocation keeps the children's parent links, the copy of
// a node's children, the lookup with its parent; and the byte blocks and buffers beside them.
#include <product/common/byte_block.h>
#include <product/common/mem_chunk.h>
#include <product/common/resource_tree.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace product::test {
namespace {

using product::hips::FindResourceNodeById;
using product::hips::ResourceTreeIterator;

class ResourceTreeTest : public SettingsCatalogueFixture {
 protected:
  void TearDown() override {
    // The tree goes before the base TearDown, which counts the live root heap blocks and then
    // clears the root pointer. Nodes still held at that point would be counted as left behind.
    root_node_.reset();
    SettingsCatalogueFixture::TearDown();
  }

  // Sets the id pair and leaves Parent alone. The returned pointer lies inside the parent's
  // vector, so a later addition that makes that vector grow leaves it dangling.
  static cResource* Add(cResource& parent, tDWORD id) {
    cResource* made = parent.Children.Add();
    made->Id = id;
    made->ParentId = parent.Id;
    return made;
  }
  // Nodes 10, 20, 30 below the root, each with two children (id + 1, id + 2), links filled.
  cResource& Tree(tDWORD capacity) {
    cResource& root = root_node_.emplace();
    root.Id = root.ParentId = 1;
    // The capacity decides what a further addition does: with 3 the vector is full after the loop,
    // with 4 one place stays free. Reserving first also keeps the nodes in place while the loop
    // fills them.
    EXPECT_EQ(root.Children.Reserve(capacity), 0);
    for (tDWORD id = 10; id <= 30; id += 10) {
      cResource* node = Add(root, id);
      Add(*node, id + 1);
      Add(*node, id + 2);
    }
    // The walk runs to its end for its effect on the Parent links, which Add has not set;
    // ExpectLinked reads them later.
    ResourceTreeIterator walk(root);
    while (walk.Next()) {
    }
    return root;
  }
  // Nodes 10, 20 and 30 wherever they are now: their own links and their children's.
  static void ExpectLinked(cResource& root) {
    for (cResource& node : root.Children) {
      // Passes over the extra nodes the tests add, 5 at the front and 40 at the end, which have no
      // children to check.
      if (node.Id % 10 != 0 || node.Id < 10 || node.Id > 30) continue;
      EXPECT_EQ(static_cast<cResource*>(node.Parent), &root) << "node " << node.Id;
      ASSERT_EQ(node.Children.Count(), 2u);
      for (cResource& child : node.Children) {
        // Compares with the node's present address: a child still pointing to where its parent lay
        // before a move fails here.
        EXPECT_EQ(static_cast<cResource*>(child.Parent), &node) << "child " << child.Id << " of " << node.Id;
      }
    }
  }

  std::optional<cResource> root_node_;
};

TEST_F(ResourceTreeTest, NodesMovedInOneBlockKeepTheirChildrensLinks) {
  cResource& root = Tree(4);
  cResource* const first = root.Children.begin();
  // Making room at the front: the three nodes move one place higher, overlapping themselves.
  root.Children.MoveRange(first + 1, first, 3);
  // The first place is vacated storage after the move, so a node is constructed there instead of
  // being assigned to.
  cResource* const front = ::new (static_cast<void*>(first)) cResource();
  front->Id = 5;
  // The count is kept in bytes and MoveRange leaves it as it was, so one element size is added by
  // hand to make Count answer 4.
  root.Children.used += cVector<cResource>::kElementSize;

  ASSERT_EQ(root.Children.Count(), 4u);
  for (tDWORD i = 1; i < 4; ++i) EXPECT_EQ(root.Children[i].Id, 10 * i);
  ExpectLinked(root);

  // Removing the front moves them back down.
  root.Children.Remove(0);
  EXPECT_EQ(root.Children[0].Id, 10u);
  ExpectLinked(root);
}

TEST_F(ResourceTreeTest, GrowthFromThreeOfThreeGoesToEightAndRelinks) {
  cResource& root = Tree(3);
  ASSERT_EQ(root.Children.Capacity(), 3u);
  cResource* const before = root.Children.begin();
  ASSERT_NE(Add(root, 40), nullptr);
  EXPECT_EQ(root.Children.Capacity(), 8u);
  EXPECT_NE(root.Children.begin(), before);
  EXPECT_EQ(root.Children.Count(), 4u);
  ExpectLinked(root);
}

TEST_F(ResourceTreeTest, LookupAnswersTheNodeAndItsParent) {
  cResource& root = Tree(3);
  struct Case {
    tDWORD id;
    cResource* node;
    cResource* parent;
  };
  for (const Case& c : {Case{1, &root, nullptr}, Case{20, &root.Children[1], &root},
                        Case{32, &root.Children[2].Children[1], &root.Children[2]}, Case{99, nullptr, nullptr}}) {
    SCOPED_TRACE(c.id);
    // Starts as a non-null pointer, so the null expected for the start record and for the missing
    // id 99 shows that the lookup wrote it.
    cResource* parent = &root;
    EXPECT_EQ(FindResourceNodeById(root, c.id, &parent), c.node);
    EXPECT_EQ(parent, c.parent);
  }
  cResource& start = root.Children[0];
  cResource* parent = &root;
  EXPECT_EQ(FindResourceNodeById(start, 10, &parent), &start) << "the start record, even with a parent link";
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(FindResourceNodeById(start, 20), nullptr) << "only the start record and what is below it";
}

// The source's id pair, 1 and 1, comes over with the children, while the target's name and flags
// stay. Each copied child must point to the target, not to the source root.
TEST_F(ResourceTreeTest, AssignChildrenLinksTheCopiesToTheTarget) {
  cResource& root = Tree(3);
  root.Name = u"root";
  cResource target;
  target.Name = u"kept";
  target.KindFlags = 7;
  ASSERT_EQ(target.AssignChildren(root), 0);
  EXPECT_EQ(target.Id, 1u);
  EXPECT_EQ(target.ParentId, 1u);
  ASSERT_EQ(target.Children.Count(), 3u);
  EXPECT_TRUE(target.Name.Equals(u"kept")) << "only the id pair and the children";
  EXPECT_EQ(target.KindFlags, 7u);
  for (cResource& child : target.Children) {
    EXPECT_EQ(static_cast<cResource*>(child.Parent), &target);
    EXPECT_EQ(child.Children.Count(), 2u);
  }
  // Assigning a node's children to itself must not empty the vector it is reading from.
  EXPECT_EQ(target.AssignChildren(target), 0);
  EXPECT_EQ(target.Children.Count(), 3u);

  target.MarkAddedByList();
  // 7 with the bit 0x400 added gives 0x407; Kind still answers 7, so that bit lies outside the
  // kind.
  EXPECT_EQ(target.KindFlags, 0x407u);
  EXPECT_EQ(target.Kind(), 7u);
}

TEST_F(ResourceTreeTest, PageBufferStartsInlineAndZero) {
  cBuff<unsigned char, 16384> buff;
  ASSERT_TRUE(buff.IsInline());
  EXPECT_EQ(buff.allocated, 16384u);
  EXPECT_EQ(buff.used, 0u);
  const unsigned char* const bytes = buff.Items();
  for (tDWORD i = 0; i < 16384; ++i) ASSERT_EQ(bytes[i], 0) << i;

  // Exactly 16384 bytes still fit inline, so no heap block appears; one byte more, below, moves
  // the buffer to the heap.
  ASSERT_NE(buff.Reserve(16384, false), nullptr);
  std::memset(buff.data, 0x5A, 16384);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
  ASSERT_NE(buff.Reserve(16385, true), nullptr);
  EXPECT_FALSE(buff.IsInline());
  // Index 16383 is the last inline byte, so a copy that stopped short would show here.
  EXPECT_EQ(buff.Items()[16383], 0x5A) << "the inline bytes go along when kept";
  EXPECT_EQ(LiveBlocks(), blocksAtStart_ + 1);
  ASSERT_NE(buff.Resize(20000, true), nullptr);
  EXPECT_EQ(buff.used, 20000u);
  EXPECT_EQ(buff.Items()[0], 0x5A);
  // The heap block goes with the buffer: the fixture counts the blocks left behind.
}

TEST(ByteBlockTest, MaskFillAndMoveAnswerWhatTheCallersUse) {
  WeekHourMask mask{};
  // Filled with ones first, so that the zero fill afterwards has something to clear.
  FillWeekHourMask(mask, 0xFF);
  for (const std::uint8_t byte : mask) EXPECT_EQ(byte, 0xFF);
  FillWeekHourMask(mask, 0);
  for (const std::uint8_t byte : mask) EXPECT_EQ(byte, 0);

  std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Source and target overlap: moving 1 to 5 up two places must give 1 2 1 2 3 4 5 8. A plain
  // forward byte copy would read bytes it had already overwritten and give 1 2 1 2 1 2 1 8.
  EXPECT_EQ(MoveBytes(bytes + 2, bytes, 5), bytes + 7) << "the end at the target";
  EXPECT_EQ(0, std::memcmp(bytes, "\x01\x02\x01\x02\x03\x04\x05\x08", 8)) << "overlap upwards";
  EXPECT_EQ(MoveBytes(bytes, bytes + 1, 3), bytes + 3);
  EXPECT_EQ(0, std::memcmp(bytes, "\x02\x01\x02\x02\x03\x04\x05\x08", 8)) << "overlap downwards";
  // With length 0 a null source is accepted, and the answer is the target itself.
  EXPECT_EQ(MoveBytes(bytes, nullptr, 0), bytes);
}

}  // namespace
}  // namespace product::test
