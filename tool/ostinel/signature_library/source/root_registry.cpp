#include "root_registry.h"

namespace truv {

#ifdef TRUV_ROOT_REGISTRY_DATA
// The build's trust anchor, embedded from the registry folder it was configured with.
const std::uint8_t kRootRegistry[] = {
#include TRUV_ROOT_REGISTRY_DATA
};
const std::uint32_t kRootRegistrySize = sizeof(kRootRegistry);
#else
// Only the signing kit, which makes the anchors, links this: an empty root trusts no key.
const std::uint8_t kRootRegistry[1] = {0};
const std::uint32_t kRootRegistrySize = 0;
#endif

}  // namespace truv
