#include "scheduler/schedule_kinds.h"

namespace uvo::scheduler {

result_t NextFireTime(const detail::DescribedObjectPtr&, std::uint64_t, std::uint64_t, std::uint64_t,
                      std::uint64_t*) {
  return eNotImplemented;
}

std::string ScheduleText(const detail::DescribedObjectPtr&) { return {}; }

result_t CheckConditions(std::uint64_t, const ScheduleConditions&, bool, std::uint64_t*) {
  return eNotImplemented;
}

}  // namespace uvo::scheduler
