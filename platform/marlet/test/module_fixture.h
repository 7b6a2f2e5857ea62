/*
 * Loads the module, looks up its four exports and creates the entry object through the module's
 * class factory, so that tests go through the same boundary as a host. LoadedMarlet owns the
 * library handle, and the function pointers it offers are valid only while it lives; objects made
 * through it should be released before it is destroyed. A separate helper builds a start-up record
 * from a folder.
 */
#pragma once
// marlet_legacy.so loaded through the Windows layer as the plug-in loads it, its entry object, and
// the start-up record the plug-in hands it.

#include <marlet/application_core_startup.h>
#include <marlet/test_switches.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_entry.h>
#include <pal/windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

namespace marlet::test {

inline std::u16string Wide(const std::string& path) { return std::filesystem::path(path).u16string(); }

class LoadedMarlet {
 public:
  // A constructor can't use ASSERT, so a failed load is recorded as a test failure and the
  // function pointers stay null.
  explicit LoadedMarlet(std::string file = MARLET_MODULE_FILE) : file_(std::move(file)) {
    handle_ = LoadLibraryW(Wide(file_).c_str());
    EXPECT_NE(handle_, nullptr) << file_;
    if (handle_ == nullptr) return;
    getFactory = reinterpret_cast<uvo::GetObjectFactoryFn>(GetProcAddress(handle_, "uvoGetObjectFactory"));
    canUnload = reinterpret_cast<uvo::CanUnloadModuleFn>(GetProcAddress(handle_, "uvoCanUnloadModule"));
    setSwitches = reinterpret_cast<SetTestSwitchesFn>(GetProcAddress(handle_, kSetTestSwitchesExport));
    copyLastStartup = reinterpret_cast<CopyLastStartupFn>(GetProcAddress(handle_, kCopyLastStartupExport));
    EXPECT_TRUE(getFactory && canUnload && setSwitches && copyLastStartup);
  }
  ~LoadedMarlet() {
    // Withdrawn before the library is freed, because the function lives in it and the switches
    // outlast this object if the module stays loaded.
    if (setSwitches != nullptr) setSwitches(nullptr);
    if (handle_ != nullptr) FreeLibrary(handle_);
  }
  LoadedMarlet(const LoadedMarlet&) = delete;
  LoadedMarlet& operator=(const LoadedMarlet&) = delete;

  // The entry object of class 0x97E38358, created with `locator`; `created` receives the answer.
  uvo::iface_ptr_t<IApplicationCoreEntry> Entry(uvo::IServiceLocator* locator, uvo::result_t* created = nullptr) {
    uvo::iface_ptr_t<IApplicationCoreEntry> entry;
    uvo::iface_ptr_t<uvo::IObject> object;
    // Two steps: the module hands out a factory for the class id, then the factory makes the
    // object. Without a factory the result is an empty pointer and `created` is left untouched.
    const uvo::result_t found = getFactory(locator, kApplicationCoreClassId, object.put());
    EXPECT_EQ(found, uvo::sOk);
    if (!object) return entry;
    uvo::iface_ptr_t<uvo::IObjectFactory> factory(static_cast<uvo::IObjectFactory*>(object.get()));
    const uvo::result_t result = factory->CreateInstance(locator, IApplicationCoreEntry::Iid, entry.put_void());
    // A failed creation is passed on rather than reported as a test failure, since tests provoke
    // it through the switches.
    if (created != nullptr) *created = result;
    return entry;
  }

  uvo::GetObjectFactoryFn getFactory = nullptr;
  uvo::CanUnloadModuleFn canUnload = nullptr;
  SetTestSwitchesFn setSwitches = nullptr;
  CopyLastStartupFn copyLastStartup = nullptr;

 private:
  std::string file_;
  HMODULE handle_ = nullptr;
};

// The record as the plug-in fills it for `folder` (Windows-style join).
inline ApplicationCoreStartup PluginStartup(const std::u16string& folder, const std::u16string& dataFolder) {
  // The join adds a backslash only where no separator ends the folder: "/opt/m" gives
  // "/opt/m\configuration.zcf", "/opt/m/" gives "/opt/m/configuration.zcf", and an empty folder
  // leaves the bare name. Emptiness is tested first because back() needs a character.
  ApplicationCoreStartup startup;
  const std::u16string base = folder.empty() || folder.back() == u'\\' || folder.back() == u'/' ? folder : folder + u"\\";
  startup.configurationFiles.push_back(uvo::types::u16string_t(std::u16string_view(base + u"configuration.zcf")));
  // Named without the ".so" suffix.
  startup.servicesModule = std::u16string_view(base + u"tovrin");
  startup.servicesModuleAgain = startup.servicesModule;
  startup.dataFolder = std::u16string_view(dataFolder);
  startup.settingsName = std::u16string_view(u"settings");
  startup.dataName = std::u16string_view(u"data");
  return startup;
}

}  // namespace marlet::test
