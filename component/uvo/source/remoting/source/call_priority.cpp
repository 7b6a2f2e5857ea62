/*
 * Reads the calling thread's CPU, I/O and memory priority and turns them into the codes carried in
 * a CallPriority record. CaptureCallPriority drives it: a method's static attributes choose which
 * kinds are read, and each value read is looked up in that kind's code table. A priority that
 * cannot be read counts as the default, so no failure reaches the caller.
 */
#include <component/uvo/util/rtl_impl/remote/call_priority.h>

#include <component/uvo/system/base/thread_information.h>

#include <pal/windows.h>

namespace uvo::remoting {
namespace {

// The fallback is returned whenever the query fails, whatever value may have been left in the
// local.
std::int32_t QueryCurrentThreadValue(std::uint32_t informationClass, std::int32_t fallback) noexcept {
  std::uint32_t value = static_cast<std::uint32_t>(fallback);
  if (UVO_FAILED(windows::QueryThreadInformationValue(GetCurrentThread(), informationClass, value))) return fallback;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t ReadCurrentThreadPriority() noexcept {
  const int priority = GetThreadPriority(GetCurrentThread());
  // The error answer is far above 15 and would read as time-critical.
  if (priority == THREAD_PRIORITY_ERROR_RETURN) return 0;
  return NormalizeThreadPriority(priority);
}

std::int32_t ReadCurrentIoPriority() noexcept {
  return QueryCurrentThreadValue(kThreadIoPriorityClass, kDefaultIoPriority);
}

std::int32_t ReadCurrentMemoryPriority() noexcept {
  return NormalizeMemoryPriority(QueryCurrentThreadValue(kThreadMemoryPriorityClass, kDefaultMemoryPriority));
}

// Fields start at their table's row 0 code and stay there when the attribute is absent. A bit is
// returned only for a kind whose lookup gave row 1; any other row still writes its code but sets
// no bit.
std::uint32_t CaptureCallPriority(std::uint16_t staticAttributes, CallPriority& record) noexcept {
  record = CallPriority{kThreadPriorityCodes[0].code, kIoPriorityCodes[0].code, kMemoryPriorityCodes[0].code, 0};
  std::uint32_t nonDefault = 0;
  if (staticAttributes & static_attributes::PropagateThreadPriority) {
    const std::uint32_t row = FindRowByValue(kThreadPriorityCodes, ReadCurrentThreadPriority());
    record.thread = kThreadPriorityCodes[row].code;
    if (row == 1) nonDefault |= priority_kinds::Thread;
  }
  if (staticAttributes & static_attributes::PropagateIoPriority) {
    const std::uint32_t row = FindRowByValue(kIoPriorityCodes, ReadCurrentIoPriority());
    record.io = kIoPriorityCodes[row].code;
    if (row == 1) nonDefault |= priority_kinds::Io;
  }
  if (staticAttributes & static_attributes::PropagateMemoryPriority) {
    const std::uint32_t row = FindRowByValue(kMemoryPriorityCodes, ReadCurrentMemoryPriority());
    record.memory = kMemoryPriorityCodes[row].code;
    if (row == 1) nonDefault |= priority_kinds::Memory;
  }
  return nonDefault;
}

}  // namespace uvo::remoting
