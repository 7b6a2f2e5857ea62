/*
 * Names the library functions once, in a macro that takes other macros as arguments, so that this
 * header declares the slots and crypto_library.cpp defines them from the same entries. CALL marks
 * functions the client calls itself, BIND names that are only bound, and SLOT_IN entries whose
 * slot lives in certificate_support::crypto. A few BIND entries carry a second library name, as
 * EVP_PKEY_id does with EVP_PKEY_get_id, its name in OpenSSL 3. Each list line but the last must
 * end in a backslash, and a "//" comment inside the list would swallow the entries after it.
 */
#pragma once
// The crypto library functions the client and its TLS transport bind at run time by name, in one
// fixed order. Call them only while a ZenhalLoadGuard is alive; at other times every slot is null.
// Include only where OpenSSL is used.
//
// The functions the client calls itself are required; the rest are optional, because the TLS
// transport links the library on its own. ERR_clear_error is optional too: DiscardErrors checks it.
// ERR_load_BIO_strings is deprecated in the library's headers and still exported. The certificate
// reader's functions bind into its slots.

#include <certificate_support/crypto_functions.h>
#include <zenhal_loader/loader.h>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

// clang-format off
#define QUORLINK_CRYPTO_FUNCTIONS(CALL, CALL_AS, BIND, SLOT_IN) \
  BIND(BN_bn2binpad, Optional) \
  SLOT_IN(certificate_support::crypto, BN_bn2dec, Required) \
  SLOT_IN(certificate_support::crypto, X509_NAME_oneline, Required) \
  BIND(X509_NAME_print, Optional) \
  BIND(BIO_new_fp, Optional) \
  SLOT_IN(certificate_support::crypto, BIO_new_mem_buf, Required) \
  SLOT_IN(certificate_support::crypto, X509_free, Required) \
  BIND(X509_get0_authority_issuer, Optional) \
  SLOT_IN(certificate_support::crypto, X509_get_serialNumber, Required) \
  BIND(X509_get_signature_info, Optional) \
  BIND(d2i_X509_VAL, Optional) \
  SLOT_IN(certificate_support::crypto, d2i_X509_bio, Required) \
  BIND(EVP_set_pw_prompt, Optional) \
  SLOT_IN(certificate_support::crypto, EVP_sha1, Required) \
  SLOT_IN(certificate_support::crypto, BIO_free, Required) \
  BIND(BIO_free_all, Optional) \
  SLOT_IN(certificate_support::crypto, X509_get_subject_name, Required) \
  CALL(X509_get_version, Required) \
  BIND(CRYPTO_dup_ex_data, Optional) \
  SLOT_IN(certificate_support::crypto, CRYPTO_free, Required) \
  SLOT_IN(certificate_support::crypto, PEM_read_bio_X509, Required) \
  BIND(PEM_read_bio_X509_AUX, Optional) \
  BIND(X509_NAME_ENTRY_free, Optional) \
  SLOT_IN(certificate_support::crypto, X509_NAME_ENTRY_get_data, Required) \
  SLOT_IN(certificate_support::crypto, BN_free, Required) \
  BIND(BN_from_montgomery, Optional) \
  SLOT_IN(certificate_support::crypto, X509_NAME_get_index_by_NID, Required) \
  BIND(X509_NAME_get_index_by_OBJ, Optional) \
  SLOT_IN(certificate_support::crypto, X509_getm_notAfter, Required) \
  SLOT_IN(certificate_support::crypto, X509_getm_notBefore, Required) \
  CALL(X509_get_issuer_name, Required) \
  BIND(X509_get_key_usage, Optional) \
  SLOT_IN(certificate_support::crypto, ASN1_STRING_to_UTF8, Required) \
  BIND(ASN1_STRING_type, Optional) \
  BIND(X509_delete_ext, Optional) \
  SLOT_IN(certificate_support::crypto, X509_digest, Required) \
  SLOT_IN(certificate_support::crypto, i2d_X509, Required) \
  BIND(i2d_X509_ALGOR, Optional) \
  SLOT_IN(certificate_support::crypto, ASN1_INTEGER_to_BN, Required) \
  BIND(ASN1_ITEM_get, Optional) \
  BIND(X509_NAME_get0_der, Optional) \
  SLOT_IN(certificate_support::crypto, X509_NAME_get_entry, Required) \
  BIND(X509_STORE_CTX_init, Optional) \
  BIND(X509_STORE_CTX_new, Optional) \
  BIND(X509_verify_cert_error_string, Optional) \
  BIND(X509at_add1_attr, Optional) \
  BIND(X509_STORE_CTX_get_error, Optional) \
  BIND(X509_STORE_CTX_get_error_depth, Optional) \
  BIND(X509_STORE_CTX_free, Optional) \
  BIND(X509_STORE_CTX_get0_cert, Optional) \
  BIND(X509_STORE_add_cert, Optional) \
  BIND(X509_STORE_add_crl, Optional) \
  BIND(X509_STORE_add_lookup, Optional) \
  BIND(X509_STORE_free, Optional) \
  BIND(ERR_load_strings_const, Optional) \
  BIND(ERR_peek_error, Optional) \
  BIND(X509_STORE_lock, Optional) \
  BIND(X509_STORE_new, Optional) \
  CALL(X509_verify, Required) \
  BIND(X509_verify_cert, Optional) \
  CALL(ERR_load_BIO_strings, Required, int (*)()) \
  BIND(ERR_load_BN_strings, Optional) \
  CALL(OPENSSL_init_crypto, Required) \
  BIND(OPENSSL_init_ssl, Optional) \
  BIND(OCSP_CERTID_dup, Optional) \
  BIND(OCSP_CERTID_free, Optional) \
  BIND(EVP_PKEY_cmp_parameters, Optional) \
  BIND(EVP_PKEY_copy_parameters, Optional) \
  BIND(EVP_DigestFinal_ex, Optional) \
  BIND(EVP_DigestInit, Optional) \
  BIND(OCSP_cert_status_str, Optional) \
  BIND(OCSP_cert_to_id, Optional) \
  BIND(BIO_f_ssl, Optional) \
  BIND(BIO_fd_non_fatal_error, Optional) \
  BIND(BN_nnmod, Optional) \
  BIND(BN_num_bits, Optional) \
  BIND(ASN1_TIME_print, Optional) \
  BIND(ASN1_TIME_set, Optional) \
  BIND(X509_EXTENSION_get_critical, Optional) \
  BIND(X509_EXTENSION_get_data, Optional) \
  BIND(SSL_get_shutdown, Optional) \
  BIND(SSL_get_sigalgs, Optional) \
  BIND(SSL_connect, Optional) \
  BIND(SSL_copy_session_id, Optional) \
  BIND(OCSP_check_nonce, Optional) \
  BIND(OCSP_check_validity, Optional) \
  BIND(CRYPTO_get_ex_new_index, Optional) \
  BIND(CRYPTO_get_mem_functions, Optional) \
  BIND(OCSP_basic_verify, Optional) \
  BIND(OCSP_cert_id_new, Optional) \
  BIND(X509_get_ext_count, Optional) \
  BIND(X509_get_ext_d2i, Optional) \
  BIND(SSL_CTX_set_default_ctlog_list_file, Optional) \
  BIND(SSL_CTX_set_default_passwd_cb, Optional) \
  BIND(RAND_keep_random_devices_open, Optional) \
  BIND(RAND_load_file, Optional) \
  BIND(ASN1_STRING_get_default_mask, Optional) \
  BIND(ASN1_STRING_length, Optional) \
  BIND(DSA_get0_p, Optional) \
  BIND(DSA_get0_pqg, Optional) \
  BIND(ERR_add_error_vdata, Optional) \
  SLOT_IN(certificate_support::crypto, ERR_clear_error, Optional) \
  BIND(SSL_alert_desc_string, Optional) \
  BIND(SSL_alert_desc_string_long, Optional) \
  BIND(RAND_add, Optional) \
  BIND(RAND_bytes, Optional) \
  BIND(SSL_extension_supported, Optional) \
  BIND(SSL_free, Optional) \
  BIND(X509_check_ip_asc, Optional) \
  CALL(X509_check_issued, Required) \
  BIND(SSL_CTX_get_cert_store, Optional) \
  BIND(SSL_CTX_get_ciphers, Optional) \
  BIND(SSL_SESSION_free, Optional) \
  BIND(SSL_SESSION_get0_alpn_selected, Optional) \
  BIND(SSL_set_session, Optional) \
  BIND(SSL_set_session_id_context, Optional) \
  BIND(BN_print, Optional) \
  BIND(BN_print_fp, Optional) \
  BIND(SSL_CTX_set_num_tickets, Optional) \
  BIND(SSL_CTX_set_options, Optional) \
  BIND(SSL_get_peer_certificate, Optional, SSL_get1_peer_certificate) \
  BIND(SSL_get_peer_finished, Optional) \
  BIND(SSL_CTX_set_allow_early_data_cb, Optional) \
  BIND(SSL_CTX_set_alpn_protos, Optional) \
  BIND(SSL_get_all_async_fds, Optional) \
  BIND(SSL_get_certificate, Optional) \
  BIND(SSL_new, Optional) \
  BIND(SSL_peek, Optional) \
  BIND(OCSP_RESPID_set_by_name, Optional) \
  BIND(OCSP_RESPONSE_free, Optional) \
  BIND(SSLv3_client_method, Optional) \
  BIND(SSLv3_method, Optional) \
  BIND(SSL_CTX_flush_sessions, Optional) \
  BIND(SSL_CTX_free, Optional) \
  BIND(X509_NAME_print_ex, Optional) \
  BIND(X509_NAME_print_ex_fp, Optional) \
  BIND(OPENSSL_sk_pop, Optional) \
  BIND(OPENSSL_sk_pop_free, Optional) \
  BIND(BIO_push, Optional) \
  BIND(BIO_puts, Optional) \
  BIND(SSL_CTX_ctrl, Optional) \
  BIND(SSL_CTX_dane_clear_flags, Optional) \
  BIND(SSL_get_version, Optional) \
  BIND(SSL_get_wbio, Optional) \
  BIND(ASN1_STRING_free, Optional) \
  BIND(ASN1_STRING_get0_data, Optional) \
  BIND(SSL_get0_alpn_selected, Optional) \
  BIND(SSL_get0_dane, Optional) \
  BIND(ERR_error_string_n, Optional) \
  BIND(ERR_func_error_string, Optional) \
  BIND(X509_load_crl_file, Optional) \
  BIND(X509_new, Optional) \
  BIND(SSL_get_ex_data, Optional) \
  BIND(SSL_get_ex_data_X509_STORE_CTX_idx, Optional) \
  BIND(SSL_CTX_use_PrivateKey, Optional) \
  BIND(SSL_CTX_use_PrivateKey_ASN1, Optional) \
  BIND(i2d_X509_NAME_ENTRY, Optional) \
  BIND(i2d_X509_PUBKEY, Optional) \
  BIND(SSL_set_ex_data, Optional) \
  BIND(SSL_set_fd, Optional) \
  BIND(PKCS12_MAC_DATA_new, Optional) \
  BIND(PKCS12_PBE_add, Optional) \
  BIND(EVP_PKEY_get1_EC_KEY, Optional) \
  BIND(EVP_PKEY_get1_RSA, Optional) \
  BIND(EVP_PKEY_free, Optional) \
  BIND(EVP_PKEY_get0, Optional) \
  BIND(SSL_CTX_use_certificate_file, Optional) \
  BIND(SSL_CTX_use_psk_identity_hint, Optional) \
  BIND(OPENSSL_sk_unshift, Optional) \
  BIND(OPENSSL_sk_value, Optional) \
  BIND(SSL_CTX_use_PrivateKey_file, Optional) \
  BIND(SSL_CTX_use_RSAPrivateKey, Optional) \
  BIND(d2i_PKCS12_SAFEBAG, Optional) \
  BIND(d2i_PKCS12_bio, Optional) \
  BIND(EVP_PKEY_get0_EC_KEY, Optional) \
  BIND(EVP_PKEY_get0_RSA, Optional) \
  BIND(EVP_MD_CTX_ctrl, Optional) \
  BIND(EVP_MD_CTX_free, Optional) \
  BIND(OCSP_response_get1_basic, Optional) \
  BIND(OCSP_response_status, Optional) \
  BIND(ASN1_STRING_print, Optional) \
  BIND(ASN1_STRING_print_ex, Optional) \
  BIND(SSL_CTX_new, Optional) \
  BIND(SSL_CTX_remove_session, Optional) \
  BIND(PEM_read_bio_Parameters, Optional) \
  BIND(PEM_read_bio_PrivateKey, Optional) \
  BIND(RSA_get0_iqmp, Optional) \
  BIND(RSA_get0_key, Optional) \
  BIND(X509_EXTENSION_get_object, Optional) \
  BIND(X509_EXTENSION_it, Optional) \
  BIND(SSL_CTX_set_post_handshake_auth, Optional) \
  BIND(SSL_CTX_set_psk_client_callback, Optional) \
  BIND(BIO_s_fd, Optional) \
  BIND(BIO_s_file, Optional) \
  BIND(SSL_CTX_set_ciphersuites, Optional) \
  BIND(SSL_CTX_set_client_CA_list, Optional) \
  BIND(OCSP_BASICRESP_delete_ext, Optional) \
  BIND(OCSP_BASICRESP_free, Optional) \
  BIND(BIO_s_mem, Optional) \
  BIND(BIO_s_null, Optional) \
  BIND(SSL_want, Optional) \
  BIND(SSL_write, Optional) \
  BIND(EVP_PKEY_get0_DH, Optional) \
  BIND(EVP_PKEY_get0_DSA, Optional) \
  BIND(SSL_get_verify_mode, Optional) \
  BIND(SSL_get_verify_result, Optional) \
  BIND(OCSP_crl_reason_str, Optional) \
  BIND(OCSP_id_cmp, Optional) \
  BIND(GENERAL_NAMES_free, Optional) \
  BIND(GENERAL_NAMES_it, Optional) \
  BIND(EVP_PKEY_id, Optional, EVP_PKEY_get_id) \
  BIND(EVP_PKEY_keygen, Optional) \
  BIND(TLS_FEATURE_new, Optional) \
  BIND(TLS_client_method, Optional) \
  BIND(CRYPTO_malloc, Optional) \
  BIND(CRYPTO_mem_ctrl, Optional) \
  BIND(SSL_CTX_set_default_passwd_cb_userdata, Optional) \
  BIND(SSL_CTX_set_default_read_buffer_len, Optional) \
  BIND(SSL_ct_is_enabled, Optional) \
  BIND(SSL_ctrl, Optional) \
  BIND(SSL_set_bio, Optional) \
  BIND(SSL_set_block_padding, Optional) \
  BIND(OpenSSL_version_num, Optional) \
  BIND(PBE2PARAM_free, Optional) \
  BIND(DH_get0_pqg, Optional) \
  BIND(DH_get0_priv_key, Optional) \
  BIND(EVP_DigestUpdate, Optional) \
  BIND(EVP_DigestVerify, Optional) \
  BIND(X509_get0_extensions, Optional) \
  BIND(X509_get0_notAfter, Optional) \
  BIND(SSL_get_options, Optional) \
  BIND(SSL_get_peer_cert_chain, Optional) \
  BIND(X509V3_EXT_print, Optional) \
  BIND(X509V3_EXT_print_fp, Optional) \
  BIND(SSL_CTX_set_trust, Optional) \
  BIND(SSL_CTX_set_verify, Optional) \
  BIND(EVP_sha224, Optional) \
  BIND(EVP_sha256, Optional) \
  BIND(ERR_peek_last_error, Optional) \
  BIND(ERR_peek_last_error_line, Optional) \
  BIND(RSA_flags, Optional) \
  BIND(RSA_free, Optional) \
  BIND(OPENSSL_sk_new_reserve, Optional) \
  BIND(OPENSSL_sk_num, Optional) \
  BIND(SSL_get_privatekey, Optional) \
  BIND(SSL_get_psk_identity, Optional) \
  BIND(SSL_peek_ex, Optional) \
  BIND(SSL_pending, Optional) \
  BIND(ERR_get_error, Optional) \
  BIND(ERR_get_error_line, Optional) \
  BIND(RAND_file_name, Optional) \
  BIND(RAND_get_rand_method, Optional) \
  BIND(SSL_CTX_use_cert_and_key, Optional) \
  BIND(SSL_CTX_use_certificate, Optional) \
  BIND(SSL_CTX_set_cert_verify_callback, Optional) \
  BIND(SSL_CTX_set_cipher_list_orig, Optional, SSL_CTX_set_cipher_list) \
  BIND(PKCS12_decrypt_skey, Optional) \
  BIND(PKCS12_free, Optional) \
  BIND(d2i_X509, Optional) \
  BIND(d2i_X509_ALGOR, Optional) \
  BIND(BIO_ptr_ctrl, Optional) \
  BIND(SSL_read, Optional) \
  BIND(SSL_read_early_data, Optional) \
  BIND(X509_get_X509_PUBKEY, Optional) \
  BIND(X509_get_default_cert_area, Optional) \
  BIND(SSL_CTX_has_client_custom_ext, Optional) \
  BIND(SSL_CTX_load_verify_locations, Optional) \
  BIND(EVP_MD_CTX_new, Optional) \
  BIND(EVP_MD_CTX_pkey_ctx, Optional, EVP_MD_CTX_get_pkey_ctx) \
  BIND(OCSP_response_status_str, Optional) \
  BIND(OCSP_sendreq_bio, Optional) \
  BIND(X509_PUBKEY_get0_param, Optional) \
  BIND(X509_PUBKEY_it, Optional) \
  BIND(PKCS12_pack_p7encdata, Optional) \
  BIND(PKCS12_parse, Optional) \
  BIND(SSL_CTX_use_certificate_ASN1, Optional) \
  BIND(SSL_CTX_use_certificate_chain_file, Optional) \
  BIND(SSL_CIPHER_get_kx_nid, Optional) \
  BIND(SSL_CIPHER_get_name, Optional) \
  BIND(RAND_set_rand_method, Optional) \
  BIND(RAND_status, Optional) \
  BIND(i2t_ASN1_OBJECT, Optional) \
  BIND(i2v_ASN1_BIT_STRING, Optional) \
  BIND(X509_get0_serialNumber, Optional) \
  BIND(X509_get0_signature, Optional) \
  BIND(X509_get0_notBefore, Optional) \
  CALL(X509_get0_pubkey, Required) \
  BIND(SSL_CTX_check_private_key, Optional) \
  BIND(SSL_CTX_clear_options, Optional) \
  BIND(SSL_set_wfd, Optional) \
  BIND(SSL_shutdown, Optional) \
  BIND(SSL_get_current_cipher, Optional) \
  BIND(SSL_get_current_compression, Optional) \
  BIND(DSA_get0_g, Optional) \
  BIND(DSA_get0_key, Optional) \
  BIND(d2i_OCSP_RESPONSE, Optional) \
  BIND(d2i_OCSP_REVOKEDINFO, Optional) \
  BIND(X509_STORE_set_flags, Optional) \
  BIND(X509_STORE_set_get_crl, Optional) \
  BIND(PEM_write_bio_SSL_SESSION, Optional) \
  BIND(PEM_write_bio_X509, Optional) \
  BIND(SSL_CTX_set_msg_callback, Optional) \
  BIND(SSL_CTX_set_next_proto_select_cb, Optional) \
  BIND(d2i_PrivateKey_bio, Optional) \
  BIND(d2i_PrivateKey_fp, Optional) \
  BIND(BIO_ctrl, Optional) \
  BIND(BIO_ctrl_get_read_request, Optional) \
  BIND(SSL_CTX_sess_set_new_cb, Optional) \
  BIND(SSL_CTX_sess_set_remove_cb, Optional) \
  BIND(OCSP_resp_find, Optional) \
  BIND(OCSP_resp_find_status, Optional) \
  BIND(i2a_ASN1_OBJECT, Optional) \
  BIND(i2a_ASN1_STRING, Optional) \
  BIND(BIO_method_type, Optional) \
  BIND(BIO_new, Optional) \
  BIND(DH_get0_key, Optional) \
  BIND(DH_get0_p, Optional) \
  BIND(X509_get_pubkey, Optional) \
  BIND(X509_get_pubkey_parameters, Optional) \
  BIND(SSL_CTX_add_client_CA, Optional) \
  BIND(SSL_CTX_add_client_custom_ext, Optional) \
  BIND(SSL_CTX_set_keylog_callback, Optional) \
  BIND(SSL_CTX_set_max_early_data, Optional) \
  BIND(SSL_get_early_data_status, Optional) \
  BIND(SSL_get_error, Optional) \
  BIND(SSL_set_connect_state, Optional) \
  BIND(SSL_set_ct_validation_callback, Optional) \
  BIND(X509_LOOKUP_ctrl, Optional) \
  BIND(X509_LOOKUP_file, Optional) \
  BIND(DES_random_key, Optional) \
  BIND(DES_set_key, Optional) \
  BIND(DES_ecb3_encrypt, Optional) \
  BIND(DES_ecb_encrypt, Optional) \
  BIND(DES_set_odd_parity, Optional) \
  BIND(DES_string_to_2keys, Optional) \
  BIND(MD5_Update, Optional) \
  BIND(MDC2, Optional) \
  BIND(MD5, Optional) \
  BIND(MD5_Final, Optional) \
  BIND(MD5_Init, Optional) \
  BIND(MD5_Transform, Optional) \
  BIND(SHA256_Transform, Optional) \
  BIND(SHA256_Update, Optional) \
  BIND(SHA256_Final, Optional) \
  BIND(SHA256_Init, Optional) \
  BIND(MD4_Final, Optional) \
  BIND(MD4_Init, Optional) \
  BIND(MD4_Transform, Optional) \
  BIND(MD4_Update, Optional) \
  BIND(BIO_vprintf, Optional) \
  BIND(BIO_vsnprintf, Optional)
// clang-format on

namespace quor_service::crypto {

// Must expand the same list as ZENHAL_DEFINE_FUNCTIONS in crypto_library.cpp, so a function is
// added or removed in the list and not here. Code that starts to call a function listed under BIND
// should move the entry to CALL with Required, as the other functions the client calls are listed.
// An Optional slot can be null even while a ZenhalLoadGuard is alive, when the loaded library does
// not export the name, so it has to be tested before each call.
ZENHAL_DECLARE_SLOTS(QUORLINK_CRYPTO_FUNCTIONS)

using certificate_support::crypto::DiscardErrors;

}  // namespace quor_service::crypto
