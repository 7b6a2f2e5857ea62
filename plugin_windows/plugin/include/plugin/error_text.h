// The text form of a management-server error for traces.
#pragma once

#include <mostrel/qnerr.h>

#include <ostream>

namespace plugin {

// " QNERR::Error { moduleName = ... id = ... errorSubCode ... fileName ... line = ... msg = ... }",
// numbers in the stream's base, absent texts as "(null)". Answers the stream.
std::ostream& FormatErrorText(std::ostream& out, QNERR::Error* error);

}  // namespace plugin
