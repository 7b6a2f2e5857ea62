#include "root_registry.h"

namespace truv {

// Empty until the build embeds the generated root registry; an empty root trusts no key.
const std::uint8_t kRootRegistry[1] = {0};
const std::uint32_t kRootRegistrySize = 0;

}  // namespace truv
