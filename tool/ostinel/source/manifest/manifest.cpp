/*
 * Turns manifest records into Boost property trees, and enumeration names into values. The two
 * ToPropertyTree overloads start the conversion, which goes down through one builder per record
 * type, with AddList calling the right builder for each element. Builders of records that carry
 * conditions start from FilterTree, so the conditions come before the record's own keys. Keys keep
 * the order of the calls, and every leaf is stored as text.
 */
#include "manifest/manifest.h"

#include "check/value.h"
#include "exception.h"
#include "manifest/property_tree.h"
#include "utils/utils.h"

#include <component/uvo/rtl/error_handling/source_file.h>
#include <component/uvo/text/base64.h>

#include <boost/format.hpp>
#include <boost/property_tree/ptree.hpp>

#include <string>

namespace ostinel::manifest {

bool CheckInfo::operator==(const CheckInfo& other) const noexcept {
  return type == other.type && check::SameBytes(value, other.value);
}

// FromName yields an empty optional for a name it does not know; that becomes an exception quoting
// the name, so callers never get a default value in its place.
template <class E>
E ValueOfName(std::string_view name) {
  if (const std::optional<E> value = FromName<E>(name)) return *value;
  throw Exception(UVO_SOURCE_FILE, __LINE__, (boost::format("Invalid name: %1%") % name).str());
}

// The template's body stands in this source file, so other files link against these
// instantiations; a further enumeration needs its own line here.
template Arch ValueOfName<Arch>(std::string_view);
template Os ValueOfName<Os>(std::string_view);
template OsEdition ValueOfName<OsEdition>(std::string_view);
template Bitness ValueOfName<Bitness>(std::string_view);
template CheckType ValueOfName<CheckType>(std::string_view);
template RegistryType ValueOfName<RegistryType>(std::string_view);

namespace {

using boost::property_tree::ptree;

// push_back keeps the order and, unlike put, never reads dots in a key as a path.
void Add(ptree& tree, const char* key, std::string value) {
  tree.push_back(ptree::value_type(key, ptree(std::move(value))));
}

void Add(ptree& tree, const char* key, const Text& value) {
  Add(tree, key, utils::ToNarrow(value.view()));
}

// Elements become children with empty keys, the form that Boost's JSON writer puts out as an
// array: two files give two "" children under "files". The key is added even when the list is
// empty.
template <class Item, class ToTree>
void AddList(ptree& tree, const char* key, const std::vector<Item>& items, ToTree toTree) {
  ptree list;
  for (const Item& item : items) list.push_back(ptree::value_type("", toTree(item)));
  tree.push_back(ptree::value_type(key, std::move(list)));
}

// Unset conditions leave no key at all, which keeps "not set" distinct from a set value such as a
// minimum version of 0.
ptree FilterTree(const FilterInfo& filter) {
  ptree tree;
  if (filter.arch) Add(tree, "arch", ToString(*filter.arch));
  if (filter.os) Add(tree, "os", ToString(*filter.os));
  if (filter.osEdition) Add(tree, "osEdition", ToString(*filter.osEdition));
  if (filter.bitness) Add(tree, "bitness", ToString(*filter.bitness));
  if (filter.minVersionNt) Add(tree, "minVersionNt", std::to_string(*filter.minVersionNt));
  if (filter.maxVersionNt) Add(tree, "maxVersionNt", std::to_string(*filter.maxVersionNt));
  if (filter.linuxKernelVersion) Add(tree, "linuxKernelVersion", std::to_string(*filter.linuxKernelVersion));
  return tree;
}

ptree CheckTree(const CheckInfo& check) {
  ptree tree;
  Add(tree, "type", ToString(check.type));
  // The value is raw bytes, which a text leaf could not carry reliably, so it goes in as Base64:
  // bytes 1, 2, 3 become "AQID".
  const uvo::types::string_t value = uvo::text::EncodeBase64(check.value);
  Add(tree, "value", std::string(value.data(), value.size()));
  return tree;
}

ptree FileTree(const FileInfo& file) {
  ptree tree = FilterTree(file);
  Add(tree, "path", file.path);
  AddList(tree, "checks", file.checks, CheckTree);
  return tree;
}

ptree FileDirTree(const FileDirInfo& directory) {
  ptree tree = FilterTree(directory);
  Add(tree, "path", directory.path);
  Add(tree, "isRecursive", std::string(directory.isRecursive ? "true" : "false"));
  AddList(tree, "files", directory.files, FileTree);
  return tree;
}

ptree RegistryValueTree(const RegistryValueInfo& value) {
  ptree tree = FilterTree(value);
  Add(tree, "name", value.name);
  Add(tree, "type", ToString(value.type));
  AddList(tree, "checks", value.checks, CheckTree);
  return tree;
}

ptree RegistryTree(const RegistryInfo& registry) {
  ptree tree = FilterTree(registry);
  Add(tree, "path", registry.path);
  AddList(tree, "values", registry.values, RegistryValueTree);
  return tree;
}

}  // namespace

ptree ToPropertyTree(const Manifest& manifest) {
  ptree tree;
  Add(tree, "productName", manifest.productName);
  Add(tree, "productVersion", manifest.productVersion);
  Add(tree, "generationDateTime", manifest.generationDateTime);
  AddList(tree, "files", manifest.files, FileTree);
  AddList(tree, "fileDirs", manifest.fileDirs, FileDirTree);
  AddList(tree, "registries", manifest.registries, RegistryTree);
  return tree;
}

// Nests the whole manifest tree one level down, so its file list is found at "manifest", then
// "files".
ptree ToPropertyTree(const Configuration& configuration) {
  ptree tree;
  tree.push_back(ptree::value_type("manifest", ToPropertyTree(configuration.manifest)));
  return tree;
}

}  // namespace ostinel::manifest
