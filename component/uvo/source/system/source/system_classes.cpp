/*
 * Maps class ids to the factories of the system module's classes and creates objects through them.
 * A lookup tries the active overrides first and then falls back to the static class table; object
 * creation runs the same lookup and then asks the factory it got for an instance. Scope objects
 * add and remove the overrides, sharing one list, its mutex and an atomic count with the lookups.
 * The count is changed only under the mutex but read without it, so lookups with no override in
 * place take no lock.
 */
#include "system_classes.h"

#include "memory_cache/memory_cache_manager_impl.h"
#include "scheduler/scheduler_impl.h"
#include "static_metainfo_provider.h"
#include "sync/sync_objects_factory.h"
#include "thread_shared_context.h"
#include "threading/thread_manager.h"
#include "threading/thread_pool1.h"
#include "timer/timer.h"
#include "tracer/file_channel_classes.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/memory/allocators.h>
#include <component/uvo/system/metainfo_registry.h>
#include <component/uvo/system/ps_factory_registry.h>
#include <component/uvo/system/system_module.h>
#include <component/uvo/tracer/channels.h>
#include <component/uvo/tracer/pattern_formatter.h>
#include <component/uvo/tracer/tracer_impl.h>

#include <atomic>
#include <span>
#include <vector>

namespace uvo::system_module {
namespace {

// The classes of the module, by class id. Generic factories make their objects with the
// locator given to CreateInstance and run the class's FinalConstruct (lock semaphores, registry
// Init, the scheduler's implementation); the channels without a locator have process-heap
// factories.
std::span<const ModuleClassEntry> SystemClasses() noexcept {
  // Static storage keeps the entries alive after the call, which the returned span depends on
  // because it does not own them.
  static const ModuleClassEntry classes[] = {
      ModuleClass<timer::PrivatePoolTimer>(kTimerClassId),
      ModuleClass<timer::SharedPoolTimer>(kSecondTimerClassId),
      ModuleClass<trace::Tracer>(trace::kTracerClassId),
      threading::ThreadPool1Class(),
      ModuleClass<trace::PatternFormatter>(trace::kPatternFormatterClassId),
      ModuleHeapClass<trace::ConsoleChannel>(trace::kConsoleChannelClassId),
      ModuleClass<ThreadSharedContext>(kThreadSharedContextClassId),
      ModuleClass<AllocatorsFactory>(kAllocatorsFactoryClassId),
      trace::FileChannelClass(),
      StaticMetaInfoTableBClass(),
      ModuleClass<services::PSFactoryRegistryImpl>(services::kPSFactoryRegistryClassId),
      MemoryCacheManagerClass(),
      ModuleClass<ThreadManager>(kThreadManagerClassId),
      ModuleHeapClass<trace::DebugOutputChannel>(trace::kDebugOutputChannelClassId),
      ModuleClass<trace::ChannelSplitter>(trace::kChannelSplitterClassId),
      ModuleClass<scheduler::SchedulerService>(kSchedulerClassId),
      trace::FileChannelExClass(),
      trace::RotatingFileChannelClass(),
      StaticMetaInfoTableAClass(),
      ModuleClass<SyncObjectsFactory>(kSyncObjectsFactoryClassId),
      ModuleHeapClass<trace::MemoryChannel>(trace::kMemoryChannelClassId),
      ModuleClass<services::MetaInfoRegistryImpl>(services::MetaInfoRegistryImpl::ClassId),
      StaticMetaInfoTableCClass(),
  };
  return classes;
}

UVO_DEFINE_MODULE_DISPATCH(DispatchSystemClasses, SystemClasses())

struct Overrides {
  tsa::Mutex mutex;
  // Works as a stack: entries are pushed at the back, and both lookup and removal search from the
  // back, so the newest override of a class id wins.
  std::vector<ModuleClassEntry> entries TSA_GUARDED_BY(mutex);
  // Lets a lookup skip the mutex when no test override is active (the usual case).
  std::atomic<std::size_t> active{0};
};

// A function-local static is constructed on first use, and the language makes that construction
// thread-safe, so an override or lookup during static initialisation also finds it ready.
Overrides& TheOverrides() {
  static Overrides overrides;
  return overrides;
}

}  // namespace

std::span<const ModuleClassEntry> SystemClassTable() noexcept { return SystemClasses(); }

result_t GetSystemObjectFactory(IServiceLocator* locator, clsid_t classId, IObject** out) noexcept {
  {
    Overrides& overrides = TheOverrides();
    if (overrides.active.load(std::memory_order_acquire) != 0) {
      tsa::Lock lock(overrides.mutex);
      for (auto it = overrides.entries.rbegin(); it != overrides.entries.rend(); ++it) {
        // The entry is passed as a table of one, so an override goes through module dispatch too.
        // Its result is final, even a failure: the real class is not tried afterwards. The mutex
        // stays held until dispatch returns, which keeps the vector from moving or erasing the
        // entry meanwhile.
        if (it->classId == classId) return DispatchModuleClass({&*it, 1}, locator, classId, out);
      }
    }
  }
  return DispatchSystemClasses(locator, classId, out);
}

result_t CreateSystemObject(IServiceLocator* locator, clsid_t classId, iid_t iid, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  iface_ptr_t<IObject> object;
  const result_t result = GetSystemObjectFactory(locator, classId, object.put());
  if (UVO_FAILED(result)) return result;
  // The static cast queries nothing: it relies on the lookup handing out class factories and no
  // other kind of object.
  return static_cast<IObjectFactory*>(object.get())->CreateInstance(locator, iid, out);
}

ScopedClassOverride::ScopedClassOverride(clsid_t classId, CreateFactoryFn createFactory) : classId_(classId) {
  Overrides& overrides = TheOverrides();
  tsa::Lock lock(overrides.mutex);
  overrides.entries.push_back({classId, createFactory});
  // Counted after the push, so an exception from push_back leaves the count matching the entries.
  overrides.active.fetch_add(1, std::memory_order_release);
}

ScopedClassOverride::~ScopedClassOverride() {
  Overrides& overrides = TheOverrides();
  tsa::Lock lock(overrides.mutex);
  // Removes the newest entry with this class id, so overrides of one class have to end in reverse
  // order of creation, as nested scopes do.
  for (auto it = overrides.entries.rbegin(); it != overrides.entries.rend(); ++it) {
    if (it->classId == classId_) {
      // A reverse iterator's base() lies one past its element, hence the extra step. With three
      // entries and a match on the last, it.base() is begin() + 3 and std::next(it).base() is
      // begin() + 2, the entry to erase.
      overrides.entries.erase(std::next(it).base());
      overrides.active.fetch_sub(1, std::memory_order_release);
      break;
    }
  }
}

}  // namespace uvo::system_module

uvo::result_t uvoGetSystemObjectFactory(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObject** out) {
  return uvo::system_module::GetSystemObjectFactory(locator, classId, out);
}
