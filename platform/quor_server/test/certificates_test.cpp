/*
 * Checks the shared test certificates, and certificates freshly made with MakeCertificate, against
 * OpenSSL itself. Verify turns PEM text into a trust store, a pile of untrusted helpers and a
 * leaf, runs OpenSSL's chain builder for the host "localhost" and hands back its error code. The
 * tests compare that code with the expected one, then look at names, keys, signatures and the DER
 * form directly. SharedTestPki supplies the same credentials to several tests, which only read
 * them.
 */
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "../source/openssl_util.h"
#include "quor_server/server.h"

namespace {

using quor_server::Credential;
using quor_server::ReadCertificatePem;
using quor_server::ReadPrivateKeyPem;
using quor_server::SharedTestPki;
using quor_server::X509Ptr;

struct StoreDeleter {
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
struct StoreContextDeleter {
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
};
struct StackDeleter {
  // Frees the stack alone and leaves its certificates, which belong to the vector in Verify;
  // sk_X509_pop_free here would free them twice.
  void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};

// Verifies `leaf` with `anchors` trusted and `untrusted` as the chain's middle; the error code.
int Verify(const Credential& leaf, const std::vector<const Credential*>& anchors,
           const std::vector<const Credential*>& untrusted = {}) {
  std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
  // Owns each parsed certificate. It is declared before the stack and the context, so it is
  // destroyed after them and their pointers stay valid throughout.
  std::vector<X509Ptr> keep;
  for (const Credential* anchor : anchors) {
    keep.push_back(ReadCertificatePem(anchor->certificatePem));
    X509_STORE_add_cert(store.get(), keep.back().get());
  }
  std::unique_ptr<STACK_OF(X509), StackDeleter> middle(sk_X509_new_null());
  for (const Credential* entry : untrusted) {
    keep.push_back(ReadCertificatePem(entry->certificatePem));
    // The push takes no reference, unlike X509_STORE_add_cert, so the entry must stay in `keep`.
    sk_X509_push(middle.get(), keep.back().get());
  }
  X509Ptr certificate = ReadCertificatePem(leaf.certificatePem);
  std::unique_ptr<X509_STORE_CTX, StoreContextDeleter> context(X509_STORE_CTX_new());
  X509_STORE_CTX_init(context.get(), store.get(), certificate.get(), middle.get());
  // Length 0 makes OpenSSL measure the name itself. With a host set, X509_V_OK means that the
  // chain and the name both matched.
  X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(context.get()), "localhost", 0);
  // The return value is dropped because the context keeps the reason, which says more than pass or
  // fail.
  X509_verify_cert(context.get());
  return X509_STORE_CTX_get_error(context.get());
}

TEST(Certificates, ChainsVerifyAsTheyShould) {
  const auto& pki = SharedTestPki();
  EXPECT_EQ(Verify(pki.selfSigned, {&pki.selfSigned}), X509_V_OK);
  EXPECT_EQ(Verify(pki.leaf, {&pki.ca}, {&pki.intermediate}), X509_V_OK);
  // Without the intermediate, the leaf's issuer is in neither set, so the search stops at the
  // leaf.
  EXPECT_EQ(Verify(pki.leaf, {&pki.ca}), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
  EXPECT_EQ(Verify(pki.selfSigned, {}), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
  // The expired certificate is its own anchor, so trust cannot be the failure and the date is what
  // remains.
  EXPECT_EQ(Verify(pki.expired, {&pki.expired}), X509_V_ERR_CERT_HAS_EXPIRED);
  // A leaf is not a CA: nothing it signs verifies.
  quor_server::CertificateOptions options;
  options.commonName = "localhost";
  options.dnsNames = {"localhost"};
  options.issuer = &pki.selfSigned;
  const Credential underLeaf = quor_server::MakeCertificate(options);
  EXPECT_NE(Verify(underLeaf, {&pki.selfSigned}), X509_V_OK);
}

TEST(Certificates, ServerCertificatesNameLocalhostAndLoopback) {
  const auto& pki = SharedTestPki();
  for (const Credential* credential : {&pki.selfSigned, &pki.leaf, &pki.expired}) {
    X509Ptr certificate = ReadCertificatePem(credential->certificatePem);
    // The exact values matter: 1 is a match, 0 a mismatch, and a negative result an internal error
    // that must not pass for either.
    EXPECT_EQ(X509_check_host(certificate.get(), "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(certificate.get(), "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_host(certificate.get(), "example.com", 0, 0, nullptr), 0);
  }
}

TEST(Certificates, KeysAreP256AndSignaturesSha256) {
  const auto& pki = SharedTestPki();
  for (const Credential* credential :
       {&pki.selfSigned, &pki.ca, &pki.intermediate, &pki.leaf, &pki.expired}) {
    X509Ptr certificate = ReadCertificatePem(credential->certificatePem);
    quor_server::EvpPkeyPtr key = ReadPrivateKeyPem(credential->privateKeyPem);
    EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
    char group[64] = {};
    size_t length = 0;
    ASSERT_EQ(EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length), 1);
    EXPECT_STREQ(group, "prime256v1");
    EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_ecdsa_with_SHA256);
    // The DER form is the PEM's content.
    const unsigned char* der = credential->certificateDer.data();
    // d2i_X509 moves the pointer past what it parsed, hence the local `der` instead of the
    // vector's own pointer.
    X509Ptr fromDer(d2i_X509(nullptr, &der, static_cast<long>(credential->certificateDer.size())));
    ASSERT_NE(fromDer, nullptr);
    EXPECT_EQ(X509_cmp(fromDer.get(), certificate.get()), 0);
  }
}

TEST(Certificates, OptionsShapeTheCertificate) {
  quor_server::CertificateOptions options;
  options.commonName = "unit";
  options.organizationalUnit = "lab";
  options.serialNumber = 0x1234;
  const Credential credential = quor_server::MakeCertificate(options);
  X509Ptr certificate = ReadCertificatePem(credential.certificatePem);
  char subject[256] = {};
  X509_NAME_oneline(X509_get_subject_name(certificate.get()), subject, sizeof subject);
  // The one-line form prints entries in stored order, so this also pins OU before CN.
  EXPECT_STREQ(subject, "/OU=lab/CN=unit");
  EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(certificate.get())), 0x1234);
  // The common name is "unit" and no DNS name was given, so localhost must not match.
  EXPECT_EQ(X509_check_host(certificate.get(), "localhost", 0, 0, nullptr), 0);
  // Each call makes a fresh key.
  EXPECT_NE(quor_server::MakeCertificate(options).privateKeyPem, credential.privateKeyPem);
}

}  // namespace
