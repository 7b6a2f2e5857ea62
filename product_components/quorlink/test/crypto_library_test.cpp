#include "crypto_library.h"

#include <zenhal_loader/loader.h>

#include "fake_crypto_library.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using uvo_for_zenhal_loader::RegisteredSymbols;
using uvo_for_zenhal_loader::SymbolUse;
using uvo_for_zenhal_loader::ZenhalLoadGuard;

// Debian's OpenSSL 3 dropped these; nothing here calls them.
const std::set<std::string> kAbsentFromOpenSsl3 = {"CRYPTO_mem_ctrl", "MDC2", "SSLv3_method", "SSLv3_client_method"};

void* LibraryFunction(const char* name) {
  void* library = dlopen("libssl.so.3", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  void* function = dlsym(library, name);
  dlclose(library);
  return function;
}

bool TypedSlotsNull() {
  namespace c = quor_service::crypto;
  return c::X509_free == nullptr && c::BN_bn2dec == nullptr && c::PEM_read_bio_X509 == nullptr &&
         c::X509_verify == nullptr && c::X509_get0_pubkey == nullptr && c::X509_check_issued == nullptr &&
         c::ERR_load_BIO_strings == nullptr && c::OPENSSL_init_crypto == nullptr;
}

bool NothingBound() {
  const auto symbols = RegisteredSymbols();
  return std::none_of(symbols.begin(), symbols.end(), [](const auto& s) { return s.bound; }) && TypedSlotsNull();
}

TEST(CryptoLibrary, RegistrationsAreDistinctInTheirOrder) {
  const auto symbols = RegisteredSymbols();
  ASSERT_EQ(symbols.size(), quor_service::crypto::kRegisteredSymbolCount);
  std::set<std::string> names;
  for (const auto& symbol : symbols) EXPECT_TRUE(names.insert(symbol.name).second) << symbol.name;
  const char* const first[] = {"BN_bn2binpad", "BN_bn2dec", "X509_NAME_oneline", "X509_NAME_print", "BIO_new_fp",
                               "BIO_new_mem_buf"};
  for (std::size_t i = 0; i < std::size(first); ++i) EXPECT_EQ(symbols[i].name, first[i]);
  EXPECT_EQ(symbols.back().name, "BIO_vsnprintf");

  // Only the four names the library renamed bind another export.
  std::set<std::pair<std::string, std::string>> renamed;
  for (const auto& symbol : symbols) {
    if (symbol.name != symbol.exportName) renamed.emplace(symbol.name, symbol.exportName);
  }
  const std::set<std::pair<std::string, std::string>> expected = {
      {"EVP_PKEY_id", "EVP_PKEY_get_id"},
      {"EVP_MD_CTX_pkey_ctx", "EVP_MD_CTX_get_pkey_ctx"},
      {"SSL_get_peer_certificate", "SSL_get1_peer_certificate"},
      {"SSL_CTX_set_cipher_list_orig", "SSL_CTX_set_cipher_list"}};
  EXPECT_EQ(renamed, expected);
  for (const auto& symbol : symbols) {
    if (kAbsentFromOpenSsl3.count(symbol.name) != 0) {
      EXPECT_EQ(symbol.use, SymbolUse::Optional) << symbol.name;
    }
  }
}

TEST(CryptoLibrary, DebiansLibraryBindsEveryExportingName) {
  ASSERT_TRUE(NothingBound());
  {
    ZenhalLoadGuard guard;
    const auto symbols = RegisteredSymbols();
    std::size_t required = 0;
    for (const auto& symbol : symbols) {
      SCOPED_TRACE(symbol.name);
      if (symbol.use == SymbolUse::Required) ++required;
      EXPECT_EQ(symbol.bound, kAbsentFromOpenSsl3.count(symbol.name) == 0);
    }
    EXPECT_EQ(required, 28u);  // the 25 the module calls and the three of the chain check
    EXPECT_EQ(reinterpret_cast<void*>(quor_service::crypto::X509_free), LibraryFunction("X509_free"));
    EXPECT_EQ(reinterpret_cast<void*>(quor_service::crypto::X509_check_issued), LibraryFunction("X509_check_issued"));
    EXPECT_EQ(reinterpret_cast<void*>(quor_service::crypto::ERR_load_BIO_strings),
              LibraryFunction("ERR_load_BIO_strings"));
    // Called through the slots, the library answers.
    namespace c = quor_service::crypto;
    BIO* bio = c::BIO_new_mem_buf("not a certificate", -1);
    ASSERT_NE(bio, nullptr);
    EXPECT_EQ(c::PEM_read_bio_X509(bio, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(c::BIO_free(bio), 1);
  }
  EXPECT_TRUE(NothingBound());
}

TEST(CryptoLibrary, ALibraryLackingARequiredNameIsRefused) {
  std::string message;
  {
    uvo_for_zenhal_loader::test::DefaultFakeCryptoLibrary fake;
    try {
      ZenhalLoadGuard guard;
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
  }
  EXPECT_EQ(message, "ZenHal-loader: Can't get (some) zenhal symbols: UVO Result (80010107)");
  EXPECT_EQ(uvo_for_zenhal_loader::LoadCount(), 0u);
  EXPECT_TRUE(NothingBound());
}

}  // namespace
