/*
 * Puts integers together byte by byte, so the result depends on neither the host's byte order nor
 * the pointer's alignment.
 */
#pragma once

// Little-endian loads for the library's byte formats.

#include <cstdint>

namespace truv {

constexpr std::uint16_t LoadLe16(const std::uint8_t* bytes) noexcept {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Widening before the shift keeps a top byte of 0x80 or more out of the sign bit.
constexpr std::uint32_t LoadLe32(const std::uint8_t* bytes) noexcept {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace truv
