/*
 * Implements the root of service lookup: it creates the basic services at start-up, answers
 * interface requests and tears everything down in a fixed order. A lookup tries the services held
 * in fields, then the table of created services, then a timer made on first demand, and last the
 * chained locators and registered services. Created objects get a link that does not keep the root
 * alive. The state only moves forward and decides which calls are still accepted, while separate
 * locks guard the fields, the chain and the timer's creation.
 */
#include <component/uvo/system/root_service_locator.h>

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/serialization/thread_settings.h>
#include <component/uvo/system/memory/allocators.h>
#include <component/uvo/system/metainfo_registry.h>
#include <component/uvo/system/ps_factory_registry.h>
#include <component/uvo/system/root_factory_registry.h>
#include <component/uvo/system/service_locator_registry.h>
#include <component/uvo/system/service_registry.h>
#include <component/uvo/system/sync/lock_traits.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/system/threading/thread_pool.h>
#include <component/uvo/system/threading/timer.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer_impl.h>
#include <component/uvo/types/vector.h>

#include <pal/windows.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace uvo {
namespace {

constexpr const char* kSourceFile = "component/uvo/source/system/source/root_service_locator";
constexpr const char* kQueryInterfaceCastFile = "component/uvo/include/component/uvo/rtl/query_interface_cast";
constexpr std::int32_t kQueryInterfaceCastLine = 33;
constexpr const char* kTimerName = "UVO Timer";

// Start-up step lines that a failure records.
constexpr std::int32_t kLineChainLock = 66;
constexpr std::int32_t kLineParentAllocator = 70;
constexpr std::int32_t kLineParentTracer = 71;
constexpr std::int32_t kLineAllocator = 75;
constexpr std::int32_t kLineTracer = 76;
constexpr std::int32_t kLineMetaInfo = 79;
constexpr std::int32_t kLineRootFactories = 80;
constexpr std::int32_t kLinePSFactories = 81;
constexpr std::int32_t kLineStartupServices = 82;
constexpr std::int32_t kLineAddLocatorCheck = 159;
constexpr std::int32_t kLineRemoveLocatorCheck = 181;

// The numeric order matters because callers compare with '>': AddLocator is refused from 3 on,
// RemoveLocator and the general lookup from 4 on.
enum State : std::int32_t { kConstructed = 0, kStarted = 2, kRegistriesCleared = 3, kChainReleased = 4, kShutDown = 5 };
// The state leaves kTimerNone once and then stays, so a failed creation is not tried again.
enum TimerState : std::int32_t { kTimerNone = 0, kTimerCreated = 1, kTimerFailed = 2 };

// Throws, so it may be used only below a Guarded call, as FinalConstruct does for the whole
// start-up.
void CheckStep(result_t result, std::int32_t line) {
  if (UVO_FAILED(result)) UVO_THROW_RESULT_AT(result, kSourceFile, line);
}

// A failed lookup of a required interface: its code, or eNoInterface for a
// success without an object.
template <class T>
void CheckAnswer(result_t result, const iface_ptr_t<T>& answer, std::int32_t line) {
  CheckStep(UVO_FAILED(result) ? result : (answer ? sOk : eNoInterface), line);
}

template <class T>
iface_ptr_t<T> QueryRequired(IObject* source) {
  iface_ptr_t<T> result = query_interface_cast<T>(source);
  if (!result) throw BadQueryInterfaceException(T::Iid, kQueryInterfaceCastFile, kQueryInterfaceCastLine);
  return result;
}

// What the locator hands to the objects it creates instead of itself: a
// locator that forwards to the root without holding it. The services keep
// it, so they never keep the root alive; once the root is gone it answers
// eInvalidState.
class RootLocatorLink : public IServiceLocator {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IServiceLocator>, InterfaceEntry<IServiceLocator::Iid, IServiceLocator>>;

  explicit RootLocatorLink(IServiceLocator* target) noexcept : target_(target) {}

  result_t GetInterface(iid_t iid, std::uint32_t parameter, void** out) noexcept override {
    if (out == nullptr) return eInvalidArgument;
    // The call is counted before the target is read. In the opposite order, Detach could clear the
    // target and see no calls while this one still went on to use the root.
    calls_.fetch_add(1, std::memory_order_seq_cst);
    IServiceLocator* target = target_.load(std::memory_order_seq_cst);
    result_t result = eInvalidState;
    if (target != nullptr)
      result = target->GetInterface(iid, parameter, out);
    else
      *out = nullptr;
    // The release pairs with the acquire in Detach, so the work done in this call is complete
    // before the root continues its destruction.
    calls_.fetch_sub(1, std::memory_order_release);
    return result;
  }

  // Cuts the link and waits for the calls that still use the root.
  void Detach() noexcept {
    // Clearing comes first so that new calls get eInvalidState and the count can drain. Detach
    // must not run inside a call made through this link on the same thread, as it would wait for
    // itself.
    target_.store(nullptr, std::memory_order_seq_cst);
    while (calls_.load(std::memory_order_acquire) != 0) Sleep(0);
  }

 private:
  std::atomic<IServiceLocator*> target_;
  std::atomic<std::int32_t> calls_{0};
};

}  // namespace

// IServiceLocatorRegistry is missing from the interface map on purpose of lookup: QueryInterface
// does not offer it, and clients get it through GetInterface.
class RootServiceLocator : public IServiceLocator, public IServiceLocatorRegistry, public IShutdown {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IServiceLocator>, InterfaceEntry<IServiceLocator::Iid, IServiceLocator>,
                                     InterfaceEntry<IShutdown::Iid, IShutdown>>;

  // Only stores its arguments; everything that can fail is left to FinalConstruct, which can
  // return a code.
  RootServiceLocator(IServiceLocator* parent, const RootLocatorStartup& startup) noexcept
      : startup_(startup), parent_(parent) {}
  RootServiceLocator(const RootServiceLocator&) = delete;
  RootServiceLocator& operator=(const RootServiceLocator&) = delete;

  result_t FinalConstruct() noexcept;
  void FinalRelease() noexcept {
    // After a failed start-up the state is still kConstructed, and the destructor alone does the
    // cleaning up.
    if (state_.load() == kStarted) (void)Shutdown();
  }

  result_t GetInterface(iid_t iid, std::uint32_t parameter, void** out) noexcept override;
  result_t AddLocator(IServiceLocator* locator) noexcept override;
  result_t RemoveLocator(IServiceLocator* locator) noexcept override;
  result_t Shutdown() noexcept override;

 protected:
  ~RootServiceLocator();

 private:
  using Chain = types::vector_t<iface_ptr_t<IServiceLocator>>;

  void StartUp();
  void CreateOwnServices();
  void RunStartupServices();
  void CreateThreadManager();
  void ConfigureThreadPool(IObject* pool);
  void RegisterTimerFactory();
  void WindThreadPoolDown() noexcept;

  GetObjectFactoryFn ModuleOf(StartupModule module) const noexcept {
    // Every value other than Serialization selects the system module.
    return module == StartupModule::Serialization ? startup_.serializationModule : startup_.systemModule;
  }
  // A new factory of `classId` from `module`.
  result_t GetFactory(GetObjectFactoryFn module, clsid_t classId, iface_ptr_t<IObjectFactory>& factory) noexcept;
  // Creates one service, registers it in the created-services table and,
  // when asked, its factory in the root factory registry.
  result_t CreateService(GetObjectFactoryFn module, iid_t iid, clsid_t classId, const char* name,
                         iface_ptr_t<IObject>* out, bool registerFactory) noexcept;
  void TraceCreationFailure(const char* name, result_t code) noexcept;
  result_t GetTimer(iid_t iid, std::uint32_t parameter, void** out) noexcept;
  // The held object that answers a well-known id; `known` tells whether the id is one.
  result_t AnswerWellKnown(iid_t iid, void** out, bool& known) noexcept;
  result_t AskChain(iid_t iid, std::uint32_t parameter, void** out);

  // One of the service fields, named by its member pointer: a reference to it taken outside the
  // lock would be an unguarded access.
  template <class T>
  using Field = iface_ptr_t<T> RootServiceLocator::*;
  template <class T>
  void Publish(Field<T> field, iface_ptr_t<T>&& value) noexcept {
    CriticalSectionLock hold(fieldsLock_);
    // During start-up each field is published once while still empty, so no old service is
    // released under the lock.
    this->*field = std::move(value);
  }
  template <class T>
  iface_ptr_t<T> Take(Field<T> field) noexcept {
    CriticalSectionLock hold(fieldsLock_);
    // Leaves the field null and passes the reference out, so the service is released after the
    // lock is left, where its destructor may look things up again.
    return std::move(this->*field);
  }
  iface_ptr_t<ITracer> Tracer() noexcept {
    CriticalSectionLock hold(fieldsLock_);
    // Returns a counted copy, so the tracer stays usable even if Shutdown empties the field
    // meanwhile.
    return tracer_;
  }
  IServiceLocator* Self() noexcept { return static_cast<IServiceLocator*>(this); }

  const RootLocatorStartup startup_;
  iface_ptr_t<IServiceLocator> parent_;
  iface_ptr_t<ICompositeMetaInfoRegistry> metaInfo_ TSA_GUARDED_BY(fieldsLock_);
  iface_ptr_t<IAllocator> allocator_ TSA_GUARDED_BY(fieldsLock_);
  iface_ptr_t<ITracer> tracer_ TSA_GUARDED_BY(fieldsLock_);
  iface_ptr_t<IThreadManager> threadManager_ TSA_GUARDED_BY(fieldsLock_);
  // Asked in the order the locators were added.
  Chain chain_ TSA_GUARDED_BY(chainLock_);
  sync::RwLock chainLock_;
  std::atomic<std::int32_t> timerState_{kTimerNone};
  CriticalSection timerLock_;
  std::atomic<std::int32_t> state_{kConstructed};
  RootFactoryRegistry rootFactories_;
  // Handed out as IServiceRegistry for others to fill; consulted last in a lookup.
  ServiceRegistry registeredServices_;
  // Services this locator made itself; consulted before the chain, and not handed out as a
  // registry.
  ServiceRegistry createdServices_;
  iface_ptr_t<ICompositePSFactoryRegistry> psFactories_ TSA_GUARDED_BY(fieldsLock_);
  // Guards the service fields above, which Shutdown releases while lookups may run.
  CriticalSection fieldsLock_;
  // What created objects receive as their locator; cut when the root goes.
  iface_ptr_t<IServiceLocator> link_;
  // The same object as link_, kept by its own type because Detach is not part of IServiceLocator.
  // It holds no reference of its own.
  RootLocatorLink* linkImpl_ = nullptr;
};

// Start-up

result_t RootServiceLocator::FinalConstruct() noexcept {
  return Guarded([&] {
    StartUp();
    // Stored only after every step has succeeded. Lookups already work before that, since they are
    // refused only in states above kRegistriesCleared, so services may use the link while being
    // created.
    state_.store(kStarted);
    return sOk;
  });
}

void RootServiceLocator::StartUp() {
  Object<RootLocatorLink, SimpleObjectFactory>* link = nullptr;
  // The link comes first because nearly everything created afterwards receives it as its locator.
  CheckStep(Object<RootLocatorLink, SimpleObjectFactory>::Create(nullptr, &link, Self()), kLineChainLock);
  linkImpl_ = link;
  // Takes over the creation reference, so nothing is added here.
  link_.attach(link);
  // The chain lock must be ready before the first service exists, since a service's lookup may
  // reach the chain.
  CheckStep(chainLock_.Init(), kLineChainLock);
  CreateOwnServices();
  RunStartupServices();
}

void RootServiceLocator::CreateOwnServices() {
  // With a parent, the allocator and tracer are shared with it and both are required. The
  // registries created below belong to this locator in either case.
  if (parent_) {
    iface_ptr_t<IAllocator> allocator;
    const result_t allocatorFound = parent_->GetInterface(IAllocator::Iid, 0, allocator.put_void());
    CheckAnswer(allocatorFound, allocator, kLineParentAllocator);
    Publish(&RootServiceLocator::allocator_, std::move(allocator));
    iface_ptr_t<ITracer> tracer;
    const result_t tracerFound = parent_->GetInterface(ITracer::Iid, 0, tracer.put_void());
    CheckAnswer(tracerFound, tracer, kLineParentTracer);
    Publish(&RootServiceLocator::tracer_, std::move(tracer));
  } else {
    iface_ptr_t<IAllocator> allocator;
    CheckStep(CreateObjectInstance<AllocStd, SimpleObjectFactory>(nullptr, allocator), kLineAllocator);
    // Published before the tracer is created, so a request for the allocator through the link
    // already gets an answer.
    Publish(&RootServiceLocator::allocator_, std::move(allocator));
    iface_ptr_t<ITracer> tracer;
    CheckStep(CreateObjectInstance<trace::Tracer, SimpleObjectFactory>(link_.get(), tracer, link_.get()), kLineTracer);
    Publish(&RootServiceLocator::tracer_, std::move(tracer));
  }

  using MetaInfoObject = Object<services::MetaInfoRegistryImpl, SimpleObjectFactory>;
  MetaInfoObject* created = nullptr;
  CheckStep(MetaInfoObject::Create(link_.get(), &created, link_.get()), kLineMetaInfo);
  // Adopted before Init so that a failing Init releases the object; it is published only once it
  // is initialised.
  iface_ptr_t<ICompositeMetaInfoRegistry> metaInfo = adopt_iface(static_cast<ICompositeMetaInfoRegistry*>(created));
  CheckStep(created->Init(), kLineMetaInfo);
  Publish(&RootServiceLocator::metaInfo_, std::move(metaInfo));

  CheckStep(rootFactories_.Init(), kLineRootFactories);

  iface_ptr_t<ICompositePSFactoryRegistry> psFactories;
  CheckStep(CreateObjectInstance<services::PSFactoryRegistryImpl, SimpleObjectFactory>(link_.get(), psFactories,
                                                                                       link_.get()),
            kLinePSFactories);
  Publish(&RootServiceLocator::psFactories_, std::move(psFactories));
}

void RootServiceLocator::RunStartupServices() {
  // The thread manager is made first so that the services in the rows can already find it.
  if (startup_.systemModule != nullptr) CreateThreadManager();
  iface_ptr_t<IObject> pool;
  for (const StartupServiceRow& row : startup_.services) {
    const bool isPool = row.classId == kThreadPoolClassId;
    // One failing row aborts the whole start-up. The pool is remembered here because it still has
    // to be configured after the loop.
    CheckStep(CreateService(ModuleOf(row.module), row.iid, row.classId, row.name, isPool ? &pool : nullptr, true),
              kLineStartupServices);
  }
  if (pool) ConfigureThreadPool(pool.get());
  if (startup_.systemModule != nullptr) RegisterTimerFactory();
}

void RootServiceLocator::CreateThreadManager() {
  iface_ptr_t<IObjectFactory> factory;
  CheckStep(GetFactory(startup_.systemModule, kThreadManagerClassId, factory), kLineStartupServices);
  iface_ptr_t<IThreadManagerConstruct> construct;
  // Creation has two phases: the object is requested by its construct interface, given its
  // settings, and only then asked for IThreadManager and published. Lookups therefore never see an
  // unconfigured manager.
  const result_t created = factory->CreateInstance(link_.get(), IThreadManagerConstruct::Iid, construct.put_void());
  CheckAnswer(created, construct, kLineStartupServices);
  ThreadManagerSettings settings;
  settings.maximumThreads = kRootThreadManagerMaximumThreads;
  settings.idleTimeout = kRootThreadManagerIdleTimeout;
  CheckStep(construct->Construct(&settings), kLineStartupServices);
  iface_ptr_t<IThreadManager> manager;
  const result_t answered = construct->QueryInterface(IThreadManager::Iid, manager.put_void());
  CheckAnswer(answered, manager, kLineStartupServices);
  Publish(&RootServiceLocator::threadManager_, std::move(manager));
}

void RootServiceLocator::ConfigureThreadPool(IObject* pool) {
  const iface_ptr_t<IThreadPool1> threadPool = QueryRequired<IThreadPool1>(pool);
  const iface_ptr_t<IThreadPool1Construct> construct = QueryRequired<IThreadPool1Construct>(threadPool.get());
  ThreadPoolParams params;
  // Reads the current parameters first, so that only the two values set below change and the
  // others are passed back as they were.
  CheckStep(threadPool->GetParams(&params), kLineStartupServices);
  params.MinimumThreads = kRootThreadPoolMinimumThreads;
  params.MaxIdleTimeout = kRootThreadPoolIdleTimeout;
  CheckStep(construct->Construct(&params), kLineStartupServices);
}

void RootServiceLocator::RegisterTimerFactory() {
  iface_ptr_t<IObjectFactory> factory;
  // Only the factory is registered here; the locator's own timer is created in GetTimer on first
  // request.
  result_t result = GetFactory(startup_.systemModule, kTimerClassId, factory);
  if (UVO_SUCCEEDED(result)) result = rootFactories_.RegisterFactory(kTimerClassId, factory.get());
  if (UVO_FAILED(result)) {
    // Releases the services already created before the failure is thrown.
    createdServices_.Clear();
    CheckStep(result, kLineStartupServices);
  }
}

result_t RootServiceLocator::GetFactory(GetObjectFactoryFn module, clsid_t classId,
                                        iface_ptr_t<IObjectFactory>& factory) noexcept {
  factory.reset();
  // A locator set up without this module reports eNotImplemented instead of calling through null.
  if (module == nullptr) return eNotImplemented;
  iface_ptr_t<IObject> answer;
  const result_t result = module(link_.get(), classId, answer.put());
  if (UVO_FAILED(result)) return result;
  factory = query_interface_cast<IObjectFactory>(answer.get());
  return factory ? sOk : eNoInterface;
}

// Gets a factory, lets it create the service with the link as locator, and then registers the
// service under the one requested id. The name is used only in the failure trace.
result_t RootServiceLocator::CreateService(GetObjectFactoryFn module, iid_t iid, clsid_t classId, const char* name,
                                           iface_ptr_t<IObject>* out, bool registerFactory) noexcept {
  iface_ptr_t<IObjectFactory> factory;
  iface_ptr_t<IObject> service;
  result_t result = GetFactory(module, classId, factory);
  if (UVO_SUCCEEDED(result)) result = factory->CreateInstance(link_.get(), iid, service.put_void());
  // The holder adopts the answer only once the statement above is complete.
  if (UVO_SUCCEEDED(result) && !service) result = eNoInterface;
  if (UVO_FAILED(result)) {
    TraceCreationFailure(name, result);
    return result;
  }
  // Neither registration decides the outcome.
  if (registerFactory) (void)rootFactories_.RegisterFactory(classId, factory.get());
  (void)createdServices_.Register(classId, &iid, &iid + 1, service.get());
  if (out != nullptr) *out = std::move(service);
  return sOk;
}

void RootServiceLocator::TraceCreationFailure(const char* name, result_t code) noexcept {
  // Works on a copy so that tracing runs without the field lock.
  const iface_ptr_t<ITracer> tracer = Tracer();
  UVO_TRACE(tracer.get(), trace::LevelError,
            "RootServiceLocator\tCreateServiceInstance(): Can't create service '"
                << name << "' instance: " << trace::ResultCode(code, &GetResultCodeText));
}

// Lookups

result_t RootServiceLocator::AnswerWellKnown(iid_t iid, void** out, bool& known) noexcept {
  known = true;
  IObject* holder = nullptr;
  // Held through the QueryInterface at the end, so the caller's reference exists before Shutdown
  // can take the service out of its field.
  CriticalSectionLock hold(fieldsLock_);
  switch (iid) {
    case IServiceLocator::Iid:
    case IServiceLocatorRegistry::Iid:
      if (iid == IServiceLocator::Iid)
        *out = Self();
      else
        *out = static_cast<IServiceLocatorRegistry*>(this);
      // The pointers above are written directly, without QueryInterface, so the caller's reference
      // is added by hand.
      Self()->AddRef();
      return sOk;
    case ITracer::Iid:
      holder = tracer_.get();
      break;
    case IAllocator::Iid:
      holder = allocator_.get();
      break;
    case IMetaInfoProvider::Iid:
    case ICompositeMetaInfoRegistry::Iid:
      holder = metaInfo_.get();
      break;
    case IRootFactoryRegistry::Iid:
      holder = &rootFactories_;
      break;
    case IServiceRegistry::Iid:
      holder = static_cast<IServiceRegistry*>(&registeredServices_);
      break;
    case IPSFactoryRegistry2::Iid:
    case ICompositePSFactoryRegistry::Iid:
      holder = psFactories_.get();
      break;
    case IThreadManager::Iid:
    case IThreadProvider::Iid:
    case IThreadPoolFactory::Iid:
      holder = threadManager_.get();
      break;
    default:
      known = false;
      return eNoInterface;
  }
  // The id still counts as known, so the lookup ends here. Without a system module, for example, a
  // request for IThreadManager gets eNoInterface and the chain is not asked.
  if (holder == nullptr) {
    *out = nullptr;
    return eNoInterface;
  }
  return holder->QueryInterface(iid, out);
}

result_t RootServiceLocator::GetInterface(iid_t iid, std::uint32_t parameter, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  return Guarded(
      [&] {
        bool known = false;
        // Runs before the state test, so the allocator, which Shutdown leaves in its field, can
        // still be obtained afterwards.
        const result_t wellKnown = AnswerWellKnown(iid, out, known);
        if (known) return wellKnown;
        if (state_.load() > kRegistriesCleared) {
          *out = nullptr;
          return eInvalidState;
        }
        const result_t created = createdServices_.GetInterface(iid, parameter, out);
        // Only eNoInterface means "go on"; another failure is returned as the final answer.
        if (created != eNoInterface) return created;
        // Reached only while the table has no timer; once created, the timer is found by the
        // lookup above.
        if (iid == ITimer::Iid && startup_.systemModule != nullptr) return GetTimer(iid, parameter, out);
        return AskChain(iid, parameter, out);
      },
      [&] { *out = nullptr; });
}

result_t RootServiceLocator::AskChain(iid_t iid, std::uint32_t parameter, void** out) {
  {
    // The read lock is held while foreign locators run. A chained locator must not add or remove
    // locators from inside this call, because that would wait for this lock.
    sync::ReadLock hold(chainLock_);
    for (const iface_ptr_t<IServiceLocator>& locator : chain_) {
      const result_t result = locator->GetInterface(iid, parameter, out);
      if (result != eNoInterface) return result;
    }
    const result_t registered = registeredServices_.GetInterface(iid, parameter, out);
    if (registered != eNoInterface) return registered;
  }
  *out = nullptr;
  return eNoInterface;
}

result_t RootServiceLocator::GetTimer(iid_t iid, std::uint32_t parameter, void** out) noexcept {
  if (timerState_.load(std::memory_order_acquire) == kTimerNone) {
    CriticalSectionLock hold(timerLock_);
    // Tested again under the lock: two threads may both have seen kTimerNone, and the second must
    // find the first one's result instead of creating another timer.
    if (timerState_.load(std::memory_order_acquire) == kTimerNone) {
      iface_ptr_t<IObject> timer;
      // The factory is not registered here because RegisterTimerFactory did so at start-up.
      const result_t created = CreateService(startup_.systemModule, iid, kTimerClassId, kTimerName, &timer, false);
      // Set after CreateService has put the timer into the table, so a thread that reads
      // kTimerCreated can go straight to the lookup below.
      timerState_.exchange(UVO_SUCCEEDED(created) ? kTimerCreated : kTimerFailed, std::memory_order_acq_rel);
    }
  }
  if (timerState_.load(std::memory_order_acquire) == kTimerFailed) {
    *out = nullptr;
    return eUnspecified;
  }
  const result_t result = createdServices_.GetInterface(iid, parameter, out);
  if (UVO_FAILED(result)) *out = nullptr;
  return result;
}

// Chained locators

result_t RootServiceLocator::AddLocator(IServiceLocator* locator) noexcept {
  return Guarded([&] {
    UVO_CHECK_AT(locator != nullptr, kSourceFile, kLineAddLocatorCheck);
    // Locators may be added before and during normal operation, but not once shut-down has begun.
    if (state_.load() > kStarted) return eInvalidState;
    sync::WriteLock hold(chainLock_);
    // Compares addresses, so a locator appears in the chain at most once.
    if (std::any_of(chain_.begin(), chain_.end(),
                    [locator](const iface_ptr_t<IServiceLocator>& held) { return held.get() == locator; }))
      return eAlreadyDone;
    chain_.push_back(iface_ptr_t<IServiceLocator>(locator));
    return sOk;
  });
}

result_t RootServiceLocator::RemoveLocator(IServiceLocator* locator) noexcept {
  return Guarded([&] {
    UVO_CHECK_AT(locator != nullptr, kSourceFile, kLineRemoveLocatorCheck);
    // Removal stays possible one state longer than adding, while the registries are being cleared.
    if (state_.load() > kRegistriesCleared) return eInvalidState;
    // Declared before the lock: the removed locators are released after it is left.
    Chain removed;
    sync::WriteLock hold(chainLock_);
    const auto matches = [locator](const iface_ptr_t<IServiceLocator>& held) { return held.get() == locator; };
    return types::MoveOutIf(chain_, removed, matches) == 0 ? eNotFound : sOk;
  });
}

// Shut-down and destruction

void RootServiceLocator::WindThreadPoolDown() noexcept {
  iface_ptr_t<IThreadPool1> pool;
  // The pool is found through the created-services table, so this has to run before that table is
  // cleared. Each failure simply ends the attempt, and shut-down goes on.
  const result_t found = createdServices_.GetInterface(IThreadPool1::Iid, 0, pool.put_void());
  if (UVO_FAILED(found) || !pool) return;
  ThreadPoolParams params;
  if (UVO_FAILED(pool->GetParams(&params))) return;
  params.MinimumThreads = 0;
  params.MaxIdleTimeout = 0;
  (void)pool->SetParams(&params);
}

result_t RootServiceLocator::Shutdown() noexcept {
  std::int32_t expected = kStarted;
  // Exactly one caller gets past this exchange. Others return sOk at once, possibly while the
  // first is still working.
  if (!state_.compare_exchange_strong(expected, kRegistriesCleared)) return sOk;
  (void)rootFactories_.Clear();
  registeredServices_.Clear();

  // Closes the general lookup before the chain is emptied. A lookup already inside the chain holds
  // the read lock and finishes before the swap below gets the write lock.
  state_.store(kChainReleased);
  {
    Chain released;
    // The destruction releases what a failed wait left in the chain.
    (void)Guarded([&] {
      sync::WriteLock hold(chainLock_);
      // The references move to the outer local and are released after the lock is left, where a
      // locator's destructor may call back.
      released.swap(chain_);
      return sOk;
    });
  }

  WindThreadPoolDown();
  createdServices_.Clear();

  // Released outside the field lock, in this order.
  Take(&RootServiceLocator::psFactories_).reset();
  Take(&RootServiceLocator::metaInfo_).reset();
  Take(&RootServiceLocator::threadManager_).reset();
  Take(&RootServiceLocator::tracer_).reset();
  // The allocator is deliberately still in its field; objects that outlive the shut-down can get
  // it until the destructor runs.
  state_.store(kShutDown);
  return sOk;
}

// Repeats the releases because Shutdown does nothing unless start-up succeeded. After a regular
// shut-down the tables and most fields are already empty, and these steps have no effect.
RootServiceLocator::~RootServiceLocator() {
  Take(&RootServiceLocator::psFactories_).reset();
  createdServices_.Clear();
  registeredServices_.Clear();
  (void)rootFactories_.Clear();
  {
    Chain released;
    released.swap(chain_);
  }
  Take(&RootServiceLocator::threadManager_).reset();
  Take(&RootServiceLocator::tracer_).reset();
  // Objects released from here on may still ask the root for its allocator.
  Take(&RootServiceLocator::metaInfo_).reset();
  // The link is cut after the services are released, since they may still look up the allocator
  // through it, and before the allocator and the root itself go. It is null if start-up failed
  // while creating the link.
  if (linkImpl_ != nullptr) linkImpl_->Detach();
  link_.reset();
  Take(&RootServiceLocator::allocator_).reset();
  parent_.reset();
}

// The factory

namespace {

class RootServiceLocatorFactory : public IObjectFactory {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IObjectFactory>, InterfaceEntry<IObjectFactory::Iid, IObjectFactory>>;

  explicit RootServiceLocatorFactory(const RootLocatorStartup& startup) noexcept : startup_(startup) {}

  result_t CreateInstance(IServiceLocator* parent, iid_t iid, void** out) noexcept override {
    // The parent decides the creation policy. Without one, null is passed explicitly as the
    // constructor's parent, which makes the new root create its own allocator and tracer.
    if (parent != nullptr)
      return CreateObjectInstance<RootServiceLocator, LocatorObjectFactory>(parent, iid, out, startup_);
    return CreateObjectInstance<RootServiceLocator, SimpleObjectFactory>(nullptr, iid, out, nullptr, startup_);
  }

 private:
  const RootLocatorStartup startup_;
};

}  // namespace

result_t CreateRootServiceLocatorFactory(const RootLocatorStartup& startup, IServiceLocator* traceLocator,
                                         IObjectFactory** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  // The creation reference becomes the caller's.
  Object<RootServiceLocatorFactory, SimpleObjectFactory>* factory = nullptr;
  const result_t result = Object<RootServiceLocatorFactory, SimpleObjectFactory>::Create(traceLocator, &factory, startup);
  // On failure the caller's pointer stays null.
  if (UVO_SUCCEEDED(result)) *out = factory;
  return result;
}

}  // namespace uvo
