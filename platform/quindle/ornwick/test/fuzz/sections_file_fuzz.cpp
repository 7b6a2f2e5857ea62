// Sections files from outside: a file is taken whole or not at all, every section it gives has a
// name, and no description nests deeper than the limit.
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
  ornwick::NamedSections sections;
  sections.emplace_back("kept", ornwick::ItemDescription{});
  if (!ornwick::ParseSectionsFile(bytes, sections)) {
    if (sections.size() != 1 || sections.front().first != "kept") std::abort();
    return 0;
  }
  for (const auto& [name, item] : sections) {
    if (name.empty() || item.type.empty() || Depth(item) > ornwick::kMaxSectionDepth) std::abort();
  }
  return 0;
}
