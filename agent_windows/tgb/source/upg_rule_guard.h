// The catch-all of the rules that raise framework checks: what was raised becomes a framework
// result code, traced with the prefix through the plug-in locator's tracer, and is answered as an
// older-framework code.
#pragma once

#include <gui_runtime/root_trace.h>
#include <product/common/quindle_result.h>

#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/tracer/tracer.h>

namespace upgrade {

// The plug-in locator's tracer with a reference of the caller's, or null.
uvo::iface_ptr_t<uvo::ITracer> AcquirePluginTracer() noexcept;

template <class Body>
tERROR GuardedRule(const char* prefix, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    const uvo::iface_ptr_t<uvo::ITracer> tracer = AcquirePluginTracer();
    const uvo::result_t result = uvo::ManageCurrentException(tracer.get(), prefix);
    return QuindleErrorFromUvoResult(result);
  }
}

}  // namespace upgrade
