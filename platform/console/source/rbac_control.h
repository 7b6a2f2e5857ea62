#pragma once
// The console's "RBAC_CTRL" object, with its answers and failures set by the host or a test.

#include <QNPlugin/rbac.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace console {

class RbacControl final : public QNPlugin::IRbacControl {
 public:
  enum class Operation { PolicyNodes, SettingsNodes, TaskReadOnly };

  // A new object with one reference.
  static RbacControl* Create();

  unsigned long AddRef() override;
  unsigned long Release() override;
  // "QNSTD::QNBaseQI" and "QNPlugin::IRbacControl".
  bool QueryInterface(const char* name, void** out) override;
  void GetPolicyReadonlyNodes(const char16_t* section, QNPAR::Params* params, QNPAR::Params** out) override;
  void GetSettingsReadonlyNodes(const char16_t* section, QNPAR::Params* params, QNPAR::Params** out) override;
  bool IsTaskReadOnly(std::int32_t reserved) override;
  void DeletingDestructor(std::uint32_t flags) override;

  // The nodes a section answers (no call for a section: no container at all).
  void SetPolicyNodes(const std::u16string& section, std::vector<std::u16string> nodes);
  void SetSettingsNodes(const std::u16string& section, std::vector<std::u16string> nodes);
  void SetTaskReadOnly(bool readOnly) { taskReadOnly_ = readOnly; }
  // Every later call of the operation throws error `code` of "QNSTD"; with `null` it throws a null
  // error pointer instead; code 0 stops it.
  void SetFailure(Operation operation, std::int32_t code, bool null = false);
  // The calls made, oldest first ("policy SECTION", "settings SECTION", "task RESERVED").
  const std::vector<std::string>& Calls() const noexcept { return calls_; }

 private:
  struct Failure {
    std::int32_t code = 0;
    bool null = false;
  };
  RbacControl() = default;
  ~RbacControl() = default;
  void FailIfSet(Operation operation);
  static void Answer(const std::map<std::u16string, std::vector<std::u16string>>& nodes, const char16_t* section,
                     QNPAR::Params** out);

  std::atomic<unsigned long> references_{1};
  std::map<std::u16string, std::vector<std::u16string>> policyNodes_;
  std::map<std::u16string, std::vector<std::u16string>> settingsNodes_;
  bool taskReadOnly_ = false;
  std::map<Operation, Failure> failures_;
  std::vector<std::string> calls_;
};

}  // namespace console
