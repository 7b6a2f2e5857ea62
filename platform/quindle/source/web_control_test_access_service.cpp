// The web-control test-access service (0x7E43): a check answers through the test's fill.
#include "counted_fill.h"
#include "internal.h"

#include <quindle/web_control_test_access_service.h>

namespace quindle::core {

namespace {

// Hands access checks, the test's fill with its context, and the question of how many checks were
// made to one CountedFill, which is the only state the object adds.
class WebControlTestAccessService final : public BuiltinObject<IQuindleWebControlTestAccessService> {
 public:
  tERROR CheckAccess(const cSerializable* input, cSerializable* output) override { return fill_.Call(input, output); }
  void SetFill(QlTestAccessFill fill, void* context) override { fill_.Set(fill, context); }
  tDWORD Checks() override { return fill_.Calls(); }

 private:
  CountedFill<QlTestAccessFill> fill_;
};

}  // namespace

// The class object is made on the first call; C++ lets one thread run that initialization while
// others wait.
const BuiltinClass& WebControlTestAccessServiceClass() {
  static const BuiltinClassFor<WebControlTestAccessService> instance(kIidWebControlTestAccessService,
                                                                     kPidWebControlTestAccessService);
  return instance;
}

}  // namespace quindle::core
