#include "certificate.h"

#include "crypto_library.h"
#include "test_text.h"

#include <certificate_support_testing/encrypted_pem.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/result.h>
#include <quor_server/server.h>
#include <support/temp_directory.h>
#include <support/test_services.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

using quor_service::test::Bytes;
using quor_service::test::Text;

using quor_service::security::Certificate;
using quor_service::security::datetime_t;
using quor_service::security::kInvalidDateTime;

// File time of a UTC calendar time, computed apart from the code under test.
datetime_t FileTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  const std::int64_t unixSeconds = ::timegm(&fields);
  return static_cast<datetime_t>((unixSeconds + 11644473600LL) * 10000000LL);
}

// The openssl program's answer about a PEM certificate, one line per option.
std::vector<std::string> OpensslLines(const std::string& pem, const std::string& options) {
  uvo::test::TempDirectory directory;
  const std::string file = directory.File("certificate.pem");
  std::ofstream(file) << pem;
  const std::string command = "openssl x509 -noout -in '" + file + "' " + options;
  std::vector<std::string> lines;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    lines.push_back(text);
  }
  ::pclose(pipe);
  return lines;
}

// "notBefore=Dec 14 21:36:58 2026 GMT" as a file time.
datetime_t OpensslDate(const std::string& line) {
  std::tm fields{};
  const char* value = line.c_str() + line.find('=') + 1;
  if (::strptime(value, "%b %d %H:%M:%S %Y GMT", &fields) == nullptr) return 0;
  return FileTime(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                  fields.tm_sec);
}

std::string Hex(const uvo::types::string_t& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (char c : bytes.view()) {
    const auto byte = static_cast<unsigned char>(c);
    if (!text.empty()) text += ':';
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

class CertificateTest : public ::testing::Test {
 protected:
  CertificateTest() {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
  }
  ~CertificateTest() override {
    EXPECT_EQ(tracer_.RefCount(), 1);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }

  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
};

TEST_F(CertificateTest, PemDerAndEmbeddedPemAllParseToTheSameCertificateAsOpensslReadsIt) {
  const auto& pki = quor_server::SharedTestPki();
  for (const quor_server::Credential* credential : {&pki.selfSigned, &pki.leaf, &pki.ca, &pki.expired}) {
    const std::vector<std::string> expected =
        OpensslLines(credential->certificatePem, "-fingerprint -sha1 -startdate -enddate -subject -issuer -nameopt compat");
    ASSERT_EQ(expected.size(), 5u);
    const std::string embedded = "Subject: whatever\nIssuer: someone\n" + credential->certificatePem + "trailing line\n";
    for (const uvo::types::byte_vector_t& bytes :
         {Bytes(credential->certificatePem), Bytes(credential->certificateDer), Bytes(embedded)}) {
      const Certificate certificate(&locator_, bytes);
      EXPECT_EQ(Text(certificate.Data()), Text(bytes));
      uvo::types::string_t fingerprint;
      ASSERT_TRUE(certificate.GetSha1Fingerprint(fingerprint));
      ASSERT_EQ(fingerprint.size(), 20u);
      // "sha1 Fingerprint=" or "SHA1 Fingerprint=", as the program's version writes it.
      EXPECT_EQ(Hex(fingerprint), expected[0].substr(expected[0].find('=') + 1));
      datetime_t notBefore = 0, notAfter = 0;
      ASSERT_TRUE(certificate.GetNotBefore(notBefore));
      ASSERT_TRUE(certificate.GetNotAfter(notAfter));
      EXPECT_EQ(notBefore, OpensslDate(expected[1]));
      EXPECT_EQ(notAfter, OpensslDate(expected[2]));
      uvo::types::string_t subject, issuer;
      Certificate::NameToString(quor_service::crypto::X509_get_subject_name(certificate.X509()), subject);
      Certificate::NameToString(quor_service::crypto::X509_get_issuer_name(certificate.X509()), issuer);
      EXPECT_EQ("subject=" + std::string(subject.view()), expected[3]);
      EXPECT_EQ("issuer=" + std::string(issuer.view()), expected[4]);
    }
  }
}

TEST_F(CertificateTest, SubjectEntriesAreReadByNid) {
  quor_server::CertificateOptions options;
  options.commonName = "quor.example";
  options.organizationalUnit = "Integration";
  const quor_server::Credential withUnit = quor_server::MakeCertificate(options);
  options.organizationalUnit.clear();
  const quor_server::Credential withoutUnit = quor_server::MakeCertificate(options);

  uvo::types::string_t text("stale");
  const Certificate first(&locator_, Bytes(withUnit.certificatePem));
  ASSERT_TRUE(first.GetSubjectEntry(13, text));
  EXPECT_EQ(text.view(), "quor.example");
  ASSERT_TRUE(first.GetSubjectEntry(18, text));
  EXPECT_EQ(text.view(), "Integration");

  const Certificate second(&locator_, Bytes(withoutUnit.certificatePem));
  EXPECT_FALSE(second.GetSubjectEntry(18, text));
  EXPECT_TRUE(text.empty());
}

TEST_F(CertificateTest, BytesThatHoldNoCertificateFailTheConstructionWith0x80000072) {
  const std::string pem = quor_server::SharedTestPki().selfSigned.certificatePem;
  const std::string withoutEnd = pem.substr(0, pem.find("-----END"));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"garbage", "certainly not a certificate"},
      {"begin label first, no end label", withoutEnd},
      {"begin label later, no end label: read as DER", "lead\n" + withoutEnd},
      {"broken base64 between the labels", "-----BEGIN CERTIFICATE-----\n@@@@\n-----END CERTIFICATE-----\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::ERR_clear_error();
    try {
      Certificate certificate(&locator_, Bytes(c.bytes));
      ADD_FAILURE() << "constructed";
    } catch (const uvo::CheckResultFailedException& failure) {
      EXPECT_EQ(failure.ResultCode(), uvo::eUnknownException);
    }
    // Left behind, the parser's errors would make this thread's next TLS call report a failure.
    EXPECT_EQ(::ERR_peek_error(), 0u);
  }
}

TEST_F(CertificateTest, AnEncryptedBlockAsksNoOneForAPassPhrase) {
  const certificate_support::testing::StandardInputPipe input("secret\n");
  EXPECT_THROW(Certificate(&locator_, Bytes(certificate_support::testing::kEncryptedPem)),
               uvo::CheckResultFailedException);
  EXPECT_EQ(input.Unread(), "secret\n");
}

TEST_F(CertificateTest, ConstructionWithoutLocatorOrTracerThrows) {
  const auto bytes = Bytes(quor_server::SharedTestPki().selfSigned.certificatePem);
  EXPECT_THROW(Certificate(nullptr, bytes), uvo::CheckFailedException);
  uvo::test::TestLocator empty;
  try {
    Certificate certificate(&empty, bytes);
    ADD_FAILURE() << "constructed";
  } catch (const uvo::CheckResultFailedException& failure) {
    EXPECT_EQ(failure.ResultCode(), uvo::eNoInterface);
  }
}

TEST(CertificatePem, ExtractPemTakesTheFirstBlockOrTheWholeInputFromALeadingLabel) {
  const std::string block = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----";
  const std::string second = "-----BEGIN CERTIFICATE-----\nBBBB\n-----END CERTIFICATE-----";
  const struct {
    const char* name;
    std::string input;
    uvo::result_t result;
    std::string pem;
  } cases[] = {
      {"block inside text", "info: x\n" + block + "\ntrailer", uvo::sOk, block},
      {"label first keeps what follows", block + "\ntrailer", uvo::sOk, block + "\ntrailer"},
      {"two blocks: the first", "x" + block + "\n" + second, uvo::sOk, block},
      {"no begin label", "-----END CERTIFICATE-----", uvo::eInvalidType, ""},
      {"no end label after a later begin", "x-----BEGIN CERTIFICATE-----\nAAAA", uvo::eInvalidType, ""},
      {"end label only before the begin label", "-----END CERTIFICATE-----x-----BEGIN CERTIFICATE-----",
       uvo::eInvalidType, ""},
      {"labels are case-sensitive", "x-----begin certificate-----\n-----end certificate-----", uvo::eInvalidType, ""},
      {"empty", "", uvo::eInvalidType, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uvo::types::byte_vector_t pem;
    EXPECT_EQ(Certificate::ExtractPem(Bytes(c.input), pem), c.result);
    EXPECT_EQ(Text(pem), c.pem);
  }
}

TEST(CertificateTime, AsnTimeTextsFollowTheTwoDigitYearRuleAndRejectOtherLayouts) {
  const struct {
    const char* text;
    bool isUtcTime;
    datetime_t expected;
  } cases[] = {
      {"491231235959Z", true, FileTime(2049, 12, 31, 23, 59, 59)},
      {"500101000000Z", true, FileTime(1950, 1, 1, 0, 0, 0)},
      {"991231235959Z", true, FileTime(1999, 12, 31, 23, 59, 59)},
      {"000229120000Z", true, FileTime(2000, 2, 29, 12, 0, 0)},
      {"20500101000000Z", false, FileTime(2050, 1, 1, 0, 0, 0)},
      {"16010101000000Z", false, 0},
      {"99991231235959Z", false, FileTime(9999, 12, 31, 23, 59, 59)},
      {"491231235959", true, kInvalidDateTime},
      {"4912312359Z", true, kInvalidDateTime},
      {"491231235959+0100", true, kInvalidDateTime},
      {"20500101000000Z", true, kInvalidDateTime},
      {"500101000000Z", false, kInvalidDateTime},
      {"20500101000000.5Z", false, kInvalidDateTime},
      {"491331000000Z", true, kInvalidDateTime},
      {"490230000000Z", true, kInvalidDateTime},
      {"010229000000Z", true, kInvalidDateTime},
      {"491200000000Z", true, kInvalidDateTime},
      {"491231240000Z", true, kInvalidDateTime},
      {"491231236000Z", true, kInvalidDateTime},
      {"491231235960Z", true, kInvalidDateTime},
      {"4912312359 9Z", true, kInvalidDateTime},
      {"-91231235959Z", true, kInvalidDateTime},
      {"", true, kInvalidDateTime},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(certificate_support::ParseAsnTimeText(c.text, c.isUtcTime), c.expected);
  }
  // Before the first representable year the conversion itself fails.
  EXPECT_THROW(certificate_support::ParseAsnTimeText("15000101000000Z", false), uvo::datetime::TimeSystemError);
}

TEST(CertificateTime, AsnTimeOfAnotherTypeOrNullIsRefused) {
  unsigned char text[] = "491231235959Z";
  ASN1_STRING time{};
  time.data = text;
  time.length = 13;
  datetime_t out = 7;
  time.type = V_ASN1_UTCTIME;
  EXPECT_TRUE(certificate_support::ReadAsnTime<ASN1_STRING>(&time, out));
  EXPECT_EQ(out, FileTime(2049, 12, 31, 23, 59, 59));
  time.type = V_ASN1_OCTET_STRING;
  EXPECT_FALSE(certificate_support::ReadAsnTime<ASN1_STRING>(&time, out));
  EXPECT_EQ(out, 0u);
  out = 7;
  EXPECT_FALSE(certificate_support::ReadAsnTime<ASN1_STRING>(nullptr, out));
  EXPECT_EQ(out, 0u);
}

}  // namespace
