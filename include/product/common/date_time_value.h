// The framework date-time value as a class: the 64-bit count compared by its two 32-bit halves,
// and stepped by the root's date-time export.
#pragma once

#include <product/common/date_time.h>

#include <cstdint>

class cDateTime {
 public:
  constexpr cDateTime() noexcept = default;
  constexpr explicit cDateTime(tDATETIME value) noexcept : value_(value) {}

  constexpr tDATETIME Value() const noexcept { return value_; }
  constexpr std::uint32_t High() const noexcept { return static_cast<std::uint32_t>(value_ >> 32); }
  constexpr std::uint32_t Low() const noexcept { return static_cast<std::uint32_t>(value_); }

  // Hands the value to the root's date-time export (kind 1, 0x4D4306C9) with 0, 0 and 3, which
  // updates it in place, and answers it; unchanged without a root or the export.
  tDATETIME Advance() noexcept;

  friend constexpr bool operator==(const cDateTime& a, const cDateTime& b) noexcept {
    return a.High() == b.High() && a.Low() == b.Low();
  }
  friend constexpr bool operator!=(const cDateTime& a, const cDateTime& b) noexcept { return !(a == b); }
  // High halves first, then low halves, both unsigned.
  friend constexpr bool operator<(const cDateTime& a, const cDateTime& b) noexcept {
    return a.High() != b.High() ? a.High() < b.High() : a.Low() < b.Low();
  }

 private:
  tDATETIME value_ = 0;
};

static_assert(sizeof(cDateTime) == sizeof(tDATETIME) && alignof(cDateTime) == alignof(tDATETIME));

// The current date-time as the root's export (kind 5, 0x3A5A2BBE) writes it into the value it is
// given, resolved once into a process-wide cell; 0 without a root or the export.
tDATETIME CurrentDateTime() noexcept;
// The same through the root's other current date-time export (kind 5, 0xA941EA2F).
tDATETIME CurrentDateTimeOut() noexcept;

// Forgets the resolved date-time exports. Whoever clears g_QuindleRoot calls it, as it does
// ResetStringServiceEntries.
void ResetDateTimeEntry() noexcept;
