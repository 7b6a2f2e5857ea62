// The root's string service and formatter, resolved into process-wide cells on first use.
#pragma once

#include <quindle/exports.h>

namespace product::strings {

// The function, or null without a root or when the root does not export it.
QlStringImportFunction Import() noexcept;
QlStringExportFunction Export() noexcept;
QlStringCompareFunction Compare() noexcept;
QlStringFindFunction Find() noexcept;
QlStringSearchSetFunction SearchSet() noexcept;
QlStringCaseFunction FoldCase() noexcept;
QlStringCaseFunction UpperCase() noexcept;
QlFormatFunction Formatter() noexcept;

}  // namespace product::strings
