/*
 * Turns certificate bytes into a filled CertificateInfo. Each call parses the bytes into a
 * temporary Certificate and copies its fields out one after another, so nothing is kept between
 * calls but the interfaces and the hold on the crypto library.
 */
#include "certificate_info_provider.h"

#include "certificate.h"
#include "crypto_library.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>

#include <memory>

namespace product {

namespace {

// Clears first, so a serial number that cannot be read gives an empty list and not the digits of
// an earlier call.
void ReadSerialNumber(const Certificate& certificate, uvo::types::vector_t<char>& digits) {
  digits.clear();
  uvo::types::string_t text;
  if (certificate.GetSerialNumber(text)) digits.append(text.data(), text.data() + text.size());
}

// Without a digest the thumbprint keeps its previous content. The digest is raw bytes held in a
// string, so it is copied by size and may contain zeros.
void ReadThumbprint(const Certificate& certificate, uvo::types::byte_vector_t& thumbprint) {
  uvo::types::string_t digest;
  if (!certificate.GetSha1Fingerprint(digest)) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(digest.data());
  thumbprint = uvo::types::byte_vector_t(bytes, bytes + digest.size());
}

}  // namespace

CertificateInfoProvider::CertificateInfoProvider(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator) {}

uvo::result_t CertificateInfoProvider::GetCertificateInfo(const uvo::types::byte_vector_t& bytes,
                                                          CertificateInfo& info) {
  return uvo::GuardedWithTracer(tracer_.get(), nullptr, [&] {
    // Bytes that hold no certificate throw here, before info is touched.
    const Certificate certificate(locator_.get(), bytes);
    // The library counts versions from zero: a version 3 certificate reads as 2 and is reported as
    // 3.
    info.version = selvane::crypto::X509_get_version(certificate.X509()) + 1;
    ReadSerialNumber(certificate, info.serialNumber);
    certificate.NameToString(selvane::crypto::X509_get_issuer_name(certificate.X509()), info.issuer);
    certificate.NameToString(selvane::crypto::X509_get_subject_name(certificate.X509()), info.subject);
    (void)certificate.GetDnsName(info.dnsName);
    (void)certificate.GetSubjectEntry(NID_commonName, info.commonName);
    (void)certificate.GetSubjectEntry(NID_organizationName, info.organization);
    (void)certificate.GetSubjectEntry(NID_organizationalUnitName, info.organizationalUnit);
    (void)certificate.GetNotBefore(info.notBefore);
    (void)certificate.GetNotAfter(info.notAfter);
    ReadThumbprint(certificate, info.thumbprint);
    return uvo::sOk;
  });
}

}  // namespace product
