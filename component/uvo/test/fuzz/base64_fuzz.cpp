// Base64 texts from files and from the network: every text either decodes or is refused with the
// decoder's error, in both forms; the strict form takes only the canonical text, which the encoder
// gives back unchanged; any bytes encode to a text that decodes back to them. Nothing reads past
// the input.
#include <component/uvo/text/base64.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

namespace text = uvo::text;

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy even for an empty input, so that any read past the end is seen.
  const std::vector<char> input(data, data + size);
  bool strictDecoded = false;
  try {
    const uvo::types::byte_vector_t bytes = text::DecodeBase64(input.data(), input.size());
    strictDecoded = true;
    const uvo::types::string_t again = text::EncodeBase64(bytes);
    Check(again.view() == std::string_view(input.data(), input.size()));
  } catch (const text::Base64Error&) {
    // Refused as malformed.
  }
  try {
    const uvo::types::byte_vector_t bytes = text::DecodeBase64(input.data(), input.size(), text::Base64Decoding::Lenient);
    Check(bytes.size() <= size * 3 / 4);
    const uvo::types::string_t again = text::EncodeBase64(bytes);
    const uvo::types::byte_vector_t twice = text::DecodeBase64(again.view());
    Check(twice.size() == bytes.size() && std::equal(twice.begin(), twice.end(), bytes.begin()));
  } catch (const text::Base64Error&) {
    // What the strict form takes, the lenient one takes too.
    Check(!strictDecoded);
  }

  const uvo::types::string_t encoded = text::EncodeBase64(data, size);
  Check(encoded.size() == (size + 2) / 3 * 4);
  const uvo::types::byte_vector_t decoded = text::DecodeBase64(encoded.view());
  Check(decoded.size() == size && (size == 0 || std::memcmp(decoded.data(), data, size) == 0));
  return 0;
}
