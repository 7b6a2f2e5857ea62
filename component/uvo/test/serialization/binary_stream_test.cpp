/*
 * Checks the byte format that BinaryOutputBuffer produces and BinaryInputRange takes in: base-128
 * numbers, little-endian fixed-width numbers, and strings in a plain and a terminated form. The
 * output tests compare the written bytes with literal ones, then cover where those bytes live: a
 * caller's block, allocator blocks, or nowhere once the buffer only counts. The input tests feed
 * hand-made bytes, or bytes a BinaryOutputBuffer has just written, and check both the value and
 * the result code. Reads move one position forward through the range, so the order of calls inside
 * a test matters.
 */
#include <component/uvo/serialization/binary_stream.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/test_services.h"

namespace uvo::serialization {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Contents(const BinaryOutputBuffer& out) {
  return Bytes(out.Data(), out.Data() + out.Size());
}

class BinaryOutputTest : public ::testing::Test {
 protected:
  // Runs after the test body, when the buffers local to it are already destroyed, so a block still
  // alive here was leaked or detached without being freed.
  ~BinaryOutputTest() override { EXPECT_EQ(allocator_.LiveBlocks(), 0); }

  test::CountingAllocator allocator_;
};

struct VarIntCase {
  std::uint64_t value;
  Bytes bytes;
};

TEST_F(BinaryOutputTest, VariableLengthNumbersAreBigEndianBase128Groups) {
  // The highest group comes first, and each byte but the last has its top bit set. 300 is 2 * 128
  // + 44, so it becomes 0x82 and 0x2C. A 32-bit maximum needs five groups, the first holding only
  // 4 bits: 0x8F.
  const VarIntCase cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {300, {0x82, 0x2C}},
      {0x3FFF, {0xFF, 0x7F}},
      {0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    BinaryOutputBuffer out(nullptr, 0, &allocator_, false);
    ASSERT_EQ(out.WriteVarUInt32(static_cast<std::uint32_t>(c.value)), sOk);
    EXPECT_EQ(Contents(out), c.bytes) << c.value;
    BinaryOutputBuffer wide(nullptr, 0, &allocator_, false);
    ASSERT_EQ(wide.WriteVarUInt64(c.value), sOk);
    EXPECT_EQ(Contents(wide), c.bytes) << c.value;
  }
  BinaryOutputBuffer out(nullptr, 0, &allocator_, false);
  ASSERT_EQ(out.WriteVarUInt64(std::numeric_limits<std::uint64_t>::max()), sOk);
  // 64 bits are one bit plus nine groups of seven, so the longest number takes ten bytes and
  // starts with 0x81.
  EXPECT_EQ(Contents(out), (Bytes{0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
}

TEST_F(BinaryOutputTest, FixedWidthNumbersAreLittleEndianAndSlotsAreFilledLater) {
  BinaryOutputBuffer out(nullptr, 0, &allocator_, false);
  ASSERT_EQ(out.WriteUInt16(0x1234), sOk);
  // Appends four bytes as a placeholder. They start at offset 2, behind the 16-bit value, and are
  // filled in two lines below, after a later byte has been written.
  ASSERT_EQ(out.WriteUInt32At(BinaryOutputBuffer::kAtEnd, 0), sOk);
  ASSERT_EQ(out.WriteByte(0xEE), sOk);
  ASSERT_EQ(out.WriteUInt32At(2, 0xA1B2C3D4), sOk);
  EXPECT_EQ(Contents(out), (Bytes{0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0xEE}));
  // The buffer holds 2 + 4 + 1 = 7 bytes, so offset 8 lies past the end and is refused instead of
  // extending the buffer.
  EXPECT_EQ(out.WriteUInt32At(8, 0), eInvalidArgument);
}

TEST_F(BinaryOutputTest, StringsInBothForms) {
  struct Case {
    bool terminated;
    std::string text;
    Bytes bytes;
  };
  // The terminated form counts the zero byte in its length, so "abc" has length 4. An empty string
  // is a lone zero length in both forms, with no terminator after it.
  const Case cases[] = {
      {false, "abc", {0x03, 'a', 'b', 'c'}},
      {true, "abc", {0x04, 'a', 'b', 'c', 0x00}},
      {false, "", {0x00}},
      {true, "", {0x00}},
  };
  for (const auto& c : cases) {
    BinaryOutputBuffer out(nullptr, 0, &allocator_, false);
    ASSERT_EQ(out.WriteString(c.text, c.terminated), sOk);
    EXPECT_EQ(Contents(out), c.bytes) << c.text << c.terminated;
  }
}

TEST_F(BinaryOutputTest, WideStringUnitsAreGroupsOrUtf8WhenTerminated) {
  BinaryOutputBuffer plain(nullptr, 0, &allocator_, false);
  ASSERT_EQ(plain.WriteWideString(u"a\u00E9\u20AC", false), sOk);
  // The count is in UTF-16 units, and each unit is a base-128 number: 0xE9 is 1 * 128 + 0x69,
  // giving 0x81 0x69, and 0x20AC is 0x41 * 128 + 0x2C, giving 0xC1 0x2C.
  EXPECT_EQ(Contents(plain), (Bytes{0x03, 'a', 0x81, 0x69, 0xC1, 0x2C}));

  BinaryOutputBuffer terminated(nullptr, 0, &allocator_, false);
  ASSERT_EQ(terminated.WriteWideString(u"a\u00E9\u20AC", true), sOk);
  // The length is not the number of bytes that follow, which is 7. It is the size of the UTF-16
  // text with its terminator: (3 + 1) units * 2 = 8.
  EXPECT_EQ(Contents(terminated), (Bytes{0x08, 'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x00}));
}

TEST_F(BinaryOutputTest, CallersBufferWithoutAllocatorFailsAtTheFirstByteTooMany) {
  // One byte longer than the capacity passed on, so that block[16] shows whether the refused write
  // touched memory past the end.
  std::uint8_t block[17] = {};
  BinaryOutputBuffer out(block, 16, nullptr, false);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(out.WriteByte(static_cast<std::uint8_t>(i)), sOk);
  EXPECT_EQ(out.WriteByte(0x55), eBufferTooSmall);
  EXPECT_EQ(out.Size(), 16u);
  EXPECT_EQ(block[16], 0);
}

TEST_F(BinaryOutputTest, CountingReportsTheFullSizeWithoutWritingPastTheBuffer) {
  std::uint8_t block[20] = {};
  BinaryOutputBuffer out(block, 16, nullptr, true);
  const Bytes payload(40, 0xAB);
  ASSERT_EQ(out.WriteBytes(payload.data(), 10), sOk);
  EXPECT_FALSE(out.Counting());
  // 10 + 30 bytes exceed the 16 available, which switches the buffer to counting. None of this
  // write is copied, not even the six bytes that would fit, so block[10] stays 0.
  ASSERT_EQ(out.WriteBytes(payload.data(), 30), sOk);
  // While counting, a write at an offset still succeeds but stores nothing: block[0] keeps 0xAB,
  // and the size stays 40.
  ASSERT_EQ(out.WriteUInt32At(0, 7), sOk);
  EXPECT_TRUE(out.Counting());
  EXPECT_EQ(out.Size(), 40u);
  EXPECT_EQ(block[10], 0);
  EXPECT_EQ(block[16], 0);
  EXPECT_EQ(block[0], 0xAB);
}

TEST_F(BinaryOutputTest, GrowsFromTheCallersBlockIntoAllocatorBlocksAndNeverFreesTheCallers) {
  std::uint8_t block[4] = {1, 2, 3, 4};
  BinaryOutputBuffer out(block, 4, &allocator_, false);
  ASSERT_EQ(out.WriteBytes(block, 4), sOk);
  EXPECT_TRUE(out.External());
  for (std::uint8_t i = 0; i < 100; ++i) ASSERT_EQ(out.WriteByte(i), sOk);
  // The fifth byte no longer fits the caller's block, so the contents have moved to allocator
  // memory. The first four bytes must move along, which Data()[3] checks.
  EXPECT_FALSE(out.External());
  EXPECT_EQ(out.Size(), 104u);
  EXPECT_EQ(out.Data()[3], 4);
  EXPECT_EQ(out.Data()[103], 99);
  EXPECT_EQ(allocator_.LiveBlocks(), 1);
  // Ownership passes to the caller here: the block stays alive and has to be freed through the
  // same allocator, or the fixture's destructor reports it.
  std::uint8_t* detached = out.Detach();
  EXPECT_EQ(allocator_.LiveBlocks(), 1);
  allocator_.Free(detached);
}

TEST_F(BinaryOutputTest, AllocationFailureKeepsTheWrittenBytes) {
  BinaryOutputBuffer out(nullptr, 0, &allocator_, false);
  ASSERT_EQ(out.WriteByte(7), sOk);
  allocator_.FailNext(1);
  const Bytes payload(100, 0);
  EXPECT_EQ(out.WriteBytes(payload.data(), payload.size()), eOutOfMemory);
  // The failed write must leave both size and contents as they were, so only the first byte
  // remains.
  EXPECT_EQ(Contents(out), Bytes{7});
}

// ---------------------------------------------------------------------------
// Reading

TEST(BinaryInputTest, VariableLengthNumbersRoundTripAndFailAtTheirEnds) {
  const Bytes bytes{0x82, 0x2C, 0x7F, 0x81, 0x00};
  BinaryInputRange in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  std::uint32_t value = 0;
  ASSERT_EQ(in.ReadVarUInt32(value), sOk);
  EXPECT_EQ(value, 300u);
  ASSERT_EQ(in.ReadVarUInt32(value), sOk);
  EXPECT_EQ(value, 127u);
  ASSERT_EQ(in.ReadVarUInt32(value), sOk);
  EXPECT_EQ(value, 128u);
  EXPECT_EQ(in.ReadVarUInt32(value), eOutOfSpace);
}

TEST(BinaryInputTest, NumbersOfEveryWidthReadBackWithBytesBehindThem) {
  // Each width once alone (read with the end in sight) and once with more bytes behind it than
  // the longest number takes (read in place); the bytes behind have the top bit set, so a read
  // that runs past the number's end takes a wrong value.
  test::CountingAllocator allocator;
  for (std::uint32_t width = 0; width <= 64; ++width) {
    // Builds a number of exactly this many bits. Width 0 is separate because shifting a 64-bit
    // value by 64 is undefined. The XOR varies the low bits, as in 15 ^ 5 = 10 for width 4; below
    // that it could clear the top bit (7 ^ 5 = 2) and make the number shorter.
    const std::uint64_t number = width == 0 ? 0 : (~std::uint64_t{0} >> (64 - width)) ^ (width > 3 ? 0x5 : 0);
    for (const std::size_t behind : {std::size_t{0}, std::size_t{12}}) {
      BinaryOutputBuffer out(nullptr, 0, &allocator, false);
      ASSERT_EQ(out.WriteVarUInt64(number), sOk);
      const std::uint32_t length = out.Size();
      Bytes bytes(out.Data(), out.Data() + length);
      bytes.insert(bytes.end(), behind, 0xFF);
      BinaryInputRange in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      std::uint64_t value = 0;
      ASSERT_EQ(in.ReadVarUInt64(value), sOk) << width << " bits, " << behind << " behind";
      EXPECT_EQ(value, number) << width << " bits, " << behind << " behind";
      EXPECT_EQ(in.Position(), length) << width << " bits, " << behind << " behind";
    }
  }
}

TEST(BinaryInputTest, BrokenNumbersGiveTheirCodes) {
  struct Case {
    Bytes bytes;
    bool wide;
    result_t expected;
  };
  const Case cases[] = {
      {{}, false, eOutOfSpace},
      {{0x81}, false, eInvalidSize},
      {{0x81, 0x81, 0x81, 0x81, 0x81, 0x01}, false, eUnspecified},
      {{0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81}, false, eUnspecified},
      {{0x9F, 0xFF, 0xFF, 0xFF, 0x7F}, false, eUnspecified},  // 35 bits
      {{0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01}, true, eUnspecified},
      {{0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, true, eUnspecified},  // 65 bits
      {{0x81}, true, eInvalidSize},
  };
  for (const auto& c : cases) {
    // Over-long numbers stay so with bytes behind them, where the reader decodes eight at a time.
    for (const std::size_t behind : {std::size_t{0}, std::size_t{12}}) {
      // An empty or cut-off number would be completed by the bytes behind it: 0x81 followed by
      // 0x00 is a valid 128.
      if (behind != 0 && c.expected != eUnspecified) continue;
      Bytes bytes = c.bytes;
      bytes.insert(bytes.end(), behind, 0x00);
      BinaryInputRange in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      std::uint32_t narrow = 0;
      std::uint64_t wide = 0;
      EXPECT_EQ(c.wide ? in.ReadVarUInt64(wide) : in.ReadVarUInt32(narrow), c.expected)
          << ::testing::PrintToString(c.bytes) << ", " << behind << " behind";
    }
  }
}

TEST(BinaryInputTest, SixteenBitValueCutOffInside) {
  const Bytes bytes{0x34, 0x12, 0x56};
  BinaryInputRange in(bytes.data(), 3);
  std::uint16_t value = 0;
  ASSERT_EQ(in.ReadUInt16(value), sOk);
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(in.ReadUInt16(value), eInvalidSize);
  // The failed read used up the single byte left over, so the range is now at its end and the code
  // changes from eInvalidSize to eOutOfSpace.
  EXPECT_EQ(in.ReadUInt16(value), eOutOfSpace);
}

TEST(BinaryInputTest, StringsRoundTripInBothForms) {
  test::CountingAllocator allocator;
  for (const bool terminated : {false, true}) {
    BinaryOutputBuffer out(nullptr, 0, &allocator, false);
    ASSERT_EQ(out.WriteString("abc", terminated), sOk);
    ASSERT_EQ(out.WriteString("", terminated), sOk);
    // The last two units are the surrogate halves of U+1F600. They must come back as the same two
    // units in both forms.
    ASSERT_EQ(out.WriteWideString(u"x\u00E9\u20AC\xD83D\xDE00", terminated), sOk);
    ASSERT_EQ(out.WriteWideString(u"", terminated), sOk);
    BinaryInputRange in(out.Data(), out.Size());
    types::string_t text;
    types::u16string_t wide;
    ASSERT_EQ(in.ReadString(text, terminated), sOk);
    EXPECT_EQ(text.view(), "abc");
    ASSERT_EQ(in.ReadString(text, terminated), sOk);
    // The text still held "abc" from the read before, so a zero length has to clear the target.
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(in.ReadWideString(wide, terminated), sOk);
    EXPECT_EQ(wide.view(), u"x\u00E9\u20AC\xD83D\xDE00") << terminated;
    ASSERT_EQ(in.ReadWideString(wide, terminated), sOk);
    EXPECT_TRUE(wide.empty());
    EXPECT_EQ(in.Remaining(), 0u);
  }
}

TEST(BinaryInputTest, CountsThatOverrunTheInputAreRefusedBeforeAllocating) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Each count or unit is impossible for the bytes that follow: "string" claims 4 with 3 left, and
  // a 16-bit unit never needs more than three groups of seven bits. The two huge counts are the
  // 32-bit and 64-bit maxima, where adding a position to the count would wrap around.
  const Case cases[] = {
      {"string", {0x04, 'a', 'b', 'c'}},
      {"huge string", {0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"wide string", {0x03, 'a', 'b'}},
      {"wide unit cut off", {0x01, 0x81}},
      {"wide unit of four groups", {0x01, 0x81, 0x81, 0x81, 0x01}},
      {"byte block", {0x05, 1, 2, 3}},
      {"huge byte block", {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1}},
  };
  for (const auto& c : cases) {
    BinaryInputRange in(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
    types::string_t text;
    types::u16string_t wide;
    types::byte_vector_t block;
    const std::string what = c.what;
    result_t read;
    if (what.starts_with("wide"))
      read = in.ReadWideString(wide, false);
    else if (what.find("block") != std::string::npos)
      read = in.ReadByteVector(block);
    else
      read = in.ReadString(text, false);
    EXPECT_EQ(read, eUnspecified) << c.what;
    // Reserving memory by the claimed count would show up as a large capacity, even though the
    // read fails.
    EXPECT_LE(wide.capacity() + text.capacity() + block.capacity(), 64u) << c.what;
  }
}

TEST(BinaryInputTest, TerminatedWideTextTakesForeignLeadBytesAsQuestionMarks) {
  // Length 8 = four units with the terminator: 'a', a 4-byte sequence, 'b', NUL.
  const Bytes bytes{0x08, 'a', 0xF0, 0x9F, 0x98, 0x80, 'b', 0x00};
  BinaryInputRange in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  types::u16string_t wide;
  ASSERT_EQ(in.ReadWideString(wide, true), sOk);
  // The whole 4-byte sequence becomes one question mark and counts as one unit. The reader must
  // skip its continuation bytes, or 'b' and the terminator would be misplaced.
  EXPECT_EQ(wide.view(), u"a?b");
  EXPECT_EQ(in.Remaining(), 0u);
}

TEST(BinaryInputTest, ALimitedRangeStopsReadsAtItsEnd) {
  const Bytes bytes{0x01, 0x02, 0x03, 0x04};
  BinaryInputRange in(bytes.data(), 4);
  in.SetEnd(2);
  std::uint8_t buffer[4] = {};
  // A block read that meets the end is cut short and returns the number of bytes it got, where a
  // single-byte read returns an error code.
  EXPECT_EQ(in.ReadBytes(buffer, 4), 2u);
  std::uint8_t byte = 0;
  EXPECT_EQ(in.ReadByte(byte), eOutOfSpace);
  // Moving the end out again keeps the position, so reading goes on with the third byte.
  in.SetEnd(4);
  ASSERT_EQ(in.ReadByte(byte), sOk);
  EXPECT_EQ(byte, 3);
}

}  // namespace
}  // namespace uvo::serialization
