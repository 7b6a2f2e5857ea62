#include <plugin/quindleloader.h>

#include <gui_runtime/root_trace.h>
#include <plugin/admin_ui.h>
#include <plugin/app_control_acl.h>
#include <plugin/gui_automation_server.h>
#include <plugin/gui_stub.h>
#include <plugin/plugin_module.h>
#include <plugin/profile_adm.h>
#include <plugin/quindle_dependent.h>
#include <plugin/quindle_trace_forwarder.h>
#include <plugin/trace_configuration.h>

#include <tgbgui/factories/product_factories.h>
#include <ui_common/feature_lists.h>
#include <ui_common/rbac_helper.h>

#include <product/common/quindle_result.h>
#include <product/common/root_client.h>
#include <quindle/base64_decoder.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/system/threading/thread_pool.h>
#include <component/uvo/trace/trace_stream.h>

#include <quindle/core.h>
#include <quindle/exports.h>

#include <algorithm>
#include <cstring>
#include <utility>

// An older-framework code that must not be negative once translated.
#define PLUGIN_CHECK_QL(expression) UVO_CHECK_RESULT(QlErrorToUvoResult(expression))

namespace {

using quindle::kErrCoreNotLoaded;
using quindle::kErrNoCoreEntry;
constexpr std::size_t kMaxCorePath = 32000;  // with the terminator
constexpr DWORD kModulePathBuffer = 260;
constexpr int kModulePathAttempts = 5;
constexpr tPID kPluginImporter = 2;
// How long a load waits for its message loop to run, and how often it looks.
constexpr ULONGLONG kLoopStartLimitMs = 30000;
constexpr DWORD kLoopStartPollMs = 50;
constexpr tDWORD kPoolSetting1 = 1;
constexpr tDWORD kPoolSetting2 = 3;

// Cells of the import table that no caller reads through a global of its own.
QlFunction g_importedTrace = nullptr;

}  // namespace

CProfileAdm* g_ProductProfile = nullptr;
QlSetUpEnvironmentFunction g_SetUpEnvironment = nullptr;

namespace {

QlImportTableEntry g_importTable[] = {
    {reinterpret_cast<QlFunction*>(&g_QlTypeSizeFunction), quindle::kExportKindCore, quindle::kExportTypeSize},
    {&g_importedTrace, quindle::kExportKindCore, quindle::kExportTrace},
    {reinterpret_cast<QlFunction*>(&g_SetUpEnvironment), 5, quindle::kExportSetUpEnvironment},
    {nullptr, 0, 0},
};

// The plug-in's file, the buffer grown while the name does not fit.
std::u16string ModulePath(HMODULE module) {
  std::u16string path(kModulePathBuffer, u'\0');
  for (int attempt = 0; attempt < kModulePathAttempts; ++attempt) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw uvo::CheckResultFailedException::FromSystemError(UVO_SOURCE_FILE, __LINE__, GetLastError());
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.assign(std::max<std::size_t>(std::size_t{length} * 2, kModulePathBuffer), u'\0');
  }
  // A cut name would name another folder.
  throw uvo::CheckResultFailedException::FromSystemError(UVO_SOURCE_FILE, __LINE__, ERROR_INSUFFICIENT_BUFFER);
}

// Registers each descriptor of a list; one the root knows already is no failure.
void RegisterDescriptorList(IQuindleRoot& root, const cSerDescriptorListNode* head) {
  PLUGIN_CHECK_QL(product::RegisterDescriptors(root, head));
}

void ClearImportCells() noexcept {
  for (QlImportTableEntry* entry = PluginImportTable(); entry->kind != 0; ++entry) *entry->cell = nullptr;
}

}  // namespace

QlImportTableEntry* PluginImportTable() noexcept {
  return g_importTable;
}

std::u16string PluginFolderOf(std::u16string_view pluginPath) {
  const std::size_t separator = pluginPath.find_last_of(u"\\/");
  if (separator == std::u16string_view::npos) return {};
  const bool driveRoot = separator > 0 && pluginPath[separator - 1] == u':';
  return std::u16string(pluginPath.substr(0, driveRoot ? separator + 1 : separator));
}

std::u16string CoreLibraryPath(std::u16string_view folder) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'\\') path.push_back(u'\\');
  path += u"qlcore.dll";
  return path;
}

// ------------------------------------------------------------------------------------- CQuindle

tERROR CQuindle::Load(const char16_t* folder) noexcept {
  if (coreModule_ != nullptr) Unload();
  std::u16string path;
  try {
    path = CoreLibraryPath(folder != nullptr ? std::u16string_view(folder) : std::u16string_view());
  } catch (...) {
    coreResult_ = quindle::kErrOutOfMemory;
    return coreResult_;
  }
  if (path.size() + 1 > kMaxCorePath) {
    coreResult_ = quindle::kErrInvalidArgument;
    return coreResult_;
  }
  coreModule_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (coreModule_ == nullptr) {
    coreResult_ = kErrCoreNotLoaded;
    return coreResult_;
  }
  coreResult_ = kErrNoCoreEntry;
  if (const auto load = reinterpret_cast<QlLoadFunction>(GetProcAddress(coreModule_, "QuindleLoad"))) {
    coreResult_ = load(&root_, kQuindleVersion, 0, 0, 0);
  }
  if (coreResult_ >= 0) g_QuindleRoot = root_;
  return coreResult_;
}

void CQuindle::Unload() noexcept {
  if (coreModule_ == nullptr) return;
  if (root_ != nullptr) {
    if (const auto unload = reinterpret_cast<QlUnloadFunction>(GetProcAddress(coreModule_, "QuindleUnload"))) {
      coreResult_ = unload(root_);
    }
  }
  root_ = nullptr;
  g_QuindleRoot = nullptr;
  // What was resolved from the core goes with it.
  product::ResetRootExportCells();
  ClearImportCells();
  FreeLibrary(std::exchange(coreModule_, nullptr));
}

// ------------------------------------------------------------------------------- CQuindleLoader

namespace {

// Built during static initialisation, destroyed at library unload.
CQuindleLoader g_quindleLoader;

// The read-only nodes' lock marks HIPS settings mandatory through the administration UI.
void SetHipsMandatoryFlags(cSerializable* settings) {
  if (g_AdminUi != nullptr) g_AdminUi->SetAllFieldMaskBits(settings);
}

}  // namespace

// Defined after the loader, so that at library unload it is reset (deleting what is still set)
// before the loader's destructor runs.
std::unique_ptr<product::ui::IUi> g_AdminUi;

namespace {

// At library unload, before the loader's destructor: the "Product" profile a load left set.
struct ProductProfileCleanup {
  ProductProfileCleanup() = default;
  ProductProfileCleanup(const ProductProfileCleanup&) = delete;
  ProductProfileCleanup& operator=(const ProductProfileCleanup&) = delete;
  ~ProductProfileCleanup() { ReleaseProductProfile(); }
} g_productProfileCleanup;

}  // namespace

CQuindleLoader& TheQuindleLoader() noexcept {
  return g_quindleLoader;
}

CQuindleLoader::CQuindleLoader() {
  // Made before the loader, the forwarder is destroyed after it: the loader's destructor may still
  // remove the forwarding.
  QuindleTraceForwarder::Instance();
}

CQuindleLoader::~CQuindleLoader() {
  UnloadQuindle();
  plugin::InstallLoaderTracer(nullptr);
  applicationInfrastructure_.reset();
  metaInfoRegistry_.reset();
  DestroyPool();
  ReleaseLeftovers();
}

void CQuindleLoader::SetPlatformForTesting(std::unique_ptr<PlatformInfrastructure> platform) noexcept {
  ReleasePlatform();
  platformInfrastructure_ = std::move(platform);
}

hOBJECT CQuindleLoader::Base64Decoder() noexcept {
  uvo::CriticalSectionLock lock(*this);
  if (base64Decoder_ == nullptr && g_QuindleRoot != nullptr) {
    hOBJECT made = nullptr;
    if (g_QuindleRoot->System()->CreateObjectQuick(&made, quindle::kIidBase64Decoder, quindle::kPidBase64Decoder, 0) >=
        0) {
      base64Decoder_ = made;
    }
  }
  return base64Decoder_;
}

void CQuindleLoader::CloseBase64Decoder() noexcept {
  uvo::CriticalSectionLock lock(*this);
  if (const hOBJECT decoder = std::exchange(base64Decoder_, nullptr)) QlSystemOf(decoder)->CloseObject();
}

tERROR CQuindleLoader::LoadQuindle() noexcept {
  uvo::CriticalSectionLock lock(*this);
  try {
    if (g_QuindleRoot != nullptr) {
      UVO_TRACE(Tracer(), uvo::trace::LevelInfo, "CQuindleLoader::LoadQuindle" << " already done");
      return quindle::kOk;
    }
    Load();
    UVO_TRACE(Tracer(), uvo::trace::LevelImportant, "CQuindleLoader::LoadQuindle" << " done");
    return quindle::kOk;
  } catch (...) {
    UnloadQuindle();
    // Also what was built before the root existed: a later load would replace it unreleased.
    ReleaseLeftovers();
    return QuindleErrorFromUvoResult(uvo::ManageException());
  }
}

void CQuindleLoader::Load() {
  stop_ = false;
  const std::u16string folder = PluginFolderOf(ModulePath(g_PluginModule));

  UVO_CHECK(SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  searchPathCookie_ = AddDllDirectory(folder.c_str());
  UVO_CHECK(searchPathCookie_ != nullptr);

  const PluginTraceConfiguration trace = ReadPluginTraceConfiguration();
  ReleasePlatform();
  platformInfrastructure_ = std::make_unique<PlatformInfrastructure>(
      uvo::types::u16string_t(std::u16string_view(folder)), trace.fileEnabled, trace.maxLevel,
      uvo::types::u16string_t(std::u16string_view(trace.filePath)));

  PLUGIN_CHECK_QL(CQuindle::Load(folder.c_str()));
  IQuindleSystem& rootSystem = *root_->System();
  // The bridge: every older-framework object that needs uvo services reads the locator here.
  PLUGIN_CHECK_QL(rootSystem.SetPropPtr(quindle::kPropServiceLocator, platformInfrastructure_->Locator()));
  PLUGIN_CHECK_QL(root_->LoadPlugin(nullptr, "params.qlm", 0, quindle::kCodePageNarrow));
  RegisterDescriptorList(*root_, g_SerDescriptorList);
  for (const SerDescriptorListLink* list = SerDescriptorListLink::First(); list != nullptr; list = list->Next()) {
    RegisterDescriptorList(*root_, list->Head());
  }
  PLUGIN_CHECK_QL(root_->ResolveImportTable(nullptr, PluginImportTable(), kPluginImporter));

  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  locator.attach(GetPluginServiceLocator());
  UVO_CHECK(locator);
  plugin::InstallLoaderTracer(nullptr);
  uvo::iface_ptr_t<uvo::ITracer> tracer;
  UVO_CHECK_RESULT(locator->GetInterface(uvo::ITracer::Iid, 0, tracer.put_void()));
  plugin::InstallLoaderTracer(tracer.get());
  QuindleTraceForwarder::Instance().Install(trace.maxLevel, tracer.get());

  PLUGIN_CHECK_QL(InitAppInfrastructure(folder));
  PLUGIN_CHECK_QL(RegisterMetaInfo());
  PLUGIN_CHECK_QL(SetMemoryCacheManagerSettings());
  PLUGIN_CHECK_QL(LoadTM());
  PLUGIN_CHECK_QL(CreateProductProfile());

  // Before the first GUI root asks the root sinks for operators and sinks.
  tgbgui::InstallProductFactories();
  g_GuiStub = new cGuiStub();
  plugin::InstallGuiStub(g_GuiStub);
  PLUGIN_CHECK_QL(g_GuiStub->ObjectInitDone());
  g_AdminUi = std::make_unique<product::ui::AdminUi>();
  plugin::ui::SetHipsMandatoryFlagsSetter(SetHipsMandatoryFlags);
  plugin::SetAppControlSections(plugin::DefaultAppControlSections());
  CExceptsTasksList::SetTaskTypeAliases(&CProfileAdm::GetTaskTypeName);
  StartMessageLoop();
}

tERROR CQuindleLoader::UnloadQuindle() noexcept {
  uvo::CriticalSectionLock lock(*this);
  if (g_QuindleRoot == nullptr) return quindle::kOk;

  plugin::ui::SetHipsMandatoryFlagsSetter(nullptr);
  plugin::SetAppControlSections(nullptr);
  g_AdminUi.reset();
  if (cGuiStub* const stub = std::exchange(g_GuiStub, nullptr)) {
    plugin::InstallGuiStub(nullptr);
    delete stub;
  }
  StopMessageLoop();
  // What the console still holds lets go once the GUI and its loop are down (its items are bound to
  // the configurators' stores), while the base GUI's code and the root's heap are still there.
  CQuindleDependent::ReleaseAll();
  CloseBase64Decoder();
  ReleaseProductProfile();
  if (const hOBJECT taskManager = std::exchange(g_TaskManager, nullptr)) QlSystemOf(taskManager)->CloseObject();
  UnregisterMetaInfo();
  applicationInfrastructure_.reset();
  if (g_QuindleRoot != nullptr) CloseEnvironment();
  QuindleTraceForwarder::Instance().Remove();
  plugin::InstallLoaderTracer(nullptr);
  if (g_QuindleRoot != nullptr) g_QuindleRoot->System()->SetPropPtr(quindle::kPropServiceLocator, nullptr);
  CQuindle::Unload();
  ReleasePlatform();
  if (searchPathCookie_ != nullptr) RemoveDllDirectory(std::exchange(searchPathCookie_, nullptr));
  return quindle::kOk;
}

void CQuindleLoader::ReleasePlatform() noexcept {
  if (!platformInfrastructure_) return;
  if (uvo::IServiceLocator* const locator = platformInfrastructure_->Locator()) {
    uvo::iface_ptr_t<uvo::IThreadPool1> pool;
    // The out cell is filled when the statement ends: test it in the next.
    const uvo::result_t found = locator->GetInterface(uvo::IThreadPool1::Iid, 0, pool.put_void());
    if (UVO_SUCCEEDED(found) && pool) pool->WaitForAllTasks();
    // Released before the services module, whose code it is, goes.
    pool.reset();
  }
  ReleasePlatformInfrastructure(*platformInfrastructure_);
  platformInfrastructure_.reset();
}

void CQuindleLoader::ReleaseLeftovers() noexcept {
  ReleasePlatform();
  if (searchPathCookie_ != nullptr) RemoveDllDirectory(std::exchange(searchPathCookie_, nullptr));
  CQuindle::Unload();
}

void CQuindleLoader::CloseEnvironment() noexcept {
  if (const hOBJECT environment = std::exchange(environment_, nullptr)) QlSystemOf(environment)->CloseObject();
}

// --------------------------------------------------------------------------- the message loop

tERROR cThreadPoolBase::CreatePool(IQuindleSystem& system) noexcept {
  DestroyPool();
  hOBJECT pool = nullptr;
  tERROR result = system.CreateObject(&pool, quindle::kIidThreadPool, quindle::kPidThreadPool, 0);
  if (result < 0) return result;
  IQuindleSystem& poolSystem = *QlSystemOf(pool);
  if (poolName_ != nullptr) {
    result = poolSystem.SetPropertyString(nullptr, quindle::kPropThreadPoolName, poolName_, 0, quindle::kCodePageNarrow);
  }
  if (result >= 0) result = poolSystem.SetPropertyDword(quindle::kPropThreadPoolSetting1, kPoolSetting1);
  if (result >= 0) {
    const tDWORD setting = kPoolSetting2;
    result = poolSystem.SetProperty(nullptr, quindle::kPropThreadPoolSetting2, &setting, sizeof setting);
  }
  if (result < 0) {
    // Not ours to keep half-configured.
    poolSystem.CloseObject();
    return result;
  }
  threadPool_ = pool;
  result = poolSystem.CreateObjectDone();
  if (result < 0) {
    threadPool_ = nullptr;
    poolSystem.CloseObject();
  }
  return result;
}

void cThreadPoolBase::DestroyPool() noexcept {
  if (threadPool_ == nullptr) return;
  IQuindleThreadPool* const pool = Pool();
  void* data = nullptr;
  tDWORD size = 0;
  for (tDWORD mode = quindle::kEnumerateFirst; pool->EnumerateTasks(mode, nullptr, &data, &size) >= 0;
       mode = quindle::kEnumerateNext) {
    // The task data names the task object: a whole pointer of it.
    if (data == nullptr || size < sizeof(cThreadTaskBase*)) continue;
    cThreadTaskBase* task = nullptr;
    std::memcpy(&task, data, sizeof task);
    if (task != nullptr) task->Reserved4();
  }
  QlSystemOf(std::exchange(threadPool_, nullptr))->CloseObject();
}

void CQuindleLoader::StartMessageLoop() {
  starting_ = true;
  PLUGIN_CHECK_QL(CreatePool(*root_->System()));
  PLUGIN_CHECK_QL(Start(Pool()));
  // A pool that never runs the task must not hold the console forever.
  const ULONGLONG began = GetTickCount64();
  while (starting_) {
    if (GetTickCount64() - began >= kLoopStartLimitMs) {
      throw uvo::CheckResultFailedException(UVO_SOURCE_FILE, __LINE__, uvo::eOperationTimeout);
    }
    Sleep(kLoopStartPollMs);
  }
}

void CQuindleLoader::StopMessageLoop() noexcept {
  stop_ = true;
  // A load that gave up on its loop waits no longer.
  starting_ = false;
  // Wakes the loop's wait; without a loop that ran there is no one to wake.
  if (const DWORD loopThread = messageLoopThreadId_.load()) PostThreadMessageA(loopThread, 0, 0, 0);
  if (Service() != nullptr && TaskId() != kNoTask) Service()->FinishTask(TaskId());
  ForgetTask();
  messageLoopThreadId_ = 0;
  DestroyPool();
}

void CQuindleLoader::Run() {
  plugin::RegisterGuiControllerServer();
  // The thread's queue exists before its id is published, so the wake-up post cannot miss it.
  PostThreadMessageA(GetCurrentThreadId(), 0, 0, 0);
  messageLoopThreadId_ = GetCurrentThreadId();
  starting_ = false;
  MSG message{};
  while (!stop_) {
    // A quit message is dispatched like any other; only the stop flag ends the loop, or a queue
    // that can no longer be read.
    if (GetMessageA(&message, nullptr, 0, 0) == -1) break;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  plugin::RevokeGuiControllerServer();
}
