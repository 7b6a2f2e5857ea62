// The plug-in's framework tracer, as the shared components reach it.
#pragma once

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/tracer/tracer.h>

namespace product::ui {

// The tracer of the service locator behind the older framework's root; null without one.
uvo::iface_ptr_t<uvo::ITracer> PluginFrameworkTracer() noexcept;

}  // namespace product::ui
