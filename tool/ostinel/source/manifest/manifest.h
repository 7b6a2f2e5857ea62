#pragma once
// The in-memory form of an integrity manifest and of a generation configuration: plain value
// records that own their text and lists, in the order of their source.

#include "manifest/types.h"

#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ostinel::manifest {

using Text = uvo::types::u16string_t;
using Bytes = uvo::types::byte_vector_t;

// The conditions under which a record applies; a record without any applies everywhere.
struct FilterInfo {
  std::optional<Arch> arch;
  std::optional<Os> os;
  std::optional<OsEdition> osEdition;
  std::optional<Bitness> bitness;
  // Windows versions as major * 100 + minor.
  std::optional<std::uint32_t> minVersionNt;
  std::optional<std::uint32_t> maxVersionNt;
  std::optional<std::uint32_t> linuxKernelVersion;

  bool operator==(const FilterInfo&) const = default;
};

struct CheckInfo {
  CheckType type = CheckType::Exists;
  // The expected hash or raw data; empty for Exists and NotExists.
  Bytes value;

  bool operator==(const CheckInfo& other) const noexcept;
};

struct EnvironmentInfo : FilterInfo {
  // With or without the enclosing "%".
  Text key;
  Text value;

  bool operator==(const EnvironmentInfo&) const = default;
};

struct FileInfo : FilterInfo {
  // May hold %NAME% variables.
  Text path;
  std::vector<CheckInfo> checks;

  bool operator==(const FileInfo&) const = default;
};

struct FileDirInfo : FilterInfo {
  Text path;
  bool isRecursive = false;
  // Paths relative to the directory.
  std::vector<FileInfo> files;

  bool operator==(const FileDirInfo&) const = default;
};

struct RegistryValueInfo : FilterInfo {
  Text name;
  RegistryType type = RegistryType::Binary;
  std::vector<CheckInfo> checks;

  bool operator==(const RegistryValueInfo&) const = default;
};

struct RegistryInfo : FilterInfo {
  // The key path with its root key prefix.
  Text path;
  std::vector<RegistryValueInfo> values;

  bool operator==(const RegistryInfo&) const = default;
};

struct Manifest {
  Text productName;
  Text productVersion;
  // Stored as read; the generate action writes "%Y-%m-%dT%H:%M:%S".
  Text generationDateTime;
  std::vector<EnvironmentInfo> environment;
  std::vector<FileInfo> files;
  std::vector<FileDirInfo> fileDirs;
  std::vector<RegistryInfo> registries;

  bool operator==(const Manifest&) const = default;
};

// The template whose records the generate action fills with checks.
struct Configuration {
  Manifest manifest;
};

// The value named exactly `name`; a name outside the table throws ostinel::Exception
// "Invalid name: <name>".
template <class E>
E ValueOfName(std::string_view name);

extern template Arch ValueOfName<Arch>(std::string_view);
extern template Os ValueOfName<Os>(std::string_view);
extern template OsEdition ValueOfName<OsEdition>(std::string_view);
extern template Bitness ValueOfName<Bitness>(std::string_view);
extern template CheckType ValueOfName<CheckType>(std::string_view);
extern template RegistryType ValueOfName<RegistryType>(std::string_view);

}  // namespace ostinel::manifest
