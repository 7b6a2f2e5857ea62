// The exports through which the console starts and stops the plug-in and obtains its interfaces.

#include <plugin/console_entries.h>
#include <plugin/csifacesimpl.h>
#include <plugin/firsttimesetup.h>
#include <plugin/gui_automation_server.h>
#include <plugin/plugin_module.h>
#include <plugin/quindleloader.h>

#include <tgbgui/modal_runs.h>

#include <mostrel/qnpar.h>
#include <mostrel/qnstd.h>

#include <cstring>

namespace {

// The interface names QueryPluginInterface answers, in the order they are tested, with the
// creator of each one's object (a new object with one reference); null until its class is built.
struct PluginInterface {
  const char* name;
  void* (*create)();
};

// A new object whose operations are the console's entries, handed out as its interface.
template <class Interface, class Class>
void* Create() {
  return static_cast<Interface*>(new plugin::ConsoleObject<Class>());
}

constexpr PluginInterface kPluginInterfaces[] = {
    {"QNPlugin::IPropGrouping", Create<QNPlugin::IPropGrouping, CPropGrouping>},
    {"QNPlugin::INHTaskpadLinkGrouping", Create<QNPlugin::INHTaskpadLinkGrouping, CTaskpadLinkGrouping>},
    {"QNPlugin::IDefaultsProvider", Create<QNPlugin::IDefaultsProvider2, CDefaultsProvider>},
    {"QNPlugin::IDefaultsProvider2", Create<QNPlugin::IDefaultsProvider2, CDefaultsProvider>},
    {"QNPlugin::ICompatibilityInfo", Create<QNPlugin::ICompatibilityInfo, CCompatibilityInfo>},
    {"QNPlugin::IContextMenuExtender", Create<QNPlugin::IContextMenuExtender, CContextMenuExtender>},
    {"QNPlugin::IFirstTimeProductSetup", Create<QNPlugin::IFirstTimeProductSetup, FirstTimeProductSetupProvider>},
};

// The runtime's part of a deinitialisation.
void DeinitialiseRuntime() noexcept {
  QNPAR_Deinitialize();
  QNSTD_Deinitialize();
}

// The deinitialisation that took the count to 0, once control is back at the console: the older
// framework goes unless an InitPlugin came meanwhile, then the runtime's part.
void UnloadUnlessInitialised() noexcept {
  if (g_PluginInitCount.load(std::memory_order_acquire) == 0) TheQuindleLoader().UnloadQuindle();
  DeinitialiseRuntime();
}

}  // namespace

std::int32_t InitPlugin() {
  // A deinitialisation that waited for a run on another thread is done first.
  const tgbgui::ConsoleBoundary entry;
  QNSTD_Initialize();
  QNPAR_Initialize();
  g_PluginInitCount.fetch_add(1, std::memory_order_acq_rel);
  return TheQuindleLoader().LoadQuindle();
}

void DeinitPlugin() {
  const tgbgui::ConsoleBoundary entry;
  // A stray call leaves the count at 0: below it, every later pair would be one short and a
  // matched pair would never unload again.
  std::int32_t count = g_PluginInitCount.load(std::memory_order_acquire);
  while (count > 0 && !g_PluginInitCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
  }
  // Called inside a modal run (from a console call that is still under way), the teardown waits as
  // one until that call has returned: the run's frames still use the code and the objects it
  // removes. Otherwise it runs as this call returns.
  tgbgui::RunAtConsoleBoundary(count == 1 ? &UnloadUnlessInitialised : &DeinitialiseRuntime);
}

std::int32_t QueryPluginInterface(const char* name, void** out) {
  const tgbgui::ConsoleBoundary entry;
  if (out == nullptr) return 0;
  *out = nullptr;
  if (name == nullptr) return 0;
  for (const PluginInterface& entry : kPluginInterfaces) {
    if (std::strcmp(name, entry.name) != 0) continue;
    if (entry.create == nullptr) return 0;
    try {
      *out = entry.create();
    } catch (...) {
      *out = nullptr;
    }
    return *out != nullptr ? 1 : 0;
  }
  return 0;
}

HRESULT DllCanUnloadNow() {
  const tgbgui::ConsoleBoundary entry;
  return plugin::com::TheComModule().LockCount() == 0 ? S_OK : S_FALSE;
}

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  const tgbgui::ConsoleBoundary entry;
  return plugin::com::TheComModule().GetClassObject(rclsid, riid, ppv);
}

HRESULT DllRegisterServer() {
  const tgbgui::ConsoleBoundary entry;
  return plugin::RegisterGuiAutomationServer();
}

HRESULT DllUnregisterServer() {
  const tgbgui::ConsoleBoundary entry;
  return plugin::UnregisterGuiAutomationServer();
}
