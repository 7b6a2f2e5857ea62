/*
 * Exercises cVectorData, a typed view that inserts, moves and removes elements in a raw
 * QlVectorData, with numbers, texts, object pointers and embedded objects as elements.
 * InitTypedDataRef ties a view to its vector and looks up the element size and descriptor, so the
 * descriptors must be registered and the type-size function set before a view is made. The view
 * does not own the vector structure, and the fixture clears its views before the root goes away.
 * Counts of live heap blocks show whether buffers were freed or handed over. The last tests move
 * nodes of settings trees through a view and check the parent links of their children.
 */
#include <product/common/app_control_groups.h>
#include <product/common/resource_tree.h>
#include <product/common/vector_data.h>
#include <product/common/wstring.h>

#include <quindle/type_ids.h>

#include "root_fixture.h"
#include "ser_test_classes.h"
#include "type_sizes.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace product::test {
namespace {

// Descriptors at the border of the primitive type ids.
const cSerDescriptor& BorderDescriptor(tDWORD serId) {
  // The descriptors are static because the root is given their addresses, and the size test later
  // expects the very same address back in the view.
  static const cSerDescriptor at66 = {66, "T66", sizeof(TestPlain), PlainDescriptor().fields,
                                      QuindleSerObjDescriptorImpl<TestPlain>::Instance()};
  static const cSerDescriptor at67 = {67, "T67", sizeof(TestPlain), PlainDescriptor().fields,
                                      QuindleSerObjDescriptorImpl<TestPlain>::Instance()};
  return serId == 66 ? at66 : at67;
}

class VectorDataTest : public RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    // The order matters: the base brings up the root, the descriptors are registered with it, and
    // the type-size function is resolved through it.
    ASSERT_EQ(RegisterTestDescriptors(), quindle::kOk);
    ASSERT_TRUE(product::test::UseRuntimeTypeSizes());
  }
  void TearDown() override {
    // Clearing releases the elements and their block, so it has to come before the base takes the
    // root down. The type-size cell is global and is emptied so that it does not carry over into
    // another test.
    for (cVectorData& view : views_) view.Clear();
    g_QlTypeSizeFunction = nullptr;
    RootFixture::TearDown();
  }

  // A view over a new empty vector, cleared at the end of the test.
  cVectorData& View(tDWORD typeId, tDWORD flags = 0) {
    vectors_.push_back(std::make_unique<QlVectorData>());
    views_.emplace_back();
    InitTypedDataRef(views_.back(), vectors_.back().get(), typeId, flags);
    return views_.back();
  }

  // The pointer from At() is used without a null check, so the caller must know that the index is
  // in range.
  template <class T>
  static T& Element(const cVectorData& view, tDWORD index) {
    return *static_cast<T*>(view.At(index));
  }

  // Each vector structure has its own allocation, so the address a view holds stays valid when
  // this list grows.
  std::vector<std::unique_ptr<QlVectorData>> vectors_;
  // A deque keeps references to its elements valid when more are added at the end, and View()
  // hands out such references.
  std::deque<cVectorData> views_;
};

TEST_F(VectorDataTest, TypedDataRefTakesSizeAndDescriptorFromTheRoot) {
  // Both ids are registered, yet 66 is expected to get neither size nor descriptor while 67 gets
  // both: classes begin at 67, and lower ids are treated as primitive types.
  ASSERT_EQ(g_QuindleRoot->RegisterDescriptor(&BorderDescriptor(66)), quindle::kOk);
  ASSERT_EQ(g_QuindleRoot->RegisterDescriptor(&BorderDescriptor(67)), quindle::kOk);
  struct Case {
    tDWORD typeId;
    tDWORD flags;
    tDWORD size;
    const cSerDescriptor* descriptor;
  };
  const Case cases[] = {
      {quindle::kTypeUInt32, 0, 4, nullptr},
      {quindle::kTypeUInt64, 0, 8, nullptr},
      {quindle::kTypeWString, 0, sizeof(QlWString), nullptr},
      // One pointer, whatever the type.
      {quindle::kTypeUInt8, quindle::kFieldPointer, sizeof(void*), nullptr},
      {kPlainId, quindle::kFieldPointer, sizeof(void*), &PlainDescriptor()},
      {kPlainId, quindle::kFieldVector, sizeof(TestPlain), &PlainDescriptor()},
      {kNamedId, 0, sizeof(TestNamed), &NamedDescriptor()},
      {66, 0, 0, nullptr},
      {67, 0, sizeof(TestPlain), &BorderDescriptor(67)},
      // A class the root does not know: no size, so an empty view.
      {kUndescribedId, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    QlVectorData vector{};
    cVectorData view;
    InitTypedDataRef(view, &vector, c.typeId, c.flags);
    EXPECT_EQ(view.vector, &vector);
    EXPECT_EQ(view.typeId, c.typeId);
    EXPECT_EQ(view.flags, c.flags);
    EXPECT_EQ(view.elementSize, c.size) << std::hex << c.typeId;
    EXPECT_EQ(view.descriptor, c.descriptor) << std::hex << c.typeId;
  }
}

TEST_F(VectorDataTest, ViewsWithoutVectorOrSizeAreEmpty) {
  cVectorData none;
  EXPECT_EQ(GetVectorElementCount(none), 0u);

  // Bytes in use, but no size to count them by: nothing is counted, inserted or removed.
  tDWORD words[4] = {1, 2, 3, 4};
  // The three members are the data, the bytes used and the bytes allocated, here 16 and 16.
  QlVectorData vector{words, sizeof(words), sizeof(words)};
  cVectorData unsized;
  InitTypedDataRef(unsized, &vector, kUndescribedId, 0);
  EXPECT_EQ(GetVectorElementCount(unsized), 0u);
  EXPECT_EQ(unsized.At(0), nullptr);
  EXPECT_EQ(unsized.Insert(0, nullptr), quindle::kErrInvalidArgument);
  EXPECT_EQ(unsized.Insert(0), nullptr);
  EXPECT_EQ(unsized.RemoveRange(0, 1), quindle::kErrInvalidArgument);
  // The data is an array on the stack, so Clear() on a view without an element size must not try
  // to free it; pointer and byte count stay as they were.
  unsized.Clear();
  EXPECT_EQ(vector.data, static_cast<void*>(words));
  EXPECT_EQ(vector.used, sizeof(words));

  // Without the type-size function even a primitive type gets no size, and the view counts nothing
  // although 16 bytes are in use.
  g_QlTypeSizeFunction = nullptr;
  cVectorData withoutTypeSize;
  InitTypedDataRef(withoutTypeSize, &vector, quindle::kTypeUInt32, 0);
  EXPECT_EQ(withoutTypeSize.elementSize, 0u);
  EXPECT_EQ(GetVectorElementCount(withoutTypeSize), 0u);
}

TEST_F(VectorDataTest, PlainValuesInsertGrowAndRemove) {
  cVectorData& view = View(quindle::kTypeUInt32);
  const tDWORD values[] = {10, 20, 30};
  ASSERT_EQ(view.Insert(0, &values[1]), quindle::kOk);
  // Twice the bytes needed.
  EXPECT_EQ(view.vector->allocated, 8u);
  // The second value needs 8 bytes and fits the block. The third needs 12, so the block grows to
  // 24.
  ASSERT_EQ(view.Insert(0, &values[0]), quindle::kOk);
  EXPECT_EQ(view.vector->allocated, 8u);
  // An index past the end appends: 99 puts the value at position 2.
  ASSERT_EQ(view.Insert(99, &values[2]), quindle::kOk);
  EXPECT_EQ(view.vector->allocated, 24u);
  tDWORD* const zero = static_cast<tDWORD*>(view.Insert(1));
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(*zero, 0u);
  ASSERT_EQ(GetVectorElementCount(view), 4u);
  EXPECT_EQ((std::vector<tDWORD>{Element<tDWORD>(view, 0), Element<tDWORD>(view, 1), Element<tDWORD>(view, 2),
                                 Element<tDWORD>(view, 3)}),
            (std::vector<tDWORD>{10, 0, 20, 30}));

  // An element of the vector itself as the source, found where it moved to.
  ASSERT_EQ(view.Insert(0, view.At(3)), quindle::kOk);
  EXPECT_EQ(Element<tDWORD>(view, 0), 30u);
  ASSERT_EQ(view.Insert(5, view.At(0)), quindle::kOk);
  EXPECT_EQ(Element<tDWORD>(view, 5), 30u);

  // Room for two is there already, so this call changes nothing; the later one for twenty
  // allocates 20 * 4 * 2 = 160 bytes.
  EXPECT_EQ(view.Reserve(2), quindle::kOk);
  const tDWORD kept = view.vector->allocated;
  EXPECT_EQ(view.Reserve(20), quindle::kOk);
  EXPECT_EQ(view.vector->allocated, 20u * 4 * 2);
  EXPECT_GT(view.vector->allocated, kept);

  // The vector is 30, 10, 0, 20, 30, 30 here; dropping positions 1 and 2 brings 20 to position 1.
  ASSERT_EQ(view.RemoveRange(1, 2), quindle::kOk);
  EXPECT_EQ(GetVectorElementCount(view), 4u);
  EXPECT_EQ(Element<tDWORD>(view, 1), 20u);
  // A count reaching past the end is cut to what is there, and a start past the end succeeds
  // without removing anything. The block keeps its 160 bytes until Clear().
  ASSERT_EQ(view.RemoveRange(3, 100), quindle::kOk);
  ASSERT_EQ(view.RemoveRange(7, 1), quindle::kOk);
  EXPECT_EQ(GetVectorElementCount(view), 3u);
  EXPECT_EQ(view.vector->allocated, 160u);

  view.Clear();
  EXPECT_EQ(view.vector->data, nullptr);
  EXPECT_EQ(view.vector->used, 0u);
  EXPECT_EQ(view.vector->allocated, 0u);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

TEST_F(VectorDataTest, FailedGrowthLeavesTheVector) {
  cVectorData& view = View(quindle::kTypeUInt32);
  const tDWORD value = 7;
  ASSERT_EQ(view.Insert(0, &value), quindle::kOk);
  // Two values fill the 8 bytes allocated by the first insert, so the next insert has to grow and
  // meets the failing heap call.
  ASSERT_EQ(view.Insert(0, &value), quindle::kOk);
  const QlVectorData before = *view.vector;
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(view.Insert(0, &value), quindle::kErrOutOfMemory);
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(view.Reserve(10), quindle::kErrOutOfMemory);
  EXPECT_EQ(view.vector->data, before.data);
  EXPECT_EQ(view.vector->used, before.used);
  EXPECT_EQ(view.vector->allocated, before.allocated);
}

TEST_F(VectorDataTest, TextsAreCopiedTakenOverAndFreed) {
  cVectorData& view = View(quindle::kTypeWString);
  const cWString first("first");
  const cWString second("second");
  ASSERT_EQ(view.Insert(0, &first), quindle::kOk);
  ASSERT_EQ(view.Insert(1, &second), quindle::kOk);
  // The source is an element that the insert itself moves; the result is second, first, second,
  // with a separate buffer for the new copy.
  ASSERT_EQ(view.Insert(0, view.At(1)), quindle::kOk);
  ASSERT_EQ(GetVectorElementCount(view), 3u);
  EXPECT_TRUE(Element<cWString>(view, 0).Equals(u"second"));
  EXPECT_TRUE(Element<cWString>(view, 1).Equals(u"first"));
  EXPECT_NE(Element<cWString>(view, 1).buffer, first.buffer);

  // Taking over moves the buffer and frees the target's own.
  const std::size_t blocks = LiveBlocks();
  char16_t* const moved = Element<cWString>(view, 2).buffer;
  ASSERT_EQ(view.MoveElement(view.At(0), view.At(2), cVectorData::kAssign | cVectorData::kTakeOver), quindle::kOk);
  EXPECT_EQ(Element<cWString>(view, 0).buffer, moved);
  EXPECT_EQ(Element<cWString>(view, 2).buffer, nullptr);
  EXPECT_EQ(LiveBlocks(), blocks - 1);

  // Assigning without a source empties the text.
  ASSERT_EQ(view.MoveElement(view.At(1), nullptr, cVectorData::kAssign), quindle::kOk);
  EXPECT_TRUE(Element<cWString>(view, 1).IsEmpty());

  // The count falls by one more for the removed text alone, so the text emptied just before has
  // kept its buffer.
  ASSERT_EQ(view.RemoveRange(0, 1), quindle::kOk);
  EXPECT_EQ(LiveBlocks(), blocks - 2);
  view.Clear();
}

TEST_F(VectorDataTest, MoveAssignTakesTheThreeWords) {
  cWString target("old");
  cWString source("new");
  char16_t* const sourceBuffer = source.buffer;
  const std::size_t blocks = LiveBlocks();
  cVectorData::MoveAssign(target, source);
  EXPECT_EQ(target.buffer, sourceBuffer);
  EXPECT_TRUE(target.Equals(u"new"));
  EXPECT_EQ(source.buffer, nullptr);
  EXPECT_EQ(source.length, 0u);
  EXPECT_EQ(source.capacity, 0u);
  EXPECT_EQ(LiveBlocks(), blocks - 1);

  cVectorData& view = View(quindle::kTypeUInt32);
  const tDWORD value = 3;
  ASSERT_EQ(view.Insert(0, &value), quindle::kOk);
  QlVectorData other{};
  cVectorData::MoveAssign(other, *view.vector);
  EXPECT_EQ(view.vector->data, nullptr);
  EXPECT_EQ(other.used, 4u);
  // The block goes back to the view's vector, which the fixture clears at the end; left in other,
  // it would not be freed by that.
  cVectorData::MoveAssign(*view.vector, other);
}

TEST_F(VectorDataTest, PointersAreCopiedByIdTakenOverAndReleased) {
  cVectorData& view = View(kPlainId, quindle::kFieldPointer);
  TestPlain source;
  source.number = 61;
  cSerializable* const sourceCell = &source;
  // An element is a pointer, so the source is the address of a pointer and not of the object. The
  // object behind it is duplicated, and a missing source inserts a null pointer.
  ASSERT_EQ(view.Insert(0, &sourceCell), quindle::kOk);
  ASSERT_EQ(view.Insert(1, nullptr), quindle::kOk);
  auto* const copy = Element<cSerializable*>(view, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, sourceCell);
  EXPECT_EQ(static_cast<TestPlain*>(copy)->number, 61u);
  EXPECT_EQ(Element<cSerializable*>(view, 1), nullptr);

  // Another class in the target is replaced by one of the source's class.
  TestOther other;
  cSerializable* otherCell = &other;
  ASSERT_EQ(view.MoveElement(view.At(0), &otherCell, cVectorData::kAssign), quindle::kOk);
  EXPECT_EQ(Element<cSerializable*>(view, 0)->GetSerId(), kOtherId);

  // Taking over moves the pointer itself: position 1 gets the object without a copy and position 0
  // is left null, so the object keeps one owner.
  ASSERT_EQ(view.MoveElement(view.At(1), view.At(0), cVectorData::kAssign | cVectorData::kTakeOver), quindle::kOk);
  EXPECT_EQ(Element<cSerializable*>(view, 0), nullptr);
  EXPECT_EQ(Element<cSerializable*>(view, 1)->GetSerId(), kOtherId);

  ASSERT_EQ(view.Insert(0, &sourceCell), quindle::kOk);
  // Removing a pointer element releases the object it owns. The source on the stack was copied, so
  // it is not affected, and the final block count shows that no copy was left behind.
  ASSERT_EQ(view.RemoveRange(0, 1), quindle::kOk);
  EXPECT_EQ(GetVectorElementCount(view), 2u);
  view.Clear();
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

TEST_F(VectorDataTest, EmbeddedObjectsGoThroughTheirDescriptor) {
  cVectorData& view = View(kNamedId);
  TestNamed source;
  source.number = 8;
  ASSERT_EQ(source.name.AssignNarrow("eight"), quindle::kOk);
  // Without a source the element is built with the defaults of its class, not filled with zeros:
  // number and references both start at 1.
  auto* const made = static_cast<TestNamed*>(view.Insert(0));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetSerId(), kNamedId);
  EXPECT_EQ(made->number, 1u);
  EXPECT_EQ(made->references, 1u);
  ASSERT_EQ(view.Insert(1, &source), quindle::kOk);
  EXPECT_EQ(Element<TestNamed>(view, 1).number, 8u);
  EXPECT_TRUE(Element<TestNamed>(view, 1).name.Equals(u"eight"));

  ASSERT_EQ(view.MoveElement(view.At(0), view.At(1), cVectorData::kAssign), quindle::kOk);
  EXPECT_TRUE(Element<TestNamed>(view, 0).name.Equals(u"eight"));
  // Assigning without a source puts the object back to its defaults, so number returns to 1 and
  // the name is emptied.
  ASSERT_EQ(view.MoveElement(view.At(1), nullptr, cVectorData::kAssign), quindle::kOk);
  EXPECT_EQ(Element<TestNamed>(view, 1).number, 1u);
  EXPECT_TRUE(Element<TestNamed>(view, 1).name.IsEmpty());

  ASSERT_EQ(view.Insert(2, &source), quindle::kOk);
  const std::size_t blocks = LiveBlocks();
  // The removed object held the text "eight" in a buffer of its own, so removal must run its
  // cleanup; closing the gap alone would leave the block count unchanged.
  ASSERT_EQ(view.RemoveRange(2, 1), quindle::kOk);
  EXPECT_LT(LiveBlocks(), blocks);
  view.Clear();
}

TEST_F(VectorDataTest, ClassWithoutDescriptorIsRefused) {
  QlVectorData vector{};
  cVectorData view;
  InitTypedDataRef(view, &vector, kUndescribedId, 0);
  // The size is set by hand to get past the check for unsized views, which would answer with
  // kErrInvalidArgument. What refuses the insert now is the missing descriptor, and the count must
  // stay 0.
  view.elementSize = sizeof(TestUndescribed);
  const TestUndescribed source;
  EXPECT_EQ(view.Insert(0, &source), quindle::kErrUnexpected);
  EXPECT_EQ(GetVectorElementCount(view), 0u);
  view.Clear();
}

// The settings trees through a view of a node's children: nodes 10, 20 and 30 below a root, each
// with two children, every parent link filled by a walk before the view moves them.
template <class Node>
class VectorDataTreeTest : public VectorDataTest {
 protected:
  void SetUp() override {
    VectorDataTest::SetUp();
    ASSERT_EQ(RegisterSettingsCatalogue(*g_QuindleRoot), quindle::kOk);
    // The starting count is taken again, since registering the catalogue may itself have left
    // blocks in use.
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    // The tree goes first, while the root that its memory and descriptors depend on is still up.
    root_.reset();
    VectorDataTest::TearDown();
  }

  // The root's children seen through a view, as a field record of the root describes them.
  cVectorData Tree(tDWORD capacity) {
    // The tree lives in the fixture and not in this function, so the pointer to root.Children
    // inside the returned view stays valid.
    Node& root = root_.emplace();
    root.Id = root.ParentId = 1;
    // The capacity is reserved up front and decides whether the next insert can shift nodes in
    // place or must move them to a new block.
    EXPECT_EQ(root.Children.Reserve(capacity), quindle::kOk);
    for (tDWORD id = 10; id <= 30; id += 10) {
      Node* const node = Add(root, id);
      Add(*node, id + 1);
      Add(*node, id + 2);
    }
    product::hips::TreeWalk<Node> walk(root);
    while (walk.Next()) {
    }
    cVectorData view;
    InitTypedDataRef(view, &root.Children, Node::kSerId, quindle::kFieldVector);
    EXPECT_EQ(view.elementSize, sizeof(Node));
    return view;
  }
  static Node* Add(Node& parent, tDWORD id) {
    Node* const made = parent.Children.Add();
    made->Id = id;
    made->ParentId = parent.Id;
    return made;
  }

  // Every child of nodes 10, 20 and 30, wherever they are now, finds its parent's new place: a
  // resource by its link, which its relocation keeps; a group by the lookup, its link either that
  // place or reset by its copy.
  void ExpectLinked() {
    Node& root = *root_;
    tDWORD nodes = 0;
    for (Node& node : root.Children) {
      // Nodes added by the view are passed over. The lower bound is needed because an id of 0
      // would pass the test for multiples of ten.
      if (node.Id % 10 != 0 || node.Id < 10 || node.Id > 30) continue;
      ++nodes;
      ASSERT_EQ(node.Children.Count(), 2u);
      for (Node& child : node.Children) {
        // The link is read before ParentOf() is called, because that lookup can fill links itself
        // and would hide a stale one.
        const Node* const link = child.Parent;
        if constexpr (kMovesAsBytes<Node>) {
          EXPECT_EQ(link, &node) << "child " << child.Id << " of " << node.Id;
        } else {
          EXPECT_TRUE(link == nullptr || link == &node) << "child " << child.Id << " of " << node.Id;
        }
        // Whatever state the link was in, the lookup must give the node's present address, not the
        // place it had before the move.
        EXPECT_EQ(product::hips::ParentOf(root, child), &node) << "child " << child.Id << " of " << node.Id;
      }
    }
    EXPECT_EQ(nodes, 3u);
  }

  std::optional<Node> root_;
};

using TreeNodes = ::testing::Types<cResource, cApplication>;
TYPED_TEST_SUITE(VectorDataTreeTest, TreeNodes);

TYPED_TEST(VectorDataTreeTest, MovedNodesKeepTheirChildrenLinked) {
  // In place: room for one more, so the three nodes move one place up inside their block.
  cVectorData view = this->Tree(4);
  const void* const block = view.vector->data;
  ASSERT_NE(view.Insert(0), nullptr);
  EXPECT_EQ(view.vector->data, block);
  this->ExpectLinked();

  // Growing: every node goes to a new block, the rest one place up once more.
  ASSERT_EQ(view.Insert(1, nullptr), quindle::kOk);
  EXPECT_NE(view.vector->data, block);
  ASSERT_EQ(GetVectorElementCount(view), 5u);
  this->ExpectLinked();
  ASSERT_EQ(view.Reserve(20), quindle::kOk);
  this->ExpectLinked();

  // Removing the two new nodes moves the rest down.
  ASSERT_EQ(view.RemoveRange(0, 2), quindle::kOk);
  ASSERT_EQ(GetVectorElementCount(view), 3u);
  EXPECT_EQ(static_cast<TypeParam*>(view.At(0))->Id, 10u);
  this->ExpectLinked();

  // A node of the vector copied in front of the others: the copy and the moved ones.
  ASSERT_EQ(view.Insert(0, view.At(2)), quindle::kOk);
  EXPECT_EQ(static_cast<TypeParam*>(view.At(0))->Id, 30u);
  // The copy has the id 30 as well, and ExpectLinked() would count four nodes instead of three, so
  // it is removed before the check.
  ASSERT_EQ(view.RemoveRange(0, 1), quindle::kOk);
  this->ExpectLinked();
}

}  // namespace
}  // namespace product::test
