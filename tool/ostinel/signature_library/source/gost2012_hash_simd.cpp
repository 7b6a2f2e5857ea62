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

// Input words whose bytes are read back from memory; the others give them up by shifts in a
// general register. All from memory ran a fifth slower than the plain path, three, five or six
// words also lost; four matched it. Gathering entries in XMM registers would cost a shuffle each.
constexpr int kWordsFromMemory = 4;
constexpr std::size_t kWorkBytes = 16 * ((kWordsFromMemory + 1) / 2);

// b is a work area of the caller's of kWorkBytes, which the caller wipes.
[[gnu::always_inline]] inline Value Lps(const Value& in, std::uint8_t* b) {
  const auto& t = kLpsTables.entries;
  for (int p = 0; p < (kWordsFromMemory + 1) / 2; ++p) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 16 * p), in.part[p]);
  }
  // Without it g++ forwards the stores to the byte loads as vector extracts, each through a
  // stack copy of its own.
  asm volatile("" ::: "memory");
  std::uint64_t w[8];
  for (int i = kWordsFromMemory; i < 8; ++i) {
    const __m128i part = in.part[i / 2];
    w[i] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(i % 2 == 0 ? part : _mm_unpackhi_epi64(part, part)));
  }
  std::uint64_t out[8];
  for (int j = 0; j < 8; j += 2) {
    std::uint64_t low = 0, high = 0;
    for (int i = 0; i < kWordsFromMemory; ++i) {
      low ^= t[i][b[8 * i + j]];
      high ^= t[i][b[8 * i + j + 1]];
    }
    for (int i = kWordsFromMemory; i < 8; ++i) {
      low ^= t[i][w[i] & 0xff];
      high ^= t[i][(w[i] >> 8) & 0xff];
      w[i] >>= 16;
      // Shifted in place: g++ would otherwise shift a fresh copy for every byte.
      asm("" : "+r"(w[i]));
    }
    out[j] = low;
    out[j + 1] = high;
  }
  Value result;
  for (int p = 0; p < 4; ++p) {
    result.part[p] = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(out[2 * p])),
                                        _mm_cvtsi64_si128(static_cast<long long>(out[2 * p + 1])));
  }
  return result;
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

// All sixteen: the compiler keeps the state in any of them.
inline void ClearRegisters() {
  asm volatile(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
      "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
            "xmm12", "xmm13", "xmm14", "xmm15");
}

constexpr std::uint64_t kZero[8] = {};

}  // namespace

void SimdBlocks(Gost2012HashContext* context, const std::uint8_t* data, std::size_t blocks) {
  // N, the sum and the work area on the stack: stores through a pointer into the context would
  // make the compiler reload the context's values after every one.
  alignas(16) std::uint8_t work[kWorkBytes];
  std::uint64_t n[8], sigma[8], m[8];
  std::memcpy(n, context->n, 64);
  std::memcpy(sigma, context->sigma, 64);
  Value h = LoadValue(context->h);
  for (std::size_t b = 0; b < blocks; ++b, data += 64) {
    std::memcpy(m, data, 64);
    h = Compress(h, LoadValue(n), LoadValue(m), work);
    AddSmall(n, 512);
    Add512(sigma, m);
  }
  StoreValue(context->h, h);
  std::memcpy(context->n, n, 64);
  std::memcpy(context->sigma, sigma, 64);
  TRUV_Wipe(work, sizeof work);
  TRUV_Wipe(m, sizeof m);
  ClearRegisters();
}

void SimdFinish(Gost2012HashContext* context) {
  PadBuffer(context);
  static_assert(kWorkBytes <= sizeof context->scratch[0]);
  std::uint8_t* work = context->scratch[0];
  std::uint64_t n[8], sigma[8], m[8];
  std::memcpy(n, context->n, 64);
  std::memcpy(sigma, context->sigma, 64);
  std::memcpy(m, context->buffer, 64);
  Value h = Compress(LoadValue(context->h), LoadValue(n), LoadValue(m), work);
  AddSmall(n, 8ULL * context->buffered);
  Add512(sigma, m);
  h = Compress(h, LoadValue(kZero), LoadValue(n), work);
  h = Compress(h, LoadValue(kZero), LoadValue(sigma), work);
  StoreValue(context->h, h);
  TRUV_Wipe(m, sizeof m);
  TRUV_Wipe(sigma, sizeof sigma);
  ClearRegisters();
}

}  // namespace truv::gost2012_hash

#endif
