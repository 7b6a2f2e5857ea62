#pragma once
// The host's "HOST_PRODUCT_TASKS" object, with the tasks a host script or a test adds; every call
// is logged.

#include <QNPlugin/host_tasks.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace console {

class HostProductTasks final : public QNPlugin::IHostProductTasks {
 public:
  // A new object with one reference.
  static HostProductTasks* Create();

  unsigned long AddRef() override;
  unsigned long Release() override;
  // "QNSTD::QNBaseQI" and "QNPlugin::IHostProductTasks".
  bool QueryInterface(const char* name, void** out) override;
  std::size_t GetTaskCount() override;
  const char16_t* GetTaskName(std::size_t index) override;
  // An unknown name throws error 1186 of "QNSTD"; every call after SetFailure its code.
  void GetTaskParams(const char16_t* name, QNPAR::Params** out) override;
  void DeletingDestructor(std::uint32_t flags) override;

  // A task after the others: its parameters (a new container when null, one reference taken), with
  // the type text set under QNPlugin::kTaskTypeField unless the type is null.
  void AddTask(const std::u16string& name, const char16_t* type, QNPAR::Params* params = nullptr);
  // Every later GetTaskParams throws error `code` of "QNSTD" (0 stops it).
  void SetFailure(std::int32_t code) { failure_ = code; }
  // The calls made, oldest first ("count", "name INDEX", "params NAME").
  const std::vector<std::string>& Calls() const noexcept { return calls_; }
  void ClearCalls() noexcept { calls_.clear(); }

 private:
  struct Task {
    std::u16string name;
    uvo::iface_ptr_t<QNPAR::Params> params;
  };
  HostProductTasks() = default;
  ~HostProductTasks() = default;

  std::atomic<unsigned long> references_{1};
  std::vector<Task> tasks_;
  std::int32_t failure_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace console
