#include <zenhal_loader/loader.h>

#include <component/uvo/rtl/module_lock.h>

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include "fake_crypto_library.h"
#include "support/temp_directory.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using uvo_for_zenhal_loader::LoadCount;
using uvo_for_zenhal_loader::RegisteredSymbols;
using uvo_for_zenhal_loader::ReleaseZenhalModule;
using uvo_for_zenhal_loader::SymbolUse;
using uvo_for_zenhal_loader::ZenhalFunction;
using uvo_for_zenhal_loader::ZenhalLoadGuard;
using uvo_for_zenhal_loader::test::FakeCryptoLibrary;
using uvo_for_zenhal_loader::test::LibraryFunction;
using uvo_for_zenhal_loader::test::NothingBound;

}  // namespace

// A slot that shared code declares, bound through this program's table.
namespace shared {
decltype(&::X509_get_version) X509_get_version = nullptr;
}  // namespace shared

// The functions this program binds: one row of each kind the loader tells apart. SSL_CTX_new is in
// the TLS library only; CRYPTO_mem_ctrl is gone from the library, so optional; BIO_free is bound
// for the record only.
// clang-format off
#define LOADER_TEST_FUNCTIONS(CALL, CALL_AS, BIND, SLOT_IN) \
  CALL(X509_free, Required)                                 \
  CALL_AS(EVP_PKEY_id, EVP_PKEY_get_id, Required)           \
  BIND(BIO_free, Required)                                  \
  SLOT_IN(shared, X509_get_version, Required)               \
  CALL(SSL_CTX_new, Required)                               \
  CALL(CRYPTO_mem_ctrl, Optional, int (*)(int))
// clang-format on

namespace bound {
ZENHAL_DECLARE_SLOTS(LOADER_TEST_FUNCTIONS)
ZENHAL_DEFINE_FUNCTIONS(LOADER_TEST_FUNCTIONS)
}  // namespace bound

namespace {

constexpr ZenhalFunction kTwice[] = {ZenhalFunction{"X509_free", "X509_free", SymbolUse::Required, nullptr, nullptr},
                                     ZenhalFunction{"BIO_free", "BIO_free", SymbolUse::Optional, nullptr, nullptr},
                                     ZenhalFunction{"X509_free", "X509_free", SymbolUse::Optional, nullptr, nullptr}};
static_assert(!uvo_for_zenhal_loader::NamesAreDistinct(kTwice));

bool AllSlotsNull() {
  return bound::X509_free == nullptr && bound::EVP_PKEY_get_id == nullptr && shared::X509_get_version == nullptr &&
         bound::SSL_CTX_new == nullptr && bound::CRYPTO_mem_ctrl == nullptr;
}

std::string ProgramFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

std::string Message(const std::exception& error) {
  return error.what();
}

// The message of the load's failure, or "" when it loaded (and then releases it again).
std::string LoadFailure() {
  try {
    ZenhalLoadGuard guard;
    return "";
  } catch (const std::runtime_error& error) {
    return Message(error);
  }
}

// Writes "zenhal.config" next to the program (UTF-16LE after a byte-order mark) and removes it
// again, together with the atom, whatever the test did.
class ZenhalConfig : public ::testing::Test {
 protected:
  void TearDown() override {
    std::filesystem::remove_all(ConfigPath());
    while (const ATOM atom = FindAtomW(u"QNZenhalIsPreloadedAtom")) DeleteAtom(atom);
    uvo_for_zenhal_loader::SetDefaultLibraryForTesting(nullptr);
    EXPECT_EQ(LoadCount(), 0u);
    EXPECT_TRUE(AllSlotsNull());
  }

  static std::string ConfigPath() { return ProgramFolder() + "/zenhal.config"; }

  static void WriteBytes(const std::string& bytes) {
    std::ofstream file(ConfigPath(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  static void WriteText(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    WriteBytes(bytes);
  }

  static std::u16string Wide(const std::string& text) { return std::filesystem::path(text).u16string(); }

  static std::string SystemLibraryFolder() {
    Dl_info info{};
    void* handle = dlopen("libssl.so.3", RTLD_NOW);
    EXPECT_NE(handle, nullptr);
    void* symbol = dlsym(handle, "SSL_CTX_new");
    EXPECT_NE(dladdr(symbol, &info), 0);
    dlclose(handle);
    return std::filesystem::path(info.dli_fname).parent_path().string();
  }
};

// First: once loaded, the TLS library pins itself in the process.
TEST_F(ZenhalConfig, ThePreloadedLibraryMustBeThere) {
  const FakeCryptoLibrary fake;
  ASSERT_NE(AddAtomW(u"QNZenhalIsPreloadedAtom"), 0);
  if (void* loaded = dlopen("libssl.so.3", RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(loaded);
    GTEST_SKIP() << "the TLS library is part of this program";
  }
  EXPECT_EQ(LoadFailure(),
            "ZenHal-loader: Can't open preloaded zenhal module: System Result (      7e). UVO Result (80010112)");
}

TEST_F(ZenhalConfig, WithoutConfigurationTheSystemLibraryIsBoundAndReleased) {
  {
    ZenhalLoadGuard guard;
    EXPECT_EQ(LoadCount(), 1u);
    // Each slot holds its own row's export, a renamed one the library's new name.
    EXPECT_EQ(reinterpret_cast<void*>(bound::X509_free), LibraryFunction("X509_free"));
    EXPECT_EQ(reinterpret_cast<void*>(bound::EVP_PKEY_get_id), LibraryFunction("EVP_PKEY_get_id"));
    EXPECT_EQ(reinterpret_cast<void*>(shared::X509_get_version), LibraryFunction("X509_get_version"));
    EXPECT_EQ(reinterpret_cast<void*>(bound::SSL_CTX_new), LibraryFunction("SSL_CTX_new"));
    EXPECT_EQ(bound::CRYPTO_mem_ctrl, nullptr);
    // The record keeps the table's order; a row without a slot is bound all the same.
    const std::vector<std::pair<std::string, bool>> expected = {{"X509_free", true},   {"EVP_PKEY_id", true},
                                                                {"BIO_free", true},    {"X509_get_version", true},
                                                                {"SSL_CTX_new", true}, {"CRYPTO_mem_ctrl", false}};
    std::vector<std::pair<std::string, bool>> symbols;
    for (const auto& symbol : RegisteredSymbols()) symbols.emplace_back(symbol.name, symbol.bound);
    EXPECT_EQ(symbols, expected);
    EXPECT_EQ(RegisteredSymbols()[1].exportName, "EVP_PKEY_get_id");
  }
  EXPECT_TRUE(AllSlotsNull());
  EXPECT_TRUE(NothingBound());
}

// The crypto library alone lacks the TLS functions: binding stops at SSL_CTX_new and gives back
// what the rows before it had bound.
TEST_F(ZenhalConfig, ALibraryLackingALaterRequiredFunctionIsRefused) {
  uvo_for_zenhal_loader::SetDefaultLibraryForTesting(u"libcrypto.so.3");
  EXPECT_EQ(LoadFailure(), "ZenHal-loader: Can't get (some) zenhal symbols: UVO Result (80010107)");
  EXPECT_TRUE(AllSlotsNull());
  EXPECT_TRUE(NothingBound());
  EXPECT_EQ(LoadCount(), 0u);
}

TEST_F(ZenhalConfig, TwoGuardsCountAndTheLastReleases) {
  auto first = std::make_unique<ZenhalLoadGuard>();
  {
    ZenhalLoadGuard second;
    EXPECT_EQ(LoadCount(), 2u);
  }
  EXPECT_EQ(LoadCount(), 1u);
  EXPECT_NE(bound::X509_free, nullptr);
  first.reset();
  EXPECT_EQ(LoadCount(), 0u);
  EXPECT_TRUE(AllSlotsNull());
  // An unload with nothing loaded changes nothing.
  ReleaseZenhalModule();
  EXPECT_EQ(LoadCount(), 0u);
}

TEST_F(ZenhalConfig, MissingRequiredFunctionFailsAndLeavesEverySlotNull) {
  const FakeCryptoLibrary fake;
  fake.MakeDefault();
  EXPECT_EQ(LoadFailure(), "ZenHal-loader: Can't get (some) zenhal symbols: UVO Result (80010107)");
  EXPECT_TRUE(AllSlotsNull());
  EXPECT_EQ(LoadCount(), 0u);
  // The fake is released: a later load may take the real one.
  EXPECT_EQ(dlopen(fake.File().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  uvo_for_zenhal_loader::SetDefaultLibraryForTesting(nullptr);
  EXPECT_EQ(LoadFailure(), "");
}

TEST_F(ZenhalConfig, ConfiguredFolderIsLoaded) {
  const FakeCryptoLibrary fake;
  WriteText(Wide(fake.Folder()));
  EXPECT_EQ(LoadFailure(), "ZenHal-loader: Can't get (some) zenhal symbols: UVO Result (80010107)");
  // The system's folder binds.
  WriteText(Wide(SystemLibraryFolder()));
  EXPECT_EQ(LoadFailure(), "");
}

TEST_F(ZenhalConfig, ConfigurationWinsOverThePreloadedAtom) {
  const FakeCryptoLibrary fake;
  ASSERT_NE(AddAtomW(u"QNZenhalIsPreloadedAtom"), 0);
  void* preloaded = dlopen("libssl.so.3", RTLD_NOW);
  ASSERT_NE(preloaded, nullptr);
  WriteText(Wide(fake.Folder()));
  EXPECT_EQ(LoadFailure(), "ZenHal-loader: Can't get (some) zenhal symbols: UVO Result (80010107)");
  // Without the configuration the library the process holds is taken.
  std::filesystem::remove(ConfigPath());
  {
    ZenhalLoadGuard guard;
    EXPECT_EQ(reinterpret_cast<void*>(bound::SSL_CTX_new), dlsym(preloaded, "SSL_CTX_new"));
  }
  dlclose(preloaded);
}

TEST_F(ZenhalConfig, EnvironmentVariablesAreExpanded) {
  const FakeCryptoLibrary fake;
  ASSERT_EQ(setenv("ZENHAL_TEST_FOLDER", fake.Folder().c_str(), 1), 0);
  WriteText(u"%ZENHAL_TEST_FOLDER%");
  EXPECT_EQ(LoadFailure(), "ZenHal-loader: Can't get (some) zenhal symbols: UVO Result (80010107)");
  unsetenv("ZENHAL_TEST_FOLDER");
  // An undefined name stays as written, which leaves a relative folder.
  WriteText(u"%ZENHAL_TEST_FOLDER%");
  EXPECT_EQ(LoadFailure(),
            "ZenHal-loader: Config file contains invalid path: UVO Result (800700a1). Path: "
            "%ZENHAL_TEST_FOLDER%\\libssl.so.3");
}

TEST_F(ZenhalConfig, AFailedExpansionFailsTheLoad) {
  WriteText(u"/folder");
  pal::test::ScopedFailure failure("ExpandEnvironmentStringsW", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(LoadFailure(), "ZenHal-loader: Failed to expand environment variables in config");
}

// A NUL in the text stays part of the folder: the library beside the shorter folder is not taken.
TEST_F(ZenhalConfig, ANulKeepsTheWholeText) {
  const FakeCryptoLibrary fake;
  WriteText(Wide(fake.Folder()) + std::u16string(1, u'\0'));
  EXPECT_EQ(LoadFailure(),
            "ZenHal-loader: Config file contains invalid path: UVO Result (       1). Path: " + fake.Folder());
}

TEST_F(ZenhalConfig, FileRules) {
  uvo::test::TempDirectory folder;
  const std::string missing = folder.Path() + "/absent";
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  auto utf16 = [](std::string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char c : text) bytes += std::string{c, '\0'};
    return bytes;
  };
  const Case cases[] = {
      {"one byte", "\xFF", "ZenHal-loader: Invalid config file size"},
      {"65537 bytes", std::string(65537, 'a'), "ZenHal-loader: Invalid config file size"},
      // Only the mark: an empty folder, which is relative.
      {"two bytes", "\xFF\xFE",
       "ZenHal-loader: Config file contains invalid path: UVO Result (800700a1). Path: libssl.so.3"},
      {"relative folder", utf16("lib"),
       "ZenHal-loader: Config file contains invalid path: UVO Result (800700a1). Path: lib\\libssl.so.3"},
      {"a line end stays in the path", utf16(folder.Path() + "\r\n"),
       "ZenHal-loader: Config file contains invalid path: UVO Result (80010103). Path: " + folder.Path() +
           "\r\n\\libssl.so.3"},
      // No UTF-8 form: the path's UTF-16 bytes.
      {"a lone surrogate", std::string("\xFF\xFE\x00\xD8", 4),
       "ZenHal-loader: Config file contains invalid path: UVO Result (800700a1). Path: "
       "00d85c006c0069006200730073006c002e0073006f002e003300"},
      {"missing folder", utf16(missing),
       "ZenHal-loader: Config file contains invalid path: UVO Result (80010103). Path: " + missing + "\\libssl.so.3"},
      {"a folder in place of the library", utf16(folder.Path()),
       "ZenHal-loader: Config file contains invalid path: UVO Result (       1). Path: " + folder.Path() +
           "\\libssl.so.3"},
  };
  std::filesystem::create_directory(folder.File("libssl.so.3"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(c.bytes);
    EXPECT_EQ(LoadFailure(), c.message);
    EXPECT_TRUE(AllSlotsNull());
  }
}

TEST_F(ZenhalConfig, NotALibraryFailsToLoad) {
  uvo::test::TempDirectory folder;
  { std::ofstream(folder.File("libssl.so.3")) << "not a shared object"; }
  WriteText(Wide(folder.Path()));
  EXPECT_EQ(LoadFailure(),
            "ZenHal-loader: Can't load zenhal module by config file: System Result (      c1). "
            "UVO Result (800700c1). Path: " +
                folder.Path() + "\\libssl.so.3");
}

TEST_F(ZenhalConfig, AFolderNamedLikeTheConfigurationIsNoConfiguration) {
  std::filesystem::create_directory(ConfigPath());
  EXPECT_EQ(LoadFailure(), "");
}

TEST_F(ZenhalConfig, GuardsOfSeveralThreads) {
  // Each thread's guard sees the functions bound for as long as it lives.
  std::atomic<int> unbound{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        ZenhalLoadGuard guard;
        if (uvo_for_zenhal_loader::LoadCount() == 0) ++unbound;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(unbound.load(), 0);
}

// Left alive on purpose: only the gate's own check runs it.
TEST(LiveObjectGate, DISABLED_LeavesAnObjectAlive) {
  uvo::detail::ModuleLock();
}

// The test support's gate is part of this program: a test that leaves an object alive fails.
TEST(LiveObjectGate, FailsATestThatLeavesAnObjectAlive) {
  const std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() +
                              "' --gtest_filter=LiveObjectGate.DISABLED_LeavesAnObjectAlive"
                              " --gtest_also_run_disabled_tests 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char buffer[4096];
  while (const std::size_t read = fread(buffer, 1, sizeof buffer, child)) output.append(buffer, read);
  const int status = pclose(child);
  EXPECT_NE(status, 0) << output;
  EXPECT_NE(
      output.find("live framework objects (module lock count): 0 when LiveObjectGate.DISABLED_LeavesAnObjectAlive "
                  "started, 1 when it ended"),
      std::string::npos)
      << output;
}

}  // namespace
