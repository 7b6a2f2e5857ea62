/*
 * Encodes trees byte by byte, frames them, and checks what the reader makes of them. TreeWriter
 * produces the tree bytes, FramePayload adds the payload header and checkpoints, WrapStream puts
 * the "QNsw" wrapper in front, and TRUV_ReadSerializedStream turns the result back into parameter
 * lists. Good input is compared value by value; damaged input has to give an error code. Two tests
 * skip the wrapper and payload header and drive the inner reader through DirectReader. A tree that
 * was read belongs to the caller, who deletes it.
 */
#include <gtest/gtest.h>

#include <signature_library/stream.h>
#include <signing_kit/serialized_tree_writer.h>

#include <cstring>
#include <string>
#include <vector>

#include "crc32.h"
#include "serialized_tree.h"
#include "signed_stream.h"
#include "truv_test_hooks.h"

namespace {

using signing_kit::Bytes;
using signing_kit::FramePayload;
using signing_kit::TreeWriter;
using signing_kit::WrapStream;

// The top byte of an identifier carries the type code that selects the encoding: 0x28 is 40, a
// narrow text, and 0x05 a 32-bit word. TRUV_ID_ARRAY is combined with the code of the elements.
constexpr std::uint32_t kRootType = 0x28000010u;  // narrow text header
constexpr std::uint32_t kWord = 0x05000001u;
constexpr std::uint32_t kText = 0x28000002u;
constexpr std::uint32_t kBuffer = 0x2A000003u;
constexpr std::uint32_t kWord64 = 0x10000004u;
constexpr std::uint32_t kBoolArray = TRUV_ID_ARRAY | 0x0A000005u;
constexpr std::uint32_t kFirstKey = 0x05000100u;
constexpr std::uint32_t kSecondKey = 0x05000101u;

// A root with a text header and values of several encodings, and two children given as a sibling
// group.
Bytes SampleTree() {
  TreeWriter w;
  // Flag 0x01 says that a header value follows the type, 0x02 that children follow the parameters,
  // and 0x04 that another sibling follows. The root has 0x01 | 0x02 = 0x03, the first child 0x01 |
  // 0x04 = 0x05, and the last child only 0x01.
  w.Node(0x03, kRootType).Text("root");
  w.U32(kWord).U32(0xDEADBEEFu);
  w.U32(kText).Text("hello");
  w.U32(kBuffer).Text(std::string("\x01\x00\x03", 3));
  w.U32(kWord64).U32(0x89ABCDEFu).U32(0x01234567u);
  // Nine flags are packed into (9 + 7) / 8 = 2 bytes, lowest bit first: 0xA5 gives 1,0,1,0,0,1,0,1
  // and 0x01 gives the ninth flag.
  w.U32(kBoolArray).U16(9).U16(4).U8(0xA5).U8(0x01);
  w.U32(TRUV_ID_SELF);
  w.Node(0x05, kFirstKey).U32(7).End();
  w.Node(0x01, kSecondKey).U32(8).End();
  w.EndGroup();
  return w.bytes;
}

void ExpectSample(const TRUV_PARLIST* root) {
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(TRUV_GetParListType(root), kRootType);
  // The header value is kept as the parameter with identifier 0.
  EXPECT_STREQ(TRUV_GetParamText(TRUV_FindParam(root, 0)), "root");
  EXPECT_EQ(TRUV_GetParamScalar(TRUV_FindParam(root, kWord)), 0xDEADBEEFu);
  EXPECT_STREQ(TRUV_GetParamText(TRUV_FindParam(root, kText)), "hello");
  std::uint32_t size = 0;
  const std::uint8_t* bytes = TRUV_GetParamBuffer(TRUV_FindParam(root, kBuffer), &size);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(Bytes(bytes, bytes + 3), (Bytes{1, 0, 3}));
  std::uint64_t word64 = 0;
  EXPECT_EQ(TRUV_GetParamValueById(root, kWord64, &word64, sizeof(word64)), 8u);
  EXPECT_EQ(word64, 0x0123456789ABCDEFull);
  const TRUV_PARAM* flags = TRUV_FindParam(root, kBoolArray);
  ASSERT_EQ(TRUV_GetArrayCount(flags), 9u);
  std::uint32_t values[9] = {};
  // Asking for element 0 with room for the whole array yields all nine flags, each widened to 32
  // bits: 9 * 4 = 36 bytes.
  EXPECT_EQ(TRUV_GetArrayElement(flags, 0, values, sizeof(values)), sizeof(values));
  const std::uint32_t expected[9] = {1, 0, 1, 0, 0, 1, 0, 1, 1};
  EXPECT_EQ(std::memcmp(values, expected, sizeof(values)), 0);

  const TRUV_PARLIST* first = TRUV_GetFirstChild(root);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(TRUV_GetParListType(first), kFirstKey);
  EXPECT_EQ(TRUV_GetParamScalar(TRUV_FindParam(first, 0)), 7u);
  const TRUV_PARLIST* second = TRUV_GetNextSibling(first);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(TRUV_GetParListType(second), kSecondKey);
  EXPECT_EQ(TRUV_GetParamScalar(TRUV_FindParam(second, 0)), 8u);
  EXPECT_EQ(TRUV_GetNextSibling(second), nullptr);
}

// The stream allocator pair can be set only once until it is reset, so it is cleared on both sides
// of a test and no pair carries over to the next.
class SerializedTreeTest : public truv_test::TruvHooksTest {
 protected:
  void SetUp() override {
    TruvHooksTest::SetUp();
    truv::stream::test::ResetAllocator();
  }
  void TearDown() override {
    truv::stream::test::ResetAllocator();
    TruvHooksTest::TearDown();
  }

  // The wrapped stream is destroyed on return, so the tree that callers go on to inspect must hold
  // its own copies of the values and not point into the input.
  static TRUV_RESULT Read(const Bytes& payload, TRUV_PARLIST** root) {
    const Bytes stream = WrapStream(payload);
    return TRUV_ReadSerializedStream(stream.data(), stream.size(), root);
  }
  static TRUV_RESULT ReadAndDelete(const Bytes& payload) {
    TRUV_PARLIST* root = nullptr;
    const TRUV_RESULT result = Read(payload, &root);
    TRUV_DeleteParList(root);
    return result;
  }
};

TEST_F(SerializedTreeTest, SampleReadsAtEveryBlockLength) {
  const Bytes tree = SampleTree();
  std::vector<std::uint32_t> lengths = {0, 1020, 0xFFFFFFFFu};
  // Starts where the 10 header bytes alone fill the first block and moves the block boundary
  // through every tree position. At tree.size() + 10 the boundary falls exactly on the end of the
  // payload; the last two lengths lie just past it, so only the final checkpoint is left.
  for (std::uint32_t n = truv::serial::kPayloadHeaderSize; n <= tree.size() + 12; ++n) lengths.push_back(n);
  for (std::uint32_t length : lengths) {
    SCOPED_TRACE(length);
    const signing_kit::Framed framed = FramePayload(tree, length);
    // With a length below the tree size, more than 10 bytes remain after the first checkpoint, so
    // at least one more has to follow.
    if (length != 0 && length < tree.size()) {
      EXPECT_GE(framed.checkpoints.size(), 2u);
    }
    TRUV_PARLIST* root = nullptr;
    ASSERT_EQ(Read(framed.bytes, &root), TRUV_OK);
    ExpectSample(root);
    TRUV_DeleteParList(root);
  }
}

TEST_F(SerializedTreeTest, OneFlippedCheckpointBitFailsTheRead) {
  for (std::uint32_t length : {10u, 16u, 1020u}) {
    const signing_kit::Framed framed = FramePayload(SampleTree(), length);
    // Keeps the loop below from passing without a check. At 10 the first checkpoint sits right
    // behind the header; at 1020 the whole payload fits in one block and only the final checkpoint
    // exists.
    ASSERT_FALSE(framed.checkpoints.empty());
    for (std::size_t at : framed.checkpoints) {
      for (int bit = 0; bit < 32; ++bit) {
        Bytes bytes = framed.bytes;
        bytes[at + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(ReadAndDelete(bytes), TRUV_ERR_INTERNAL) << length << " " << at << " " << bit;
      }
    }
  }
}

TEST_F(SerializedTreeTest, HeaderBytesCountTowardsTheFirstBlock) {
  // 25 bytes of tree: a root with two 32-bit parameters.
  TreeWriter w;
  w.Node(0x00, TRUV_ID_PLAIN_LIST).U32(kWord).U32(1).U32(0x05000002u).U32(2).End();
  ASSERT_EQ(w.bytes.size(), 25u);
  const signing_kit::Framed framed = FramePayload(w.bytes, 20);
  // The first block of 20 is 10 header bytes plus 10 tree bytes. The other 15 tree bytes do not
  // fill a block and get the final checkpoint, so the checkpoints start at 20 and at 20 + 4 + 15 =
  // 39.
  ASSERT_EQ(framed.bytes.size(), 10u + 10u + 4u + 15u + 4u);
  EXPECT_EQ(framed.checkpoints, (std::vector<std::size_t>{20, 39}));
  auto stored = [&](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, framed.bytes.data() + at, 4);
    return v;
  };
  // The header counts towards the block length but not towards the checksum: this value covers the
  // first 10 tree bytes alone. Each checkpoint starts again from 0xFFFFFFFF, so the second covers
  // just the last 15.
  EXPECT_EQ(stored(20), truv::stream::Crc32Update(10, w.bytes.data(), 0xFFFFFFFFu));
  EXPECT_EQ(stored(39), truv::stream::Crc32Update(15, w.bytes.data() + 10, 0xFFFFFFFFu));
  TRUV_PARLIST* root = nullptr;
  ASSERT_EQ(Read(framed.bytes, &root), TRUV_OK);
  EXPECT_EQ(TRUV_GetParamScalar(TRUV_FindParam(root, 0x05000002u)), 2u);
  TRUV_DeleteParList(root);
  // Without its final checkpoint the payload is incomplete.
  EXPECT_EQ(ReadAndDelete(Bytes(framed.bytes.begin(), framed.bytes.end() - 4)), TRUV_ERR_INTERNAL);
}

TEST_F(SerializedTreeTest, BlockLengthZeroTurnsCheckpointsOff) {
  const Bytes tree = SampleTree();
  const signing_kit::Framed framed = FramePayload(tree, 0);
  EXPECT_TRUE(framed.checkpoints.empty());
  EXPECT_EQ(framed.bytes.size(), truv::serial::kPayloadHeaderSize + tree.size());
  TRUV_PARLIST* root = nullptr;
  ASSERT_EQ(Read(framed.bytes, &root), TRUV_OK);
  ExpectSample(root);
  TRUV_DeleteParList(root);
}

TEST_F(SerializedTreeTest, BadPayloadsFailWithoutLeaks) {
  const Bytes tree = SampleTree();
  const Bytes good = FramePayload(tree, 16).bytes;
  // Every truncation.
  for (std::size_t n = 0; n < good.size(); ++n) {
    // n = 0 leaves nothing behind the wrapper; the largest n loses one byte of the final
    // checkpoint although the tree itself is complete.
    EXPECT_EQ(ReadAndDelete(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))), TRUV_ERR_INTERNAL)
        << n;
  }
  EXPECT_EQ(ReadAndDelete(FramePayload(tree, 16, 2).bytes), TRUV_ERR_INTERNAL);
  EXPECT_EQ(ReadAndDelete(FramePayload(tree, 16, 1, 0xADAC).bytes), TRUV_ERR_INTERNAL);
  // A block shorter than the header: bytes already counted exceed it.
  for (std::uint32_t length = 1; length < truv::serial::kPayloadHeaderSize; ++length) {
    EXPECT_EQ(ReadAndDelete(FramePayload(tree, length).bytes), TRUV_ERR_INTERNAL) << length;
  }
  // The stream wrapper must be intact too.
  Bytes stream = WrapStream(good, 1);
  TRUV_PARLIST* root = nullptr;
  EXPECT_EQ(TRUV_ReadSerializedStream(stream.data(), stream.size(), &root), TRUV_ERR_INTERNAL);
  EXPECT_EQ(root, nullptr);
}

TEST_F(SerializedTreeTest, MalformedNodesFail) {
  struct Case {
    const char* name;
    Bytes tree;
  };
  // The trees are framed with matching checkpoints, so a failure comes from the tree rules and not
  // from a checksum. Parameter type codes are tried next to the accepted text, wide text and
  // buffer codes 40 to 42: 0x27 is 39 and 0x2B is 43. Siblings must differ in type, which is why
  // SampleTree gives its children two different keys.
  const std::vector<Case> cases = {
      {"flag bit 3", TreeWriter().Node(0x08, TRUV_ID_PLAIN_LIST).End().bytes},
      {"flag bit 7", TreeWriter().Node(0x80, TRUV_ID_PLAIN_LIST).End().bytes},
      {"siblings of the root", TreeWriter().Node(0x04, TRUV_ID_PLAIN_LIST).End().EndGroup().bytes},
      {"siblings with one type",
       TreeWriter().Node(0x02, TRUV_ID_PLAIN_LIST).End().Node(0x04, kFirstKey).End().Node(0, kFirstKey).End().EndGroup().bytes},
      {"parameter twice", TreeWriter().Node(0, TRUV_ID_PLAIN_LIST).U32(kWord).U32(1).U32(kWord).U32(2).End().bytes},
      {"node type code 0", TreeWriter().Node(0, 0x00000001u).End().bytes},
      {"node type code 19", TreeWriter().Node(0, 0x13000001u).End().bytes},
      {"parameter type code 0", TreeWriter().Node(0, TRUV_ID_PLAIN_LIST).U32(0x00000005u).End().bytes},
      {"parameter type code 39", TreeWriter().Node(0, TRUV_ID_PLAIN_LIST).U32(0x27000001u).U32(0).End().bytes},
      {"parameter type code 43", TreeWriter().Node(0, TRUV_ID_PLAIN_LIST).U32(0x2B000001u).U32(0).End().bytes},
      {"parameter type code 63", TreeWriter().Node(0, TRUV_ID_PLAIN_LIST).U32(0x3F000001u).U32(0).End().bytes},
      {"sibling group without its end",
       TreeWriter().Node(0x02, TRUV_ID_PLAIN_LIST).End().Node(0x04, kFirstKey).End().bytes},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAndDelete(FramePayload(c.tree, 16).bytes), TRUV_ERR_INTERNAL) << c.name;
  }
}

TEST_F(SerializedTreeTest, NestingDeeperThanTheLimitFails) {
  auto chain = [](std::uint32_t nodes) {
    TreeWriter w;
    // Each node but the last announces a child, which follows directly after the parent's end of
    // parameters. Three nodes get the flags 0x02, 0x02, 0x00, and no group end is needed because
    // none has the sibling flag.
    for (std::uint32_t i = 0; i < nodes; ++i) w.Node(i + 1 < nodes ? 0x02 : 0x00, TRUV_ID_PLAIN_LIST).End();
    return FramePayload(w.bytes, 1020).bytes;
  };
  // The root does not count as a level, so kMaxDepth + 1 nodes are the deepest chain that still
  // reads. The chain of 100000 has to be stopped by the same limit instead of being followed to
  // its end.
  EXPECT_EQ(ReadAndDelete(chain(truv::serial::kMaxDepth + 1)), TRUV_OK);
  EXPECT_EQ(ReadAndDelete(chain(truv::serial::kMaxDepth + 2)), TRUV_ERR_INTERNAL);
  EXPECT_EQ(ReadAndDelete(chain(100000)), TRUV_ERR_INTERNAL);
}

// One parameter in its encoding, and the bytes TRUV_GetParamValue gives back.
struct ValueCase {
  const char* name;
  std::uint32_t id;
  Bytes encoded;
  Bytes stored;
};

TEST_F(SerializedTreeTest, ValueEncodings) {
  // An address takes 4 bytes in the stream and is widened to the pointer size with zeros, so the
  // expected bytes depend on the platform.
  const Bytes address = [] {
    Bytes b(sizeof(void*), 0);
    b[0] = 0x44;
    b[3] = 0x11;
    return b;
  }();
  // Stored values can differ from their encoding. A boolean byte becomes a 32-bit word and keeps
  // its value, 0xFF, instead of turning into 1. Text lengths count bytes without a terminator, and
  // reading adds one: wide "ok" is 4 bytes in the stream and 6 when stored. Buffers gain no
  // terminator, and arrays come back without their two leading 16-bit fields.
  const std::vector<ValueCase> cases = {
      {"8-bit", 0x02000001u, {0x7F}, {0x7F}},
      {"position", 0x07000001u, {0x03}, {0x03}},
      {"16-bit", 0x03000001u, {0x34, 0x12}, {0x34, 0x12}},
      {"32-bit", 0x0E000001u, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"boolean", 0x0A000001u, {0xFF}, {0xFF, 0, 0, 0}},
      {"address", 0x12000002u, {0x44, 0, 0, 0x11}, address},
      {"two halves", 0x0B000001u, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"64-bit", 0x11000001u, {8, 7, 6, 5, 4, 3, 2, 1}, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"128-bit", 0x0D000001u, Bytes(16, 0x5A), Bytes(16, 0x5A)},
      {"empty text", 0x28000001u, {0, 0}, {0}},
      {"text", 0x28000001u, {2, 0, 'o', 'k'}, {'o', 'k', 0}},
      {"wide text", 0x29000001u, {4, 0, 'o', 0, 'k', 0}, {'o', 0, 'k', 0, 0, 0}},
      {"buffer", 0x2A000001u, {2, 0, 0, 9}, {0, 9}},
      {"16-bit array", TRUV_ID_ARRAY | 0x03000001u, {2, 0, 8, 0, 1, 0, 2, 0}, {1, 0, 2, 0}},
      {"empty array", TRUV_ID_ARRAY | 0x05000001u, {0, 0, 1, 0}, {}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    TreeWriter w;
    w.Node(0, TRUV_ID_PLAIN_LIST).U32(c.id).Raw(c.encoded).End();
    TRUV_PARLIST* root = nullptr;
    // With blocks of 12, the header leaves room for 2 tree bytes, so the first checkpoint splits
    // the node's type identifier and the next comes after tree byte 14, inside the longer values.
    ASSERT_EQ(Read(FramePayload(w.bytes, 12).bytes, &root), TRUV_OK);
    const TRUV_PARAM* param = TRUV_FindParam(root, c.id);
    ASSERT_NE(param, nullptr);
    Bytes value(64, 0xEE);
    // Cutting the vector to the returned size lets one comparison check both length and content.
    value.resize(TRUV_GetParamValue(param, value.data(), static_cast<std::uint32_t>(value.size())));
    EXPECT_EQ(value, c.stored);
    TRUV_DeleteParList(root);
  }
}

TEST_F(SerializedTreeTest, MissingTextsAndArraysOfTextsAndBuffers) {
  TreeWriter w;
  // Length 0xFFFF means that there is no text and reads as null, while length 0 is an empty text
  // with a valid pointer. A buffer of length 0 has no such distinction and gives null.
  w.Node(0x01, 0x29000001u).U16(0xFFFF);  // a wide-text header with no text
  w.U32(0x28000001u).U16(0xFFFF);
  w.U32(0x28000002u).U16(0);
  w.U32(0x2A000003u).U16(0);
  w.U32(TRUV_ID_ARRAY | 0x28000004u).U16(3).U16(1).Text("a").U16(0xFFFF).Text("");
  w.U32(TRUV_ID_ARRAY | 0x2A000005u).U16(2).U16(1).Text("xy").U16(0);
  w.End();
  TRUV_PARLIST* root = nullptr;
  ASSERT_EQ(Read(FramePayload(w.bytes, 1020).bytes, &root), TRUV_OK);
  EXPECT_EQ(TRUV_GetParamWideText(TRUV_FindParam(root, 0)), nullptr);
  EXPECT_EQ(TRUV_GetParamText(TRUV_FindParam(root, 0x28000001u)), nullptr);
  ASSERT_NE(TRUV_GetParamText(TRUV_FindParam(root, 0x28000002u)), nullptr);
  EXPECT_STREQ(TRUV_GetParamText(TRUV_FindParam(root, 0x28000002u)), "");
  std::uint32_t size = 7;
  EXPECT_EQ(TRUV_GetParamBuffer(TRUV_FindParam(root, 0x2A000003u), &size), nullptr);
  const TRUV_PARAM* texts = TRUV_FindParam(root, TRUV_ID_ARRAY | 0x28000004u);
  // The missing text in the middle still counts as an element.
  ASSERT_EQ(TRUV_GetArrayCount(texts), 3u);
  char text[8] = {};
  EXPECT_EQ(TRUV_GetArrayElement(texts, 0, text, sizeof(text)), 2u);
  EXPECT_STREQ(text, "a");
  const TRUV_PARAM* buffers = TRUV_FindParam(root, TRUV_ID_ARRAY | 0x2A000005u);
  ASSERT_EQ(TRUV_GetArrayCount(buffers), 2u);
  std::uint8_t bytes[4] = {};
  EXPECT_EQ(TRUV_GetArrayElement(buffers, 0, bytes, sizeof(bytes)), 2u);
  EXPECT_EQ(TRUV_GetArrayElement(buffers, 1, bytes, sizeof(bytes)), 0u);
  TRUV_DeleteParList(root);
}

// The reader on its own, over bytes in memory.
struct DirectReader {
  // The small default capacity of 7 makes values fall across buffer refills. The holder has no
  // context because MemoryRead is called directly, with no source component in between.
  explicit DirectReader(Bytes data, std::uint32_t capacity = 7)
      : bytes(std::move(data)), buffer(capacity), span{bytes.data(), bytes.size()}, holder{nullptr, &span} {
    truv::serial::StartReader(&reader, buffer.data(), capacity, truv::stream::MemoryRead, &holder);
  }
  // Members are initialised in this order, and span and holder point at earlier members. Moving
  // bytes below span would take the address of a vector not yet built, and a copied DirectReader
  // would still point into the original.
  Bytes bytes;
  Bytes buffer;
  truv::stream::MemorySpan span;
  truv::stream::ReadHolder holder;
  truv::serial::Reader reader{};
};

TEST_F(SerializedTreeTest, BooleanArrayOfNineTakesTwoBytes) {
  TreeWriter w;
  w.Node(0, TRUV_ID_PLAIN_LIST).U32(kBoolArray).U16(9).U16(8).U8(0xFF).U8(0x01).End();
  ASSERT_EQ(w.bytes.size(), 5u + 4u + 4u + 2u + 4u);
  DirectReader r(w.bytes);
  // These bytes have no payload header to supply a block length and contain no checkpoints, so
  // checking is turned off by hand.
  r.reader.blockLength = 0;
  TRUV_PARLIST* root = nullptr;
  EXPECT_EQ(truv::serial::ReadParListFromStream(&r.reader, nullptr, &root), w.bytes.size());
  EXPECT_EQ(TRUV_GetArrayCount(TRUV_FindParam(root, kBoolArray)), 9u);
  EXPECT_EQ(truv::serial::FinishStreamRead(&r.reader), w.bytes.size());
  TRUV_DeleteParList(root);
}

TEST_F(SerializedTreeTest, ShortBlocksReadTheirCheckpointsPlainly) {
  // Blocks of 3 bytes: a checkpoint may not ask for a checkpoint inside itself.
  const Bytes data = {1, 2, 3, 4, 5, 6, 7};
  Bytes stream;
  for (std::size_t at = 0; at < data.size(); at += 3) {
    // The blocks hold 3, 3 and 1 bytes, each followed by a 4-byte checkpoint: 7 + 3 * 4 = 19 bytes
    // in all.
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(3, data.size() - at));
    stream.insert(stream.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + n));
    const std::uint32_t crc = truv::stream::Crc32Update(n, data.data() + at, truv::stream::kCrc32Start);
    for (int i = 0; i < 4; ++i) stream.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  }
  DirectReader r(stream, 5);
  r.reader.blockLength = 3;
  std::uint16_t first = 0;
  std::uint32_t second = 0;
  ASSERT_EQ(truv::serial::ReadStreamU16(&r.reader, &first), 2u);
  // Takes byte 3 from the first block and 4 to 6 from the second, crossing a checkpoint in the
  // middle of the value. The returned count covers the value's 4 bytes only.
  ASSERT_EQ(truv::serial::ReadStreamU32(&r.reader, &second), 4u);
  EXPECT_EQ(first, 0x0201);
  EXPECT_EQ(second, 0x06050403u);
  std::uint8_t last = 0;
  ASSERT_EQ(truv::serial::ReadStreamBytes(&r.reader, &last, 1), 1u);
  EXPECT_EQ(last, 7);
  // The total, unlike the counts above, includes the checkpoints, the last of them behind the
  // short final block.
  EXPECT_EQ(truv::serial::FinishStreamRead(&r.reader), stream.size());
  // Past the end.
  EXPECT_EQ(truv::serial::ReadStreamBytes(&r.reader, &last, 1), 0u);
}

TEST_F(SerializedTreeTest, OutOfMemoryLeavesNothingBehind) {
  const Bytes payload = FramePayload(SampleTree(), 16).bytes;
  bool succeeded = false;
  for (long n = 0; n < 200 && !succeeded; ++n) {
    // Lets a later allocation fail in each round until a read needs no more than n of them and
    // succeeds. The limit of 200 ends the loop if that never happens, and the check after it then
    // fails. Failing is switched off before the tree is inspected.
    FailAllocation(n);
    TRUV_PARLIST* root = nullptr;
    const TRUV_RESULT result = Read(payload, &root);
    StopFailing();
    if (result == TRUV_OK) {
      succeeded = true;
      ExpectSample(root);
    } else {
      EXPECT_TRUE(result == TRUV_ERR_OUT_OF_MEMORY || result == TRUV_ERR_INTERNAL) << n;
      EXPECT_EQ(root, nullptr);
      EXPECT_EQ(Live(), 0) << n;
    }
    TRUV_DeleteParList(root);
  }
  EXPECT_TRUE(succeeded);
}

TEST_F(SerializedTreeTest, ArgumentsAndHooks) {
  TRUV_PARLIST* root = nullptr;
  EXPECT_EQ(TRUV_ReadSerializedStream(nullptr, 4, &root), TRUV_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(TRUV_ReadSerializedStream("QNsw", 4, nullptr), TRUV_ERR_INVALID_PARAMETERS);
  // A null pointer with size 0 passes as an empty stream and fails for lack of a wrapper, not as a
  // bad parameter.
  EXPECT_EQ(TRUV_ReadSerializedStream(nullptr, 0, &root), TRUV_ERR_INTERNAL);
  const TRUV_ALLOCATE_HOOK saved = TRUV_AllocateHook;
  TRUV_AllocateHook = nullptr;
  // The missing hook is reported ahead of the stream's own fault, as these 4 bytes are too short
  // for a wrapper.
  EXPECT_EQ(TRUV_ReadSerializedStream("QNsw", 4, &root), TRUV_ERR_NOT_INITIALIZED);
  TRUV_AllocateHook = saved;
}

}  // namespace
