/*
 * Updates a running CRC-32 one byte at a time through a table built at compile time.
 */
#include "crc32.h"

#include <array>

namespace truv::stream {
namespace {

// Entry i is i after eight shifts, low bit first: 0x80 becomes 1 after seven, and the eighth gives
// 0xEDB88320.
constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1u) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

// Feeding data in pieces, each with the last result as value, equals one call over the whole.
std::uint32_t Crc32Update(std::uint32_t length, const void* bytes, std::uint32_t value) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::uint32_t i = 0; i < length; ++i) value = (value >> 8) ^ kTable[(value ^ p[i]) & 0xFFu];
  return value;
}

}  // namespace truv::stream
