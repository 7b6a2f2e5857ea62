/*
 * Builds the tracer and the channel chain behind it from classes of the services module.
 * CreateTracer makes the tracer and, when tracing is on, passes it to ConfigureTracer, which sets
 * the level, builds the chain from the file end towards the head, attaches the head and then
 * traces the first lines. Each message then meets the component filter, which either swallows it
 * or hands it on to the formatter.
 */
#include <product_components/trace_helpers/tracer_configuration.h>

#include <product_components/trace_helpers/module_object.h>
#include <product_components/trace_helpers/os_product_name.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/file_channels.h>
#include <component/uvo/tracer/pattern_formatter.h>
#include <component/uvo/tracer/tracer_impl.h>

#include <cstring>

namespace product::helpers {
namespace {

// The bound itself is unfiltered: at 899 the two components are dropped, at 900 they pass.
constexpr std::uint32_t kUnfilteredLevel = 900;
// Four bytes each, compared as they are.
constexpr char kFilteredPrefixes[][5] = {"rmt\t", "krn\t"};

}  // namespace

ComponentsFilteringChannelWrapper::ComponentsFilteringChannelWrapper(uvo::tracer::IChannel* inner) noexcept
    : inner_(inner) {}

ComponentsFilteringChannelWrapper::~ComponentsFilteringChannelWrapper() = default;

// A plain write with no synchronisation, so it has to happen before the channel is attached to a
// tracer.
uvo::result_t ComponentsFilteringChannelWrapper::SetLevel(std::uint32_t level) noexcept {
  level_ = level;
  return uvo::sOk;
}

uvo::result_t ComponentsFilteringChannelWrapper::QueryInterface(uvo::iid_t iid, void** out) noexcept {
  if (iid != uvo::IObject::Iid && iid != uvo::tracer::IChannel::Iid) return uvo::eNoInterface;
  // The reference added here belongs to the caller, who has to release it. Both accepted ids get
  // the same pointer.
  AddRef();
  *out = static_cast<uvo::tracer::IChannel*>(this);
  return uvo::sOk;
}

uvo::result_t ComponentsFilteringChannelWrapper::Write(const uvo::tracer::TraceRecord* record) noexcept {
  if (level_ < kUnfilteredLevel) {
    // The text is a range of two pointers, so its length has to be known before four bytes are
    // compared; a text of just "rmt" is too short to match and passes on.
    const std::size_t length = static_cast<std::size_t>(record->textEnd - record->textBegin);
    for (const char* prefix : kFilteredPrefixes) {
      // A dropped line answers success, so the caller cannot tell it from a written one. Below 900
      // "rmt\tcall" stops here, while "rmtcall" goes on.
      if (length >= 4 && std::memcmp(record->textBegin, prefix, 4) == 0) return uvo::sOk;
    }
  }
  return inner_->Write(record);
}

uvo::result_t ConfigureTracer(uvo::IServiceLocator* locator, uvo::ITracer* tracer, const HMODULE* servicesModule,
                              std::uint32_t maxLevel, const uvo::types::u16string_t& traceFilePath) noexcept {
  return uvo::Guarded([&] {
    // The tracer is configured through a second interface of the same object; a tracer without it
    // fails here, before anything is changed.
    uvo::iface_ptr_t<uvo::tracer::ITracerControl> control;
    UVO_CHECK_RESULT(tracer->QueryInterface(uvo::tracer::ITracerControl::Iid, control.put_void()));
    UVO_CHECK_RESULT(control->SetLevel(maxLevel));

    uvo::iface_ptr_t<uvo::tracer::IFileChannelFactory> files;
    UVO_CHECK_RESULT(CreateModuleObject(*servicesModule, locator, uvo::trace::kFileChannelClassId,
                                        uvo::tracer::IFileChannelFactory::Iid, files.put_void()));
    uvo::iface_ptr_t<uvo::tracer::IChannel> file;
    // The file channel is the tail of the chain and must exist before the formatter can be pointed
    // at it.
    UVO_CHECK_RESULT(files->CreateChannel(traceFilePath.c_str(), file.put()));

    uvo::iface_ptr_t<uvo::tracer::IChannel> formatter;
    UVO_CHECK_RESULT(CreateModuleObject(*servicesModule, locator, uvo::trace::kPatternFormatterClassId,
                                        uvo::tracer::IChannel::Iid, formatter.put_void()));
    uvo::iface_ptr_t<uvo::tracer::IPatternFormatter> formatting;
    UVO_CHECK_RESULT(formatter->QueryInterface(uvo::tracer::IPatternFormatter::Iid, formatting.put_void()));
    UVO_CHECK_RESULT(formatting->SetChannel(file.get()));

    uvo::iface_ptr_t<ComponentsFilteringChannelWrapper> wrapper(new ComponentsFilteringChannelWrapper(formatter.get()));
    // Gives the filter the same limit as the tracer, so one setting decides both what is traced
    // and whether the two components are dropped.
    wrapper->SetLevel(maxLevel);
    uvo::iface_ptr_t<uvo::tracer::IChannel> head;
    if (UVO_FAILED(wrapper->QueryInterface(uvo::tracer::IChannel::Iid, head.put_void())))
      throw uvo::BadQueryInterfaceException(uvo::tracer::IChannel::Iid, UVO_SOURCE_FILE, __LINE__);
    // Attached only when the whole chain stands, so the tracer never writes into a half-built one.
    UVO_CHECK_RESULT(control->SetChannel(head.get()));

    // Has to follow the attachment, since these lines travel through the new chain to the file.
    UVO_CHECK_RESULT(TraceOsProductName(tracer));
    UVO_TRACE(tracer, uvo::trace::LevelImportant, "Trace level: " << maxLevel);
    return uvo::sOk;
  });
}

uvo::result_t CreateTracer(uvo::IServiceLocator* locator, const HMODULE* servicesModule, bool traceEnabled,
                           std::uint32_t traceMaxLevel, const uvo::types::u16string_t& traceFilePath,
                           uvo::ITracer** out) noexcept {
  return uvo::Guarded([&] {
    UVO_CHECK(out != nullptr);
    uvo::iface_ptr_t<uvo::ITracer> tracer;
    UVO_CHECK_RESULT(CreateModuleObject(*servicesModule, locator, uvo::trace::kTracerClassId, uvo::ITracer::Iid,
                                        tracer.put_void()));
    if (traceEnabled)
      UVO_CHECK_RESULT(ConfigureTracer(locator, tracer.get(), servicesModule, traceMaxLevel, traceFilePath));
    // The last step that counts: if creation or configuration fails, *out is not written and the
    // local pointer releases the tracer.
    tracer.CopyTo(out);
    return uvo::sOk;
  });
}

}  // namespace product::helpers
