/*
 * Asks the plugin's service locator for its tracer. The result is null when there is no locator,
 * so callers test it first.
 */
#include <ui_common/plugin_tracer.h>

#include <gui_runtime/root_trace.h>

#include <component/uvo/rtl/object.h>

namespace product::ui {

uvo::iface_ptr_t<uvo::ITracer> PluginFrameworkTracer() noexcept {
  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  locator.attach(GetPluginServiceLocator());
  uvo::iface_ptr_t<uvo::ITracer> tracer;
  if (locator != nullptr) (void)locator->GetInterface(uvo::ITracer::Iid, 0, tracer.put_void());
  return tracer;
}

}  // namespace product::ui
