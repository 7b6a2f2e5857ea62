/*
 * Runs the certificate validator two ways: through the object CreateCertificateValidator makes,
 * with chains built from the shared test PKI, and directly on WindowsCertificateVerifier. The
 * return code and the findings are separate answers. A certificate with problems still gives sOk
 * and a list of findings, while bytes that cannot be judged give 0x80000072 and leave the list
 * empty. In the validator tests a TrustFile set up before the call decides which credential counts
 * as trusted. Findings are compared as plain numbers, in order.
 */
#include "client_services.h"
#include "module_classes.h"
#include "test_text.h"
#include "windows_certificate_verifier.h"

#include <quor_server/server.h>
#include <quor_server/trust_file.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor_service::security {
namespace {

using test::Bytes;
using test::ClientServices;

using quor_server::TrustFile;

// An entry as the receiver returns it: the PEM block among other text.
QuorCertificateData Entry(const quor_server::Credential& credential) {
  return QuorCertificateData{Bytes("Subject: CN=localhost\n" + credential.certificatePem + "Issuer: test\n")};
}

// Keeps the order of the findings, so each comparison also pins the order in which they were
// appended.
std::vector<int> Values(const ValidationResults& results) {
  std::vector<int> values;
  for (const auto value : results) values.push_back(static_cast<int>(value));
  return values;
}

class CertificateValidatorTest : public ::testing::Test {
 protected:
  // Makes a fresh validator for each call and lets it go on return, before services_ counts its
  // references. `results` is passed on as it came, so entries the caller put there stay visible to
  // the validator.
  uvo::result_t Validate(const char16_t* host, const QuorCertificateChain& chain, ValidationResults& results) {
    uvo::iface_ptr_t<IQuorCertificateValidator> validator;
    EXPECT_EQ(CreateCertificateValidator(&services_.locator, validator.put()), uvo::sOk);
    // EXPECT does not leave the function, so a null validator has to be caught here before it is
    // used.
    if (!validator) return uvo::eUnexpected;
    return validator->Validate(uvo::types::u16string_t(host), chain, results);
  }

  const quor_server::TestPki& pki_ = quor_server::SharedTestPki();
  // The validator is made from these services without an HTTP client factory on the locator.
  ClientServices services_{false};
};

TEST_F(CertificateValidatorTest, FindingsForServerCertificates) {
  struct Case {
    const char* what;
    const quor_server::Credential* trusted;
    const quor_server::Credential* certificate;
    const char16_t* host;
    std::vector<int> findings;
  };
  // Two independent problems are both reported, trust before name: with only the CA trusted, the
  // self-signed certificate checked for example.org gives 5 and then 23. An empty host counts as a
  // wrong name.
  const Case cases[] = {
      {"good", &pki_.selfSigned, &pki_.selfSigned, u"localhost", {}},
      {"good by address", &pki_.selfSigned, &pki_.selfSigned, u"127.0.0.1", {}},
      {"wrong name", &pki_.selfSigned, &pki_.selfSigned, u"example.org", {23}},
      {"empty name", &pki_.selfSigned, &pki_.selfSigned, u"", {23}},
      {"expired", &pki_.expired, &pki_.expired, u"localhost", {0}},
      {"untrusted self-signed", &pki_.ca, &pki_.selfSigned, u"localhost", {5}},
      {"untrusted and wrong name", &pki_.ca, &pki_.selfSigned, u"example.org", {5, 23}},
      {"expired and untrusted", &pki_.ca, &pki_.expired, u"localhost", {0, 5}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    // Made anew for each case and before the validation that depends on it.
    TrustFile trust({item.trusted});
    ValidationResults results;
    EXPECT_EQ(Validate(item.host, QuorCertificateChain{Entry(*item.certificate)}, results), uvo::sOk);
    EXPECT_EQ(Values(results), item.findings);
  }
  EXPECT_TRUE(services_.Traced("quor_service::security::QuorCertificateValidatorImpl::Validate"));
  EXPECT_TRUE(services_.Traced("PolicyStatus 0x800b010f returned."));
}

TEST_F(CertificateValidatorTest, JudgesTheLastEntryOnlyAndAppends) {
  TrustFile trust({&pki_.selfSigned});
  // The 7 stands for a finding that was there before the call. It must survive in front, so the
  // wrong host below gives 7, 23 and not 23 alone.
  ValidationResults results{static_cast<certificate_validate_result::Enum>(7)};
  // An entry before the last that is no certificate is not looked at.
  const QuorCertificateChain chain{QuorCertificateData{Bytes("not a certificate")}, Entry(pki_.ca),
                                   Entry(pki_.selfSigned)};
  EXPECT_EQ(Validate(u"example.org", chain, results), uvo::sOk);
  EXPECT_EQ(Values(results), (std::vector<int>{7, 23}));

  // DER bytes serve as well as a PEM block.
  results.clear();
  // The list was cleared first because Validate appends; otherwise the earlier 7 and 23 would
  // still be in it.
  const auto& der = pki_.selfSigned.certificateDer;
  EXPECT_EQ(Validate(u"localhost", QuorCertificateChain{QuorCertificateData{uvo::types::byte_vector_t(
                                        der.data(), der.data() + der.size())}},
                     results),
            uvo::sOk);
  EXPECT_TRUE(results.empty());
}

TEST_F(CertificateValidatorTest, ChainsThatCannotBeJudged) {
  struct Case {
    const char* what;
    QuorCertificateChain chain;
  };
  // The last two chains start with a good certificate, so a validator that fell back to an earlier
  // entry would show up here.
  const Case cases[] = {
      {"empty chain", {}},
      {"last entry no certificate", {Entry(pki_.selfSigned), QuorCertificateData{Bytes("no certificate here")}}},
      {"last entry empty", {Entry(pki_.selfSigned), QuorCertificateData{}}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    ValidationResults results;
    EXPECT_EQ(Validate(u"localhost", item.chain, results), static_cast<uvo::result_t>(0x80000072));
    EXPECT_TRUE(results.empty());
  }
  // A null out pointer must give a failure code; which one is left open.
  IQuorCertificateValidator** none = nullptr;
  EXPECT_TRUE(UVO_FAILED(CreateCertificateValidator(&services_.locator, none)));
}

TEST(WindowsCertificateVerifierTest, TrustErrorBitsInReportOrder) {
  struct Case {
    DWORD bits;
    std::vector<int> findings;
  };
  // Low bits map to their own position: 0x21 is bits 0 and 5 and gives 0, 5. Higher up that no
  // longer holds, as bit 20 alone gives 22. Report order is not numeric order either (1, 21, 19),
  // and in the last case bit 31 adds no finding of its own.
  const Case cases[] = {
      {0, {}},
      {0x00000021, {0, 5}},
      {0x00008000, {15}},
      {0x00010000 | 0x01000000, {20, 16}},
      {0x02000000 | 0x00080000 | 0x00000002, {1, 21, 19}},
      {0x00100000, {22}},
      {0x00100000 | 0x80000000 | 0x00000008, {3, 22}},
  };
  for (const auto& item : cases) {
    ValidationResults results;
    WindowsCertificateVerifier::AppendTrustErrors(item.bits, results);
    EXPECT_EQ(Values(results), item.findings) << std::hex << item.bits;
  }
}

TEST(WindowsCertificateVerifierTest, BytesThatAreNoCertificate) {
  ClientServices services(false);
  const uvo::types::byte_vector_t garbage{0x30, 0x03, 0x02, 0x01, 0x01};
  WindowsCertificateVerifier verifier(garbage, &services.tracer);
  ValidationResults results;
  EXPECT_EQ(verifier.Verify(uvo::types::u16string_t(u"localhost"), results), static_cast<uvo::result_t>(0x80000072));
  EXPECT_TRUE(results.empty());
  // The error is expected in decimal, as std::to_string writes it, not in hex.
  EXPECT_TRUE(services.Traced("Can't get certificate context.error = " + std::to_string(CRYPT_E_ASN1_BADTAG)));

  // Missing handles are a check failure, not a crash.
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  EXPECT_EQ(verifier.CreateCertificateChain(nullptr, nullptr, &chain), static_cast<uvo::result_t>(0x80000072));
  EXPECT_EQ(chain, nullptr);
}

}  // namespace
}  // namespace quor_service::security
