// The text form of a management-server error for traces.
#pragma once

#include <mostrel/qnerr.h>

#include <cstdint>
#include <ostream>

namespace plugin {

// " QNERR::Error { moduleName = ... id = ... errorSubCode ... fileName ... line = ... msg = ... }",
// numbers in the stream's base, absent texts as "(null)". Answers the stream.
std::ostream& FormatErrorText(std::ostream& out, QNERR::Error* error);

// A caught library error reported to the library's failure log (level 5) under the component's
// name; the catcher's reference is given back.
void ReportLibraryError(QNERR::Error* error, const char16_t* component, const char* file, std::int32_t line);

}  // namespace plugin
