// corvane.so: resolves its import table and registers the process monitor with the older
// framework's root at every load.
#include "corvane.h"

#include <plugin/root_trace.h>

namespace corvane {
namespace {

CorvaneInterface g_interface(
    {.iid = kIidProcessMonitor,
     .pid = kPidProcessMonitor,
     .subtype = 0,
     .version = 1,
     .vendor = kVendor,
     .instanceSize = sizeof(CorvaneInstance),
     .flags = 0,
     .registeredFormat = "ProcessMonitor(IID_PROCESSMONITOR) registered [%terr]",
     .refusedText = "cannot register \"ProcessMonitor\" interface"},
    {.properties = WriteCorvaneProperties, .internal = WriteCorvaneInternal, .external = FillCorvaneExternal});

std::int32_t Load(IQuindleRoot& root, tERROR& result) {
  tDWORD resolved = 0;
  result = root.ResolveImportTable(&resolved, ImportTable(), kPidProcessMonitor);
  if (result < 0) {
    RootTrace(&root, 300, "cannot resolve import table for ...");
    return 0;
  }
  return g_interface.Load(root, result);
}

constexpr quindle_plugins::PluginEntryHooks kEntryHooks{.load = Load};

}  // namespace
}  // namespace corvane

QL_PLUGIN_ENTRY(corvane::kEntryHooks)
