// The library entry: attach when the library is loaded; detach when it is unloaded, before the
// static destructors (their __cxa_finalize runs from the first entry of the finalisers, which run
// last first), among them the loader's, which unloads what is still loaded.

#include <plugin/gui_automation_server.h>
#include <plugin/gui_controller.h>
#include <plugin/plugin_module.h>

namespace {

__attribute__((constructor)) void PluginProcessAttach() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&PluginProcessAttach), &self);
  g_PluginModule = self;
  g_GuiRootTlsIndex = TlsAlloc();
  CGUIRootRegistry::Create();
  plugin::AttachGuiAutomationModule();
}

__attribute__((destructor)) void PluginProcessDetach() {
  plugin::DetachGuiAutomationModule();
  CGUIRootRegistry::Destroy();
  TlsFree(g_GuiRootTlsIndex);
}

}  // namespace
