/*
 * Checks which clock source is chosen and what readings it gives, with simulated time in place of
 * real time. Each reading test opens a scoped test clock at a nanosecond value, moves it in
 * milliseconds, or sets it outright, and compares the readings before and after. Hiding one kernel
 * function drives the tick clock onto its 32-bit path.
 */
#include "timer/monotonic_clock.h"

#include <component/uvo/system/threading/timer.h>

#include <pal/test_hooks.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace uvo::detail {
namespace {

constexpr std::uint64_t kNanosecondsPerMs = 1000000;

TEST(MonotonicClockTest, KindNeedsVersionSixAndAFrequency) {
  struct Case {
    result_t versionQuery;
    DWORD major;
    std::uint64_t frequency;
    ClockKind kind;
  };
  // Version 6 with frequency 1 is the lowest pair accepted here. An older version, a failed
  // version query or a zero frequency is each enough alone to select milliseconds.
  const Case cases[] = {
      {sOk, 10, 10000000, ClockKind::kPerformanceCounter},
      {sOk, 6, 1, ClockKind::kPerformanceCounter},
      {sOk, 5, 10000000, ClockKind::kMilliseconds},
      {eUnspecified, 10, 10000000, ClockKind::kMilliseconds},
      {sOk, 10, 0, ClockKind::kMilliseconds},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseClockKind(c.versionQuery, c.major, c.frequency), c.kind)
        << std::hex << c.versionQuery << std::dec << " major " << c.major << " frequency " << c.frequency;
  }
}

// The layer presents Windows 10: the counter, at its frequency, on the frozen clock.
TEST(MonotonicClockTest, FollowsTheFrozenCounter) {
  pal::test::ScopedMonotonicClock clock(5 * kNanosecondsPerMs);
  ASSERT_EQ(MonotonicClockFrequency(), 10000000u);
  const std::uint64_t before = MonotonicClock();
  EXPECT_EQ(MonotonicClock(), before);
  clock.AdvanceMilliseconds(1000);
  // At 10,000,000 ticks per second, 1000 ms must add exactly 10,000,000 ticks.
  EXPECT_EQ(MonotonicClock() - before, MonotonicClockFrequency());
}

TEST(MonotonicClockTest, TickCountFallbackAddsItsWrapArounds) {
  // Hidden before the tick clock is constructed, so that it cannot find the function at any
  // moment.
  pal::test::ScopedHiddenSystemFunction hidden("kernel32", "GetTickCount64");
  constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
  pal::test::ScopedMonotonicClock clock((kWrap - 10) * kNanosecondsPerMs);
  TickCountClock ticks;
  ASSERT_FALSE(ticks.ReadsTickCount64());
  EXPECT_EQ(ticks.SourceRange(), kWrap);
  EXPECT_EQ(ticks.Read(), kWrap - 10);
  clock.AdvanceMilliseconds(20);
  // The 32-bit count goes from 2^32 - 10 to 10, so one range has to be added.
  EXPECT_EQ(ticks.Read(), kWrap + 10);
  // A repeated read at the same time must not count that wrap-around twice.
  EXPECT_EQ(ticks.Read(), kWrap + 10);
  // A reader sees every wrap-around when it reads at least once per range.
  clock.AdvanceMilliseconds(kWrap - 20);
  EXPECT_EQ(ticks.Read(), 2 * kWrap - 10);
  clock.AdvanceMilliseconds(20);
  EXPECT_EQ(ticks.Read(), 2 * kWrap + 10);
}

// Only a step from above 2^31 to below it counts as a wrap-around; an earlier reading does not.
TEST(MonotonicClockTest, StepBackBelowHalfRangeIsNoWrapAround) {
  pal::test::ScopedHiddenSystemFunction hidden("kernel32", "GetTickCount64");
  pal::test::ScopedMonotonicClock clock(5000 * kNanosecondsPerMs);
  TickCountClock ticks;
  EXPECT_EQ(ticks.Read(), 5000u);
  pal::test::SetMonotonicClock(3000 * kNanosecondsPerMs);
  EXPECT_EQ(ticks.Read(), 3000u);
}

TEST(MonotonicClockTest, TickCount64IsReadWhenOffered) {
  // A 32-bit count would read 7 here, so the full value shows that the 64-bit source was used.
  constexpr std::uint64_t kBeyond32Bits = (std::uint64_t{1} << 32) + 7;
  pal::test::ScopedMonotonicClock clock(kBeyond32Bits * kNanosecondsPerMs);
  TickCountClock ticks;
  ASSERT_TRUE(ticks.ReadsTickCount64());
  EXPECT_EQ(ticks.SourceRange(), 0x7FFFFFFFFFFFFFFFull / 10000 + 1);
  EXPECT_EQ(ticks.Read(), kBeyond32Bits);
}

}  // namespace
}  // namespace uvo::detail
