/*
 * Stands in for the serialization and system modules: each entry point looks a class id up in its
 * own table and creates a double in place of the service. The doubles and the test meet in the
 * static state of ThreadServiceDoubles. The test sets failures and hidden classes there before the
 * code under test runs; the doubles consult these settings and record creations, settings and pool
 * events for the test to read back. As that state belongs to the process, tests that must not see
 * each other's settings need a Reset between them.
 */
#include "support/thread_service_doubles.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/system/threading/thread_pool.h>
#include <component/uvo/system/threading/timer.h>

#include <algorithm>

namespace uvo::test {

// Guards all the static members below. It is not recursive, so each function here locks it for a
// single lookup or change and calls no other function of the class while holding it.
std::mutex ThreadServiceDoubles::mutex_;
std::map<clsid_t, result_t> ThreadServiceDoubles::failures_;
std::vector<clsid_t> ThreadServiceDoubles::hidden_;
result_t ThreadServiceDoubles::managerConstructResult_ = sOk;
std::map<clsid_t, int> ThreadServiceDoubles::creations_;
std::vector<ThreadManagerSettings> ThreadServiceDoubles::managerSettings_;
std::vector<ThreadServiceDoubles::PoolEvent> ThreadServiceDoubles::poolEvents_;

// Clears both the injected settings and the records. A pool double that is still alive keeps
// recording afterwards, so release the pools first or a late "Destroyed" event lands in the next
// test.
void ThreadServiceDoubles::Reset() {
  const std::lock_guard hold(mutex_);
  failures_.clear();
  hidden_.clear();
  managerConstructResult_ = sOk;
  creations_.clear();
  managerSettings_.clear();
  poolEvents_.clear();
}

// The last code set for a class wins, and setting sOk lifts an earlier failure.
void ThreadServiceDoubles::FailCreation(clsid_t classId, result_t code) {
  const std::lock_guard hold(mutex_);
  failures_[classId] = code;
}

// Unlike a failed creation, a hidden class is turned away in Dispatch before any double is made.
// Adding an id twice does no harm, as the list is only searched, and only Reset shows the class
// again.
void ThreadServiceDoubles::HideClass(clsid_t classId) {
  const std::lock_guard hold(mutex_);
  hidden_.push_back(classId);
}

void ThreadServiceDoubles::FailThreadManagerConstruct(result_t code) {
  const std::lock_guard hold(mutex_);
  managerConstructResult_ = code;
}

// Uses find rather than operator[], so asking about a class that was never created gives 0 without
// adding an entry.
int ThreadServiceDoubles::Creations(clsid_t classId) {
  const std::lock_guard hold(mutex_);
  const auto found = creations_.find(classId);
  return found != creations_.end() ? found->second : 0;
}

std::vector<ThreadManagerSettings> ThreadServiceDoubles::ManagerSettings() {
  const std::lock_guard hold(mutex_);
  return managerSettings_;
}

// Returns a copy made under the lock, so the test can walk through it while doubles go on
// recording.
std::vector<ThreadServiceDoubles::PoolEvent> ThreadServiceDoubles::PoolEvents() {
  const std::lock_guard hold(mutex_);
  return poolEvents_;
}

result_t ThreadServiceDoubles::CreationFailure(clsid_t classId) {
  const std::lock_guard hold(mutex_);
  const auto found = failures_.find(classId);
  return found != failures_.end() ? found->second : sOk;
}

bool ThreadServiceDoubles::IsHidden(clsid_t classId) {
  const std::lock_guard hold(mutex_);
  return std::find(hidden_.begin(), hidden_.end(), classId) != hidden_.end();
}

result_t ThreadServiceDoubles::ManagerConstructResult() {
  const std::lock_guard hold(mutex_);
  return managerConstructResult_;
}

void ThreadServiceDoubles::RecordCreation(clsid_t classId) {
  const std::lock_guard hold(mutex_);
  ++creations_[classId];
}

// Stores a copy, so the record still holds the values of the call after the caller changes or
// drops its settings.
void ThreadServiceDoubles::RecordManagerSettings(const ThreadManagerSettings& settings) {
  const std::lock_guard hold(mutex_);
  managerSettings_.push_back(settings);
}

void ThreadServiceDoubles::RecordPoolEvent(const char* operation, const ThreadPoolParams& params) {
  const std::lock_guard hold(mutex_);
  poolEvents_.push_back(PoolEvent{operation, params});
}

namespace {

// What every double shares: the locator kept with a reference, the allocator
// and the injected creation failure of its class.
template <clsid_t ClassId>
class DoubleBase {
 protected:
  explicit DoubleBase(IServiceLocator* locator) : locator_(locator) { GetInterface(allocator_, locator); }

 public:
  // The failure is looked up first and only a success is counted, so Creations() stays at 0 for a
  // class whose creation was made to fail. Each of the two calls locks the mutex for itself.
  result_t FinalConstruct() noexcept {
    const result_t failure = ThreadServiceDoubles::CreationFailure(ClassId);
    if (UVO_SUCCEEDED(failure)) ThreadServiceDoubles::RecordCreation(ClassId);
    return failure;
  }

 private:
  iface_ptr_t<IServiceLocator> locator_;
  iface_ptr_t<IAllocator> allocator_;
};

// A service answering one interface id, whatever its slots: callers of these
// only hold it.
template <clsid_t ClassId, iid_t ServiceIid>
class ServiceDouble : public IObject, public DoubleBase<ClassId> {
 public:
  explicit ServiceDouble(IServiceLocator* locator) : DoubleBase<ClassId>(locator) {}

  // Returns the plain pointer without taking a reference. Both ids give the IObject base, so a
  // caller must not call methods of the service's real interface through it.
  void* FindInterface(iid_t iid) noexcept {
    return iid == 0 || iid == ServiceIid ? static_cast<IObject*>(this) : nullptr;
  }
};

// Accepts and records its settings but runs nothing. With several interface bases, id 0 has to
// name one of them, here IThreadManager, so that it gives the same pointer each time; the
// IThreadProvider id is answered through that base as well.
class ThreadManagerDouble : public IThreadManager,
                            public IThreadPoolFactory,
                            public IThreadManagerConstruct,
                            public IShutdown,
                            public DoubleBase<kThreadManagerClassId> {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IThreadManager>, InterfaceEntry<IThreadManager::Iid, IThreadManager>,
                                     InterfaceEntry<IThreadProvider::Iid, IThreadManager>,
                                     InterfaceEntry<IThreadPoolFactory::Iid, IThreadPoolFactory>,
                                     InterfaceEntry<IThreadManagerConstruct::Iid, IThreadManagerConstruct>,
                                     InterfaceEntry<IShutdown::Iid, IShutdown>>;

  explicit ThreadManagerDouble(IServiceLocator* locator) : DoubleBase(locator) {}

  result_t Execute(IRunnable*) noexcept override { return eNotImplemented; }
  result_t CreateThreadProvider(std::uint32_t, bool, IThreadProvider**) noexcept override { return eNotImplemented; }
  result_t CreateThreadPool(const ThreadPoolSettings*, IThreadContextGenerator*, IObject**) noexcept override {
    return eNotImplemented;
  }
  result_t Construct(const ThreadManagerSettings* settings) noexcept override {
    if (settings == nullptr) return eInvalidArgument;
    // Exactly kMaximumThreadLimit threads are still accepted. Settings rejected here or by the
    // null check are not recorded.
    if (settings->maximumThreads > kMaximumThreadLimit) return eInsufficientResources;
    ThreadServiceDoubles::RecordManagerSettings(*settings);
    settings_ = *settings;
    // The injected result is returned only after the settings are recorded, so a test can make
    // Construct fail and still inspect what it was given.
    return ThreadServiceDoubles::ManagerConstructResult();
  }
  result_t Shutdown() noexcept override { return sOk; }

 private:
  ThreadManagerSettings settings_;
};

// Keeps parameters and a running flag but takes no tasks. A pool that is constructed, changed,
// shut down and released leaves the events "Construct", "SetParams", "Shutdown" and "Destroyed",
// each with a copy of the parameters in force at that moment.
class ThreadPoolDouble : public IThreadPool1,
                         public IThreadPool1Construct,
                         public IShutdown,
                         public DoubleBase<kThreadPoolClassId> {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IThreadPool1>, InterfaceEntry<IThreadPool1::Iid, IThreadPool1>,
                                     InterfaceEntry<IThreadPool1Construct::Iid, IThreadPool1Construct>,
                                     InterfaceEntry<IShutdown::Iid, IShutdown>>;

  // These values are what GetParams reports until others are set, and they stay in force when
  // Construct gets a null pointer.
  explicit ThreadPoolDouble(IServiceLocator* locator) : DoubleBase(locator) {
    params_.MaximumThreads = 8;
    params_.TasksQueueMaxLen = 0x1000000;
  }
  // Recorded from the destructor, so the event shows that the last reference to the pool is really
  // gone and not merely that it was shut down.
  ~ThreadPoolDouble() { ThreadServiceDoubles::RecordPoolEvent("Destroyed", params_); }

  // The context provider is ignored. The call appears among the events as "Construct", so the two
  // ways to start a pool cannot be told apart there.
  result_t Initialize(const ThreadPoolParams* params, ThreadContextProvider*) noexcept override {
    return Construct(params);
  }
  result_t GetParams(ThreadPoolParams* params) noexcept override {
    if (params == nullptr) return eInvalidArgument;
    *params = params_;
    return sOk;
  }
  result_t SetParams(const ThreadPoolParams* params) noexcept override {
    if (params == nullptr) return eInvalidArgument;
    // Changes are accepted only between Construct and Shutdown. A refused call leaves the
    // parameters as they were and records no event.
    if (!running_) return eNotInitialized;
    params_ = *params;
    ThreadServiceDoubles::RecordPoolEvent("SetParams", params_);
    return sOk;
  }
  result_t AddTask(IRunnable*, std::int32_t) noexcept override { return eNotImplemented; }
  result_t AddUniqueTask(IRunnable*, std::int32_t) noexcept override { return eNotImplemented; }
  result_t WaitForTask(IRunnable*) noexcept override { return eNotImplemented; }
  result_t CancelTask(IRunnable*) noexcept override { return eNotImplemented; }
  result_t GetTaskState(IRunnable*, std::int32_t*) noexcept override { return eNotImplemented; }
  result_t WaitForAllTasks() noexcept override { return eNotImplemented; }
  result_t CancelAllTasks() noexcept override { return eNotImplemented; }

  result_t Construct(const ThreadPoolParams* params) noexcept override {
    // A null pointer is valid and keeps the current parameters, which are the constructor's
    // defaults on a fresh pool.
    if (params != nullptr) params_ = *params;
    running_ = true;
    ThreadServiceDoubles::RecordPoolEvent("Construct", params_);
    return sOk;
  }
  // Records an event on each call, even if the pool was never started or is already stopped, so a
  // test can notice a repeated shutdown. The parameters are kept for GetParams and the final
  // event.
  result_t Shutdown() noexcept override {
    running_ = false;
    ThreadServiceDoubles::RecordPoolEvent("Shutdown", params_);
    return sOk;
  }

 private:
  ThreadPoolParams params_;
  bool running_ = false;
};

// A template so that the two timer classes have separate class ids, and with them separate
// injected failures and creation counts. Timers can be created and held, but each operation
// answers eNotImplemented.
template <clsid_t ClassId>
class TimerDouble : public ITimer, public DoubleBase<ClassId> {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, ITimer>, InterfaceEntry<ITimer::Iid, ITimer>>;

  explicit TimerDouble(IServiceLocator* locator) : DoubleBase<ClassId>(locator) {}

  result_t Set(IRunnable*, std::uint32_t) noexcept override { return eNotImplemented; }
  result_t SetRepeating(IRunnable*, std::uint32_t, std::uint32_t) noexcept override { return eNotImplemented; }
  result_t SetPeriodic(IRunnable*, std::uint32_t) noexcept override { return eNotImplemented; }
  result_t Cancel(IRunnable*) noexcept override { return eNotImplemented; }
  result_t CancelAndWait(IRunnable*) noexcept override { return eNotImplemented; }
};

// Each class id appears twice and both must agree: the argument is the id that the entry is
// registered under, the template parameter the one that failures and creations are booked under.
// If they differed, FailCreation for the requested id would have no effect.
constexpr ModuleClassEntry kSerializationClasses[] = {
    ModuleClass<ServiceDouble<0x7BBEDF0D, 0x239FC1DB>>(0x7BBEDF0D),
    ModuleClass<ServiceDouble<0x79131E29, 0x16FB48D6>>(0x79131E29),
    ModuleClass<ServiceDouble<0x624D978F, 0x570372FA>>(0x624D978F),
    ModuleClass<ServiceDouble<0x6332D8FD, 0x47EAA67D>>(0x6332D8FD),
    ModuleClass<ServiceDouble<0x6DF6C1D8, 0x65507D11>>(0x6DF6C1D8),
};

constexpr ModuleClassEntry kSystemClasses[] = {
    ModuleClass<ThreadManagerDouble>(kThreadManagerClassId),
    ModuleClass<ThreadPoolDouble>(kThreadPoolClassId),
    ModuleClass<ServiceDouble<0xCFC85774, 0x4ECB4CA0>>(0xCFC85774),
    ModuleClass<ServiceDouble<0x50346620, 0x8B877874>>(0x50346620),
    ModuleClass<TimerDouble<kTimerClassId>>(kTimerClassId),
    ModuleClass<TimerDouble<kSecondTimerClassId>>(kSecondTimerClassId),
};

// The hidden check comes before the table lookup, so no double is constructed and no creation
// counted for a hidden class. The out pointer is nulled, which keeps a caller from using a stale
// value.
result_t Dispatch(std::span<const ModuleClassEntry> classes, IServiceLocator* locator, clsid_t classId,
                  IObject** out) {
  if (ThreadServiceDoubles::IsHidden(classId)) {
    *out = nullptr;
    return eNotImplemented;
  }
  return DispatchModuleClass(classes, locator, classId, out);
}

}  // namespace

result_t SerializationModuleDouble(IServiceLocator* locator, clsid_t classId, IObject** out) {
  return Dispatch(kSerializationClasses, locator, classId, out);
}

result_t SystemModuleDouble(IServiceLocator* locator, clsid_t classId, IObject** out) {
  return Dispatch(kSystemClasses, locator, classId, out);
}

}  // namespace uvo::test
