/*
 * Runs the certificate verifier against trust files made for each case, and the verification
 * policy against values of an environment variable. Problems with a certificate are results: the
 * call succeeds and appends them in a fixed order to the caller's list, whereas bytes without a
 * certificate give an error code and leave the list alone. The policy takes its mode while it is
 * constructed, so the variable and the expander must be in place before the object is made.
 */
#include "certificate_test_services.h"
#include "certificate_verification_policy.h"
#include "certificate_verifier.h"

#include <quor_server/server.h>
#include <quor_server/trust_file.h>
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace product {
namespace {

using test::Bytes;
using test::CertificateServices;

// Copies into a standard vector so that a comparison covers order and count as well as the values.
std::vector<std::int32_t> Values(const CertificateVerificationErrors& errors) {
  return std::vector<std::int32_t>(errors.begin(), errors.end());
}

class CertificateVerifierTest : public ::testing::Test {
 protected:
  // Makes a new verifier for each call and hands the caller's list through uncleared, so entries
  // already in it reach the verifier.
  uvo::result_t Verify(const char16_t* host, const uvo::types::byte_vector_t& bytes,
                       CertificateVerificationErrors& errors) {
    const auto verifier = services_.Create<CertificateVerifier, ICertificateVerifier>();
    if (!verifier) return uvo::eUnexpected;
    return verifier->Verify(uvo::types::u16string_t(host), bytes, errors);
  }

  const quor_server::TestPki& pki_ = quor_server::SharedTestPki();
  CertificateServices services_;
};

TEST_F(CertificateVerifierTest, ProblemsOfServerCertificates) {
  // `trusted` is the one credential put in the trust file and `problems` the exact list expected,
  // in order.
  struct Case {
    const char* what;
    const quor_server::Credential* trusted;
    const quor_server::Credential* certificate;
    const char16_t* host;
    std::vector<std::int32_t> problems;
  };
  const Case cases[] = {
      {"good", &pki_.selfSigned, &pki_.selfSigned, u"localhost", {}},
      {"wrong name", &pki_.selfSigned, &pki_.selfSigned, u"example.org", {kCertificateNameMismatch}},
      // The chain's trust status keeps the date; only the name check ignores it.
      {"expired", &pki_.expired, &pki_.expired, u"localhost", {kCertificateNotTimeValid}},
      // A self-signed certificate is a whole chain: its root is untrusted, the chain not partial.
      {"untrusted self-signed", &pki_.ca, &pki_.selfSigned, u"localhost", {kCertificateUntrustedRoot}},
      {"expired, untrusted, wrong name", &pki_.ca, &pki_.expired, u"example.org",
       {kCertificateNotTimeValid, kCertificateUntrustedRoot, kCertificateNameMismatch}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    // Set up before Verify creates its verifier and dropped at the end of the case, so no case
    // sees another's trusted certificate.
    quor_server::TrustFile trust({item.trusted});
    CertificateVerificationErrors errors;
    // The call succeeds even for a bad certificate; success means that the check was carried out,
    // and only an empty list means no problems.
    EXPECT_EQ(Verify(item.host, Bytes(item.certificate->certificateDer), errors), uvo::sOk);
    EXPECT_EQ(Values(errors), item.problems);
  }
  // Checked after the loop because the tracer collects lines from all the cases, and one case
  // producing each text is enough.
  EXPECT_TRUE(services_.Traced("product::WindowsCertificateVerifier::Verify"));
  EXPECT_TRUE(services_.Traced("PolicyStatus 0x800b010f returned."));
}

TEST_F(CertificateVerifierTest, AppendsToTheCallersListFromPemAfterText) {
  quor_server::TrustFile trust({&pki_.selfSigned});
  // The 7 stands for an earlier finding, which must stay in front of the new one.
  CertificateVerificationErrors errors{7};
  const auto bytes = Bytes("Certificate:\n" + pki_.selfSigned.certificatePem + "end\n");
  EXPECT_EQ(Verify(u"example.org", bytes, errors), uvo::sOk);
  EXPECT_EQ(Values(errors), (std::vector<std::int32_t>{7, kCertificateNameMismatch}));
}

TEST_F(CertificateVerifierTest, BytesThatHoldNoCertificate) {
  for (const auto& bytes : {std::string(), std::string("no certificate here")}) {
    // The 3 must survive: an unreadable certificate is reported by the return code alone.
    CertificateVerificationErrors errors{3};
    EXPECT_EQ(Verify(u"localhost", Bytes(bytes), errors), static_cast<uvo::result_t>(0x80000072));
    EXPECT_EQ(Values(errors), std::vector<std::int32_t>{3});
  }
}

// The revocation mode as the environment's CRLVerifyMode gives it, and its name in the trace.
TEST(CertificateVerificationPolicyTest, ModesFromTheEnvironment) {
  struct Case {
    const char* value;  // null: unset
    std::int32_t mode;
    const char* name;
  };
  // Leading space and a sign are accepted and reading stops at the first character that is not a
  // digit, so " +1" gives 1 and "7full" gives 7. Without digits, or outside the signed 32-bit
  // range, the mode is 2. Numbers without a name of their own, such as 3 and -5, are kept and
  // traced as "unknown".
  const Case cases[] = {
      {"4", 4, "CRL"},
      {"7", 7, "full"},
      {"3", 3, "unknown"},
      {"0", 0, "none"},
      {" +1", 1, "OCSP"},
      {nullptr, 2, "OCSP stapling"},  // left as "%CRLVerifyMode%" by the expansion
      {"crl", 2, "OCSP stapling"},
      {"", 2, "OCSP stapling"},
      {"7full", 7, "full"},
      {"-5", -5, "unknown"},
      {"2147483648", 2, "OCSP stapling"},  // beyond 32 bits
      {"-2147483648", -2147483647 - 1, "unknown"},
      {"-2147483649", 2, "OCSP stapling"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.value != nullptr ? item.value : "unset");
    uvo::test::ScopedEnvironmentVariable variable("CRLVerifyMode", item.value);
    // A fresh tracer for each case, so the mode's name found below cannot come from an earlier
    // one.
    CertificateServices services(true);
    {
      const auto policy = services.Create<CertificateVerificationPolicy,
                                          pilvan::http_client::kostyl::ICertificateVerificationPolicy>();
      ASSERT_TRUE(policy);
      // 99 is no case's expected mode, so a call that succeeds without writing the result is
      // noticed.
      std::int32_t mode = 99;
      EXPECT_EQ(policy->GetRevocationMode(&mode), uvo::sOk);
      EXPECT_EQ(mode, item.mode);
    }
    EXPECT_TRUE(services.Traced(std::string("Certificate verification policy: ") + item.name));
  }
}

TEST(CertificateVerificationPolicyTest, ReadsTheModeOnceAndSurvivesAMissingExpander) {
  CertificateServices services(true);
  uvo::test::ScopedEnvironmentVariable variable("CRLVerifyMode", "4");
  // Declared after the services, so it is released before their destructor checks the reference
  // counts.
  const auto policy =
      services.Create<CertificateVerificationPolicy, pilvan::http_client::kostyl::ICertificateVerificationPolicy>();
  ASSERT_TRUE(policy);
  // The policy already exists, so this change must not reach it: the mode below is still 4.
  uvo::test::ScopedEnvironmentVariable changed("CRLVerifyMode", "7");
  std::int32_t mode = 0;
  EXPECT_EQ(policy->GetRevocationMode(&mode), uvo::sOk);
  EXPECT_EQ(mode, 4);
  // A null result pointer is refused with an error code.
  EXPECT_EQ(policy->GetRevocationMode(nullptr), static_cast<uvo::result_t>(0x80000046));

  // The variable now holds "7", so the 2 expected below is the default for a policy that cannot
  // expand it, not a value read from the environment.
  services.locator.Remove(tovrin::IEnvironmentExpander::Iid);
  const auto without =
      services.Create<CertificateVerificationPolicy, pilvan::http_client::kostyl::ICertificateVerificationPolicy>();
  ASSERT_TRUE(without);
  EXPECT_EQ(without->GetRevocationMode(&mode), uvo::sOk);
  EXPECT_EQ(mode, 2);
  EXPECT_TRUE(services.Traced("product::CertificateVerificationPolicy::CertificateVerificationPolicy"));
}

}  // namespace
}  // namespace product
