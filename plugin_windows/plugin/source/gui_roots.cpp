#include <plugin/gui_roots.h>

#include <plugin/gui_stub.h>
#include <plugin/plugin_module.h>

#include <ornwick/base_gui.h>
#include <ornwick/items.h>

#include <utility>

void GuiRootContext::DestroyRoot() noexcept {
  if (CRootItem* const item = std::exchange(rootItem, nullptr)) item->Destroy();
  if (baseGui != nullptr && root != nullptr) {
    tPROPID id = 0;
    if (root->RegisterCustomPropId(&id, ornwick::kBaseGuiUnloadProperty, ornwick::kBaseGuiPropertyFlags) >= 0) {
      if (const auto unload = reinterpret_cast<ornwick::BaseGuiUnloadFunction>(root->System()->GetPropPtr(id))) {
        unload(name.c_str());
      }
    }
  }
  baseGui = nullptr;
}

CRootItem* GetGuiRoot() {
  cGuiStub* const stub = g_GuiStub;
  if (stub == nullptr) return nullptr;
  uvo::CriticalSectionLock lock(stub->Lock());
  const auto held = static_cast<CRootItem*>(TlsGetValue(g_GuiRootTlsIndex));
  if (held == nullptr) return nullptr;
  const DWORD thread = GetCurrentThreadId();
  for (const GuiRootContext* context : stub->ThreadContexts()) {
    if (context->rootItem == held && context->threadId == thread) return held;
  }
  return nullptr;
}
