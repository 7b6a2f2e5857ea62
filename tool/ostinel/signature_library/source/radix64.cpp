/*
 * Turns bytes into 6-bit text symbols and back. Both directions collect bits in a small
 * accumulator, adding new bits above those still held and taking finished units from the bottom.
 * The decoding table is computed from the alphabet at compile time, so the two cannot drift apart.
 */
#include "radix64.h"

#include <array>

namespace truv::radix64 {
namespace {

// The signing side uses the same order; changing it breaks every signature already made.
constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

constexpr std::array<std::int8_t, 256> MakeDecodingTable() {
  std::array<std::int8_t, 256> table{};
  // Decode finds the end of the symbols by this negative mark.
  for (auto& entry : table) entry = -1;
  for (int value = 0; value < 64; ++value) {
    table[static_cast<std::uint8_t>(kAlphabet[value])] = static_cast<std::int8_t>(value);
  }
  return table;
}

constexpr std::array<std::int8_t, 256> kDecoding = MakeDecodingTable();

}  // namespace

int SymbolValue(std::uint8_t symbol) { return kDecoding[symbol]; }

std::size_t Encode(const std::uint8_t* data, std::size_t size, std::uint8_t* text, std::size_t capacity) {
  const std::size_t needed = EncodedSize(size);
  if (text == nullptr || capacity < needed || (data == nullptr && size != 0)) return 0;
  std::uint32_t held = 0;
  unsigned bits = 0;
  std::size_t written = 0;
  for (std::size_t i = 0; i < size; ++i) {
    held |= static_cast<std::uint32_t>(data[i]) << bits;
    bits += 8;
    // The byte 0xff gives '/' for its low six bits and leaves 3 in two bits, which the final step
    // writes as '3', so the text is "/3".
    while (bits >= 6) {
      text[written++] = static_cast<std::uint8_t>(kAlphabet[held & 0x3f]);
      held >>= 6;
      bits -= 6;
    }
  }
  if (bits > 0) text[written++] = static_cast<std::uint8_t>(kAlphabet[held & 0x3f]);
  return written;
}

std::size_t Decode(const std::uint8_t* text, std::size_t length, std::uint8_t* output, std::size_t capacity,
                   std::size_t* symbols) {
  std::size_t count = 0;
  if (text != nullptr) {
    while (count < length && kDecoding[text[count]] >= 0) ++count;
  }
  if (symbols != nullptr) *symbols = count;
  // One symbol left over carries 6 bits, too few for a byte. Three left over carry 18 bits and
  // need 3 * 3 / 4 = 2 bytes; the 2 spare bits are dropped. The symbol count is already stored, so
  // the caller gets it even on refusal.
  if (count % 4 == 1 || output == nullptr || capacity < count / 4 * 3 + (count % 4) * 3 / 4) return 0;
  std::uint32_t held = 0;
  unsigned bits = 0;
  std::size_t written = 0;
  for (std::size_t i = 0; i < count; ++i) {
    held |= static_cast<std::uint32_t>(kDecoding[text[i]]) << bits;
    bits += 6;
    if (bits >= 8) {
      output[written++] = static_cast<std::uint8_t>(held & 0xff);
      held >>= 8;
      bits -= 8;
    }
  }
  return written;
}

}  // namespace truv::radix64
