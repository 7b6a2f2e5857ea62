#include "certificate_info_provider.h"

#include "certificate.h"
#include "crypto_library.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/objclient.h>

#include <memory>

namespace product {

namespace {

struct NumberFree {
  void operator()(BIGNUM* number) const noexcept { selvane::crypto::BN_free(number); }
};

void ReadSerialNumber(const Certificate& certificate, uvo::types::vector_t<char>& digits) {
  digits.clear();
  const ASN1_INTEGER* serial = selvane::crypto::X509_get_serialNumber(certificate.X509());
  if (serial == nullptr) return;
  const std::unique_ptr<BIGNUM, NumberFree> number(selvane::crypto::ASN1_INTEGER_to_BN(serial, nullptr));
  if (!number) return;
  const std::unique_ptr<char, CryptoFree> text(selvane::crypto::BN_bn2dec(number.get()));
  if (!text) return;
  const std::string_view view(text.get());
  digits.append(view.data(), view.data() + view.size());
}

void ReadThumbprint(const Certificate& certificate, uvo::types::byte_vector_t& thumbprint) {
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  unsigned int length = 0;
  if (selvane::crypto::X509_digest(certificate.X509(), selvane::crypto::EVP_sha1(), digest, &length) != 1 ||
      length != 20) {
    selvane::crypto::ERR_clear_error();
    return;
  }
  thumbprint = uvo::types::byte_vector_t(digest, digest + length);
}

}  // namespace

CertificateInfoProvider::CertificateInfoProvider(uvo::IServiceLocator* locator)
    : allocator_(uvo::GetInterface<uvo::IAllocator>(locator)),
      tracer_(uvo::GetInterface<uvo::ITracer>(locator)),
      locator_(locator) {}

uvo::result_t CertificateInfoProvider::GetCertificateInfo(const uvo::types::byte_vector_t& bytes,
                                                         CertificateInfo& info) {
  return uvo::GuardedWithTracer(tracer_.get(), nullptr, [&] {
    const Certificate certificate(locator_.get(), bytes);
    info.version = selvane::crypto::X509_get_version(certificate.X509()) + 1;
    ReadSerialNumber(certificate, info.serialNumber);
    certificate.GetNameOneLine(selvane::crypto::X509_get_issuer_name(certificate.X509()), info.issuer);
    certificate.GetNameOneLine(selvane::crypto::X509_get_subject_name(certificate.X509()), info.subject);
    (void)certificate.GetDnsName(info.dnsName);
    (void)certificate.GetSubjectAttribute(NID_commonName, info.commonName);
    (void)certificate.GetSubjectAttribute(NID_organizationName, info.organization);
    (void)certificate.GetSubjectAttribute(NID_organizationalUnitName, info.organizationalUnit);
    (void)certificate.GetNotBefore(info.notBefore);
    (void)certificate.GetNotAfter(info.notAfter);
    ReadThumbprint(certificate, info.thumbprint);
    return uvo::sOk;
  });
}

}  // namespace product
