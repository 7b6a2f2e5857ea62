// The root's exported functions by (kind, id), which ResolveExport and ResolveImportTable hand out.
#include "internal.h"

namespace quindle::core {

namespace {

struct ExportRow {
  tDWORD kind;
  tDWORD id;
  QlFunction function;
};

// Each exported function adds its row here.
const ExportRow kExportRows[] = {
    {0, 0, nullptr},  // keeps the table non-empty; no row has kind 0
};

}  // namespace

QlFunction FindExport(tDWORD kind, tDWORD id) noexcept {
  for (const ExportRow& row : kExportRows) {
    if (row.function != nullptr && row.kind == kind && row.id == id) return row.function;
  }
  return nullptr;
}

}  // namespace quindle::core
