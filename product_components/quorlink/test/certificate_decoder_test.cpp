/*
 * Decodes certificates into lists of numbered, typed fields and checks them against a second
 * source: the openssl program for a certificate made on the spot, and the stored DER bytes for
 * those of the shared test PKI. The helpers run shell commands, read files and turn fields into
 * comparable text. The fixture creates the decoder from counting and capturing services, then
 * checks that nothing is still held once the decoder is gone. The tests need openssl on the path
 * and a shell that popen can start.
 */
#include "quor_certificate_decoder_impl.h"

#include "module_classes.h"
#include "test_text.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/result.h>
#include <quor_server/server.h>
#include <support/temp_directory.h>
#include <support/test_services.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using quor_service::security::QuorCertificateFields;
using quor_service::test::Bytes;
using FieldId = quor_service::security::QuorCertificateFieldId;

// What the openssl program writes, as text.
std::string Run(const std::string& command) {
  // Returns what the command wrote to standard output. An empty string means that it couldn't be
  // started or printed nothing; callers notice a failed command by the files it should have made.
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  // Chunks are appended with their byte count, so zero bytes in the output don't cut it short.
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  ::pclose(pipe);
  return output;
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps DER bytes free of line-end conversion. A file that can't be opened reads as
  // empty, which the test's checks on pem and der turn into a failure.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A certificate with organization and organizational unit, serial number 0, made by the openssl
// program so that the decoder is checked against a second reader.
struct OpensslCertificate {
  std::string pem;
  std::string der;
  std::string fingerprintLine;  // "sha1 Fingerprint=AA:BB:..."
};

OpensslCertificate MakeOrganizationCertificate() {
  // Everything is read into strings while the directory is in scope, so the result doesn't depend
  // on its files.
  uvo::test::TempDirectory directory;
  const std::string key = directory.File("key.pem");
  const std::string pem = directory.File("certificate.pem");
  const std::string der = directory.File("certificate.der");
  // The subject, the 30 days and the serial number 0 are expected again, value by value, in
  // ElevenFieldsInOrderAgreeWithTheOpensslProgram; change them together. The paths are quoted for
  // the shell.
  Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + key + "' -out '" +
      pem + "' -subj '/CN=quor.test/O=Quor Org/OU=Quor Unit' -days 30 -set_serial 0 2>/dev/null");
  // Needs the PEM file written by the command above, so the order of the two matters.
  Run("openssl x509 -in '" + pem + "' -outform DER -out '" + der + "'");
  OpensslCertificate made{ReadFile(pem), ReadFile(der), Run("openssl x509 -noout -fingerprint -sha1 -in '" + pem + "'")};
  while (!made.fingerprintLine.empty() && made.fingerprintLine.back() == '\n') made.fingerprintLine.pop_back();
  return made;
}

// Writes bytes as openssl prints a fingerprint, in upper case with colons: the bytes 0A FF become
// "0A:FF".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (char c : bytes) {
    // A plain char may be signed, and a byte from 0x80 up would then give a negative index into
    // the digits.
    const auto byte = static_cast<unsigned char>(c);
    if (!text.empty()) text += ':';
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

std::vector<std::int32_t> Ids(const QuorCertificateFields& fields) {
  std::vector<std::int32_t> ids;
  for (const auto& field : fields) ids.push_back(field.fieldId);
  return ids;
}

// Gives the first field with this id, or null. The pointer refers into the list, so it is valid
// just as long as the list is neither changed nor destroyed.
const uvo::types::variant_t* Find(const QuorCertificateFields& fields, std::int32_t id) {
  for (const auto& field : fields)
    if (field.fieldId == id) return &field.fieldValue;
  return nullptr;
}
// Lets String and ByteText work with a named id as well as with the raw number that Rendered takes
// from a field.
const uvo::types::variant_t* Find(const QuorCertificateFields& fields, FieldId id) {
  return Find(fields, static_cast<std::int32_t>(id));
}

// A field's content as text, "" when missing or of another kind.
template <class Id>
std::string String(const QuorCertificateFields& fields, Id id) {
  const uvo::types::variant_t* value = Find(fields, id);
  const auto* text = value != nullptr ? value->Get<uvo::types::string_t>() : nullptr;
  return text != nullptr ? std::string(text->view()) : std::string();
}
// The counterpart of String for byte vector fields. The text is built from pointer and size, so
// zero bytes survive, as the DER comparison requires.
template <class Id>
std::string ByteText(const QuorCertificateFields& fields, Id id) {
  const uvo::types::variant_t* value = Find(fields, id);
  const auto* bytes = value != nullptr ? value->Get<uvo::types::byte_vector_t>() : nullptr;
  return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : std::string();
}

// Every field as kind and content, to compare two decodings.
std::vector<std::string> Rendered(const QuorCertificateFields& fields) {
  std::vector<std::string> lines;
  for (const auto& field : fields) {
    std::uint64_t number = 0;
    // A field without a numeric value still gets its line; its content then shows in the string or
    // byte part.
    field.fieldValue.GetNumber(number);
    // The string and the bytes are looked up by id, which finds this very field as long as no id
    // occurs twice.
    lines.push_back(std::to_string(field.fieldId) + "/" + std::to_string(field.fieldValue.GetKind()) + "/" +
                    std::to_string(number) + "/" + String(fields, field.fieldId) + "/" +
                    ByteText(fields, field.fieldId));
  }
  return lines;
}

class CertificateDecoderTest : public ::testing::Test {
 protected:
  // The services are registered before the decoder is created, since the locator is all that the
  // decoder is given.
  CertificateDecoderTest() {
    locator_.Set(uvo::IAllocator::Iid, &allocator_);
    locator_.Set(uvo::ITracer::Iid, &tracer_);
    EXPECT_EQ(quor_service::security::CreateCertificateDecoder(&locator_, decoder_.put()), uvo::sOk);
  }
  ~CertificateDecoderTest() override {
    // Members are destroyed after this body has run, so the decoder has to be released by hand
    // before the counts are taken. A count of 1 is the object's own reference; a higher one, or a
    // live block, means a leak.
    decoder_.reset();
    EXPECT_EQ(tracer_.RefCount(), 1);
    EXPECT_EQ(locator_.RefCount(), 1);
    EXPECT_EQ(allocator_.LiveBlocks(), 0);
  }

  // The services stand before the decoder, so they also outlive it when members are destroyed in
  // reverse order.
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  uvo::iface_ptr_t<quor_service::security::IQuorCertificateDecoder> decoder_;
};

TEST_F(CertificateDecoderTest, ElevenFieldsInOrderAgreeWithTheOpensslProgram) {
  const OpensslCertificate made = MakeOrganizationCertificate();
  ASSERT_FALSE(made.pem.empty());
  ASSERT_FALSE(made.der.empty());
  QuorCertificateFields fields;
  ASSERT_EQ(decoder_->Decode(Bytes(made.pem), fields), uvo::sOk);

  // The order is part of the contract: id 8 comes second. Ids 4 and 5 are present because this
  // certificate has an organization and a unit; the test PKI's certificates lack them.
  EXPECT_EQ(Ids(fields), (std::vector<std::int32_t>{0, 8, 1, 2, 3, 4, 5, 6, 7, 9, 10}));
  // Kinds are fixed as numbers. Here 14 is read as a string, 0x1007 as a byte vector, and 5 and 12
  // through GetNumber. The fingerprint is a string although it holds raw bytes.
  const std::pair<FieldId, unsigned> kinds[] = {{FieldId::Version, 5},      {FieldId::SerialNumber, 0x1007},
                                                     {FieldId::Issuer, 14},      {FieldId::NotBefore, 12},
                                                     {FieldId::Sha1Fingerprint, 14}, {FieldId::DerEncoding, 0x1007}};
  for (const auto& [id, kind] : kinds) {
    // Stops the test before the pointer is used on the next line.
    ASSERT_NE(Find(fields, id), nullptr) << static_cast<int>(id);
    EXPECT_EQ(Find(fields, id)->GetKind(), kind) << static_cast<int>(id);
  }
  std::int32_t version = 0;
  EXPECT_TRUE(Find(fields, FieldId::Version)->GetNumber(version));
  // The customary version number, not the encoded one: X.509 stores version 3 as 2.
  EXPECT_EQ(version, 3);
  // Serial number 0 is the single digit, no terminator.
  EXPECT_EQ(ByteText(fields, FieldId::SerialNumber), "0");
  EXPECT_EQ(String(fields, FieldId::Subject), "/CN=quor.test/O=Quor Org/OU=Quor Unit");
  EXPECT_EQ(String(fields, FieldId::Issuer), "/CN=quor.test/O=Quor Org/OU=Quor Unit");
  EXPECT_EQ(String(fields, FieldId::CommonName), "quor.test");
  EXPECT_EQ(String(fields, FieldId::Organization), "Quor Org");
  EXPECT_EQ(String(fields, FieldId::OrganizationalUnit), "Quor Unit");
  // Raw digest bytes (zero bytes included), not hex text.
  const std::string fingerprint = String(fields, FieldId::Sha1Fingerprint);
  EXPECT_EQ(fingerprint.size(), 20u);
  // Cuts off the label up to and including "=", leaving the colon-separated digest in the form
  // that Hex produces.
  EXPECT_EQ(Hex(fingerprint), made.fingerprintLine.substr(made.fingerprintLine.find('=') + 1));
  EXPECT_EQ(ByteText(fields, FieldId::DerEncoding), made.der);
  // The start depends on when openssl ran, so only the distance is compared: 2,592,000 seconds, or
  // 25,920,000,000,000 units.
  std::uint64_t notBefore = 0, notAfter = 0;
  EXPECT_TRUE(Find(fields, FieldId::NotBefore)->GetNumber(notBefore));
  ASSERT_NE(Find(fields, FieldId::NotAfter), nullptr);
  EXPECT_TRUE(Find(fields, FieldId::NotAfter)->GetNumber(notAfter));
  // Thirty days apart, in 100-ns units.
  EXPECT_EQ(notAfter - notBefore, 30ull * 24 * 3600 * 10000000ull);
}

// Each certificate is decoded from its PEM text first, and that result is the measure for all
// three forms. Comparing DerEncoding with the stored DER ties the measure itself to the right
// certificate.
TEST_F(CertificateDecoderTest, PemDerAndCertificateInformationTextDecodeAlike) {
  const auto& pki = quor_server::SharedTestPki();
  for (const quor_server::Credential* credential : {&pki.leaf, &pki.selfSigned, &pki.expired}) {
    QuorCertificateFields expected;
    ASSERT_EQ(decoder_->Decode(Bytes(credential->certificatePem), expected), uvo::sOk);
    // Without organization and unit entries: nine fields.
    EXPECT_EQ(Ids(expected), (std::vector<std::int32_t>{0, 8, 1, 2, 3, 6, 7, 9, 10}));
    EXPECT_EQ(ByteText(expected, FieldId::DerEncoding),
              std::string(credential->certificateDer.begin(), credential->certificateDer.end()));
    // The PEM block sits in the middle of other lines, directly behind the "Cert:" label, so the
    // decoder must find it without relying on a line start.
    const std::string information = "Subject:CN = localhost\r\nCert:" + credential->certificatePem +
                                    "\r\nStart date:whenever\r\n";
    for (const uvo::types::byte_vector_t& bytes :
         {Bytes(credential->certificatePem), Bytes(credential->certificateDer), Bytes(information)}) {
      QuorCertificateFields fields;
      ASSERT_EQ(decoder_->Decode(bytes, fields), uvo::sOk);
      EXPECT_EQ(Rendered(fields), Rendered(expected));
    }
  }
}

// Empty input is an argument error, while bytes that can't be read as a certificate share one
// other code, whether the PEM markers are missing or enclose something that is no certificate.
TEST_F(CertificateDecoderTest, RefusedInputLeavesTheOutputAsItWas) {
  const struct {
    const char* name;
    uvo::types::byte_vector_t bytes;
    uvo::result_t result;
  } cases[] = {
      {"empty", {}, uvo::eInvalidArgument},
      {"not a certificate", Bytes("no certificate here"), uvo::MakeResult(0x80000072)},
      {"broken PEM", Bytes("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"), uvo::MakeResult(0x80000072)},
  };
  for (const auto& c : cases) {
    QuorCertificateFields fields;
    // Fills the list first, so that a decoder which cleared or partly rewrote it before failing
    // would be noticed. Rendered takes a copy as text to compare with afterwards.
    ASSERT_EQ(decoder_->Decode(Bytes(quor_server::SharedTestPki().leaf.certificatePem), fields), uvo::sOk);
    const auto before = Rendered(fields);
    EXPECT_EQ(decoder_->Decode(c.bytes, fields), c.result) << c.name;
    EXPECT_EQ(Rendered(fields), before) << c.name;
  }
}

}  // namespace
