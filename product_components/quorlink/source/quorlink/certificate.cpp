/*
 * Turns the raw bytes held in a fingerprint string into hexadecimal text: the bytes 0A FF 00 give
 * "0AFF00", zero bytes included.
 */
#include "certificate.h"

#include <component/uvo/text/digits.h>

#include <cstdint>

namespace quor_service::security {

uvo::types::string_t FingerprintToHex(const uvo::types::string_t& fingerprint) {
  uvo::types::string_t text;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(fingerprint.data());
  uvo::text::AppendHexBytes(text, bytes, bytes + fingerprint.size());
  return text;
}

}  // namespace quor_service::security
