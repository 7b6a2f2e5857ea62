/*
 * Exercises cSerObj, a holder for one serializable object, in a form typed to one class and a form
 * that takes any class. The tests fill a cell by creation, by copying and by adopting, then look
 * at the held pointer, its fields and the reference count. Most of them need the root, so the
 * fixture loads it and registers the test descriptors before a cell is used. Leaks show as a
 * difference between LiveBlocks() and the fixture's blocksAtStart_. The last test runs without a
 * root and expects refusals instead.
 */
#include <product/common/ser_obj.h>

#include "root_fixture.h"
#include "ser_test_classes.h"

#include <gtest/gtest.h>

namespace product::test {
namespace {

using PlainCell = cSerObj<TestPlain>;
using AnyCell = cSerObj<cSerializable>;

// A holder is exactly one pointer, typed or not; a new data member or a virtual method would stop
// the build here.
static_assert(sizeof(PlainCell) == sizeof(void*) && sizeof(AnyCell) == sizeof(void*));

class SerObjTest : public RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    // Registration calls through g_QuindleRoot, so the base fixture has to run first.
    ASSERT_EQ(RegisterTestDescriptors(), quindle::kOk);
  }

  // An object the root made (and counts references of); the caller gives it back.
  template <class T>
  T* RootMade() {
    // A failed creation is only recorded here, so the caller still has to check the pointer before
    // using it.
    cSerializable* made = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(T::kSerId, &made), quindle::kOk);
    return static_cast<T*>(made);
  }
};

TEST_F(SerObjTest, CreateGivesTheHeldObjectBackFirst) {
  PlainCell cell;
  ASSERT_EQ(cell.Create(), quindle::kOk);
  ASSERT_FALSE(cell.IsEmpty());
  EXPECT_EQ(cell->number, 5u);
  const std::size_t holding = LiveBlocks();
  // The second creation fails: the first object is gone all the same, and the cell is empty.
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(cell.Create(), quindle::kErrOutOfMemory);
  EXPECT_TRUE(cell.IsEmpty());
  // Fewer blocks than while the first object was held, and exactly the starting count: the old
  // object was freed and the failed creation left nothing behind.
  EXPECT_LT(LiveBlocks(), holding);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

TEST_F(SerObjTest, CreateByRunTimeId) {
  AnyCell cell;
  ASSERT_EQ(cell.Create(kOtherId), quindle::kOk);
  EXPECT_EQ(cell->GetSerId(), kOtherId);
  // kAnyClass names no class that could be made, yet the TestOther held so far is released before
  // the refusal comes back.
  EXPECT_EQ(cell.Create(quindle::kAnyClass), quindle::kErrNotAvailable);
  EXPECT_TRUE(cell.IsEmpty());
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
  // Without an argument this holder has no concrete id to fall back on, so it answers as for
  // kAnyClass. An id that is merely unregistered gets a different error, kErrNotFound.
  EXPECT_EQ(cell.Create(), quindle::kErrNotAvailable);
  EXPECT_EQ(cell.Create(kUndescribedId), quindle::kErrNotFound);
  EXPECT_TRUE(cell.IsEmpty());

  // A runtime class without a C++ class of its own: the id is the holder's.
  cSerObj<cSerializable, kOtherId> fixed;
  ASSERT_EQ(fixed.Create(), quindle::kOk);
  EXPECT_EQ(fixed->GetSerId(), kOtherId);
  TestPlain plain;
  // A TestPlain is not based on kOtherId, so the assignment is refused. Unlike a failed Create, a
  // refused Assign leaves the held object in place.
  EXPECT_EQ(fixed.Assign(&plain, false), quindle::kErrInvalidArgument);
  EXPECT_EQ(fixed->GetSerId(), kOtherId);
}

TEST_F(SerObjTest, AssignRefusesOrClears) {
  PlainCell cell;
  ASSERT_EQ(cell.Create(), quindle::kOk);
  const TestPlain* const held = cell.Get();
  TestOther other;
  // TestOther is not based on kPlainId. Both modes must find that out before they touch the cell,
  // so the held address stays the same throughout.
  for (const bool adopt : {false, true}) {
    EXPECT_EQ(cell.Assign(&other, adopt), quindle::kErrInvalidArgument) << adopt;
    EXPECT_EQ(cell.Get(), held);
    EXPECT_FALSE(cell.CopyFrom(&other));
    EXPECT_EQ(cell.Get(), held);
  }
  // Null is not treated as a wrong class: it succeeds and empties the cell.
  EXPECT_EQ(cell.Assign(nullptr, false), quindle::kOk);
  EXPECT_TRUE(cell.IsEmpty());
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

TEST_F(SerObjTest, CopyingIntoAnEmptyCellCreatesFirst) {
  TestDerived source;
  source.number = 42;
  source.extra = 43;
  PlainCell cell;
  ASSERT_EQ(cell.Assign(&source, false), quindle::kOk);
  ASSERT_FALSE(cell.IsEmpty());
  EXPECT_NE(cell.Get(), &source);
  // The held class's own part of the derived source.
  EXPECT_EQ(cell->GetSerId(), kPlainId);
  EXPECT_EQ(cell->number, 42u);

  source.number = 44;
  const TestPlain* const held = cell.Get();
  // A filled cell is written in place: the address stays and number goes from 42 to 44.
  EXPECT_TRUE(cell.CopyFrom(&source));
  EXPECT_EQ(cell.Get(), held);
  EXPECT_EQ(cell->number, 44u);

  QuindleTestHooks()->FailHeapCall(1);
  PlainCell failing;
  // An empty cell has to allocate before it can copy, so the armed heap failure surfaces here and
  // no half-made object stays behind.
  EXPECT_EQ(failing.Assign(&source, false), quindle::kErrOutOfMemory);
  EXPECT_TRUE(failing.IsEmpty());
}

TEST_F(SerObjTest, ConstructionFromAnObjectCopiesOnlyWhatIsBasedOnTheClass) {
  TestPlain source;
  source.code = 70;
  const PlainCell copied(&source);
  ASSERT_FALSE(copied.IsEmpty());
  EXPECT_EQ(copied->code, 70u);
  TestOther other;
  // A constructor has no result to return, so a refused source shows only as an empty cell.
  const PlainCell refused(&other);
  EXPECT_TRUE(refused.IsEmpty());
}

TEST_F(SerObjTest, AdoptingHoldsTheSourceWithAReference) {
  PlainCell cell;
  ASSERT_EQ(cell.Create(), quindle::kOk);
  TestPlain* const object = RootMade<TestPlain>();
  ASSERT_NE(object, nullptr);
  // Taken while both the cell's first object and the root-made one are alive, so that adopting
  // must lower the count by one block.
  const std::size_t beforeAdopting = LiveBlocks();
  ASSERT_EQ(cell.Assign(object, true), quindle::kOk);
  EXPECT_EQ(cell.Get(), object);
  // One reference belongs to this test through RootMade, the other to the cell.
  EXPECT_EQ(object->references, 2u);
  // The object held before is given back.
  EXPECT_EQ(LiveBlocks(), beforeAdopting - 1);

  // Adopting what is held already changes nothing.
  EXPECT_EQ(cell.AssignPtr(object, true), quindle::kOk);
  EXPECT_EQ(cell.Assign(object, true), quindle::kOk);
  EXPECT_EQ(object->references, 2u);

  // Gives back the test's own reference. The cell's reference keeps the object alive, so its count
  // can still be read on the next line; Clear then drops the last one.
  g_QuindleRoot->DestroySerializable(object);
  EXPECT_EQ(object->references, 1u);
  cell.Clear();
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

TEST_F(SerObjTest, CopyThroughTheRootReplacesAnotherClass) {
  AnyCell cell;
  ASSERT_EQ(cell.Create(kOtherId), quindle::kOk);
  TestPlain source;
  source.number = 12;
  // The cell holds a TestOther, which cannot take a TestPlain's fields, so the object itself is
  // replaced and the id changes with it.
  EXPECT_TRUE(cell.AssignFrom(&source));
  ASSERT_FALSE(cell.IsEmpty());
  EXPECT_EQ(cell->GetSerId(), kPlainId);
  EXPECT_EQ(static_cast<TestPlain*>(cell.Get())->number, 12u);
  EXPECT_NE(cell.Get(), &source);

  // Copying a cell makes a second object: the addresses differ while the contents compare equal.
  const AnyCell copy(cell);
  ASSERT_FALSE(copy.IsEmpty());
  EXPECT_NE(copy.Get(), cell.Get());
  EXPECT_TRUE(copy == cell);

  // With parentheses instead of braces this line would declare a function.
  const AnyCell emptyCopy{AnyCell()};
  EXPECT_TRUE(emptyCopy.IsEmpty());
  EXPECT_TRUE(cell.AssignFrom(nullptr));
  EXPECT_TRUE(cell.IsEmpty());
}

TEST_F(SerObjTest, Equality) {
  const PlainCell empty1;
  const PlainCell empty2;
  EXPECT_TRUE(empty1 == empty2);
  EXPECT_TRUE(empty1 == static_cast<const cSerializable*>(nullptr));

  PlainCell full;
  ASSERT_EQ(full.Create(), quindle::kOk);
  EXPECT_FALSE(empty1 == full);
  EXPECT_FALSE(full == empty1);

  TestPlain same;
  TestPlain different;
  different.code = 8;
  // Compares contents, not addresses: both objects have the defaults 5 and 7, while different has
  // code 8.
  EXPECT_TRUE(full == &same);
  EXPECT_FALSE(full == &different);
  PlainCell assigned;
  assigned = full;
  EXPECT_TRUE(assigned == full);
  EXPECT_NE(assigned.Get(), full.Get());
}

// Uses TEST rather than the fixture, so no root is loaded. Creating, copying and adopting all
// answer kErrNoRoot and leave the cell empty.
TEST(SerObjWithoutRoot, AnswersNoRoot) {
  ASSERT_EQ(g_QuindleRoot, nullptr);
  PlainCell cell;
  EXPECT_EQ(cell.Create(), kErrNoRoot);
  TestPlain source;
  EXPECT_EQ(cell.Assign(&source, false), kErrNoRoot);
  EXPECT_EQ(cell.AssignPtr(&source, true), kErrNoRoot);
  EXPECT_TRUE(cell.IsEmpty());
  EXPECT_FALSE(cell == &source);
}

}  // namespace
}  // namespace product::test
