/*
 * Runs multi-word arithmetic through identities with known answers: m-1 squared is 1, a sum less
 * one term gives the other, a number times its inverse is 1, and quotient times divisor plus
 * remainder gives back the dividend. ModularTest holds the generator and the scratch area, and its
 * tests run once per entry of kModuli, so each reduction kind meets the same checks. Numbers are
 * arrays of 64-bit words, lowest word first. The modular calls and LongDivide return 1 on success.
 */
#include "multiprecision.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

struct Modulus {
  const char* name;
  std::size_t words;
  // Must fit the shape of m: kMpReduceFullMinus goes with values just under 2^(64*words),
  // kMpReduceHalfPlus with values just over half of that.
  int kind;
  // Lowest word first, zero-filled to the end. 2^255+3225 has 0xc99 = 3225 in word 0 and bit 63 of
  // word 3 set, as 3*64+63 = 255.
  MpWord m[kMpMaxWords];
};

// The special primes of the supported curves, and general odd moduli of both sizes.
const Modulus kModuli[] = {
    {"2^256-617", 4, kMpReduceFullMinus, {0xfffffffffffffd97ULL, ~0ULL, ~0ULL, ~0ULL}},
    {"2^255+3225", 4, kMpReduceHalfPlus, {0xc99ULL, 0, 0, 0x8000000000000000ULL}},
    {"2^255+1073", 4, kMpReduceHalfPlus, {0x431ULL, 0, 0, 0x8000000000000000ULL}},
    {"set 3 p", 4, kMpReduceGeneral,
     {0x7998f7b9022d759bULL, 0xcf846e86789051d3ULL, 0xab1ec85e6b41c8aaULL, 0x9b9f605f5a858107ULL}},
    {"2^512-569", 8, kMpReduceFullMinus, {0xfffffffffffffdc7ULL, ~0ULL, ~0ULL, ~0ULL, ~0ULL, ~0ULL, ~0ULL, ~0ULL}},
    {"2^511+111", 8, kMpReduceHalfPlus, {0x6fULL, 0, 0, 0, 0, 0, 0, 0x8000000000000000ULL}},
    {"512-bit odd", 8, kMpReduceGeneral,
     {0x1664bbf528be6373ULL, 0x35b8336fac224dd8ULL, 0x0458047e80e4546dULL, 0xf1d852741af4704aULL,
      0xd4eb7c09b5d2d15dULL, 0x922b14b2ffb90f04ULL, 0x550d267b6b2fee80ULL, 0x4531acd1fe0023c7ULL}},
};

class ModularTest : public ::testing::TestWithParam<Modulus> {
 protected:
  // A random number below m.
  void Random(MpWord* out) {
    const Modulus& mod = GetParam();
    do {
      for (std::size_t i = 0; i < mod.words; ++i) out[i] = rng_();
      // Clears the bits above the highest bit of m, so fewer draws are rejected: a top word of
      // 0x4531... gives the mask 0x67b9..., which drops bit 63. Zero can still come out.
      out[mod.words - 1] &= mod.m[mod.words - 1] | (mod.m[mod.words - 1] >> 1);
    } while (MpCompare(out, mod.m, mod.words) >= 0);
  }
  std::vector<MpWord> Minus(MpWord value) {
    const Modulus& mod = GetParam();
    std::vector<MpWord> out(mod.m, mod.m + mod.words);
    MpWord small[kMpMaxWords] = {value};
    MpSub(out.data(), out.data(), small, mod.words);
    return out;
  }

  // The seed is fixed and each test gets a new fixture, so a failing round comes back with the
  // same numbers.
  std::mt19937_64 rng_{20260412};
  MpScratch scratch_{};
};

TEST_P(ModularTest, AdditionAndSubtractionWrapAtTheModulus) {
  const Modulus& mod = GetParam();
  const std::size_t bytes = mod.words * 8;
  const auto top = Minus(1);
  MpWord out[kMpMaxWords];
  // (m-1)+(m-1) = 2m-2, which is m-2 after one subtraction of m. For each modulus but the last the
  // raw sum overflows the words, so the carry has to count.
  ASSERT_EQ(ModAdd(out, top.data(), top.data(), mod.m, bytes), 1);
  EXPECT_EQ(std::vector<MpWord>(out, out + mod.words), Minus(2));
  const MpWord zero[kMpMaxWords] = {};
  const MpWord one[kMpMaxWords] = {1};
  ASSERT_EQ(ModSub(out, zero, one, mod.m, bytes), 1);
  EXPECT_EQ(std::vector<MpWord>(out, out + mod.words), top);
  for (int round = 0; round < 200; ++round) {
    MpWord a[kMpMaxWords], b[kMpMaxWords], sum[kMpMaxWords], back[kMpMaxWords];
    Random(a);
    Random(b);
    ASSERT_EQ(ModAdd(sum, a, b, mod.m, bytes), 1);
    // Needed besides the round trip: an unreduced a+b would also give a back when b is subtracted.
    ASSERT_LT(MpCompare(sum, mod.m, mod.words), 0);
    ASSERT_EQ(ModSub(back, sum, b, mod.m, bytes), 1);
    ASSERT_EQ(MpCompare(back, a, mod.words), 0);
  }
}

TEST_P(ModularTest, MultiplicationAgreesWithLongDivision) {
  const Modulus& mod = GetParam();
  const std::size_t bytes = mod.words * 8;
  const auto top = Minus(1);
  MpWord out[kMpMaxWords];
  ASSERT_EQ(ModMul(out, top.data(), top.data(), mod.m, bytes, mod.kind, &scratch_), 1);
  const MpWord one[kMpMaxWords] = {1};
  EXPECT_EQ(MpCompare(out, one, mod.words), 0);
  for (int round = 0; round < 300; ++round) {
    MpWord a[kMpMaxWords], b[kMpMaxWords], fast[kMpMaxWords], general[kMpMaxWords];
    Random(a);
    Random(b);
    // Every third round uses the largest factor, m-1, which random draws would hardly reach.
    if (round % 3 == 0) std::memcpy(a, top.data(), mod.words * 8);
    ASSERT_EQ(ModMul(fast, a, b, mod.m, bytes, mod.kind, &scratch_), 1);
    ASSERT_EQ(ModMul(general, a, b, mod.m, bytes, kMpReduceGeneral, &scratch_), 1);
    ASSERT_EQ(MpCompare(fast, general, mod.words), 0) << mod.name << " round " << round;
    // (a*b) = quotient*m + remainder, remainder below m
    MpWord product[2 * kMpMaxWords], quotient[2 * kMpMaxWords], check[4 * kMpMaxWords] = {};
    MpMul(product, a, b, mod.words);
    MpWord remainder[kMpMaxWords];
    ASSERT_EQ(LongDivide(quotient, remainder, product, 2 * mod.words, mod.m, mod.words, &scratch_), 1);
    // MpMul takes two factors of one length, so the modulus is widened with zeros to the length of
    // the quotient.
    MpWord padded[2 * kMpMaxWords] = {};
    std::memcpy(padded, mod.m, mod.words * 8);
    MpMul(check, quotient, padded, 2 * mod.words);
    MpWord extended[4 * kMpMaxWords] = {};
    std::memcpy(extended, remainder, mod.words * 8);
    MpAdd(check, check, extended, 2 * mod.words);
    ASSERT_EQ(MpCompare(check, product, 2 * mod.words), 0);
  }
  // Refused input returns 0: here a reduction kind of 3, then a length of 48 bytes where the
  // moduli have 32 or 64.
  EXPECT_EQ(ModMul(out, one, one, mod.m, bytes, 3, &scratch_), 0);
  EXPECT_EQ(ModMul(out, one, one, mod.m, 48, mod.kind, &scratch_), 0);
}

TEST_P(ModularTest, InverseUndoesMultiplication) {
  const Modulus& mod = GetParam();
  const std::size_t bytes = mod.words * 8;
  MpWord one[kMpMaxWords] = {1};
  MpWord out[kMpMaxWords];
  // The length is in words here, while ModMul takes bytes.
  ASSERT_EQ(ModInverse(out, one, mod.m, mod.words, mod.kind, &scratch_), 1);
  EXPECT_EQ(MpCompare(out, one, mod.words), 0);
  const auto top = Minus(1);
  // m-1 is its own inverse, because (m-1)*(m-1) leaves 1.
  ASSERT_EQ(ModInverse(out, top.data(), mod.m, mod.words, mod.kind, &scratch_), 1);
  EXPECT_EQ(std::vector<MpWord>(out, out + mod.words), top);
  const MpWord zero[kMpMaxWords] = {};
  EXPECT_EQ(ModInverse(out, zero, mod.m, mod.words, mod.kind, &scratch_), 0);
  for (int round = 0; round < 50; ++round) {
    MpWord a[kMpMaxWords], product[kMpMaxWords];
    Random(a);
    // Zero has no inverse, and the call above refuses it.
    if (MpIsZero(a, mod.words)) continue;
    ASSERT_EQ(ModInverse(out, a, mod.m, mod.words, mod.kind, &scratch_), 1);
    ASSERT_EQ(ModMul(product, a, out, mod.m, bytes, mod.kind, &scratch_), 1);
    ASSERT_EQ(MpCompare(product, one, mod.words), 0) << mod.name << " round " << round;
  }
}

// Without a name function the instances are numbered 0 to 6 in table order, so the messages above
// print mod.name.
INSTANTIATE_TEST_SUITE_P(Moduli, ModularTest, ::testing::ValuesIn(kModuli));

TEST(Multiprecision, LittleEndianBytesAreTheNumber) {
  std::uint8_t bytes[32] = {};
  // Byte 31 is the top byte of word 3, so 0x80 there is 2^255. The plain copy gives this on a
  // little-endian machine.
  bytes[31] = 0x80;
  MpWord number[4];
  std::memcpy(number, bytes, sizeof(bytes));
  const MpWord expected[4] = {0, 0, 0, 0x8000000000000000ULL};
  EXPECT_EQ(MpCompare(number, expected, 4), 0);
}

TEST(Multiprecision, LongDivisionByOneWordAndBySmallerDividends) {
  MpScratch scratch{};
  const MpWord dividend[8] = {5, 0, 0, 0, 0, 0, 0, 1};
  // Three zero words lead the divisor, so its real length is one word although 4 is passed.
  const MpWord divisor[4] = {3, 0, 0, 0};
  MpWord quotient[8], remainder[4];
  ASSERT_EQ(LongDivide(quotient, remainder, dividend, 8, divisor, 4, &scratch), 1);
  // 2^448 + 5 = 3 * q + r; 2^448 = 1 (mod 3), so r = 0
  EXPECT_EQ(remainder[0], 0u);
  const MpWord small[4] = {7, 0, 0, 0};
  const MpWord big[4] = {1, 2, 3, 4};
  // A dividend below the divisor comes back whole as the remainder, with quotient 0.
  ASSERT_EQ(LongDivide(quotient, remainder, small, 4, big, 4, &scratch), 1);
  EXPECT_EQ(remainder[0], 7u);
  EXPECT_TRUE(MpIsZero(quotient, 4));
  const MpWord zero[4] = {};
  EXPECT_EQ(LongDivide(quotient, remainder, small, 4, zero, 4, &scratch), 0);
}

} // namespace
