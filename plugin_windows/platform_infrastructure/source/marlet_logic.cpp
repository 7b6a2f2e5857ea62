/*
 * Starts the application core from a DLL in the plug-in folder and keeps it running for as long as
 * the holder lives. Init loads the module, creates its entry object, describes the folders and
 * files to it, and receives the running instance. The holder then owns both the instance and the
 * module handle, and the instance must go first, since its code lies in that module.
 */
#include <platform_infrastructure/marlet_logic.h>

#include <product_components/trace_helpers/module_object.h>

#include <marlet/application_core_startup.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/system/file/detail/filesystem_impl.h>
#include <component/uvo/system/host_paths.h>

#include <optional>
#include <utility>

namespace {

using uvo::types::u16string_t;

// "\" between folder and name unless the folder is empty or ends in a separator.
u16string_t InFolder(const u16string_t& folder, const char16_t* name) {
  u16string_t path(folder);
  uvo::filesystem::AppendPathComponent(path, u16string_t(name));
  return path;
}

}  // namespace

ApplicationInfrastructureHolder::ApplicationInfrastructureHolder(uvo::IServiceLocator* locator) noexcept
    : locator_(locator) {}

ApplicationInfrastructureHolder::~ApplicationInfrastructureHolder() {
  instance_.reset();
  // Only after the instance is released may the module be unloaded; the locator handed to the core
  // outlasts both.
  if (HMODULE module = std::exchange(module_, nullptr)) FreeLibrary(module);
  locator_.reset();
}

// Works on locals until Start has succeeded, so a failure leaves the members as they were and
// comes back as a result code.
uvo::result_t ApplicationInfrastructureHolder::Init(const u16string_t& pluginFolder) noexcept {
  HMODULE module = nullptr;
  uvo::iface_ptr_t<marlet::IApplicationCoreEntry> entry;
  uvo::iface_ptr_t<uvo::IObject> instance;
  std::optional<marlet::ApplicationCoreStartup> startup;
  try {
    u16string_t moduleFile = InFolder(pluginFolder, u"marlet_legacy");
    moduleFile.append(u".dll");
    module = LoadLibraryW(moduleFile.c_str());
    if (module == nullptr) UVO_CHECK_RESULT(uvo::ResultFromLastWin32Error());
    UVO_CHECK_RESULT(product::helpers::CreateModuleObject(module, locator_.get(), marlet::kApplicationCoreClassId,
                                                          marlet::IApplicationCoreEntry::Iid, entry.put_void()));

    startup.emplace();
    startup->configurationFiles.push_back(InFolder(pluginFolder, u"configuration.zcf"));
    startup->servicesModule = InFolder(pluginFolder, u"tovrin");
    startup->servicesModuleAgain = startup->servicesModule;
    uvo::iface_ptr_t<uvo::IPathVariableExpander> environment;
    const uvo::result_t found =
        locator_->GetInterface(uvo::IPathVariableExpander::Iid, 0, environment.put_void());
    if (UVO_FAILED(found)) throw uvo::GetInterfaceException(uvo::IPathVariableExpander::Iid, found);
    // Catches a lookup that reports success but leaves the pointer null.
    UVO_CHECK(environment);
    UVO_CHECK_RESULT(environment->Expand(u"%Data%", &startup->dataFolder));
    startup->settingsName = u"settings";
    startup->dataName = u"data";
    environment.reset();

    UVO_CHECK_RESULT(entry->Start(locator_.get(), *startup, instance.put()));

    // Swapping hands any earlier instance and module to the locals, where the instance is released
    // before its module is freed. On a first Init both locals end up null.
    instance_.swap(instance);
    std::swap(module_, module);
    instance.reset();
    if (module != nullptr) FreeLibrary(module);
    startup.reset();
    entry.reset();
    return uvo::sOk;
  } catch (...) {
    // The locals would otherwise be destroyed after this handler, when the module holding their
    // code is already unloaded.
    startup.reset();
    instance.reset();
    entry.reset();
    if (module != nullptr) FreeLibrary(module);
    return uvo::ManageException();
  }
}
