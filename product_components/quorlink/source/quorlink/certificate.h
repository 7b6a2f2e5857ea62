#pragma once
// One X.509 certificate parsed from PEM text or DER bytes, through the run-time bound crypto
// library. The only place of the client that parses certificates.

#include <certificate_support/certificate.h>

#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

namespace quor_service::crypto {
// The client's table of crypto library functions (crypto_library.h), which binds the reader's slots.
extern const uvo_for_zenhal_loader::CryptoSymbolRegistrar kZenhalRegistration;
}  // namespace quor_service::crypto

namespace quor_service::security {

using certificate_support::datetime_t;
using certificate_support::kInvalidDateTime;

class Certificate : public certificate_support::Certificate {
 public:
  // Throws uvo::CheckFailedException without a locator, uvo::CheckResultFailedException when the
  // tracer is missing or the bytes hold no certificate (0x80000072).
  Certificate(uvo::IServiceLocator* locator, const uvo::types::byte_vector_t& bytes)
      : certificate_support::Certificate(crypto::kZenhalRegistration, "quor_service::security::Certificate", locator,
                                         bytes) {}
};

// A fingerprint as upper-case hexadecimal, two digits a byte.
uvo::types::string_t FingerprintToHex(const uvo::types::string_t& fingerprint);

}  // namespace quor_service::security
