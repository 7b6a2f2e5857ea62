#pragma once
// The host task manager's schedule of a task, as the console's task configuration carries it. The
// task manager gives the values and the four optional parts their meaning; the console keeps them
// and copies them.

#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/types/basic_string.h>

#include <cstdint>

namespace marlet::task_manager::v2::schedule {

struct TaskSchedule {
  std::uint32_t version = 1;
  // Optional parts, each empty unless the task manager filled it.
  uvo::detail::DescribedObjectPtr trigger;
  uvo::detail::DescribedObjectPtr startCondition;
  uvo::detail::DescribedObjectPtr stopCondition;
  uvo::detail::DescribedObjectPtr repetition;
  std::uint32_t priority = 3;
  std::uint32_t missedRunPolicy = 2;
  std::uint32_t overlapPolicy = 2;
  uvo::types::u16string_t author;
  uvo::types::u16string_t description;
};

}  // namespace marlet::task_manager::v2::schedule
