#include <plugin/gui_roots.h>

#include <plugin/gui_controller.h>
#include <plugin/gui_stub.h>
#include <plugin/plugin_module.h>
#include <plugin/root_sink_adm.h>

#include <tgbgui/base_gui_calls.h>

#include <ornwick/base_gui.h>
#include <ornwick/items.h>

#include <memory>
#include <utility>

namespace {

constexpr tDWORD kThreadRootFlags = 3;
constexpr tDWORD kLocalizationRootFlags = 0;
constexpr const char16_t* kThreadRootName = u"DRUMO_ap_plugin_gui_root";
constexpr const char16_t* kLocalizationRootName = u"DRUMO_ap_plugin_loc_root";

// One of the base GUI's published functions, or null when its property is unknown or unset.
template <class Function>
Function BaseGuiFunction(IQuindleRoot& root, const char* property) noexcept {
  tPROPID id = 0;
  if (root.RegisterCustomPropId(&id, property, ornwick::kBaseGuiPropertyFlags) < 0) return nullptr;
  return reinterpret_cast<Function>(root.System()->GetPropPtr(id));
}

// What every new root of the plug-in gets: its bit in the flag word, and the item's value in the
// sink's globals.
void MarkNewRoot(CRootItem& item, CRootSinkAdm& sink) {
  item.m_nFlags |= kPluginRootFlag;
  sink.Field4 = item.GlobalsValue(0);
}

}  // namespace

CRootItem* GuiRootContext::CreateRoot(tDWORD flags, CItemSink* sink, const char16_t* rootName, bool check) noexcept {
  // The sink is the item's once one is made; until then it is ours to delete.
  std::unique_ptr<CItemSink> pending(sink);
  if (rootItem != nullptr) return rootItem;
  IQuindleRoot* const quindleRoot = g_QuindleRoot;
  if (quindleRoot == nullptr) return nullptr;
  tPROPID createId = 0;
  if (quindleRoot->RegisterCustomPropId(&createId, ornwick::kBaseGuiProperty, ornwick::kBaseGuiPropertyFlags) < 0) {
    return nullptr;
  }
  if (baseGui == nullptr) {
    // Loaded with the product's calls published, without which the base GUI makes no root.
    if (tgbgui::LoadBaseGui(*quindleRoot, &baseGui) < 0 || baseGui == nullptr) {
      baseGui = nullptr;
      return nullptr;
    }
    root = quindleRoot;
    const auto init = BaseGuiFunction<ornwick::BaseGuiInitFunction>(*quindleRoot, ornwick::kBaseGuiInitProperty);
    if (init == nullptr) return nullptr;
    init(0, name.c_str());
  }
  const auto create = reinterpret_cast<ornwick::BaseGuiCreateRootFunction>(quindleRoot->System()->GetPropPtr(createId));
  if (create == nullptr) return nullptr;
  create(quindleRoot, flags, pending.get(), &rootItem, rootName);
  if (rootItem == nullptr) return nullptr;
  pending.release();
  if (!rootItem->CheckCreated(0) || (check && !rootItem->CheckPrepared(1))) {
    DestroyRoot();
    return nullptr;
  }
  return rootItem;
}

void GuiRootContext::DestroyRoot() noexcept {
  if (CRootItem* const item = std::exchange(rootItem, nullptr)) item->Destroy();
  if (baseGui != nullptr && root != nullptr) {
    if (const auto unload = BaseGuiFunction<ornwick::BaseGuiUnloadFunction>(*root, ornwick::kBaseGuiUnloadProperty)) {
      unload(name.c_str());
    }
  }
  baseGui = nullptr;
}

CRootItem* GetGuiRoot() {
  cGuiStub* const stub = g_GuiStub;
  if (stub == nullptr) return nullptr;
  uvo::CriticalSectionLock lock(stub->Lock());
  const DWORD thread = GetCurrentThreadId();
  if (const auto held = static_cast<CRootItem*>(TlsGetValue(g_GuiRootTlsIndex))) {
    for (const GuiRootContext* context : stub->ThreadContexts()) {
      if (context->rootItem == held && context->threadId == thread) return held;
    }
  }
  try {
    auto context = std::make_unique<GuiRootContext>();
    context->threadId = thread;
    auto* const sink = new CRootSinkAdm();
    CRootItem* const item = context->CreateRoot(kThreadRootFlags, sink, kThreadRootName, true);
    if (item == nullptr) return nullptr;
    stub->ThreadContexts().push_back(context.get());
    context.release();
    MarkNewRoot(*item, *sink);
    TlsSetValue(g_GuiRootTlsIndex, item);
    // Only the first unnamed root of a load is listed; the others are refused, which is no fault.
    RegisterGuiRoot(item);
    return item;
  } catch (...) {
    return nullptr;
  }
}

CRootItem* CreateLocalizationRoot() {
  cGuiStub* const stub = g_GuiStub;
  if (stub == nullptr) return nullptr;
  uvo::CriticalSectionLock lock(stub->Lock());
  GuiRootContext& context = stub->ControllerContext();
  if (context.rootItem == nullptr) {
    try {
      auto* const sink = new CRootSinkAdm();
      if (CRootItem* const item = context.CreateRoot(kLocalizationRootFlags, sink, kLocalizationRootName, false)) {
        MarkNewRoot(*item, *sink);
      }
    } catch (...) {
      return nullptr;
    }
  }
  return context.rootItem;
}
