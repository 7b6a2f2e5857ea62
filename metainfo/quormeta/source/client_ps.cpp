/*
 * Carries calls on eight client interfaces across a remoting connection. A proxy method hands its
 * arguments to Call with a method index, and on the other side the stub's Dispatch takes the index
 * out of the descriptor and has InvokeMethod run the matching method of the target. Both ends name
 * the same argument set, a tuple of parameter forms, so that what one packs the other can unpack.
 * The code keeps no state between calls. Since the index and the argument set of a method are
 * stated twice, once in the proxy and once in the stub, the two places have to change together.
 */
#include "client_ps.h"

#include "ps_arguments.h"

namespace quor_service {
namespace {

using namespace quormeta::ps;
using uvo::result_t;
using uvo::remoting::IConnection;
using uvo::remoting::MethodDescriptor;
using uvo::remoting::OutPacket;
using uvo::rope_v1::ChunkNode;
using uvo::types::string_t;
using uvo::types::u16string_t;
using uvo::types::vector_t;

// The part of a method id that selects the method. Each Dispatch masks with it before comparing,
// so bits outside the mask never change which case runs, while InvokeMethod and MethodNotFound
// still get the descriptor with the whole id.
constexpr std::uint16_t kIndexMask = uvo::remoting::kMethodIndexMask;

// Argument sets; methods with the same parameter forms share one.
using ServiceInfoSignature = Tuple2<OutRecord<QuorServiceInfo>>;
using CredentialsSignature = Tuple3<InString, InString>;
using CreateSessionSignature = Tuple4<InString, InString, OutInterface<IQuorClientSession>>;
using SessionSignature = Tuple2<OutInterface<IQuorClientSession>>;
using CookieSessionSignature = Tuple3<InString, OutInterface<IQuorClientSession>>;
using StatisticsSignature = Tuple2<OutRecordPtr<QuorClientStatistics>>;
using AccountInfoSignature = Tuple3<InString, OutRecord<QuorAccountInfo>>;
using CreateBoardSignature = Tuple3<InWideString, InUInt32>;
using WriteBoardSignature = Tuple4<InWideString, InRecord<QuorQuery>, InRecords<QuorBoardRecord>>;
using ReadBoardSignature = Tuple4<InWideString, InRecord<QuorQuery>, OutRecords<QuorBoardRecord>>;
using DeleteBoardSignature = Tuple4<InWideString, InRecord<QuorQuery>, OutWideStrings>;
using TextSignature = Tuple2<OutString>;
using ClientSignature = Tuple2<OutInterface<IQuorClient>>;
using DateSignature = Tuple2<OutDateTime>;
using CertificateSignature = Tuple2<OutRecord<QuorGeneratedCertificateInfo>>;
// In these aliases the number in the tuple's name is one above the count of forms listed: Tuple2
// for one argument, as here, up to Tuple4 for three. This one is a template because session
// methods 5 to 10 have the same shape and differ only in the interface type.
template <class Service>
using ServiceSignature = Tuple2<OutInterface<Service>>;

// The session's two text getters share one handler; the dispatcher picks the method.
template <result_t (IQuorClientSession::*Getter)(string_t&)>
result_t CallTextGetter(IQuorClientSession* target, string_t* text) {
  // The text slot arrives as a pointer while the interface takes a reference, so it must point to
  // a string. With the getter as a template argument, every instantiation has the same plain
  // function type, and both text methods fit TextSignature.
  return (target->*Getter)(*text);
}

// The session's service getters differ only in the interface they hand out.
template <class Service, result_t (IQuorClientSession::*Getter)(Service**)>
result_t CallServiceGetter(IQuorClientSession* target, Service** service) {
  // The double pointer goes through untouched, so the method itself fills the caller's slot.
  // Service has to agree with the getter's parameter: pairing IQuorTagsService with
  // GetBoardService does not compile.
  return (target->*Getter)(service);
}

}  // namespace

// IQuorClient.

namespace IQuorClient_PSDeclarations {

result_t IQuorClient_Proxy::GetServiceInfo(QuorServiceInfo& info) {
  return Call<ServiceInfoSignature>(0, info);
}
result_t IQuorClient_Proxy::CreateSession(const string_t& login, const string_t& password,
                                          IQuorClientSession** session) {
  // The arguments follow the order of the forms: two strings in, one interface out. Login and
  // password have the same form, so swapping them would still compile.
  return Call<CreateSessionSignature>(1, login, password, session);
}
result_t IQuorClient_Proxy::CreateDomainSession(IQuorClientSession** session) {
  // The same argument set serves IQuorClientService::GetSession under index 0. Indexes are counted
  // per interface, so the two do not clash.
  return Call<SessionSignature>(2, session);
}
result_t IQuorClient_Proxy::CreateCookieSession(const string_t& sessionId, IQuorClientSession** session) {
  return Call<CookieSessionSignature>(3, sessionId, session);
}

// Runs one incoming call and returns what InvokeMethod answers. For example, CreateCookieSession
// is sent with index 3, which leads to case 3, unpacking by CookieSessionSignature and a call of
// CreateCookieSession on the target. As the method is noexcept, an exception that got out of it
// would end the process through std::terminate.
result_t IQuorClient_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request, OutPacket& reply,
                                    IConnection* connection) noexcept {
  switch (descriptor.methodId & kIndexMask) {
    case 0:
      // The unary plus turns the lambda into a plain function pointer. That works only without
      // captures, and none is needed because the object comes in as the target argument.
      return InvokeMethod<ServiceInfoSignature>(
          descriptor, 0, +[](Interface* target, QuorServiceInfo& info) { return target->GetServiceInfo(info); },
          request, reply, connection);
    case 1:
      return InvokeMethod<CreateSessionSignature>(
          descriptor, 0,
          +[](Interface* target, const string_t& login, const string_t& password, IQuorClientSession** session) {
            return target->CreateSession(login, password, session);
          },
          request, reply, connection);
    case 2:
      return InvokeMethod<SessionSignature>(
          descriptor, 0,
          +[](Interface* target, IQuorClientSession** session) { return target->CreateDomainSession(session); },
          request, reply, connection);
    case 3:
      return InvokeMethod<CookieSessionSignature>(
          descriptor, 0,
          +[](Interface* target, const string_t& sessionId, IQuorClientSession** session) {
            return target->CreateCookieSession(sessionId, session);
          },
          request, reply, connection);
    default:
      // Reached by an index of 4 or more. MethodNotFound gets the reply as well as the request,
      // and its result becomes the result of the dispatch.
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

}  // namespace IQuorClient_PSDeclarations

// IQuorClientConstruct.

namespace IQuorClientConstruct_PSDeclarations {

result_t IQuorClientConstruct_Proxy::Construct(const QuorClientSettings* settings) {
  // The pointer is handed on without a null test, so the treatment of a null one is left to the
  // form in SettingsSignature and to the target.
  return Call<SettingsSignature>(0, settings);
}

result_t IQuorClientConstruct_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request, OutPacket& reply,
                                             IConnection* connection) noexcept {
  // With a single method, one comparison with 0 takes the place of the switch, and any other index
  // falls through to MethodNotFound. A second method would need its own index both here and in the
  // proxy.
  if ((descriptor.methodId & kIndexMask) == 0)
    return InvokeMethod<SettingsSignature>(
        descriptor, 0,
        +[](Interface* target, const QuorClientSettings* settings) { return target->Construct(settings); }, request,
        reply, connection);
  return MethodNotFound(descriptor, request, reply, connection);
}

}  // namespace IQuorClientConstruct_PSDeclarations

// IQuorClientStatistics.

namespace IQuorClientStatistics_PSDeclarations {

result_t IQuorClientStatistics_Proxy::GetStatistics(QuorClientStatistics* statistics) {
  // The parameter is already a pointer, which OutRecordPtr takes as it stands; GetServiceInfo has
  // a reference and so uses OutRecord. The handler in the stub has the matching pointer parameter.
  return Call<StatisticsSignature>(0, statistics);
}

result_t IQuorClientStatistics_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request, OutPacket& reply,
                                              IConnection* connection) noexcept {
  if ((descriptor.methodId & kIndexMask) == 0)
    return InvokeMethod<StatisticsSignature>(
        descriptor, 0,
        +[](Interface* target, QuorClientStatistics* statistics) { return target->GetStatistics(statistics); }, request,
        reply, connection);
  return MethodNotFound(descriptor, request, reply, connection);
}

}  // namespace IQuorClientStatistics_PSDeclarations

// IQuorAccountService.

namespace IQuorAccountService_PSDeclarations {

result_t IQuorAccountService_Proxy::CheckCredentials(const string_t& login, const string_t& password) {
  // There is no output form: the outcome of the check comes back only as the result code.
  return Call<CredentialsSignature>(0, login, password);
}
result_t IQuorAccountService_Proxy::GetAccountInfo(const string_t& login, QuorAccountInfo& info) {
  // One argument goes in and one comes back. The direction is part of the form, InString against
  // OutRecord, and not of the order.
  return Call<AccountInfoSignature>(1, login, info);
}

// Serves two independent calls. Nothing here remembers a successful CheckCredentials, so
// GetAccountInfo can be dispatched without one before it.
result_t IQuorAccountService_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request, OutPacket& reply,
                                            IConnection* connection) noexcept {
  switch (descriptor.methodId & kIndexMask) {
    case 0:
      return InvokeMethod<CredentialsSignature>(
          descriptor, 0,
          +[](Interface* target, const string_t& login, const string_t& password) {
            return target->CheckCredentials(login, password);
          },
          request, reply, connection);
    case 1:
      return InvokeMethod<AccountInfoSignature>(
          descriptor, 0,
          +[](Interface* target, const string_t& login, QuorAccountInfo& info) {
            return target->GetAccountInfo(login, info);
          },
          request, reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

}  // namespace IQuorAccountService_PSDeclarations

// IQuorBoardService.

namespace IQuorBoardService_PSDeclarations {

result_t IQuorBoardService_Proxy::CreateBoard(const u16string_t& boardName, std::uint32_t timeOut) {
  // The time-out is passed as a bare 32-bit number; neither its range nor its unit is checked or
  // converted on the way.
  return Call<CreateBoardSignature>(0, boardName, timeOut);
}
result_t IQuorBoardService_Proxy::WriteBoardData(const u16string_t& boardName, const QuorQuery& query,
                                                 const vector_t<QuorBoardRecord>& items) {
  // The records are input here and go by const reference, unlike the same vector type in
  // ReadBoardData, which is output and goes by address.
  return Call<WriteBoardSignature>(1, boardName, query, items);
}
result_t IQuorBoardService_Proxy::ReadBoardData(const u16string_t& boardName, const QuorQuery& query,
                                                vector_t<QuorBoardRecord>& items) {
  // OutRecords takes a pointer to the vector, hence the address; the handler in the stub undoes it
  // with *items.
  return Call<ReadBoardSignature>(2, boardName, query, &items);
}
result_t IQuorBoardService_Proxy::DeleteBoardData(const u16string_t& boardName, const QuorQuery& query,
                                                  vector_t<u16string_t>& keys) {
  // What comes back is a list of UTF-16 strings and not of records, so this method needs its own
  // argument set although it shares the board name and query with reading.
  return Call<DeleteBoardSignature>(3, boardName, query, &keys);
}

// Cases 1 to 3 agree in their first two arguments and part in the third: records in, records out,
// strings out. When an argument of one of them changes, its alias, its proxy method and its
// handler change with it.
result_t IQuorBoardService_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request, OutPacket& reply,
                                          IConnection* connection) noexcept {
  switch (descriptor.methodId & kIndexMask) {
    case 0:
      return InvokeMethod<CreateBoardSignature>(
          descriptor, 0,
          +[](Interface* target, const u16string_t& boardName, const std::uint32_t& timeOut) {
            // InUInt32 gives the handler a const reference to the unpacked number; the interface
            // takes it by value, so it is copied in this call.
            return target->CreateBoard(boardName, timeOut);
          },
          request, reply, connection);
    case 1:
      return InvokeMethod<WriteBoardSignature>(
          descriptor, 0,
          +[](Interface* target, const u16string_t& boardName, const QuorQuery& query,
              const vector_t<QuorBoardRecord>& items) { return target->WriteBoardData(boardName, query, items); },
          request, reply, connection);
    case 2:
      return InvokeMethod<ReadBoardSignature>(
          descriptor, 0,
          +[](Interface* target, const u16string_t& boardName, const QuorQuery& query,
              vector_t<QuorBoardRecord>* items) { return target->ReadBoardData(boardName, query, *items); },
          request, reply, connection);
    case 3:
      return InvokeMethod<DeleteBoardSignature>(
          descriptor, 0,
          +[](Interface* target, const u16string_t& boardName, const QuorQuery& query, vector_t<u16string_t>* keys) {
            // The handler gets the address of the vector to fill, and dereferences it to suit the
            // reference parameter of the interface.
            return target->DeleteBoardData(boardName, query, *keys);
          },
          request, reply, connection);
    default:
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

}  // namespace IQuorBoardService_PSDeclarations

// IQuorClientService.

namespace IQuorClientService_PSDeclarations {

result_t IQuorClientService_Proxy::GetSession(IQuorClientSession** session) {
  return Call<SessionSignature>(0, session);
}

// Index 0 means GetSession here and GetServiceInfo in IQuorClient's stub, so an index has a
// meaning only together with the interface that the stub serves.
result_t IQuorClientService_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request, OutPacket& reply,
                                           IConnection* connection) noexcept {
  if ((descriptor.methodId & kIndexMask) == 0)
    return InvokeMethod<SessionSignature>(
        descriptor, 0, +[](Interface* target, IQuorClientSession** session) { return target->GetSession(session); },
        request, reply, connection);
  return MethodNotFound(descriptor, request, reply, connection);
}

}  // namespace IQuorClientService_PSDeclarations

// IQuorClientSession.

namespace IQuorClientSession_PSDeclarations {

result_t IQuorClientSession_Proxy::GetCurrentUser(string_t& login) {
  // The address makes the reference parameter the pointer that OutString takes; CallTextGetter
  // turns it back into a reference in the stub.
  return Call<TextSignature>(0, &login);
}
result_t IQuorClientSession_Proxy::GetClient(IQuorClient** client) {
  // CreateClient of the factory uses this argument set too, under index 0.
  return Call<ClientSignature>(1, client);
}
result_t IQuorClientSession_Proxy::GetSessionId(string_t& sessionId) {
  return Call<TextSignature>(2, &sessionId);
}
result_t IQuorClientSession_Proxy::GetExpirationDate(std::uint64_t& expiration) {
  // To the interface the date is a plain 64-bit number, but both ends name OutDateTime for it.
  // Changing the form on one end only would leave the two disagreeing about the argument.
  return Call<DateSignature>(3, &expiration);
}
result_t IQuorClientSession_Proxy::GetGeneratedCertificate(QuorGeneratedCertificateInfo& info) {
  return Call<CertificateSignature>(4, info);
}
result_t IQuorClientSession_Proxy::GetBoardService(IQuorBoardService** service) {
  // Methods 5 to 10 each hand out one service interface, and its type is part of the argument set,
  // so the proxy and the stub must name the same type.
  return Call<ServiceSignature<IQuorBoardService>>(5, service);
}
result_t IQuorClientSession_Proxy::GetAccountService(IQuorAccountService** service) {
  return Call<ServiceSignature<IQuorAccountService>>(6, service);
}
result_t IQuorClientSession_Proxy::GetInventoryService(IQuorInventoryService** service) {
  return Call<ServiceSignature<IQuorInventoryService>>(7, service);
}
result_t IQuorClientSession_Proxy::GetTagsService(IQuorTagsService** service) {
  return Call<ServiceSignature<IQuorTagsService>>(8, service);
}
result_t IQuorClientSession_Proxy::GetNsxService(IQuorNsxService** service) {
  return Call<ServiceSignature<IQuorNsxService>>(9, service);
}
result_t IQuorClientSession_Proxy::GetTenantsReportService(tenants::IQuorReportService** service) {
  // Index 10 is the highest in use, so a further method would take 11 and a case of its own.
  // Renumbering an existing one would send the calls of a peer that still has the old number to
  // the wrong method.
  return Call<ServiceSignature<tenants::IQuorReportService>>(10, service);
}

// Eleven methods, 0 to 10. In the two text cases only the getter tells the methods apart, and a
// mix-up compiles: with GetSessionId in case 0, a request for the current user would be answered
// with the session id.
result_t IQuorClientSession_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request, OutPacket& reply,
                                           IConnection* connection) noexcept {
  switch (descriptor.methodId & kIndexMask) {
    case 0:
      return InvokeMethod<TextSignature>(descriptor, 0, &CallTextGetter<&Interface::GetCurrentUser>, request, reply,
                                         connection);
    case 1:
      return InvokeMethod<ClientSignature>(
          descriptor, 0, +[](Interface* target, IQuorClient** client) { return target->GetClient(client); }, request,
          reply, connection);
    case 2:
      return InvokeMethod<TextSignature>(descriptor, 0, &CallTextGetter<&Interface::GetSessionId>, request, reply,
                                         connection);
    case 3:
      return InvokeMethod<DateSignature>(
          descriptor, 0,
          +[](Interface* target, std::uint64_t* expiration) { return target->GetExpirationDate(*expiration); }, request,
          reply, connection);
    case 4:
      return InvokeMethod<CertificateSignature>(
          descriptor, 0,
          +[](Interface* target, QuorGeneratedCertificateInfo& info) { return target->GetGeneratedCertificate(info); },
          request, reply, connection);
    case 5:
      // The service type stands in both the signature and the handler, and the two must be the
      // same; the getter then has to match the handler's type.
      return InvokeMethod<ServiceSignature<IQuorBoardService>>(
          descriptor, 0, &CallServiceGetter<IQuorBoardService, &Interface::GetBoardService>, request, reply,
          connection);
    case 6:
      return InvokeMethod<ServiceSignature<IQuorAccountService>>(
          descriptor, 0, &CallServiceGetter<IQuorAccountService, &Interface::GetAccountService>, request, reply,
          connection);
    case 7:
      return InvokeMethod<ServiceSignature<IQuorInventoryService>>(
          descriptor, 0, &CallServiceGetter<IQuorInventoryService, &Interface::GetInventoryService>, request, reply,
          connection);
    case 8:
      return InvokeMethod<ServiceSignature<IQuorTagsService>>(
          descriptor, 0, &CallServiceGetter<IQuorTagsService, &Interface::GetTagsService>, request, reply, connection);
    case 9:
      return InvokeMethod<ServiceSignature<IQuorNsxService>>(
          descriptor, 0, &CallServiceGetter<IQuorNsxService, &Interface::GetNsxService>, request, reply, connection);
    case 10:
      return InvokeMethod<ServiceSignature<tenants::IQuorReportService>>(
          descriptor, 0, &CallServiceGetter<tenants::IQuorReportService, &Interface::GetTenantsReportService>, request,
          reply, connection);
    default:
      // Reached by an index of 11 or more.
      return MethodNotFound(descriptor, request, reply, connection);
  }
}

}  // namespace IQuorClientSession_PSDeclarations

// IQuorClientFactory.

namespace IQuorClientFactory_PSDeclarations {

result_t IQuorClientFactory_Proxy::CreateClient(IQuorClient** client) {
  return Call<ClientSignature>(0, client);
}

result_t IQuorClientFactory_Stub::Dispatch(MethodDescriptor& descriptor, const ChunkNode* request, OutPacket& reply,
                                           IConnection* connection) noexcept {
  // The only accepted index is 0. The new client leaves through the double pointer that
  // CreateClient fills.
  if ((descriptor.methodId & kIndexMask) == 0)
    return InvokeMethod<ClientSignature>(
        descriptor, 0, +[](Interface* target, IQuorClient** client) { return target->CreateClient(client); }, request,
        reply, connection);
  return MethodNotFound(descriptor, request, reply, connection);
}

}  // namespace IQuorClientFactory_PSDeclarations

}  // namespace quor_service
