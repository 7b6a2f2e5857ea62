#pragma once

// Unsigned multi-precision arithmetic on 64-bit words, least significant word first, for 256- and
// 512-bit numbers. Nothing here allocates: work space comes from the caller's MpScratch.

#include <cstddef>
#include <cstdint>

using MpWord = std::uint64_t;

inline constexpr std::size_t kMpMaxWords = 8;

// Reduction kinds of a modulus m of w bits.
inline constexpr int kMpReduceHalfPlus = 1;  // m = 2^(w-1) + c
inline constexpr int kMpReduceFullMinus = 2; // m = 2^w - c
inline constexpr int kMpReduceGeneral = 4;   // any odd m, by long division

struct MpScratch {
  MpWord dividend[2 * kMpMaxWords + 1];
  MpWord divisor[kMpMaxWords];
  MpWord quotient[2 * kMpMaxWords];
  MpWord product[2 * kMpMaxWords];
  MpWord inverse[6][kMpMaxWords];
};

// Word primitives.
MpWord MpAddWord(MpWord a, MpWord b, MpWord carryIn, MpWord* carryOut) noexcept;
MpWord MpSubWord(MpWord a, MpWord b, MpWord borrowIn, MpWord* borrowOut) noexcept;
void MpMulWord(MpWord a, MpWord b, MpWord* high, MpWord* low) noexcept;
// 128 by 64 bits; the quotient must fit a word (high < divisor), divisor not 0.
MpWord MpDivWord(MpWord high, MpWord low, MpWord divisor, MpWord* remainder) noexcept;

// n-word operations; results may alias the inputs.
MpWord MpAdd(MpWord* out, const MpWord* a, const MpWord* b, std::size_t n) noexcept;
MpWord MpSub(MpWord* out, const MpWord* a, const MpWord* b, std::size_t n) noexcept;
MpWord MpAddSmall(MpWord* a, MpWord value, std::size_t n) noexcept;
// out has n + 1 words.
void MpScale(MpWord* out, const MpWord* a, MpWord factor, std::size_t n) noexcept;
// out has 2n words and must not alias a or b.
void MpMul(MpWord* out, const MpWord* a, const MpWord* b, std::size_t n) noexcept;
int MpCompare(const MpWord* a, const MpWord* b, std::size_t n) noexcept;
bool MpIsZero(const MpWord* a, std::size_t n) noexcept;
// out has n + 1 words; bits 0 to 63.
void MpShiftLeft(MpWord* out, const MpWord* a, unsigned bits, std::size_t n) noexcept;

// Unsigned division: dividend of up to 16 words, divisor of up to 8 (not 0). The quotient
// (dividendWords words, may be null) and remainder (divisorWords words) must not alias the inputs.
int LongDivide(MpWord* quotient, MpWord* remainder, const MpWord* dividend, std::size_t dividendWords,
               const MpWord* divisor, std::size_t divisorWords, MpScratch* scratch) noexcept;

// Modular operations for 32- or 64-byte numbers below m; 1 on success, 0 on failure.
int ModAdd(MpWord* out, const MpWord* a, const MpWord* b, const MpWord* m, std::size_t lengthBytes) noexcept;
int ModSub(MpWord* out, const MpWord* a, const MpWord* b, const MpWord* m, std::size_t lengthBytes) noexcept;
int ModMul(MpWord* out, const MpWord* a, const MpWord* b, const MpWord* m, std::size_t lengthBytes, int kind,
           MpScratch* scratch) noexcept;
int ModInverse(MpWord* out, const MpWord* a, const MpWord* m, std::size_t words, int kind,
               MpScratch* scratch) noexcept;
