/*
 * Checks how HttpsCertificateHandler decides about a server's certificate chain once the HTTP
 * client has reached its own verdict. A test pins a certificate with SetCertificate, builds a
 * chain from the shared test PKI and passes it to Decide, which returns the handler's final
 * verdict. An acceptance by the client stands; a refusal is overturned only when the chain ends in
 * the pinned certificate and really leads to it. Reference counts, live blocks and the OpenSSL
 * error queue are checked around the tests, so leftovers of the handler show up too.
 */
#include "https_certificate_handler.h"

#include "test_text.h"

#include <component/uvo/rtl/result.h>
#include <quor_server/server.h>
#include <support/test_services.h>

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <string>
#include <vector>

namespace {

using quor_service::test::Bytes;

using quor_service::http::v1::HttpsCertificateHandler;
using Error = pilvan::HttpsValidationError;

uvo::types::byte_vector_t Der(const quor_server::Credential& credential) {
  return uvo::types::byte_vector_t(credential.certificateDer.data(),
                                   credential.certificateDer.data() + credential.certificateDer.size());
}

// Lists the credentials in the given order, leaf first, and puts the client's error on the last
// entry only. An empty list gives an empty chain, which has no last entry to mark.
pilvan::HttpsCertificateChain Chain(std::initializer_list<const quor_server::Credential*> credentials,
                                    Error lastError = Error::ErrorUntrusted) {
  pilvan::HttpsCertificateChain chain;
  for (const quor_server::Credential* credential : credentials) {
    pilvan::HttpsCertificate entry;
    entry.certificate = Der(*credential);
    chain.push_back(std::move(entry));
  }
  if (!chain.empty()) chain.back().errors.push_back(lastError);
  return chain;
}

class HttpsCertificateHandlerTest : public ::testing::Test {
 protected:
  HttpsCertificateHandlerTest() {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    // EXPECT is used because ASSERT would return from the constructor, which does not compile.
    EXPECT_EQ(HttpsCertificateHandler::Create(&locator_, handler_), uvo::sOk);
  }
  // The handler is released before the counts are read; one reference left on each service and no
  // live block mean that it kept nothing.
  ~HttpsCertificateHandlerTest() override {
    handler_.reset();
    EXPECT_EQ(tracer_.RefCount(), 1);
    EXPECT_EQ(allocator_.RefCount(), 1);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }

  // The handler's verdict on `chain` when the client's own verdict was `verdict`.
  bool Decide(const pilvan::HttpsCertificateChain& chain, bool verdict = false,
              uvo::result_t expected = uvo::sOk) {
    ::ERR_clear_error();
    // The verdict goes in and comes out through the same variable: the handler finds the client's
    // decision there and may overwrite it. The queue was cleared just before, so an error found
    // afterwards comes from this call.
    EXPECT_EQ(handler_->OnHttpsValidateCertificates(u"https://127.0.0.1/", 0, chain, &verdict), expected);
    // The handler runs inside the TLS handshake, whose next step reads this thread's error queue.
    EXPECT_EQ(::ERR_peek_error(), 0u);
    return verdict;
  }

  // Level and text must match on the same line; the text may stand anywhere in it.
  bool Traced(std::uint32_t level, const std::string& text) const {
    for (const auto& line : tracer_.Lines()) {
      if (line.level == level && line.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  const quor_server::TestPki& pki_ = quor_server::SharedTestPki();
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  uvo::iface_ptr_t<HttpsCertificateHandler> handler_;
};

TEST_F(HttpsCertificateHandlerTest, AnswersItsInterfaceOnly) {
  uvo::iface_ptr_t<pilvan::IHttpsCertificateHandler> asked;
  EXPECT_EQ(handler_->QueryInterface(pilvan::IHttpsCertificateHandler::Iid, asked.put_void()), uvo::sOk);
  EXPECT_EQ(asked.get(), static_cast<pilvan::IHttpsCertificateHandler*>(handler_.get()));
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(handler_->QueryInterface(pilvan::IHttpsCertificateHandlerController::Iid, &other), uvo::eNoInterface);
}

TEST_F(HttpsCertificateHandlerTest, TheClientsAcceptanceStandsWithoutLookingAtTheChain) {
  // Even an empty chain passes here, and no certificate has been pinned.
  EXPECT_TRUE(Decide({}, true));
  EXPECT_TRUE(Decide(Chain({&pki_.selfSigned}), true));
  EXPECT_TRUE(Traced(uvo::trace::LevelInfo, "quor_ch\tquor_service::http::v1::HttpsCertificateHandler::"
                                            "OnHttpsValidateCertificates HTTPS overall status OK, allow"));
}

TEST_F(HttpsCertificateHandlerTest, WithoutAPinEveryRefusedCertificateStaysRefused) {
  EXPECT_FALSE(Decide(Chain({&pki_.selfSigned})));
  bool emptyPinTraced = false;
  for (const auto& line : tracer_.Lines()) {
    const std::string tail = " Current settings certificate fingerprint = ";
    // The line has to end right after the equals sign, which shows that the traced pin is empty; a
    // plain search would also match a line with a fingerprint behind it.
    if (line.text.size() >= tail.size() && line.text.compare(line.text.size() - tail.size(), tail.size(), tail) == 0) {
      emptyPinTraced = true;
    }
  }
  EXPECT_TRUE(emptyPinTraced);
  EXPECT_TRUE(Traced(uvo::trace::LevelImportant, " HTTPS overall status  = 0"));
  // An empty chain has no last entry to compare and stays refused as well.
  EXPECT_FALSE(Decide({}));
}

TEST_F(HttpsCertificateHandlerTest, ThePinnedCertificateIsAcceptedDespiteTheClientsErrorsWhichAreTraced) {
  // The pin comes from PEM while the chain carries DER, so the two forms must lead to the same
  // fingerprint.
  ASSERT_EQ(handler_->SetCertificate(Bytes(pki_.selfSigned.certificatePem)), uvo::sOk);
  EXPECT_EQ(handler_->TrustedFingerprint().size(), 20u);
  EXPECT_TRUE(Decide(Chain({&pki_.selfSigned}, Error::ErrorUntrusted)));
  const auto lines = tracer_.Lines();
  // Both positions start at lines.size(), meaning not found. A missing error line therefore fails
  // the first comparison below, but a missing verdict line would pass it, which is why the verdict
  // is checked again on its own.
  std::size_t error = lines.size(), verdict = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text.find(" HTTPS certificate error, error = ErrorUntrusted") != std::string::npos &&
        lines[i].level == uvo::trace::LevelError) {
      error = i;
    }
    if (lines[i].text.find(" HTTPS overall status  = 1") != std::string::npos) verdict = i;
  }
  EXPECT_LT(error, verdict);
  EXPECT_NE(verdict, lines.size());
}

TEST_F(HttpsCertificateHandlerTest, ErrorCodesAreTracedByName) {
  pilvan::HttpsCertificateChain chain = Chain({&pki_.selfSigned}, Error::Success);
  // Together with Success this makes five codes for the five names below; 9 has no name of its own
  // and comes out as Unknown.
  for (auto code : {1, 2, 3, 9}) chain.back().errors.push_back(static_cast<Error>(code));
  EXPECT_FALSE(Decide(chain));
  for (const char* name : {"Success", "ErrorIssuer", "ErrorValidityPeriod", "ErrorSignature", "Unknown"}) {
    EXPECT_TRUE(Traced(uvo::trace::LevelError, std::string(" HTTPS certificate error, error = ") + name)) << name;
  }
}

TEST_F(HttpsCertificateHandlerTest, ThePinMatchesOnlyTheLastEntryOfAChainThatLeadsToIt) {
  // A copy is altered, since the PKI is shared between tests. Flipping one bit keeps the length
  // and the DER structure, so the certificate can still be parsed and only its signature fails.
  quor_server::Credential forgedLeaf = pki_.leaf;
  forgedLeaf.certificateDer.back() ^= 0x01;  // the signature's last byte
  // Acceptance needs two things: the last entry is the pinned certificate, and the entries before
  // it are signed up to it. Leaf followed by root with the root pinned meets the first but not the
  // second, because the intermediate signed the leaf. The pinned leaf in a full chain fails the
  // first, as the root is last.
  const struct {
    const char* name;
    const quor_server::Credential* pinned;
    pilvan::HttpsCertificateChain chain;
    bool accepted;
  } cases[] = {
      {"self-signed, pinned", &pki_.selfSigned, Chain({&pki_.selfSigned}), true},
      {"full chain pinned by its root", &pki_.ca, Chain({&pki_.leaf, &pki_.intermediate, &pki_.ca}), true},
      {"chain pinned by its intermediate", &pki_.intermediate, Chain({&pki_.leaf, &pki_.intermediate}), true},
      {"pinned root's copy behind a foreign leaf", &pki_.ca, Chain({&pki_.selfSigned, &pki_.ca}), false},
      {"pinned root behind a leaf it did not sign", &pki_.ca, Chain({&pki_.leaf, &pki_.ca}), false},
      {"leaf whose signature does not check", &pki_.intermediate, Chain({&forgedLeaf, &pki_.intermediate}), false},
      {"pinned certificate not last", &pki_.selfSigned, Chain({&pki_.selfSigned, &pki_.ca}), false},
      {"pinned leaf, root last", &pki_.leaf, Chain({&pki_.leaf, &pki_.intermediate, &pki_.ca}), false},
      {"another self-signed", &pki_.selfSigned, Chain({&pki_.expired}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each call replaces the previous pin, so one handler serves all the cases.
    ASSERT_EQ(handler_->SetCertificate(Der(*c.pinned)), uvo::sOk);
    EXPECT_EQ(Decide(c.chain), c.accepted);
  }
}

TEST_F(HttpsCertificateHandlerTest, PemAndDerPinTheSameFingerprintAndAnUnreadableCertificateKeepsThePin) {
  ASSERT_EQ(handler_->SetCertificate(Der(pki_.ca)), uvo::sOk);
  const uvo::types::string_t fromDer = handler_->TrustedFingerprint();
  // Text ahead of the PEM block is skipped.
  ASSERT_EQ(handler_->SetCertificate(Bytes("info\n" + pki_.ca.certificatePem)), uvo::sOk);
  EXPECT_EQ(handler_->TrustedFingerprint().view(), fromDer.view());
  // Garbage and empty input fail with the same code, and the earlier pin stays in force.
  EXPECT_EQ(handler_->SetCertificate(Bytes("not a certificate")), uvo::eUnknownException);
  EXPECT_EQ(handler_->SetCertificate({}), uvo::eUnknownException);
  EXPECT_EQ(handler_->TrustedFingerprint().view(), fromDer.view());
  // 17 is the length of "not a certificate": the trace gives the size, not the content.
  EXPECT_TRUE(Traced(uvo::trace::LevelDebug,
                     "quor_ch\tquor_service::http::v1::HttpsCertificateHandler::SetCertificate certificate=17"));
}

TEST_F(HttpsCertificateHandlerTest, AnUnreadableArrivingCertificateIsRefusedWithItsCode) {
  ASSERT_EQ(handler_->SetCertificate(Der(pki_.ca)), uvo::sOk);
  pilvan::HttpsCertificateChain chain = Chain({&pki_.ca});
  chain.back().certificate = Bytes("garbage");
  // The refusal shows twice: in the returned code and in the verdict, which stays false.
  EXPECT_FALSE(Decide(chain, false, uvo::eUnknownException));
  // A broken entry before the pinned one refuses the chain too.
  chain = Chain({&pki_.leaf, &pki_.intermediate, &pki_.ca});
  // The pinned root is still last, so a match of the fingerprint alone would have accepted this
  // chain.
  chain[1].certificate = Bytes("garbage");
  EXPECT_FALSE(Decide(chain, false, uvo::eUnknownException));
}

TEST(HttpsCertificateHandlerCreation, FailsWithoutAllocatorOrTracer) {
  uvo::test::CountingAllocator allocator;
  uvo::test::TestLocator locator;
  uvo::iface_ptr_t<HttpsCertificateHandler> handler;
  EXPECT_EQ(HttpsCertificateHandler::Create(&locator, handler), uvo::eNoInterface);
  locator.Set(uvo::IAllocator::Iid, &allocator);
  // The allocator is there now and only the tracer is missing; whatever was allocated before the
  // failure must have been freed, as the last check shows.
  EXPECT_LT(HttpsCertificateHandler::Create(&locator, handler), 0);
  EXPECT_FALSE(handler);
  EXPECT_EQ(allocator.LiveBlocks(), 0);
}

}  // namespace
