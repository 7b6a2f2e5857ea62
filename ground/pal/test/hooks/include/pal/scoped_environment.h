#pragma once
// Sets an environment variable of the process (TZ, PAL_WINDOWS_VERSION, ...) for one scope, or
// removes it when given null, and restores the earlier value, or its absence, afterwards. The C
// library's time zone follows TZ both ways.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

namespace pal::test {

class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    Put(value);
  }
  ScopedEnvironmentVariable(std::string name, const std::string& value)
      : ScopedEnvironmentVariable(std::move(name), value.c_str()) {}
  ~ScopedEnvironmentVariable() { Put(saved_ ? saved_->c_str() : nullptr); }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  void Put(const char* value) {
    if (value != nullptr)
      ::setenv(name_.c_str(), value, 1);
    else
      ::unsetenv(name_.c_str());
    ::tzset();
  }

  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace pal::test
