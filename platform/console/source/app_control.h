#pragma once
// The console's application-control objects with answers set by the host or a test:
// "PRODUCT_ACL_ANALIZER", which keeps every ACL it is given as typed JSON, and "APP_CATEGORIES",
// which keeps every call with the id bytes it is given.

#include <QNPlugin/app_control.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace console {

class AclAnalyzer final : public QNPlugin::IAclAnalyzer {
 public:
  struct Analysis {
    HWND window = nullptr;
    // The container's address, to compare with what the caller traced; it may be gone by now.
    const void* container = nullptr;
    // The container in the typed JSON form of the console's files; "null" without one.
    std::string acl;
  };

  // A new object with one reference.
  static AclAnalyzer* Create();

  unsigned long AddRef() override;
  unsigned long Release() override;
  // "QNSTD::QNBaseQI" and "QNPlugin::IAclAnalyzer".
  bool QueryInterface(const char* name, void** out) override;
  bool Analyze(HWND window, QNPAR::Params* acl) override;
  void DeletingDestructor(std::uint32_t flags) override;

  void SetAnswer(bool changed) noexcept { answer_ = changed; }
  bool Answer() const noexcept { return answer_; }
  const std::vector<Analysis>& Analyses() const noexcept { return analyses_; }
  void ClearAnalyses() noexcept { analyses_.clear(); }

 private:
  AclAnalyzer() = default;
  ~AclAnalyzer() = default;

  std::atomic<unsigned long> references_{1};
  bool answer_ = false;
  std::vector<Analysis> analyses_;
};

class AppCategories final : public QNPlugin::IAppCategories {
 public:
  using Id = std::array<std::uint8_t, 16>;

  // A new object with one reference.
  static AppCategories* Create();

  unsigned long AddRef() override;
  unsigned long Release() override;
  // "QNSTD::QNBaseQI" and "QNPlugin::IAppCategories".
  bool QueryInterface(const char* name, void** out) override;
  // A new container every time: with "uuid" when an id is set.
  bool AddCategory(QNPAR::Params** out) override;
  bool EditCategory(QNPAR::BinaryValue* id) override;
  void DeletingDestructor(std::uint32_t flags) override;

  // What AddCategory answers and the id of the category it creates (none: no "uuid").
  void SetAddAnswer(bool created, std::optional<Id> id) noexcept {
    addAnswer_ = created;
    addedId_ = id;
  }
  void SetEditAnswer(bool changed) noexcept { editAnswer_ = changed; }
  // The calls made, oldest first: "add", "edit HEX" (the bytes given, upper-case hexadecimal
  // digits), "edit null".
  const std::vector<std::string>& Calls() const noexcept { return calls_; }
  void ClearCalls() noexcept { calls_.clear(); }

 private:
  AppCategories() = default;
  ~AppCategories() = default;

  std::atomic<unsigned long> references_{1};
  bool addAnswer_ = false;
  std::optional<Id> addedId_;
  bool editAnswer_ = false;
  std::vector<std::string> calls_;
};

}  // namespace console
