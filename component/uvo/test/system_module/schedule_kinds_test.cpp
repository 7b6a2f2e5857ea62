#include "scheduler/schedule_kinds.h"

#include <gtest/gtest.h>

namespace uvo::scheduler {
namespace {

TEST(ScheduleKindsTest, PlainScheduleHasNoRule) {
  detail::DescribedObjectPtr none;
  std::uint64_t fireTime = 0;
  EXPECT_TRUE(UVO_FAILED(NextFireTime(none, 0, kTimeNotSet, 0, &fireTime)) || fireTime == 0);
}

}  // namespace
}  // namespace uvo::scheduler
