// The client's table against Debian's library and against one that lacks the crypto functions.

#include "crypto_library.h"

#include <zenhal_loader/loader.h>

#include "fake_crypto_library.h"

#include <gtest/gtest.h>

namespace {

using uvo_for_zenhal_loader::ZenhalLoadGuard;
namespace c = quor_service::crypto;
namespace zt = uvo_for_zenhal_loader::test;
using zt::LibraryFunction;

// The client's own slots and the certificate reader's.
bool SlotsNull() {
  return c::BN_bn2dec == nullptr && c::X509_verify == nullptr && c::X509_check_issued == nullptr &&
         c::ERR_load_BIO_strings == nullptr && c::OPENSSL_init_crypto == nullptr &&
         certificate_support::crypto::X509_free == nullptr && certificate_support::crypto::PEM_read_bio_X509 == nullptr;
}

TEST(CryptoLibrary, DebiansLibraryBindsEveryExportingName) {
  ASSERT_TRUE(zt::NothingBound());
  {
    ZenhalLoadGuard guard;
    zt::ExpectBoundWhereExported();
    EXPECT_EQ(reinterpret_cast<void*>(c::X509_check_issued), LibraryFunction("X509_check_issued"));
    EXPECT_EQ(reinterpret_cast<void*>(c::ERR_load_BIO_strings), LibraryFunction("ERR_load_BIO_strings"));
    // The certificate reader's slots, bound through the client's table.
    EXPECT_EQ(reinterpret_cast<void*>(c::X509_free), LibraryFunction("X509_free"));
    EXPECT_EQ(reinterpret_cast<void*>(certificate_support::crypto::ERR_clear_error),
              LibraryFunction("ERR_clear_error"));
    // Called through the slots, the library answers.
    BIO* bio = c::BIO_new_mem_buf("not a certificate", -1);
    ASSERT_NE(bio, nullptr);
    EXPECT_EQ(c::PEM_read_bio_X509(bio, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(c::BIO_free(bio), 1);
    c::DiscardErrors();
  }
  EXPECT_TRUE(zt::NothingBound());
  EXPECT_TRUE(SlotsNull());
}

TEST(CryptoLibrary, ALibraryLackingARequiredNameIsRefused) {
  EXPECT_EQ(zt::LoadFailureWithFake(), "ZenHal-loader: Can't get (some) zenhal symbols: UVO Result (80010107)");
  EXPECT_EQ(uvo_for_zenhal_loader::LoadCount(), 0u);
  EXPECT_TRUE(zt::NothingBound());
  EXPECT_TRUE(SlotsNull());
}

}  // namespace
