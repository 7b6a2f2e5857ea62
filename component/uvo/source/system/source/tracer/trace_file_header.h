#pragma once
// The header block that opens every trace file and the footer line that closes it.

#include <component/uvo/rtl/result.h>
#include <component/uvo/types/basic_string.h>

#include <cstddef>

namespace uvo::trace {

class MappedFileWriter;

// The header block with the current time and process id; `text` (length 0 for none) is its
// own line after the first one. Throws std::bad_alloc.
types::string_t BuildTraceFileHeader(const char* text, std::size_t length);
// "End of trace file, local time: ..." with its line end. Throws std::bad_alloc.
types::string_t BuildTraceFileFooter();
// The footer's length, computed once per process.
std::size_t TraceFileFooterLength();

// Build the text and append it through the writer: the writer's result, or eOutOfMemory when
// the text could not be built.
result_t WriteTraceFileHeader(MappedFileWriter& writer, const char* text, std::size_t length) noexcept;
result_t WriteTraceFileFooter(MappedFileWriter& writer) noexcept;

}  // namespace uvo::trace
