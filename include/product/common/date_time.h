// The framework's date-time value: unsigned 64-bit count of 10-nanosecond units since 0001-01-01.
#pragma once

#include <cstdint>

using tDATETIME = std::uint64_t;

// From a Windows file time (100-nanosecond units since 1601-01-01). 0 and all ones are markers
// (unset, never) and stay as they are.
constexpr tDATETIME ConvertFileTimeToDateTime(std::uint64_t fileTime) noexcept {
  if (fileTime == 0 || fileTime == ~std::uint64_t{0}) return fileTime;
  return (fileTime + 504911232000000000ull) * 10;
}

// From seconds since 1970-01-01.
constexpr tDATETIME ConvertUnixTimeToDateTime(std::uint64_t seconds) noexcept {
  return (seconds + 62135596800ull) * 100000000ull;
}

// Windows file time to seconds since 1970-01-01.
constexpr std::uint64_t ConvertFileTimeToUnixTime(std::uint64_t fileTime) noexcept {
  return (fileTime - 116444736000000000ull) / 10000000ull;
}
