#include <gui_runtime/loader_tracer.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/tracer/tracer.h>

namespace {

// Never destroyed: the plug-in's loader, a static of another file, removes the tracer from its own
// destructor, which may run after this file's statics are gone. Nothing is held by then.
union LoaderTracerSlot {
  constexpr LoaderTracerSlot() noexcept : tracer() {}
  ~LoaderTracerSlot() {}
  uvo::iface_ptr_t<uvo::ITracer> tracer;
};

constinit LoaderTracerSlot g_loaderTracer;

}  // namespace

uvo::ITracer* GetTracer() { return g_loaderTracer.tracer.get(); }

namespace plugin {

void InstallLoaderTracer(uvo::ITracer* tracer) noexcept { g_loaderTracer.tracer.assign(tracer); }

}  // namespace plugin
