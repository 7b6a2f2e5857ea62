// Certificate contexts from outside bytes: either the bytes are one whole DER certificate, kept
// unchanged, whose chain is built and judged without a crash, or the context fails with
// CRYPT_E_ASN1_BADTAG. Trust is empty, so that every run sees the same chain.
#include <pal/wincrypt.h>
#include <pal/windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("SSL_CERT_FILE", "/nonexistent/pal-fuzz-trust.pem", 1);
  ::setenv("SSL_CERT_DIR", "/nonexistent/pal-fuzz-trust", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 16) return 0;
  PCCERT_CONTEXT context = CertCreateCertificateContext(X509_ASN_ENCODING, data, static_cast<DWORD>(size));
  if (context == nullptr) {
    Check(size == 0 ? GetLastError() == static_cast<DWORD>(E_INVALIDARG) : GetLastError() == CRYPT_E_ASN1_BADTAG);
    return 0;
  }
  Check(context->cbCertEncoded == size && std::memcmp(context->pbCertEncoded, data, size) == 0);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  Check(store != nullptr);
  Check(CertAddCertificateContextToStore(store, context, CERT_STORE_ADD_NEW, nullptr) == TRUE);
  char serverAuth[] = "1.3.6.1.5.5.7.3.1";
  LPSTR usages[] = {serverAuth};
  CERT_CHAIN_PARA parameters{sizeof parameters, {USAGE_MATCH_TYPE_OR, {1, usages}}};
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  Check(CertGetCertificateChain(nullptr, context, nullptr, store, &parameters, 0, nullptr, &chain) == TRUE);
  // Nothing is trusted: no chain may come out clean.
  Check(chain->TrustStatus.dwErrorStatus != 0);
  char16_t name[] = u"localhost";
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{sizeof ssl, AUTHTYPE_SERVER, 0, name};
  CERT_CHAIN_POLICY_PARA policy{sizeof policy, 0, &ssl};
  CERT_CHAIN_POLICY_STATUS status{};
  Check(CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) == TRUE);
  Check(status.dwError != 0);
  CertFreeCertificateChain(chain);
  Check(CertFreeCertificateContext(context) == TRUE);
  Check(CertCloseStore(store, 0) == TRUE);
  return 0;
}
