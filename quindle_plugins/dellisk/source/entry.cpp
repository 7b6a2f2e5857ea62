// The plug-in entry: at load, the proxies of 25 interfaces go to the framework's remote manager and
// a reference to the parameter module is taken; at unload the reference is given back.
#include "module_state.h"
#include "proxy_tables.h"

#include <gui_runtime/root_trace.h>
#include <quindle_plugins/plugin_entry.h>

#include <cstdint>

namespace dellisk {

std::atomic<QlRemoteManager*> g_RemoteManager{nullptr};

namespace {

constexpr char kParamsModule[] = "PARAMS.QLM";
constexpr tDWORD kTraceFailure = 300;

// The parameter module while a reference to it is held.
hOBJECT g_paramsModule = nullptr;

// Looks the remote manager up and registers every proxy with it; a refusal is not noticed.
void RegisterProxies(IQuindleRoot& root) {
  tPROPID id = 0;
  if (root.FindPropertyId(&id, quindle::kRemoteManagerProperty, quindle::kRemoteManagerPropertyType) < 0) {
    RootTrace(&root, kTraceFailure, "dellisk\tQL_REMOTE_MANAGER_PROP not registered");
    return;
  }
  g_RemoteManager.store(static_cast<QlRemoteManager*>(root.System()->GetPropertyObject(id)), std::memory_order_release);
  if (RemoteManager() == nullptr) {
    RootTrace(&root, kTraceFailure, "dellisk\tQL_REMOTE_MANAGER_PROP not found");
    return;
  }
  for (const ProxyRegistration& proxy : kProxyRegistrations) {
    RemoteManager()->RegisterProxy(proxy.iid, proxy.table, proxy.tableSize, proxy.second, proxy.secondSize,
                                   proxy.parent);
  }
}

// Answers 1 whatever happens: the result reports the module load.
std::int32_t Load(IQuindleRoot& root, tERROR& result) {
  RegisterProxies(root);
  if (g_paramsModule == nullptr) {
    result = root.LoadModule(&g_paramsModule, kParamsModule, sizeof kParamsModule, quindle::kCodePageNarrow);
  }
  return 1;
}

// The module object is checked through the caller's root: it may be gone with its root already.
void Unload(void* first) {
  IQuindleRoot& root = *static_cast<IQuindleRoot*>(first);
  if (g_paramsModule == nullptr) return;
  if (root.System()->ValidateObject(g_paramsModule, 0, 0, 0, 0) < 0) return;
  reinterpret_cast<IQuindleModule*>(g_paramsModule)->Release(0);
  g_paramsModule = nullptr;
}

// The root and the remote manager stay set after an unload: the proxies may still be called.
constexpr quindle_plugins::PluginEntryHooks kEntryHooks{&Load, &Unload, false};

}  // namespace

}  // namespace dellisk

QL_PLUGIN_ENTRY(dellisk::kEntryHooks)
