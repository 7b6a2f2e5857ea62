#pragma once
// A library that lacks every crypto function, in a folder of its own under the name the loader
// opens, made the loader's default while this object lives.

#include <zenhal_loader/loader.h>

#include "support/temp_directory.h"

#include <filesystem>
#include <string>

namespace selvane::test {

class FakeCryptoLibrary {
 public:
  FakeCryptoLibrary() {
    std::filesystem::copy_file(ZENHAL_FAKE_LIBRARY, folder_.File("libssl.so.3"));
    uvo_for_zenhal_loader::SetDefaultLibraryForTesting(path_.c_str());
  }
  ~FakeCryptoLibrary() { uvo_for_zenhal_loader::SetDefaultLibraryForTesting(nullptr); }
  FakeCryptoLibrary(const FakeCryptoLibrary&) = delete;
  FakeCryptoLibrary& operator=(const FakeCryptoLibrary&) = delete;

 private:
  uvo::test::TempDirectory folder_;
  std::u16string path_ = std::filesystem::path(folder_.File("libssl.so.3")).u16string();
};

}  // namespace selvane::test
