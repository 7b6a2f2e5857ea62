#pragma once
// The crypto library functions the certificate reader calls. The reader binds nothing itself: each
// module that uses it lists them in its own table (rows SLOT_IN(certificate_support::crypto, ...)),
// so they are null while the module does not hold the library.

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#define CERTIFICATE_SUPPORT_CRYPTO_FUNCTIONS(F) \
  F(BIO_new_mem_buf)                            \
  F(BIO_free)                                   \
  F(PEM_read_bio_X509)                          \
  F(d2i_X509_bio)                               \
  F(X509_free)                                  \
  F(X509_getm_notBefore)                        \
  F(X509_getm_notAfter)                         \
  F(X509_get_subject_name)                      \
  F(X509_NAME_get_index_by_NID)                 \
  F(X509_NAME_get_entry)                        \
  F(X509_NAME_ENTRY_get_data)                   \
  F(ASN1_STRING_to_UTF8)                        \
  F(CRYPTO_free)                                \
  F(X509_NAME_oneline)                          \
  F(X509_get_serialNumber)                      \
  F(ASN1_INTEGER_to_BN)                         \
  F(BN_bn2dec)                                  \
  F(BN_free)                                    \
  F(X509_digest)                                \
  F(EVP_sha1)                                   \
  F(i2d_X509)                                   \
  F(ERR_clear_error)

namespace certificate_support::crypto {

#define CERTIFICATE_SUPPORT_DECLARE_SLOT(name) extern decltype(&::name) name;
CERTIFICATE_SUPPORT_CRYPTO_FUNCTIONS(CERTIFICATE_SUPPORT_DECLARE_SLOT)
#undef CERTIFICATE_SUPPORT_DECLARE_SLOT

// Empties this thread's error queue after a failed call. The queue outlives the call: left full, it
// makes the next TLS read or write on the thread (SSL_get_error looks at it first) report a failure.
// A module may bind ERR_clear_error as optional: nothing happens without it.
void DiscardErrors() noexcept;

}  // namespace certificate_support::crypto
