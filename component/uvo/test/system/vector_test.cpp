/*
 * Exercises the vector, its storage guard, the run destroyer and the raw block against an
 * allocator that counts live blocks and can be told to fail. Most tests build vectors through the
 * fixture's helpers, act on them, and compare the content as a standard vector along with the
 * capacity. The fixture then checks after the test body that every block and every allocator
 * reference was given back, so a leak fails a test whose own checks passed. Failure switches are
 * set only after the vectors under test exist, because building them needs the same allocator.
 */
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/raw_block.h>
#include <component/uvo/types/vector.h>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/length_error_text.h"
#include "support/test_services.h"

namespace {

using uvo::abi_v1_allocator;
using uvo::test::CountingAllocator;
using uvo::test::LengthErrorText;
using uvo::types::byte_vector_t;
using uvo::types::vector_t;

class FrameworkVector : public ::testing::Test {
 protected:
  // Runs after the test body, when its local vectors are gone. A count of 1 means that no handle
  // made by Ref() is still held.
  void TearDown() override {
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(allocator_.RefCount(), 1);
  }
  abi_v1_allocator Ref() { return abi_v1_allocator(&allocator_); }
  byte_vector_t Bytes(std::initializer_list<unsigned char> bytes) { return byte_vector_t(bytes, Ref()); }
  // The iterators do not convert to unsigned char, so the braces pick the range constructor and
  // not a list of two elements.
  static std::vector<unsigned char> Std(const byte_vector_t& v) { return {v.begin(), v.end()}; }

  CountingAllocator allocator_;
};

// New storage is the largest of twice the size, the size needed and 4, counted in elements.
TEST_F(FrameworkVector, GrowthTakesLargestOfDoubleSizeNeededSizeAndFour) {
  struct Case {
    std::uint32_t size, added, storage;
  };
  // 3+1 doubles to 6, 0+1 takes the minimum of 4, 3+5 needs 8 where doubling gives 6, and 10+1
  // doubles to 20. 2+0 needs no growth, so the storage stays at 2, below the minimum.
  for (const Case c : {Case{3, 1, 6}, Case{0, 1, 4}, Case{3, 5, 8}, Case{10, 1, 20}, Case{2, 0, 2}}) {
    // A vector built with a size has exactly that storage, so adding even one element forces a
    // reallocation.
    byte_vector_t by_default(c.size, Ref());
    by_default.append_default(c.added);
    EXPECT_EQ(by_default.capacity(), c.storage) << c.size << "+" << c.added;
    EXPECT_EQ(by_default.size(), c.size + c.added);

    byte_vector_t by_range(c.size, Ref());
    const std::vector<unsigned char> extra(c.added, 7);
    by_range.append(extra.data(), extra.data() + extra.size());
    EXPECT_EQ(by_range.capacity(), c.storage) << c.size << "+" << c.added;

    // Four-byte elements give the same numbers, which shows that capacity counts elements and not
    // bytes.
    vector_t<std::uint32_t> words(c.size, Ref());
    words.append_default(c.added);
    EXPECT_EQ(words.capacity(), c.storage);
  }
}

TEST_F(FrameworkVector, ConstructionCopyAndReserveUseExactStorage) {
  const auto v = Bytes({1, 2, 3});
  EXPECT_EQ(v.capacity(), 3u);
  byte_vector_t grown = v;
  // 3+10 needs 13, more than the doubled 6 and the minimum of 4, so growth lands on 13.
  grown.append_default(10);
  const byte_vector_t copy = grown;
  EXPECT_EQ(copy.capacity(), 13u);
  EXPECT_EQ(copy.get_allocator().get(), &allocator_);
  byte_vector_t reserved(Ref());
  reserved.reserve(9);
  EXPECT_EQ(reserved.capacity(), 9u);
  // A reserve below the present capacity does nothing; it never shrinks.
  reserved.reserve(5);
  EXPECT_EQ(reserved.capacity(), 9u);
  byte_vector_t never;
  EXPECT_EQ(never.data(), nullptr);
  EXPECT_EQ(never.capacity(), 0u);
}

TEST_F(FrameworkVector, NewBytesAreZeroAndResizeShrinksOrGrows) {
  auto v = Bytes({9, 9});
  v.resize(5);
  EXPECT_EQ(Std(v), (std::vector<unsigned char>{9, 9, 0, 0, 0}));
  v.resize(1);
  EXPECT_EQ(Std(v), (std::vector<unsigned char>{9}));
  // Shrinking ends elements but keeps the block that the growth to 5 obtained.
  EXPECT_EQ(v.capacity(), 5u);
}

// The four elements fill their storage exactly, so each call below has to ask for a new block. It
// must get that block before it touches the old one, or a throw would leave the vector half
// changed.
TEST_F(FrameworkVector, FailedAllocationLeavesVectorUnchanged) {
  auto v = Bytes({1, 2, 3, 4});
  const auto* data = v.data();
  allocator_.FailAll();
  const unsigned char more[] = {5, 6};
  EXPECT_THROW(v.append(more, more + 2), std::bad_alloc);
  EXPECT_THROW(v.append_default(1), std::bad_alloc);
  EXPECT_THROW(v.push_back(5), std::bad_alloc);
  EXPECT_THROW(v.reserve(100), std::bad_alloc);
  const std::vector<unsigned char> big(10, 9);
  // Ten bytes do not fit in the storage of four; a shorter range would be copied in place without
  // asking the allocator.
  EXPECT_THROW(v.AssignRange(big.data(), big.data() + big.size()), std::bad_alloc);
  allocator_.FailNext(0);
  EXPECT_EQ(Std(v), (std::vector<unsigned char>{1, 2, 3, 4}));
  // The same address shows that the old block was kept, not replaced by an equal copy.
  EXPECT_EQ(v.data(), data);
  EXPECT_EQ(v.capacity(), 4u);
}

// Elements that match the predicate go to the end of the second vector, and the rest close up in
// the first. Both keep their relative order, and what the second vector already held stays in
// front.
TEST_F(FrameworkVector, MoveOutIfKeepsBothOrdersOrChangesNothing) {
  struct Case {
    std::initializer_list<unsigned char> from;
    std::initializer_list<unsigned char> removedBefore;
    std::vector<unsigned char> kept;
    std::vector<unsigned char> removed;
  };
  const auto odd = [](unsigned char b) { return (b & 1) != 0; };
  const Case cases[] = {
      {{}, {}, {}, {}},
      {{2, 4}, {9}, {2, 4}, {9}},
      {{1, 2, 3, 4, 5}, {}, {2, 4}, {1, 3, 5}},
      {{1, 3}, {8}, {}, {8, 1, 3}},
      {{6, 7, 8, 9}, {0}, {6, 8}, {0, 7, 9}},
  };
  for (const Case& c : cases) {
    auto from = Bytes(c.from);
    auto removed = Bytes(c.removedBefore);
    // The return value counts only the elements moved by this call: {6, 7, 8, 9} into {0} gives 3
    // - 1 = 2.
    EXPECT_EQ(uvo::types::MoveOutIf(from, removed, odd), c.removed.size() - c.removedBefore.size());
    EXPECT_EQ(Std(from), c.kept);
    EXPECT_EQ(Std(removed), c.removed);
  }
  // Room that cannot be had throws before anything moves.
  auto from = Bytes({1, 2, 3});
  auto removed = Bytes({});
  // Set after both vectors exist. The odd bytes 1 and 3 need room in the empty vector, and that
  // request is the one that fails.
  allocator_.FailAll();
  EXPECT_THROW(uvo::types::MoveOutIf(from, removed, odd), std::bad_alloc);
  allocator_.FailNext(0);
  EXPECT_EQ(Std(from), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_TRUE(removed.empty());
}

TEST_F(FrameworkVector, AppendingOwnElementsSurvivesReallocation) {
  auto v = Bytes({1, 2, 3, 4});
  // The argument refers into the full block that this call replaces, so its value must be taken
  // before the old block is freed.
  v.push_back(v[0]);
  EXPECT_EQ(Std(v), (std::vector<unsigned char>{1, 2, 3, 4, 1}));
  // Five more make ten, beyond a doubled storage of eight, so the source range lies in the block
  // being replaced.
  v.append(v.begin(), v.end());
  EXPECT_EQ(Std(v), (std::vector<unsigned char>{1, 2, 3, 4, 1, 1, 2, 3, 4, 1}));
}

TEST_F(FrameworkVector, AssignRangeReplacesContentAlsoFromItself) {
  auto v = Bytes({1, 2, 3, 4, 5});
  const unsigned char bytes[] = {7, 8};
  // Two bytes fit in the storage of five, so the block is reused.
  v.AssignRange(bytes, bytes + 2);
  EXPECT_EQ(Std(v), (std::vector<unsigned char>{7, 8}));
  EXPECT_EQ(v.capacity(), 5u);
  auto w = Bytes({1, 2, 3, 4, 5});
  // Source and target overlap in one block: 3, 4, 5 slide down two places and must not be
  // overwritten before they are read.
  w.AssignRange(w.begin() + 2, w.end());
  EXPECT_EQ(Std(w), (std::vector<unsigned char>{3, 4, 5}));
  const std::vector<unsigned char> big(40, 1);
  w.AssignRange(big.data(), big.data() + big.size());
  EXPECT_EQ(w.size(), 40u);
}

TEST_F(FrameworkVector, CopyAssignmentAndSwapExchangeAllocators) {
  CountingAllocator other;
  {
    byte_vector_t target(3, abi_v1_allocator(&other));
    const auto source = Bytes({1, 2});
    target = source;
    EXPECT_EQ(target.get_allocator().get(), &allocator_);
    // Assignment adopts the source's allocator, so the old block has to go back to the allocator
    // it came from before that handle is replaced.
    EXPECT_EQ(other.LiveBlocks(), 0);
    byte_vector_t third(2, abi_v1_allocator(&other));
    // Blocks and allocators must be exchanged together, or each block would later be freed through
    // the wrong allocator.
    third.swap(target);
    EXPECT_EQ(third.get_allocator().get(), &allocator_);
    EXPECT_EQ(Std(third), (std::vector<unsigned char>{1, 2}));
  }
  EXPECT_EQ(other.LiveBlocks(), 0);
  EXPECT_EQ(other.RefCount(), 1);
}

TEST_F(FrameworkVector, LimitsThrowTheirTexts) {
  vector_t<std::uint32_t> words(Ref());
  constexpr std::uint32_t kTooMany = 0x40000000;  // 4 bytes each: past 32 bits of bytes
  // The byte count is 0x40000000 * 4 = 2^32, which wraps to 0 in 32 bits. The length has to be
  // refused before it is multiplied and allocated.
  EXPECT_EQ(LengthErrorText([&] { words.append_default(kTooMany); }), "vector::append");
  EXPECT_EQ(LengthErrorText([&] { words.reserve(kTooMany); }), "vector::reserve");
  EXPECT_EQ(LengthErrorText([&] { vector_t<std::uint32_t> built(kTooMany, Ref()); }), "construct");
  EXPECT_TRUE(words.empty());
  EXPECT_NO_THROW(words.append_default(1));
  // With one element, index 1 is the first one out of range.
  try {
    (void)words.at(1);
    FAIL() << "no out_of_range";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "uvo::vector_t::at()");
  }
  EXPECT_EQ(words.at(0), 0u);
}

// An element that logs moves, copies and destructions.
struct Tracked {
  static inline std::vector<int>* destroyed = nullptr;
  static inline int moves = 0;
  static inline int copies = 0;
  explicit Tracked(int v) : id(v) {}
  Tracked(const Tracked& other) : id(other.id) { ++copies; }
  // The source's id becomes -1, which the destructor skips, so moved-from shells never show up in
  // the log.
  Tracked(Tracked&& other) noexcept : id(std::exchange(other.id, -1)) { ++moves; }
  Tracked& operator=(const Tracked&) = default;
  // Does not add to the move count, which therefore covers move constructions alone.
  Tracked& operator=(Tracked&& other) noexcept {
    id = std::exchange(other.id, -1);
    return *this;
  }
  ~Tracked() {
    if (id >= 0 && destroyed != nullptr) destroyed->push_back(id);
  }
  int id;
};

TEST_F(FrameworkVector, ElementsMoveOnGrowthAndAreDestroyedInOrder) {
  std::vector<int> destroyed;
  Tracked::destroyed = &destroyed;
  // The counters are static and keep their values between tests, so they start from zero here.
  Tracked::moves = Tracked::copies = 0;
  {
    vector_t<Tracked> v(Ref());
    for (int i = 0; i < 5; ++i) v.emplace_back(i);
    EXPECT_EQ(Tracked::copies, 0);
    EXPECT_EQ(Tracked::moves, 4);  // the four elements of the first storage
    // Inserting 9 gives 0, 9, 1, 2, 3, 4; erasing index 3 then removes the 2.
    v.insert(v.begin() + 1, Tracked(9));
    v.erase(v.begin() + 3);
    std::vector<int> ids;
    for (const Tracked& t : v) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<int>{0, 9, 1, 3, 4}));
    // Drops whatever the edits above logged, so that the log holds only what the vector's
    // destructor ends.
    destroyed.clear();
  }
  EXPECT_EQ(destroyed, (std::vector<int>{0, 9, 1, 3, 4}));
  // The log is a local of this test; a pointer left behind would dangle for the next Tracked
  // destroyed.
  Tracked::destroyed = nullptr;
}

TEST_F(FrameworkVector, StorageGuardFreesBlockUnlessReleased) {
  const byte_vector_t v(Ref());
  {
    byte_vector_t::StorageGuard guard(v.get_allocator(), v.AllocateStorage(16));
    EXPECT_EQ(allocator_.LiveBlocks(), 1);
  }
  EXPECT_EQ(allocator_.LiveBlocks(), 0);
  byte_vector_t::StorageGuard kept(v.get_allocator(), v.AllocateStorage(16));
  // After release the guard no longer frees the block, and the caller has to.
  unsigned char* block = kept.release();
  EXPECT_EQ(allocator_.LiveBlocks(), 1);
  v.get_allocator().deallocate(block);
  allocator_.FailNext(1);
  EXPECT_THROW((void)v.AllocateStorage(4), std::bad_alloc);
}

TEST_F(FrameworkVector, DestroyRunEndsEachRecordFromTheFirstAndLeavesTheStorage) {
  struct Record {
    uvo::types::string_t name;
    Tracked tracked;
    uvo::types::u16string_t text;
  };
  std::vector<int> destroyed;
  Tracked::destroyed = &destroyed;
  // Plain aligned bytes: records placed here get no automatic destructor call, so DestroyRun alone
  // must end them.
  alignas(Record) unsigned char storage[3 * sizeof(Record)];
  auto* records = reinterpret_cast<Record*>(storage);
  for (int i = 0; i < 3; ++i) {
    ::new (records + i) Record{uvo::types::string_t("a name longer than the inline buffer", Ref()), Tracked(i),
                               uvo::types::u16string_t(u"a text longer than the inline buffer", Ref())};
  }
  // Each record owns two heap texts, which makes 3 * 2 = 6 blocks; the array itself is on the
  // stack.
  EXPECT_EQ(allocator_.LiveBlocks(), 6);
  uvo::types::DestroyRun(records, records + 3);
  EXPECT_EQ(destroyed, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(allocator_.LiveBlocks(), 0);
  Tracked::destroyed = nullptr;
}

TEST_F(FrameworkVector, RawBlockHoldsItsBoundsAndGivesTheBytesBackOnce) {
  {
    uvo::types::raw_block_t block(24, Ref());
    EXPECT_EQ(block.size(), 24u);
    EXPECT_EQ(block.get_allocator().get(), &allocator_);
    EXPECT_EQ(allocator_.LiveBlocks(), 1);
    // The move empties the source, so only one of the two objects gives the block back.
    uvo::types::raw_block_t moved(std::move(block));
    EXPECT_EQ(block.begin(), nullptr);
    EXPECT_EQ(moved.size(), 24u);
    // An early free must also clear the bounds, or the end of the scope would free the block a
    // second time.
    moved.free();
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
    EXPECT_EQ(moved.size(), 0u);
  }
  EXPECT_EQ(allocator_.LiveBlocks(), 0);
  allocator_.FailNext(1);
  EXPECT_THROW(uvo::types::raw_block_t(8, Ref()), std::bad_alloc);
  const uvo::types::raw_block_t onHeap(8);
  EXPECT_NE(onHeap.begin(), nullptr);
  EXPECT_EQ(onHeap.end() - onHeap.begin(), 8);
}

TEST(FrameworkVectorLayout, FieldsAreThreePointersAndAllocator) {
  // Pins the size, which would change if a field were added.
  EXPECT_EQ(sizeof(byte_vector_t), 4 * sizeof(void*));
  byte_vector_t heap;
  heap.append_default(100);
  EXPECT_EQ(heap.size(), 100u);
}

}  // namespace
