#pragma once

// Installs counting allocator hooks around each test.

#include <gtest/gtest.h>

#include "counting_hooks.h"
#include "signature_library/truv.h"

namespace truv_test {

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
