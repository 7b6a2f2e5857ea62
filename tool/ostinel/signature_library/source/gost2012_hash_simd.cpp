// GOST R 34.11-2012 with the 512-bit values in four SSE2 registers. x86-64 has no use for MMX:
// its general registers are 64 bits wide and take the table lookups.

#include "gost2012_hash_paths.h"

#if defined(__x86_64__)

#include <emmintrin.h>
#include <signature_library/truv.h>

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

static_assert(sizeof kLpsTables.entries[0] == 2048, "the lookups below step 2048 bytes from table to table");

// Output words J and J + 1 of LPS. The index bytes of words 0 and 1 are read back from the work
// area, words 2 to 7 give theirs up by shifts, 4 to 7 two at a time through the high-byte
// registers: the load ports and the arithmetic ones stay about equally busy. In assembly because
// g++ scheduled the C++ form so differently at -O2 and -O3 that one ran at half the other's speed.
template <int J>
[[gnu::always_inline]] inline void ColumnPair(std::uint64_t& low, std::uint64_t& high, std::uint64_t& w2,
                                              std::uint64_t& w3, std::uint64_t& w4, std::uint64_t& w5,
                                              std::uint64_t& w6, std::uint64_t& w7, const std::uint8_t* b,
                                              const std::uint64_t* t) {
  asm("movzbl %c[b0](%[b]), %%esi\n\t"
      "movzbl %c[b1](%[b]), %%edi\n\t"
      "movq (%[t],%%rsi,8), %[low]\n\t"
      "movq (%[t],%%rdi,8), %[high]\n\t"
      "movzbl %c[b2](%[b]), %%esi\n\t"
      "movzbl %c[b3](%[b]), %%edi\n\t"
      "xorq 2048(%[t],%%rsi,8), %[low]\n\t"
      "xorq 2048(%[t],%%rdi,8), %[high]\n\t"
      "movzbl %b[w2], %%esi\n\t"
      "shrq $8, %[w2]\n\t"
      "movzbl %b[w2], %%edi\n\t"
      "shrq $8, %[w2]\n\t"
      "xorq 4096(%[t],%%rsi,8), %[low]\n\t"
      "xorq 4096(%[t],%%rdi,8), %[high]\n\t"
      "movzbl %b[w3], %%esi\n\t"
      "shrq $8, %[w3]\n\t"
      "movzbl %b[w3], %%edi\n\t"
      "shrq $8, %[w3]\n\t"
      "xorq 6144(%[t],%%rsi,8), %[low]\n\t"
      "xorq 6144(%[t],%%rdi,8), %[high]\n\t"
      "movzbl %%al, %%esi\n\t"
      "movzbl %%ah, %%edi\n\t"
      "shrq $16, %%rax\n\t"
      "xorq 8192(%[t],%%rsi,8), %[low]\n\t"
      "xorq 8192(%[t],%%rdi,8), %[high]\n\t"
      "movzbl %%bl, %%esi\n\t"
      "movzbl %%bh, %%edi\n\t"
      "shrq $16, %%rbx\n\t"
      "xorq 10240(%[t],%%rsi,8), %[low]\n\t"
      "xorq 10240(%[t],%%rdi,8), %[high]\n\t"
      "movzbl %%cl, %%esi\n\t"
      "movzbl %%ch, %%edi\n\t"
      "shrq $16, %%rcx\n\t"
      "xorq 12288(%[t],%%rsi,8), %[low]\n\t"
      "xorq 12288(%[t],%%rdi,8), %[high]\n\t"
      "movzbl %%dl, %%esi\n\t"
      "movzbl %%dh, %%edi\n\t"
      "shrq $16, %%rdx\n\t"
      "xorq 14336(%[t],%%rsi,8), %[low]\n\t"
      "xorq 14336(%[t],%%rdi,8), %[high]"
      : [low] "=&r"(low), [high] "=&r"(high), [w2] "+r"(w2), [w3] "+r"(w3), "+a"(w4), "+b"(w5), "+c"(w6), "+d"(w7)
      : [b] "r"(b), [t] "r"(t), [b0] "i"(J), [b1] "i"(J + 1), [b2] "i"(8 + J), [b3] "i"(9 + J),
        "m"(*reinterpret_cast<const std::uint8_t(*)[16]>(b))
      : "rsi", "rdi", "cc");
}

constexpr std::size_t kWorkBytes = 16;

// b is a work area of the caller's of kWorkBytes, which the caller wipes.
[[gnu::always_inline]] inline Value Lps(const Value& in, std::uint8_t* b) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b), in.part[0]);
  const auto word = [&](int i) {
    const __m128i part = in.part[i / 2];
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(i % 2 == 0 ? part : _mm_unpackhi_epi64(part, part)));
  };
  std::uint64_t w2 = word(2), w3 = word(3), w4 = word(4), w5 = word(5), w6 = word(6), w7 = word(7);
  const std::uint64_t* t = &kLpsTables.entries[0][0];
  std::uint64_t out[8];
  ColumnPair<0>(out[0], out[1], w2, w3, w4, w5, w6, w7, b, t);
  ColumnPair<2>(out[2], out[3], w2, w3, w4, w5, w6, w7, b, t);
  ColumnPair<4>(out[4], out[5], w2, w3, w4, w5, w6, w7, b, t);
  ColumnPair<6>(out[6], out[7], w2, w3, w4, w5, w6, w7, b, t);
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
  // Unrolled at -O2 too: the constants then come straight from the table.
#pragma GCC unroll 12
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
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
            "xmm13", "xmm14", "xmm15");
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
