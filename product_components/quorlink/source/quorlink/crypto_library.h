#pragma once
// The crypto library functions the client calls, bound at run time by name. Call them only while a
// ZenhalLoadGuard is alive; at other times every slot is null. Include only where OpenSSL is used.

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstddef>

namespace quor_service::crypto {

extern decltype(&::BN_bn2dec) BN_bn2dec;
extern decltype(&::X509_NAME_oneline) X509_NAME_oneline;
extern decltype(&::BN_free) BN_free;
extern decltype(&::X509_getm_notAfter) X509_getm_notAfter;
extern decltype(&::X509_getm_notBefore) X509_getm_notBefore;
extern decltype(&::X509_digest) X509_digest;
extern decltype(&::i2d_X509) i2d_X509;
extern decltype(&::ASN1_INTEGER_to_BN) ASN1_INTEGER_to_BN;
// Deprecated in the library's headers, still exported.
extern int (*ERR_load_BIO_strings)();
extern decltype(&::OPENSSL_init_crypto) OPENSSL_init_crypto;
extern decltype(&::BIO_new_mem_buf) BIO_new_mem_buf;
extern decltype(&::X509_free) X509_free;
extern decltype(&::X509_get_serialNumber) X509_get_serialNumber;
extern decltype(&::d2i_X509_bio) d2i_X509_bio;
extern decltype(&::EVP_sha1) EVP_sha1;
extern decltype(&::BIO_free) BIO_free;
extern decltype(&::X509_get_subject_name) X509_get_subject_name;
extern decltype(&::X509_get_version) X509_get_version;
extern decltype(&::CRYPTO_free) CRYPTO_free;
extern decltype(&::PEM_read_bio_X509) PEM_read_bio_X509;
extern decltype(&::X509_NAME_ENTRY_get_data) X509_NAME_ENTRY_get_data;
extern decltype(&::X509_NAME_get_index_by_NID) X509_NAME_get_index_by_NID;
extern decltype(&::X509_get_issuer_name) X509_get_issuer_name;
extern decltype(&::ASN1_STRING_to_UTF8) ASN1_STRING_to_UTF8;
extern decltype(&::X509_NAME_get_entry) X509_NAME_get_entry;
extern decltype(&::X509_verify) X509_verify;
extern decltype(&::X509_get0_pubkey) X509_get0_pubkey;
extern decltype(&::X509_check_issued) X509_check_issued;
// Optional: null when the library lacks it.
extern decltype(&::ERR_clear_error) ERR_clear_error;

// Empties this thread's error queue after a failed call. The queue outlives the call: left full, it
// makes the next TLS read or write on the thread (SSL_get_error looks at it first) report a failure.
void DiscardErrors() noexcept;

// How many functions the module registers with the loader.
inline constexpr std::size_t kRegisteredSymbolCount = 351;

}  // namespace quor_service::crypto
