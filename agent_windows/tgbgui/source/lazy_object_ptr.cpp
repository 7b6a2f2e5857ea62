/*
 * Creates an object through the global root on the first Get and returns the same pointer until
 * Close lets it go. A failed try leaves object_ null, so the next Get tries again.
 */
#include <component/uvo/tracer/tracer.h>
#include <tgbgui/lazy_object_ptr.h>

#include <gui_runtime/root_trace.h>
#include <product/common/root_client.h>

#include <utility>

namespace {

}  // namespace

hOBJECT cLazyObjectPtr::Get() {
  IQuindleRoot* const root = g_QuindleRoot;
  if (object_ != nullptr) {
    RootTrace(root, uvo::trace::LevelWarning, "lzobjprt\tObject (IID %d PID %d) already created.", iid_, pid_);
    return object_;
  }
  result_ = root != nullptr ? root->CreateObjectQuick(&object_, iid_, pid_, 0) : product::kErrNoRoot;
  if (result_ < 0) {
    RootTrace(root, uvo::trace::LevelCritical, "lzobjprt\tCan't create object (IID %d PID %d): %terr.", iid_, pid_,
              result_);
    // A failed creation may still have filled object_. It is closed here so that a failure always
    // returns null, and the error traced above is then replaced in result_.
    if (object_ != nullptr) {
      QlSystemOf(std::exchange(object_, nullptr))->CloseObject();
      result_ = quindle::kErrNotLoaded;
    }
  }
  RootTrace(root, uvo::trace::LevelWarning, "lzobjprt\tObject (IID %d PID %d) load result: %terr.", iid_, pid_,
            result_);
  return object_;
}

void cLazyObjectPtr::Close() noexcept {
  if (object_ != nullptr) QlSystemOf(std::exchange(object_, nullptr))->CloseObject();
  result_ = quindle::kErrNotLoaded;
}
