// The catch-all of the rules that raise framework checks: what was raised becomes a framework
// result code, traced with the prefix through the plug-in locator's tracer, and is answered as an
// older-framework code.
#pragma once

#include <gui_runtime/root_trace.h>
#include <platform_infrastructure/quindle_result.h>

#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/tracer/tracer.h>

namespace upgrade {

// The plug-in locator's tracer with a reference of the caller's, or null.
uvo::ITracer* AcquirePluginTracer() noexcept;

template <class Body>
tERROR GuardedRule(const char* prefix, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    uvo::ITracer* const tracer = AcquirePluginTracer();
    const uvo::result_t result = uvo::ManageCurrentException(tracer, prefix);
    if (tracer != nullptr) tracer->Release();
    return QuindleErrorFromUvoResult(result);
  }
}

}  // namespace upgrade
