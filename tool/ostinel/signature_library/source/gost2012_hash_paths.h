#pragma once

// The two implementations of the block and finish functions, and the tables they share.

#include <signature_library/gost2012_hash.h>

#include <cstdint>

namespace truv::gost2012_hash {

// Entry j of table i: byte value j at byte position i of a column, through the substitution, the
// transposition and the linear map.
struct LpsTables {
  std::uint64_t entries[8][256];
};
extern const LpsTables kLpsTables;
// The iteration constants C1 to C12 as eight 64-bit words each, least significant first.
extern const std::uint64_t kIterationConstants[12][8];

// The AVX-512 path's constants. A transposed value has byte j of word i at byte 8j + i.
struct Avx512Tables {
  // The substitution in four pieces of 64 bytes.
  std::uint8_t pi[4][64];
  // Byte indexes that transpose a value (the transposition is its own inverse).
  std::uint8_t transpose[64];
  // Byte indexes that put byte (l + d) % 8 of every column of a transposed value at byte j of
  // word l, for the products with matrices[d].
  std::uint8_t gather[8][64];
  // Word l of matrices[d]: the linear map's 8x8 block from column byte (l + d) % 8 to result byte
  // l, as the GFNI affine instruction takes it.
  std::uint64_t matrices[8][8];
  // kIterationConstants transposed.
  std::uint8_t constants[12][64];
};
extern const Avx512Tables kAvx512Tables;

void PlainBlocks(Gost2012HashContext* context, const std::uint8_t* data, std::size_t blocks);
void PlainFinish(Gost2012HashContext* context);

bool SimdAvailable();
void SimdBlocks(Gost2012HashContext* context, const std::uint8_t* data, std::size_t blocks);
void SimdFinish(Gost2012HashContext* context);

// AVX-512 with VBMI and GFNI.
bool Avx512Available();
void Avx512Blocks(Gost2012HashContext* context, const std::uint8_t* data, std::size_t blocks);
void Avx512Finish(Gost2012HashContext* context);

enum class Path { Plain, Simd, Avx512 };

// Installs one pair on an initialised context whatever the processor has; false when the vector
// pair asked for is not built here or the processor lacks it. For tests and the benchmark.
bool SelectPath(Gost2012HashContext* context, Path path);

// sum += addend modulo 2^512, both as eight 64-bit words, least significant first.
inline void Add512(std::uint64_t* sum, const std::uint64_t* addend) {
  unsigned carry = 0;
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t partial = sum[i] + addend[i];
    const unsigned overflow = partial < addend[i] ? 1U : 0U;
    sum[i] = partial + carry;
    carry = overflow | (sum[i] < partial ? 1U : 0U);
  }
}

// sum += addend modulo 2^512, the carry running through all eight words.
inline void AddSmall(std::uint64_t* sum, std::uint64_t addend) {
  for (int i = 0; i < 8 && addend != 0; ++i) {
    sum[i] += addend;
    addend = sum[i] < addend ? 1 : 0;
  }
}

// Pads the buffer into a block in place: data bytes, 0x01, zeros.
void PadBuffer(Gost2012HashContext* context);

}  // namespace truv::gost2012_hash
