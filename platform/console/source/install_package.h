#pragma once
// The console's "PACKAGE_SETTINGS" object: a package's files held in memory, with failures a test
// sets; every call is logged.

#include <QNPlugin/install_package.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace console {

class InstallPackage final : public QNPlugin::IInstallPackage {
 public:
  // A new object with one reference.
  static InstallPackage* Create();

  unsigned long AddRef() override;
  unsigned long Release() override;
  void DeletingDestructor(std::uint32_t flags) override;
  // A missing file throws 1186 of "QNSTD" (the missing-file code set by SetMissingFileCode).
  void ReadFile(const char16_t* name, QNSTD::MemoryChunk** out) override;
  void WriteFile(const char16_t* name, QNSTD::MemoryChunk* chunk) override;

  void PutFile(const std::u16string& name, std::string bytes) { files_[name] = std::move(bytes); }
  std::optional<std::string> GetFile(const std::u16string& name) const;
  // The code a missing file throws (1186 unless set; the console also uses 1125).
  void SetMissingFileCode(std::int32_t code) noexcept { missingCode_ = code; }
  // The next read or write of that file throws `code` of "QNSTD" once (0 clears it).
  void FailReadOnce(const std::u16string& name, std::int32_t code) { readFailures_[name] = code; }
  void FailWriteOnce(const std::u16string& name, std::int32_t code) { writeFailures_[name] = code; }
  // The calls made, oldest first ("read NAME", "write NAME SIZE").
  const std::vector<std::string>& Calls() const noexcept { return calls_; }

 private:
  InstallPackage() = default;
  ~InstallPackage() = default;

  std::atomic<unsigned long> references_{1};
  std::map<std::u16string, std::string> files_;
  std::map<std::u16string, std::int32_t> readFailures_;
  std::map<std::u16string, std::int32_t> writeFailures_;
  std::int32_t missingCode_ = 1186;
  std::vector<std::string> calls_;
};

}  // namespace console
