#pragma once
// The shared object that lacks every crypto function, in a folder of its own under the name the
// loader opens, so that binding fails without touching the system's library.

#include <zenhal_loader/loader.h>

#include "support/temp_directory.h"

#include <filesystem>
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

}  // namespace uvo_for_zenhal_loader::test
