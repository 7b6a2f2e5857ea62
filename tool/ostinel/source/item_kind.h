#pragma once
// The record types that the item processor handles, in the order of the statistics rows.

#include <cstdint>

namespace ostinel {

enum class ItemKind : std::uint32_t {
  Manifest = 0,
  Environment = 1,
  File = 2,
  FileDir = 3,
  Registry = 4,
  RegistryValue = 5,
  Configuration = 6,
};

inline constexpr std::uint32_t kItemKindCount = 7;

}  // namespace ostinel
