#pragma once
// A fresh directory under the system's temporary folder for one scope,
// removed with everything in it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace uvo::test {

class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "uvo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    path_ = std::move(pattern);
  }
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& Path() const noexcept { return path_; }
  // A name inside the directory, as a POSIX path.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The same, as a UTF-16 path in Windows form (the default drive mapping reads it back).
  std::u16string WideFile(const std::string& name) const {
    std::u16string wide = std::filesystem::path(File(name)).u16string();
    for (char16_t& c : wide) {
      if (c == u'/') c = u'\\';
    }
    return wide;
  }

 private:
  std::string path_;
};

}  // namespace uvo::test
