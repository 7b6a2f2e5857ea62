/*
 * Hashes known messages with each block function and compares the digests with fixed values, then
 * compares the faster paths with the plain one over many lengths. Start initialises a context in
 * the caller's storage and forces a path, Gost2012HashUpdate feeds it, and Finish takes the
 * digest, after which the context must be started again. Tests that take a path as parameter skip
 * themselves when the processor can't run it. The remaining tests cover byte order, refused
 * arguments, wiping and the choice of path made by init.
 */
#include <signature_library/gost2012_hash.h>

#include "gost2012_hash_paths.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using truv::gost2012_hash::Path;
using truv_test::Bytes;
using truv_test::FromHex;

// The standard prints its example messages and digests as numbers, most significant byte first.
Bytes FromPrintedNumber(const std::string& hex) {
  // The printed number 0102 becomes the bytes 02 01, the order in which the hash takes and writes
  // its data.
  Bytes bytes = FromHex(hex);
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

Bytes Text(const std::string& text) {
  return truv_test::ToBytes(text);
}

Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  // Gives 3, 10, 17 and so on modulo 256. As 7 is odd, the values repeat after 256 bytes and not
  // sooner, so neighbouring 64-byte blocks differ and a swapped or repeated block changes the
  // digest.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// Digests as rhash prints them: the digest's bytes in order, which is the standard's number least
// significant byte first, as the library writes it.
struct Vector {
  const char* name;
  Bytes message;
  // Digest size in bits, 256 or 512. It is handed to init and also sets how many bytes Finish asks
  // for.
  std::uint32_t bits;
  const char* digest;
};

// The 256-bit digest of the empty message must stay first: the test of refused arguments takes it
// as Vectors()[0].
std::vector<Vector> Vectors() {
  // The second example message of the standard, which it prints as a number.
  const Bytes m2 = FromPrintedNumber(
      "fbe2e5f0eee3c820fbeafaebef20fffbf0e1e0f0f520e0ed20e8ece0ebe5f0f2f120fff0eeec20f120faf2fee5e2202ce8f6f3ede220e8e6"
      "eee1"
      "e8f0f2d1202ce8f0f2e5e220e5d1");
  // M1 has 63 bytes, one short of a block, and M2 has 72, one block and 8 bytes more. Between them
  // they cover a message that stays in the buffer and one that passes a block boundary.
  const Bytes m1 = Text("012345678901234567890123456789012345678901234567890123456789012");
  return {
      {"empty", {}, 256, "3f539a213e97c802cc229d474c6aa32a825a360b2a933a949fd925208d9ce1bb"},
      {"empty",
       {},
       512,
       "8e945da209aa869f0455928529bcae4679e9873ab707b55315f56ceb98bef0a7362f715528356ee83cda5f2aac4c6ad2ba3a715c1bcd81c"
       "b8e9f"
       "90bf4c1c1a8a"},
      {"M1", m1, 256, "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500"},
      {"M1", m1, 512,
       "1b54d01a4af5b9d5cc3d86d68d285462b19abc2475222f35c085122be4ba1ffa00ad30f8767b3a82384c6574f024c311e2a481332b08ef7"
       "f4179"
       "7891c1646f48"},
      {"M2", m2, 256, "9dd2fe4e90409e5da87f53976d7405b0c0cac628fc669a741d50063c557e8f50"},
      {"M2", m2, 512,
       "1e88e62226bfca6f9994f1f2d51569e0daf8475a3b0fe61a5300eee46d961376035fe83549ada2b8620fcd7c496ce5b33f0cb9dddc2b646"
       "0143b"
       "03dabac9fb28"},
      // One whole block: update compresses it, finish pads an empty buffer.
      {"64 bytes", Bytes(64, 'a'), 256, "c2ce0969b6e468445ecfaed89f614178f89cc37ab59523528a58745007f33ab2"},
      {"1000 bytes", Pattern(1000), 256, "8b4226a19cbc2407457776e3b2756750968fb23175a3ea8ae86808c79688e427"},
      {"1000 bytes", Pattern(1000), 512,
       "cc8cc7be22df59eea5fd9ee8e4005609c979088f114433af07f16be45b149e190200c40cd390beca112059de2931b0ee2be3ea483b18359"
       "fd488"
       "b01273de5006"},
  };
}

// Returns null when the processor lacks the wanted path, so callers that pass anything but
// Path::Plain must check before using the context. The context is the storage itself, which
// therefore has to outlive it.
Gost2012HashContext* Start(Gost2012HashContext& storage, std::uint32_t bits, Path path) {
  std::size_t size = sizeof storage;
  Gost2012HashContext* context = nullptr;
  EXPECT_EQ(Gost2012HashInit(&storage, &size, bits, &context), 0);
  EXPECT_EQ(context, &storage);
  // The path is forced after init, because init makes its own choice of functions and would
  // overwrite an earlier one.
  if (!truv::gost2012_hash::SelectPath(context, path)) return nullptr;
  return context;
}

Bytes Finish(Gost2012HashContext* context, std::uint32_t bits) {
  Bytes digest(bits / 8);
  // The buffer is exactly bits / 8 bytes, 32 or 64, and so also shows that final accepts a buffer
  // with no room to spare.
  EXPECT_EQ(Gost2012HashFinal(context, digest.data(), digest.size()), 0);
  return digest;
}

class Gost2012HashPaths : public ::testing::TestWithParam<Path> {};

TEST_P(Gost2012HashPaths, KnownDigestsInOneCallByteByByteAndInUnevenPieces) {
  for (const Vector& vector : Vectors()) {
    SCOPED_TRACE(std::string(vector.name) + " " + std::to_string(vector.bits));
    const Bytes expected = FromHex(vector.digest);
    Gost2012HashContext storage;

    Gost2012HashContext* context = Start(storage, vector.bits, GetParam());
    // Checked on the first start alone: the path is the same for all three runs, so the later
    // starts can't fail for this reason.
    if (context == nullptr) GTEST_SKIP() << "the processor lacks the path's instructions";
    EXPECT_EQ(Gost2012HashUpdate(context, vector.message.data(), vector.message.size()), 0);
    EXPECT_EQ(Finish(context, vector.bits), expected);

    // The same storage is used again. Finish has wiped it, and Start must bring back a fresh state
    // with nothing left from the previous run.
    context = Start(storage, vector.bits, GetParam());
    for (std::uint8_t byte : vector.message) EXPECT_EQ(Gost2012HashUpdate(context, &byte, 1), 0);
    EXPECT_EQ(Finish(context, vector.bits), expected);

    // Pieces that straddle the block boundary, fill the buffer exactly and pass whole blocks.
    context = Start(storage, vector.bits, GetParam());
    std::size_t offset = 0;
    // For the 1000-byte message, 1 + 62 + 1 fill the first block, 130 add two blocks and leave 2
    // bytes, 64 cross the next boundary and leave 2 again, and 7 make it 9. The 735 bytes that
    // remain follow in one call.
    for (std::size_t piece : {1, 62, 1, 0, 130, 64, 7}) {
      // Short messages run out early: M1 takes 1 and 62 bytes, then pieces of 0. For the empty
      // message every piece is 0 and data() may be null, which update accepts with a zero length.
      const std::size_t take = std::min(piece, vector.message.size() - offset);
      EXPECT_EQ(Gost2012HashUpdate(context, vector.message.data() + offset, take), 0);
      offset += take;
    }
    EXPECT_EQ(Gost2012HashUpdate(context, vector.message.data() + offset, vector.message.size() - offset), 0);
    EXPECT_EQ(Finish(context, vector.bits), expected);
  }
}

// One suite for each path puts the path into the test name, so a skipped path can be seen in the
// results.
INSTANTIATE_TEST_SUITE_P(Plain, Gost2012HashPaths, ::testing::Values(Path::Plain));
INSTANTIATE_TEST_SUITE_P(Simd, Gost2012HashPaths, ::testing::Values(Path::Simd));
INSTANTIATE_TEST_SUITE_P(Avx512, Gost2012HashPaths, ::testing::Values(Path::Avx512));

TEST_P(Gost2012HashPaths, AgreesWithThePlainPathOnEveryLengthAroundTheBlockBoundaries) {
  if (GetParam() == Path::Plain) GTEST_SKIP() << "the plain path is the reference";
  // Bytes that differ in every bit position, so that every entry of the substitution is met.
  Bytes message = Pattern(200);
  // Byte 1, for example, is 0x0a ^ 0x83 = 0x89.
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(message[i] ^ (i * 131));
  for (std::uint32_t bits : {256u, 512u}) {
    // Lengths 0 to 200 pass the block ends at 64, 128 and 192, with every possible fill of the
    // last block on the way.
    for (std::size_t length = 0; length <= message.size(); ++length) {
      Gost2012HashContext plainStorage, otherStorage;
      Gost2012HashContext* plain = Start(plainStorage, bits, Path::Plain);
      Gost2012HashContext* other = Start(otherStorage, bits, GetParam());
      if (other == nullptr) GTEST_SKIP() << "the processor lacks the path's instructions";
      ASSERT_EQ(Gost2012HashUpdate(plain, message.data(), length), 0);
      ASSERT_EQ(Gost2012HashUpdate(other, message.data(), length), 0);
      // Stops at the first difference, since a broken path would otherwise report hundreds of
      // lengths.
      ASSERT_EQ(Finish(plain, bits), Finish(other, bits)) << bits << " bits, " << length << " bytes";
    }
  }
}

TEST(Gost2012Hash, WritesTheStandardsNumberLeastSignificantByteFirst) {
  Gost2012HashContext storage;
  Gost2012HashContext* context = Start(storage, 512, Path::Plain);
  const Bytes m1 = Text("012345678901234567890123456789012345678901234567890123456789012");
  // The expected value is given in printed form and reversed, which ties the byte order to the
  // standard and not just to the table of digests.
  ASSERT_EQ(Gost2012HashUpdate(context, m1.data(), m1.size()), 0);
  // H(M1) as the standard prints it.
  EXPECT_EQ(
      Finish(context, 512),
      FromPrintedNumber("486f64c1917879417fef082b3381a4e211c324f074654c38823a7b76f830ad00fa1fbae42b1285c0352f227524bc9a"
                        "b16254288dd6863dccd5b9f54a1ad0541b"));
}

TEST(Gost2012Hash, InitRefusesBadArguments) {
  Gost2012HashContext storage;
  Gost2012HashContext* context = nullptr;

  std::size_t size = 100;
  // Too little room gives -2 and the needed size is written back, so a caller can ask for the size
  // first. Null storage below is answered in the same way, even with a size that is large enough.
  EXPECT_EQ(Gost2012HashInit(&storage, &size, 256, &context), -2);
  EXPECT_EQ(size, GOST2012_HASH_CONTEXT_SIZE);
  size = sizeof storage;
  EXPECT_EQ(Gost2012HashInit(nullptr, &size, 256, &context), -2);
  EXPECT_EQ(size, GOST2012_HASH_CONTEXT_SIZE);

  // size holds the full context size again, so each of these refusals comes from the one bad
  // argument and gives -1, not -2.
  EXPECT_EQ(Gost2012HashInit(&storage, &size, 384, &context), -1);
  EXPECT_EQ(Gost2012HashInit(&storage, &size, 256, nullptr), -1);
  EXPECT_EQ(Gost2012HashInit(&storage, nullptr, 256, &context), -1);
  // None of the refused calls wrote to the caller's pointer.
  EXPECT_EQ(context, nullptr);
}

TEST(Gost2012Hash, UpdateAndFinalRefuseBadArguments) {
  Gost2012HashContext storage;
  Gost2012HashContext* context = Start(storage, 256, Path::Plain);
  // Larger than the 32 bytes a 256-bit digest needs, so the null checks below can't fail on size
  // instead.
  std::uint8_t digest[64] = {};

  EXPECT_EQ(Gost2012HashUpdate(nullptr, digest, 1), -1);
  EXPECT_EQ(Gost2012HashUpdate(context, nullptr, 1), -1);
  // A null pointer is fine when there are no bytes to read.
  EXPECT_EQ(Gost2012HashUpdate(context, nullptr, 0), 0);
  EXPECT_EQ(Gost2012HashFinal(nullptr, digest, sizeof digest), -1);
  EXPECT_EQ(Gost2012HashFinal(context, nullptr, sizeof digest), -1);
  // A short buffer gives -2, unlike the -1 for null, and must leave the context usable so that the
  // caller can try again.
  EXPECT_EQ(Gost2012HashFinal(context, digest, 16), -2);
  // The refusals left the state alone: still the digest of the empty message.
  EXPECT_EQ(Finish(context, 256), FromHex(Vectors()[0].digest));
}

TEST(Gost2012Hash, FinalWipesTheStateAndTheContextThenRefusesMoreWork) {
  Gost2012HashContext storage;
  Gost2012HashContext* context = Start(storage, 512, Path::Plain);
  const Bytes message = Pattern(100);
  ASSERT_EQ(Gost2012HashUpdate(context, message.data(), message.size()), 0);
  Finish(context, 512);

  const auto* raw = reinterpret_cast<const std::uint8_t*>(&storage);
  // The check runs from the start of the context up to blockFunction. A field holding message data
  // placed after that member would not be covered.
  EXPECT_TRUE(
      std::all_of(raw, raw + offsetof(Gost2012HashContext, blockFunction), [](std::uint8_t b) { return b == 0; }));
  std::uint8_t digest[64];
  // The finished context refuses further work with -1 and doesn't start a new message by itself.
  EXPECT_EQ(Gost2012HashUpdate(context, message.data(), message.size()), -1);
  EXPECT_EQ(Gost2012HashFinal(context, digest, sizeof digest), -1);
}

TEST(Gost2012Hash, InitChoosesTheFastestPairTheProcessorHas) {
  Gost2012HashContext storage;
  std::size_t size = sizeof storage;
  Gost2012HashContext* context = nullptr;
  ASSERT_EQ(Gost2012HashInit(&storage, &size, 256, &context), 0);
  // Asked in order from the fastest down, so a processor with both gets the Avx512 functions. The
  // check must follow the same order as init.
  if (truv::gost2012_hash::Avx512Available()) {
    EXPECT_EQ(context->blockFunction, &truv::gost2012_hash::Avx512Blocks);
    EXPECT_EQ(context->finishFunction, &truv::gost2012_hash::Avx512Finish);
  } else if (truv::gost2012_hash::SimdAvailable()) {
    EXPECT_EQ(context->blockFunction, &truv::gost2012_hash::SimdBlocks);
  } else {
    EXPECT_EQ(context->blockFunction, &truv::gost2012_hash::PlainBlocks);
  }
}

}  // namespace
