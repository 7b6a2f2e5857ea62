// GOST R 34.11-2012: init, streaming update and final over either implementation, and the plain
// 64-bit table implementation.

#include <signature_library/truv.h>
#include <signature_library/gost2012_hash.h>

#include "gost2012_hash_paths.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Turns a byte stream into a 256- or 512-bit digest in a context that the caller supplies. Init
// clears the context and installs a matching block and finish function; Update cuts the input into
// 64-byte blocks for the first; Final lets the second pad the rest and mix in length and sum, then
// copies the digest out and wipes the context. The chaining value h, bit count n and block sum
// sigma stay in the context between calls, in one layout for every implementation. The lookup
// tables of all implementations are computed at compile time from a single substitution and a
// single matrix.
static_assert(std::endian::native == std::endian::little,
              "the context's 512-bit values are read as native 64-bit words");

namespace truv::gost2012_hash {
namespace {

// Indexed by the input byte. Both table builders below read it, so a change here reaches the
// 64-bit, SSE2 and AVX-512 implementations together. kPi[0] is 252, so even a zero byte selects a
// nonzero pattern of matrix rows.
constexpr std::array<std::uint8_t, 256> kPi = {
    252, 238, 221, 17,  207, 110, 49,  22,  251, 196, 250, 218, 35,  197, 4,   77,  233, 119, 240, 219, 147, 46,
    153, 186, 23,  54,  241, 187, 20,  205, 95,  193, 249, 24,  101, 90,  226, 92,  239, 33,  129, 28,  60,  66,
    139, 1,   142, 79,  5,   132, 2,   174, 227, 106, 143, 160, 6,   11,  237, 152, 127, 212, 211, 31,  235, 52,
    44,  81,  234, 200, 72,  171, 242, 42,  104, 162, 253, 58,  206, 204, 181, 112, 14,  86,  8,   12,  118, 18,
    191, 114, 19,  71,  156, 183, 93,  135, 21,  161, 150, 41,  16,  123, 154, 199, 243, 145, 120, 111, 157, 158,
    178, 177, 50,  117, 25,  61,  255, 53,  138, 126, 109, 84,  198, 128, 195, 189, 13,  87,  223, 245, 36,  169,
    62,  168, 67,  201, 215, 121, 214, 246, 124, 34,  185, 3,   224, 15,  236, 222, 122, 148, 176, 188, 220, 232,
    40,  80,  78,  51,  10,  74,  167, 151, 96,  115, 30,  0,   98,  68,  26,  184, 56,  130, 100, 159, 38,  65,
    173, 69,  70,  146, 39,  94,  85,  47,  140, 163, 165, 125, 105, 213, 149, 59,  7,   88,  179, 64,  134, 172,
    29,  247, 48,  55,  107, 228, 136, 217, 231, 137, 225, 27,  131, 73,  76,  63,  248, 254, 141, 83,  170, 144,
    202, 216, 133, 97,  32,  113, 103, 164, 45,  43,  9,   91,  203, 155, 37,  208, 190, 229, 108, 82,  89,  166,
    116, 210, 230, 244, 180, 192, 209, 102, 175, 194, 57,  75,  99,  182};

// Row k of the linear map's matrix is the image of bit 63 - k of a 64-bit column.
constexpr std::array<std::uint64_t, 64> kLinear = {
    0x8e20faa72ba0b470ULL, 0x47107ddd9b505a38ULL, 0xad08b0e0c3282d1cULL, 0xd8045870ef14980eULL, 0x6c022c38f90a4c07ULL,
    0x3601161cf205268dULL, 0x1b8e0b0e798c13c8ULL, 0x83478b07b2468764ULL, 0xa011d380818e8f40ULL, 0x5086e740ce47c920ULL,
    0x2843fd2067adea10ULL, 0x14aff010bdd87508ULL, 0x0ad97808d06cb404ULL, 0x05e23c0468365a02ULL, 0x8c711e02341b2d01ULL,
    0x46b60f011a83988eULL, 0x90dab52a387ae76fULL, 0x486dd4151c3dfdb9ULL, 0x24b86a840e90f0d2ULL, 0x125c354207487869ULL,
    0x092e94218d243cbaULL, 0x8a174a9ec8121e5dULL, 0x4585254f64090fa0ULL, 0xaccc9ca9328a8950ULL, 0x9d4df05d5f661451ULL,
    0xc0a878a0a1330aa6ULL, 0x60543c50de970553ULL, 0x302a1e286fc58ca7ULL, 0x18150f14b9ec46ddULL, 0x0c84890ad27623e0ULL,
    0x0642ca05693b9f70ULL, 0x0321658cba93c138ULL, 0x86275df09ce8aaa8ULL, 0x439da0784e745554ULL, 0xafc0503c273aa42aULL,
    0xd960281e9d1d5215ULL, 0xe230140fc0802984ULL, 0x71180a8960409a42ULL, 0xb60c05ca30204d21ULL, 0x5b068c651810a89eULL,
    0x456c34887a3805b9ULL, 0xac361a443d1c8cd2ULL, 0x561b0d22900e4669ULL, 0x2b838811480723baULL, 0x9bcf4486248d9f5dULL,
    0xc3e9224312c8c1a0ULL, 0xeffa11af0964ee50ULL, 0xf97d86d98a327728ULL, 0xe4fa2054a80b329cULL, 0x727d102a548b194eULL,
    0x39b008152acb8227ULL, 0x9258048415eb419dULL, 0x492c024284fbaec0ULL, 0xaa16012142f35760ULL, 0x550b8e9e21f7a530ULL,
    0xa48b474f9ef5dc18ULL, 0x70a6a56e2440598eULL, 0x3853dc371220a247ULL, 0x1ca76e95091051adULL, 0x0edd37c48a08a6d8ULL,
    0x07e095624504536cULL, 0x8d70c431ac02a736ULL, 0xc83862965601dd1bULL, 0x641c314b2b8ee083ULL};

// The transposition puts byte j of input word i at byte i of output word j, and byte i of a
// column holds its bits 8i to 8i + 7.
constexpr LpsTables MakeLpsTables() {
  LpsTables tables{};
  for (int position = 0; position < 8; ++position) {
    for (int value = 0; value < 256; ++value) {
      std::uint64_t entry = 0;
      const unsigned substituted = kPi[static_cast<std::size_t>(value)];
      for (int bit = 0; bit < 8; ++bit) {
        if ((substituted >> bit) & 1U) {
          // Bit `bit` of byte `position` is column bit 8 * position + bit, and the rows run from
          // bit 63 down. For position 0 and value 1, kPi gives 238, with bits 1, 2, 3, 5, 6 and 7
          // set, so the entry is the XOR of rows 62, 61, 60, 58, 57 and 56. The map is linear, so
          // the image of a whole column is the XOR of its eight entries.
          entry ^= kLinear[static_cast<std::size_t>(63 - 8 * position - bit)];
        }
      }
      tables.entries[position][value] = entry;
    }
  }
  return tables;
}

}  // namespace

// constinit makes the build fail if the table cannot be computed at compile time, so it is ready
// even for a hash run from another file's static initialiser.
alignas(64) constinit const LpsTables kLpsTables = MakeLpsTables();

// constexpr for the transposed copy below; external through the header's declaration.
alignas(64) constexpr std::uint64_t kIterationConstants[12][8] = {
    {0xdd806559f2a64507ULL, 0x05767436cc744d23ULL, 0xa2422a08a460d315ULL, 0x4b7ce09192676901ULL, 0x714eb88d7585c4fcULL,
     0x2f6a76432e45d016ULL, 0xebcb2f81c0657c1fULL, 0xb1085bda1ecadae9ULL},
    {0xe679047021b19bb7ULL, 0x55dda21bd7cbcd56ULL, 0x5cb561c2db0aa7caULL, 0x9ab5176b12d69958ULL, 0x61d55e0f16b50131ULL,
     0xf3feea720a232b98ULL, 0x4fe39d460f70b5d7ULL, 0x6fa3b58aa99d2f1aULL},
    {0x991e96f50aba0ab2ULL, 0xc2b6f443867adb31ULL, 0xc1c93a376062db09ULL, 0xd3e20fe490359eb1ULL, 0xf2ea7514b1297b7bULL,
     0x06f15e5f529c1f8bULL, 0x0a39fc286a3d8435ULL, 0xf574dcac2bce2fc7ULL},
    {0x220cbebc84e3d12eULL, 0x3453eaa193e837f1ULL, 0xd8b71333935203beULL, 0xa9d72c82ed03d675ULL, 0x9d721cad685e353fULL,
     0x488e857e335c3c7dULL, 0xf948e1a05d71e4ddULL, 0xef1fdfb3e81566d2ULL},
    {0x601758fd7c6cfe57ULL, 0x7a56a27ea9ea63f5ULL, 0xdfff00b723271a16ULL, 0xbfcd1747253af5a3ULL, 0x359e35d7800fffbdULL,
     0x7f151c1f1686104aULL, 0x9a3f410c6ca92363ULL, 0x4bea6bacad474799ULL},
    {0xfa68407a46647d6eULL, 0xbf71c57236904f35ULL, 0x0af21f66c2bec6b6ULL, 0xcffaa6b71c9ab7b4ULL, 0x187f9ab49af08ec6ULL,
     0x2d66c4f95142a46cULL, 0x6fa4c33b7a3039c0ULL, 0xae4faeae1d3ad3d9ULL},
    {0x8886564d3a14d493ULL, 0x3517454ca23c4af3ULL, 0x06476983284a0504ULL, 0x0992abc52d822c37ULL, 0xd3473e33197a93c9ULL,
     0x399ec6c7e6bf87c9ULL, 0x51ac86febf240954ULL, 0xf4c70e16eeaac5ecULL},
    {0xa47f0dd4bf02e71eULL, 0x36acc2355951a8d9ULL, 0x69d18d2bd1a5c42fULL, 0xf4892bcb929b0690ULL, 0x89b4443b4ddbc49aULL,
     0x4eb7f8719c36de1eULL, 0x03e7aa020c6e4141ULL, 0x9b1f5b424d93c9a7ULL},
    {0x7261445183235adbULL, 0x0e38dc92cb1f2a60ULL, 0x7b2b8a9aa6079c54ULL, 0x800a440bdbb2ceb1ULL, 0x3cd955b7e00d0984ULL,
     0x3a7d3a1b25894224ULL, 0x944c9ad8ec165fdeULL, 0x378f5a541631229bULL},
    {0x74b4c7fb98459cedULL, 0x3698fad1153bb6c3ULL, 0x7a1e6c303b7652f4ULL, 0x9fe76702af69334bULL, 0x1fffe18a1b336103ULL,
     0x8941e71cff8a78dbULL, 0x382ae548b2e4f3f3ULL, 0xabbedea680056f52ULL},
    {0x6bcaa4cd81f32d1bULL, 0xdea2594ac06fd85dULL, 0xefbacd1d7d476e98ULL, 0x8a1d71efea48b9caULL, 0x2001802114846679ULL,
     0xd8fa6bbbebab0761ULL, 0x3002c6cd635afe94ULL, 0x7bcd9ed0efc889fbULL},
    {0x48bc924af11bd720ULL, 0xfaf417d5d9b21b99ULL, 0xe71da4aa88e12852ULL, 0x5d80ef9d1891cc86ULL, 0xf82012d430219f9bULL,
     0xcda43c32bcdf1d77ULL, 0xd21380b00449b17aULL, 0x378ee767f11631baULL},
};

namespace {

constexpr Avx512Tables MakeAvx512Tables() {
  Avx512Tables tables{};
  // Value 200 lands in piece 3 at index 8. A two-register shuffle covers 128 entries, so pieces 0
  // and 1 serve bytes below 128, pieces 2 and 3 the rest.
  for (int value = 0; value < 256; ++value) tables.pi[value / 64][value % 64] = kPi[static_cast<std::size_t>(value)];
  for (int word = 0; word < 8; ++word) {
    for (int byte = 0; byte < 8; ++byte) {
      // The slot is the destination and the stored number the source: byte 5 of word 2 sits at 21
      // in the normal layout, so slot 42 holds 21.
      tables.transpose[8 * byte + word] = static_cast<std::uint8_t>(8 * word + byte);
      for (int round = 0; round < 12; ++round) {
        tables.constants[round][8 * byte + word] =
            static_cast<std::uint8_t>(kIterationConstants[round][word] >> (8 * byte));
      }
    }
  }
  for (int d = 0; d < 8; ++d) {
    for (int l = 0; l < 8; ++l) {
      // For a fixed l, the eight values of d make `from` take each of 0 to 7 once. The XOR of the
      // eight products therefore collects every source byte of the column exactly once.
      const int from = (l + d) % 8;
      // With d = 1 and l = 7, `from` wraps to 0, and j = 3 stores 24, the place of byte 3 of word
      // 0 in a transposed value.
      for (int j = 0; j < 8; ++j) tables.gather[d][8 * l + j] = static_cast<std::uint8_t>(8 * j + from);
      // Result bit b of a byte is the parity of the source byte under matrix byte 7 - b.
      std::uint64_t matrix = 0;
      for (int outBit = 0; outBit < 8; ++outBit) {
        std::uint64_t row = 0;
        for (int inBit = 0; inBit < 8; ++inBit) {
          // Source bit 8 * from + inBit has its image in this row of kLinear, and bit 8 * l +
          // outBit of that image says whether it contributes to the result bit. The indexing must
          // match that of MakeLpsTables, or the two paths compute different digests.
          row |= ((kLinear[static_cast<std::size_t>(63 - 8 * from - inBit)] >> (8 * l + outBit)) & 1U) << inBit;
        }
        matrix |= row << (8 * (7 - outBit));
      }
      tables.matrices[d][l] = matrix;
    }
  }
  return tables;
}

}  // namespace

// Every member's size is a multiple of 64 bytes, so with this alignment each 64-byte load from the
// tables stays within one cache line.
alignas(64) constinit const Avx512Tables kAvx512Tables = MakeAvx512Tables();

namespace {

// Byte j of word i read straight from memory: cheaper than a shift and a mask per lookup.
inline void Lps(std::uint64_t* out, const std::uint64_t* in) {
  const auto& t = kLpsTables.entries;
  const auto* b = reinterpret_cast<const std::uint8_t*>(in);
  // Taking byte j of all eight words for output word j is the transposition. Each output word
  // depends on all of the input's words, so `out` must not overlap `in`.
  for (int j = 0; j < 8; ++j) {
    out[j] = t[0][b[j]] ^ t[1][b[8 + j]] ^ t[2][b[16 + j]] ^ t[3][b[24 + j]] ^ t[4][b[32 + j]] ^ t[5][b[40 + j]] ^
             t[6][b[48 + j]] ^ t[7][b[56 + j]];
  }
}

// k is the round key, t the state being encrypted and x the input of the next Lps, kept apart
// because Lps cannot run in place. The caller owns the area, so one wipe after the last block
// covers every compression.
struct WorkArea {
  std::uint64_t k[8];
  std::uint64_t t[8];
  std::uint64_t x[8];
};

// h = g_N(h, m).
inline void Compress(std::uint64_t* h, const std::uint64_t* n, const std::uint64_t* m, WorkArea& w) {
  for (int i = 0; i < 8; ++i) w.x[i] = h[i] ^ n[i];
  Lps(w.k, w.x);
  for (int i = 0; i < 8; ++i) w.t[i] = m[i];
  for (int round = 0; round < 12; ++round) {
    // The state takes the current key before the lines below replace it with the next one.
    // Deriving the key first would shift the whole key schedule by a round.
    for (int i = 0; i < 8; ++i) w.x[i] = w.k[i] ^ w.t[i];
    Lps(w.t, w.x);
    for (int i = 0; i < 8; ++i) w.x[i] = w.k[i] ^ kIterationConstants[round][i];
    Lps(w.k, w.x);
  }
  // After twelve rounds w.k holds the thirteenth key, whose XOR ends the encryption. The old h and
  // the message are folded in as well, so h must stay untouched until here.
  for (int i = 0; i < 8; ++i) h[i] ^= w.t[i] ^ w.k[i] ^ m[i];
}

// Takes the place of the bit count in the two closing compressions of PlainFinish.
constexpr std::uint64_t kZero[8] = {};

}  // namespace

// Needs buffered to be at most 63, which Update ensures. Three data bytes give 0x01 at index 3 and
// 60 zeros; an empty buffer gives a whole block of padding, so a message of exactly 64 bytes still
// gets a second block. The zeros also overwrite what earlier input left in the buffer. buffered
// itself stays as it is, since the finish functions still need it for the length.
void PadBuffer(Gost2012HashContext* context) {
  std::uint8_t* block = context->buffer;
  block[context->buffered] = 0x01;
  std::memset(block + context->buffered + 1, 0, 63 - context->buffered);
}

void PlainBlocks(Gost2012HashContext* context, const std::uint8_t* data, std::size_t blocks) {
  std::uint64_t h[8], n[8], sigma[8], m[8];
  WorkArea work;
  std::memcpy(h, context->h, 64);
  std::memcpy(n, context->n, 64);
  std::memcpy(sigma, context->sigma, 64);
  for (std::size_t b = 0; b < blocks; ++b, data += 64) {
    // The caller's data may have any alignment, so the block is copied before it is read as 64-bit
    // words.
    std::memcpy(m, data, 64);
    Compress(h, n, m, work);
    // n counts the message bits before the current block, so it grows only after Compress: the
    // first block sees 0, the second 512.
    AddSmall(n, 512);
    Add512(sigma, m);
  }
  std::memcpy(context->h, h, 64);
  std::memcpy(context->n, n, 64);
  std::memcpy(context->sigma, sigma, 64);
  TRUV_Wipe(h, sizeof h);
  TRUV_Wipe(m, sizeof m);
  TRUV_Wipe(&work, sizeof work);
}

void PlainFinish(Gost2012HashContext* context) {
  std::uint64_t h[8], n[8], sigma[8], m[8];
  WorkArea work;
  std::memcpy(h, context->h, 64);
  std::memcpy(n, context->n, 64);
  std::memcpy(sigma, context->sigma, 64);
  PadBuffer(context);
  std::memcpy(m, context->buffer, 64);
  Compress(h, n, m, work);
  // Only real message bits count, not the padding: two full blocks and 3 more bytes give 1024 + 24
  // = 1048. The sum, by contrast, takes in the padded block whole.
  AddSmall(n, 8ULL * context->buffered);
  Add512(sigma, m);
  // Length first, then sum; the order is part of the hash. Only h goes back to the context, which
  // is therefore finished after this call.
  Compress(h, kZero, n, work);
  Compress(h, kZero, sigma, work);
  std::memcpy(context->h, h, 64);
  TRUV_Wipe(h, sizeof h);
  TRUV_Wipe(m, sizeof m);
  TRUV_Wipe(sigma, sizeof sigma);
  TRUV_Wipe(&work, sizeof work);
}

bool SimdAvailable() {
#if defined(__x86_64__) || defined(__i386__)
  // The processor is asked once per process: under a hypervisor CPUID traps and costs more
  // than hashing a small file.
  static const bool available = [] {
    // MMX, FXSR, SSE and SSE2.
    constexpr unsigned kFeatures = (1U << 23) | (1U << 24) | (1U << 25) | (1U << 26);
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the processor does not offer the leaf, which counts as lacking
    // the features.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & kFeatures) == kFeatures;
  }();
  return available;
#else
  return false;
#endif
}

// A false return leaves the context as it was, with any pair installed earlier still in place.
// Block and finish function are set together.
bool SelectPath(Gost2012HashContext* context, Path path) {
  if (path == Path::Plain) {
    context->blockFunction = PlainBlocks;
    context->finishFunction = PlainFinish;
    return true;
  }
#if defined(__x86_64__)
  if (path == Path::Avx512) {
    if (!Avx512Available()) return false;
    context->blockFunction = Avx512Blocks;
    context->finishFunction = Avx512Finish;
    return true;
  }
  if (!SimdAvailable()) return false;
  context->blockFunction = SimdBlocks;
  context->finishFunction = SimdFinish;
  return true;
#else
  return false;
#endif
}

}  // namespace truv::gost2012_hash

using namespace truv::gost2012_hash;

int Gost2012HashInit(void* context, std::size_t* contextSize, std::uint32_t digestBits,
                     Gost2012HashContext** initialised) {
  if (contextSize == nullptr) return -1;
  // Doubles as a size query: a null or too small context gets the needed size and -2, before
  // digestBits is looked at.
  if (context == nullptr || *contextSize < GOST2012_HASH_CONTEXT_SIZE) {
    *contextSize = GOST2012_HASH_CONTEXT_SIZE;
    return -2;
  }
  if ((digestBits != 256 && digestBits != 512) || initialised == nullptr) return -1;
  auto* hash = static_cast<Gost2012HashContext*>(context);
  // Sets the bit count, the block sum and the fill level to zero, which the first Update relies
  // on.
  std::memset(hash, 0, sizeof *hash);
  hash->digestBits = digestBits;
  // The starting value depends on the digest size, so the 256-bit digest is not simply a cut of
  // the 512-bit one.
  std::memset(hash->h, digestBits == 256 ? 0x01 : 0x00, sizeof hash->h);
  // The fastest the processor has: each later one beats the one before at -O2 and -O3 alike.
  SelectPath(hash, Path::Plain);
  // The results can be ignored: a path that is unavailable leaves the previous choice standing,
  // and Plain always succeeds.
  SelectPath(hash, Path::Simd);
  SelectPath(hash, Path::Avx512);
  *initialised = hash;
  return 0;
}

int Gost2012HashUpdate(Gost2012HashContext* context, const void* data, std::size_t length) {
  // A null blockFunction marks a context that Final has wiped. Null data is accepted only with
  // length 0.
  if (context == nullptr || context->blockFunction == nullptr || (data == nullptr && length != 0)) return -1;
  if (length == 0) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Strictly less, so a block that becomes full is compressed at once and buffered stays between 0
  // and 63 between calls. With 60 bytes held, 3 more are only stored, while 4 more complete the
  // block.
  if (length < 64 - context->buffered) {
    std::memcpy(context->buffer + context->buffered, bytes, length);
    context->buffered += static_cast<std::uint32_t>(length);
    return 0;
  }
  if (context->buffered != 0) {
    // With 10 bytes held and 200 arriving, 54 fill the buffer, 128 of the remaining 146 are hashed
    // as two blocks and 18 are kept.
    const std::size_t fill = 64 - context->buffered;
    std::memcpy(context->buffer + context->buffered, bytes, fill);
    context->blockFunction(context, context->buffer, 1);
    bytes += fill;
    length -= fill;
    context->buffered = 0;
  }
  if (length >= 64) {
    // Whole blocks are hashed straight from the caller's memory, without passing through the
    // buffer.
    context->blockFunction(context, bytes, length / 64);
    bytes += length & ~std::size_t{63};
    length &= 63;
  }
  std::memcpy(context->buffer, bytes, length);
  context->buffered = static_cast<std::uint32_t>(length);
  return 0;
}

int Gost2012HashFinal(Gost2012HashContext* context, void* output, std::size_t capacity) {
  if (context == nullptr || output == nullptr || context->finishFunction == nullptr) return -1;
  const std::size_t digestBytes = context->digestBits / 8;
  // Checked before anything is finished, so after -2 the context is intact and the call can be
  // repeated with a larger buffer.
  if (capacity < digestBytes) return -2;
  context->finishFunction(context);
  // h is stored least significant word first, so a 256-bit digest is its upper half, from byte 32;
  // a 512-bit one starts at byte 0.
  std::memcpy(output, context->h + (64 - digestBytes), digestBytes);
  // The state is secret; a wiped context also refuses further updates.
  TRUV_Wipe(context, sizeof *context);
  return 0;
}
