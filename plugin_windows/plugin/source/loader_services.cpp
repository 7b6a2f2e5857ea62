// The services the loader sets up between creating the root and starting the GUI.

#include <plugin/quindleloader.h>

#include <ui_common/helpers.h>

#include <gui_runtime/root_trace.h>
#include <plugin/admin_ui.h>
#include <plugin/profile_adm.h>

#include <product/common/quindle_result.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/system/memory/memory_cache.h>
#include <component/uvo/trace/trace_stream.h>

#include <quindle/registry.h>
#include <quindle/task_manager.h>

#include <product/common/per_user_settings.h>

#include <ui_common/profile_operators.h>

#include <tgbgui/root_exception_trace.h>

#include <memory>
#include <utility>

namespace {

constexpr const char* kEnvironmentKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\PlovexLab\\Components\\34\\Products\\DRUMO\\5.2.0.0\\DRUMO5_2\\environment";
constexpr const char* kTaskManagerKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\PlovexLab\\Components\\34\\Products\\DRUMO\\5.2.0.0\\DRUMO5_2";

// Where the framework helpers raise their failures.
constexpr const char* kThreadHelperFile = "include/product/common/uvo_thread_helper";
constexpr const char* kObjectCreationHelpersFile = "include/product/common/uvo_object_creation_helpers";

// Makes a registry object of the older framework read-only over `rootPath` and completes its
// creation; on failure closes it and answers the failing step's code.
tERROR ConfigureRegistryKey(hOBJECT key, const char* rootPath) noexcept {
  IQuindleSystem& system = *QlSystemOf(key);
  tERROR result =
      system.SetPropertyString(nullptr, quindle::kPropRegistryRootPath, rootPath, 0, quindle::kCodePageNarrow);
  if (result >= 0) result = system.SetPropertyDword(quindle::kPropRegistryReadOnly, 1);
  if (result >= 0) result = system.CreateObjectDone();
  // After a failure the key is already closed, so a caller drops the handle and does not close it
  // again.
  if (result < 0) system.CloseObject();
  return result;
}

}  // namespace

// Works in two stages: a read-only registry key is opened and handed to the environment hook, then
// the application infrastructure is started on the platform's locator. If the second stage fails,
// environment_ keeps the key from the first.
tERROR CQuindleLoader::InitAppInfrastructure(const std::u16string& pluginFolder) noexcept {
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return quindle::kErrUnexpected;

  hOBJECT environment = nullptr;
  tERROR result =
      root->System()->CreateObject(&environment, quindle::kIidRegistry, quindle::kPidWindowsRegistry, 0);
  if (result >= 0) result = ConfigureRegistryKey(environment, kEnvironmentKey);
  // Entered only with a configured key. ConfigureRegistryKey closes the key on its own failure, so
  // the close below is left for a failing hook and the key is not closed twice. A missing hook
  // counts as kErrNotFound and fails the whole call.
  if (result >= 0) {
    result = g_SetUpEnvironment != nullptr ? g_SetUpEnvironment(environment, root) : quindle::kErrNotFound;
    if (result < 0) QlSystemOf(environment)->CloseObject();
  }
  if (result < 0) {
    RootTrace(root, 300, "InitAppInfrastructure cannot initialize environment - %terr", result);
    return result;
  }
  // The previous environment is closed only now that its successor is ready, so a failure above
  // leaves the old one in place.
  CloseEnvironment();
  environment_ = environment;

  uvo::IServiceLocator* const locator = platformInfrastructure_ ? platformInfrastructure_->Locator() : nullptr;
  // Starting from a failure code sends a missing locator down the same trace and return path as a
  // failing Init.
  uvo::result_t started = uvo::eNotInitialized;
  if (locator != nullptr) {
    // The function is noexcept, so an exception from the allocation or from Init has to become a
    // result code here instead of ending the process.
    started = uvo::Guarded([&] {
      applicationInfrastructure_ = std::make_unique<ApplicationInfrastructureHolder>(locator);
      return applicationInfrastructure_->Init(uvo::types::u16string_t(std::u16string_view(pluginFolder)));
    });
  }
  if (UVO_FAILED(started)) {
    const tERROR code = QuindleErrorFromUvoResult(started);
    RootTrace(root, 300, "InitAppInfrastructure cannot init  ApplicationInfrastructureHolder - %terr", code);
    return code;
  }
  return quindle::kOk;
}

// The registry is stored in metaInfoRegistry_ only after registration has succeeded.
// UnregisterMetaInfo relies on that and takes a null member to mean that there is nothing to undo.
tERROR CQuindleLoader::RegisterMetaInfo() noexcept {
  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  locator.attach(GetPluginServiceLocator());
  if (!locator) {
    RootTrace(g_QuindleRoot, 300, "ADM\tUnable to create metainfo registry: UVO is not available");
    return quindle::kErrUnexpected;
  }
  uvo::iface_ptr_t<meta_info::IMetaInfoRegistry> registry;
  const uvo::result_t found = locator->GetInterface(meta_info::IMetaInfoRegistry::Iid, 0, registry.put_void());
  if (UVO_FAILED(found) || !registry) {
    // A locator that answers without an object leaves the load going on without a registry.
    RootTrace(g_QuindleRoot, 300, "ADM\tFailed to create metainfo registry: 0x%08x", found);
    return QuindleErrorFromUvoResult(found);
  }
  const uvo::result_t registered = registry->RegisterMetaInfo();
  if (UVO_FAILED(registered)) {
    RootTrace(g_QuindleRoot, 300, "ADM\tFailed to register metainfo: 0x%08x", registered);
    return QuindleErrorFromUvoResult(registered);
  }
  metaInfoRegistry_ = std::move(registry);
  RootTrace(g_QuindleRoot, 400, "ADM\tMetainfo was successfully registered");
  return quindle::kOk;
}

// Answers kOk on every path, so a problem here shows only in the trace and does not stop an
// unload.
tERROR CQuindleLoader::UnregisterMetaInfo() noexcept {
  if (!metaInfoRegistry_) {
    RootTrace(g_QuindleRoot, 300, "ADM\tFailed to unregister metainfo: not initialized");
    return quindle::kOk;
  }
  const uvo::result_t result = metaInfoRegistry_->UnregisterMetaInfo();
  if (UVO_FAILED(result)) RootTrace(g_QuindleRoot, 300, "ADM\tFailed to unregister metainfo: 0x%08x", result);
  // The reference is dropped even when unregistering failed, so a second call takes the
  // not-initialized branch and does not try again.
  metaInfoRegistry_.reset();
  if (UVO_SUCCEEDED(result)) RootTrace(g_QuindleRoot, 400, "ADM\tMetainfo was successfully unregistered");
  return quindle::kOk;
}

tERROR CQuindleLoader::SetMemoryCacheManagerSettings() noexcept {
  UVO_TRACE(Tracer(), uvo::trace::LevelInfo, "CQuindleLoader::SetMemoryCacheManagerSettings");
  // The checks inside raise, and this function is noexcept; the guard turns what they raise into
  // the result that is converted at the end.
  const uvo::result_t result = uvo::GuardedWithTracer(Tracer(), "ADM\t", [] {
    uvo::iface_ptr_t<uvo::IServiceLocator> locator;
    locator.attach(GetPluginServiceLocator());
    UVO_CHECK(locator);
    uvo::iface_ptr_t<uvo::IMemoryCacheManager> manager;
    UVO_CHECK_RESULT(locator->GetInterface(uvo::IMemoryCacheManager::Iid, 0, manager.put_void()));
    UVO_CHECK(manager);
    uvo::iface_ptr_t<uvo::IMemoryCacheManagerSettings> settings;
    UVO_CHECK_RESULT(manager->QueryInterface(uvo::IMemoryCacheManagerSettings::Iid, settings.put_void()));
    uvo::MemoryCacheSettings record{};
    // The current settings are read first and written back with only the high limit changed.
    // Writing a zeroed record would reset the other fields.
    UVO_CHECK_RESULT(settings->GetSettings(&record));
    record.high = kMemoryCacheHighLimit;
    UVO_CHECK_RESULT(settings->SetSettings(&record));
    return uvo::sOk;
  });
  return QuindleErrorFromUvoResult(result);
}

// Creates the task manager in steps: the object, its configuration key, completion, then Init.
// Each step runs only if the ones before it succeeded, so the first failing code is the one
// returned.
tERROR CQuindleLoader::LoadTM() noexcept {
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return quindle::kErrUnexpected;
  hOBJECT taskManager = nullptr;
  tERROR result = root->System()->CreateObject(&taskManager, quindle::kIidTaskManager, quindle::kPidTaskManager, 0);
  if (result >= 0 && taskManager != nullptr) {
    // Published before the configuration is complete, so code run by the later steps can already
    // reach it. The failure branch below takes it back.
    g_TaskManager = taskManager;
    IQuindleSystem& system = *QlSystemOf(taskManager);
    hOBJECT key = nullptr;
    result = system.CreateObject(&key, quindle::kIidRegistry, quindle::kPidWindowsRegistry, 0);
    if (result >= 0) {
      result = ConfigureRegistryKey(key, kTaskManagerKey);
      // A failing key leaves two traces: this one names the key, and the general one below reports
      // that the task manager was not created.
      if (result < 0) {
        RootTrace(root, 300, "ADM\tCQuindleLoader::LoadTM. error creating config registry key (%terr)", result);
      }
    }
    // The key has to be in place before CreateObjectDone completes the task manager, and Init
    // works on the completed object.
    if (result >= 0) result = system.SetPropPtr(quindle::kPropTaskManagerConfig, key);
    if (result >= 0) result = system.CreateObjectDone();
    if (result >= 0) result = reinterpret_cast<IQuindleTaskManager*>(taskManager)->Init(4);
    if (result < 0) {
      // The object is closed and the global cleared together, so g_TaskManager does not keep
      // pointing at a closed object.
      system.CloseObject();
      g_TaskManager = nullptr;
      RootTrace(root, 300, "ADM\tCQuindleLoader::LoadTM. error creating TM (%terr)", result);
    }
  }
  RootTrace(root, 400, "ADM\tCQuindleLoader::LoadTM. done (%terr)", result);
  return result;
}

void ReleaseProductProfile() noexcept {
  // Both shared pointers are cleared before the profile is destroyed, so neither the GUI nor other
  // users of the global can pick up a dying object. With no profile the call does nothing more, so
  // it can be repeated.
  product::ui::SetProductProfile(nullptr);
  CProfileAdm* const profile = std::exchange(g_ProductProfile, nullptr);
  if (profile != nullptr && g_QuindleRoot != nullptr) g_QuindleRoot->DestroySerializable(profile);
}

// Answers kOk on every path: a product profile that cannot be made does not stop the load, it only
// leaves g_ProductProfile null. The previous profile is released first, even when there is no root
// to create a new one.
tERROR CQuindleLoader::CreateProductProfile() noexcept {
  IQuindleRoot* const root = g_QuindleRoot;
  ReleaseProductProfile();
  if (root == nullptr) return quindle::kOk;
  cSerializable* made = nullptr;
  const tERROR created = root->CreateSerializable(CProfileAdm::kSerId, &made);
  // Success without an object is treated as a failure too, and is traced as kErrUnexpected because
  // the code itself would look good.
  if (created < 0 || made == nullptr) {
    RootTrace(root, 300, "ADM\tCQuindleLoader::CreateProductProfile. can't create profile (%terr)",
              created < 0 ? created : quindle::kErrUnexpected);
    return quindle::kOk;
  }
  auto* const profile = static_cast<CProfileAdm*>(made);
  g_ProductProfile = profile;
  // The GUI's nodes and sinks read the product profile from there.
  product::ui::SetProductProfile(profile);
  try {
    profile->Name.AssignNarrow("Product");
    // Settings are read into a temporary tree of the same name and then merged into the live
    // profile. An exception while reading skips the merge, and the clean-up below still runs on
    // whatever children the profile has.
    cProfileEx tree(CProfile::kProfileRecordFlags);
    tree.Name = profile->Name;
    // A failed read is traced by the profile and leaves the tree empty.
    profile->LoadSettings(&tree, 3);
    profile->UpdateFrom(tree);
  } catch (...) {
    // What was read so far is kept; the load goes on.
    ManageCurrentExceptionWithRootTrace("CQuindleLoader::CreateProductProfile");
  }
  cProfileExList& children = profile->Children;
  // The index moves on only when a child is kept, since a removal brings the next child to the
  // same position. With three children and the first removed, i stays 0 and the former second
  // child is examined next. A null child is stepped over, not removed.
  for (tDWORD i = 0; i < children.Profiles.Count();) {
    cProfileEx* const child = profile->Child(i);
    // A child stays only with bit 0 of its flags set and a type that is not empty: flags 3 with a
    // type is kept, flags 2 is removed whatever the type.
    if (child != nullptr && ((child->Flags & 1) == 0 || child->Type.IsEmpty())) {
      children.Profiles.Remove(i);
      continue;
    }
    cSerializable* const settings = child != nullptr ? child->Config.Settings.Get() : nullptr;
    // The per-user items are the console's own: none is carried by the process-wide profile.
    if (settings != nullptr && settings->IsBasedOn(cTaskSettingsPerUser::kSerId)) {
      static_cast<cTaskSettingsPerUser*>(settings)->Items.Clear();
    }
    ++i;
  }
  return quindle::kOk;
}

// Finds a module that is already loaded; it neither loads it nor adds a reference. The returned
// function is therefore valid only while something else keeps the module loaded. A missing module
// or export raises.
uvo::GetObjectFactoryFn GetModuleObjectFactory(const char16_t* moduleName) {
  const HMODULE module = GetModuleHandleW(moduleName);
  UVO_CHECK_AT(module != nullptr, kObjectCreationHelpersFile, __LINE__);
  const auto getFactory = reinterpret_cast<uvo::GetObjectFactoryFn>(GetProcAddress(module, "uvoGetObjectFactory"));
  UVO_CHECK_AT(getFactory != nullptr, kObjectCreationHelpersFile, __LINE__);
  return getFactory;
}

// Goes from the module's export to a class factory and on to the manager instance, raising at the
// first step that fails. The smart pointers release what was obtained up to then.
uvo::iface_ptr_t<uvo::IThreadPoolFactory> CreateThreadManager(uvo::IServiceLocator* locator) {
  const uvo::GetObjectFactoryFn getFactory = GetModuleObjectFactory(u"tovrin");
  uvo::iface_ptr_t<uvo::IObject> factoryObject;
  UVO_CHECK_RESULT_AT(getFactory(locator, uvo::kThreadManagerClassId, factoryObject.put()), kThreadHelperFile,
                      __LINE__);
  uvo::iface_ptr_t<uvo::IObjectFactory> factory;
  UVO_CHECK_RESULT_AT(factoryObject->QueryInterface(uvo::IObjectFactory::Iid, factory.put_void()), kThreadHelperFile,
                      __LINE__);
  uvo::iface_ptr_t<uvo::IThreadManager> manager;
  UVO_CHECK_RESULT_AT(factory->CreateInstance(locator, uvo::IThreadManager::Iid, manager.put_void()),
                      kThreadHelperFile, __LINE__);
  factory.reset();
  factoryObject.reset();
  uvo::iface_ptr_t<uvo::IThreadManagerConstruct> construct;
  UVO_CHECK_RESULT_AT(manager->QueryInterface(uvo::IThreadManagerConstruct::Iid, construct.put_void()),
                      kThreadHelperFile, __LINE__);
  const uvo::ThreadManagerSettings settings{1, 60000};
  // CreateInstance yields an object without settings and Construct supplies them, so the pool
  // interface is requested only after Construct has succeeded.
  UVO_CHECK_RESULT_AT(construct->Construct(&settings), kThreadHelperFile, __LINE__);
  uvo::iface_ptr_t<uvo::IThreadPoolFactory> pools;
  UVO_CHECK_RESULT_AT(manager->QueryInterface(uvo::IThreadPoolFactory::Iid, pools.put_void()), kThreadHelperFile,
                      __LINE__);
  // This is another interface of the same manager object, so the returned reference alone keeps
  // the manager alive after the local ones are released.
  return pools;
}

// Exceptions from the helpers become a result code. The pool is filled before the manager, so only
// a success code means that both outputs are set.
uvo::result_t SetUpThreadServices(uvo::iface_ptr_t<uvo::IThreadManager>& threadManager,
                                  uvo::iface_ptr_t<uvo::IObject>& pool) noexcept {
  return uvo::GuardedWithTracer(TheQuindleLoader().Tracer(), "ADM\t", [&] {
    uvo::iface_ptr_t<uvo::IServiceLocator> locator;
    locator.attach(GetPluginServiceLocator());
    const uvo::iface_ptr_t<uvo::IThreadPoolFactory> manager = CreateThreadManager(locator.get());
    const uvo::ThreadPoolSettings settings{0, 1, 0xFFFFFFFFu, 1000, true};
    UVO_CHECK_RESULT(manager->CreateThreadPool(&settings, nullptr, pool.put()));
    // The manager is handed out through its own interface because the local reference ends with
    // the lambda; the caller's reference keeps it alive from then on.
    UVO_CHECK_RESULT(manager->QueryInterface(uvo::IThreadManager::Iid, threadManager.put_void()));
    return uvo::sOk;
  });
}
