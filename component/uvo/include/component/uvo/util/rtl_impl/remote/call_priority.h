#pragma once
// The calling thread's priorities as a call carries them to the serving thread: thread priority,
// I/O priority (thread information class 22) and memory priority (class 24), each as a code of
// a two-row table whose row 0 is the default.

#include <component/uvo/util/rtl_impl/remote/call_protocol.h>

#include <cstdint>

namespace uvo::remoting {

// One row: the value as the system reports it, and its code in the record.
struct PriorityCodeRow {
  std::int32_t value;
  std::uint8_t code;
};

inline constexpr PriorityCodeRow kThreadPriorityCodes[2] = {{0, 0x40}, {-1, 0x3F}};
inline constexpr PriorityCodeRow kIoPriorityCodes[2] = {{2, 0x40}, {0, 0x3E}};
inline constexpr PriorityCodeRow kMemoryPriorityCodes[2] = {{5, 0x40}, {2, 0x3F}};

inline constexpr std::uint32_t kThreadIoPriorityClass = 22;
inline constexpr std::uint32_t kThreadMemoryPriorityClass = 24;
inline constexpr std::int32_t kDefaultIoPriority = 2;
inline constexpr std::int32_t kDefaultMemoryPriority = 5;

// Non-default kinds, as CaptureCallPriority reports them.
namespace priority_kinds {
inline constexpr std::uint32_t Thread = 0x1;
inline constexpr std::uint32_t Io = 0x2;
inline constexpr std::uint32_t Memory = 0x4;
}  // namespace priority_kinds

// -15, -2, -1, 0, 1, 2 and 15 stay; other values go to the nearest of -15, -2, 2 and 15.
constexpr std::int32_t NormalizeThreadPriority(std::int32_t value) noexcept {
  if (value < -15) return -15;
  if (value > 15) return 15;
  if (value >= -14 && value <= -3) return -2;
  if (value >= 3 && value <= 14) return 2;
  return value;
}

// Below 5 is low (2), anything else normal (5).
constexpr std::int32_t NormalizeMemoryPriority(std::int32_t value) noexcept { return value < 5 ? 2 : 5; }

// The row whose value matches; no match counts as row 0.
constexpr std::uint32_t FindRowByValue(const PriorityCodeRow (&table)[2], std::int32_t value) noexcept {
  return table[1].value == value ? 1 : 0;
}
// The row whose code matches, or -1 for a code in neither row.
constexpr std::int32_t FindRowByCode(const PriorityCodeRow (&table)[2], std::uint8_t code) noexcept {
  if (table[0].code == code) return 0;
  if (table[1].code == code) return 1;
  return -1;
}

// The calling thread's values: the normalized thread priority; the I/O priority (2 when the
// query fails); the normalized memory priority (5 when the query fails).
std::int32_t ReadCurrentThreadPriority() noexcept;
std::int32_t ReadCurrentIoPriority() noexcept;
std::int32_t ReadCurrentMemoryPriority() noexcept;

// Reads the kinds that `staticAttributes` asks for and fills `record` with their codes (row 0's
// code for the others); returns the set of kinds that are not at their default. With none, the
// call carries no record.
std::uint32_t CaptureCallPriority(std::uint16_t staticAttributes, CallPriority& record) noexcept;

}  // namespace uvo::remoting
