/*
 * Writes the name passed by a node to the runtime tracer at level 800.
 */
#include <ui_common/node_entry_trace.h>

#include <gui_runtime/loader_tracer.h>

#include <component/uvo/trace/trace_stream.h>

#include <cstdint>

namespace product::ui {

void TraceNodeEntry(const char* name) noexcept {
  constexpr std::uint32_t kEntryLevel = 800;
  UVO_TRACE(GetTracer(), kEntryLevel, name);
}

}  // namespace product::ui
