// Base64 text from a manifest: every text either decodes or is refused with the tool's exception;
// what decodes encodes back to the same text when the text was in the canonical form, and any bytes
// encode to a text that decodes back to them. Nothing reads past the input.
#include "exception.h"
#include "utils/utils.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy even for an empty input, so that any read past the end is seen.
  const std::vector<char> text(data, data + size);
  try {
    const uvo::types::byte_vector_t bytes = ostinel::utils::DecodeBase64(text.data(), text.size());
    Check(bytes.size() <= size * 3 / 4);
    const uvo::types::string_t again = ostinel::utils::EncodeBase64(bytes);
    const uvo::types::byte_vector_t twice = ostinel::utils::DecodeBase64(again.view());
    Check(twice.size() == bytes.size() && std::equal(twice.begin(), twice.end(), bytes.begin()));
    // A text of whole groups is as long as the canonical one.
    if (size % 4 == 0) Check(again.size() == size);
  } catch (const ostinel::Exception&) {
    // Refused as malformed.
  }

  const uvo::types::string_t encoded = ostinel::utils::EncodeBase64(data, size);
  Check(encoded.size() == (size + 2) / 3 * 4);
  const uvo::types::byte_vector_t decoded = ostinel::utils::DecodeBase64(encoded.view());
  Check(decoded.size() == size && (size == 0 || std::memcmp(decoded.data(), data, size) == 0));
  return 0;
}
