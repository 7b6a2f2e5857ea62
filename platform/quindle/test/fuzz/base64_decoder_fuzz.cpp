// The base64 decoder over outside bytes: a decoded text never grows, and decoding it again as the
// canonical encoding of its bytes gives the same bytes.
#include <quindle/base64_decoder.h>
#include <quindle/core.h>

#include <component/uvo/text/base64.h>

#include "fuzz_root.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using qlfuzz::Check;
using qlfuzz::Root;

// memcmp wants real pointers even for no bytes, and an empty vector has none.
bool SameBytes(const std::uint8_t* left, const std::uint8_t* right, std::size_t size) {
  return size == 0 || std::memcmp(left, right, size) == 0;
}

IQuindleBase64Decoder& Decoder() {
  static IQuindleBase64Decoder* const decoder = [] {
    hOBJECT object = nullptr;
    Check(Root()->System()->CreateObjectQuick(&object, quindle::kIidBase64Decoder, quindle::kPidBase64Decoder,
                                                  0) == quindle::kOk);
    return reinterpret_cast<IQuindleBase64Decoder*>(object);
  }();
  return *decoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> buffer(data, data + size);
  tDWORD decoded = 0;
  if (Decoder().Decode(buffer.data(), static_cast<tDWORD>(buffer.size()), &decoded) != quindle::kOk) {
    Check(SameBytes(buffer.data(), data, size));
    return 0;
  }
  Check(decoded <= size);
  const auto text = uvo::text::EncodeBase64(buffer.data(), decoded);
  std::vector<char16_t> units(text.begin(), text.end());
  Check(units.size() * sizeof(char16_t) == size);
  std::vector<std::uint8_t> again(size);
  if (size != 0) std::memcpy(again.data(), units.data(), size);
  Check(SameBytes(again.data(), data, size));
  return 0;
}
