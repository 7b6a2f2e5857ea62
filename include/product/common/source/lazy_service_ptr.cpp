/*
 * Fetches a named service from the task manager on request, holds it and gives it back. Load,
 * Release and Destroy share the held pointer and the last result, and without a task manager Load
 * fails and Release does nothing.
 */
#include <component/uvo/tracer/tracer.h>
#include <product/common/lazy_service_ptr.h>

#include <quindle/task_manager.h>

namespace product {

namespace {

}  // namespace

cLazyServiceSlot::cLazyServiceSlot(const char* name) : name_(name) {}

hOBJECT cLazyServiceSlot::Load() {
  IQuindleRoot* const root = g_QuindleRoot;
  if (taskManager_ == nullptr || name_.IsEmpty()) {
    RootTrace(root, uvo::trace::LevelCritical, "lzscprt\t TaskManager or service name are not valid.");
    lastResult_ = quindle::kErrInvalidArgument;
    return nullptr;
  }
  cCharBuff<256> narrow;
  const tERROR converted = name_.ToCharBuff(quindle::kCodePageNarrow, narrow);
  // A held service is returned without asking again, so one GetService is matched by one
  // ReleaseService.
  if (service_ != nullptr) {
    RootTrace(root, uvo::trace::LevelWarning, "lzscprt\t Service %s already loaded.", narrow.Text());
    return service_;
  }
  // A name that cannot be put into narrow text cannot be asked for.
  hOBJECT loaded = nullptr;
  lastResult_ = converted < 0 ? converted
                              : reinterpret_cast<IQuindleTaskManager*>(taskManager_)
                                    ->GetService(0, nullptr, narrow.Text(), &loaded, 0);
  RootTrace(root, uvo::trace::LevelWarning, "lzscprt\t Service %s loaded result: %terr.", narrow.Text(), lastResult_);
  // Whatever a failing task manager wrote is no service.
  if (lastResult_ >= 0) service_ = loaded;
  return service_;
}

void cLazyServiceSlot::Release() noexcept {
  if (taskManager_ == nullptr || service_ == nullptr) return;
  lastResult_ = reinterpret_cast<IQuindleTaskManager*>(taskManager_)->ReleaseService(0, service_);
  service_ = nullptr;
}

void cLazyServiceSlot::Destroy() noexcept {
  // Release comes first because it overwrites the last result. With the name cleared, a later Load
  // ends in kErrInvalidArgument.
  Release();
  lastResult_ = quindle::kErrNotLoaded;
  name_.Clear();
}

}  // namespace product
