/*
 * Exercises cVector through two relocation policies, one that moves bytes and one that
 * copy-constructs, plus plain integers and cWString elements. Counted keeps its tallies in static
 * members shared by the vectors under test, so a test fills its vectors, resets the tallies, runs
 * one operation and then reads what that operation alone did. Heap behaviour is observed from
 * outside, by counting live blocks and by arming a failure in the test hooks. The last two tests
 * run without the fixture and check the vector when no root exists and its layout against the
 * root's own record.
 */
#include <product/common/vector.h>
#include <product/common/wstring.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using quindle::kOk;

// An element that counts what is done to it and records the values it was copied from.
struct Counted {
  // The tallies are static because elements are created and destroyed inside the vector, out of
  // the test's reach. They add up over all instances, so a figure means something only relative to
  // the last ResetCounts.
  static inline int constructed = 0;
  static inline int copied = 0;
  static inline int assigned = 0;
  static inline int destroyed = 0;
  static inline std::vector<int> copyOrder;
  static void ResetCounts() {
    constructed = copied = assigned = destroyed = 0;
    copyOrder.clear();
  }
  // The result is relative to the last reset and can be negative. With five elements built before
  // the reset and two destroyed after it, this gives 0 + 0 - 2 = -2. Assignments are left out
  // because they change no element count.
  static int Alive() { return constructed + copied - destroyed; }

  Counted() noexcept { ++constructed; }
  explicit Counted(int v) noexcept : value(v) { ++constructed; }
  // cCtrFactory relocates elements through this constructor, so copyOrder shows the order in which
  // a move inside a block visited them.
  Counted(const Counted& other) : value(other.value) {
    ++copied;
    copyOrder.push_back(other.value);
  }
  // Assignment is tallied apart from copying and leaves copyOrder alone, so a test can tell reused
  // elements from newly built ones.
  Counted& operator=(const Counted& other) {
    ++assigned;
    value = other.value;
    return *this;
  }
  ~Counted() { ++destroyed; }
  bool operator==(const Counted& other) const { return value == other.value; }

  int value = 0;
};

using Moved = cVector<Counted, cSimpleMover<Counted>>;
using Copied = cVector<Counted, cCtrFactory<Counted>>;

// Zeroes the shared tallies after the base set-up, so counts left by an earlier test in the same
// process do not leak into the next one.
class VectorTest : public product::test::RootFixture {
 protected:
  void SetUp() override {
    RootFixture::SetUp();
    Counted::ResetCounts();
  }

  // Returns void because ASSERT_NE leaves the function with a plain return. A failed Add therefore
  // ends the filling but not the calling test.
  template <class V>
  static void Fill(V& v, std::initializer_list<int> values) {
    for (const int value : values) {
      // The pointer is used at once and dropped, since the next Add may replace the block it
      // points into.
      Counted* const element = v.Add();
      ASSERT_NE(element, nullptr);
      element->value = value;
    }
  }
  template <class V>
  static std::vector<int> Values(const V& v) {
    std::vector<int> out;
    for (const auto& e : v) out.push_back(e.value);
    return out;
  }
};

// Growth happens only when the block is full, to 2 x count + 2. From an empty vector that gives 2,
// at two elements 2 x 2 + 2 = 6, and at six elements 2 x 6 + 2 = 14, which is the sequence checked
// below.
TEST_F(VectorTest, AddGrowsToTwiceTheCountPlusTwo) {
  cVector<std::uint32_t> v;
  std::vector<tDWORD> capacities;
  for (std::uint32_t i = 0; i < 7; ++i) {
    std::uint32_t* const element = v.Add();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(*element, 0u) << "a new plain element is zero";
    *element = i;
    capacities.push_back(v.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<tDWORD>{2, 2, 6, 6, 6, 6, 14}));
  EXPECT_EQ(v.Count(), 7u);
  // The fields used and allocated hold bytes, while Count and Capacity hold elements.
  EXPECT_EQ(v.used, 7 * sizeof(std::uint32_t));
  EXPECT_EQ(v.allocated, 14 * sizeof(std::uint32_t));
  for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(v[i], i);
}

TEST_F(VectorTest, RemoveTakesAnInclusiveRange) {
  struct Case {
    const char* name;
    tDWORD first;
    tDWORD last;
    tDWORD removed;
    std::vector<int> left;
  };
  // Both ends are indexes and last is included: 1 to 3 takes three elements and leaves {1, 5}. A
  // last beyond the end is cut to the final element, so 3 to 9 removes indexes 3 and 4. A first at
  // or above the count removes nothing, and 0x80000000 falls under that rule because indexes are
  // unsigned.
  const Case cases[] = {
      {"first above last", 2, 1, 0, {1, 2, 3, 4, 5}},
      {"everything", 0, 4294967295u, 5, {}},
      {"first at the end", 5, 7, 0, {1, 2, 3, 4, 5}},
      {"one in the middle", 2, 2, 1, {1, 2, 4, 5}},
      {"a run in the middle", 1, 3, 3, {1, 5}},
      {"last past the end", 3, 9, 2, {1, 2, 3}},
      {"a negative first", 0x80000000u, 4294967295u, 0, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Copied v;
    Fill(v, {1, 2, 3, 4, 5});
    const tDWORD capacity = v.Capacity();
    // Resetting after the fill keeps construction and growth out of the figures, leaving what
    // Remove did.
    Counted::ResetCounts();
    EXPECT_EQ(v.Remove(c.first, c.last), c.removed);
    EXPECT_EQ(Values(v), c.left);
    EXPECT_EQ(v.Capacity(), capacity) << "the block stays";
    // Elements shifted down add one copy and one destruction, which cancel out. Removing 1 to 3 of
    // five copies the last element once and destroys four, so 1 - 4 = -3. The cast comes before
    // the minus because negating an unsigned value would wrap.
    EXPECT_EQ(Counted::Alive(), -static_cast<int>(c.removed));
  }
  Copied v;
  Fill(v, {7, 8});
  // With a single argument Remove takes out just that index, not the rest of the vector.
  EXPECT_EQ(v.Remove(0), 1u);
  EXPECT_EQ(Values(v), std::vector<int>{8});
}

// Removes the middle of {1, 2, 3} and answers how many copies and destructions that took.
template <class V>
std::pair<int, int> RemoveMiddleOfThree() {
  V v;
  for (int value = 1; value <= 3; ++value) v.Add()->value = value;
  Counted::ResetCounts();
  EXPECT_EQ(v.Remove(1), 1u);
  EXPECT_EQ(v.Count(), 2u);
  EXPECT_EQ(v[0].value, 1);
  EXPECT_EQ(v[1].value, 3);
  // The pair is built before v goes out of scope, so the destruction of the two remaining elements
  // is not in the result.
  return {Counted::copied, Counted::destroyed};
}

TEST_F(VectorTest, RemovingTheMiddleRelocatesByThePolicy) {
  // Bytes are moved: only the removed element is destroyed.
  EXPECT_EQ(RemoveMiddleOfThree<Moved>(), std::make_pair(0, 1));
  // The third is copied to index 1, and its old copy destroyed with the removed element.
  EXPECT_EQ(RemoveMiddleOfThree<Copied>(), std::make_pair(1, 2));
  // Still holds the record of the Copied run above, because RemoveMiddleOfThree resets the tallies
  // on entry and destroying its vector copies nothing.
  EXPECT_EQ(Counted::copyOrder, std::vector<int>{3});
}

// MoveElements copies into raw storage and destroys the source, so it must not write over a source
// element that is still to be read. One slot up, the last element has to go first, hence {3, 2,
// 1}; one slot down, the first goes first. Four slots up, three elements do not overlap and the
// plain forward order is used.
TEST_F(VectorTest, MoveElementsTakesTheDirectionTheOverlapNeeds) {
  struct Case {
    const char* name;
    int target;  // element offset of the target from the source
    std::vector<int> order;
  };
  const Case cases[] = {
      {"one above the source", 1, {3, 2, 1}},
      {"one below the source", -1, {1, 2, 3}},
      {"far above", 4, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Raw storage: three live elements at slot 1, the rest unconstructed.
    alignas(Counted) unsigned char raw[8 * sizeof(Counted)];
    Counted* const slots = reinterpret_cast<Counted*>(raw);
    // Placement new builds the elements in slots 1 to 3, which leaves slot 0 free for the move
    // down and slots 5 to 7 for the far one.
    for (int i = 0; i < 3; ++i) ::new (static_cast<void*>(slots + 1 + i)) Counted(i + 1);
    Counted::ResetCounts();
    Counted* const target = slots + 1 + c.target;
    Copied::MoveElements(target, slots + 1, 3);
    EXPECT_EQ(Counted::copyOrder, c.order);
    EXPECT_EQ(Counted::destroyed, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(target[i].value, i + 1);
      // The raw array does not destroy what was built in it. After the move the live elements are
      // the three at target, so they are ended here by hand; the source slots are already
      // destroyed.
      target[i].~Counted();
    }
  }

  cVector<std::uint32_t> plain;
  for (std::uint32_t i = 1; i <= 4; ++i) *plain.Add() = i;
  // Plain elements overlap as well: {1, 2, 3, 4} becomes {1, 1, 2, 3}. Moving the three back down
  // with MoveRange then gives {1, 2, 3, 3}.
  cVector<std::uint32_t>::MoveElements(&plain[1], &plain[0], 3);
  EXPECT_EQ(plain[1], 1u);
  EXPECT_EQ(plain[2], 2u);
  EXPECT_EQ(plain[3], 3u);
  plain.MoveRange(&plain[0], &plain[1], 3);
  EXPECT_EQ(plain[0], 1u);
  EXPECT_EQ(plain[2], 3u);
  cVector<std::uint32_t>::MoveElements(&plain[0], nullptr, 3);  // nothing to move
}

TEST_F(VectorTest, ResizeKeepsTheBlockDownAndAllocatesExactlyUp) {
  Copied v;
  ASSERT_EQ(v.Resize(5), kOk);
  EXPECT_EQ(v.Count(), 5u);
  EXPECT_EQ(v.Capacity(), 5u) << "exactly the count asked for";
  EXPECT_EQ(Counted::constructed, 5);
  ASSERT_EQ(v.Resize(2), kOk);
  EXPECT_EQ(v.Count(), 2u);
  EXPECT_EQ(v.Capacity(), 5u);
  // Five were built and two remain, so three were destroyed; shrinking relocated nothing, as the
  // unchanged capacity also shows.
  EXPECT_EQ(Counted::destroyed, 3);
  const auto blocks = LiveBlocks();
  void* const block = v.data;
  ASSERT_EQ(v.Resize(5), kOk);
  EXPECT_EQ(v.data, block) << "growing up to the capacity needs no block";
  EXPECT_EQ(LiveBlocks(), blocks);
  ASSERT_EQ(v.Resize(9), kOk);
  EXPECT_EQ(v.Capacity(), 9u);
  // Counted holds one four-byte int, so 0x40000000 elements need 2^32 bytes, one more than 32 bits
  // can hold. The request is refused and the nine elements stay.
  EXPECT_EQ(v.Resize(0x40000000), quindle::kErrOutOfMemory) << "a byte size past 32 bits";
  EXPECT_EQ(v.Count(), 9u);
}

// Unlike Add, Reserve takes the requested count without spare room, and a request of zero on a
// fresh vector allocates no block at all. Count stays 0 because reserving builds no elements.
TEST_F(VectorTest, ReserveIsExactAndDoesNothingWithinTheCapacity) {
  Moved v;
  const auto blocks = LiveBlocks();
  EXPECT_EQ(v.Reserve(0), kOk);
  EXPECT_EQ(v.data, nullptr);
  ASSERT_EQ(v.Reserve(3), kOk);
  EXPECT_EQ(v.Capacity(), 3u);
  EXPECT_EQ(v.Count(), 0u);
  void* const block = v.data;
  EXPECT_EQ(v.Reserve(3), kOk);
  EXPECT_EQ(v.Reserve(1), kOk);
  EXPECT_EQ(v.data, block);
  EXPECT_EQ(LiveBlocks(), blocks + 1);
  EXPECT_EQ(v.Reserve(0x40000000), quindle::kErrOutOfMemory) << "a byte size past 32 bits";
  EXPECT_EQ(v.data, block);
}

TEST_F(VectorTest, FailedAllocationLeavesElementsSizeAndCapacity) {
  Copied v;
  Fill(v, {1, 2});
  const tDWORD capacity = v.Capacity();
  void* const block = v.data;
  struct Step {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; they get the
    // vector as their argument.
    bool (*run)(Copied&);
  };
  const Step steps[] = {
      {"Add", [](Copied& x) { return x.Add() == nullptr; }},
      {"AddCopy", [](Copied& x) { return x.AddCopy(Counted(9)) == nullptr; }},
      {"Reserve", [](Copied& x) { return x.Reserve(10) == quindle::kErrOutOfMemory; }},
      {"Resize", [](Copied& x) { return x.Resize(10) == quindle::kErrOutOfMemory; }},
      {"Assign", [](Copied& x) {
         Copied longer;
         for (int i = 0; i < 5; ++i) longer.Add();
         // The failure armed by the loop is spent on the first Add of longer, which leaves it with
         // four elements. That still exceeds the target's capacity of 2, so arming again places
         // the next failure inside Assign.
         QuindleTestHooks()->FailHeapCall(1);
         return x.Assign(longer) == quindle::kErrOutOfMemory;
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    QuindleTestHooks()->FailHeapCall(1);
    EXPECT_TRUE(step.run(v));
    // Disarms the hook, so a failure that a step did not reach cannot hit a later one.
    QuindleTestHooks()->FailHeapCall(0);
    EXPECT_EQ(Values(v), (std::vector<int>{1, 2}));
    EXPECT_EQ(v.Capacity(), capacity);
    EXPECT_EQ(v.data, block);
  }
}

TEST_F(VectorTest, AssignReusesTheBlockAndCountsEveryElementOnce) {
  Copied target;
  Fill(target, {1, 2});
  Copied longer;
  Fill(longer, {4, 5, 6, 7, 8});
  Counted::ResetCounts();
  ASSERT_EQ(target.Assign(longer), kOk);
  EXPECT_EQ(Values(target), (std::vector<int>{4, 5, 6, 7, 8}));
  EXPECT_EQ(target.Capacity(), 5u) << "reserved to the source's count";
  EXPECT_EQ(Counted::assigned, 2) << "the common prefix is assigned";
  // Growing copies the two old elements to the new block before they are overwritten by
  // assignment, so they appear both here and under assigned.
  EXPECT_EQ(Counted::copied, 2 + 3) << "two relocated, three copy-constructed";

  Copied shorter;
  Fill(shorter, {9});
  Counted::ResetCounts();
  ASSERT_EQ(target.Assign(shorter), kOk);
  EXPECT_EQ(Values(target), std::vector<int>{9});
  // The first element is assigned over and the other four of the five are destroyed; the block is
  // kept for later use.
  EXPECT_EQ(Counted::destroyed, 4);
  EXPECT_EQ(target.Capacity(), 5u);

  void* const block = target.data;
  ASSERT_EQ(target.Assign(Copied()), kOk);
  EXPECT_EQ(target.Count(), 0u);
  EXPECT_EQ(target.data, block) << "assigning an empty vector keeps the block";
  EXPECT_EQ(target.Capacity(), 5u);

  // Assigning a vector to itself has to succeed, not clear the elements it is about to read.
  ASSERT_EQ(target.Assign(target), kOk);
  Copied copy(longer);
  EXPECT_EQ(Values(copy), Values(longer));
  copy = shorter;
  EXPECT_EQ(Values(copy), std::vector<int>{9});
}

TEST_F(VectorTest, AddCopyAndFind) {
  Copied v;
  ASSERT_NE(v.AddCopy(Counted(5)), nullptr);
  ASSERT_NE(v.AddCopy(Counted(6)), nullptr);
  // A copy of its own element survives the growth that Add makes.
  ASSERT_NE(v.AddCopy(v[0]), nullptr);
  EXPECT_EQ(Values(v), (std::vector<int>{5, 6, 5}));
  EXPECT_EQ(v.Find(Counted(5)), 0u);
  EXPECT_EQ(v.Find(Counted(6)), 1u);
  // The largest 32-bit value is the answer for a missing element, also for a vector that has no
  // block.
  EXPECT_EQ(v.Find(Counted(7)), 4294967295u);
  EXPECT_EQ(Copied().Find(Counted(5)), 4294967295u);
  const auto byParity = [](const Counted& a, const Counted& b) { return a.value % 2 == b.value % 2; };
  // The caller's comparison replaces operator==. 8 is even, 5 is not and 6 is, so index 1 is found
  // although no element equals 8.
  EXPECT_EQ(v.Find(Counted(8), byParity), 1u);
}

TEST_F(VectorTest, ClearDestroysInOrderAndFreesTheBlock) {
  const auto blocks = LiveBlocks();
  {
    // The inner scope ends the vector's life before the final block count. It is refilled after
    // Clear so that the destructor has a block to free.
    Copied v;
    Fill(v, {1, 2, 3});
    EXPECT_EQ(LiveBlocks(), blocks + 1);
    Counted::ResetCounts();
    v.Clear();
    EXPECT_EQ(Counted::destroyed, 3);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.used, 0u);
    EXPECT_EQ(v.allocated, 0u);
    EXPECT_EQ(LiveBlocks(), blocks);
    Fill(v, {4});
  }
  EXPECT_EQ(LiveBlocks(), blocks) << "the destructor clears";
}

TEST_F(VectorTest, StringElementsAreCopiedAndFreed) {
  using Strings = cVector<cWString, cCtrFactory<cWString>>;
  const auto blocks = LiveBlocks();
  {
    Strings v;
    for (const char16_t* text : {u"one", u"two", u"three"}) {
      cWString* const s = v.Add();
      ASSERT_NE(s, nullptr);
      EXPECT_TRUE(s->IsEmpty());
      s->Assign(text, quindle::kCodePageUtf16);
    }
    // Removing the head shifts the other two strings down by copying, so an error in ownership
    // would show as lost text here or as a leaked block at the end.
    ASSERT_EQ(v.Remove(0), 1u);
    EXPECT_TRUE(v[0].Equals(u"two"));
    EXPECT_TRUE(v[1].Equals(u"three"));
    Strings copy(v);
    // Different buffers show that each vector owns its strings, which is what lets both be
    // destroyed independently.
    EXPECT_NE(copy[0].buffer, v[0].buffer);
    EXPECT_TRUE(copy[1].Equals(u"three"));
    ASSERT_NE(copy.AddCopy(v[0]), nullptr);
    EXPECT_TRUE(copy[2].Equals(u"two"));
    EXPECT_EQ(copy.Find(v[1], [](const cWString& a, const cWString& b) { return a.Equals(b); }), 1u);

    // Relocating a string without a buffer copies an empty string and frees nothing.
    Strings empties;
    ASSERT_NE(empties.Add(), nullptr);
    const auto before = LiveBlocks();
    ASSERT_EQ(empties.Reserve(4), kOk);
    EXPECT_EQ(empties[0].buffer, nullptr);
    EXPECT_EQ(LiveBlocks(), before) << "the vector's block replaced, nothing allocated for the string";
  }
  EXPECT_EQ(LiveBlocks(), blocks);
}

// Uses TEST instead of the fixture so that no root is set up. Reserve and Resize pass the missing
// root on as an error code, while Add can only answer null.
TEST(VectorWithoutRoot, ReservesNothing) {
  ASSERT_EQ(g_QuindleRoot, nullptr);
  cVector<std::uint32_t> v;
  EXPECT_EQ(v.Reserve(2), product::kErrNoRoot);
  EXPECT_EQ(v.Add(), nullptr);
  EXPECT_EQ(v.Resize(3), product::kErrNoRoot);
}

// The root reads these fields as a QlVectorData, so the size and field offsets must agree whatever
// the element type is.
TEST(VectorLayout, IsTheRootsVectorRecord) {
  EXPECT_EQ(sizeof(cVector<std::uint64_t>), sizeof(QlVectorData));
  EXPECT_EQ(offsetof(tMemChunkT<int>, used), offsetof(QlVectorData, used));
  EXPECT_EQ(offsetof(tMemChunkT<int>, allocated), offsetof(QlVectorData, allocated));
  // The null pointer is not dereferenced, because sizeof does not evaluate its operand.
  EXPECT_EQ(sizeof(void*), sizeof(static_cast<tMemChunkT<int>*>(nullptr)->data));
}

}  // namespace
