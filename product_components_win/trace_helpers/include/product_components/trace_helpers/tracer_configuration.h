#pragma once
// The plug-in's trace output: the framework tracer of the host's services module gets its maximum
// level and a chain of channels, head first: the component filter below, the services module's
// formatting channel (default pattern) and its file channel on the trace file. The file then starts
// with the operating-system product line and "Trace level: <level>".

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/iface_wrapper.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/tracer/channel.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>

#include <pal/windows.h>

#include <cstdint>

namespace product::helpers {

// Drops the lines of the remoting ("rmt\t") and kernel ("krn\t") components, matched byte for byte
// at the start of the message text, unless the level is 900 or more; passes everything else on
// unchanged. Its level is set once, before the tracer sees it; Write takes no lock and allocates
// nothing.
class ComponentsFilteringChannelWrapper final : public uvo::detail::IFaceWrapper<uvo::tracer::IChannel> {
 public:
  // Holds a reference to `inner`, which must not be null; the creator takes the first reference.
  explicit ComponentsFilteringChannelWrapper(uvo::tracer::IChannel* inner) noexcept;

  uvo::result_t SetLevel(std::uint32_t level) noexcept;

  // IObject and IChannel only; another id answers eNoInterface and leaves *out alone.
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) noexcept override;
  uvo::result_t Write(const uvo::tracer::TraceRecord* record) noexcept override;

 private:
  ~ComponentsFilteringChannelWrapper() override;

  uvo::iface_ptr_t<uvo::tracer::IChannel> inner_;
  std::uint32_t level_ = 0;
};

// Configures `tracer` (created from class 0x16FAFD30 of `*servicesModule`) as above. 0, or the code
// of the failing step: nothing already done is undone (a failure after the level is set leaves the
// level; one in writing the product line leaves the chain attached).
uvo::result_t ConfigureTracer(uvo::IServiceLocator* locator, uvo::ITracer* tracer, const HMODULE* servicesModule,
                              std::uint32_t maxLevel, const uvo::types::u16string_t& traceFilePath) noexcept;

// The plug-in's tracer: class 0x16FAFD30 of `*servicesModule`, created with `locator` and, when
// tracing is enabled, configured as above (otherwise it has no channel). 0 with the tracer in *out,
// or the failure's code; nothing is thrown.
uvo::result_t CreateTracer(uvo::IServiceLocator* locator, const HMODULE* servicesModule, bool traceEnabled,
                           std::uint32_t traceMaxLevel, const uvo::types::u16string_t& traceFilePath,
                           uvo::ITracer** out) noexcept;

}  // namespace product::helpers
