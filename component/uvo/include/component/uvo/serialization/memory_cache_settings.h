/*
 * Two independent layouts of cache limits, each declared as a described structure under its own
 * serialization id.
 */
#pragma once
// Limits of the memory cache manager.

#include <component/uvo/serialization/descriptor.h>

#include <cstdint>

namespace uvo {

struct MemoryCacheSettings2 {
  static constexpr std::uint32_t SerializationId = 0x554BA3B3;
  std::uint64_t minimumCacheSize = 0;
  std::uint64_t maximumCacheSize = 0;
  std::uint32_t shrinkAgeLimit = 0;
};

// Not derived from MemoryCacheSettings2: its different id keeps stored data of the two layouts
// apart.
struct MemoryCacheSettings3 {
  static constexpr std::uint32_t SerializationId = 0x224C9325;
  std::uint64_t minimumCacheSize = 0;
  std::uint32_t physicalMemoryPercentageLimit = 0;
  std::uint64_t absoluteCacheLimit = 0;
  std::uint32_t shrinkAgeLimit = 0;
};

UVO_SER_DECLARE_DESCRIBED(MemoryCacheSettings2);
UVO_SER_DECLARE_DESCRIBED(MemoryCacheSettings3);

}  // namespace uvo
