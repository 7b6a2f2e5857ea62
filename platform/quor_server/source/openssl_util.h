/*
 * Gives OpenSSL objects unique_ptr owners, so they are freed on every path including exceptions,
 * and converts certificates and keys to and from PEM through in-memory BIOs. Failures go through
 * Require, which turns OpenSSL's error queue into an exception.
 */
#pragma once
// Owners and PEM conversions for the OpenSSL objects of the test server.

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quor_server {

struct X509Deleter {
  void operator()(X509* p) const { X509_free(p); }
};
struct EvpPkeyDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509ExtensionDeleter {
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
struct BioDeleter {
  void operator()(BIO* p) const { BIO_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;
using X509ExtensionPtr = std::unique_ptr<X509_EXTENSION, X509ExtensionDeleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// The test server's faults are the test's faults: they throw with OpenSSL's first error.
inline void Require(bool ok, const char* what) {
  if (ok) return;
  // The oldest queued error is usually the cause. The rest is cleared so that it cannot show up in
  // the report of a later failure.
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  ERR_clear_error();
  throw std::runtime_error(std::string("quor_server: ") + what + " failed: " + text);
}

// The BIO reads the string's bytes in place without copying them, so the text must outlive it.
inline BioPtr MemoryBio(const std::string& text) {
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  Require(bio != nullptr, "BIO_new_mem_buf");
  return bio;
}

// The pointer leads into the BIO's own buffer, which has no terminating zero: the bytes are copied
// by length while the BIO still lives.
inline std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

inline X509Ptr ReadCertificatePem(const std::string& pem) {
  BioPtr bio = MemoryBio(pem);
  X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  Require(certificate != nullptr, "PEM_read_bio_X509");
  return certificate;
}

inline EvpPkeyPtr ReadPrivateKeyPem(const std::string& pem) {
  BioPtr bio = MemoryBio(pem);
  EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  Require(key != nullptr, "PEM_read_bio_PrivateKey");
  return key;
}

inline std::string WriteCertificatePem(X509* certificate) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Require(bio != nullptr && PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM_write_bio_X509");
  return BioText(bio.get());
}

// The null cipher writes the key unencrypted, so ReadPrivateKeyPem can load it without a password.
inline std::string WritePrivateKeyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Require(bio != nullptr &&
              PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM_write_bio_PrivateKey");
  return BioText(bio.get());
}

}  // namespace quor_server
