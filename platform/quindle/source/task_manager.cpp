// The task manager (39, 22): profiles and services that tests set by name, and the answer to the
// invisible-thread messages.
#include "internal.h"

#include <quindle/task_manager.h>

namespace quindle::core {

namespace {

class TaskManager final : public BuiltinObject<IQuindleTaskManager> {
 public:
  tERROR Init(tDWORD /*value*/) override { return kOk; }

  tERROR GetProfile(const char* name, cSerializable* profile) override {
    if (profile == nullptr) return kErrInvalidArgument;
    const cSerializable* found = hooks::Profile(name != nullptr ? name : "");
    if (found == nullptr) return kErrNotFound;
    return found->CopyTo(profile, false);
  }

  tERROR GetService(tDWORD, hOBJECT, const char* name, hOBJECT* service, tDWORD) override {
    if (name == nullptr || service == nullptr) return kErrInvalidArgument;
    hOBJECT found = nullptr;
    const tERROR result = hooks::TakeService(name, found);
    if (result >= 0) *service = found;
    return result;
  }

  tERROR ReleaseService(tDWORD, hOBJECT service) override {
    if (service == nullptr) return kErrInvalidArgument;
    return hooks::GiveBackService(service);
  }

#define QL_DEFINE_UNUSED(n) \
  tERROR Unused##n() override { return kErrNotImplemented; }
  QL_TASK_MANAGER_UNUSED_SLOTS(QL_DEFINE_UNUSED)
#undef QL_DEFINE_UNUSED
};

class TaskManagerClassImpl final : public BuiltinClassFor<TaskManager> {
 public:
  TaskManagerClassImpl() noexcept : BuiltinClassFor(kIidTaskManager, kPidTaskManager) {}

  tERROR Message(hOBJECT, tDWORD msgClass, tDWORD msgId, hOBJECT, void*, tDWORD*) const override {
    if (msgClass == kMsgClassInvisibleThread &&
        (msgId == kMsgRegisterInvisibleThread || msgId == kMsgUnregisterInvisibleThread)) {
      return kFalse;
    }
    return kOk;
  }
};

}  // namespace

const BuiltinClass& TaskManagerClass() {
  static const TaskManagerClassImpl instance;
  return instance;
}

}  // namespace quindle::core
