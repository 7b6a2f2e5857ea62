// The base64 decoder (0xE2A9, 0xE2C3) over the framework's strict decoder.
#include "internal.h"

#include <quindle/base64_decoder.h>

#include <component/uvo/text/base64.h>

#include <cstring>
#include <string>

namespace quindle::core {
namespace {

class Base64Decoder final : public BuiltinObject<IQuindleBase64Decoder> {
 public:
  tERROR Decode(void* buffer, tDWORD size, tDWORD* decoded) override {
    if (buffer == nullptr || decoded == nullptr || size % sizeof(char16_t) != 0) return kErrInvalidArgument;
    std::string text(size / sizeof(char16_t), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
      char16_t unit = 0;
      std::memcpy(&unit, static_cast<const unsigned char*>(buffer) + i * sizeof(char16_t), sizeof(unit));
      // Anything outside ASCII is outside the alphabet; the decoder refuses the rest.
      if (unit == 0 || unit > 0x7F) return kErrInvalidArgument;
      text[i] = static_cast<char>(unit);
    }
    try {
      const auto bytes = uvo::text::DecodeBase64(text);
      // Three bytes for every four units of six bytes: the result always fits.
      if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
      *decoded = static_cast<tDWORD>(bytes.size());
      return kOk;
    } catch (const std::bad_alloc&) {
      return kErrOutOfMemory;
    } catch (...) {
      return kErrInvalidArgument;
    }
  }
};

}  // namespace

const BuiltinClass& Base64DecoderClass() {
  static const BuiltinClassFor<Base64Decoder> instance(kIidBase64Decoder, kPidBase64Decoder);
  return instance;
}

}  // namespace quindle::core
