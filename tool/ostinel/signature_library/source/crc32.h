#pragma once

// CRC-32 of IEEE 802.3 without the initial and final inversion: callers start from 0xFFFFFFFF and
// compare the running value as it is.

#include <cstdint>

namespace truv::stream {

inline constexpr std::uint32_t kCrc32Start = 0xFFFFFFFFu;

std::uint32_t Crc32Update(std::uint32_t length, const void* bytes, std::uint32_t value) noexcept;

}  // namespace truv::stream
