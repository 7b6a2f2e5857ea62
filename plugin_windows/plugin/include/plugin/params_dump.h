// A parameter container written into a trace record as an indented tree, one line per value with
// its type.
#pragma once

#include <mostrel/qnpar.h>

#include <component/uvo/trace/trace_stream.h>

namespace plugin {

// The whole tree, from a line break and the unnamed root node. Answers the stream.
uvo::trace::TraceStream& ParamsDumpToText(uvo::trace::TraceStream& stream, QNPAR::Params* params);

// One node (the value may be null) and, for containers and arrays, its children; an empty indent
// marks the root and starts a new line.
void ParamsDumpNode(const char16_t* indent, const char16_t* name, const QNPAR::Value* value, bool isLast,
                    uvo::trace::TraceStream& stream);

}  // namespace plugin
