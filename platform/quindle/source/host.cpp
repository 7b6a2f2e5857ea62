// The calls a hosting program may make on the loaded runtime.
#include <quindle/host.h>

#include "internal.h"

namespace quindle::core {
namespace {

IQuindleRoot* CurrentRoot() { return Root::Current(); }

constexpr QlHostCalls kHostCalls{CurrentRoot, SetTaskManagerInterface, hooks::RecordedTraceCount,
                                  hooks::RecordedTraceLine, hooks::RecordedTraceLevel};

}  // namespace
}  // namespace quindle::core

extern "C" const QlHostCalls* QuindleHostCalls() {
  return &quindle::core::kHostCalls;
}
