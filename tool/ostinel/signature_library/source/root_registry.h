#pragma once

// The provider's built-in root registry: a "QNrg" registry buffer compiled into the program.

#include <cstdint>

namespace truv {

extern const std::uint8_t kRootRegistry[];
extern const std::uint32_t kRootRegistrySize;

}  // namespace truv
