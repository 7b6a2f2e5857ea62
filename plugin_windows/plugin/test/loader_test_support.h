// What the plug-in's tests share: the folders the loader loads from, the older framework's test
// hooks (its core library held for the whole program) and a check that a module is loaded.
#pragma once

#include <plugin/plugin_module.h>

#include <quindle/test_hooks.h>

#include <component/uvo/rtl/module_entry.h>

#include "support/module_library.h"

#include <pal/test_hooks.h>
#include <pal/windows.h>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace plugin::test {

inline std::string LoaderFolder(const std::string& name) {
  return std::string(PLUGIN_LOADER_FOLDERS) + "/" + name;
}

inline std::u16string Wide(const std::string& text) {
  return std::filesystem::path(text).u16string();
}

// The hooks of the core library the loader loads (one file, however many folders link it).
inline const QlTestHooks& Hooks() {
  static const QlTestHooks* const hooks = [] {
    const HMODULE core = LoadLibraryW(Wide(LoaderFolder("complete") + "/qlcore.so").c_str());
    const auto get = reinterpret_cast<QlTestHooksFunction>(GetProcAddress(core, "QuindleTestHooks"));
    return get != nullptr ? get() : nullptr;
  }();
  if (hooks == nullptr) throw std::runtime_error("the core library's test hooks are missing");
  return *hooks;
}

// Lines of the older framework's trace export since the hooks were last reset.
inline std::vector<std::string> RootTraceLines(std::vector<tDWORD>* levels = nullptr) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < Hooks().TraceCount(); ++i) {
    tDWORD level = 0;
    lines.emplace_back(Hooks().TraceLine(i, nullptr, &level));
    if (levels != nullptr) levels->push_back(level);
  }
  return lines;
}

// A module of a load that is gone, or a framework module that stays mapped with no object alive
// (the services module: the thread-local storage of threads it ran on pins it).
inline bool ModuleGone(const std::string& file) {
  if (!uvo::test::ModuleLibrary::IsLoaded(file.c_str())) return true;
  void* const handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  const auto canUnload = reinterpret_cast<uvo::CanUnloadModuleFn>(dlsym(handle, "uvoCanUnloadModule"));
  const bool idle = canUnload != nullptr && canUnload() == 0;
  dlclose(handle);
  return idle;
}

// Whether the plug-in's folder is in the search of bare names: the stand-in of the plug-in's own
// module (no other folder holds its name) is found by its bare name.
inline bool FolderSearched() {
  const HMODULE found = LoadLibraryW(u"plugin.dll");
  if (found != nullptr) FreeLibrary(found);
  return found != nullptr;
}

// While alive, the plug-in's own module is the stand-in in `folder`.
class PluginModuleIn {
 public:
  explicit PluginModuleIn(const std::string& folder)
      : module_(LoadLibraryW(Wide(folder + "/plugin.so").c_str())), saved_(g_PluginModule) {
    g_PluginModule = module_;
  }
  ~PluginModuleIn() {
    g_PluginModule = saved_;
    if (module_ != nullptr) FreeLibrary(module_);
  }
  PluginModuleIn(const PluginModuleIn&) = delete;
  PluginModuleIn& operator=(const PluginModuleIn&) = delete;

  HMODULE Module() const noexcept { return module_; }

 private:
  HMODULE module_;
  HMODULE saved_;
};

// Whether a class object is registered with COM under the CLSID (asked from this thread).
inline bool ClassRegistered(REFCLSID clsid) {
  const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  void* object = nullptr;
  const HRESULT got = CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, &object);
  if (object != nullptr) static_cast<IUnknown*>(object)->Release();
  if (SUCCEEDED(entered)) CoUninitialize();
  return SUCCEEDED(got);
}

// Runs `work` on a thread of its own under a frozen monotonic clock that moves a second at a time
// until the work is done: a time limit in the work is reached by the clock, not by real time.
template <class Work>
void RunWhileTheClockMoves(Work&& work) {
  pal::test::ScopedMonotonicClock clock;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  while (!done) {
    clock.AdvanceMilliseconds(1000);
    Sleep(10);
  }
  worker.join();
}

// A registry store of the test's own (no trace settings: no trace file) and clean hooks.
class LoaderFixture : public ::testing::Test {
 protected:
  void SetUp() override { Hooks().Reset(); }
  void TearDown() override { Hooks().Reset(); }

  pal::test::ScopedRegistryStore store_;
};

}  // namespace plugin::test
