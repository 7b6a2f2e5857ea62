/*
 * Hashes a message given in pieces of any length. Update gathers bytes into a 64-byte buffer, and
 * Transform folds each complete block into the four state words. Final adds the padding and the
 * length through Update itself, then writes the state out. How full the buffer is gets derived
 * from the bit count rather than stored, so count and buffer must change together.
 */
#include "md5.h"

#include <component/uvo/system/security/secret_bytes.h>

#include <pal/crypt.h>

#include <cstring>

namespace product::encryption {

namespace {

// Selects bit by bit: y where x is 1, z where x is 0.
constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept { return (x & y) | (~x & z); }
// The same kind of choice with z as the selector: x where z is 1, y where z is 0.
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept { return (x & z) | (y & ~z); }
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept { return x ^ y ^ z; }
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept { return y ^ (x | ~z); }

// Needs n from 1 to 31, since shifting a 32-bit value by 32 is undefined; the steps below use 4 to
// 23.
constexpr std::uint32_t RotateLeft(std::uint32_t x, unsigned n) noexcept { return (x << n) | (x >> (32 - n)); }

template <std::uint32_t (*Round)(std::uint32_t, std::uint32_t, std::uint32_t)>
void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, unsigned s,
          std::uint32_t t) noexcept {
  // Sums wrap modulo 2^32, which the algorithm relies on. Only a changes; the callers rotate the
  // argument order, so the next step updates the next register and no values need moving.
  a = b + RotateLeft(a + Round(b, c, d) + x + t, s);
}

std::uint32_t LoadLittleEndian(const std::uint8_t* bytes) noexcept {
  // Assembled byte by byte, so the block needs no alignment and the host's byte order doesn't
  // matter: 01 02 03 04 gives 0x04030201. The casts come before the shifts because a byte of 0x80
  // or more, promoted to int, would not fit when shifted by 24.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void StoreLittleEndian(std::uint32_t value, std::uint8_t* bytes) noexcept {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

Md5::~Md5() {
  Wipe();
}

void Md5::Init() noexcept {
  state_[0] = 0x67452301;
  state_[1] = 0xEFCDAB89;
  state_[2] = 0x98BADCFE;
  state_[3] = 0x10325476;
  count_[0] = 0;
  count_[1] = 0;
  std::memset(buffer_, 0, sizeof buffer_);
}

void Md5::Update(const std::uint8_t* data, std::size_t length) noexcept {
  if (data == nullptr || length == 0) return;
  // Bytes waiting in the buffer, 0 to 63, read before the count moves on: a count of 480 bits
  // gives 60.
  const std::size_t used = (count_[0] >> 3) & 0x3F;
  // The count is the message length in bits modulo 2^64, as the padding writes it.
  const std::uint64_t bits = (static_cast<std::uint64_t>(count_[1]) << 32 | count_[0]) + (static_cast<std::uint64_t>(length) << 3);
  count_[0] = static_cast<std::uint32_t>(bits);
  count_[1] = static_cast<std::uint32_t>(bits >> 32);

  const std::size_t room = sizeof buffer_ - used;
  std::size_t taken = 0;
  // With 60 bytes waiting and 100 arriving, 4 complete the buffered block, 64 are hashed straight
  // from the input and 32 are kept. A full buffer is hashed at once, so there is always room for
  // at least one byte.
  if (length >= room) {
    std::memcpy(buffer_ + used, data, room);
    Transform(buffer_);
    for (taken = room; taken + 64 <= length; taken += 64) Transform(data + taken);
    std::memcpy(buffer_, data + taken, length - taken);
  } else {
    std::memcpy(buffer_ + used, data, length);
  }
}

void Md5::Final(std::uint8_t (&digest)[kDigestSize]) noexcept {
  std::uint8_t bitCount[8];
  // Saved before padding, because the Update calls below also advance the count.
  StoreLittleEndian(count_[0], bitCount);
  StoreLittleEndian(count_[1], bitCount + 4);
  const std::size_t used = (count_[0] >> 3) & 0x3F;
  static constexpr std::uint8_t kPadding[64] = {0x80};
  // Pads to 56 bytes modulo 64, leaving 8 for the length. With 3 bytes waiting it adds 53; with 60
  // it adds 60, running into a second block. The amount is 1 to 64, so the 0x80 marker always goes
  // in and kPadding is never overrun.
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  Update(bitCount, sizeof bitCount);
  for (int i = 0; i < 4; ++i) StoreLittleEndian(state_[i], digest + 4 * i);
  Wipe();
}

void Md5::Transform(const std::uint8_t* block) noexcept {
  // The message words are the secret's own bytes.
  uvo::Secret<std::uint32_t[16]> words;
  std::uint32_t (&x)[16] = words.value;
  for (int i = 0; i < 16; ++i) x[i] = LoadLittleEndian(block + 4 * i);
  std::uint32_t a = state_[0];
  std::uint32_t b = state_[1];
  std::uint32_t c = state_[2];
  std::uint32_t d = state_[3];

  Step<F>(a, b, c, d, x[0], 7, 0xD76AA478);
  Step<F>(d, a, b, c, x[1], 12, 0xE8C7B756);
  Step<F>(c, d, a, b, x[2], 17, 0x242070DB);
  Step<F>(b, c, d, a, x[3], 22, 0xC1BDCEEE);
  Step<F>(a, b, c, d, x[4], 7, 0xF57C0FAF);
  Step<F>(d, a, b, c, x[5], 12, 0x4787C62A);
  Step<F>(c, d, a, b, x[6], 17, 0xA8304613);
  Step<F>(b, c, d, a, x[7], 22, 0xFD469501);
  Step<F>(a, b, c, d, x[8], 7, 0x698098D8);
  Step<F>(d, a, b, c, x[9], 12, 0x8B44F7AF);
  Step<F>(c, d, a, b, x[10], 17, 0xFFFF5BB1);
  Step<F>(b, c, d, a, x[11], 22, 0x895CD7BE);
  Step<F>(a, b, c, d, x[12], 7, 0x6B901122);
  Step<F>(d, a, b, c, x[13], 12, 0xFD987193);
  Step<F>(c, d, a, b, x[14], 17, 0xA679438E);
  Step<F>(b, c, d, a, x[15], 22, 0x49B40821);

  // Word order from here steps by 5 from 1, modulo 16; the third round steps by 3 from 5, the
  // fourth by 7 from 0. Each round uses every word once.
  Step<G>(a, b, c, d, x[1], 5, 0xF61E2562);
  Step<G>(d, a, b, c, x[6], 9, 0xC040B340);
  Step<G>(c, d, a, b, x[11], 14, 0x265E5A51);
  Step<G>(b, c, d, a, x[0], 20, 0xE9B6C7AA);
  Step<G>(a, b, c, d, x[5], 5, 0xD62F105D);
  Step<G>(d, a, b, c, x[10], 9, 0x02441453);
  Step<G>(c, d, a, b, x[15], 14, 0xD8A1E681);
  Step<G>(b, c, d, a, x[4], 20, 0xE7D3FBC8);
  Step<G>(a, b, c, d, x[9], 5, 0x21E1CDE6);
  Step<G>(d, a, b, c, x[14], 9, 0xC33707D6);
  Step<G>(c, d, a, b, x[3], 14, 0xF4D50D87);
  Step<G>(b, c, d, a, x[8], 20, 0x455A14ED);
  Step<G>(a, b, c, d, x[13], 5, 0xA9E3E905);
  Step<G>(d, a, b, c, x[2], 9, 0xFCEFA3F8);
  Step<G>(c, d, a, b, x[7], 14, 0x676F02D9);
  Step<G>(b, c, d, a, x[12], 20, 0x8D2A4C8A);

  Step<H>(a, b, c, d, x[5], 4, 0xFFFA3942);
  Step<H>(d, a, b, c, x[8], 11, 0x8771F681);
  Step<H>(c, d, a, b, x[11], 16, 0x6D9D6122);
  Step<H>(b, c, d, a, x[14], 23, 0xFDE5380C);
  Step<H>(a, b, c, d, x[1], 4, 0xA4BEEA44);
  Step<H>(d, a, b, c, x[4], 11, 0x4BDECFA9);
  Step<H>(c, d, a, b, x[7], 16, 0xF6BB4B60);
  Step<H>(b, c, d, a, x[10], 23, 0xBEBFBC70);
  Step<H>(a, b, c, d, x[13], 4, 0x289B7EC6);
  Step<H>(d, a, b, c, x[0], 11, 0xEAA127FA);
  Step<H>(c, d, a, b, x[3], 16, 0xD4EF3085);
  Step<H>(b, c, d, a, x[6], 23, 0x04881D05);
  Step<H>(a, b, c, d, x[9], 4, 0xD9D4D039);
  Step<H>(d, a, b, c, x[12], 11, 0xE6DB99E5);
  Step<H>(c, d, a, b, x[15], 16, 0x1FA27CF8);
  Step<H>(b, c, d, a, x[2], 23, 0xC4AC5665);

  Step<I>(a, b, c, d, x[0], 6, 0xF4292244);
  Step<I>(d, a, b, c, x[7], 10, 0x432AFF97);
  Step<I>(c, d, a, b, x[14], 15, 0xAB9423A7);
  Step<I>(b, c, d, a, x[5], 21, 0xFC93A039);
  Step<I>(a, b, c, d, x[12], 6, 0x655B59C3);
  Step<I>(d, a, b, c, x[3], 10, 0x8F0CCC92);
  Step<I>(c, d, a, b, x[10], 15, 0xFFEFF47D);
  Step<I>(b, c, d, a, x[1], 21, 0x85845DD1);
  Step<I>(a, b, c, d, x[8], 6, 0x6FA87E4F);
  Step<I>(d, a, b, c, x[15], 10, 0xFE2CE6E0);
  Step<I>(c, d, a, b, x[6], 15, 0xA3014314);
  Step<I>(b, c, d, a, x[13], 21, 0x4E0811A1);
  Step<I>(a, b, c, d, x[4], 6, 0xF7537E82);
  Step<I>(d, a, b, c, x[11], 10, 0xBD3AF235);
  Step<I>(c, d, a, b, x[2], 15, 0x2AD7D2BB);
  Step<I>(b, c, d, a, x[9], 21, 0xEB86D391);

  // Added to the earlier state rather than replacing it, so each block's result depends on all
  // blocks before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::Wipe() noexcept {
  // SecureZeroMemory rather than memset, which the compiler may drop when the object is about to
  // die.
  SecureZeroMemory(state_, sizeof state_);
  SecureZeroMemory(count_, sizeof count_);
  SecureZeroMemory(buffer_, sizeof buffer_);
}

}  // namespace product::encryption
