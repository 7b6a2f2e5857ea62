// The application activity monitor (0x7E4C): its query answers through the test's fill.
#include "counted_fill.h"
#include "internal.h"

#include <quindle/app_activity_monitor_service.h>

namespace quindle::core {

namespace {

class AppActivityMonitorService final : public BuiltinObject<IQuindleAppActivityMonitorService> {
 public:
  tERROR GetInfo(cSerializable* info) override {
    // A null info does not reach the fill, yet Refuse counts it, so Queries() includes refused
    // calls. Without a fill the answer is kOk and info stays as it was.
    return info != nullptr ? fill_.Call(info) : fill_.Refuse(kErrInvalidArgument);
  }
  // Replaces the earlier fill and its context together; the count of queries goes on.
  void SetFill(QlAppActivityFill fill, void* context) override { fill_.Set(fill, context); }
  tDWORD Queries() override { return fill_.Calls(); }

 private:
  CountedFill<QlAppActivityFill> fill_;
};

}  // namespace

const BuiltinClass& AppActivityMonitorServiceClass() {
  static const BuiltinClassFor<AppActivityMonitorService> instance(kIidAppActivityMonitorService,
                                                                   kPidAppActivityMonitorService);
  return instance;
}

}  // namespace quindle::core
