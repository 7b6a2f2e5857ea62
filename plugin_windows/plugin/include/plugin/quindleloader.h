// The loader of the older framework inside the console process: one process-wide object that
// builds, under one lock, the search path, the trace settings, the platform service locator, the
// root from the core library, the bridge between the two frameworks, the plug-in's descriptors and
// import table, the trace forwarding and the loader services; and takes them down in reverse.
#pragma once

#include <gui_runtime/loader_tracer.h>
#include <gui_runtime/task_manager_object.h>

#include <platform_infrastructure/marlet_logic.h>
#include <platform_infrastructure/platform_service_locator.h>

#include <pallimor/metainfo_registry.h>

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/system/threading/thread_manager.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>

#include <quindle/exports.h>
#include <quindle/plugin.h>
#include <quindle/root.h>

#include <tgbgui/thread_task.h>

#include <pal/windows.h>

#include <atomic>
#include <memory>
#include <string>

// The environment set-up of the older framework (export 0xF6EC6F57); filled by the import table.
extern QlSetUpEnvironmentFunction g_SetUpEnvironment;

// g_ProductProfile given back through the root and cleared; nothing when it is not set.
void ReleaseProductProfile() noexcept;

// The folder of the plug-in's file: up to its last separator, which is dropped unless a drive's
// colon precedes it ("C:\plugin.dll" gives "C:\", "C:\a\plugin.dll" "C:\a"); empty without one.
std::u16string PluginFolderOf(std::u16string_view pluginPath);

// The core library's file in `folder`: "qlcore.dll" alone for an empty folder, else the folder, a
// "\" unless it ends with one, and "qlcore.dll".
std::u16string CoreLibraryPath(std::u16string_view folder);

// The import table of the older framework's exported functions whose cells the plug-in reads;
// ended by an all-zero entry.
QlImportTableEntry* PluginImportTable() noexcept;

// A critical section: the loader's lock, the GUI stub's.
class cCS : public uvo::CriticalSection {};

// The holder of the core library and the root it created.
class CQuindle {
 public:
  CQuindle() = default;
  CQuindle(const CQuindle&) = delete;
  CQuindle& operator=(const CQuindle&) = delete;

  // Loads qlcore from `folder` (null or empty: by its bare name) and creates the root; the root
  // is published in g_QuindleRoot when the core answers success. Codes: 0x80000046 path too long,
  // 0x80000041 no memory, 0x800001C1 library not loaded, 0x800001C4 no "QuindleLoad", else its answer.
  tERROR Load(const char16_t* folder) noexcept;
  // Ends the root through the core ("QuindleUnload", only when there is a root), clears it and
  // g_QuindleRoot and the cells filled from the core, and frees the core library.
  void Unload() noexcept;

 protected:
  ~CQuindle() = default;

  HMODULE coreModule_ = nullptr;
  IQuindleRoot* root_ = nullptr;
  tERROR coreResult_ = 0;
};

// The owner of an older-framework thread pool (0xEE52).
class cThreadPoolBase {
 public:
  cThreadPoolBase() = default;
  cThreadPoolBase(const cThreadPoolBase&) = delete;
  cThreadPoolBase& operator=(const cThreadPoolBase&) = delete;

  // A new pool made through `system` (the one held before destroyed first), named and configured;
  // an older-framework code, the pool closed again when it cannot be completed.
  tERROR CreatePool(IQuindleSystem& system) noexcept;
  // Each task still in the pool gets its fifth operation, then the pool is closed.
  void DestroyPool() noexcept;

  IQuindleThreadPool* Pool() const noexcept { return reinterpret_cast<IQuindleThreadPool*>(threadPool_); }

 protected:
  ~cThreadPoolBase() = default;

  hOBJECT threadPool_ = nullptr;
  const char* poolName_ = "QuindleLoader";
};

class CQuindleLoader : private cCS, private CQuindle, private cThreadPoolBase, private cThreadTaskBase {
 public:
  CQuindleLoader();
  // Unloads what is loaded, then releases whatever a load left.
  ~CQuindleLoader();
  CQuindleLoader(const CQuindleLoader&) = delete;
  CQuindleLoader& operator=(const CQuindleLoader&) = delete;

  // 0 when loaded (also when it was loaded already), else the failure's code; a failed load leaves
  // nothing behind. Never throws.
  tERROR LoadQuindle() noexcept;
  // Takes everything down in reverse order; nothing without a root. Always 0.
  tERROR UnloadQuindle() noexcept;

  // The process's base64 decoder, made on first use under the loader's lock (two console threads
  // would otherwise each make one); null while not loaded or when it cannot be made.
  hOBJECT Base64Decoder() noexcept;
  // Closes it; the unload does, and a test whose root goes without an unload.
  void CloseBase64Decoder() noexcept;

  // The plug-in's framework tracer, no reference added; null while not loaded. The loader installs
  // it as the loader's tracer (gui_runtime/loader_tracer.h), which holds it.
  uvo::ITracer* Tracer() const noexcept { return GetTracer(); }

  // Loader services, each run by the load in this order; older-framework codes, never throwing.
  // The environment (a read-only registry object over the product's environment key, set up as the
  // framework's environment) and the application core over the platform locator.
  tERROR InitAppInfrastructure(const std::u16string& pluginFolder) noexcept;
  tERROR RegisterMetaInfo() noexcept;
  tERROR UnregisterMetaInfo() noexcept;
  // The memory cache's upper limit: 100 MiB.
  tERROR SetMemoryCacheManagerSettings() noexcept;
  // g_TaskManager with its configuration key.
  tERROR LoadTM() noexcept;
  // g_ProductProfile made anew with the task manager's "Product" tree, the children that are no
  // tasks dropped. Always 0: a profile the root cannot make is traced and left null.
  tERROR CreateProductProfile() noexcept;

  // What the services keep, for those who use them.
  hOBJECT Environment() const noexcept { return environment_; }
  meta_info::IMetaInfoRegistry* MetaInfoRegistry() const noexcept { return metaInfoRegistry_.get(); }
  ApplicationInfrastructureHolder* ApplicationInfrastructure() const noexcept { return applicationInfrastructure_.get(); }
  PlatformInfrastructure* Platform() const noexcept { return platformInfrastructure_.get(); }

  // The message loop's state: the thread that runs it (0 before it first ran), and whether the
  // load still waits for it.
  DWORD MessageLoopThreadId() const noexcept { return messageLoopThreadId_.load(); }
  bool MessageLoopStarting() const noexcept { return starting_.load(); }
  // Set from the unload's request to end the loop until the next load starts it.
  bool MessageLoopStopping() const noexcept { return stop_.load(); }
  // The loop's task in its pool (kNoTask while there is none) and the pool (null likewise).
  using cThreadTaskBase::TaskId;
  using cThreadPoolBase::Pool;
  // Tests only: the unload's request to end the loop, without an unload.
  void SetMessageLoopStoppingForTesting(bool stopping) noexcept { stop_ = stopping; }

  // Tests only: the loader's tracer, as the load would set it.
  void SetTracerForTesting(uvo::ITracer* tracer) noexcept { plugin::InstallLoaderTracer(tracer); }
  // Tests only: the platform infrastructure, as the load would build it.
  void SetPlatformForTesting(std::unique_ptr<PlatformInfrastructure> platform) noexcept;

 private:
  void Load();
  // What a load built before the root existed, or what an unload leaves: the search-path entry,
  // the platform infrastructure and a core library still held.
  void ReleaseLeftovers() noexcept;
  void ReleasePlatform() noexcept;
  void CloseEnvironment() noexcept;
  // Starts the message-loop task on a new pool and waits until it runs (at most kLoopStartLimit).
  void StartMessageLoop();
  void StopMessageLoop() noexcept;
  // The task's work, on the pool's thread: the automation server's class object registered,
  // messages dispatched until the stop flag is set, then the class object revoked.
  void Run() override;

  // The message loop's, shared with the pool's thread: set by the loader before its task starts,
  // cleared by the task when it runs; the request to end; the thread that runs it.
  std::atomic<bool> starting_{false};
  std::atomic<bool> stop_{false};
  std::atomic<DWORD> messageLoopThreadId_{0};
  // Created on first use by the localizer, kept for the process, closed at unload.
  hOBJECT base64Decoder_ = nullptr;
  hOBJECT environment_ = nullptr;
  uvo::iface_ptr_t<meta_info::IMetaInfoRegistry> metaInfoRegistry_;
  std::unique_ptr<PlatformInfrastructure> platformInfrastructure_;
  std::unique_ptr<ApplicationInfrastructureHolder> applicationInfrastructure_;
  DLL_DIRECTORY_COOKIE searchPathCookie_ = nullptr;
};

// The single loader of the process.
CQuindleLoader& TheQuindleLoader() noexcept;

// The uvo object factory of a module already loaded (it is not loaded here); throws
// uvo::CheckFailedException when the module is not loaded or has no "uvoGetObjectFactory".
uvo::GetObjectFactoryFn GetModuleObjectFactory(const char16_t* moduleName);

// A thread manager of the host's services module "tovrin" over `locator`, set up for 1 thread and
// a 60 s idle time-out: its thread-pool factory with one reference. Throws
// uvo::CheckResultFailedException on a failing step.
uvo::iface_ptr_t<uvo::IThreadPoolFactory> CreateThreadManager(uvo::IServiceLocator* locator);

// The GUI stub's thread services over the locator behind the root: a pool of one thread made by a
// new thread manager into `pool`, and the manager's IThreadManager into `threadManager`. A uvo
// code; a failure is traced ("ADM\t", level 300) through the loader's tracer, never thrown.
uvo::result_t SetUpThreadServices(uvo::iface_ptr_t<uvo::IThreadManager>& threadManager,
                                  uvo::iface_ptr_t<uvo::IObject>& pool) noexcept;
