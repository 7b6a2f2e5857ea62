// GOST R 34.11-2012 with each 512-bit value in one AVX-512 register and no table lookups in
// memory: the substitution is four 64-byte shuffles, the linear map 64 GFNI 8x8 bit-matrix products,
// eight at a time. The values are kept transposed (register byte 8j + i holds byte j of word i), so
// that the transposition of LPS folds into the shuffles that line the bytes up for the products.

#include "gost2012_hash_paths.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <immintrin.h>
#include <signature_library/truv.h>

#include <cstring>

#define TRUV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni")))

namespace truv::gost2012_hash {
namespace {

TRUV_AVX512 inline __m512i Load(const void* bytes) { return _mm512_loadu_si512(bytes); }

// g++ 12's unmasked form reads an uninitialised value and fails -Werror; all ones compiles the same.
TRUV_AVX512 inline __m512i Permute(const std::uint8_t* indexes, __m512i value) {
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, Load(indexes), value);
}

TRUV_AVX512 inline __m512i Transpose(__m512i value) { return Permute(kAvx512Tables.transpose, value); }

// Input and output transposed.
[[gnu::always_inline]] TRUV_AVX512 inline __m512i Lps(__m512i in) {
  const auto& tables = kAvx512Tables;
  const __m512i low = _mm512_permutex2var_epi8(Load(tables.pi[0]), in, Load(tables.pi[1]));
  const __m512i high = _mm512_permutex2var_epi8(Load(tables.pi[2]), in, Load(tables.pi[3]));
  const __m512i s = _mm512_mask_blend_epi8(_mm512_movepi8_mask(in), low, high);
  __m512i out[8];
  // Unrolled at -O2 too, or the products go through memory.
#pragma GCC unroll 8
  for (int d = 0; d < 8; ++d) {
    out[d] = _mm512_gf2p8affine_epi64_epi8(Permute(tables.gather[d], s),
                                           Load(tables.matrices[d]), 0);
  }
  return _mm512_xor_si512(_mm512_xor_si512(_mm512_xor_si512(out[0], out[1]), _mm512_xor_si512(out[2], out[3])),
                          _mm512_xor_si512(_mm512_xor_si512(out[4], out[5]), _mm512_xor_si512(out[6], out[7])));
}

// All transposed.
[[gnu::always_inline]] TRUV_AVX512 inline __m512i Compress(__m512i h, __m512i n, __m512i m) {
  __m512i k = Lps(_mm512_xor_si512(h, n));
  __m512i t = m;
  // Unrolled at -O2 too: the constants then come straight from the table.
#pragma GCC unroll 12
  for (int round = 0; round < 12; ++round) {
    t = Lps(_mm512_xor_si512(k, t));
    k = Lps(_mm512_xor_si512(k, Load(kAvx512Tables.constants[round])));
  }
  return _mm512_xor_si512(_mm512_xor_si512(t, k), _mm512_xor_si512(h, m));
}

// All 32: the compiler keeps the state in any of them. vzeroall clears the first sixteen whole.
TRUV_AVX512 inline void ClearRegisters() {
  asm volatile(
      "vzeroall\n\t"
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
            "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
            "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

}  // namespace

bool Avx512Available() {
  // Asked once per process, as SimdAvailable does.
  static const bool available = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & (1U << 27)) == 0) return false;  // OSXSAVE
    // The system saves the vector state and all of the AVX-512 registers.
    unsigned xcr0 = 0, xcr0High = 0;
    asm("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if ((xcr0 & 0xE6U) != 0xE6U) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    // AVX512F and AVX512BW; AVX512VBMI and GFNI.
    return (ebx & ((1U << 16) | (1U << 30))) == ((1U << 16) | (1U << 30)) &&
           (ecx & ((1U << 1) | (1U << 8))) == ((1U << 1) | (1U << 8));
  }();
  return available;
}

TRUV_AVX512 void Avx512Blocks(Gost2012HashContext* context, const std::uint8_t* data, std::size_t blocks) {
  std::uint64_t n[8], sigma[8], m[8];
  std::memcpy(n, context->n, 64);
  std::memcpy(sigma, context->sigma, 64);
  __m512i h = Transpose(Load(context->h));
  for (std::size_t b = 0; b < blocks; ++b, data += 64) {
    std::memcpy(m, data, 64);
    h = Compress(h, Transpose(Load(n)), Transpose(Load(m)));
    AddSmall(n, 512);
    Add512(sigma, m);
  }
  _mm512_storeu_si512(context->h, Transpose(h));
  std::memcpy(context->n, n, 64);
  std::memcpy(context->sigma, sigma, 64);
  TRUV_Wipe(m, sizeof m);
  ClearRegisters();
}

TRUV_AVX512 void Avx512Finish(Gost2012HashContext* context) {
  PadBuffer(context);
  std::uint64_t n[8], sigma[8], m[8];
  std::memcpy(n, context->n, 64);
  std::memcpy(sigma, context->sigma, 64);
  std::memcpy(m, context->buffer, 64);
  const __m512i zero = _mm512_setzero_si512();
  __m512i h = Compress(Transpose(Load(context->h)), Transpose(Load(n)), Transpose(Load(m)));
  AddSmall(n, 8ULL * context->buffered);
  Add512(sigma, m);
  h = Compress(h, zero, Transpose(Load(n)));
  h = Compress(h, zero, Transpose(Load(sigma)));
  _mm512_storeu_si512(context->h, Transpose(h));
  TRUV_Wipe(m, sizeof m);
  TRUV_Wipe(sigma, sizeof sigma);
  ClearRegisters();
}

}  // namespace truv::gost2012_hash

#endif
