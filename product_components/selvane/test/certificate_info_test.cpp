/*
 * Feeds PEM and DER bytes to the certificate reader and compares the record it fills with known
 * answers. Two fixed certificates give exact expected fields, while generated ones cover serial
 * numbers, agreement between encodings and damaged input. Reads go through the fixture, which
 * makes a provider from the test locator, calls it once and releases it, so successive reads share
 * nothing but the caller's record. A successful read must replace what the record held; a failed
 * one must leave it alone. Tests that inspect the library's error queue hold their own load guard,
 * because the provider is gone by then.
 */
#include "certificate_info_provider.h"
#include "certificate_test_services.h"
#include "crypto_library.h"

#include <certificate_support_testing/encrypted_pem.h>
#include <component/uvo/text/digits.h>
#include <quor_server/server.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace product {
namespace {

using test::Bytes;
using test::CertificateServices;

// Made once with Python's "cryptography" package (EC P-256, signed by a throw-away key named
// "Selvane Test CA"); the expected thumbprints are `openssl x509 -fingerprint -sha1` of the DER.
// Serial 256; subject CN "Zoë Example", O "Selvane Test", OU "Unit One" then OU "Unit Two";
// alternative names DNS "first.example", IP 192.0.2.1, DNS "second.example"; valid from UTCTime
// "500101000000Z" to UTCTime "491231235959Z".
constexpr const char* kTimesAndNames =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBkDCCATagAwIBAgICAQAwCgYIKoZIzj0EAwIwGjEYMBYGA1UEAwwPU2VsdmFu\n"
    "ZSBUZXN0IENBMB4XDTUwMDEwMTAwMDAwMFoXDTQ5MTIzMTIzNTk1OVowVDEVMBMG\n"
    "A1UEAwwMWm/DqyBFeGFtcGxlMRUwEwYDVQQKDAxTZWx2YW5lIFRlc3QxETAPBgNV\n"
    "BAsMCFVuaXQgT25lMREwDwYDVQQLDAhVbml0IFR3bzBZMBMGByqGSM49AgEGCCqG\n"
    "SM49AwEHA0IABCzA14UXAW1OJlfLzY5A+Elriyy6WT1sgSatN313bgE5BoHDo4GG\n"
    "8eujOTXV+IOMidfSIZ/0cgMt4u2wDS3knhWjMjAwMC4GA1UdEQQnMCWCDWZpcnN0\n"
    "LmV4YW1wbGWHBMAAAgGCDnNlY29uZC5leGFtcGxlMAoGCCqGSM49BAMCA0gAMEUC\n"
    "IAiqmHjJlPQ49r8Tv8zmHunngaMZfs0eRT4ZhR45aZPjAiEA4eIKz+Ql169sNErZ\n"
    "UNGUc/WrS6C81FArG8S7XPreN7w=\n"
    "-----END CERTIFICATE-----\n";
// 40 digits for the 20 bytes of a SHA-1, in lower case because the comparison is textual and Hex
// writes lower case.
constexpr const char* kTimesAndNamesThumbprint = "788762503f9bf6f9b44e45c1317021fa49df59a4";

// The same tool made a version 3 certificate without extensions, serial 127, subject CN "Version
// One", valid from UTCTime "300615120000Z" to GeneralizedTime "20600101000000Z"; its DER was then
// rewritten without the version field (version 1) and with "20600101000000.5Z" as the end.
constexpr const char* kVersionOne =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBGzCBwgIBfzAKBggqhkjOPQQDAjAaMRgwFgYDVQQDDA9TZWx2YW5lIFRlc3Qg\n"
    "Q0EwIhcNMzAwNjE1MTIwMDAwWhgRMjA2MDAxMDEwMDAwMDAuNVowFjEUMBIGA1UE\n"
    "AwwLVmVyc2lvbiBPbmUwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQswNeFFwFt\n"
    "TiZXy82OQPhJa4ssulk9bIEmrTd9d24BOQaBw6OBhvHrozk11fiDjInX0iGf9HID\n"
    "LeLtsA0t5J4VMAoGCCqGSM49BAMCA0gAMEUCIQCF5tibDgwCm0SiaCDgMrDvM8Ce\n"
    "UGj5rVkHlPRhlZE1DAIgGIPC+ElFRw2omL9f+eg2ampTo38X0xq+oWXZntxt8nw=\n"
    "-----END CERTIFICATE-----\n";
constexpr const char* kVersionOneThumbprint = "4fa66c1d04c023c6241faf73c8089a4a5e989251";

// 100-ns units since 1601-01-01, as Python's datetime counts them.
constexpr std::uint64_t k1950January1 = 110133216000000000;
// 1601-01-01 to 2050-01-01 is 163994 days; times 86400, less one second, gives 14169081599
// seconds, and times 10,000,000 this value.
constexpr std::uint64_t k2049December31 = 141690815990000000;  // 23:59:59
constexpr std::uint64_t k2030June15Noon = 135522288000000000;

// Both overloads copy by length, so the source needs no terminator and an embedded zero would show
// up in the comparison.
std::string Text(const uvo::types::string_t& text) { return std::string(text.data(), text.size()); }
std::string Text(const uvo::types::vector_t<char>& text) { return std::string(text.data(), text.size()); }

std::string Hex(const uvo::types::byte_vector_t& bytes) {
  std::string text;
  uvo::text::AppendHexBytes(text, bytes.data(), bytes.data() + bytes.size(), uvo::text::HexCase::Lower);
  return text;
}

class CertificateInfoTest : public ::testing::Test {
 protected:
  // A failed creation is already recorded as a test failure by Create; the early return only keeps
  // the null provider from being called.
  uvo::result_t Read(const uvo::types::byte_vector_t& bytes, CertificateInfo& info) {
    const auto provider = services_.Create<CertificateInfoProvider, ICertificateInfoProvider>();
    if (!provider) return uvo::eUnexpected;
    return provider->GetCertificateInfo(bytes, info);
  }

  // The PKI is shared between tests and must not be altered, while the services are new for each
  // test and check their reference counts when the fixture is destroyed.
  const quor_server::TestPki& pki_ = quor_server::SharedTestPki();
  CertificateServices services_;
};

TEST_F(CertificateInfoTest, FieldsOfCertificates) {
  CertificateInfo info;
  ASSERT_EQ(Read(Bytes(std::string(kTimesAndNames)), info), uvo::sOk);
  // X.509 encodes version 3 as the number 2, so the reader reports the version's name and not the
  // raw field.
  EXPECT_EQ(info.version, 3);
  EXPECT_EQ(Text(info.serialNumber), "256");
  EXPECT_EQ(Text(info.issuer), "/CN=Selvane Test CA");
  // The one-line subject spells bytes outside ASCII as the text \xC3\xAB, hence the doubled
  // backslashes; the common name below keeps the raw UTF-8 bytes.
  EXPECT_EQ(Text(info.subject), "/CN=Zo\\xC3\\xAB Example/O=Selvane Test/OU=Unit One/OU=Unit Two");
  // Of several DNS alternative names the last one is kept, and the IP address between them is
  // passed over.
  EXPECT_EQ(Text(info.dnsName), "second.example");
  EXPECT_EQ(Text(info.commonName), "Zo\xC3\xAB Example");
  EXPECT_EQ(Text(info.organization), "Selvane Test");
  // Here the first of the two units wins, unlike the DNS name, although the subject line lists
  // both.
  EXPECT_EQ(Text(info.organizationalUnit), "Unit One");
  // Two-digit years 50 to 99 are the 1900s, 00 to 49 the 2000s.
  EXPECT_EQ(info.notBefore, k1950January1);
  EXPECT_EQ(info.notAfter, k2049December31);
  EXPECT_EQ(Hex(info.thumbprint), kTimesAndNamesThumbprint);

  // A second call over the same record replaces every field.
  ASSERT_EQ(Read(Bytes(std::string(kVersionOne)), info), uvo::sOk);
  // This certificate has no version field, which in X.509 means version 1.
  EXPECT_EQ(info.version, 1);
  EXPECT_EQ(Text(info.serialNumber), "127");
  EXPECT_EQ(Text(info.subject), "/CN=Version One");
  // Without extensions there is no alternative name, so "second.example" from the first read must
  // be cleared, as must the organization and unit below.
  EXPECT_EQ(Text(info.dnsName), "");
  EXPECT_EQ(Text(info.commonName), "Version One");
  EXPECT_EQ(Text(info.organization), "");
  EXPECT_EQ(Text(info.organizationalUnit), "");
  EXPECT_EQ(info.notBefore, k2030June15Noon);
  // Fractional seconds are not read.
  EXPECT_EQ(info.notAfter, 0u);
  EXPECT_EQ(Hex(info.thumbprint), kVersionOneThumbprint);
}

TEST_F(CertificateInfoTest, DerPemAndPemAfterTextGiveTheSameRecord) {
  const auto& leaf = pki_.leaf;
  CertificateInfo fromDer, fromPem, fromText;
  ASSERT_EQ(Read(Bytes(leaf.certificateDer), fromDer), uvo::sOk);
  ASSERT_EQ(Read(Bytes(leaf.certificatePem), fromPem), uvo::sOk);
  // The PEM block is found between a CRLF-ended line and trailing text, neither of which may
  // influence the record.
  ASSERT_EQ(Read(Bytes("Subject: CN=localhost\r\n" + leaf.certificatePem + "trailing text"), fromText), uvo::sOk);
  for (const auto* other : {&fromPem, &fromText}) {
    EXPECT_EQ(other->version, fromDer.version);
    EXPECT_EQ(Text(other->serialNumber), Text(fromDer.serialNumber));
    EXPECT_EQ(Text(other->issuer), Text(fromDer.issuer));
    EXPECT_EQ(Text(other->subject), Text(fromDer.subject));
    EXPECT_EQ(Text(other->dnsName), Text(fromDer.dnsName));
    EXPECT_EQ(Text(other->commonName), Text(fromDer.commonName));
    EXPECT_EQ(other->notBefore, fromDer.notBefore);
    EXPECT_EQ(other->notAfter, fromDer.notAfter);
    EXPECT_EQ(Hex(other->thumbprint), Hex(fromDer.thumbprint));
  }
  // Agreement alone would also hold for three empty records, so these checks pin the DER record to
  // real values. A time of zero is what an unreadable date gives.
  EXPECT_EQ(fromDer.version, 3);
  EXPECT_EQ(Text(fromDer.dnsName), "localhost");
  EXPECT_EQ(fromDer.thumbprint.size(), 20u);
  EXPECT_NE(fromDer.notBefore, 0u);
  EXPECT_LT(fromDer.notBefore, fromDer.notAfter);
}

TEST_F(CertificateInfoTest, SerialNumbersInDecimal) {
  struct Case {
    std::uint64_t serial;
    const char* digits;
  };
  // 0x0100 has a zero low byte, so swapped bytes would read as 1. The largest value has its top
  // bit set, for which DER adds a leading zero byte; read as signed it would come out as -1.
  const Case cases[] = {{1, "1"}, {0x0100, "256"}, {0xFFFFFFFFFFFFFFFFull, "18446744073709551615"}};
  for (const auto& item : cases) {
    quor_server::CertificateOptions options;
    options.commonName = "serial";
    options.serialNumber = item.serial;
    CertificateInfo info;
    info.serialNumber.push_back('9');  // emptied first
    ASSERT_EQ(Read(Bytes(quor_server::MakeCertificate(options).certificateDer), info), uvo::sOk);
    EXPECT_EQ(Text(info.serialNumber), item.digits);
  }
}

TEST_F(CertificateInfoTest, BytesThatHoldNoCertificate) {
  const std::string pem = pki_.selfSigned.certificatePem;
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  // Keeps the header line and the whole base64 body, dropping only the closing line.
  const std::string withoutEnd = pem.substr(0, pem.find("-----END"));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"text", "no certificate here"},
      // Not at the start and without its end: tried as DER.
      {"begin without end after text", "text\n" + withoutEnd},
      {"begin without end at the start", withoutEnd},
      {"cut DER", std::string(pki_.selfSigned.certificateDer.begin(), pki_.selfSigned.certificateDer.end() - 1)},
  };
  // ERR_peek_error is called after Read has released its provider, so the test needs its own hold
  // on the library to keep that slot usable.
  const uvo_for_zenhal_loader::ZenhalLoadGuard library;
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    CertificateInfo info;
    // Marker values: a failed read must leave both the version and the one-byte thumbprint exactly
    // as set here.
    info.version = 42;
    info.thumbprint.push_back(7);
    EXPECT_EQ(Read(Bytes(item.bytes), info), static_cast<uvo::result_t>(0x80000072));
    EXPECT_EQ(info.version, 42);
    EXPECT_EQ(info.thumbprint.size(), 1u);
    // Nothing is left on the thread for its next TLS call to find.
    EXPECT_EQ(selvane::crypto::ERR_peek_error(), 0u);
  }
  // The tracer gathers text across all the cases, so this shows that at least one refusal was
  // traced, not that each was.
  EXPECT_TRUE(services_.Traced("product::Certificate::Initialize"));
}

// Damage confined to one extension costs only the field taken from it; the call still succeeds and
// the rest of the record is filled.
TEST_F(CertificateInfoTest, AMalformedAlternativeNameGivesNoDnsNameAndLeavesNoErrors) {
  std::string der(pki_.leaf.certificateDer.begin(), pki_.leaf.certificateDer.end());
  // The DNS entry's length now reaches past its extension.
  const std::size_t entry = der.find(std::string("\x82\x09localhost"));
  ASSERT_NE(entry, std::string::npos);
  // The entry is tag 0x82, length 9, then "localhost". Raising the length byte to 127 overruns the
  // extension, while the enclosing lengths stay unchanged and the certificate itself still parses.
  // The signature no longer matches, which reading does not mind.
  der[entry + 1] = 0x7f;
  const uvo_for_zenhal_loader::ZenhalLoadGuard library;
  CertificateInfo info;
  // A leftover here would show that the field is not emptied when its extension cannot be read.
  info.dnsName.assign("before");
  ASSERT_EQ(Read(Bytes(der), info), uvo::sOk);
  EXPECT_EQ(Text(info.dnsName), "");
  EXPECT_EQ(Text(info.commonName), "localhost");
  EXPECT_EQ(selvane::crypto::ERR_peek_error(), 0u);
}

TEST_F(CertificateInfoTest, AnEncryptedBlockAsksNoOneForAPassPhrase) {
  // Standard input offers a line that a pass phrase prompt would consume, so finding it unread at
  // the end shows that nothing asked.
  const certificate_support::testing::StandardInputPipe input("secret\n");
  CertificateInfo info;
  EXPECT_EQ(Read(Bytes(std::string(certificate_support::testing::kEncryptedPem)), info),
            static_cast<uvo::result_t>(0x80000072));
  EXPECT_EQ(input.Unread(), "secret\n");
}

TEST_F(CertificateInfoTest, AnswersItsOwnInterfaceOnly) {
  const auto provider = services_.Create<CertificateInfoProvider, ICertificateInfoProvider>();
  ASSERT_TRUE(provider);
  uvo::iface_ptr_t<uvo::IObject> object;
  EXPECT_EQ(provider->QueryInterface(0, object.put_void()), uvo::sOk);
  EXPECT_EQ(provider->QueryInterface(0xB45E5970, object.put_void()), static_cast<uvo::result_t>(0x80000001));

  // Without a tracer there is no provider.
  services_.locator.Remove(uvo::ITracer::Iid);
  uvo::iface_ptr_t<ICertificateInfoProvider> none;
  // Called directly because services_.Create expects success and would record this intended
  // refusal as a test failure.
  EXPECT_EQ((uvo::CreateObjectInstance<CertificateInfoProvider, uvo::LocatorObjectFactory>(
                &services_.locator, ICertificateInfoProvider::Iid, none.put_void())),
            static_cast<uvo::result_t>(0x80000001));
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace product
