// The process monitor's load steps: the import table, then the interface registration.
#include "corvane.h"

#include <gui_runtime/root_trace.h>

namespace corvane {
namespace {

// The instance size must follow CorvaneInstance, because Construct builds the settings inside that
// storage.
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

}  // namespace

// Imports come first, so the path function is in place before a monitor object can apply settings.
// If they fail, the interface is not loaded and result holds the error.
std::int32_t LoadProcessMonitor(IQuindleRoot& root, tERROR& result) {
  tDWORD resolved = 0;
  result = root.ResolveImportTable(&resolved, ImportTable(), kPidProcessMonitor);
  if (result < 0) {
    RootTrace(&root, 300, "cannot resolve import table for ...");
    return 0;
  }
  return g_interface.Load(root, result);
}

}  // namespace corvane
