#pragma once
// A PEM file of trusted certificates that SSL_CERT_FILE names while the object lives, so a test can
// make the system's trust store take its own CA. The previous value comes back afterwards.

#include <quor_server/server.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quor_server {

class TrustFile {
 public:
  explicit TrustFile(const std::vector<const Credential*>& trusted)
      : path_(std::filesystem::temp_directory_path() /
              ("quor_trust_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + ".pem")) {
    std::ofstream file(path_);
    for (const auto* credential : trusted) file << credential->certificatePem;
    file.close();
    if (const char* previous = std::getenv(kVariable)) previous_ = previous;
    ::setenv(kVariable, path_.c_str(), 1);
  }
  ~TrustFile() {
    if (previous_) {
      ::setenv(kVariable, previous_->c_str(), 1);
    } else {
      ::unsetenv(kVariable);
    }
    std::filesystem::remove(path_);
  }
  TrustFile(const TrustFile&) = delete;
  TrustFile& operator=(const TrustFile&) = delete;

 private:
  static constexpr const char* kVariable = "SSL_CERT_FILE";
  static inline int counter_ = 0;
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

}  // namespace quor_server
