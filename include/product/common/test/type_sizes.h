// The runtime's type-size export in the module's cell, as the loader fills it in a real module.
#pragma once

#include <gui_runtime/root_trace.h>
#include <quindle/exports.h>

namespace product::test {

// False (and the cell empty) without a root or the export.
inline bool UseRuntimeTypeSizes() {
  QlFunction typeSize = nullptr;
  g_QlTypeSizeFunction = nullptr;
  if (g_QuindleRoot == nullptr ||
      g_QuindleRoot->ResolveExport(&typeSize, quindle::kExportKindCore, quindle::kExportTypeSize, 0) < 0) {
    return false;
  }
  g_QlTypeSizeFunction = reinterpret_cast<QlTypeSizeFunction>(typeSize);
  return g_QlTypeSizeFunction != nullptr;
}

}  // namespace product::test
