// The head of an emergency-access container, as the agent writes a request and the console
// answers it: both sides take these values from here.
#pragma once

#include <cstdint>

namespace agent {

// The payload's first word (little-endian bytes "EACR").
inline constexpr std::uint32_t kEmergencyContainerMagic = 0x52434145u;
// The payload's second word.
inline constexpr std::uint32_t kEmergencyContainerVersion = 3u;

}  // namespace agent
