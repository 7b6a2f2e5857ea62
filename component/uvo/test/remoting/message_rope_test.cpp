/*
 * Checks that a rope, a tree of nodes that point at scattered bytes, reads back as the right byte
 * sequence for one stream id. The reader tests build a tree, by hand or through TestRope, pass its
 * root and a stream id to Assign, and compare what ReadAll collects with text worked out in
 * advance; some run ReadStreamToVector or StreamInOneChunk on the same tree to show that they
 * agree. The packet tests fill an OutPacket and read its Root() through the same reader, some with
 * an allocator that counts live blocks and can be told to refuse memory. Nodes hold plain
 * pointers, so a tree and its bytes must outlive the reading. A reader can be assigned again,
 * which starts it afresh.
 */
#include <component/uvo/util/rtl_impl/remote/message_rope.h>

#include "support/test_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace uvo;
using namespace uvo::remoting;
using rope_v1::ChunkNode;

// The two ids must differ, since many tests put leaves of one stream between leaves of the other.
constexpr std::uint32_t kStream1 = stream_ids::RequestData;
constexpr std::uint32_t kStream2 = 2;

// One piece of a test rope: the bytes of a leaf, or (marker) a skip marker of `skip` bytes.
struct Piece {
  // The skip marker bit in the tag alone decides how TestRope builds the piece: with the bit set
  // it uses `skip` and ignores `bytes`, without it the reverse.
  std::uint32_t tag;
  std::string bytes;
  std::uintptr_t skip = 0;
};

Piece Leaf(std::uint32_t tag, std::string bytes) { return Piece{tag, std::move(bytes)}; }
// Sets the marker bit that TestRope tests for; TestRope masks it off again because it hands
// MakeSkipMarker the bare stream number.
Piece Marker(std::uint32_t stream, std::uintptr_t skip) { return Piece{rope_v1::kSkipMarkerBit | stream, {}, skip}; }

// A rope of one composite over its pieces, each leaf over its own heap block so
// that the address sanitizer sees a read past any leaf.
class TestRope {
 public:
  // The root points into nodes_, so it is made after the last push_back: growth of the vector
  // would move the nodes away from under it. An empty piece list gives a composite without
  // children.
  explicit TestRope(const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
      if ((piece.tag & rope_v1::kSkipMarkerBit) != 0) {
        nodes_.push_back(rope_v1::MakeSkipMarker(piece.tag & rope_v1::kStreamMask, piece.skip));
        continue;
      }
      // A deque does not move its elements on emplace_back, so `block` and the pointers in earlier
      // leaves stay good while more pieces are added.
      auto& block = blocks_.emplace_back(piece.bytes.begin(), piece.bytes.end());
      nodes_.push_back(rope_v1::MakeLeaf(block.data(), block.data() + block.size(), piece.tag));
    }
    root_ = rope_v1::MakeComposite(nodes_.data(), nodes_.data() + nodes_.size());
  }
  const ChunkNode* Root() const { return &root_; }
  // The index counts leaves, not pieces, because a marker gets no block. In {marker, leaf, leaf}
  // the last leaf is block 1.
  const unsigned char* LeafData(std::size_t block) const { return blocks_[block].data(); }

 private:
  std::deque<std::vector<unsigned char>> blocks_;
  std::vector<ChunkNode> nodes_;
  ChunkNode root_;
};

// Reads from the current position to the end and leaves the reader there. `step` must not exceed
// 64, the size of the buffer. The count is preset to a nonzero value, so the loop ends when Read
// itself stores 0, which is how the end of the stream is told.
std::string ReadAll(SequentialRopeStreamReader& reader, std::uint32_t step = 64) {
  std::string text;
  char buffer[64];
  for (;;) {
    std::uint32_t read = 0xFFFF;
    EXPECT_EQ(reader.Read(buffer, step, &read), sOk);
    if (read == 0) return text;
    text.append(buffer, read);
  }
}

std::string Text(const types::byte_vector_t& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ----- reading one stream -----

TEST(RopeReader, StreamLeavesReadAsOneSequenceAcrossOtherStreams) {
  // Stream 1 holds 3 + 4 + 2 = 9 bytes in three leaves; the leaves of streams 2 and 7 between them
  // must not show up. With a step of 2, "c" and "d" fall into the same request although they lie
  // in different leaves.
  const TestRope rope({Leaf(kStream1, "abc"), Leaf(kStream2, "XYZ"), Leaf(kStream1, "defg"), Leaf(7, "--"),
                       Leaf(kStream1, "hi")});
  // Every read size crosses the chunk boundaries differently.
  for (std::uint32_t step : {1u, 2u, 3u, 5u, 64u}) {
    SCOPED_TRACE(step);
    SequentialRopeStreamReader reader;
    ASSERT_EQ(reader.Assign(rope.Root(), kStream1), sOk);
    EXPECT_EQ(reader.ChunkCount(), 3u);
    EXPECT_EQ(reader.Total(), 9u);
    EXPECT_EQ(ReadAll(reader, step), "abcdefghi");
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(reader.Position(), 9u);
  }
  SequentialRopeStreamReader other;
  ASSERT_EQ(other.Assign(rope.Root(), kStream2), sOk);
  EXPECT_EQ(ReadAll(other), "XYZ");

  // The one-call form must give the same bytes as the reader.
  types::byte_vector_t flat;
  ASSERT_EQ(ReadStreamToVector(rope.Root(), kStream1, flat), sOk);
  EXPECT_EQ(Text(flat), "abcdefghi");
}

// Reuses one reader for six chunks, then two, then six again. The second round shows that neither
// the longer list nor the dropped tail of an earlier rope leaks into the next.
TEST(RopeReader, OneReaderTakesRopesOfFewAndOfManyChunksInTurn) {
  const TestRope few({Leaf(kStream1, "ab"), Leaf(kStream1, "c")});
  const TestRope many({Leaf(kStream1, "ab"), Leaf(kStream1, "cd"), Leaf(kStream2, "--"), Leaf(kStream1, "e"),
                       Leaf(kStream1, "fg"), Leaf(kStream1, "h"), Leaf(kStream1, "ij")});
  SequentialRopeStreamReader reader;
  for (int round = 0; round != 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(reader.Assign(many.Root(), kStream1), sOk);
    EXPECT_EQ(reader.ChunkCount(), 6u);
    // Dropping the tail removes whole chunks and shortens the last one left.
    ASSERT_EQ(reader.DropTail(4), sOk);
    // The stream has 10 bytes. Dropping 4 removes "ij" and "h" whole and one byte of "fg", which
    // leaves the chunks "ab", "cd", "e" and "f".
    EXPECT_EQ(reader.ChunkCount(), 4u);
    EXPECT_EQ(ReadAll(reader, 3), "abcdef");
    ASSERT_EQ(reader.Assign(few.Root(), kStream1), sOk);
    EXPECT_EQ(reader.ChunkCount(), 2u);
    EXPECT_EQ(ReadAll(reader, 2), "abc");
  }
}

// The walk must go depth first, left to right: "ab" from the outer level, then "c" and "de" from
// the nested composite. The last outer leaf has equal ends and so no bytes.
TEST(RopeReader, NestedCompositesAndEmptyNodesAreWalkedInOrder) {
  const unsigned char first[] = {'a', 'b'};
  const unsigned char second[] = {'c'};
  const unsigned char third[] = {'d', 'e'};
  const ChunkNode inner[] = {rope_v1::MakeLeaf(second, second + 1, kStream1), rope_v1::MakeEmptyNode(),
                             rope_v1::MakeLeaf(third, third + 2, kStream1)};
  // The composite's own tag (here a stray value) must not decide the children's stream.
  ChunkNode innerRoot = rope_v1::MakeComposite(inner, inner + 3);
  innerRoot.tag = kStream2;
  // The array copies innerRoot, so its tag has to be changed before this point to reach the tree
  // that is read.
  const ChunkNode outer[] = {rope_v1::MakeLeaf(first, first + 2, kStream1), rope_v1::MakeEmptyNode(), innerRoot,
                             rope_v1::MakeLeaf(first, first, kStream1)};
  const ChunkNode root = rope_v1::MakeComposite(outer, outer + 4);

  SequentialRopeStreamReader reader;
  ASSERT_EQ(reader.Assign(&root, kStream1), sOk);
  // Empty leaves do not become chunks.
  EXPECT_EQ(reader.ChunkCount(), 3u);
  EXPECT_EQ(ReadAll(reader), "abcde");
}

TEST(RopeReader, EmptyRopesGiveAnEmptyStream) {
  const ChunkNode empty = rope_v1::MakeEmptyNode();
  const ChunkNode noChildren = rope_v1::MakeComposite(nullptr, nullptr);
  const TestRope otherStreamOnly({Leaf(kStream2, "abc")});
  // Four ways to have nothing to read: no root at all, an empty node, a composite without
  // children, and leaves of another stream only. None of them is an error.
  for (const ChunkNode* root : {static_cast<const ChunkNode*>(nullptr), &empty, &noChildren, otherStreamOnly.Root()}) {
    SequentialRopeStreamReader reader;
    ASSERT_EQ(reader.Assign(root, kStream1), sOk);
    EXPECT_EQ(reader.Total(), 0u);
    EXPECT_EQ(reader.ChunkCount(), 0u);
    // Preset so that the 0 checked below must come from Read. At the end of a stream Read succeeds
    // with a count of 0.
    std::uint32_t read = 0xFFFF;
    char byte = 0;
    EXPECT_EQ(reader.Read(&byte, 1, &read), sOk);
    EXPECT_EQ(read, 0u);

    // Starts with old content to show that the call replaces the vector's bytes and does not
    // append to them.
    types::byte_vector_t flat{1, 2, 3};
    ASSERT_EQ(ReadStreamToVector(root, kStream1, flat), sOk);
    EXPECT_TRUE(flat.empty());
  }
}

TEST(RopeReader, AssignReplacesTheChunksAndRewinds) {
  const TestRope first({Leaf(kStream1, "abcdef")});
  const TestRope second({Leaf(kStream1, "xy"), Leaf(kStream1, "z")});
  SequentialRopeStreamReader reader;
  ASSERT_EQ(reader.Assign(first.Root(), kStream1), sOk);
  char buffer[4];
  std::uint32_t read = 0;
  ASSERT_EQ(reader.Read(buffer, 4, &read), sOk);
  // Leaves three things for the next Assign to reset: a position of 4, a total cut from 6 to 5,
  // and the old chunk list.
  ASSERT_EQ(reader.DropTail(1), sOk);

  ASSERT_EQ(reader.Assign(second.Root(), kStream1), sOk);
  EXPECT_EQ(reader.Position(), 0u);
  EXPECT_EQ(reader.Total(), 3u);
  EXPECT_EQ(ReadAll(reader), "xyz");
}

// ----- skip markers -----

TEST(RopeReader, SkipMarkersDropBytesFromTheFollowingChunksOfTheirStream) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::string expected;
  };
  // A marker takes its count from the leaves of its own stream that come after it, going on into
  // the next leaf when one is too short. With 7 before "abcde" and "fghi", the first leaf uses up
  // 5, the remaining 2 remove "fg", and "hi" is left. Leaves before the marker are untouched, and
  // a count that outlasts the stream is simply lost.
  const Case cases[] = {
      {"3 before 5", {Marker(kStream1, 3), Leaf(kStream1, "abcde")}, "de"},
      {"7 before 5 and 4", {Marker(kStream1, 7), Leaf(kStream1, "abcde"), Leaf(kStream1, "fghi")}, "hi"},
      {"markers add up", {Marker(kStream1, 1), Marker(kStream1, 2), Leaf(kStream1, "abcde")}, "de"},
      {"only later chunks", {Leaf(kStream1, "abc"), Marker(kStream1, 2), Leaf(kStream1, "defg")}, "abcfg"},
      {"across another stream", {Marker(kStream1, 2), Leaf(kStream2, "XYZ"), Leaf(kStream1, "abc")}, "c"},
      {"other stream's marker", {Marker(kStream2, 2), Leaf(kStream1, "abc")}, "abc"},
      {"longer than the stream", {Marker(kStream1, 100), Leaf(kStream1, "abc"), Leaf(kStream1, "de")}, ""},
      {"marker at the end", {Leaf(kStream1, "abc"), Marker(kStream1, 5)}, "abc"},
      {"huge markers saturate", {Marker(kStream1, UINTPTR_MAX), Marker(kStream1, UINTPTR_MAX), Leaf(kStream1, "a")},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestRope rope(c.pieces);
    SequentialRopeStreamReader reader;
    ASSERT_EQ(reader.Assign(rope.Root(), kStream1), sOk);
    // The total already leaves out the skipped bytes before anything is read, so it can be used to
    // size a buffer.
    EXPECT_EQ(reader.Total(), c.expected.size());
    EXPECT_EQ(ReadAll(reader), c.expected);
    types::byte_vector_t flat;
    ASSERT_EQ(ReadStreamToVector(rope.Root(), kStream1, flat), sOk);
    EXPECT_EQ(Text(flat), c.expected);
  }
}

TEST(RopeReader, AMarkersOwnBytesBelongToNoStream) {
  // A marker with a real range: its bytes are neither read in stream 1 nor in the stream of the tag without bit 31.
  const unsigned char data[] = {'M', 'M', 'a', 'b', 'c'};
  // A node with the marker bit and a real range skips as many bytes as the range is long: the 2
  // bytes "MM" cost the next leaf its "ab", so "c" is left.
  const ChunkNode nodes[] = {rope_v1::MakeLeaf(data, data + 2, rope_v1::kSkipMarkerBit | kStream1),
                             rope_v1::MakeLeaf(data + 2, data + 5, kStream1)};
  const ChunkNode root = rope_v1::MakeComposite(nodes, nodes + 2);
  SequentialRopeStreamReader reader;
  ASSERT_EQ(reader.Assign(&root, kStream1), sOk);
  EXPECT_EQ(ReadAll(reader), "c");
  // Asking for the marker's full tag as if it were a stream id must not turn its bytes into data
  // either.
  ASSERT_EQ(reader.Assign(&root, rope_v1::kSkipMarkerBit | kStream1), sOk);
  EXPECT_EQ(reader.Total(), 0u);
}

// ----- positions: SeekTo, Skip, DropTail -----

TEST(RopeReader, SeekToLandsInTheRightChunk) {
  // In stream 1 the leaves cover positions 0-2, 3-6 and 7-9. Positions 3 and 7 are the first bytes
  // of a chunk, 10 is the end and still allowed, and 11 is the first one refused.
  const TestRope rope({Leaf(kStream1, "abc"), Leaf(kStream2, "XX"), Leaf(kStream1, "defg"), Leaf(kStream1, "hij")});
  struct Case {
    std::uint64_t position;
    result_t result;
    std::string rest;
  };
  const Case cases[] = {
      {0, sOk, "abcdefghij"}, {2, sOk, "cdefghij"}, {3, sOk, "defghij"}, {6, sOk, "ghij"},
      {7, sOk, "hij"},        {10, sOk, ""},        {11, eInvalidArgument, "fghij"},
      {UINT64_MAX, eInvalidArgument, "fghij"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    SequentialRopeStreamReader reader;
    ASSERT_EQ(reader.Assign(rope.Root(), kStream1), sOk);
    // Starts inside the second chunk, at "f", so the cases seek both backwards and forwards, and a
    // refused seek has a position worth keeping.
    ASSERT_EQ(reader.Skip(5), sOk);
    EXPECT_EQ(reader.SeekTo(c.position), c.result);
    // A refused seek leaves the reader where it stood.
    EXPECT_EQ(reader.Remaining(), c.rest.size());
    EXPECT_EQ(ReadAll(reader, 2), c.rest);
  }
}

TEST(RopeReader, SkipMovesForwardWithinWhatRemains) {
  const TestRope rope({Leaf(kStream1, "abc"), Leaf(kStream1, "def")});
  SequentialRopeStreamReader reader;
  ASSERT_EQ(reader.Assign(rope.Root(), kStream1), sOk);
  ASSERT_EQ(reader.Skip(2), sOk);
  // Four bytes remain, so a skip of 5 is refused whole; it does not go as far as it can.
  EXPECT_EQ(reader.Skip(5), eInvalidArgument);
  EXPECT_EQ(reader.Position(), 2u);
  // Goes from 2 to 4 across the boundary at 3.
  ASSERT_EQ(reader.Skip(2), sOk);
  EXPECT_EQ(ReadAll(reader), "ef");
  // At the end a skip of nothing still succeeds, while a single byte is too much.
  EXPECT_EQ(reader.Skip(0), sOk);
  EXPECT_EQ(reader.Skip(1), eInvalidArgument);

  // Skipping all that is left lands at the end, from where the reader seeks back as usual.
  ASSERT_EQ(reader.SeekTo(1), sOk);
  ASSERT_EQ(reader.Skip(5), sOk);
  EXPECT_EQ(reader.Position(), 6u);
  EXPECT_EQ(reader.Remaining(), 0u);
  EXPECT_EQ(ReadAll(reader), "");
  ASSERT_EQ(reader.SeekTo(2), sOk);
  EXPECT_EQ(ReadAll(reader), "cdef");
}

// DropTail cuts bytes off the end without moving the position, and may take no more than what lies
// after the position. A refused drop changes nothing.
TEST(RopeReader, DropTailShortensTheStreamFromItsEnd) {
  struct Case {
    const char* name;
    std::uint64_t skipFirst;
    std::uint64_t drop;
    result_t result;
    std::string rest;
    // Counted from the start of the stream, so it includes the bytes already skipped: after
    // skipping 5 of 10 and dropping 5, nothing remains but the total is 5.
    std::uint64_t total;
  };
  // Leaves of 4, 4 and 2 bytes: "abcd" "efgh" "ij".
  const Case cases[] = {
      {"4 at 0 of 10", 0, 4, sOk, "abcdef", 6},
      {"inside the last chunk", 0, 1, sOk, "abcdefghi", 9},
      {"whole last chunk", 0, 2, sOk, "abcdefgh", 8},
      {"across chunks", 0, 5, sOk, "abcde", 5},
      {"everything", 0, 10, sOk, "", 0},
      {"nothing", 0, 0, sOk, "abcdefghij", 10},
      {"all that remains mid-chunk", 5, 5, sOk, "", 5},
      {"all that remains at a boundary", 4, 6, sOk, "", 4},
      {"more than the stream", 0, 11, eInvalidArgument, "abcdefghij", 10},
      // Bytes behind the position are not the tail's to give.
      {"more than remains", 5, 6, eInvalidArgument, "fghij", 10},
  };
  // Dropping 5 from the start takes "ij" whole and "fgh" from the middle leaf, leaving "abcde".
  const TestRope rope({Leaf(kStream1, "abcd"), Leaf(kStream1, "efgh"), Leaf(kStream1, "ij")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SequentialRopeStreamReader reader;
    ASSERT_EQ(reader.Assign(rope.Root(), kStream1), sOk);
    ASSERT_EQ(reader.Skip(c.skipFirst), sOk);
    EXPECT_EQ(reader.DropTail(c.drop), c.result);
    EXPECT_EQ(reader.Total(), c.total);
    EXPECT_EQ(reader.Remaining(), c.rest.size());
    EXPECT_EQ(ReadAll(reader, 3), c.rest);
    // Seeking back sees the shortened stream.
    ASSERT_EQ(reader.SeekTo(0), sOk);
    EXPECT_EQ(ReadAll(reader).size(), c.total);
    // The dropped bytes are out of reach for a seek as well; the new total is the last position
    // allowed.
    EXPECT_EQ(reader.SeekTo(c.total + 1), eInvalidArgument);
  }
}

// ----- fixed-size reads and trailers -----

TEST(RopeReader, IntegersAreLittleEndianAcrossChunks) {
  // The explicit lengths set how many bytes go into a leaf. The first word takes 01 02 from one
  // leaf and 03 04 from the next; the lowest byte comes first, which makes 0x04030201.
  const TestRope rope({Leaf(kStream1, std::string("\x01\x02", 2)), Leaf(kStream2, "zz"),
                       Leaf(kStream1, std::string("\x03\x04\x05\x06\x07", 5)), Leaf(kStream1, "\x08\x09\x0A")});
  SequentialRopeStreamReader reader;
  ASSERT_EQ(reader.Assign(rope.Root(), kStream1), sOk);
  std::uint32_t word = 0;
  ASSERT_EQ(reader.ReadU32(&word), sOk);
  EXPECT_EQ(word, 0x04030201u);
  std::uint64_t wide = 0;
  EXPECT_EQ(reader.ReadU64(&wide), eNotFound);  // 6 bytes left
  // A fixed-size read that finds too few bytes consumes none of them, so the caller can still read
  // a smaller value from the same place.
  EXPECT_EQ(reader.Remaining(), 6u);
  ASSERT_EQ(reader.ReadU32(&word), sOk);
  EXPECT_EQ(word, 0x08070605u);
  EXPECT_EQ(reader.ReadU32(&word), eNotFound);
  EXPECT_EQ(reader.Remaining(), 2u);

  ASSERT_EQ(reader.SeekTo(1), sOk);
  // Bytes 02 to 09 touch all three leaves of the stream.
  ASSERT_EQ(reader.ReadU64(&wide), sOk);
  EXPECT_EQ(wide, 0x0908070605040302u);
}

// The flags word is the last four bytes of the stream. Taking it shortens the stream by 4 and
// leaves the position alone; a failure leaves the stream as it was and gives a word of 0.
TEST(RopeReader, ReadNullFlagsTakesTheWordFromTheEndOfTheStream) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::uint64_t skipFirst;
    result_t result;
    std::uint32_t word;
    std::uint64_t totalAfter;
  };
  // The length is given because the text holds zero bytes, where a plain C string would end.
  const std::string flags5("\x05\x00\x00\x00", 4);
  // In the split case the bytes 0F 00 end one leaf and 00 20 begin the next, giving 0x2000000F and
  // leaving the 2 bytes "ar". Bit 31 makes the word invalid, while bit 30 is accepted. The word
  // must also lie wholly after the position: with 7 bytes and 4 of them passed, 3 are left and the
  // call fails with eInvalidSize.
  const Case cases[] = {
      {"3 bytes", {Leaf(kStream1, "abc")}, 0, eInvalidSize, 0, 3},
      {"empty", {}, 0, eInvalidSize, 0, 0},
      {"word alone", {Leaf(kStream1, flags5)}, 0, sOk, 5, 0},
      {"after arguments", {Leaf(kStream1, "args"), Leaf(kStream1, flags5)}, 0, sOk, 5, 4},
      {"split over chunks", {Leaf(kStream1, std::string("ar\x0F\x00", 4)), Leaf(kStream1, std::string("\x00\x20", 2))},
       0, sOk, 0x2000000F, 2},
      {"bit 30 is a position", {Leaf(kStream1, std::string("a\x00\x00\x00\x40", 5))}, 0, sOk, 0x40000000, 1},
      {"bit 31 set", {Leaf(kStream1, std::string("ab\x00\x00\x00\x80", 6))}, 0, eInvalidVersion, 0, 6},
      {"fewer than 4 after the position", {Leaf(kStream1, "abcdefg")}, 4, eInvalidSize, 0, 7},
      {"exactly 4 after the position", {Leaf(kStream1, std::string("abc\x01\x00\x00\x00", 7))}, 3, sOk, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestRope rope(c.pieces);
    SequentialRopeStreamReader reader;
    ASSERT_EQ(reader.Assign(rope.Root(), kStream1), sOk);
    ASSERT_EQ(reader.Skip(c.skipFirst), sOk);
    // Both fields start with other values, so the checks below show that they are written on
    // failure as well as on success.
    NullFlags flags{0xFFFFFFFF, 7};
    EXPECT_EQ(ReadNullFlags(reader, &flags), c.result);
    EXPECT_EQ(flags.word, c.word);
    EXPECT_EQ(flags.counter, 0u);
    EXPECT_EQ(reader.Total(), c.totalAfter);
    // The reader stays where it stood.
    EXPECT_EQ(reader.Position(), c.skipFirst);
  }
}

TEST(RopeReader, ReadNullFlagsLeavesTheArgumentsReadable) {
  // The stream is "arguments" plus the word 03 00 00 00, whose halves lie in the last two leaves.
  // Cutting it off removes one leaf and shortens another.
  const TestRope rope({Leaf(kStream1, "argu"), Leaf(kStream1, std::string("ments\x03\x00", 7)),
                       Leaf(kStream1, std::string("\x00\x00", 2))});
  SequentialRopeStreamReader reader;
  ASSERT_EQ(reader.Assign(rope.Root(), kStream1), sOk);
  char first[2];
  std::uint32_t read = 0;
  ASSERT_EQ(reader.Read(first, 2, &read), sOk);
  NullFlags flags;
  ASSERT_EQ(ReadNullFlags(reader, &flags), sOk);
  EXPECT_EQ(flags.word, 3u);
  EXPECT_EQ(ReadAll(reader), "guments");
  // A second word is not there: what is left of the stream is arguments.
  ASSERT_EQ(reader.SeekTo(0), sOk);
  // Nothing marks the word as taken: another call cuts the last four bytes again, whatever they
  // are. It must therefore run once per assigned rope, or it eats arguments.
  ASSERT_EQ(ReadNullFlags(reader, &flags), sOk);
  EXPECT_EQ(flags.word, 0x73746E65u);  // "ents"
  EXPECT_EQ(ReadAll(reader), "argum");
}

TEST(RopeReader, ATrailerWordMayHaveBit31Set) {
  const TestRope rope({Leaf(kStream1, std::string("ab\x01\x00\x00\x80", 6))});
  SequentialRopeStreamReader reader;
  ASSERT_EQ(reader.Assign(rope.Root(), kStream1), sOk);
  std::uint32_t word = 0;
  // Unlike ReadNullFlags, this accepts a word with the high bit set: 01 00 00 80 gives 0x80000001.
  ASSERT_EQ(ReadTrailerU32(reader, &word), sOk);
  EXPECT_EQ(word, 0x80000001u);
  EXPECT_EQ(ReadAll(reader), "ab");
  ASSERT_EQ(reader.SeekTo(0), sOk);
  // Two bytes are left, too few for a word. The call clears the output and keeps the stream.
  EXPECT_EQ(ReadTrailerU32(reader, &word), eInvalidSize);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(reader.Total(), 2u);
}

// ----- contiguous access -----

TEST(RopeReader, TheRemainingRangeIsInPlaceOnlyWhenItIsOneChunk) {
  const TestRope rope({Leaf(kStream1, "abc"), Leaf(kStream1, "defg")});
  SequentialRopeStreamReader reader;
  ASSERT_EQ(reader.Assign(rope.Root(), kStream1), sOk);
  types::byte_vector_t scratch;
  const unsigned char* first = nullptr;
  const unsigned char* second = nullptr;

  ASSERT_EQ(reader.Skip(1), sOk);
  // From position 1 the rest is "bc" and "defg" in two leaves, so it has to be joined in the
  // scratch vector; the range then lasts only as long as the scratch is left unchanged.
  ASSERT_EQ(reader.GetRemainingRange(scratch, &first, &second), sOk);
  EXPECT_EQ(first, scratch.data());
  EXPECT_EQ(std::string(first, second), "bcdefg");
  EXPECT_EQ(reader.Position(), 1u);

  ASSERT_EQ(reader.Skip(3), sOk);
  // Position 4 is the second byte of the second leaf. The rest lies in that leaf, so the range
  // points straight into the rope and nothing is copied.
  ASSERT_EQ(reader.GetRemainingRange(scratch, &first, &second), sOk);
  EXPECT_EQ(first, rope.LeafData(1) + 1);
  EXPECT_EQ(std::string(first, second), "efg");
  // Consumers move on by what they used.
  ASSERT_EQ(reader.Skip(2), sOk);
  EXPECT_EQ(ReadAll(reader), "g");

  ASSERT_EQ(reader.GetRemainingRange(scratch, &first, &second), sOk);
  EXPECT_EQ(first, second);

  // A dropped tail is outside the range, and a chunk shortened by it is still used in place.
  ASSERT_EQ(reader.SeekTo(1), sOk);
  ASSERT_EQ(reader.DropTail(5), sOk);
  // Of the 6 bytes after position 1, 5 are gone. What is left is the "b" in the first leaf, so no
  // joining is needed although the rope has two leaves.
  ASSERT_EQ(reader.GetRemainingRange(scratch, &first, &second), sOk);
  EXPECT_EQ(first, rope.LeafData(0) + 1);
  EXPECT_EQ(std::string(first, second), "b");
}

TEST(RopeReader, AnswersAsAScopedStream) {
  SequentialRopeStreamReader reader;
  // The counts stay at 0 because nobody owns the reader by reference: it lives in its scope, and
  // an interface pointer obtained from it must not be kept beyond that.
  EXPECT_EQ(reader.AddRef(), 0);
  EXPECT_EQ(reader.Release(), 0);
  for (iid_t iid : {iid_t{0}, IIO::Iid}) {
    void* out = nullptr;
    ASSERT_EQ(reader.QueryInterface(iid, &out), sOk);
    EXPECT_EQ(out, static_cast<IIO*>(&reader));
  }
  // Preset to a valid pointer to show that a refused query clears it.
  void* out = &reader;
  EXPECT_EQ(reader.QueryInterface(IAllocator::Iid, &out), eNoInterface);
  EXPECT_EQ(out, nullptr);

  const TestRope rope({Leaf(kStream1, "abcdef")});
  ASSERT_EQ(reader.Assign(rope.Root(), kStream1), sOk);
  IIO* io = &reader;
  // Preset so that the refused Write must store 0 itself.
  std::uint32_t count = 7;
  std::uint64_t value = 0;
  EXPECT_EQ(io->Write("x", 1, &count), eNotSupported);
  EXPECT_EQ(count, 0u);
  // Seeking through the interface is refused although the class has SeekTo; code that holds only
  // an IIO can read forward.
  EXPECT_EQ(io->Seek(kIoSeekBegin, 0, &value), eNotSupported);
  EXPECT_EQ(io->SetSize(1), eNotSupported);
  EXPECT_EQ(io->Flush(), sOk);
  char buffer[4];
  ASSERT_EQ(io->Read(buffer, 4, &count), sOk);
  ASSERT_EQ(io->GetPosition(&value), sOk);
  EXPECT_EQ(value, 4u);
  // The size is that of the whole stream, not of the 2 bytes still unread.
  ASSERT_EQ(io->GetSize(&value), sOk);
  EXPECT_EQ(value, 6u);
  // Asks for 4 with 2 left: a short read succeeds and reports its count.
  ASSERT_EQ(io->Read(buffer, 4, &count), sOk);
  EXPECT_EQ(count, 2u);
}

// ----- out packets -----

TEST(OutPacket, LinksMovedAndCopiedBuffersAsLeaves) {
  // The allocator outlives the inner block, so the checks after it run once the packet and its
  // buffers are gone.
  test::CountingAllocator allocator;
  {
    OutPacket packet(&allocator);
    EXPECT_EQ(packet.NodeCount(), 0u);

    types::byte_vector_t moved{abi_v1_allocator(&allocator)};
    moved.append(reinterpret_cast<const unsigned char*>("abc"), reinterpret_cast<const unsigned char*>("abc") + 3);
    // Taken before the move, to compare with the node's pointer later.
    const unsigned char* block = moved.data();
    ASSERT_EQ(packet.AddNodeWithData(std::move(moved), kStream1), sOk);
    EXPECT_TRUE(moved.empty());

    char source[] = "defg";
    ASSERT_EQ(packet.AppendCopy(source, 4, kStream1), sOk);
    source[0] = '!';  // the packet holds its own copy
    ASSERT_EQ(packet.AppendCopy("XY", 2, kStream2), sOk);
    ASSERT_EQ(packet.NodeCount(), 3u);
    EXPECT_EQ(packet.BufferCount(), 1u);  // small copies lie in the packet
    EXPECT_EQ(packet.Nodes()[0].first, block);  // moved, not copied
    // The node is linked at once, and the caller fills its bytes through the returned pointer
    // before the packet is read.
    auto* blank = static_cast<unsigned char*>(packet.AddBlankNode(2, kStream1));
    ASSERT_NE(blank, nullptr);
    std::memcpy(blank, "hi", 2);
    // Null here means that there was nothing to add, so a caller cannot take null for a lack of
    // memory without looking at the size.
    EXPECT_EQ(packet.AddBlankNode(0, kStream1), nullptr);
    EXPECT_EQ(packet.NodeCount(), 4u);

    SequentialRopeStreamReader reader;
    ASSERT_EQ(reader.Assign(packet.Root(), kStream1), sOk);
    EXPECT_EQ(ReadAll(reader), "abcdefghi");
    EXPECT_GT(allocator.LiveBlocks(), 0);
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0);
  EXPECT_EQ(allocator.RefCount(), 1);
}

TEST(OutPacket, EmptyPiecesAddNothing) {
  OutPacket packet;
  EXPECT_EQ(packet.AddNodeWithData(types::byte_vector_t(), kStream1), sOk);
  EXPECT_EQ(packet.AppendCopy(nullptr, 0, kStream1), sOk);
  EXPECT_EQ(packet.AppendCopy("abc", 0, kStream1), sOk);
  EXPECT_EQ(packet.NodeCount(), 0u);
  EXPECT_EQ(packet.BufferCount(), 0u);
  // A null source is fine for 0 bytes, as above, but an error as soon as there is something to
  // copy.
  EXPECT_EQ(packet.AppendCopy(nullptr, 3, kStream1), eInvalidArgument);
  EXPECT_EQ(packet.NodeCount(), 0u);
}

TEST(OutPacket, AddedNodesAreFilledByTheCaller) {
  OutPacket packet;
  ASSERT_EQ(packet.AppendCopy("head", 4, kStream1), sOk);
  // The new nodes take indexes 1 to 3, after "head".
  ASSERT_EQ(packet.AddNodes(3), sOk);
  ASSERT_EQ(packet.NodeCount(), 4u);
  // Unfilled nodes read as nothing.
  SequentialRopeStreamReader reader;
  ASSERT_EQ(reader.Assign(packet.Root(), kStream1), sOk);
  EXPECT_EQ(ReadAll(reader), "head");

  auto* tail = static_cast<unsigned char*>(packet.Allocate(4));
  ASSERT_NE(tail, nullptr);
  // Memory from Allocate comes zeroed and belongs to the packet, which is why a leaf may point at
  // it without further care for its lifetime.
  EXPECT_EQ(std::string(tail, tail + 4), std::string(4, '\0'));
  std::memcpy(tail, "tail", 4);
  EXPECT_EQ(packet.NodeCount(), 4u);  // an owned buffer is not a node by itself
  // Fills the middle one of the three nodes; the empty ones on both sides must not disturb the
  // reading. Nodes() is asked for anew here because the list can move when it grows.
  packet.Nodes()[2] = rope_v1::MakeLeaf(tail, tail + 4, kStream1);
  EXPECT_NE(packet.Allocate(0), nullptr);
  // Growing the node list afterwards keeps what was filled.
  for (int i = 0; i != 20; ++i) ASSERT_EQ(packet.AddNodes(1), sOk);
  // Twenty more empty nodes lie between "tail" and this leaf, and still "!" reads right after it.
  ASSERT_EQ(packet.AppendCopy("!", 1, kStream1), sOk);
  ASSERT_EQ(reader.Assign(packet.Root(), kStream1), sOk);
  EXPECT_EQ(ReadAll(reader), "headtail!");
}

TEST(OutPacket, AllocationFailuresLeaveThePacketAsItWas) {
  test::CountingAllocator allocator;
  {
    OutPacket packet(&allocator);
    ASSERT_EQ(packet.AppendCopy("abc", 3, kStream1), sOk);
    const std::uint32_t nodes = packet.NodeCount();

    // The allocator refuses requests from here until FailNext(0) lets them through again.
    allocator.FailAll();
    const std::string large(1000, 'x');  // more than the packet holds in place
    EXPECT_EQ(packet.AppendCopy(large.data(), static_cast<std::uint32_t>(large.size()), kStream1), eOutOfMemory);
    EXPECT_EQ(packet.Allocate(16), nullptr);
    EXPECT_EQ(packet.AddBlankNode(16, kStream1), nullptr);
    EXPECT_EQ(packet.AddNodes(100), eOutOfMemory);
    // The packet already has one node, so the new count would wrap to 0 in 32 bits; the request
    // must still be refused.
    EXPECT_EQ(packet.AddNodes(0xFFFFFFFF), eOutOfMemory);
    allocator.FailNext(0);

    // The node list has room but the buffer list must grow: the buffer stays with the caller.
    types::byte_vector_t buffer{'x', 'y'};
    while (packet.BufferCount() < 4) ASSERT_NE(packet.Allocate(1), nullptr);
    // Allocate added buffers but no nodes, so the node count is still 1. The limit of 4 used above
    // has to match the packet's own room for buffers: with a free slot left, the next call would
    // need no memory and the failure would not occur.
    allocator.FailAll();
    EXPECT_EQ(packet.AddNodeWithData(std::move(buffer), kStream1), eOutOfMemory);
    allocator.FailNext(0);
    // std::move is only a cast, and the failed call took nothing, so the vector is still whole and
    // may be read.
    EXPECT_EQ(Text(buffer), "xy");
    EXPECT_EQ(packet.NodeCount(), nodes);

    SequentialRopeStreamReader reader;
    ASSERT_EQ(reader.Assign(packet.Root(), kStream1), sOk);
    EXPECT_EQ(ReadAll(reader), "abc");
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST(RopeReader, ReadStreamToVectorReportsAFailedResize) {
  const TestRope rope({Leaf(kStream1, "abc"), Leaf(kStream1, "de")});
  test::CountingAllocator allocator;
  {
    types::byte_vector_t out{abi_v1_allocator(&allocator)};
    allocator.FailAll();
    EXPECT_EQ(ReadStreamToVector(rope.Root(), kStream1, out), eOutOfMemory);
    // A failure leaves an empty vector rather than part of the stream, and the same vector works
    // once memory is back.
    EXPECT_TRUE(out.empty());
    allocator.FailNext(0);
    ASSERT_EQ(ReadStreamToVector(rope.Root(), kStream1, out), sOk);
    EXPECT_EQ(Text(out), "abcde");
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}

}  // namespace

// A packet's first nodes and small copies lie in the packet itself; more move to the heap
// without disturbing what was linked before, whatever mix of copies, lent ranges, moved
// buffers and blank blocks it holds.
TEST(OutPacket, InlineSlotsOverflowToTheHeapKeepingEveryChunk) {
  test::CountingAllocator allocator;
  {
    OutPacket packet(&allocator);
    // AppendReference links these bytes without copying them, so the string must stay alive and
    // unchanged while the packet is read.
    const std::string lent = "<lent bytes stay the caller's>";
    ASSERT_EQ(packet.AppendCopy("ab", 2, kStream1), sOk);
    ASSERT_EQ(packet.AppendReference(lent.data(), static_cast<std::uint32_t>(lent.size()), kStream1), sOk);
    ASSERT_EQ(packet.AppendCopy("cd", 2, kStream2), sOk);
    ASSERT_EQ(packet.AppendCopy("ef", 2, kStream1), sOk);
    EXPECT_EQ(packet.NodeCount(), 4u);
    EXPECT_EQ(allocator.LiveBlocks(), 0);  // all in place so far
    EXPECT_EQ(packet.Nodes()[1].first, lent.data());

    // Leaves out "cd", which went to the other stream and is read separately at the end.
    std::string expected = "ab" + lent + "ef";
    // Ten pieces of 40 bytes, from "g" to "p", outgrow both the node slots and the byte room
    // inside the packet.
    for (int i = 0; i < 10; ++i) {
      const std::string piece(40, static_cast<char>('g' + i));  // soon more than the packet holds
      ASSERT_EQ(packet.AppendCopy(piece.data(), static_cast<std::uint32_t>(piece.size()), kStream1), sOk);
      expected += piece;
    }
    types::byte_vector_t moved{abi_v1_allocator(&allocator)};
    moved.append(reinterpret_cast<const unsigned char*>("MOVED"), reinterpret_cast<const unsigned char*>("MOVED") + 5);
    ASSERT_EQ(packet.AddNodeWithData(std::move(moved), kStream1), sOk);
    auto* blank = static_cast<unsigned char*>(packet.AddBlankNode(3, kStream1));
    ASSERT_NE(blank, nullptr);
    std::memcpy(blank, "end", 3);
    expected += "MOVEDend";
    // Four nodes from the start, ten pieces, the moved buffer and the blank block.
    EXPECT_EQ(packet.NodeCount(), 16u);
    EXPECT_GT(allocator.LiveBlocks(), 0);
    EXPECT_EQ(packet.Nodes()[1].first, lent.data());  // still lent, not copied, after the move

    SequentialRopeStreamReader reader;
    ASSERT_EQ(reader.Assign(packet.Root(), kStream1), sOk);
    EXPECT_EQ(ReadAll(reader), expected);
    ASSERT_EQ(reader.Assign(packet.Root(), kStream2), sOk);
    EXPECT_EQ(ReadAll(reader), "cd");

    // An overflow that finds no memory leaves the packet whole.
    OutPacket full(&allocator);
    // Fills the packet's own node slots exactly, so the next node needs the heap. This count must
    // follow the number of slots.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(full.AppendCopy("x", 1, kStream1), sOk);
    allocator.FailAll();
    // No bytes are copied for a reference, so the memory that is lacking here is that for the
    // fifth node.
    EXPECT_EQ(full.AppendReference(lent.data(), 3, kStream1), eOutOfMemory);
    EXPECT_EQ(full.AppendCopy("y", 1, kStream1), eOutOfMemory);
    allocator.FailNext(0);
    EXPECT_EQ(full.NodeCount(), 4u);
    ASSERT_EQ(reader.Assign(full.Root(), kStream1), sOk);
    EXPECT_EQ(ReadAll(reader), "xxxx");
    EXPECT_EQ(full.AppendReference(nullptr, 3, kStream1), eInvalidArgument);
    EXPECT_EQ(full.AppendReference(nullptr, 0, kStream1), sOk);
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0);
  EXPECT_EQ(allocator.RefCount(), 1);
}

// Buffers moved into a packet, more than it keeps in place, stay linked in order and go back to
// their allocator with the packet; the allocator ends with the references it started with.
TEST(OutPacket, MovedBuffersBeyondThePacketsRoomAreKeptAndFreed) {
  test::CountingAllocator allocator;
  {
    OutPacket packet(&allocator);
    std::string expected;
    // Six buffers, "aaa" to "fff".
    for (char c = 'a'; c != 'g'; ++c) {
      types::byte_vector_t moved{abi_v1_allocator(&allocator)};
      const std::string piece(3, c);
      moved.append(reinterpret_cast<const unsigned char*>(piece.data()),
                   reinterpret_cast<const unsigned char*>(piece.data()) + piece.size());
      ASSERT_EQ(packet.AddNodeWithData(std::move(moved), kStream1), sOk);
      EXPECT_TRUE(moved.empty());
      expected += piece;
    }
    // Moved buffers are neither merged nor copied together: six moves give six buffers.
    EXPECT_EQ(packet.BufferCount(), 6u);
    SequentialRopeStreamReader reader;
    ASSERT_EQ(reader.Assign(packet.Root(), kStream1), sOk);
    EXPECT_EQ(ReadAll(reader), expected);
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0);
  EXPECT_EQ(allocator.RefCount(), 1);
}

// Ropes of one leaf, or of leaves and empty nodes under one composite, the shape of every packet,
// read as the visitors see them: other streams, empty and unvisited nodes and empty leaves add
// no chunk, and more chunks than the reader keeps in place still read whole. A lone leaf, as the
// root or under a composite, is read without a walk and must read the same.
TEST(RopeReader, ShallowRopesReadAsTheirVisitorsSeeThem) {
  // Named strings because the leaves made from them keep pointers into their text; a temporary
  // would be gone before the rope is read.
  const std::string a = "abc", b = "de", c = "f", d = "ghij", e = "k";
  const unsigned char* const none = nullptr;
  const auto leaf = [](const std::string& text, std::uint32_t tag) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    return rope_v1::MakeLeaf(bytes, bytes + text.size(), tag);
  };
  ChunkNode unvisited = leaf(a, kStream1);
  // A node without a visit function adds nothing, even though its range and tag would fit.
  unvisited.visit = nullptr;
  ChunkNode backwards = leaf(a, kStream1);
  // With its end before its start, the leaf must count as empty; taking the difference as an
  // unsigned size would give a huge length.
  std::swap(backwards.first, backwards.second);
  struct Case {
    const char* name;
    std::vector<ChunkNode> children;
    // When true, the child itself is the root, with no composite above it.
    bool rootIsFirstChild;
    std::string expected;
    std::uint32_t chunks;
  };
  // With the marker of 1 between "abc" and "de", the second leaf loses its "d", which gives "abce"
  // in 2 chunks. The case with five chunks holds 3 + 2 + 1 + 4 + 1 = 11 bytes.
  const Case cases[] = {
      {"one leaf as the root", {leaf(a, kStream1)}, true, "abc", 1},
      {"another stream's leaf as the root", {leaf(a, kStream2)}, true, "", 0},
      {"an empty leaf as the root", {rope_v1::MakeLeaf(none, none, kStream1)}, true, "", 0},
      {"a backwards leaf as the root", {backwards}, true, "", 0},
      {"a marker as the root", {rope_v1::MakeSkipMarker(kStream1, 2)}, true, "", 0},
      {"one leaf under the root", {leaf(a, kStream1)}, false, "abc", 1},
      {"another stream's leaf under the root", {leaf(a, kStream2)}, false, "", 0},
      {"a backwards leaf under the root", {backwards}, false, "", 0},
      {"an unvisited leaf under the root", {unvisited}, false, "", 0},
      {"others' leaves between", {leaf(a, kStream1), leaf(b, kStream2), leaf(c, kStream1)}, false, "abcf", 2},
      {"empty and unvisited nodes", {rope_v1::MakeEmptyNode(), unvisited, leaf(b, kStream1)}, false, "de", 1},
      {"an empty leaf", {rope_v1::MakeLeaf(none, none, kStream1), leaf(c, kStream1)}, false, "f", 1},
      {"four chunks", {leaf(a, kStream1), leaf(b, kStream1), leaf(c, kStream1), leaf(d, kStream1)}, false,
       "abcdefghij", 4},
      {"five chunks",
       {leaf(a, kStream1), leaf(b, kStream1), leaf(c, kStream1), leaf(d, kStream1), leaf(e, kStream1)},
       false,
       "abcdefghijk",
       5},
      {"a marker among leaves", {leaf(a, kStream1), rope_v1::MakeSkipMarker(kStream1, 1), leaf(b, kStream1)}, false,
       "abce", 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The composite points into the case's own child list, which outlives the loop body.
    const ChunkNode root = test.rootIsFirstChild
                               ? test.children.front()
                               : rope_v1::MakeComposite(test.children.data(), test.children.data() + test.children.size());
    types::byte_vector_t flat;
    ASSERT_EQ(ReadStreamToVector(&root, kStream1, flat), sOk);
    SequentialRopeStreamReader reader;
    ASSERT_EQ(reader.Assign(&root, kStream1), sOk);
    EXPECT_EQ(reader.ChunkCount(), test.chunks);
    EXPECT_EQ(reader.Total(), test.expected.size());
    EXPECT_EQ(ReadAll(reader, 3), test.expected);
    EXPECT_EQ(Text(flat), test.expected);
    const unsigned char* first = nullptr;
    const unsigned char* second = nullptr;
    // True for no chunk as well as for one, false from two on.
    ASSERT_EQ(StreamInOneChunk(&root, kStream1, &first, &second), test.chunks <= 1);
    if (test.chunks <= 1) {
      // For a stream without chunks the two pointers must be equal, so that the range is empty.
      EXPECT_EQ(std::string(first, second), test.expected);
    }
  }
}
