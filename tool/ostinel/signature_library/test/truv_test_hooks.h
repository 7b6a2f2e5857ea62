#pragma once

// Allocator hooks for tests: count live blocks so a test can see that everything was given back,
// and fail a chosen allocation to reach the out-of-memory paths.

#include <gtest/gtest.h>

#include <cstdlib>

#include "signature_library/truv.h"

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

// Installs the counting hooks for one test and checks at its end that no block is left.
class TruvHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Counters() = HookCounters{};
    savedAllocate_ = TRUV_AllocateHook;
    savedFree_ = TRUV_FreeHook;
    TRUV_AllocateHook = CountingAllocate;
    TRUV_FreeHook = CountingFree;
  }
  void TearDown() override {
    EXPECT_EQ(Counters().live, 0) << "blocks left allocated";
    TRUV_AllocateHook = savedAllocate_;
    TRUV_FreeHook = savedFree_;
  }
  // The next allocations succeed until the `n`th from now (0-based), which fails.
  static void FailAllocation(long n) {
    Counters().allocations = 0;
    Counters().failAt = n;
  }
  static void StopFailing() { Counters().failAt = -1; }
  static long Live() { return Counters().live; }

 private:
  TRUV_ALLOCATE_HOOK savedAllocate_ = nullptr;
  TRUV_FREE_HOOK savedFree_ = nullptr;
};

}  // namespace truv_test
