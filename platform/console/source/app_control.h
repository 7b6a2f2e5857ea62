#pragma once
// The console's application-control objects with answers set by the host or a test:
// "PRODUCT_ACL_ANALIZER", which keeps every ACL it is given as typed JSON, and "APP_CATEGORIES",
// which keeps every call with the id bytes it is given.

#include <QNPlugin/app_control.h>

#include "counted_object.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

class AclAnalyzer final : public CountedObject<AclAnalyzer, QNPlugin::IAclAnalyzer> {
 public:
  static constexpr std::string_view kInterfaceName = "QNPlugin::IAclAnalyzer";

  struct Analysis {
    HWND window = nullptr;
    // The container's address, to compare with what the caller traced; it may be gone by now.
    const void* container = nullptr;
    // The container in the typed JSON form of the console's files; "null" without one.
    std::string acl;
  };

  // A new object with one reference.
  static AclAnalyzer* Create();

  bool Analyze(HWND window, QNPAR::Params* acl) override;

  void SetAnswer(bool changed) noexcept { answer_ = changed; }
  bool Answer() const noexcept { return answer_; }
  const std::vector<Analysis>& Analyses() const noexcept { return analyses_; }
  void ClearAnalyses() noexcept { analyses_.clear(); }

 private:
  friend CountedObject;
  AclAnalyzer() = default;
  ~AclAnalyzer() = default;

  bool answer_ = false;
  std::vector<Analysis> analyses_;
};

class AppCategories final : public CountedObject<AppCategories, QNPlugin::IAppCategories> {
 public:
  static constexpr std::string_view kInterfaceName = "QNPlugin::IAppCategories";
  using Id = std::array<std::uint8_t, 16>;

  // A new object with one reference.
  static AppCategories* Create();

  // A new container every time: with "uuid" when an id is set.
  bool AddCategory(QNPAR::Params** out) override;
  bool EditCategory(QNPAR::BinaryValue* id) override;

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
  friend CountedObject;
  AppCategories() = default;
  ~AppCategories() = default;

  bool addAnswer_ = false;
  std::optional<Id> addedId_;
  bool editAnswer_ = false;
  std::vector<std::string> calls_;
};

}  // namespace console
