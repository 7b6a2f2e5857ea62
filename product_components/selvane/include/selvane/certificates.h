#pragma once
// The encryption module's certificate services for the framework host: the fields of a certificate
// and the verdict of the system's chain engine on a server certificate.

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace product {

struct CertificateInfo {
  std::int32_t version = 0;                 // 3 for an X.509 version 3 certificate
  uvo::types::vector_t<char> serialNumber;  // decimal digits, no terminating zero
  uvo::types::string_t issuer;              // the crypto library's one-line form ("/CN=...")
  uvo::types::string_t subject;
  uvo::types::string_t dnsName;  // the last DNS name of the subject alternative names
  uvo::types::string_t commonName;  // UTF-8, as the other subject attributes
  uvo::types::string_t organization;
  uvo::types::string_t organizationalUnit;
  std::uint64_t notBefore = 0;  // 100-ns units since 1601-01-01 UTC; 0 when unreadable
  std::uint64_t notAfter = 0;
  uvo::types::byte_vector_t thumbprint;  // SHA-1 of the DER certificate, 20 bytes
};

struct ICertificateInfoProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x1CC183CE;
  // `certificate` is PEM text (possibly after other text) or DER bytes.
  virtual uvo::result_t GetCertificateInfo(const uvo::types::byte_vector_t& certificate, CertificateInfo& info) = 0;

 protected:
  ~ICertificateInfoProvider() = default;
};

// Problems the chain engine finds, as Verify appends them: 0 to 21 are the chain's trust error bits.
enum CertificateVerificationError : std::int32_t {
  kCertificateNotTimeValid = 0,
  kCertificateUntrustedRoot = 5,
  kCertificatePartialChain = 16,
  kCertificateOtherError = 22,  // another trust error bit, or the name check could not run
  kCertificateNameMismatch = 23,
};
using CertificateVerificationErrors = uvo::types::vector_t<std::int32_t>;

struct ICertificateVerifier : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xB45E5970;
  // 0 when the verification ran; the problems found are appended to `errors` (none: the
  // certificate passed), which is not emptied first.
  virtual uvo::result_t Verify(const uvo::types::u16string_t& serverName,
                               const uvo::types::byte_vector_t& certificate,
                               CertificateVerificationErrors& errors) = 0;

 protected:
  ~ICertificateVerifier() = default;
};

}  // namespace product
