/*
 * Hands out the runtime's string functions and its formatter as typed pointers. Each accessor
 * passes its own cell, together with the kind and id of the export, to ResolvedExport.
 * ResetStringServiceEntries empties the cells, but a pointer that a caller has already taken is
 * not affected.
 */
#include "string_service.h"

#include "export_cell.h"

#include <product/common/root_client.h>
#include <product/common/wstring.h>

#include <atomic>

namespace product::strings {

namespace {

// The formatter is asked for with its own flag.
constexpr tDWORD kFormatterFlag = 2;

// kEntries gives the size of g_cells, so it has to stay last, and a new entry goes before it.
enum Entry { kImport, kExport, kCompare, kFind, kSearchSet, kFoldCase, kUpperCase, kFormatter, kEntries };

std::atomic<QlFunction> g_cells[kEntries];

template <class F>
F Resolved(Entry entry, tDWORD kind, tDWORD id, tDWORD flag = 0) noexcept {
  // The cast is not checked: the type, entry and id named in an accessor must belong together.
  return reinterpret_cast<F>(ResolvedExport(g_cells[entry], kind, id, flag));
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
  // Each store is atomic, but the cells are not emptied as one step, and the relaxed order makes
  // no other writes visible. A thread that resolves a function meanwhile can find some cells
  // emptied and others not.
  for (auto& cell : product::strings::g_cells) cell.store(nullptr, std::memory_order_relaxed);
}
