/*
 * Holds a process-monitor event as plain values: From turns the six words of one side into a kind
 * and five words, and the event structure combines two such items with its separate values and
 * type.
 */
#pragma once
#include "pmn_objects.h"
namespace corvane {
inline constexpr std::uint32_t kEventTypeValue = 1;
inline constexpr std::uint32_t kEventTypeValuePair = 3;
inline constexpr std::uint32_t kEventTypePair = 4;
struct EventItemContent {
  std::uint16_t kind;
  std::uint32_t words[5];
  static EventItemContent From(const ProcessMonitorEventData& data) noexcept {
    EventItemContent item{};
    /* A sixth word of 1 gives kind 1; 0 or 7 gives 2. */
    item.kind = data.words[5] == 1 ? 1 : 2;
    for (int i = 0; i < 5; ++i) item.words[i] = data.words[i];
    return item;
  }
};
struct ProcessMonitorEventContent {
  std::uint32_t valueOne, valueTwo;
  EventItemContent itemOne;
  std::uint16_t wordOne;
  EventItemContent itemTwo;
  std::uint16_t wordTwo;
  std::uint32_t type;
  std::uint8_t byte;
};
inline bool SendProcessMonitorEvent(hOBJECT, const ProcessMonitorEventContent&) noexcept { return false; }
}
