// The loaded runtime as the module's root, once per fuzz process: strings and vectors live on its
// heap.
#pragma once

#include <gui_runtime/root_trace.h>

#include <quindle/core.h>

#include <cstdlib>

namespace product::fuzz {

inline void LoadRootOnce() {
  static const bool loaded = [] {
    IQuindleRoot* root = nullptr;
    if (QuindleLoad(&root, kQuindleVersion, 0, 0, 0) != quindle::kOk) std::abort();
    g_QuindleRoot = root;
    return true;
  }();
  (void)loaded;
}

}  // namespace product::fuzz
