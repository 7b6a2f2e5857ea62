// The entry line of the product script nodes.
#pragma once

namespace product::ui {

// The node's qualified name ("product::ui::cNodeIsMask::Exec") at level 800 on the plug-in's
// tracer, when the tracer takes the level.
void TraceNodeEntry(const char* name) noexcept;

}  // namespace product::ui
