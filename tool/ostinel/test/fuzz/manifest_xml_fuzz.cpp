// Manifest reader: any bytes either give a manifest or a tool, framework or standard exception. A
// manifest that reads is written and read again: the second text must equal the first, and the
// manifest read again must be the one that ReadBack says it is, when it says one.
#include "manifest/manifest.h"
#include "xml/file.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

namespace {

[[maybe_unused]] const bool kLocaleSet = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;

bool Read(const std::uint8_t* data, std::size_t size, ostinel::manifest::Manifest& manifest) {
  uvo::types::byte_vector_t bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(data[i]);
  try {
    ostinel::xml::File().ParseManifest(bytes, manifest);
    return true;
  } catch (const uvo::Exception&) {
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ostinel::manifest::Manifest first;
  if (!Read(data, size, first)) return 0;
  std::string text;
  try {
    text = ostinel::xml::PrintManifest(first);
  } catch (const std::exception&) {
    // Text that the locale cannot write back is refused, never written half.
    return 0;
  }
  ostinel::manifest::Manifest second;
  if (!Read(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), second) ||
      ostinel::xml::PrintManifest(second) != text) {
    std::fprintf(stderr, "written manifest does not read back the same:\n%s\n", text.c_str());
    std::abort();
  }
  const std::optional<ostinel::manifest::Manifest> back = ostinel::xml::ReadBack(first);
  if (back && !(*back == second)) {
    std::fprintf(stderr, "written manifest does not read back as ReadBack says:\n%s\n", text.c_str());
    std::abort();
  }
  return 0;
}
