/*
 * Carries calls on the two agent-report interfaces across a process boundary. A proxy method packs
 * its arguments by a signature and sends them with a method index; the stub's Dispatch takes the
 * index from the request, unpacks by the same signature and calls the real object. Both sides must
 * therefore agree on the signature and the index. The map at the end pairs each proxy with its
 * stub for the factory.
 */
#include "report_ps.h"

#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/util/rtl_impl/remote/record_argument.h>

#include <iterator>

namespace product::agent_reports {
namespace {

namespace arg = uvo::remoting::arg;
namespace ser = uvo::ser;
namespace tags = uvo::remoting::tags;
using uvo::result_t;
using uvo::types::u16string_t;

// The caller's record goes with the request as an embedded record, and the object's record
// comes back into it. One that arrives flagged null is refused before the object sees it: the
// method takes a reference.
template <class S>
using InOutRecord = arg::Record<S, tags::InOut, arg::RecordForm::Reference, arg::RecordWire::Embedded>;

using InU32 = arg::InValue<std::uint32_t, ser::kTypeInt32>;
using InU8 = arg::InValue<std::uint8_t, ser::kTypeByte>;
using InSeverity = arg::InValue<event_severity::Enum, ser::kTypeInt32>;
using InWideString = arg::InValue<u16string_t, ser::kTypeWideString>;

using GetEventsSignature = uvo::remoting::Tuple4<InU32, InU8, InOutRecord<Events>>;
using WriteEventSignature = uvo::remoting::Tuple3<InSeverity, InWideString>;

// The severity travels with the 32-bit type code, so an enum of another width would not fit the
// value on the wire.
static_assert(sizeof(event_severity::Enum) == sizeof(std::uint32_t));

// A method id can hold more than the index, so it is masked before it is compared.
constexpr std::uint16_t kIndexMask = uvo::remoting::kMethodIndexMask;

}  // namespace

namespace IEventsProvider_PSDeclarations {

result_t IEventsProvider_Proxy::GetEvents(std::uint32_t first, std::uint8_t second, Events& events) {
  // The 0 is the method's index within the interface and must equal the one that Dispatch tests.
  return Call<GetEventsSignature>(0, first, second, events);
}

result_t IEventsProvider_Stub::Dispatch(uvo::remoting::MethodDescriptor& descriptor,
                                        const uvo::rope_v1::ChunkNode* request, uvo::remoting::OutPacket& reply,
                                        uvo::remoting::IConnection* connection) noexcept {
  // The unary plus turns the captureless lambda into a plain function pointer.
  if ((descriptor.methodId & kIndexMask) == 0)
    return InvokeMethod<GetEventsSignature>(
        descriptor, 0,
        +[](Interface* target, const std::uint32_t& first, const std::uint8_t& second, Events& events) {
          // The object works on the unpacked record, whose content then goes back to the caller.
          return target->GetEvents(first, second, events);
        },
        request, reply, connection);
  // An index beyond the interface's single method ends here.
  return MethodNotFound(descriptor, request, reply, connection);
}

}  // namespace IEventsProvider_PSDeclarations

namespace ISystemEventLog_PSDeclarations {

result_t ISystemEventLog_Proxy::WriteEvent(event_severity::Enum severity, const u16string_t& text) {
  // Both arguments go one way; only the result comes back.
  return Call<WriteEventSignature>(0, severity, text);
}

result_t ISystemEventLog_Stub::Dispatch(uvo::remoting::MethodDescriptor& descriptor,
                                        const uvo::rope_v1::ChunkNode* request, uvo::remoting::OutPacket& reply,
                                        uvo::remoting::IConnection* connection) noexcept {
  if ((descriptor.methodId & kIndexMask) == 0)
    return InvokeMethod<WriteEventSignature>(
        descriptor, 0,
        +[](Interface* target, const event_severity::Enum& severity, const u16string_t& text) {
          return target->WriteEvent(severity, text);
        },
        request, reply, connection);
  return MethodNotFound(descriptor, request, reply, connection);
}

}  // namespace ISystemEventLog_PSDeclarations

namespace {

using uvo::remoting::detail::ProxyStubRow;

// Rows are searched in this order, and each must pair the two halves of one interface.
constexpr uvo::remoting::detail::PSMapRow kAgentReportsRows[] = {
    ProxyStubRow<IEventsProvider_PSDeclarations::IEventsProvider_Proxy,
                 IEventsProvider_PSDeclarations::IEventsProvider_Stub>(),
    ProxyStubRow<ISystemEventLog_PSDeclarations::ISystemEventLog_Proxy,
                 ISystemEventLog_PSDeclarations::ISystemEventLog_Stub>(),
};

}  // namespace

// The extern declaration in the header gives this constant external linkage, which its use as a
// template argument in other sources needs.
const uvo::remoting::detail::PSMap proxy_factory_AgentReportsPSMap{
    kAgentReportsRows, static_cast<std::uint32_t>(std::size(kAgentReportsRows))};

}  // namespace product::agent_reports
