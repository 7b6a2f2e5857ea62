/*
 * Parses a server certificate, re-encodes it as DER and passes it with the server name to the
 * Windows chain engine. Success means only that the check ran; the verdict is in the errors.
 */
#include "certificate_verifier.h"

#include "certificate.h"
#include "crypto_library.h"

#include <certificate_support/windows_certificate_verifier.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>

#include <memory>

namespace product {

CertificateVerifier::CertificateVerifier(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator) {}

uvo::result_t CertificateVerifier::Verify(const uvo::types::u16string_t& serverName,
                                          const uvo::types::byte_vector_t& bytes,
                                          CertificateVerificationErrors& errors) {
  return uvo::GuardedWithTracer(tracer_.get(), nullptr, [&] {
    // Throws when the bytes hold no certificate, so the chain engine is not reached and errors
    // stays as it was.
    const Certificate certificate(locator_.get(), bytes);

    UVO_CHECK(locator_);
    uvo::iface_ptr_t<uvo::ITracer> tracer;
    UVO_CHECK_RESULT(uvo::TryGetInterface(tracer, locator_.get()));

    uvo::types::byte_vector_t der;
    // The input may be PEM text, while the verifier below is given the DER form.
    UVO_CHECK(certificate.GetDerEncoding(der));

    certificate_support::WindowsCertificateVerifier verifier("product::WindowsCertificateVerifier", der, tracer.get());
    UVO_CHECK_RESULT(verifier.Verify(serverName, errors));
    return uvo::sOk;
  });
}

}  // namespace product
