// The web-control test-access service (0x7E43): a check answers through the test's fill.
#include "internal.h"

#include <quindle/web_control_test_access_service.h>

#include <thread_safety/thread_safety.h>

namespace quindle::core {

namespace {

class WebControlTestAccessService final : public BuiltinObject<IQuindleWebControlTestAccessService> {
 public:
  tERROR CheckAccess(const cSerializable* input, cSerializable* output) override {
    QlTestAccessFill fill = nullptr;
    void* context = nullptr;
    {
      tsa::Lock lock(mutex_);
      ++checks_;
      fill = fill_;
      context = context_;
    }
    return fill != nullptr ? fill(input, output, context) : kOk;
  }
  void SetFill(QlTestAccessFill fill, void* context) override {
    tsa::Lock lock(mutex_);
    fill_ = fill;
    context_ = context;
  }
  tDWORD Checks() override {
    tsa::Lock lock(mutex_);
    return checks_;
  }

 private:
  tsa::Mutex mutex_;
  QlTestAccessFill fill_ TSA_GUARDED_BY(mutex_) = nullptr;
  void* context_ TSA_GUARDED_BY(mutex_) = nullptr;
  tDWORD checks_ TSA_GUARDED_BY(mutex_) = 0;
};

}  // namespace

const BuiltinClass& WebControlTestAccessServiceClass() {
  static const BuiltinClassFor<WebControlTestAccessService> instance(kIidWebControlTestAccessService,
                                                                     kPidWebControlTestAccessService);
  return instance;
}

}  // namespace quindle::core
