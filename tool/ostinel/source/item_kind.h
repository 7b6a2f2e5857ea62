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

// The word that names a record type in the tool's lines and messages; "" for a kind outside the
// enumeration.
constexpr const char* KindWord(ItemKind kind) noexcept {
  switch (kind) {
    case ItemKind::Manifest: return "manifest";
    case ItemKind::Environment: return "environment variable";
    case ItemKind::File: return "file";
    case ItemKind::FileDir: return "directory";
    case ItemKind::Registry: return "registry path";
    case ItemKind::RegistryValue: return "registry value";
    case ItemKind::Configuration: return "configuration";
  }
  return "";
}

}  // namespace ostinel
