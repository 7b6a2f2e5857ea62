/*
 * Checks how a growable memory block and its variant with inline storage handle size requests,
 * heap failures and converted text. Reserve grows the block when it must, Resize can also shrink a
 * heap block, and both track the used size apart from the allocated one. The fixture's tests
 * compare the count of live heap blocks with the one taken at the start, so that a needless heap
 * call or a leaked block shows up. One test runs without the runtime's root, where there is no
 * heap.
 */
#include <product/common/mem_chunk.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using MemChunkTest = product::test::RootFixture;
using quindle::kOk;

TEST_F(MemChunkTest, ReserveAndResizeFollowTheSizeRules) {
  cMemChunk chunk;
  ASSERT_EQ(chunk.Heap(), root_->System());
  ASSERT_NE(chunk.Reserve(16, false), nullptr);
  EXPECT_EQ(chunk.used, 16u);
  EXPECT_EQ(chunk.allocated, 16u);
  std::memcpy(chunk.data, "0123456789abcdef", 16);

  void* const block = chunk.data;
  EXPECT_EQ(chunk.Reserve(8, false), block) << "within the block: only the used size changes";
  EXPECT_EQ(chunk.used, 8u);
  EXPECT_EQ(chunk.allocated, 16u);
  EXPECT_EQ(chunk.Reserve(0xFFFFFFFFu, true), block);

  // Only 8 bytes count as used here, yet all 16 are compared: keep has to carry the whole old
  // block, not just its used part.
  ASSERT_NE(chunk.Reserve(64, true), nullptr);
  EXPECT_EQ(std::memcmp(chunk.data, "0123456789abcdef", 16), 0) << "keep carries the contents";
  EXPECT_EQ(chunk.allocated, 64u);

  // Unlike Reserve, Resize gives memory back: 64 allocated bytes become 32.
  ASSERT_NE(chunk.Resize(32, true), nullptr);
  EXPECT_EQ(chunk.used, 32u);
  EXPECT_EQ(chunk.allocated, 32u);
  EXPECT_EQ(std::memcmp(chunk.data, "0123456789abcdef", 16), 0);
  EXPECT_EQ(chunk.Resize(0xFFFFFFFFu, true), chunk.data) << "the used size, which is the block";
  // Size 0 frees the block, so the null answer here is no failure.
  EXPECT_EQ(chunk.Resize(0, true), nullptr);
  EXPECT_EQ(chunk.data, nullptr);
  EXPECT_EQ(chunk.allocated, 0u);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

TEST_F(MemChunkTest, FailedHeapCallLeavesTheChunkAsItWas) {
  cMemChunk chunk;
  ASSERT_NE(chunk.Reserve(10, false), nullptr);
  std::memcpy(chunk.data, "abcdefghij", 10);
  void* const block = chunk.data;
  for (const bool keep : {true, false}) {
    // Makes the next heap call fail, and is armed again for each pass. Both modes need the new
    // block before they let go of the old one, or the ten bytes would be lost.
    QuindleTestHooks()->FailHeapCall(1);
    EXPECT_EQ(chunk.Reserve(100, keep), nullptr) << "keep " << keep;
    EXPECT_EQ(chunk.data, block);
    EXPECT_EQ(chunk.used, 10u);
    EXPECT_EQ(chunk.allocated, 10u);
    EXPECT_EQ(std::memcmp(chunk.data, "abcdefghij", 10), 0);
  }
}

// A plain TEST, because the fixture would set up the root that must be missing here.
TEST(MemChunkWithoutRoot, HasNoHeapAndGetsNoBlock) {
  ASSERT_EQ(g_QuindleRoot, nullptr);
  cMemChunk chunk;
  EXPECT_EQ(chunk.Heap(), nullptr);
  EXPECT_EQ(chunk.Reserve(10, false), nullptr);
  EXPECT_EQ(chunk.allocated, 0u);
  EXPECT_EQ(chunk.AssignConverted(u"text", 4, quindle::kCodePageNarrow), quindle::kErrInvalidArgument);
  cBuff<char, 16> buff;
  EXPECT_NE(buff.Reserve(10, false), nullptr) << "the inline storage needs no heap";
  // One byte more than the 16 inline ones needs a heap.
  EXPECT_EQ(buff.Reserve(17, true), nullptr);
  EXPECT_TRUE(buff.IsInline());
}

TEST_F(MemChunkTest, BuffMovesOutOfItsInlineStorageOnlyByCopying) {
  cBuff<char, 256> buff;
  ASSERT_TRUE(buff.IsInline());
  EXPECT_EQ(buff.allocated, 256u);
  EXPECT_EQ(buff.used, 0u);
  ASSERT_EQ(buff.Reserve(100, false), buff.data);
  for (int i = 0; i < 100; ++i) buff.Items()[i] = static_cast<char>(i);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_) << "inline use makes no heap call";
  // The "no change" count answers the data as it stands.
  EXPECT_EQ(buff.Reserve(0xFFFFFFFFu, false), buff.data);
  EXPECT_EQ(buff.used, 100u);
  EXPECT_EQ(buff.allocated, 256u);

  // 300 bytes exceed the 256 inline ones, so this takes exactly one heap block and copies the
  // first hundred bytes over.
  ASSERT_NE(buff.Reserve(300, true), nullptr);
  EXPECT_FALSE(buff.IsInline());
  EXPECT_EQ(buff.used, 300u);
  EXPECT_EQ(buff.allocated, 300u);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_ + 1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(buff.Items()[i], static_cast<char>(i)) << i;

  buff.Free();
  EXPECT_TRUE(buff.IsInline());
  EXPECT_EQ(buff.allocated, 256u);
  EXPECT_EQ(buff.used, 0u);
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

TEST_F(MemChunkTest, BuffKeepsItsInlineStorageAwayFromTheHeap) {
  cBuff<char, 64> buff;
  ASSERT_NE(buff.Reserve(40, false), nullptr);
  std::memcpy(buff.data, "inline", 7);

  // Shrinking, resizing to the used size and freeing all stay inline and keep the bytes.
  EXPECT_EQ(buff.Resize(10, true), buff.data);
  EXPECT_EQ(buff.used, 10u);
  EXPECT_EQ(buff.Resize(0xFFFFFFFFu, false), buff.data);
  EXPECT_TRUE(buff.IsInline());
  EXPECT_EQ(buff.allocated, 64u);
  buff.Free();
  EXPECT_TRUE(buff.IsInline());
  EXPECT_EQ(buff.used, 0u);
  EXPECT_STREQ(buff.Items(), "inline") << "a free of a buffer that never grew changes only the used size";
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);

  // A failed move to the heap leaves the inline bytes where they were.
  ASSERT_NE(buff.Reserve(7, false), nullptr);
  // The request exceeds 64 bytes and needs the heap, whose next call fails; the buffer must stay
  // usable with its old used size of 7.
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(buff.Reserve(100, true), nullptr);
  EXPECT_TRUE(buff.IsInline());
  EXPECT_EQ(buff.used, 7u);
  EXPECT_STREQ(buff.Items(), "inline");
}

TEST_F(MemChunkTest, CharBuffGrownOnTheHeapShrinksThere) {
  cCharBuff<8> buff;
  ASSERT_NE(buff.Reserve(20, false), nullptr);
  std::memcpy(buff.data, "0123456789", 11);
  // Eleven bytes are the ten digits with their terminator, still more than the 8 inline ones, so
  // the text stays on the heap.
  ASSERT_NE(buff.Resize(11, true), nullptr);
  EXPECT_FALSE(buff.IsInline());
  EXPECT_EQ(buff.allocated, 11u);
  EXPECT_STREQ(buff.Text(), "0123456789");
  EXPECT_EQ(buff.Resize(0, false), nullptr);
  EXPECT_TRUE(buff.IsInline()) << "freeing returns to the inline storage";
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
}

// Short texts stay in the inline storage; a long one takes a heap block that goes with the buffer.
TEST_F(MemChunkTest, ConvertedTextStaysInlineUntilItOutgrowsIt) {
  const std::u16string shortText(10, u'a');
  {
    cCharBuff<256> buff(shortText.c_str(), 10, quindle::kCodePageNarrow);
    EXPECT_TRUE(buff.IsInline());
    EXPECT_STREQ(buff.Text(), "aaaaaaaaaa");
    EXPECT_EQ(buff.used, 11u) << "with the terminator";
  }
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);
  const std::u16string longText(300, u'b');
  {
    cCharBuff<256> buff;
    // 300 characters and a terminator exceed the 256 inline bytes.
    ASSERT_EQ(buff.AssignConverted(longText.c_str(), 300, quindle::kCodePageNarrow), kOk);
    EXPECT_FALSE(buff.IsInline());
    EXPECT_EQ(std::string(buff.Text()), std::string(300, 'b'));
    EXPECT_EQ(LiveBlocks(), blocksAtStart_ + 1);
    // No text converts to the empty one.
    ASSERT_EQ(buff.AssignConverted(nullptr, 5, quindle::kCodePageNarrow), kOk);
    EXPECT_STREQ(buff.Text(), "");
  }
  EXPECT_EQ(LiveBlocks(), blocksAtStart_);

  // A block that cannot grow is out of memory; a plain chunk gets its first block.
  cCharBuff<8> small;
  QuindleTestHooks()->FailHeapCall(1);
  EXPECT_EQ(small.AssignConverted(longText.c_str(), 300, quindle::kCodePageNarrow), quindle::kErrOutOfMemory);
  cMemChunk chunk;
  ASSERT_EQ(chunk.AssignConverted(u"abc", 3, quindle::kCodePageUtf8), kOk);
  EXPECT_EQ(chunk.used, 4u);
  EXPECT_STREQ(static_cast<const char*>(chunk.data), "abc");
}

}  // namespace
