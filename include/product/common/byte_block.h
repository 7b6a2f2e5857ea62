// Plain byte blocks of the settings: the week-hour mask and the move the editors copy ranges with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace product {

// One bit per hour of the week, least significant first: day d (0 to 6) owns bytes 3d to 3d + 2,
// hour h of the day is bit h mod 8 of byte 3d + h / 8.
inline constexpr std::size_t kWeekHourMaskBytes = 21;
using WeekHourMask = std::array<std::uint8_t, kWeekHourMaskBytes>;

// Every byte of the mask to the value: 0xFF covers the whole week, 0 none of it.
inline void FillWeekHourMask(WeekHourMask& mask, std::uint8_t value) noexcept { mask.fill(value); }
// The mask of the whole week, the default of every schedule.
inline WeekHourMask FullWeekHourMask() noexcept {
  WeekHourMask mask{};
  FillWeekHourMask(mask, 0xFF);
  return mask;
}

// Moves count bytes (the ranges may overlap) and answers the end of the moved block at the target.
inline std::uint8_t* MoveBytes(std::uint8_t* target, const std::uint8_t* source, std::size_t count) noexcept {
  if (count != 0) std::memmove(target, source, count);
  return target + count;
}

}  // namespace product
