#pragma once
// The crypto library functions the module binds at run time by name, in one fixed order, the
// provider and error-queue functions last. They may be called only while the module holds the
// library (its cipher table keeps it loaded from load to unload); at other times every slot is null.
// Include only where OpenSSL is used.
//
// Binding is all or nothing for the required ones. The optional ones are never called, or absent
// from some builds of the library (IDEA). The library renamed three that the module calls
// (EVP_CIPHER_get_key_length, _get_iv_length, _get_block_size): they are registered under their
// old names. OSSL_PROVIDER_load and _unload load the library's providers (the legacy one holds DES,
// RC2, RC4, Blowfish and CAST5) and give back what was loaded: the library never frees a provider
// that is still loaded. The library leaves a failure's reasons on the calling thread, where that
// thread's next TLS call would take them for its own: a failed step clears them (ERR_clear_error).
// The certificate reader's functions bind into its slots.

#include <certificate_support/crypto_functions.h>
#include <zenhal_loader/loader.h>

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

// clang-format off
#define SELVANE_CRYPTO_FUNCTIONS(CALL, CALL_AS, BIND, SLOT_IN) \
  BIND(BN_bn2binpad, Required) \
  SLOT_IN(certificate_support::crypto, BN_bn2dec, Required) \
  BIND(X509_get_ext_count, Required) \
  CALL(X509_get_ext_d2i, Required) \
  SLOT_IN(certificate_support::crypto, X509_NAME_oneline, Required) \
  BIND(X509_NAME_print, Required) \
  BIND(BIO_new_fp, Required) \
  SLOT_IN(certificate_support::crypto, BIO_new_mem_buf, Required) \
  SLOT_IN(certificate_support::crypto, X509_free, Required) \
  BIND(X509_get0_authority_issuer, Required) \
  SLOT_IN(certificate_support::crypto, X509_get_serialNumber, Required) \
  BIND(X509_get_signature_info, Required) \
  BIND(d2i_X509_VAL, Required) \
  SLOT_IN(certificate_support::crypto, d2i_X509_bio, Required) \
  BIND(OPENSSL_sk_pop, Required) \
  CALL(OPENSSL_sk_pop_free, Required) \
  BIND(EVP_set_pw_prompt, Required) \
  SLOT_IN(certificate_support::crypto, EVP_sha1, Required) \
  SLOT_IN(certificate_support::crypto, BIO_free, Required) \
  BIND(BIO_free_all, Required) \
  BIND(OPENSSL_sk_unshift, Required) \
  CALL(OPENSSL_sk_value, Required) \
  SLOT_IN(certificate_support::crypto, X509_get_subject_name, Required) \
  CALL(X509_get_version, Required) \
  BIND(CRYPTO_dup_ex_data, Required) \
  SLOT_IN(certificate_support::crypto, CRYPTO_free, Required) \
  SLOT_IN(certificate_support::crypto, PEM_read_bio_X509, Required) \
  BIND(PEM_read_bio_X509_AUX, Required) \
  BIND(X509_NAME_ENTRY_free, Required) \
  SLOT_IN(certificate_support::crypto, X509_NAME_ENTRY_get_data, Required) \
  SLOT_IN(certificate_support::crypto, BN_free, Required) \
  BIND(BN_from_montgomery, Required) \
  BIND(OPENSSL_sk_new_reserve, Required) \
  CALL(OPENSSL_sk_num, Required) \
  SLOT_IN(certificate_support::crypto, X509_NAME_get_index_by_NID, Required) \
  BIND(X509_NAME_get_index_by_OBJ, Required) \
  SLOT_IN(certificate_support::crypto, X509_getm_notAfter, Required) \
  SLOT_IN(certificate_support::crypto, X509_getm_notBefore, Required) \
  CALL(X509_get_issuer_name, Required) \
  BIND(X509_get_key_usage, Required) \
  SLOT_IN(certificate_support::crypto, ASN1_STRING_to_UTF8, Required) \
  BIND(ASN1_STRING_type, Required) \
  BIND(X509_delete_ext, Required) \
  SLOT_IN(certificate_support::crypto, X509_digest, Required) \
  SLOT_IN(certificate_support::crypto, i2d_X509, Required) \
  BIND(i2d_X509_ALGOR, Required) \
  SLOT_IN(certificate_support::crypto, ASN1_INTEGER_to_BN, Required) \
  BIND(ASN1_ITEM_get, Required) \
  BIND(GENERAL_NAME_dup, Required) \
  CALL(GENERAL_NAME_free, Required) \
  BIND(X509_NAME_get0_der, Required) \
  SLOT_IN(certificate_support::crypto, X509_NAME_get_entry, Required) \
  CALL_AS(EVP_CIPHER_iv_length, EVP_CIPHER_get_iv_length, Required) \
  CALL_AS(EVP_CIPHER_key_length, EVP_CIPHER_get_key_length, Required) \
  BIND(EVP_CIPHER_CTX_encrypting, Optional, EVP_CIPHER_CTX_is_encrypting) \
  CALL(EVP_CIPHER_CTX_free, Required) \
  BIND(EVP_CIPHER_CTX_rand_key, Required) \
  CALL(EVP_CIPHER_CTX_reset, Required) \
  CALL(EVP_EncryptUpdate, Required) \
  BIND(EVP_MD_CTX_clear_flags, Required) \
  BIND(EVP_EncryptFinal, Required) \
  CALL(EVP_EncryptFinal_ex, Required) \
  BIND(EVP_DecryptInit, Required) \
  CALL(EVP_DecryptInit_ex, Required) \
  BIND(EVP_EncryptInit, Required) \
  CALL(EVP_EncryptInit_ex, Required) \
  BIND(EVP_DecryptFinal, Required) \
  CALL(EVP_DecryptFinal_ex, Required) \
  CALL_AS(EVP_CIPHER_block_size, EVP_CIPHER_get_block_size, Required) \
  BIND(EVP_CIPHER_do_all, Required) \
  CALL(EVP_DecryptUpdate, Required) \
  BIND(EVP_Digest, Required) \
  CALL(EVP_CIPHER_CTX_new, Required) \
  BIND(EVP_CIPHER_CTX_nid, Optional, EVP_CIPHER_CTX_get_nid) \
  BIND(X509_STORE_CTX_init, Required) \
  BIND(X509_STORE_CTX_new, Required) \
  BIND(X509_verify_cert_error_string, Required) \
  BIND(X509at_add1_attr, Required) \
  BIND(X509_STORE_CTX_get_error, Required) \
  BIND(X509_STORE_CTX_get_error_depth, Required) \
  BIND(X509_STORE_CTX_free, Required) \
  BIND(X509_STORE_CTX_get0_cert, Required) \
  BIND(X509_STORE_add_cert, Required) \
  BIND(X509_STORE_add_crl, Required) \
  BIND(X509_STORE_add_lookup, Required) \
  BIND(X509_STORE_free, Required) \
  BIND(ERR_load_strings_const, Required) \
  CALL(ERR_peek_error, Required) \
  BIND(X509_STORE_lock, Required) \
  BIND(X509_STORE_new, Required) \
  BIND(X509_verify, Required) \
  BIND(X509_verify_cert, Required) \
  BIND(SHA256_Transform, Required) \
  CALL(SHA256_Update, Required, int (*)(SHA256_CTX*, const void*, std::size_t)) \
  CALL(SHA256_Final, Required, int (*)(unsigned char*, SHA256_CTX*)) \
  CALL(SHA256_Init, Required, int (*)(SHA256_CTX*)) \
  BIND(EVP_des_cfb1, Required) \
  CALL(EVP_des_cfb64, Required) \
  CALL(EVP_des_ede_cfb64, Required) \
  BIND(EVP_des_ede_ecb, Required) \
  CALL(EVP_des_ede_ofb, Required) \
  CALL(EVP_des_ofb, Required) \
  CALL(EVP_cast5_cfb64, Required) \
  CALL(EVP_cast5_ecb, Required) \
  CALL(EVP_idea_cfb64, Optional, const EVP_CIPHER* (*)()) \
  CALL(EVP_idea_ecb, Optional, const EVP_CIPHER* (*)()) \
  CALL(EVP_rc2_ecb, Required) \
  CALL(EVP_rc2_ofb, Required) \
  CALL(EVP_aes_128_ofb, Required) \
  BIND(EVP_aes_128_wrap, Required) \
  CALL(EVP_des_ede3_cfb64, Required) \
  BIND(EVP_des_ede3_cfb8, Required) \
  CALL(EVP_cast5_ofb, Required) \
  BIND(EVP_chacha20, Required) \
  CALL(EVP_aes_192_cbc, Required) \
  BIND(EVP_aes_192_ccm, Required) \
  CALL(EVP_aes_256_cfb128, Required) \
  BIND(EVP_aes_256_cfb1, Required) \
  CALL(EVP_des_ede3_cbc, Required) \
  BIND(EVP_des_ede3_cfb1, Required) \
  CALL(EVP_aes_256_ecb, Required) \
  BIND(EVP_aes_256_gcm, Required) \
  BIND(EVP_get_pw_prompt, Required) \
  CALL(EVP_idea_cbc, Optional, const EVP_CIPHER* (*)()) \
  BIND(EVP_aes_256_ocb, Required) \
  CALL(EVP_aes_256_ofb, Required) \
  CALL(EVP_idea_ofb, Optional, const EVP_CIPHER* (*)()) \
  BIND(EVP_md4, Required) \
  CALL(EVP_bf_ecb, Required) \
  CALL(EVP_bf_ofb, Required) \
  CALL(EVP_bf_cbc, Required) \
  CALL(EVP_bf_cfb64, Required) \
  CALL(EVP_aes_192_ecb, Required) \
  BIND(EVP_aes_192_gcm, Required) \
  CALL(EVP_desx_cbc, Required) \
  CALL(EVP_enc_null, Required) \
  CALL(EVP_aes_128_cfb128, Required) \
  BIND(EVP_aes_128_cfb8, Required) \
  BIND(EVP_add_digest, Required) \
  CALL(EVP_aes_128_cbc, Required) \
  CALL(EVP_rc4, Required) \
  BIND(EVP_rc4_40, Required) \
  BIND(EVP_camellia_256_ofb, Required) \
  CALL(EVP_cast5_cbc, Required) \
  CALL(EVP_rc2_cbc, Required) \
  CALL(EVP_rc2_cfb64, Required) \
  CALL(EVP_aes_192_cfb128, Required) \
  BIND(EVP_aes_192_cfb1, Required) \
  CALL(EVP_des_ede3, Required) \
  CALL(EVP_des_ede, Required) \
  BIND(EVP_aes_128_ctr, Required) \
  CALL(EVP_aes_128_ecb, Required) \
  BIND(EVP_des_ede3_ecb, Required) \
  CALL(EVP_des_ede3_ofb, Required) \
  BIND(EVP_des_cfb8, Required) \
  CALL(EVP_des_ecb, Required) \
  BIND(EVP_aes_192_ocb, Required) \
  CALL(EVP_aes_192_ofb, Required) \
  BIND(EVP_des_ede3_wrap, Required) \
  CALL(EVP_des_ede_cbc, Required) \
  BIND(EVP_chacha20_poly1305, Required) \
  CALL(EVP_des_cbc, Required) \
  CALL(EVP_aes_256_cbc, Required) \
  BIND(EVP_aes_256_cbc_hmac_sha1, Required) \
  CALL(OSSL_PROVIDER_load, Required) \
  CALL(OSSL_PROVIDER_unload, Required) \
  SLOT_IN(certificate_support::crypto, ERR_clear_error, Required)
// clang-format on

namespace selvane::crypto {

ZENHAL_DECLARE_SLOTS(SELVANE_CRYPTO_FUNCTIONS)

}  // namespace selvane::crypto
