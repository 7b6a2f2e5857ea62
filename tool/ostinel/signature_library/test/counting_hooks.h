#pragma once

// Allocator hooks for tests and fuzz targets: count live blocks so a run can see that everything was
// given back, and fail a chosen allocation to reach the out-of-memory paths.

#include <cstdlib>

namespace truv_test {

struct HookCounters {
  long live = 0;
  long allocations = 0;
  long failAt = -1;  // 0-based allocation number that fails; -1 never
};

inline HookCounters& Counters() {
  static HookCounters counters;
  return counters;
}

inline void* CountingAllocate(std::size_t size) {
  HookCounters& c = Counters();
  if (c.failAt >= 0 && c.allocations++ == c.failAt) return nullptr;
  if (c.failAt < 0) ++c.allocations;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++c.live;
  return block;
}

inline void CountingFree(void* block) {
  if (block == nullptr) return;
  --Counters().live;
  std::free(block);
}

}  // namespace truv_test
