#pragma once
// Judges one server certificate with the Windows chain engine and the SSL server policy; made for
// one call by the certificate validator. The encryption module judges its certificates with the
// same verifier.

#include <certificate_support/windows_certificate_verifier.h>

namespace quor_service::security {

class WindowsCertificateVerifier : public certificate_support::WindowsCertificateVerifier {
 public:
  // Keeps references only: `der` and `tracer` must outlive the verifier.
  WindowsCertificateVerifier(const uvo::types::byte_vector_t& der, uvo::ITracer* tracer) noexcept
      : certificate_support::WindowsCertificateVerifier("quor_service::security::WindowsCertificateVerifier", der,
                                                        tracer) {}
};

}  // namespace quor_service::security
