// The module's table against Debian's library and against one that lacks the crypto functions.

#include "crypto_library.h"

#include <zenhal_loader/loader.h>

#include "fake_crypto_library.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using uvo_for_zenhal_loader::ZenhalLoadGuard;
namespace c = selvane::crypto;
namespace zt = uvo_for_zenhal_loader::test;
using zt::LibraryFunction;

TEST(CryptoLibrary, DebiansLibraryBindsEveryRequiredName) {
  ZenhalLoadGuard guard;
  zt::ExpectBoundWhereExported();
  // A renamed function binds the library's new name.
  EXPECT_EQ(reinterpret_cast<void*>(c::EVP_CIPHER_get_key_length), LibraryFunction("EVP_CIPHER_get_key_length"));
  EXPECT_EQ(reinterpret_cast<void*>(c::OSSL_PROVIDER_load), LibraryFunction("OSSL_PROVIDER_load"));
  // The certificate reader's slots, bound through the module's table.
  EXPECT_EQ(reinterpret_cast<void*>(c::ERR_clear_error), LibraryFunction("ERR_clear_error"));
  EXPECT_EQ(reinterpret_cast<void*>(certificate_support::crypto::d2i_X509_bio), LibraryFunction("d2i_X509_bio"));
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
    const bool refused =
        zt::LoadFailureWithFake() == "ZenHal-loader: Can't get (some) zenhal symbols: UVO Result (80010107)" &&
        uvo_for_zenhal_loader::LoadCount() == 0 && zt::NothingBound() && c::EVP_aes_256_cbc == nullptr &&
        c::BN_bn2dec == nullptr && certificate_support::crypto::X509_free == nullptr;
    std::exit(refused ? 0 : 1);
  };
  EXPECT_EXIT(refuse(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
