/*
 * Starts a core from a start-up record and undoes the start when a step fails or the core is
 * released. ApplicationCoreEntry::Start keeps a copy of the record for tests; StartCore then
 * parses the configuration files, sets up a thread manager and a thread pool, and creates and
 * registers one service per ConfigurationLine. StartedServices notes the steps that succeeded. A
 * failed start destroys it on the way out, while a successful one hands it to ApplicationCore,
 * whose destruction takes the configured services down. The test switches and the last record are
 * process-wide and share one lock.
 */
#include "application_core.h"

#include "configuration.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/base/file_name.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/system/root_service_locator.h>
#include <component/uvo/system/service_registry.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/system/threading/thread_pool.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>
#include <pal/windows.h>

#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marlet {
namespace {

// Held only for a copy or an assignment, not while a core starts, so the test exports can be
// called during a long Start.
tsa::Mutex g_testLock;
TestSwitches g_switches TSA_GUARDED_BY(g_testLock);
std::optional<ApplicationCoreStartup> g_lastStartup TSA_GUARDED_BY(g_testLock);

TestSwitches CurrentSwitches() {
  tsa::Lock hold(g_testLock);
  return g_switches;
}

// The copy is made before the lock is taken, so a copy that throws leaves the previous record in
// place.
void KeepStartup(const ApplicationCoreStartup& startup) {
  ApplicationCoreStartup copy(startup);
  tsa::Lock hold(g_testLock);
  g_lastStartup = std::move(copy);
}

// The bytes of a configuration file; eInvalidArgument when it is too large to be one.
uvo::result_t ReadConfigurationFile(const uvo::types::u16string_t& path, std::string& bytes) {
  uvo::windows::FileHandle file;
  const uvo::result_t opened =
      file.Create(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (UVO_FAILED(opened)) return opened;
  std::uint64_t size = 0;
  const uvo::result_t measured = file.GetSize(&size);
  if (UVO_FAILED(measured)) return measured;
  // Checked before the buffer is allocated. It also bounds the 32-bit count passed to Read below:
  // a limit of 4 GiB or more would let that cast truncate.
  if (size > kMaximumConfigurationSize) return uvo::eInvalidArgument;
  bytes.assign(static_cast<std::size_t>(size), '\0');
  std::size_t filled = 0;
  // One Read may return fewer bytes than asked for, so the loop goes on from `filled`. A read of 0
  // means the file ended before its measured size, and the resize below then cuts off the unused
  // zero bytes.
  while (filled < bytes.size()) {
    std::uint32_t read = 0;
    const uvo::result_t result =
        file.Read(bytes.data() + filled, static_cast<std::uint32_t>(bytes.size() - filled), &read);
    if (UVO_FAILED(result)) return result;
    if (read == 0) break;
    filled += read;
  }
  bytes.resize(filled);
  return uvo::sOk;
}

// The folder part of a file's path, separator included; "./" for a bare name, so that a module
// beside it is never looked for along the library search path.
std::u16string FolderOf(const uvo::types::u16string_t& file) {
  const std::u16string_view path = file.view();
  const char16_t* start = uvo::filesystem::FindFileNameStart(path.data(), path.data() + path.size());
  // For "conf/a.cfg" the name starts at index 5 and the folder is "conf/"; for "a.cfg" it starts
  // at 0 and the folder is empty. StartCore appends the module name directly, hence the kept
  // separator.
  const std::u16string_view folder = path.substr(0, static_cast<std::size_t>(start - path.data()));
  return folder.empty() ? std::u16string(u"./") : std::u16string(folder);
}

// One loaded module and its entry pair.
struct LoadedModule {
  HMODULE handle = nullptr;
  uvo::GetObjectFactoryFn getFactory = nullptr;
  // Null in a stored entry means that Load failed before it had both functions; FreeModules then
  // frees the handle without asking.
  uvo::CanUnloadModuleFn canUnload = nullptr;
};

// What one Start set up, taken down again in reverse: by a failed Start all of it, by the
// instance's last Release the configuration's services and their modules.
class StartedServices {
 public:
  StartedServices(uvo::IServiceLocator* locator, uvo::iface_ptr_t<uvo::IServiceRegistry> registry)
      : locator_(locator), registry_(std::move(registry)) {}
  // A copy would unregister the same keys and free the same module handles a second time.
  StartedServices(const StartedServices&) = delete;
  StartedServices& operator=(const StartedServices&) = delete;
  // The configuration's services may hold the host's pool or manager: they go first.
  ~StartedServices() {
    UnregisterDescriptors();
    Unregister(services_);
    Unregister(hostServices_);
    // Last, because releasing an object runs code inside its module, and because a module can
    // agree to unload only once the references held here are gone.
    FreeModules();
  }

  uvo::result_t Load(const std::u16string& path, LoadedModule& module) {
    module = {};
    module.handle = LoadLibraryW(path.c_str());
    if (module.handle == nullptr) return uvo::ResultFromLastWin32Error();
    // Recorded before the entry points are looked up, so that a module lacking one of them is
    // still freed by the destructor. The complete entry replaces this one at the end of Load.
    modules_.push_back(module);
    module.getFactory = reinterpret_cast<uvo::GetObjectFactoryFn>(GetProcAddress(module.handle, "uvoGetObjectFactory"));
    if (module.getFactory == nullptr) return uvo::ResultFromLastWin32Error();
    module.canUnload = reinterpret_cast<uvo::CanUnloadModuleFn>(GetProcAddress(module.handle, "uvoCanUnloadModule"));
    if (module.canUnload == nullptr) return uvo::ResultFromLastWin32Error();
    modules_.back() = module;
    return uvo::sOk;
  }

  // A new object of `classId` from `module`, made with the caller's locator, as `iid`.
  uvo::result_t Create(const LoadedModule& module, uvo::clsid_t classId, uvo::iid_t iid,
                       uvo::iface_ptr_t<uvo::IObject>& object) {
    uvo::iface_ptr_t<uvo::IObject> created;
    const uvo::result_t found = module.getFactory(locator_.get(), classId, created.put());
    if (UVO_FAILED(found)) return found;
    uvo::iface_ptr_t<uvo::IObjectFactory> factory = uvo::query_interface_cast<uvo::IObjectFactory>(created.get());
    if (!factory) return uvo::eNoInterface;
    const uvo::result_t made = factory->CreateInstance(locator_.get(), iid, object.put_void());
    // Success without an object is turned into an error, so callers may use `object` after any
    // successful result.
    if (UVO_SUCCEEDED(made) && !object) return uvo::eNoInterface;
    return made;
  }

  // Registers `object` under `key`; a host service stays registered once the start has succeeded.
  uvo::result_t Register(std::uint32_t key, const std::vector<uvo::iid_t>& interfaces, uvo::IObject* object,
                         bool hostService) {
    const uvo::result_t registered =
        registry_->Register(key, interfaces.data(), interfaces.data() + interfaces.size(), object);
    // A refused registration is not recorded; otherwise the teardown would unregister a key that
    // this start does not own, such as one already taken by another service.
    if (UVO_FAILED(registered)) return registered;
    (hostService ? hostServices_ : services_).push_back({key, uvo::iface_ptr_t<uvo::IObject>(object)});
    return uvo::sOk;
  }

  // A service that is a table of descriptors joins the locator's metainfo registry, so that the
  // metainfo provider knows its records.
  uvo::result_t RegisterDescriptors(uvo::IObject* object) {
    const auto table = uvo::query_interface_cast<uvo::IStructMetaInfoRegistry>(object);
    if (!table) return uvo::eNoInterface;
    uvo::iface_ptr_t<uvo::ICompositeMetaInfoRegistry> composite;
    const uvo::result_t found = uvo::TryGetInterface(composite, locator_.get());
    if (UVO_FAILED(found)) return found;
    const uvo::result_t registered = composite->Register(table.get());
    if (UVO_FAILED(registered)) return registered;
    // The composite is kept with the table, so the teardown addresses the same registry that
    // accepted the table and needs no new lookup.
    descriptors_.push_back({std::move(composite), table});
    return uvo::sOk;
  }

  // The start succeeded: the host's services are the registry's from now on.
  void KeepHostServices() noexcept { hostServices_.clear(); }

 private:
  struct Registration {
    std::uint32_t key;
    uvo::iface_ptr_t<uvo::IObject> object;
  };

  // Last registered first; each object is released once its key is gone.
  void Unregister(std::vector<Registration>& registrations) noexcept {
    while (!registrations.empty()) {
      // The result is dropped because teardown must go on: the entry is popped either way, so one
      // refusal neither stops the loop nor keeps the remaining keys registered.
      static_cast<void>(registry_->Unregister(registrations.back().key));
      registrations.pop_back();
    }
  }

  void UnregisterDescriptors() noexcept {
    while (!descriptors_.empty()) {
      static_cast<void>(descriptors_.back().composite->Unregister(descriptors_.back().table.get()));
      descriptors_.pop_back();
    }
  }

  // A module that still has objects alive stays loaded.
  void FreeModules() noexcept {
    while (!modules_.empty()) {
      const LoadedModule& module = modules_.back();
      // After a successful start the registry still holds the thread manager and the pool, so this
      // question is what keeps their module loaded when the core goes. A module that declines is
      // dropped from the list and not asked again.
      if (module.canUnload == nullptr || module.canUnload() == 0) FreeLibrary(module.handle);
      modules_.pop_back();
    }
  }

  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::iface_ptr_t<uvo::IServiceRegistry> registry_;
  std::vector<Registration> services_;
  // Kept apart from services_ so that a successful start can let go of these entries without
  // unregistering them, while a failed one still removes them.
  std::vector<Registration> hostServices_;
  struct DescriptorTable {
    uvo::iface_ptr_t<uvo::ICompositeMetaInfoRegistry> composite;
    uvo::iface_ptr_t<uvo::IStructMetaInfoRegistry> table;
  };
  std::vector<DescriptorTable> descriptors_;
  std::vector<LoadedModule> modules_;
};

// The running core; its last Release takes the configuration's services down.
class ApplicationCore : public uvo::IObject {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::IObject>>;

  explicit ApplicationCore(std::unique_ptr<StartedServices> services) noexcept : services_(std::move(services)) {}

 protected:
  ~ApplicationCore() = default;

 private:
  // Destroying this member is the whole shutdown: the StartedServices destructor does the work.
  std::unique_ptr<StartedServices> services_;
};

// Tracing is optional: without a tracer the failure goes unwritten, and the caller returns its
// original code either way.
void TraceFailure(uvo::IServiceLocator* locator, std::string_view step, uvo::result_t code) noexcept {
  uvo::iface_ptr_t<uvo::ITracer> tracer;
  if (UVO_FAILED(uvo::TryGetInterface(tracer, locator))) return;
  UVO_TRACE(tracer.get(), 300, "marlet\tStart: " << step << " failed: " << uvo::trace::ResultCode(code));
}

// The host's shared pool: a thread manager and the pool whose workers come from it, both set up as
// the framework's root locator sets up its own.
uvo::result_t StartSharedPool(StartedServices& services, const LoadedModule& tovrin) {
  uvo::iface_ptr_t<uvo::IObject> manager;
  uvo::result_t result = services.Create(tovrin, uvo::kThreadManagerClassId, uvo::IThreadManager::Iid, manager);
  if (UVO_FAILED(result)) return result;
  auto construct = uvo::query_interface_cast<uvo::IThreadManagerConstruct>(manager.get());
  if (!construct) return uvo::eNoInterface;
  const uvo::ThreadManagerSettings managerSettings{uvo::kRootThreadManagerMaximumThreads,
                                                   uvo::kRootThreadManagerIdleTimeout};
  result = construct->Construct(&managerSettings);
  if (UVO_FAILED(result)) return result;
  // Registered before the pool is created, since the pool draws its workers from this manager and
  // is made with the same locator.
  result = services.Register(kThreadManagerKey, {uvo::IThreadManager::Iid}, manager.get(), true);
  if (UVO_FAILED(result)) return result;

  uvo::iface_ptr_t<uvo::IObject> created;
  result = services.Create(tovrin, uvo::kThreadPoolClassId, uvo::IThreadPool1::Iid, created);
  if (UVO_FAILED(result)) return result;
  auto pool = uvo::query_interface_cast<uvo::IThreadPool1>(created.get());
  auto poolConstruct = uvo::query_interface_cast<uvo::IThreadPool1Construct>(created.get());
  if (!pool || !poolConstruct) return uvo::eNoInterface;
  uvo::ThreadPoolParams params;
  // The pool's own parameters are read first, so that only the two fields set below change and the
  // others keep the values the pool reported.
  result = pool->GetParams(&params);
  if (UVO_FAILED(result)) return result;
  params.MinimumThreads = uvo::kRootThreadPoolMinimumThreads;
  params.MaxIdleTimeout = uvo::kRootThreadPoolIdleTimeout;
  result = poolConstruct->Construct(&params);
  if (UVO_FAILED(result)) return result;
  return services.Register(kThreadPoolKey, {uvo::IThreadPool1::Iid}, created.get(), true);
}

uvo::result_t StartCore(uvo::IServiceLocator* locator, const ApplicationCoreStartup& startup, uvo::IObject** instance) {
  // All files are read and parsed before anything is loaded or registered, so a bad configuration
  // fails with nothing to undo.
  std::vector<ConfigurationLine> lines;
  std::vector<std::u16string> folders;
  for (const uvo::types::u16string_t& file : startup.configurationFiles) {
    std::string bytes;
    uvo::result_t result = ReadConfigurationFile(file, bytes);
    if (UVO_FAILED(result)) {
      TraceFailure(locator, "reading the configuration", result);
      return result;
    }
    std::size_t failedLine = 0;
    result = ParseConfiguration(bytes, lines, &failedLine);
    if (UVO_FAILED(result)) {
      TraceFailure(locator, "line " + std::to_string(failedLine) + " of the configuration", result);
      return result;
    }
    // Keeps folders[i] matched to lines[i], relying on ParseConfiguration appending to `lines`. If
    // the first file gives 2 lines and the second 3, the size goes from 2 to 5: entries 0 and 1
    // keep the first folder, and entries 2 to 4 get the second.
    folders.resize(lines.size(), FolderOf(file));
  }

  uvo::iface_ptr_t<uvo::IServiceRegistry> registry;
  uvo::result_t result = uvo::TryGetInterface(registry, locator);
  if (UVO_FAILED(result)) {
    TraceFailure(locator, "finding the service registry", result);
    return result;
  }
  auto services = std::make_unique<StartedServices>(locator, std::move(registry));
  // The shared pool comes first: a configured service may take its workers from the host's thread
  // manager when it is made (the framework's timer does).
  LoadedModule tovrin;
  // Being loaded first, this module is also the last one FreeModules reaches.
  result = services->Load(std::u16string(startup.servicesModule.view()), tovrin);
  if (UVO_SUCCEEDED(result)) result = StartSharedPool(*services, tovrin);
  if (UVO_FAILED(result)) {
    TraceFailure(locator, "the shared pool", result);
    return result;
  }

  // Services start in configuration order, so a later one can find an earlier one registered;
  // teardown runs the other way. With no lines the core runs with the shared pool alone.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ConfigurationLine& line = lines[i];
    LoadedModule module;
    result = services->Load(folders[i] + line.module, module);
    // Scoped to one pass, so this reference is gone before a failing return destroys `services`; a
    // longer-lived one could make the module refuse to unload.
    uvo::iface_ptr_t<uvo::IObject> object;
    // front() needs a line with at least one interface, a rule ParseConfiguration has to uphold
    // because nothing here checks it.
    if (UVO_SUCCEEDED(result)) result = services->Create(module, line.classId, line.interfaces.front(), object);
    if (UVO_SUCCEEDED(result)) result = services->Register(line.key, line.interfaces, object.get(), false);
    // The configured interface list decides, not the object: a table whose line omits this
    // interface is registered as a service but does not join the metainfo registry.
    const bool describes = std::find(line.interfaces.begin(), line.interfaces.end(),
                                     uvo::IStructMetaInfoRegistry::Iid) != line.interfaces.end();
    if (UVO_SUCCEEDED(result) && describes) result = services->RegisterDescriptors(object.get());
    if (UVO_FAILED(result)) {
      // The number counts from 1 across all files: with files of 2 and 3 lines, a failure in the
      // second file's first line is reported as service 3.
      TraceFailure(locator, "service " + std::to_string(i + 1) + " of the configuration", result);
      return result;
    }
  }

  // A core that cannot be made takes everything down with it, the shared pool included.
  StartedServices* started = services.get();
  result = uvo::CreateObjectInstance<ApplicationCore, uvo::SimpleObjectFactory>(
      nullptr, uvo::IObject::Iid, reinterpret_cast<void**>(instance), std::move(services));
  // `services` is empty after the move, hence the raw pointer. It may be used only on success,
  // when the new core owns the object; after a failure it may point to something already
  // destroyed.
  if (UVO_SUCCEEDED(result)) started->KeepHostServices();
  return result;
}

// Holds no state of its own: each successful Start yields a separate core that owns what it set
// up, so the entry need not outlive it.
class ApplicationCoreEntry : public IApplicationCoreEntry {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IApplicationCoreEntry>,
                                          uvo::InterfaceEntry<IApplicationCoreEntry::Iid, IApplicationCoreEntry>>;

  // The switch is read at each creation, so a change affects later objects and not existing ones.
  // The default of 0 lets creation succeed.
  uvo::result_t FinalConstruct() noexcept { return CurrentSwitches().creationResult; }

  uvo::result_t Start(uvo::IServiceLocator* locator, const ApplicationCoreStartup& startup,
                      uvo::IObject** instance) noexcept override {
    if (instance == nullptr) return uvo::eInvalidArgument;
    *instance = nullptr;
    if (locator == nullptr) return uvo::eInvalidArgument;
    // Start is noexcept, so an exception leaving it would end the process; the work that allocates
    // therefore runs inside Guarded.
    return uvo::Guarded([&] {
      // Comes before the forced result, so a test can inspect the record without a core being
      // started.
      KeepStartup(startup);
      const uvo::result_t forced = CurrentSwitches().startResult;
      if (UVO_FAILED(forced)) return forced;
      return StartCore(locator, startup, instance);
    });
  }

 protected:
  ~ApplicationCoreEntry() = default;
};

constexpr uvo::ModuleClassEntry kClasses[] = {
    uvo::ModuleClass<ApplicationCoreEntry, uvo::SimpleObjectFactory>(kApplicationCoreClassId),
};

}  // namespace

// The span refers to a static array, so it stays valid for as long as this module is loaded.
std::span<const uvo::ModuleClassEntry> ModuleClasses() noexcept { return kClasses; }

void SetTestSwitches(const TestSwitches* switches) noexcept {
  tsa::Lock hold(g_testLock);
  g_switches = switches != nullptr ? *switches : TestSwitches{};
}

uvo::result_t CopyLastStartup(ApplicationCoreStartup* out) noexcept {
  if (out == nullptr) return uvo::eInvalidArgument;
  return uvo::Guarded([&] {
    tsa::Lock hold(g_testLock);
    // A Start refused for a null instance or locator returns before KeepStartup, so it leaves no
    // record and does not replace an earlier one.
    if (!g_lastStartup) return uvo::eNotFound;
    *out = *g_lastStartup;
    return uvo::sOk;
  });
}

}  // namespace marlet
