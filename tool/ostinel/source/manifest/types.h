#pragma once
// The tool's enumerations. Each value's only text form is its name, matched exactly.

#include <array>
#include <stdexcept>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostinel::manifest {

enum class Arch : std::uint32_t { X86_64 = 0, X86 = 1, IA64 = 2, ARM32 = 3, ARM64 = 4, E2K32 = 5, E2K64 = 6 };
enum class Os : std::uint32_t { Linux = 0, Windows = 1, MacOS = 2 };
enum class OsEdition : std::uint32_t { Server = 0, Desktop = 1 };
enum class Bitness : std::uint32_t { Bits32 = 0, Bits64 = 1 };
enum class CheckType : std::uint32_t { Exists = 0, NotExists = 1, Gost2012 = 2, Sha256 = 3, Value = 4 };
// The tool's own numbering, not the operating system's type codes.
enum class RegistryType : std::uint32_t {
  Binary = 0,
  Dword = 1,
  DwordLittleEndian = 2,
  DwordBigEndian = 3,
  ExpandSz = 4,
  Link = 5,
  MultiSz = 6,
  None = 7,
  Qword = 8,
  QwordLittleEndian = 9,
  Sz = 10,
};

// The names of an enumeration, in value order.
template <class E>
struct EnumNames;
template <>
struct EnumNames<Arch> {
  static constexpr std::array<std::string_view, 7> kNames{"X86_64", "X86", "IA64", "ARM32", "ARM64", "E2K32", "E2K64"};
};
template <>
struct EnumNames<Os> {
  static constexpr std::array<std::string_view, 3> kNames{"Linux", "Windows", "MacOS"};
};
template <>
struct EnumNames<OsEdition> {
  static constexpr std::array<std::string_view, 2> kNames{"Server", "Desktop"};
};
template <>
struct EnumNames<Bitness> {
  static constexpr std::array<std::string_view, 2> kNames{"32", "64"};
};
template <>
struct EnumNames<CheckType> {
  static constexpr std::array<std::string_view, 5> kNames{"Exists", "NotExists", "Gost2012", "Sha256", "Value"};
};
template <>
struct EnumNames<RegistryType> {
  static constexpr std::array<std::string_view, 11> kNames{
      "REG_BINARY", "REG_DWORD", "REG_DWORD_LITTLE_ENDIAN", "REG_DWORD_BIG_ENDIAN", "REG_EXPAND_SZ", "REG_LINK",
      "REG_MULTI_SZ", "REG_NONE", "REG_QWORD", "REG_QWORD_LITTLE_ENDIAN", "REG_SZ"};
};

// The value's name; std::out_of_range for a value outside the table.
template <class E>
std::string ToString(E value) {
  const auto index = static_cast<std::uint32_t>(value);
  if (index >= EnumNames<E>::kNames.size()) throw std::out_of_range("enumeration value out of range");
  return std::string(EnumNames<E>::kNames[index]);
}

// The value named exactly `name` (case-sensitive), or none: what a name that is not in the table
// means is the caller's to say.
template <class E>
std::optional<E> FromName(std::string_view name) noexcept {
  for (std::uint32_t i = 0; i < EnumNames<E>::kNames.size(); ++i)
    if (EnumNames<E>::kNames[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace ostinel::manifest
