#include "cipher_table.h"

#include "crypto_library.h"

namespace encryption {

namespace {

using CipherFunction = const EVP_CIPHER* (*)();

struct CipherName {
  const char* name;
  // The slot, read when the table is built: slots are null before the library is bound.
  CipherFunction* function;
};

namespace c = selvane::crypto;

// "_cfb" takes 128-bit feedback for AES and 64-bit feedback for the others.
const CipherName kCipherNames[] = {
    {"EVP_enc_null", &c::EVP_enc_null},
    {"EVP_aes_128_cbc", &c::EVP_aes_128_cbc},
    {"EVP_aes_128_ecb", &c::EVP_aes_128_ecb},
    {"EVP_aes_128_cfb", &c::EVP_aes_128_cfb128},
    {"EVP_aes_128_ofb", &c::EVP_aes_128_ofb},
    {"EVP_aes_192_cbc", &c::EVP_aes_192_cbc},
    {"EVP_aes_192_ecb", &c::EVP_aes_192_ecb},
    {"EVP_aes_192_cfb", &c::EVP_aes_192_cfb128},
    {"EVP_aes_192_ofb", &c::EVP_aes_192_ofb},
    {"EVP_aes_256_cbc", &c::EVP_aes_256_cbc},
    {"EVP_aes_256_ecb", &c::EVP_aes_256_ecb},
    {"EVP_aes_256_cfb", &c::EVP_aes_256_cfb128},
    {"EVP_aes_256_ofb", &c::EVP_aes_256_ofb},
    {"EVP_des_cbc", &c::EVP_des_cbc},
    {"EVP_des_ecb", &c::EVP_des_ecb},
    {"EVP_des_cfb", &c::EVP_des_cfb64},
    {"EVP_des_ofb", &c::EVP_des_ofb},
    {"EVP_des_ede_cbc", &c::EVP_des_ede_cbc},
    {"EVP_des_ede", &c::EVP_des_ede},
    {"EVP_des_ede_ofb", &c::EVP_des_ede_ofb},
    {"EVP_des_ede_cfb", &c::EVP_des_ede_cfb64},
    {"EVP_des_ede3_cbc", &c::EVP_des_ede3_cbc},
    {"EVP_des_ede3", &c::EVP_des_ede3},
    {"EVP_des_ede3_ofb", &c::EVP_des_ede3_ofb},
    {"EVP_des_ede3_cfb", &c::EVP_des_ede3_cfb64},
    {"EVP_desx_cbc", &c::EVP_desx_cbc},
    {"EVP_rc4", &c::EVP_rc4},
    {"EVP_idea_cbc", &c::EVP_idea_cbc},
    {"EVP_idea_ecb", &c::EVP_idea_ecb},
    {"EVP_idea_cfb", &c::EVP_idea_cfb64},
    {"EVP_idea_ofb", &c::EVP_idea_ofb},
    {"EVP_rc2_cbc", &c::EVP_rc2_cbc},
    {"EVP_rc2_ecb", &c::EVP_rc2_ecb},
    {"EVP_rc2_cfb", &c::EVP_rc2_cfb64},
    {"EVP_rc2_ofb", &c::EVP_rc2_ofb},
    {"EVP_bf_cbc", &c::EVP_bf_cbc},
    {"EVP_bf_ecb", &c::EVP_bf_ecb},
    {"EVP_bf_cfb", &c::EVP_bf_cfb64},
    {"EVP_bf_ofb", &c::EVP_bf_ofb},
    {"EVP_cast5_cbc", &c::EVP_cast5_cbc},
    {"EVP_cast5_ecb", &c::EVP_cast5_ecb},
    {"EVP_cast5_cfb", &c::EVP_cast5_cfb64},
    {"EVP_cast5_ofb", &c::EVP_cast5_ofb},
};

}  // namespace

// Loading a provider by name stops the library from loading the default one on its own, so the
// default one is brought in first as the library does by itself: a cipher used once. The library
// keeps that one for the process, and others in the process find it after the table has gone;
// loading and unloading it by name would take it away from them.
CipherNameTable::LegacyProvider::LegacyProvider() {
  EVP_CIPHER_CTX* context = c::EVP_CIPHER_CTX_new();
  if (context != nullptr) {
    const unsigned char key[16] = {};
    if (c::EVP_EncryptInit_ex(context, c::EVP_aes_128_ecb(), nullptr, key, nullptr) == 0) c::ERR_clear_error();
    c::EVP_CIPHER_CTX_free(context);
  }
  // Without the legacy provider the names still answer; those ciphers fail when used.
  provider_ = c::OSSL_PROVIDER_load(nullptr, "legacy");
  if (provider_ == nullptr) c::ERR_clear_error();
}

CipherNameTable::LegacyProvider::~LegacyProvider() {
  if (provider_ != nullptr) c::OSSL_PROVIDER_unload(provider_);
}

CipherNameTable::CipherNameTable() {
  for (const CipherName& entry : kCipherNames) {
    // Builds of the library without a cipher (IDEA on Debian) leave its slot null: the name is unknown.
    if (*entry.function == nullptr) continue;
    if (const EVP_CIPHER* cipher = (*entry.function)(); cipher != nullptr) ciphers_.emplace(entry.name, cipher);
  }
}

const CipherNameTable& CipherNameTable::Instance() {
  static const CipherNameTable table;
  return table;
}

const EVP_CIPHER* CipherNameTable::Find(std::string_view name) const noexcept {
  const auto found = ciphers_.find(name);
  return found == ciphers_.end() ? nullptr : found->second;
}

}  // namespace encryption
