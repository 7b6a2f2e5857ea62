// The application activity monitor (0x7E4C): its query answers through the test's fill.
#include "internal.h"

#include <quindle/app_activity_monitor_service.h>

#include <thread_safety/thread_safety.h>

namespace quindle::core {

namespace {

class AppActivityMonitorService final : public BuiltinObject<IQuindleAppActivityMonitorService> {
 public:
  tERROR GetInfo(cSerializable* info) override {
    tsa::Lock lock(mutex_);
    ++queries_;
    if (info == nullptr) return kErrInvalidArgument;
    return fill_ != nullptr ? fill_(info, fillContext_) : kOk;
  }

  void SetFill(QlAppActivityFill fill, void* context) override {
    tsa::Lock lock(mutex_);
    fill_ = fill;
    fillContext_ = context;
  }

  tDWORD Queries() override {
    tsa::Lock lock(mutex_);
    return queries_;
  }

 private:
  tsa::Mutex mutex_;
  QlAppActivityFill fill_ TSA_GUARDED_BY(mutex_) = nullptr;
  void* fillContext_ TSA_GUARDED_BY(mutex_) = nullptr;
  tDWORD queries_ TSA_GUARDED_BY(mutex_) = 0;
};

}  // namespace

const BuiltinClass& AppActivityMonitorServiceClass() {
  static const BuiltinClassFor<AppActivityMonitorService> instance(kIidAppActivityMonitorService,
                                                                   kPidAppActivityMonitorService);
  return instance;
}

}  // namespace quindle::core
