/*
 * Checks the heap functions for content, size, alignment, error codes and ownership of blocks. The
 * parameterised cases get their heap from the fixture and run once on the process heap and once on
 * a heap created for that case. The remaining tests need a particular heap: one to destroy with
 * blocks still in it, one with a fixed maximum, one shared by threads, or two whose blocks must
 * not be mixed. LocalAlloc and LocalFree are tested last, against the process heap.
 */
#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

// True for a size of 0, since an empty range has no byte that differs; the zero-size case below
// relies on this.
bool AllBytesAre(const void* memory, std::size_t size, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(memory);
  return std::all_of(bytes, bytes + size, [value](unsigned char b) { return b == value; });
}

// Runs each case on the process heap and on a created heap.
class AnyHeap : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      created_ = HeapCreate(0, 0, 0);
      ASSERT_NE(created_, nullptr);
    }
  }
  void TearDown() override {
    // Null when the case ran on the process heap, which must not be destroyed, or when creation
    // failed.
    if (created_ != nullptr) {
      EXPECT_TRUE(HeapDestroy(created_));
    }
  }
  HANDLE Heap() const { return created_ != nullptr ? created_ : GetProcessHeap(); }

 private:
  HANDLE created_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Heaps, AnyHeap, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Created" : "Process"; });

TEST_P(AnyHeap, ZeroFlagGivesZeroedAlignedBlocksOfTheAskedSize) {
  // A size of 0 is a valid request: it must give a non-null block whose reported size is 0.
  for (std::size_t size : {0u, 1u, 15u, 16u, 100u, 4096u, 100000u}) {
    void* block = HeapAlloc(Heap(), HEAP_ZERO_MEMORY, size);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    EXPECT_TRUE(AllBytesAre(block, size, 0)) << size;
    EXPECT_EQ(HeapSize(Heap(), 0, block), size);
    EXPECT_TRUE(HeapFree(Heap(), 0, block));
  }
}

TEST_P(AnyHeap, GrowingKeepsContentAndZeroesTheNewPartOnlyWhenAsked) {
  // Without the zero flag the content of the added part is unspecified, so only the first 32 bytes
  // are compared in that pass.
  for (DWORD flags : {DWORD{0}, HEAP_ZERO_MEMORY}) {
    auto* block = static_cast<unsigned char*>(HeapAlloc(Heap(), 0, 32));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 32);
    // Widen the chance that a non-zeroing grow reuses dirty memory.
    auto* grown = static_cast<unsigned char*>(HeapReAlloc(Heap(), flags, block, 64 * 1024));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(AllBytesAre(grown, 32, 0xAB));
    if (flags == HEAP_ZERO_MEMORY) {
      // Starts just behind the old content: 65536 - 32 = 65504 bytes must be zero.
      EXPECT_TRUE(AllBytesAre(grown + 32, 64 * 1024 - 32, 0));
    }
    EXPECT_EQ(HeapSize(Heap(), 0, grown), 64u * 1024);
    EXPECT_TRUE(HeapFree(Heap(), 0, grown));
  }
}

TEST_P(AnyHeap, FailedReallocationKeepsTheBlock) {
  auto* block = static_cast<unsigned char*>(HeapAlloc(Heap(), 0, 16));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 16);
  {
    // One injected failure, used up by the call below; the later failures come from the layer
    // itself.
    pal::test::ScopedFailure failure("HeapReAlloc", ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(0);
    EXPECT_EQ(HeapReAlloc(Heap(), 0, block, 1024), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  }
  SetLastError(0);
  EXPECT_EQ(HeapReAlloc(Heap(), 0, block, std::numeric_limits<SIZE_T>::max()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // Growing from 16 to 1024 bytes may not move the block under this flag, so the call must fail.
  EXPECT_EQ(HeapReAlloc(Heap(), HEAP_REALLOC_IN_PLACE_ONLY, block, 1024), nullptr);
  // After three failed attempts the block must still have its old address, size and content.
  EXPECT_EQ(HeapSize(Heap(), 0, block), 16u);
  EXPECT_TRUE(AllBytesAre(block, 16, 0x5A));
  EXPECT_TRUE(HeapFree(Heap(), 0, block));
}

TEST_P(AnyHeap, ShrinkingInPlaceKeepsTheAddress) {
  void* block = HeapAlloc(Heap(), 0, 256);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(HeapReAlloc(Heap(), HEAP_REALLOC_IN_PLACE_ONLY, block, 64), block);
  EXPECT_EQ(HeapSize(Heap(), 0, block), 64u);
  EXPECT_TRUE(HeapFree(Heap(), 0, block));
}

TEST_P(AnyHeap, OverflowingSizesFailWithNotEnoughMemory) {
  // The first two sizes would wrap around if even a few bytes of bookkeeping were added. Half the
  // maximum does not wrap and must fail because it is simply too large.
  for (SIZE_T size : {std::numeric_limits<SIZE_T>::max(), std::numeric_limits<SIZE_T>::max() - 8,
                      std::numeric_limits<SIZE_T>::max() / 2}) {
    SetLastError(0);
    EXPECT_EQ(HeapAlloc(Heap(), HEAP_ZERO_MEMORY, size), nullptr) << size;
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY) << size;
  }
}

TEST_P(AnyHeap, InjectedAllocationFailureReportsTheGivenError) {
  // The count of 2 makes exactly two calls fail; the third must succeed while the hook is still in
  // scope.
  pal::test::ScopedFailure failure("HeapAlloc", ERROR_OUTOFMEMORY, 2);
  EXPECT_EQ(HeapAlloc(Heap(), 0, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_OUTOFMEMORY);
  EXPECT_EQ(HeapAlloc(Heap(), 0, 8), nullptr);
  void* block = HeapAlloc(Heap(), 0, 8);
  EXPECT_NE(block, nullptr);
  EXPECT_TRUE(HeapFree(Heap(), 0, block));
}

TEST_P(AnyHeap, FreeingNullSucceeds) {
  EXPECT_TRUE(HeapFree(Heap(), 0, nullptr));
}

TEST(Heap, DestroyFreesEveryBlockStillAllocated) {
  // Leak checking (ASan builds) proves the blocks are gone.
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  std::vector<void*> blocks;
  for (int i = 0; i < 100; ++i) {
    // Sizes run from 16 to 808 bytes.
    blocks.push_back(HeapAlloc(heap, 0, 16 + i * 8));
    ASSERT_NE(blocks.back(), nullptr);
  }
  // Moves blocks inside the list, frees from the head, middle and tail.
  for (int i = 0; i < 100; i += 3) {
    // Every third block grows past 8 KB and may move, so the returned address replaces the old
    // one.
    blocks[i] = HeapReAlloc(heap, 0, blocks[i], 8192 + i);
    ASSERT_NE(blocks[i], nullptr);
  }
  // Blocks 99 and 0 were reallocated above and block 50 was not, so both kinds are freed singly.
  // The other 97 are left to HeapDestroy.
  EXPECT_TRUE(HeapFree(heap, 0, blocks[99]));
  EXPECT_TRUE(HeapFree(heap, 0, blocks[50]));
  EXPECT_TRUE(HeapFree(heap, 0, blocks[0]));
  EXPECT_TRUE(HeapDestroy(heap));

  SetLastError(0);
  // The handle is stale now, so it must be refused both for allocating and for a second destroy.
  EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(HeapDestroy(heap));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Heap, ProcessHeapCannotBeDestroyed) {
  EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The refused destroy must leave the process heap working.
  void* block = HeapAlloc(GetProcessHeap(), 0, 8);
  EXPECT_NE(block, nullptr);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
}

TEST(Heap, BlockOfAnotherHeapIsRefused) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  void* block = HeapAlloc(heap, 0, 8);
  ASSERT_NE(block, nullptr);
  // The block belongs to the created heap, so each call through the process heap must refuse it.
  // The size of 8 read through its own heap shows that it was left alone.
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, block));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(HeapReAlloc(GetProcessHeap(), 0, block, 16), nullptr);
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, block), static_cast<SIZE_T>(-1));
  EXPECT_EQ(HeapSize(heap, 0, block), 8u);
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(Heap, FixedSizeHeapRefusesMoreThanItsMaximum) {
  // The third argument is the maximum size; 0, as in the other tests, means a heap that can grow.
  HANDLE heap = HeapCreate(0, 0, 1000);
  ASSERT_NE(heap, nullptr);
  void* first = HeapAlloc(heap, 0, 600);
  ASSERT_NE(first, nullptr);
  // 600 + 600 = 1200 exceeds the maximum of 1000.
  EXPECT_EQ(HeapAlloc(heap, 0, 600), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(HeapReAlloc(heap, 0, first, 1001), nullptr);
  // Exactly the maximum is allowed. The block's old 600 bytes must not count on top of the new
  // size, or 1600 would be refused.
  void* grown = HeapReAlloc(heap, 0, first, 1000);
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, grown));
  // Fits only if the free above gave its 1000 bytes back to the heap's allowance.
  void* again = HeapAlloc(heap, 0, 600);
  EXPECT_NE(again, nullptr);
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(Heap, InjectedCreateFailureReturnsNull) {
  pal::test::ScopedFailure failure("HeapCreate", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(HeapCreate(0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(Heap, ConcurrentAllocationsOnOneCreatedHeap) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Captures t by value, because the loop variable changes while the threads run.
    threads.emplace_back([heap, t] {
      std::vector<void*> kept;
      for (int i = 0; i < 500; ++i) {
        void* block = HeapAlloc(heap, HEAP_ZERO_MEMORY, 8 + (i % 64));
        if (i % 2 == 0) {
          // Even rounds resize a block while other threads allocate and free on the same heap; 256
          // + t gives each thread its own size.
          block = HeapReAlloc(heap, 0, block, 256 + t);
        }
        if (i % 3 == 0) {
          HeapFree(heap, 0, block);
        } else {
          // Kept blocks are not freed here: HeapDestroy has to release them.
          kept.push_back(block);
        }
      }
    });
  }
  // Every thread must be done before the heap is destroyed, as that ends the life of the handle
  // and of all its blocks.
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST(LocalMemory, BlocksComeFromTheProcessHeapAndOnlyThoseAreFreed) {
  auto* zeroed = static_cast<BYTE*>(LocalAlloc(LPTR, 32));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(zeroed[i], 0) << i;
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, zeroed), 32u);
  // LocalFree returns null on success and its argument on failure.
  EXPECT_EQ(LocalFree(zeroed), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);

  HANDLE heap = HeapCreate(0, 0, 0);
  void* foreign = HeapAlloc(heap, 0, 8);
  SetLastError(0);
  // A block from another heap comes back unfreed, so its own heap still has to release it.
  EXPECT_EQ(LocalFree(foreign), foreign);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(HeapDestroy(heap));

  // Only fixed memory is served; a request for movable memory is refused as an invalid parameter.
  EXPECT_EQ(LocalAlloc(0x0002 /* LMEM_MOVEABLE */, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
