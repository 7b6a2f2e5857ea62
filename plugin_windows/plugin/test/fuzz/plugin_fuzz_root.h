// The loaded runtime as the module's root, once per fuzz process, for targets that link the
// plug-in's core.
#pragma once

#include <gui_runtime/root_trace.h>
#include <product/common/root_client.h>

#include "fuzz_root.h"

#include <cstdlib>

namespace plugin::fuzz {

// The plug-in's loader, a static made before the runtime's test state, unloads a root it finds at
// exit and traces then: the root goes first, while the runtime's state still stands.
inline void LoadPluginRootOnce() {
  product::fuzz::LoadRootOnce();
  static const bool registered = [] {
    std::atexit([] {
      if (g_QuindleRoot == nullptr) return;
      ResetRootTraceEntry();
      product::ResetRootExportCells();
      g_QuindleRoot = nullptr;
    });
    return true;
  }();
  (void)registered;
}

}  // namespace plugin::fuzz
