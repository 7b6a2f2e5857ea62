/*
 * Decides whether to accept a TLS certificate chain that the platform has not already accepted, by
 * comparing it with one pinned certificate. SetCertificate parses that certificate and keeps only
 * its SHA-1 fingerprint. OnHttpsValidateCertificates compares the fingerprint with that of the
 * chain's last entry and then checks that each earlier entry is signed by the one after it. Until
 * a fingerprint is stored, such a chain is refused.
 */
#include "https_certificate_handler.h"

#include "certificate.h"
#include "crypto_library.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/trace/trace_stream.h>

#include <memory>
#include <vector>

namespace quor_service::http::v1 {

namespace {

constexpr const char* kPrefix = "quor_ch\t";
constexpr const char* kValidate = "quor_service::http::v1::HttpsCertificateHandler::OnHttpsValidateCertificates";

const char* ErrorName(pilvan::HttpsValidationError error) {
  switch (error) {
    case pilvan::HttpsValidationError::Success:
      return "Success";
    case pilvan::HttpsValidationError::ErrorIssuer:
      return "ErrorIssuer";
    case pilvan::HttpsValidationError::ErrorValidityPeriod:
      return "ErrorValidityPeriod";
    case pilvan::HttpsValidationError::ErrorSignature:
      return "ErrorSignature";
    case pilvan::HttpsValidationError::ErrorUntrusted:
      return "ErrorUntrusted";
  }
  return "Unknown";
}

// Whether `subject` names `issuer` as its issuer and carries a signature that `issuer`'s key checks.
bool IsSignedBy(const security::Certificate& subject, const security::Certificate& issuer) {
  EVP_PKEY* key = nullptr;
  // The order matters: the key is assigned in the second operand and used in the third, so
  // verification runs only with a key present. The name check takes the issuer first and the
  // subject second. X509_verify can also return a negative value on error, so only exactly 1
  // counts as success. The key is borrowed from the issuer and must not be freed.
  const bool signedBy = crypto::X509_check_issued(issuer.X509(), subject.X509()) == X509_V_OK &&
                        (key = crypto::X509_get0_pubkey(issuer.X509())) != nullptr &&
                        crypto::X509_verify(subject.X509(), key) == 1;
  // This runs inside the TLS handshake: what a failed check queued must not reach its next step.
  if (!signedBy) crypto::DiscardErrors();
  return signedBy;
}

}  // namespace

uvo::result_t HttpsCertificateHandler::Create(uvo::IServiceLocator* locator,
                                              uvo::iface_ptr_t<HttpsCertificateHandler>& handler) {
  using Impl = uvo::Object<HttpsCertificateHandler, uvo::LocatorObjectFactory>;
  Impl* object = nullptr;
  const uvo::result_t created = Impl::Create(locator, &object);
  // On failure the caller's handler is left unchanged; it is attached only to a fully created
  // object.
  if (UVO_FAILED(created)) return created;
  handler.attach(object);
  return uvo::sOk;
}

HttpsCertificateHandler::HttpsCertificateHandler(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator) {}

uvo::result_t HttpsCertificateHandler::SetCertificate(const uvo::types::byte_vector_t& certificate) noexcept {
  return uvo::GuardedWithTracer(tracer_.get(), nullptr, [&] {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelDebug,
              kPrefix << "quor_service::http::v1::HttpsCertificateHandler::SetCertificate"
                      << " certificate=" << certificate.size());
    const security::Certificate parsed(locator_.get(), certificate);
    uvo::types::string_t fingerprint;
    UVO_CHECK(parsed.GetSha1Fingerprint(fingerprint));
    // Stored as the last step, so a certificate that cannot be parsed or hashed leaves the earlier
    // fingerprint in force.
    fingerprint_ = std::move(fingerprint);
    return uvo::sOk;
  });
}

uvo::result_t HttpsCertificateHandler::OnHttpsValidateCertificates(const uvo::types::u16string_t& /*url*/,
                                                                   std::uint32_t /*reserved*/,
                                                                   const pilvan::HttpsCertificateChain& chain,
                                                                   bool* verdict) {
  UVO_TRACE(tracer_.get(), uvo::trace::LevelInfo, kPrefix << kValidate);
  if (verdict == nullptr) return uvo::eInvalidArgument;
  // The verdict is both input and output. It arrives with the platform's own result, and a true
  // value is kept without looking at the fingerprint.
  if (*verdict) {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelInfo, kPrefix << kValidate << " HTTPS overall status OK, allow");
    return uvo::sOk;
  }
  // The verdict is false at this point and stays so, which refuses the connection although the
  // call itself returns sOk. The test also protects chain.back() below, which needs at least one
  // entry.
  if (chain.empty()) {
    UVO_TRACE(tracer_.get(), uvo::trace::LevelError, kPrefix << kValidate << " HTTPS empty certificate chain");
    return uvo::sOk;
  }
  // The second function passed to this guard resets the verdict to false, so a failure while
  // parsing or hashing does not end in acceptance.
  return uvo::GuardedWithTracer(tracer_.get(), nullptr, [&] {
    const pilvan::HttpsCertificate& last = chain.back();
    for (pilvan::HttpsValidationError error : last.errors) {
      UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                kPrefix << kValidate << " HTTPS certificate error, error = " << ErrorName(error));
    }
    // Kept as a parsed object because it serves twice: for the fingerprint, and as the issuer of
    // the entry before it.
    const security::Certificate arrived(locator_.get(), last.certificate);
    UVO_TRACE(tracer_.get(), uvo::trace::LevelImportant,
              kPrefix << kValidate << " Current settings certificate fingerprint = "
                      << security::FingerprintToHex(fingerprint_));
    uvo::types::string_t fingerprint;
    UVO_CHECK(arrived.GetSha1Fingerprint(fingerprint));
    UVO_TRACE(tracer_.get(), uvo::trace::LevelImportant,
              kPrefix << kValidate << " Arrived settings certificate fingerprint = "
                      << security::FingerprintToHex(fingerprint));
    // The emptiness test keeps a handler without a stored certificate from matching anything. For
    // a chain of one entry this comparison is the whole decision.
    bool accepted = !fingerprint_.empty() && fingerprint.view() == fingerprint_.view();
    // The pinned certificate vouches only for a chain that leads to it: a copy of it sent behind a
    // foreign server certificate proves nothing.
    if (accepted && chain.size() > 1) {
      std::vector<std::unique_ptr<security::Certificate>> parsed;
      parsed.reserve(chain.size());
      // Stops before the last entry, which is already parsed above. Writing i + 1 on the left also
      // avoids subtracting from an unsigned size.
      for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        parsed.push_back(std::make_unique<security::Certificate>(locator_.get(), chain[i].certificate));
      }
      for (std::size_t i = 0; accepted && i < parsed.size(); ++i) {
        // With three chain entries, parsed holds entries 0 and 1: entry 0 is checked against entry
        // 1, then entry 1 against the arrived last certificate. One failed link clears accepted
        // and ends the loop.
        const security::Certificate& issuer = i + 1 < parsed.size() ? *parsed[i + 1] : arrived;
        if (!IsSignedBy(*parsed[i], issuer)) {
          UVO_TRACE(tracer_.get(), uvo::trace::LevelError,
                    kPrefix << kValidate << " HTTPS chain entry " << i << " is not signed by the next one");
          accepted = false;
        }
      }
    }
    *verdict = accepted;
    UVO_TRACE(tracer_.get(), uvo::trace::LevelImportant,
              kPrefix << kValidate << " HTTPS overall status  = " << (accepted ? 1 : 0));
    return uvo::sOk;
  }, [&] { *verdict = false; });
}

}  // namespace quor_service::http::v1
