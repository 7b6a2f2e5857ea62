/*
 * Declares the two halves of remote calls for each agent-report interface, and the map and factory
 * that give them out. In the caller's process a proxy stands in for the object and turns a method
 * call into a request; in the object's process a stub receives that request in Dispatch and calls
 * the object. A method added to an interface needs an override in its proxy and a branch in its
 * stub.
 */
#pragma once
// The module's PS map: proxies and stubs of the agent-report interfaces.

#include <ventrel/report_interfaces.h>

#include <component/uvo/util/rtl_impl/remote/argument_abstraction.h>
#include <component/uvo/util/rtl_impl/remote/proxy_object.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>

namespace product::agent_reports {

// Rows in lookup order: IEventsProvider, ISystemEventLog.
extern const uvo::remoting::detail::PSMap proxy_factory_AgentReportsPSMap;

using AgentReportsPSFactory = uvo::remoting::detail::ProxyStubStaticFactory<proxy_factory_AgentReportsPSMap>;

namespace IEventsProvider_PSDeclarations {

// Implements the interface itself, so callers use it like the real object.
class IEventsProvider_Proxy : public uvo::remoting::detail::ProxyImpl<IEventsProvider> {
 public:
  uvo::result_t GetEvents(std::uint32_t first, std::uint8_t second, Events& events) override;
};

// Dispatch is noexcept, so an exception that escaped it would end the process.
class IEventsProvider_Stub : public uvo::remoting::StubBase6<IEventsProvider> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IEventsProvider_PSDeclarations

namespace ISystemEventLog_PSDeclarations {

class ISystemEventLog_Proxy : public uvo::remoting::detail::ProxyImpl<ISystemEventLog> {
 public:
  uvo::result_t WriteEvent(event_severity::Enum severity, const uvo::types::u16string_t& text) override;
};

class ISystemEventLog_Stub : public uvo::remoting::StubBase6<ISystemEventLog> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace ISystemEventLog_PSDeclarations

}  // namespace product::agent_reports
