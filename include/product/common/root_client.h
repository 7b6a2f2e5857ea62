// The older framework's root as the settings model reaches it: the module's root cell and the
// result codes the model's own operations answer.
#pragma once

#include <gui_runtime/root_trace.h>
#include <quindle/exports.h>
#include <quindle/root.h>

namespace product {

using quindle::kErrNotSupported;  // an export is unavailable
using quindle::kErrNoRoot;

// Forgets every export resolved from the root (the trace entry, the string service, the date-time
// shift and current time). Whoever clears g_QuindleRoot calls it: the exports live in the core module, which goes
// with the root.
void ResetRootExportCells() noexcept;

// The root's system interface, or null without a root.
inline IQuindleSystem* RootHeap() noexcept {
  IQuindleRoot* const root = g_QuindleRoot;
  return root != nullptr ? root->System() : nullptr;
}

}  // namespace product
