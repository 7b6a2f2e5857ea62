// Outside bytes as the text of an offline access-request file, decoded under a fixed AES key:
// either a refusal by exception, or a request that reads back the same from the answer form the
// console would write for it.
#include <plugin/access_rights_dialogs.h>

#include <component/uvo/text/base64.h>

#include "aes_key_blob.h"
#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace {

using device_control::Bytes;
using uvo::test::Require;

const Bytes& KeyBlob() {
  static const Bytes blob = device_control::test::AesKeyBlob(CALG_AES_256, 32, 0x10);
  return blob;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  plugin::DecodedAccessRequest request;
  try {
    request = plugin::DecodeAccessRequest(text, KeyBlob());
  } catch (const std::exception&) {
    return 0;
  }
  Bytes cipher;
  device_control::EncryptEmergencyContainer(request.record, KeyBlob(), cipher);
  const auto answer = uvo::text::EncodeBase64(cipher.data(), cipher.size());
  const plugin::DecodedAccessRequest again =
      plugin::DecodeAccessRequest(std::string_view(answer.data(), answer.size()), KeyBlob());
  Require(again.record == request.record);
  Require(again.requestSeconds == request.requestSeconds);
  return 0;
}
