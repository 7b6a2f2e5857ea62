/*
 * Looks up root exports once and keeps their addresses in cells owned by the callers. A stored
 * address is returned without consulting g_QuindleRoot, so it stays in use after the root changes
 * until ResetRootExportCells empties the cells.
 */
#include "export_cell.h"

#include <product/common/date_time_value.h>
#include <product/common/root_client.h>
#include <product/common/wstring.h>

namespace product {

QlFunction ResolvedExport(std::atomic<QlFunction>& cell, tDWORD kind, tDWORD id, tDWORD flag) noexcept {
  QlFunction function = cell.load(std::memory_order_relaxed);
  if (function != nullptr) return function;
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return nullptr;
  root->ResolveExport(&function, kind, id, flag);
  if (function != nullptr) cell.store(function, std::memory_order_relaxed);
  return function;
}

void ResetRootExportCells() noexcept {
  ResetRootTraceEntry();
  ResetStringServiceEntries();
  ResetDateTimeEntry();
}

}  // namespace product
