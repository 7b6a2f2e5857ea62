/*
 * Declares a proxy and a stub class for each of ten remote interfaces. A call starts in a proxy
 * method on the calling side, crosses the connection as a request, and arrives in the matching
 * stub's Dispatch, whose reply brings back the result code and the output parameters. The classes
 * add no data of their own to ProxyImpl and StubBase6. Keep it so: the map's test expects one
 * proxy size and one stub size across the eighteen rows, and a field added to one class would
 * break that.
 */
#pragma once
// Proxies and stubs of the client's infrastructure, certificate and connection interfaces. The
// PS map lists them beside the client and session ones; the classes are complete here so that
// the map can size them.

#include <quorlink/interfaces.h>

#include <component/uvo/util/rtl_impl/remote/proxy_object.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>

#include <cstdint>

namespace quor_service {

namespace IQuorInventoryService_PSDeclarations {

// The overrides must match IQuorInventoryService exactly; a changed parameter there stops this
// class from compiling, and the argument forms of the method have to follow it.
class IQuorInventoryService_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorInventoryService> {
 public:
  // A non-const reference marks a parameter that can come back from the target; a const one only
  // goes out.
  uvo::result_t GetInfrastructuresList(uvo::types::vector_t<InfrastructureItem>& infrastructures) override;
  uvo::result_t FindInfrastructureByUUID(const uvo::types::u16string_t& uuid, InfrastructureItem& item) override;
  // Unlike the id in RemoveInfrastructureItem, the item is taken by non-const reference, so the
  // caller must expect its own record to be rewritten by the call.
  uvo::result_t AddInfrastructureItem(InfrastructureItem& item) override;
  uvo::result_t RemoveInfrastructureItem(const uvo::types::u16string_t& id) override;
  // The three lists share one type, so swapping two of them still compiles. Keep the order added,
  // modified, removed in step with the argument forms.
  uvo::result_t GetInventory(const uvo::types::u16string_t& id, InventoryList& addedObjects,
                             InventoryList& modifiedObjects, InventoryList& removedObjects,
                             std::int32_t& version) override;
  // Here version stands before the lists, while GetInventory has it last. The forms follow
  // declaration order, so one method's tuple can't be reused for the other.
  uvo::result_t GetInventoryUpdates(const uvo::types::u16string_t& id, std::int32_t& version,
                                    InventoryList& addedObjects, InventoryList& modifiedObjects,
                                    InventoryList& removedObjects) override;
  // Both keys are UTF-16 strings, so the compiler can't catch an exchange of the infrastructure id
  // and the machine uuid.
  uvo::result_t GetVirtualMachineHostInfo(const uvo::types::u16string_t& infrastructureId,
                                          const uvo::types::u16string_t& virtualMachineUuid,
                                          HostInfo& hostInfo) override;
};

// Serves the interface on the target's side; the base class supplies everything except the choice
// of method.
class IQuorInventoryService_Stub : public uvo::remoting::StubBase6<IQuorInventoryService> {
 protected:
  // Being noexcept, an exception that leaves this function ends the process, so failures have to
  // be turned into result codes inside it.
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorInventoryService_PSDeclarations

namespace IQuorTagsService_PSDeclarations {

class IQuorTagsService_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorTagsService> {
 public:
  // threat is a UTF-8 string between UTF-16 ids, so it needs InString where its neighbours need
  // InWideString.
  uvo::result_t RegisterTag(const uvo::types::u16string_t& infraId, const uvo::types::u16string_t& uuid,
                            const uvo::types::string_t& threat, std::uint64_t timeStamp) override;
  // Takes the same three strings as RegisterTag but no time stamp, so a caller can't choose
  // between two registrations that differ only in time.
  uvo::result_t UnRegisterTag(const uvo::types::u16string_t& infraId, const uvo::types::u16string_t& uuid,
                              const uvo::types::string_t& threat) override;
};

class IQuorTagsService_Stub : public uvo::remoting::StubBase6<IQuorTagsService> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorTagsService_PSDeclarations

namespace IQuorNsxService_PSDeclarations {

class IQuorNsxService_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorNsxService> {
 public:
  // Three neighbouring UTF-16 strings after the id make the order of address, username and
  // password matter on both ends.
  uvo::result_t Add(const uvo::types::u16string_t& infraId, const uvo::types::u16string_t& address,
                    const uvo::types::u16string_t& username, const uvo::types::u16string_t& password) override;
  // Returns the address and the username; there is no parameter through which the password given
  // to Add could come back.
  uvo::result_t Get(const uvo::types::u16string_t& infraId, uvo::types::u16string_t& address,
                    uvo::types::u16string_t& username) override;
  uvo::result_t Remove(const uvo::types::u16string_t& infraId) override;
};

class IQuorNsxService_Stub : public uvo::remoting::StubBase6<IQuorNsxService> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorNsxService_PSDeclarations

namespace IQuorClientSettings_PSDeclarations {

class IQuorClientSettings_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorClientSettings> {
 public:
  // The settings go by pointer, so null is a possible argument. They use the same
  // SettingsSignature as IQuorClientConstruct::Construct, and a change to that form affects both
  // methods.
  uvo::result_t SetSettings(const QuorClientSettings* settings) override;
  // An output pointer sends no content, so the target can know it is null only when null flags
  // travel with the request.
  uvo::result_t GetSettings(QuorClientSettings* settings) override;
};

class IQuorClientSettings_Stub : public uvo::remoting::StubBase6<IQuorClientSettings> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorClientSettings_PSDeclarations

}  // namespace quor_service

namespace quor_service::tenants::IQuorReportService_PSDeclarations {

class IQuorReportService_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorReportService> {
 public:
  // With no output parameter, the answer can only be the result code. Success codes other than sOk
  // must therefore reach the caller unchanged.
  uvo::result_t IsReportsAllowed() override;
  // The packet is taken by reference, which rules out null here, unlike the pointer in
  // SetSettings.
  uvo::result_t SendPacket(const QuorReportAgentProtectionPacket& packet) override;
};

class IQuorReportService_Stub : public uvo::remoting::StubBase6<IQuorReportService> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace quor_service::tenants::IQuorReportService_PSDeclarations

namespace quor_service::connection {

namespace IQuorConnectionInfoProvider_PSDeclarations {

// Offers the same request in two ways: one call that returns the finished info, and one that
// reports to a handler.
class IQuorConnectionInfoProvider_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorConnectionInfoProvider> {
 public:
  uvo::result_t GetConnectionInfo(const QuorConnectionInfoRequest& request, QuorConnectionInfo& info) override;
  // The handler is the caller's object, so its calls run the other way: the provider's side holds
  // the handler's proxy and the caller's side its stub. The controller comes back as an object
  // reference, which the caller has to release.
  uvo::result_t GetConnectionInfoAsync(const QuorConnectionInfoRequest& request,
                                       IQuorConnectionInfoRequestHandler* handler,
                                       uvo::ITaskHandle** controller) override;
};

class IQuorConnectionInfoProvider_Stub : public uvo::remoting::StubBase6<IQuorConnectionInfoProvider> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorConnectionInfoProvider_PSDeclarations

namespace IQuorConnectionInfoRequestHandler_PSDeclarations {

// Needed because GetConnectionInfoAsync passes a handler across the connection; without this pair
// in the map the provider could not call it back.
class IQuorConnectionInfoRequestHandler_Proxy
    : public uvo::remoting::detail::ProxyImpl<IQuorConnectionInfoRequestHandler> {
 public:
  // stepResult is data about the step, separate from the result_t of the callback itself, which
  // tells whether the handler took the call.
  uvo::result_t OnStepCompleted(QuorConnectionInfoRequestType step, const QuorConnectionInfo& info,
                                std::int32_t stepResult) override;
  // Carries no result code, so a handler that needs the outcome of a step must keep what
  // OnStepCompleted gave it.
  uvo::result_t OnCompleted(const QuorConnectionInfo& info) override;
};

class IQuorConnectionInfoRequestHandler_Stub : public uvo::remoting::StubBase6<IQuorConnectionInfoRequestHandler> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorConnectionInfoRequestHandler_PSDeclarations

}  // namespace quor_service::connection

namespace quor_service::security {

namespace IQuorCertificateReceiver_PSDeclarations {

class IQuorCertificateReceiver_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorCertificateReceiver> {
 public:
  // The port is 16 bits wide and needs InUInt16; the 32-bit forms would not match this parameter.
  uvo::result_t GetCertificateChain(const uvo::types::u16string_t& hostAddress, std::uint16_t hostPort,
                                    QuorCertificateChain& chain) override;
};

class IQuorCertificateReceiver_Stub : public uvo::remoting::StubBase6<IQuorCertificateReceiver> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorCertificateReceiver_PSDeclarations

namespace IQuorCertificateDecoder_PSDeclarations {

class IQuorCertificateDecoder_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorCertificateDecoder> {
 public:
  // The certificate is a plain byte vector going out and a record of fields coming back.
  uvo::result_t Decode(const uvo::types::byte_vector_t& certificate, QuorCertificateFields& fields) override;
};

class IQuorCertificateDecoder_Stub : public uvo::remoting::StubBase6<IQuorCertificateDecoder> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorCertificateDecoder_PSDeclarations

namespace IQuorCertificateValidator_PSDeclarations {

class IQuorCertificateValidator_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorCertificateValidator> {
 public:
  // Findings come back in results, apart from the result code, so a caller has to look at both.
  uvo::result_t Validate(const uvo::types::u16string_t& hostName, const QuorCertificateChain& chain,
                         ValidationResults& results) override;
};

class IQuorCertificateValidator_Stub : public uvo::remoting::StubBase6<IQuorCertificateValidator> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorCertificateValidator_PSDeclarations

}  // namespace quor_service::security
