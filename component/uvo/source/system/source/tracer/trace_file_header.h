#pragma once
// The header block that opens every trace file and the footer line that closes it.

#include <component/uvo/types/basic_string.h>

#include <cstddef>

namespace uvo::trace {

// The header block with the current time and process id; `text` (length 0 for none) is its
// own line after the first one. Throws std::bad_alloc.
types::string_t BuildTraceFileHeader(const char* text, std::size_t length);
// "End of trace file, local time: ..." with its line end. Throws std::bad_alloc.
types::string_t BuildTraceFileFooter();
// The footer's length, computed once per process.
std::size_t TraceFileFooterLength();

}  // namespace uvo::trace
