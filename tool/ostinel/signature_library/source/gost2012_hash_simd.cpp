// GOST R 34.11-2012 with the 512-bit values in four SSE2 registers. x86-64 has no use for MMX:
// its general registers are 64 bits wide and take the table lookups.

#include "gost2012_hash_paths.h"

#if defined(__x86_64__)

#include <signature_library/truv.h>
#include <emmintrin.h>

#include <cstring>

namespace truv::gost2012_hash {
namespace {

struct Value {
  __m128i part[4];
};

[[gnu::always_inline]] inline Value LoadValue(const void* bytes) {
  const auto* p = static_cast<const __m128i*>(bytes);
  return {{_mm_loadu_si128(p), _mm_loadu_si128(p + 1), _mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)}};
}

[[gnu::always_inline]] inline void StoreValue(void* bytes, const Value& value) {
  auto* p = static_cast<__m128i*>(bytes);
  for (int i = 0; i < 4; ++i) _mm_storeu_si128(p + i, value.part[i]);
}

[[gnu::always_inline]] inline Value Xor(const Value& a, const Value& b) {
  return {{_mm_xor_si128(a.part[0], b.part[0]), _mm_xor_si128(a.part[1], b.part[1]),
           _mm_xor_si128(a.part[2], b.part[2]), _mm_xor_si128(a.part[3], b.part[3])}};
}

// The lookups themselves go through general registers: gathering two entries into one XMM
// register costs a shuffle per entry, and that port, not the loads, becomes the limit.
// b is a 64-byte work area of the caller's, who wipes it.
[[gnu::always_inline]] inline Value Lps(const Value& in, std::uint8_t* b) {
  StoreValue(b, in);
  const auto& t = kLpsTables.entries;
  const auto column = [&](int j) {
    return static_cast<long long>(t[0][b[j]] ^ t[1][b[8 + j]] ^ t[2][b[16 + j]] ^ t[3][b[24 + j]] ^ t[4][b[32 + j]] ^
                                  t[5][b[40 + j]] ^ t[6][b[48 + j]] ^ t[7][b[56 + j]]);
  };
  // Straight from the registers: a 16-byte load of two 8-byte stores would stall on forwarding.
  Value out;
  for (int p = 0; p < 4; ++p) {
    out.part[p] = _mm_unpacklo_epi64(_mm_cvtsi64_si128(column(2 * p)), _mm_cvtsi64_si128(column(2 * p + 1)));
  }
  return out;
}

[[gnu::always_inline]] inline Value Compress(const Value& h, const Value& n, const Value& m, std::uint8_t* b) {
  Value k = Lps(Xor(h, n), b);
  Value t = m;
  for (int round = 0; round < 12; ++round) {
    t = Lps(Xor(k, t), b);
    k = Lps(Xor(k, LoadValue(kIterationConstants[round])), b);
  }
  return Xor(Xor(t, k), Xor(h, m));
}

// 512-bit addition on the context's bytes: SSE2 has no carry between lanes.
inline void Add(std::uint8_t* sumBytes, const std::uint8_t* addendBytes) {
  std::uint64_t sum[8], addend[8];
  std::memcpy(sum, sumBytes, 64);
  std::memcpy(addend, addendBytes, 64);
  Add512(sum, addend);
  std::memcpy(sumBytes, sum, 64);
}

inline void AddSmall(std::uint8_t* sumBytes, std::uint64_t value) {
  std::uint8_t addend[64] = {};
  std::memcpy(addend, &value, sizeof value);
  Add(sumBytes, addend);
}

inline void ClearRegisters() {
#if defined(__x86_64__)
  asm volatile(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#endif
}

}  // namespace

void SimdBlocks(Gost2012HashContext* context, const std::uint8_t* data, std::size_t blocks) {
  // On the stack, not in the context: bytes written through a pointer into the context would make
  // the compiler reload the context's values after every store.
  alignas(16) std::uint8_t work[64];
  Value h = LoadValue(context->h);
  for (std::size_t b = 0; b < blocks; ++b, data += 64) {
    const Value m = LoadValue(data);
    h = Compress(h, LoadValue(context->n), m, work);
    AddSmall(context->n, 512);
    Add(context->sigma, data);
  }
  StoreValue(context->h, h);
  TRUV_Wipe(work, 64);
  ClearRegisters();
}

void SimdFinish(Gost2012HashContext* context) {
  PadBuffer(context);
  const Value zero = {{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()}};
  Value h = Compress(LoadValue(context->h), LoadValue(context->n), LoadValue(context->buffer), context->scratch[0]);
  AddSmall(context->n, 8ULL * context->buffered);
  Add(context->sigma, context->buffer);
  h = Compress(h, zero, LoadValue(context->n), context->scratch[0]);
  h = Compress(h, zero, LoadValue(context->sigma), context->scratch[0]);
  StoreValue(context->h, h);
  ClearRegisters();
}

}  // namespace truv::gost2012_hash

#endif
