#include "system_classes.h"

#include "scheduler/scheduler_impl.h"
#include "threading/thread_manager.h"
#include "threading/thread_pool1.h"
#include "timer/timer.h"

#include <component/uvo/rtl/iface_ptr.h>

#include <mutex>
#include <vector>

namespace uvo::system_module {
namespace {

// One row per class; each service adds its own.
std::vector<ModuleClassEntry> MakeClasses() {
  std::vector<ModuleClassEntry> classes;
  classes.push_back(ModuleClass<ThreadManager>(kThreadManagerClassId));
  classes.push_back(threading::ThreadPool1Class());
  classes.push_back(ModuleClass<timer::PrivatePoolTimer>(kTimerClassId));
  classes.push_back(ModuleClass<timer::SharedPoolTimer>(kSecondTimerClassId));
  classes.push_back(ModuleClass<scheduler::SchedulerService>(kSchedulerClassId));
  return classes;
}

struct Overrides {
  std::mutex mutex;
  std::vector<ModuleClassEntry> entries;
};

Overrides& TheOverrides() {
  static Overrides overrides;
  return overrides;
}

}  // namespace

result_t GetSystemObjectFactory(IServiceLocator* locator, clsid_t classId, IObject** out) noexcept {
  {
    Overrides& overrides = TheOverrides();
    std::lock_guard lock(overrides.mutex);
    for (auto it = overrides.entries.rbegin(); it != overrides.entries.rend(); ++it) {
      if (it->classId == classId) return DispatchModuleClass({&*it, 1}, locator, classId, out);
    }
  }
  static const std::vector<ModuleClassEntry> classes = MakeClasses();
  return DispatchModuleClass(classes, locator, classId, out);
}

result_t CreateSystemObject(IServiceLocator* locator, clsid_t classId, iid_t iid, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  IObject* object = nullptr;
  result_t result = GetSystemObjectFactory(locator, classId, &object);
  if (UVO_FAILED(result)) return result;
  IObjectFactory* factory = static_cast<IObjectFactory*>(object);
  result = factory->CreateInstance(locator, iid, out);
  factory->Release();
  return result;
}

ScopedClassOverride::ScopedClassOverride(clsid_t classId, CreateFactoryFn createFactory) : classId_(classId) {
  Overrides& overrides = TheOverrides();
  std::lock_guard lock(overrides.mutex);
  overrides.entries.push_back({classId, createFactory});
}

ScopedClassOverride::~ScopedClassOverride() {
  Overrides& overrides = TheOverrides();
  std::lock_guard lock(overrides.mutex);
  for (auto it = overrides.entries.rbegin(); it != overrides.entries.rend(); ++it) {
    if (it->classId == classId_) {
      overrides.entries.erase(std::next(it).base());
      break;
    }
  }
}

}  // namespace uvo::system_module
