/*
 * Declares a proxy and a stub for each of eight interfaces, which together let a caller use an
 * object at the other end of a connection through its ordinary interface. The proxy overrides the
 * interface's methods and sends each as a call by index; the stub overrides only Dispatch, which
 * turns the index back into a method call. Each pair has a namespace of its own, named after the
 * interface. None of the classes declares a data member, and a stub is given the connection with
 * each call.
 */
#pragma once
// Proxies and stubs of the client, session, board and account interfaces. The PS map lists them
// beside the infrastructure ones; the classes are complete here so that the map can size them.

#include <quorlink/interfaces.h>

#include <component/uvo/util/rtl_impl/remote/proxy_object.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>

#include <cstdint>

namespace quor_service {

namespace IQuorClient_PSDeclarations {

// The three ways to create a session differ in what the caller supplies: a login with a password,
// nothing, or an existing session id. Each has its own index, so they are told apart by number and
// not by their arguments.
class IQuorClient_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorClient> {
 public:
  uvo::result_t GetServiceInfo(QuorServiceInfo& info) override;
  uvo::result_t CreateSession(const uvo::types::string_t& login, const uvo::types::string_t& password,
                              IQuorClientSession** session) override;
  uvo::result_t CreateDomainSession(IQuorClientSession** session) override;
  uvo::result_t CreateCookieSession(const uvo::types::string_t& sessionId, IQuorClientSession** session) override;
};

class IQuorClient_Stub : public uvo::remoting::StubBase6<IQuorClient> {
 protected:
  // The descriptor carries the method's index, the request its arguments, and the reply takes what
  // comes back. Failures leave as the result, since the method is noexcept.
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorClient_PSDeclarations

namespace IQuorClientConstruct_PSDeclarations {

class IQuorClientConstruct_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorClientConstruct> {
 public:
  // Takes the settings as a pointer, and the proxy passes it on without testing it for null.
  uvo::result_t Construct(const QuorClientSettings* settings) override;
};

class IQuorClientConstruct_Stub : public uvo::remoting::StubBase6<IQuorClientConstruct> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorClientConstruct_PSDeclarations

namespace IQuorClientStatistics_PSDeclarations {

class IQuorClientStatistics_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorClientStatistics> {
 public:
  // The caller supplies the record to be filled, here by pointer, where other methods such as
  // GetAccountInfo take a reference.
  uvo::result_t GetStatistics(QuorClientStatistics* statistics) override;
};

class IQuorClientStatistics_Stub : public uvo::remoting::StubBase6<IQuorClientStatistics> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorClientStatistics_PSDeclarations

namespace IQuorAccountService_PSDeclarations {

class IQuorAccountService_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorAccountService> {
 public:
  // Answers through its result alone; there is no output argument to look at.
  uvo::result_t CheckCredentials(const uvo::types::string_t& login, const uvo::types::string_t& password) override;
  uvo::result_t GetAccountInfo(const uvo::types::string_t& login, QuorAccountInfo& info) override;
};

class IQuorAccountService_Stub : public uvo::remoting::StubBase6<IQuorAccountService> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorAccountService_PSDeclarations

namespace IQuorBoardService_PSDeclarations {

// Board names and deleted keys are UTF-16 strings, whereas the session and account interfaces use
// string_t for their texts. The two need different parameter forms.
class IQuorBoardService_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorBoardService> {
 public:
  uvo::result_t CreateBoard(const uvo::types::u16string_t& boardName, std::uint32_t timeOut) override;
  uvo::result_t WriteBoardData(const uvo::types::u16string_t& boardName, const QuorQuery& query,
                               const uvo::types::vector_t<QuorBoardRecord>& items) override;
  // The vector is output although its type is the same as in WriteBoardData; only the missing
  // const shows the direction.
  uvo::result_t ReadBoardData(const uvo::types::u16string_t& boardName, const QuorQuery& query,
                              uvo::types::vector_t<QuorBoardRecord>& items) override;
  uvo::result_t DeleteBoardData(const uvo::types::u16string_t& boardName, const QuorQuery& query,
                                uvo::types::vector_t<uvo::types::u16string_t>& keys) override;
};

class IQuorBoardService_Stub : public uvo::remoting::StubBase6<IQuorBoardService> {
 protected:
  // Accepts indexes 0 to 3, in the order in which the proxy declares the methods.
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorBoardService_PSDeclarations

namespace IQuorClientService_PSDeclarations {

class IQuorClientService_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorClientService> {
 public:
  // Has the same argument set as CreateDomainSession of the client interface, but is sent as index
  // 0 of this one.
  uvo::result_t GetSession(IQuorClientSession** session) override;
};

class IQuorClientService_Stub : public uvo::remoting::StubBase6<IQuorClientService> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorClientService_PSDeclarations

namespace IQuorClientSession_PSDeclarations {

// The methods stand in the order of their indexes, 0 to 10, but the indexes are literals in the
// method bodies. Reordering the declarations therefore renumbers nothing, and a new method needs
// its number written out in the proxy and in the stub.
class IQuorClientSession_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorClientSession> {
 public:
  uvo::result_t GetCurrentUser(uvo::types::string_t& login) override;
  uvo::result_t GetClient(IQuorClient** client) override;
  uvo::result_t GetSessionId(uvo::types::string_t& sessionId) override;
  // A plain 64-bit number in the interface, packed in a date form and not as an integer.
  uvo::result_t GetExpirationDate(std::uint64_t& expiration) override;
  uvo::result_t GetGeneratedCertificate(QuorGeneratedCertificateInfo& info) override;
  // From here to the end of the class each method hands out a service through a double pointer, so
  // the stub can serve all six with one handler template.
  uvo::result_t GetBoardService(IQuorBoardService** service) override;
  uvo::result_t GetAccountService(IQuorAccountService** service) override;
  uvo::result_t GetInventoryService(IQuorInventoryService** service) override;
  uvo::result_t GetTagsService(IQuorTagsService** service) override;
  uvo::result_t GetNsxService(IQuorNsxService** service) override;
  uvo::result_t GetTenantsReportService(tenants::IQuorReportService** service) override;
};

class IQuorClientSession_Stub : public uvo::remoting::StubBase6<IQuorClientSession> {
 protected:
  // Dispatch is protected, so outside code cannot call it directly on the stub class.
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorClientSession_PSDeclarations

namespace IQuorClientFactory_PSDeclarations {

class IQuorClientFactory_Proxy : public uvo::remoting::detail::ProxyImpl<IQuorClientFactory> {
 public:
  // Sent as index 0, with the argument set that the session's GetClient uses under index 1.
  uvo::result_t CreateClient(IQuorClient** client) override;
};

class IQuorClientFactory_Stub : public uvo::remoting::StubBase6<IQuorClientFactory> {
 protected:
  uvo::result_t Dispatch(uvo::remoting::MethodDescriptor& descriptor, const uvo::rope_v1::ChunkNode* request,
                         uvo::remoting::OutPacket& reply, uvo::remoting::IConnection* connection) noexcept override;
};

}  // namespace IQuorClientFactory_PSDeclarations

}  // namespace quor_service
