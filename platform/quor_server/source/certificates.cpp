/*
 * Makes X.509 certificates with fresh P-256 keys through OpenSSL and hands them out as PEM and DER
 * records. MakeCertificate fills in the fields, takes the signer from the options or lets the new
 * key sign for itself, adds the extensions and signs at the end. The order matters: some
 * extensions are derived from the public keys, and the signature covers what was set before it.
 * The shared set comes from the same function, each issuer made before what it signs. A failing
 * OpenSSL call throws through Require.
 */
#include "quor_server/server.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "openssl_util.h"

namespace quor_server {

namespace {

// Parses a value in OpenSSL's configuration syntax and appends the extension. The context names
// both certificates because "hash" and "keyid:always" take key identifiers from them; with no
// configuration database, the value must be complete in itself.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  Require(extension != nullptr, "X509V3_EXT_conf_nid");
  Require(X509_add_ext(certificate, extension.get(), -1) == 1, "X509_add_ext");
}

void AddNameEntry(X509_NAME* name, const char* field, const std::string& value) {
  Require(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(value.data()),
                                     static_cast<int>(value.size()), -1, 0) == 1,
          "X509_NAME_add_entry_by_txt");
}

std::string SubjectAltNames(const CertificateOptions& options) {
  std::string names;
  auto add = [&names](const char* kind, const std::string& value) {
    if (!names.empty()) names += ",";
    names += kind;
    names += ":";
    names += value;
  };
  for (const auto& dns : options.dnsNames) add("DNS", dns);
  for (const auto& ip : options.ipAddresses) add("IP", ip);
  return names;
}

}  // namespace

Credential MakeCertificate(const CertificateOptions& options) {
  EvpPkeyPtr key(EVP_EC_gen("P-256"));
  Require(key != nullptr, "EVP_EC_gen");

  X509Ptr certificate(X509_new());
  Require(certificate != nullptr, "X509_new");
  // The field counts from zero: 2 means X.509 v3, the version that has extensions.
  Require(X509_set_version(certificate.get(), 2) == 1, "X509_set_version");

  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), &BN_free);
  Require(serial != nullptr && BN_set_word(serial.get(), options.serialNumber) == 1, "BN_set_word");
  Require(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) != nullptr,
          "BN_to_ASN1_INTEGER");

  // The offsets are seconds from now: the default of -3600 starts the validity an hour ago.
  Require(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), options.notBefore.count()) !=
              nullptr,
          "X509_gmtime_adj");
  Require(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), options.notAfter.count()) !=
              nullptr,
          "X509_gmtime_adj");

  // The name belongs to the certificate and is edited in place, so it is not freed here.
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  if (!options.organizationalUnit.empty()) AddNameEntry(subject, "OU", options.organizationalUnit);
  AddNameEntry(subject, "CN", options.commonName);
  Require(X509_set_pubkey(certificate.get(), key.get()) == 1, "X509_set_pubkey");

  // The issuer's certificate and key come back from PEM so that a credential stays a plain record.
  X509Ptr issuerCertificate;
  EvpPkeyPtr issuerKey;
  if (options.issuer != nullptr) {
    issuerCertificate = ReadCertificatePem(options.issuer->certificatePem);
    issuerKey = ReadPrivateKeyPem(options.issuer->privateKeyPem);
  }
  // Without an issuer the certificate signs itself and its own subject becomes the issuer name, so
  // the subject must be filled in by now.
  X509* signerCertificate = issuerCertificate ? issuerCertificate.get() : certificate.get();
  EVP_PKEY* signerKey = issuerKey ? issuerKey.get() : key.get();
  Require(X509_set_issuer_name(certificate.get(), X509_get_subject_name(signerCertificate)) == 1,
          "X509_set_issuer_name");

  if (options.isCa) {
    AddExtension(certificate.get(), signerCertificate, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate.get(), signerCertificate, NID_key_usage,
                 "critical,keyCertSign,cRLSign,digitalSignature");
  } else {
    AddExtension(certificate.get(), signerCertificate, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(certificate.get(), signerCertificate, NID_key_usage,
                 "critical,digitalSignature,keyAgreement");
    AddExtension(certificate.get(), signerCertificate, NID_ext_key_usage, options.extendedKeyUsage);
  }
  AddExtension(certificate.get(), signerCertificate, NID_subject_key_identifier, "hash");
  // Copies the issuer's subject key identifier and fails if there is none; certificates made here
  // carry one from the line above.
  if (options.issuer != nullptr) {
    AddExtension(certificate.get(), signerCertificate, NID_authority_key_identifier,
                 "keyid:always");
  }
  const std::string altNames = SubjectAltNames(options);
  if (!altNames.empty()) {
    AddExtension(certificate.get(), signerCertificate, NID_subject_alt_name, altNames);
  }

  // X509_sign returns the signature's size, hence the test for more than zero. Changing the signed
  // fields afterwards would break the signature.
  Require(X509_sign(certificate.get(), signerKey, EVP_sha256()) > 0, "X509_sign");

  Credential credential;
  credential.certificatePem = WriteCertificatePem(certificate.get());
  credential.privateKeyPem = WritePrivateKeyPem(key.get());
  // The first call only measures. The second moves the pointer it is given past the written bytes,
  // so it gets a separate variable.
  const int length = i2d_X509(certificate.get(), nullptr);
  Require(length > 0, "i2d_X509");
  credential.certificateDer.resize(static_cast<std::size_t>(length));
  unsigned char* out = credential.certificateDer.data();
  Require(i2d_X509(certificate.get(), &out) == length, "i2d_X509");
  return credential;
}

namespace {

CertificateOptions ServerOptions(std::string commonName, std::uint64_t serial,
                                 const Credential* issuer) {
  CertificateOptions options;
  options.commonName = std::move(commonName);
  options.dnsNames = {"localhost"};
  options.ipAddresses = {"127.0.0.1"};
  options.serialNumber = serial;
  options.issuer = issuer;
  return options;
}

TestPki MakeTestPki() {
  TestPki pki;
  pki.selfSigned = MakeCertificate(ServerOptions("quor test server", 1, nullptr));

  CertificateOptions ca;
  ca.commonName = "quor test root CA";
  ca.organizationalUnit = "quor tests";
  ca.isCa = true;
  ca.notAfter = std::chrono::hours(24 * 365 * 5);
  ca.serialNumber = 2;
  pki.ca = MakeCertificate(ca);

  CertificateOptions intermediate = ca;
  intermediate.commonName = "quor test intermediate CA";
  intermediate.notAfter = std::chrono::hours(24 * 365 * 2);
  intermediate.serialNumber = 3;
  // The issuer is read only during the MakeCertificate call, so a pointer into the local record is
  // enough.
  intermediate.issuer = &pki.ca;
  pki.intermediate = MakeCertificate(intermediate);

  pki.leaf = MakeCertificate(ServerOptions("localhost", 4, &pki.intermediate));

  CertificateOptions expired = ServerOptions("quor expired server", 5, nullptr);
  // Valid from 48 to 24 hours ago: a well-formed period that is over.
  expired.notBefore = -std::chrono::hours(48);
  expired.notAfter = -std::chrono::hours(24);
  pki.expired = MakeCertificate(expired);
  return pki;
}

}  // namespace

// The local static is initialised once even when several threads arrive together; if that throws,
// the next call tries again.
const TestPki& SharedTestPki() {
  static const TestPki pki = MakeTestPki();
  return pki;
}

}  // namespace quor_server
