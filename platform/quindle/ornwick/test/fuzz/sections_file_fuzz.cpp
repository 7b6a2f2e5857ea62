// Sections files from outside: a file is taken whole or not at all, every section and text table
// it gives has a name, every text a key, and no description nests deeper than the limit.
#include "internal.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::size_t Depth(const ornwick::ItemDescription& item) {
  std::size_t deepest = 0;
  for (const ornwick::ItemDescription& child : item.children) {
    const std::size_t depth = Depth(child);
    if (depth > deepest) deepest = depth;
  }
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ornwick::SectionsFile file;
  file.sections.emplace_back("kept", ornwick::ItemDescription{});
  file.texts["kept"]["key"] = "text";
  if (!ornwick::ParseSectionsFile(bytes, file)) {
    if (file.sections.size() != 1 || file.sections.front().first != "kept" || file.texts.size() != 1 ||
        file.texts.begin()->second.size() != 1) {
      std::abort();
    }
    return 0;
  }
  for (const auto& [name, item] : file.sections) {
    if (name.empty() || item.type.empty() || Depth(item) > ornwick::kMaxSectionDepth) std::abort();
  }
  for (const auto& [name, table] : file.texts) {
    if (name.empty()) std::abort();
    for (const auto& entry : table) {
      if (entry.first.empty()) std::abort();
    }
  }
  return 0;
}
