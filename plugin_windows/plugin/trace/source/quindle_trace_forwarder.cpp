#include <plugin/quindle_trace_forwarder.h>

QuindleTraceForwarder& QuindleTraceForwarder::Instance() {
  static QuindleTraceForwarder instance;
  return instance;
}

QuindleTraceForwarder::~QuindleTraceForwarder() = default;

void QuindleTraceForwarder::Install(std::uint32_t, uvo::ITracer*) {}

void QuindleTraceForwarder::Remove() noexcept {}

tERROR QuindleTraceForwarder::OnQuindleTrace(const char*, void*, tDWORD) { return 0; }
