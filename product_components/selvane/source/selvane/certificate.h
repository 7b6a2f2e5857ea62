#pragma once
// One X.509 certificate read from PEM text or DER bytes into the crypto library, and its fields.

#include <certificate_support/certificate.h>

#include <component/uvo/types/basic_string.h>

namespace selvane::crypto {
// The module's table of crypto library functions (crypto_library.h), which binds the reader's slots.
extern const uvo_for_zenhal_loader::CryptoSymbolRegistrar kZenhalRegistration;
}  // namespace selvane::crypto

namespace product {

using certificate_support::CryptoFree;

class Certificate : public certificate_support::Certificate {
 public:
  // Throws uvo::CheckFailedException without a source object, uvo::CheckResultFailedException when
  // it has no tracer or the bytes hold no certificate (0x80000072).
  Certificate(uvo::IServiceLocator* source, const uvo::types::byte_vector_t& bytes)
      : certificate_support::Certificate(selvane::crypto::kZenhalRegistration, "product::Certificate", source, bytes) {}

  // The last DNS name of the subject alternative names, UTF-8.
  bool GetDnsName(uvo::types::string_t& name) const;
};

}  // namespace product
