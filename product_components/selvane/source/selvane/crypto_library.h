#pragma once
// The crypto library functions the module calls, bound at run time by name. They may be called only
// while the module holds the library (its cipher table keeps it loaded from load to unload); at other
// times every slot is null. Include only where OpenSSL is used.

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstddef>

namespace selvane::crypto {

// The library renamed three of these (EVP_CIPHER_get_key_length, _get_iv_length, _get_block_size);
// they are bound under their old names.
extern decltype(&::BN_bn2dec) BN_bn2dec;
extern decltype(&::X509_get_ext_d2i) X509_get_ext_d2i;
extern decltype(&::X509_NAME_oneline) X509_NAME_oneline;
extern decltype(&::BIO_new_mem_buf) BIO_new_mem_buf;
extern decltype(&::X509_free) X509_free;
extern decltype(&::X509_get_serialNumber) X509_get_serialNumber;
extern decltype(&::d2i_X509_bio) d2i_X509_bio;
extern decltype(&::OPENSSL_sk_pop_free) OPENSSL_sk_pop_free;
extern decltype(&::EVP_sha1) EVP_sha1;
extern decltype(&::BIO_free) BIO_free;
extern decltype(&::OPENSSL_sk_value) OPENSSL_sk_value;
extern decltype(&::X509_get_subject_name) X509_get_subject_name;
extern decltype(&::X509_get_version) X509_get_version;
extern decltype(&::CRYPTO_free) CRYPTO_free;
extern decltype(&::PEM_read_bio_X509) PEM_read_bio_X509;
extern decltype(&::X509_NAME_ENTRY_get_data) X509_NAME_ENTRY_get_data;
extern decltype(&::BN_free) BN_free;
extern decltype(&::OPENSSL_sk_num) OPENSSL_sk_num;
extern decltype(&::X509_NAME_get_index_by_NID) X509_NAME_get_index_by_NID;
extern decltype(&::X509_getm_notAfter) X509_getm_notAfter;
extern decltype(&::X509_getm_notBefore) X509_getm_notBefore;
extern decltype(&::X509_get_issuer_name) X509_get_issuer_name;
extern decltype(&::ASN1_STRING_to_UTF8) ASN1_STRING_to_UTF8;
extern decltype(&::X509_digest) X509_digest;
extern decltype(&::i2d_X509) i2d_X509;
extern decltype(&::ASN1_INTEGER_to_BN) ASN1_INTEGER_to_BN;
extern decltype(&::GENERAL_NAME_free) GENERAL_NAME_free;
extern decltype(&::X509_NAME_get_entry) X509_NAME_get_entry;
extern decltype(&::EVP_CIPHER_get_iv_length) EVP_CIPHER_get_iv_length;
extern decltype(&::EVP_CIPHER_get_key_length) EVP_CIPHER_get_key_length;
extern decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free;
extern decltype(&::EVP_CIPHER_CTX_reset) EVP_CIPHER_CTX_reset;
extern decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate;
extern decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex;
extern decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex;
extern decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex;
extern decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex;
extern decltype(&::EVP_CIPHER_get_block_size) EVP_CIPHER_get_block_size;
extern decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate;
extern decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new;
extern int (*SHA256_Update)(SHA256_CTX*, const void*, std::size_t);
extern int (*SHA256_Final)(unsigned char*, SHA256_CTX*);
extern int (*SHA256_Init)(SHA256_CTX*);
extern decltype(&::EVP_des_cfb64) EVP_des_cfb64;
extern decltype(&::EVP_des_ede_cfb64) EVP_des_ede_cfb64;
extern decltype(&::EVP_des_ede_ofb) EVP_des_ede_ofb;
extern decltype(&::EVP_des_ofb) EVP_des_ofb;
extern decltype(&::EVP_cast5_cfb64) EVP_cast5_cfb64;
extern decltype(&::EVP_cast5_ecb) EVP_cast5_ecb;
extern decltype(&::EVP_rc2_ecb) EVP_rc2_ecb;
extern decltype(&::EVP_rc2_ofb) EVP_rc2_ofb;
extern decltype(&::EVP_aes_128_ofb) EVP_aes_128_ofb;
extern decltype(&::EVP_des_ede3_cfb64) EVP_des_ede3_cfb64;
extern decltype(&::EVP_cast5_ofb) EVP_cast5_ofb;
extern decltype(&::EVP_aes_192_cbc) EVP_aes_192_cbc;
extern decltype(&::EVP_aes_256_cfb128) EVP_aes_256_cfb128;
extern decltype(&::EVP_des_ede3_cbc) EVP_des_ede3_cbc;
extern decltype(&::EVP_aes_256_ecb) EVP_aes_256_ecb;
extern decltype(&::EVP_aes_256_ofb) EVP_aes_256_ofb;
extern decltype(&::EVP_bf_ecb) EVP_bf_ecb;
extern decltype(&::EVP_bf_ofb) EVP_bf_ofb;
extern decltype(&::EVP_bf_cbc) EVP_bf_cbc;
extern decltype(&::EVP_bf_cfb64) EVP_bf_cfb64;
extern decltype(&::EVP_aes_192_ecb) EVP_aes_192_ecb;
extern decltype(&::EVP_desx_cbc) EVP_desx_cbc;
extern decltype(&::EVP_enc_null) EVP_enc_null;
extern decltype(&::EVP_aes_128_cfb128) EVP_aes_128_cfb128;
extern decltype(&::EVP_aes_128_cbc) EVP_aes_128_cbc;
extern decltype(&::EVP_rc4) EVP_rc4;
extern decltype(&::EVP_cast5_cbc) EVP_cast5_cbc;
extern decltype(&::EVP_rc2_cbc) EVP_rc2_cbc;
extern decltype(&::EVP_rc2_cfb64) EVP_rc2_cfb64;
extern decltype(&::EVP_aes_192_cfb128) EVP_aes_192_cfb128;
extern decltype(&::EVP_des_ede3) EVP_des_ede3;
extern decltype(&::EVP_des_ede) EVP_des_ede;
extern decltype(&::EVP_aes_128_ecb) EVP_aes_128_ecb;
extern decltype(&::EVP_des_ede3_ofb) EVP_des_ede3_ofb;
extern decltype(&::EVP_des_ecb) EVP_des_ecb;
extern decltype(&::EVP_aes_192_ofb) EVP_aes_192_ofb;
extern decltype(&::EVP_des_ede_cbc) EVP_des_ede_cbc;
extern decltype(&::EVP_des_cbc) EVP_des_cbc;
extern decltype(&::EVP_aes_256_cbc) EVP_aes_256_cbc;
// Absent from some builds of the library: these may stay null.
extern const EVP_CIPHER* (*EVP_idea_cfb64)();
extern const EVP_CIPHER* (*EVP_idea_ecb)();
extern const EVP_CIPHER* (*EVP_idea_cbc)();
extern const EVP_CIPHER* (*EVP_idea_ofb)();
// Loads the library's providers (the legacy one holds DES, RC2, RC4, Blowfish and CAST5), and gives
// back what was loaded: the library never frees a provider that is still loaded.
extern decltype(&::OSSL_PROVIDER_load) OSSL_PROVIDER_load;
extern decltype(&::OSSL_PROVIDER_unload) OSSL_PROVIDER_unload;
// The library leaves a failure's reasons on the calling thread, where that thread's next TLS call
// would take them for its own; a failed step clears them.
extern decltype(&::ERR_peek_error) ERR_peek_error;
extern decltype(&::ERR_clear_error) ERR_clear_error;

// How many functions the module registers with the loader.
inline constexpr std::size_t kRegisteredSymbolCount = 167;

}  // namespace selvane::crypto
