/*
 * Exercises the Windows certificate calls of the pal headers with certificates from the shared
 * test PKI. Judge does the common work: it loads DER certificates into a memory store, builds the
 * chain of the first one, applies the SSL policy and returns both the chain's trust bits and the
 * policy's error. A TrustFile decides which roots count as trusted, so each chain test creates one
 * before calling Judge. The last test calls the functions directly to pin their error codes and
 * the lifetime of contexts.
 */
#include <pal/wincrypt.h>
#include <pal/windows.h>

#include <quor_server/server.h>
#include <quor_server/trust_file.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quor_server::TrustFile;

// The two verdicts are separate: `trust` is a set of bits found while building the chain, `policy`
// a single error code after the ignore flags were applied. A problem can stay in `trust` while
// `policy` is 0.
struct ChainResult {
  DWORD trust = 0;
  DWORD policy = 0;
};

// Builds the first certificate's chain with the others as the additional store, then runs the SSL
// policy with `ignore` against `name`.
ChainResult Judge(const std::vector<const quor_server::Credential*>& certificates, const char16_t* name,
                  DWORD ignore = 0) {
  // `certificates` must not be empty, since the chain starts from contexts.front(). The EXPECT
  // checks do not stop the function, so cleanup still runs after a failed one.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  EXPECT_NE(store, nullptr);
  std::vector<PCCERT_CONTEXT> contexts;
  for (const auto* credential : certificates) {
    PCCERT_CONTEXT context =
        CertCreateCertificateContext(X509_ASN_ENCODING, credential->certificateDer.data(),
                                     static_cast<DWORD>(credential->certificateDer.size()));
    EXPECT_NE(context, nullptr);
    // CERT_STORE_ADD_NEW refuses a duplicate, so listing the same credential twice would fail
    // here.
    EXPECT_TRUE(CertAddCertificateContextToStore(store, context, CERT_STORE_ADD_NEW, nullptr));
    contexts.push_back(context);
  }
  // A writable array because the usage list takes non-const strings. This is the identifier for
  // TLS server authentication, which a certificate limited to other usages does not satisfy.
  char serverAuth[] = "1.3.6.1.5.5.7.3.1";
  LPSTR usages[] = {serverAuth};
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  ChainResult result;
  EXPECT_TRUE(CertGetCertificateChain(nullptr, contexts.front(), nullptr, store, &parameters, 0, nullptr, &chain));
  // When no chain was built the result keeps its zeros, which would read as "no errors"; the
  // failed check above is what marks the test as failed.
  if (chain != nullptr) {
    result.trust = chain->TrustStatus.dwErrorStatus;
    // The policy structure wants a writable string, so the name is copied into a local that
    // outlives the call. A null name becomes an empty string, not a null pointer.
    std::u16string serverName = name != nullptr ? name : u"";
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{sizeof ssl, AUTHTYPE_SERVER, ignore, serverName.data()};
    CERT_CHAIN_POLICY_PARA policy{sizeof policy, 0, &ssl};
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // TRUE only says that the policy could be evaluated. The verdict itself is in dwError, so a
    // rejected certificate still passes this line.
    EXPECT_TRUE(CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status));
    result.policy = status.dwError;
    CertFreeCertificateChain(chain);
  }
  for (PCCERT_CONTEXT context : contexts) EXPECT_TRUE(CertFreeCertificateContext(context));
  EXPECT_TRUE(CertCloseStore(store, 0));
  return result;
}

// Forgives an unknown root, a wrong usage and a bad date. A name mismatch and a broken signature
// are not covered, so the policy still reports those.
constexpr DWORD kIgnoreForServer =
    SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_WRONG_USAGE | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;

TEST(CertificateChainTest, ChainToTrustedRootIsJudgedByNameAlone) {
  const auto& pki = quor_server::SharedTestPki();
  TrustFile trust({&pki.ca});
  // The order matters: Judge evaluates the first entry, and the others only help to find its
  // issuers.
  const std::vector<const quor_server::Credential*> chain{&pki.leaf, &pki.intermediate};
  struct Case {
    const char16_t* name;
    DWORD policy;
  };
  // Names compare without regard to case, and an IP address must match exactly. An empty name is a
  // mismatch, not a request to skip the check.
  const Case cases[] = {
      {u"localhost", 0},
      {u"LOCALHOST", 0},
      {u"127.0.0.1", 0},
      {u"example.org", CERT_E_CN_NO_MATCH},
      {u"127.0.0.2", CERT_E_CN_NO_MATCH},
      {u"", CERT_E_CN_NO_MATCH},
  };
  for (const auto& item : cases) {
    const ChainResult result = Judge(chain, item.name, kIgnoreForServer);
    EXPECT_EQ(result.trust, 0u);
    // The name is narrowed to char unit by unit for the failure message, which is enough for the
    // ASCII names used here.
    EXPECT_EQ(result.policy, item.policy) << std::string(item.name, item.name + std::char_traits<char16_t>::length(item.name));
  }
}

TEST(CertificateChainTest, TrustErrorsAreCollected) {
  const auto& pki = quor_server::SharedTestPki();
  TrustFile trust({&pki.ca});
  // Self-signed and not trusted: an untrusted root, never a partial chain.
  EXPECT_EQ(Judge({&pki.selfSigned}, u"localhost", kIgnoreForServer).trust, CERT_TRUST_IS_UNTRUSTED_ROOT);
  // Expired and untrusted: both reported.
  EXPECT_EQ(Judge({&pki.expired}, u"localhost", kIgnoreForServer).trust,
            CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_UNTRUSTED_ROOT);
  // The intermediate is missing: a partial chain.
  EXPECT_EQ(Judge({&pki.leaf}, u"localhost", kIgnoreForServer).trust & CERT_TRUST_IS_PARTIAL_CHAIN,
            CERT_TRUST_IS_PARTIAL_CHAIN);
  // No root was reached, so there is none to call untrusted. Both checks mask a single bit,
  // leaving room for other bits in the status.
  EXPECT_EQ(Judge({&pki.leaf}, u"localhost", kIgnoreForServer).trust & CERT_TRUST_IS_UNTRUSTED_ROOT, 0u);
}

TEST(CertificateChainTest, ExpiredCertificateUnderTrustedRoot) {
  const auto& pki = quor_server::SharedTestPki();
  quor_server::CertificateOptions options;
  options.commonName = "localhost";
  options.dnsNames = {"localhost"};
  // The validity window ended a day ago: it runs from 48 to 24 hours before now.
  options.notBefore = std::chrono::hours(-48);
  options.notAfter = std::chrono::hours(-24);
  options.serialNumber = 77;
  // Issued directly by the trusted root, so the chain needs no intermediate and the date is its
  // only defect.
  options.issuer = &pki.ca;
  const quor_server::Credential expired = quor_server::MakeCertificate(options);
  TrustFile trust({&pki.ca});
  EXPECT_EQ(Judge({&expired}, u"localhost", kIgnoreForServer).trust, CERT_TRUST_IS_NOT_TIME_VALID);
  // The ignore flag changes the policy alone; the trust bits in the check above still show the
  // date error.
  EXPECT_EQ(Judge({&expired}, u"localhost", kIgnoreForServer).policy, 0u);
  EXPECT_EQ(Judge({&expired}, u"localhost", 0).policy, CERT_E_EXPIRED);
}

TEST(CertificateChainTest, WrongUsageAndBadSignatureUnderTrustedRoot) {
  const auto& pki = quor_server::SharedTestPki();
  quor_server::CertificateOptions options;
  options.commonName = "localhost";
  options.dnsNames = {"localhost"};
  options.serialNumber = 78;
  options.issuer = &pki.ca;
  options.extendedKeyUsage = "clientAuth";
  const quor_server::Credential clientOnly = quor_server::MakeCertificate(options);
  // The leaf with the last byte of its signature changed.
  quor_server::Credential forged = pki.leaf;
  // Flipping one bit keeps the length and the outer structure, so the certificate still parses and
  // the damage first shows when the signature is checked.
  forged.certificateDer.back() ^= 0x01;
  TrustFile trust({&pki.ca});
  struct Case {
    const char* what;
    std::vector<const quor_server::Credential*> chain;
    DWORD ignore;
    DWORD trust;
    DWORD policy;
  };
  // The first two cases share a certificate and differ only in the flags: the trust bits stay the
  // same while the policy goes from 0 to an error. The third shows that these flags do not hide a
  // bad signature.
  const Case cases[] = {
      {"wrong usage ignored", {&clientOnly}, kIgnoreForServer, CERT_TRUST_IS_NOT_VALID_FOR_USAGE, 0},
      {"wrong usage", {&clientOnly}, 0, CERT_TRUST_IS_NOT_VALID_FOR_USAGE, CERT_E_WRONG_USAGE},
      {"bad signature", {&forged, &pki.intermediate}, kIgnoreForServer, CERT_TRUST_IS_NOT_SIGNATURE_VALID,
       TRUST_E_CERT_SIGNATURE},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    const ChainResult result = Judge(item.chain, u"localhost", item.ignore);
    EXPECT_EQ(result.trust, item.trust);
    EXPECT_EQ(result.policy, item.policy);
  }
}

TEST(CertificateChainTest, PolicyReportsUnknownRootUnlessIgnored) {
  const auto& pki = quor_server::SharedTestPki();
  TrustFile trust({&pki.ca});
  EXPECT_EQ(Judge({&pki.selfSigned}, u"localhost", 0).policy, CERT_E_UNTRUSTEDROOT);
  EXPECT_EQ(Judge({&pki.selfSigned}, u"localhost", SECURITY_FLAG_IGNORE_UNKNOWN_CA).policy, 0u);
  // Once the unknown root is ignored, the name check still decides, so the flag does not accept
  // just any host.
  EXPECT_EQ(Judge({&pki.selfSigned}, u"other.test", SECURITY_FLAG_IGNORE_UNKNOWN_CA).policy, CERT_E_CN_NO_MATCH);
}

TEST(CertificateChainTest, TrustFollowsTheCertificateFile) {
  const auto& pki = quor_server::SharedTestPki();
  {
    // The inner block ends this TrustFile before the next one is created. Afterwards the same
    // certificate must be untrusted again, so a result remembered from the first call would fail
    // the test.
    TrustFile trust({&pki.selfSigned});
    EXPECT_EQ(Judge({&pki.selfSigned}, u"localhost", 0).trust, 0u);
  }
  TrustFile trust({&pki.ca});
  EXPECT_EQ(Judge({&pki.selfSigned}, u"localhost", 0).trust, CERT_TRUST_IS_UNTRUSTED_ROOT);
}

TEST(CertificateChainTest, FailuresSetTheWindowsError) {
  const unsigned char garbage[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  // Cleared first, so the code read below must come from the failing call and not from an earlier
  // one.
  SetLastError(0);
  EXPECT_EQ(CertCreateCertificateContext(X509_ASN_ENCODING, garbage, sizeof garbage), nullptr);
  EXPECT_EQ(GetLastError(), CRYPT_E_ASN1_BADTAG);
  const auto& der = quor_server::SharedTestPki().selfSigned.certificateDer;
  // The bytes are a valid certificate; the encoding type alone makes the call fail.
  EXPECT_EQ(CertCreateCertificateContext(PKCS_7_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
  // Trailing bytes after the certificate are no certificate either.
  std::vector<unsigned char> padded(der.begin(), der.end());
  padded.push_back(0);
  EXPECT_EQ(CertCreateCertificateContext(X509_ASN_ENCODING, padded.data(), static_cast<DWORD>(padded.size())),
            nullptr);

  // The provider is a small integer carried in a string pointer parameter, hence the double cast.
  EXPECT_EQ(CertOpenStore(reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(10)), 0, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);

  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  ASSERT_NE(store, nullptr);
  PCCERT_CONTEXT context = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  ASSERT_NE(context, nullptr);
  PCCERT_CONTEXT added = nullptr;
  EXPECT_TRUE(CertAddCertificateContextToStore(store, context, CERT_STORE_ADD_NEW, &added));
  ASSERT_NE(added, nullptr);
  // The store hands back a context of its own with equal bytes, not the caller's pointer. The
  // caller holds a reference to each and must free both.
  EXPECT_NE(added, context);
  EXPECT_EQ(std::vector<unsigned char>(added->pbCertEncoded, added->pbCertEncoded + added->cbCertEncoded), der);
  // The same certificate again: ADD_NEW fails on it, while USE_EXISTING below accepts it.
  EXPECT_FALSE(CertAddCertificateContextToStore(store, context, CERT_STORE_ADD_NEW, nullptr));
  EXPECT_EQ(GetLastError(), CRYPT_E_EXISTS);
  EXPECT_TRUE(CertAddCertificateContextToStore(store, context, CERT_STORE_ADD_USE_EXISTING, nullptr));
  // The store's copy outlives the store's closing while a reference is held.
  EXPECT_TRUE(CertCloseStore(store, 0));
  EXPECT_EQ(added->cbCertEncoded, der.size());
  EXPECT_TRUE(CertFreeCertificateContext(added));

  PCCERT_CHAIN_CONTEXT chain = nullptr;
  EXPECT_FALSE(CertGetCertificateChain(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, &chain));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
  // Store, usage parameters and time are all optional; only the certificate is required, as the
  // failing call above shows.
  ASSERT_TRUE(CertGetCertificateChain(nullptr, context, nullptr, nullptr, nullptr, 0, nullptr, &chain));
  CERT_CHAIN_POLICY_STATUS status{};
  // An unsupported policy makes the call itself return FALSE, unlike a rejected certificate, which
  // is reported through the status.
  EXPECT_FALSE(CertVerifyCertificateChainPolicy(reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(1)), chain, nullptr,
                                                &status));
  EXPECT_EQ(GetLastError(), CRYPT_E_NOT_FOUND);
  // Without SSL parameters no name is checked.
  EXPECT_TRUE(CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, nullptr, &status));
  CertFreeCertificateChain(chain);
  EXPECT_TRUE(CertFreeCertificateContext(context));
}

}  // namespace
