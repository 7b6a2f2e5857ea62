#include "string_service.h"

#include <product/common/root_client.h>
#include <product/common/wstring.h>

#include <atomic>

namespace product::strings {

namespace {

// The formatter is asked for with its own flag.
constexpr tDWORD kFormatterFlag = 2;

enum Entry { kImport, kExport, kCompare, kFind, kSearchSet, kFoldCase, kUpperCase, kFormatter, kEntries };

// Filled on first use without a lock: threads that race resolve and store the same address, and
// the address is all they share.
std::atomic<QlFunction> g_cells[kEntries];

template <class F>
F Resolved(Entry entry, tDWORD kind, tDWORD id, tDWORD flag = 0) noexcept {
  QlFunction function = g_cells[entry].load(std::memory_order_relaxed);
  if (function == nullptr) {
    IQuindleRoot* const root = g_QuindleRoot;
    if (root == nullptr) return nullptr;
    root->ResolveExport(&function, kind, id, flag);
    if (function == nullptr) return nullptr;
    g_cells[entry].store(function, std::memory_order_relaxed);
  }
  return reinterpret_cast<F>(function);
}

}  // namespace

QlStringImportFunction Import() noexcept {
  return Resolved<QlStringImportFunction>(kImport, quindle::kExportKindStrings, quindle::kExportStringImport);
}
QlStringExportFunction Export() noexcept {
  return Resolved<QlStringExportFunction>(kExport, quindle::kExportKindStrings, quindle::kExportStringExport);
}
QlStringCompareFunction Compare() noexcept {
  return Resolved<QlStringCompareFunction>(kCompare, quindle::kExportKindStrings, quindle::kExportStringCompare);
}
QlStringFindFunction Find() noexcept {
  return Resolved<QlStringFindFunction>(kFind, quindle::kExportKindStrings, quindle::kExportStringFind);
}
QlStringSearchSetFunction SearchSet() noexcept {
  return Resolved<QlStringSearchSetFunction>(kSearchSet, quindle::kExportKindStrings,
                                             quindle::kExportStringSearchSet);
}
QlStringCaseFunction FoldCase() noexcept {
  return Resolved<QlStringCaseFunction>(kFoldCase, quindle::kExportKindStrings, quindle::kExportStringFoldCase);
}
QlStringCaseFunction UpperCase() noexcept {
  return Resolved<QlStringCaseFunction>(kUpperCase, quindle::kExportKindStrings, quindle::kExportStringUpperCase);
}
QlFormatFunction Formatter() noexcept {
  return Resolved<QlFormatFunction>(kFormatter, quindle::kExportKindCore, quindle::kExportFormat, kFormatterFlag);
}

}  // namespace product::strings

void ResetStringServiceEntries() noexcept {
  for (auto& cell : product::strings::g_cells) cell.store(nullptr, std::memory_order_relaxed);
}
