// The crypto library functions the module registers with the loader: their order, the renamed and
// optional ones, binding against Debian's library and the refusal of a library lacking them.

#include "crypto_library.h"

#include <zenhal_loader/loader.h>

#include "fake_crypto_library.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using uvo_for_zenhal_loader::RegisteredSymbols;
using uvo_for_zenhal_loader::SymbolUse;
using uvo_for_zenhal_loader::ZenhalLoadGuard;

// The order the module has always bound them in, the provider and error-queue functions after them.
// clang-format off
const char* const kRegistrationOrder[] = {
    "BN_bn2binpad", "BN_bn2dec", "X509_get_ext_count", "X509_get_ext_d2i", "X509_NAME_oneline", "X509_NAME_print",
    "BIO_new_fp", "BIO_new_mem_buf", "X509_free", "X509_get0_authority_issuer", "X509_get_serialNumber",
    "X509_get_signature_info", "d2i_X509_VAL", "d2i_X509_bio", "OPENSSL_sk_pop", "OPENSSL_sk_pop_free",
    "EVP_set_pw_prompt", "EVP_sha1", "BIO_free", "BIO_free_all", "OPENSSL_sk_unshift", "OPENSSL_sk_value",
    "X509_get_subject_name", "X509_get_version", "CRYPTO_dup_ex_data", "CRYPTO_free", "PEM_read_bio_X509",
    "PEM_read_bio_X509_AUX", "X509_NAME_ENTRY_free", "X509_NAME_ENTRY_get_data", "BN_free", "BN_from_montgomery",
    "OPENSSL_sk_new_reserve", "OPENSSL_sk_num", "X509_NAME_get_index_by_NID", "X509_NAME_get_index_by_OBJ",
    "X509_getm_notAfter", "X509_getm_notBefore", "X509_get_issuer_name", "X509_get_key_usage", "ASN1_STRING_to_UTF8",
    "ASN1_STRING_type", "X509_delete_ext", "X509_digest", "i2d_X509", "i2d_X509_ALGOR", "ASN1_INTEGER_to_BN",
    "ASN1_ITEM_get", "GENERAL_NAME_dup", "GENERAL_NAME_free", "X509_NAME_get0_der", "X509_NAME_get_entry",
    "EVP_CIPHER_iv_length", "EVP_CIPHER_key_length", "EVP_CIPHER_CTX_encrypting", "EVP_CIPHER_CTX_free",
    "EVP_CIPHER_CTX_rand_key", "EVP_CIPHER_CTX_reset", "EVP_EncryptUpdate", "EVP_MD_CTX_clear_flags",
    "EVP_EncryptFinal", "EVP_EncryptFinal_ex", "EVP_DecryptInit", "EVP_DecryptInit_ex", "EVP_EncryptInit",
    "EVP_EncryptInit_ex", "EVP_DecryptFinal", "EVP_DecryptFinal_ex", "EVP_CIPHER_block_size", "EVP_CIPHER_do_all",
    "EVP_DecryptUpdate", "EVP_Digest", "EVP_CIPHER_CTX_new", "EVP_CIPHER_CTX_nid", "X509_STORE_CTX_init",
    "X509_STORE_CTX_new", "X509_verify_cert_error_string", "X509at_add1_attr", "X509_STORE_CTX_get_error",
    "X509_STORE_CTX_get_error_depth", "X509_STORE_CTX_free", "X509_STORE_CTX_get0_cert", "X509_STORE_add_cert",
    "X509_STORE_add_crl", "X509_STORE_add_lookup", "X509_STORE_free", "ERR_load_strings_const", "ERR_peek_error",
    "X509_STORE_lock", "X509_STORE_new", "X509_verify", "X509_verify_cert", "SHA256_Transform", "SHA256_Update",
    "SHA256_Final", "SHA256_Init", "EVP_des_cfb1", "EVP_des_cfb64", "EVP_des_ede_cfb64", "EVP_des_ede_ecb",
    "EVP_des_ede_ofb", "EVP_des_ofb", "EVP_cast5_cfb64", "EVP_cast5_ecb", "EVP_idea_cfb64", "EVP_idea_ecb",
    "EVP_rc2_ecb", "EVP_rc2_ofb", "EVP_aes_128_ofb", "EVP_aes_128_wrap", "EVP_des_ede3_cfb64", "EVP_des_ede3_cfb8",
    "EVP_cast5_ofb", "EVP_chacha20", "EVP_aes_192_cbc", "EVP_aes_192_ccm", "EVP_aes_256_cfb128", "EVP_aes_256_cfb1",
    "EVP_des_ede3_cbc", "EVP_des_ede3_cfb1", "EVP_aes_256_ecb", "EVP_aes_256_gcm", "EVP_get_pw_prompt",
    "EVP_idea_cbc", "EVP_aes_256_ocb", "EVP_aes_256_ofb", "EVP_idea_ofb", "EVP_md4", "EVP_bf_ecb", "EVP_bf_ofb",
    "EVP_bf_cbc", "EVP_bf_cfb64", "EVP_aes_192_ecb", "EVP_aes_192_gcm", "EVP_desx_cbc", "EVP_enc_null",
    "EVP_aes_128_cfb128", "EVP_aes_128_cfb8", "EVP_add_digest", "EVP_aes_128_cbc", "EVP_rc4", "EVP_rc4_40",
    "EVP_camellia_256_ofb", "EVP_cast5_cbc", "EVP_rc2_cbc", "EVP_rc2_cfb64", "EVP_aes_192_cfb128", "EVP_aes_192_cfb1",
    "EVP_des_ede3", "EVP_des_ede", "EVP_aes_128_ctr", "EVP_aes_128_ecb", "EVP_des_ede3_ecb", "EVP_des_ede3_ofb",
    "EVP_des_cfb8", "EVP_des_ecb", "EVP_aes_192_ocb", "EVP_aes_192_ofb", "EVP_des_ede3_wrap", "EVP_des_ede_cbc",
    "EVP_chacha20_poly1305", "EVP_des_cbc", "EVP_aes_256_cbc", "EVP_aes_256_cbc_hmac_sha1",
    "OSSL_PROVIDER_load", "OSSL_PROVIDER_unload", "ERR_clear_error",
};
// clang-format on

void* LibraryFunction(const char* name) {
  void* library = dlopen("libssl.so.3", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  void* function = dlsym(library, name);
  dlclose(library);
  return function;
}

TEST(CryptoLibrary, RegistrationsKeepTheirOrder) {
  const auto symbols = RegisteredSymbols();
  ASSERT_EQ(symbols.size(), selvane::crypto::kRegisteredSymbolCount);
  ASSERT_EQ(symbols.size(), std::size(kRegistrationOrder));
  for (std::size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(symbols[i].name, kRegistrationOrder[i]) << i;

  // OpenSSL 3 renamed these; only they bind another export.
  std::map<std::string, std::string> renamed;
  std::set<std::string> optional;
  for (const auto& symbol : symbols) {
    if (symbol.name != symbol.exportName) renamed.emplace(symbol.name, symbol.exportName);
    if (symbol.use == SymbolUse::Optional) optional.insert(symbol.name);
  }
  const std::map<std::string, std::string> expectedRenamed = {
      {"EVP_CIPHER_key_length", "EVP_CIPHER_get_key_length"},
      {"EVP_CIPHER_iv_length", "EVP_CIPHER_get_iv_length"},
      {"EVP_CIPHER_block_size", "EVP_CIPHER_get_block_size"},
      {"EVP_CIPHER_CTX_encrypting", "EVP_CIPHER_CTX_is_encrypting"},
      {"EVP_CIPHER_CTX_nid", "EVP_CIPHER_CTX_get_nid"},
  };
  EXPECT_EQ(renamed, expectedRenamed);
  // The two never called, and IDEA, which Debian's library leaves out.
  const std::set<std::string> expectedOptional = {"EVP_CIPHER_CTX_encrypting",
                                                  "EVP_CIPHER_CTX_nid",
                                                  "EVP_idea_cfb64",
                                                  "EVP_idea_ecb",
                                                  "EVP_idea_cbc",
                                                  "EVP_idea_ofb"};
  EXPECT_EQ(optional, expectedOptional);
}

TEST(CryptoLibrary, DebiansLibraryBindsEveryRequiredName) {
  ZenhalLoadGuard guard;
  for (const auto& symbol : RegisteredSymbols()) {
    SCOPED_TRACE(symbol.name);
    const bool exported = LibraryFunction(symbol.exportName.c_str()) != nullptr;
    EXPECT_EQ(symbol.bound, exported);
    EXPECT_TRUE(symbol.bound || symbol.use == SymbolUse::Optional);
  }
  namespace c = selvane::crypto;
  EXPECT_EQ(reinterpret_cast<void*>(c::EVP_CIPHER_get_key_length), LibraryFunction("EVP_CIPHER_get_key_length"));
  EXPECT_EQ(reinterpret_cast<void*>(c::OSSL_PROVIDER_load), LibraryFunction("OSSL_PROVIDER_load"));
  EXPECT_EQ(c::EVP_idea_cbc, nullptr);
  // Called through the slots, the library answers.
  EXPECT_EQ(c::EVP_CIPHER_get_key_length(c::EVP_aes_256_cbc()), 32);
  EXPECT_EQ(c::EVP_CIPHER_get_iv_length(c::EVP_aes_256_cbc()), 16);
  EXPECT_EQ(c::EVP_CIPHER_get_block_size(c::EVP_rc4()), 1);
}

// The module's cipher table may already hold the library in this process, so the refusal runs in
// a fresh one.
TEST(CryptoLibrary, ALibraryLackingARequiredNameIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto refuse = [] {
    std::string message;
    {
      uvo_for_zenhal_loader::test::DefaultFakeCryptoLibrary fake;
      try {
        ZenhalLoadGuard guard;
      } catch (const std::runtime_error& error) {
        message = error.what();
      }
    }
    bool anyBound = false;
    for (const auto& symbol : RegisteredSymbols()) anyBound = anyBound || symbol.bound;
    const bool refused = message == "ZenHal-loader: Can't get (some) zenhal symbols: UVO Result (80010107)" &&
                         uvo_for_zenhal_loader::LoadCount() == 0 && !anyBound &&
                         selvane::crypto::EVP_aes_256_cbc == nullptr && selvane::crypto::BN_bn2dec == nullptr;
    std::exit(refused ? 0 : 1);
  };
  EXPECT_EXIT(refuse(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
