#pragma once
// The shared object that lacks every crypto function, in a folder of its own under the name the
// loader opens, so that binding fails without touching the system's library.

#include <zenhal_loader/loader.h>

#include "support/temp_directory.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace uvo_for_zenhal_loader::test {

class FakeCryptoLibrary {
 public:
  FakeCryptoLibrary() { std::filesystem::copy_file(ZENHAL_FAKE_LIBRARY, File()); }

  const std::string& Folder() const { return folder_.Path(); }
  std::string File() const { return folder_.File("libssl.so.3"); }
  void MakeDefault() const { SetDefaultLibraryForTesting(std::filesystem::path(File()).u16string().c_str()); }

 private:
  uvo::test::TempDirectory folder_;
};

// The fake is the loader's default library while this object lives.
class DefaultFakeCryptoLibrary : public FakeCryptoLibrary {
 public:
  DefaultFakeCryptoLibrary() { MakeDefault(); }
  ~DefaultFakeCryptoLibrary() { SetDefaultLibraryForTesting(nullptr); }
  DefaultFakeCryptoLibrary(const DefaultFakeCryptoLibrary&) = delete;
  DefaultFakeCryptoLibrary& operator=(const DefaultFakeCryptoLibrary&) = delete;
};

// The load's failure with the fake as the default library ("" when it loaded).
inline std::string LoadFailureWithFake() {
  DefaultFakeCryptoLibrary fake;
  try {
    ZenhalLoadGuard guard;
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// The system's TLS library's `name` (its dependencies' too), while the process holds the library.
inline void* LibraryFunction(const char* name) {
  void* library = dlopen("libssl.so.3", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  void* function = dlsym(library, name);
  dlclose(library);
  return function;
}

inline bool NothingBound() {
  const auto symbols = RegisteredSymbols();
  return std::none_of(symbols.begin(), symbols.end(), [](const auto& symbol) { return symbol.bound; });
}

// While the system's library is loaded: every row is bound exactly when the library exports its
// name, which leaves out only optional ones.
inline void ExpectBoundWhereExported() {
  for (const auto& symbol : RegisteredSymbols()) {
    SCOPED_TRACE(symbol.name);
    EXPECT_EQ(symbol.bound, LibraryFunction(symbol.exportName.c_str()) != nullptr);
    EXPECT_TRUE(symbol.bound || symbol.use == SymbolUse::Optional);
  }
}

}  // namespace uvo_for_zenhal_loader::test
