#pragma once
// Read-only bytes handed to an interface as two pointers.

#include <cstdint>

namespace uvo::types {

// Bytes given as begin and end; empty when both are equal.
struct const_byte_range_t {
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

}  // namespace uvo::types
