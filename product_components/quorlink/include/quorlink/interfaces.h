/*
 * Declares the interfaces through which callers reach the service: a factory gives a client, a
 * client opens a session, and a session hands out the objects for boards, accounts, inventory,
 * tags, NSX and reports. Separate interfaces fetch, decode and validate server certificates and
 * gather connection information. Methods return a result code and pass their data through output
 * parameters. Each interface has its own Iid and a protected destructor, so it cannot be deleted
 * through an interface pointer. The order of the virtual methods is part of the binary contract
 * with callers built separately.
 */
#pragma once
// The client's interfaces that other components call, in process or through the client's proxies.

#include <component/uvo/rtl/object.h>
#include <quorlink/records.h>

#include <cstdint>

namespace quor_service {

// Client, session and services refer to each other, so the names must be known before the
// definitions. Incomplete types are enough, as only pointers to them are passed.
struct IQuorClientSession;
struct IQuorBoardService;
struct IQuorAccountService;
struct IQuorInventoryService;
struct IQuorTagsService;
struct IQuorNsxService;
namespace tenants {
// Declared inside its own namespace; declared outside, it would be a different type from the one
// defined below.
struct IQuorReportService;
}

// Login, password and session id are UTF-8.
struct IQuorClient : uvo::IObject {
  // Identifies the interface to callers at run time, so it must be unique and must not change
  // while callers built with the old value exist.
  static constexpr uvo::iid_t Iid = 0x768B8BE0;
  // Belongs to the client and not to a session, so it can be called before anyone logs in.
  virtual uvo::result_t GetServiceInfo(QuorServiceInfo& info) = 0;
  // The three ways to open a session differ only in what identifies the user. They yield the same
  // interface, so later code need not know which was used.
  virtual uvo::result_t CreateSession(const uvo::types::string_t& login, const uvo::types::string_t& password,
                                      IQuorClientSession** session) = 0;
  // Takes no login or password, so the caller has none to supply or keep.
  virtual uvo::result_t CreateDomainSession(IQuorClientSession** session) = 0;
  virtual uvo::result_t CreateCookieSession(const uvo::types::string_t& sessionId, IQuorClientSession** session) = 0;

 protected:
  ~IQuorClient() = default;
};

struct IQuorClientConstruct : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xBB0990FD;
  // Handing over settings is separate from IQuorClient, so code that is given only a client does
  // not see this step.
  virtual uvo::result_t Construct(const QuorClientSettings* settings) = 0;

 protected:
  ~IQuorClientConstruct() = default;
};

struct IQuorClientSettings : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x1717A88E;
  virtual uvo::result_t SetSettings(const QuorClientSettings* settings) = 0;
  // The caller provides the structure to be filled; SetSettings takes it as const and leaves it
  // unchanged.
  virtual uvo::result_t GetSettings(QuorClientSettings* settings) = 0;

 protected:
  ~IQuorClientSettings() = default;
};

struct IQuorClientStatistics : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xFF85678C;
  virtual uvo::result_t GetStatistics(QuorClientStatistics* statistics) = 0;

 protected:
  ~IQuorClientStatistics() = default;
};

struct IQuorClientFactory : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xCB3E1BAA;
  // Takes no settings; those are passed through the interfaces above that accept
  // QuorClientSettings.
  virtual uvo::result_t CreateClient(IQuorClient** client) = 0;

 protected:
  ~IQuorClientFactory() = default;
};

// A session, and the service objects it hands out, serve one thread at a time: they take no lock,
// and a request may renew the session's cookie. Threads that work in parallel each create a session.
struct IQuorClientSession : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xE04CD087;
  virtual uvo::result_t GetCurrentUser(uvo::types::string_t& login) = 0;
  // Lets code that was given only a session reach a client and open further sessions, for instance
  // one for each worker thread.
  virtual uvo::result_t GetClient(IQuorClient** client) = 0;
  virtual uvo::result_t GetSessionId(uvo::types::string_t& sessionId) = 0;
  virtual uvo::result_t GetExpirationDate(std::uint64_t& expiration) = 0;  // framework date-time
  virtual uvo::result_t GetGeneratedCertificate(QuorGeneratedCertificateInfo& info) = 0;
  // Services taken from one session share its limit to one thread: using the board service on one
  // thread while the tags service works on another breaks the rule. Each thread needs services
  // from its own session.
  virtual uvo::result_t GetBoardService(IQuorBoardService** service) = 0;
  virtual uvo::result_t GetAccountService(IQuorAccountService** service) = 0;
  virtual uvo::result_t GetInventoryService(IQuorInventoryService** service) = 0;
  virtual uvo::result_t GetTagsService(IQuorTagsService** service) = 0;
  virtual uvo::result_t GetNsxService(IQuorNsxService** service) = 0;
  virtual uvo::result_t GetTenantsReportService(tenants::IQuorReportService** service) = 0;

 protected:
  ~IQuorClientSession() = default;
};

// Every service object of a session answers it beside its own interface.
struct IQuorClientService : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xD1959F81;
  // Leads from any service object back to its session, and from there to the other services, so a
  // caller need not carry the session along.
  virtual uvo::result_t GetSession(IQuorClientSession** session) = 0;

 protected:
  ~IQuorClientService() = default;
};

struct IQuorBoardService : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xE80ECF98;
  virtual uvo::result_t CreateBoard(const uvo::types::u16string_t& boardName, std::uint32_t timeOut) = 0;
  virtual uvo::result_t WriteBoardData(const uvo::types::u16string_t& boardName, const QuorQuery& query,
                                       const uvo::types::vector_t<QuorBoardRecord>& items) = 0;
  // Differs from WriteBoardData in the direction of items: there it is const input, here it is
  // filled for the caller.
  virtual uvo::result_t ReadBoardData(const uvo::types::u16string_t& boardName, const QuorQuery& query,
                                      uvo::types::vector_t<QuorBoardRecord>& items) = 0;
  // What to delete is given by boardName and query; keys is an output and does not narrow the
  // deletion.
  virtual uvo::result_t DeleteBoardData(const uvo::types::u16string_t& boardName, const QuorQuery& query,
                                        uvo::types::vector_t<uvo::types::u16string_t>& keys) = 0;

 protected:
  ~IQuorBoardService() = default;
};

struct IQuorAccountService : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xDD7645A3;
  // There is no output parameter, so the answer can only be in the result code.
  virtual uvo::result_t CheckCredentials(const uvo::types::string_t& login, const uvo::types::string_t& password) = 0;
  virtual uvo::result_t GetAccountInfo(const uvo::types::string_t& login, QuorAccountInfo& info) = 0;

 protected:
  ~IQuorAccountService() = default;
};

struct IQuorInventoryService : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x2378460A;
  using InventoryList = uvo::types::vector_t<InventoryItem>;
  virtual uvo::result_t GetInfrastructuresList(uvo::types::vector_t<InfrastructureItem>& infrastructures) = 0;
  virtual uvo::result_t FindInfrastructureByUUID(const uvo::types::u16string_t& uuid, InfrastructureItem& item) = 0;
  // The item is not const: the call may change it, so pass one that may be modified and use its
  // contents afterwards.
  virtual uvo::result_t AddInfrastructureItem(InfrastructureItem& item) = 0;
  virtual uvo::result_t RemoveInfrastructureItem(const uvo::types::u16string_t& id) = 0;
  // The three lists have the same type, so swapping them compiles without a warning; keep the
  // order added, modified, removed.
  virtual uvo::result_t GetInventory(const uvo::types::u16string_t& id, InventoryList& addedObjects,
                                     InventoryList& modifiedObjects, InventoryList& removedObjects,
                                     std::int32_t& version) = 0;
  // Here version stands before the lists, while GetInventory has it after them, so the arguments
  // of one call cannot simply be copied to the other.
  virtual uvo::result_t GetInventoryUpdates(const uvo::types::u16string_t& id, std::int32_t& version,
                                            InventoryList& addedObjects, InventoryList& modifiedObjects,
                                            InventoryList& removedObjects) = 0;
  // Both identifiers are strings of the same type, so the compiler does not notice when they are
  // swapped: the infrastructure comes first, then the machine.
  virtual uvo::result_t GetVirtualMachineHostInfo(const uvo::types::u16string_t& infrastructureId,
                                                  const uvo::types::u16string_t& virtualMachineUuid,
                                                  HostInfo& hostInfo) = 0;

 protected:
  ~IQuorInventoryService() = default;
};

struct IQuorTagsService : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xB8F89670;
  virtual uvo::result_t RegisterTag(const uvo::types::u16string_t& infraId, const uvo::types::u16string_t& uuid,
                                    const uvo::types::string_t& threat, std::uint64_t timeStamp) = 0;
  // Names the tag by infrastructure, object and threat without a time, so the caller must keep the
  // three values used in RegisterTag.
  virtual uvo::result_t UnRegisterTag(const uvo::types::u16string_t& infraId, const uvo::types::u16string_t& uuid,
                                      const uvo::types::string_t& threat) = 0;

 protected:
  ~IQuorTagsService() = default;
};

struct IQuorNsxService : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x19B2FF3E;
  // User name and password are UTF-16 here, unlike the login and password of IQuorClient, which
  // are UTF-8; convert them when passing from one to the other.
  virtual uvo::result_t Add(const uvo::types::u16string_t& infraId, const uvo::types::u16string_t& address,
                            const uvo::types::u16string_t& username, const uvo::types::u16string_t& password) = 0;
  // Returns address and user name only: a password given to Add cannot be read back through this
  // interface.
  virtual uvo::result_t Get(const uvo::types::u16string_t& infraId, uvo::types::u16string_t& address,
                            uvo::types::u16string_t& username) = 0;
  // The infrastructure id alone selects what is removed, as it does in Get.
  virtual uvo::result_t Remove(const uvo::types::u16string_t& infraId) = 0;

 protected:
  ~IQuorNsxService() = default;
};

namespace tenants {

struct IQuorReportService : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x2EA616C5;
  // With no output parameter, the yes or no is carried by the result code itself.
  virtual uvo::result_t IsReportsAllowed() = 0;
  virtual uvo::result_t SendPacket(const QuorReportAgentProtectionPacket& packet) = 0;

 protected:
  ~IQuorReportService() = default;
};

}  // namespace tenants

}  // namespace quor_service

namespace uvo {
// Declared only by name, since a pointer to it is all that is needed below; code that calls its
// methods must include its definition.
struct ITaskHandle;
}

namespace quor_service::security {

using QuorCertificateChain = uvo::types::vector_t<QuorCertificateData>;
using QuorCertificateFields = uvo::types::vector_t<QuorCertificateField>;

// Fetches a server's certificate chain without trusting it.
struct IQuorCertificateReceiver : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x5B3DE437;
  // The chain has the type that Validate takes, so it can be passed on directly. Success here says
  // only that the chain was fetched, not that the server may be trusted.
  virtual uvo::result_t GetCertificateChain(const uvo::types::u16string_t& hostAddress, std::uint16_t hostPort,
                                            QuorCertificateChain& chain) = 0;

 protected:
  ~IQuorCertificateReceiver() = default;
};

// Decodes one certificate into numbered fields for display.
struct IQuorCertificateDecoder : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x6D77447D;
  // Takes the bytes of a single certificate, so a chain is decoded with one call for each of its
  // members.
  virtual uvo::result_t Decode(const uvo::types::byte_vector_t& certificate, QuorCertificateFields& fields) = 0;

 protected:
  ~IQuorCertificateDecoder() = default;
};

// Validates a server's chain against a host name.
struct IQuorCertificateValidator : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x5B1586DE;
  // The findings come back in results, apart from the result code, so a caller must look at both
  // before accepting the server.
  virtual uvo::result_t Validate(const uvo::types::u16string_t& hostName, const QuorCertificateChain& chain,
                                 ValidationResults& results) = 0;

 protected:
  ~IQuorCertificateValidator() = default;
};

}  // namespace quor_service::security

namespace quor_service::connection {

// A step of a connection-information request; the values are the request flags that select it.
enum class QuorConnectionInfoRequestType : std::int32_t {
  // Each value is one bit, so steps combine by OR: availability and certificate are 1 + 8 = 9, and
  // all four steps are 15. A further step would have to be 16 to stay distinct.
  ServiceAvailability = 1,
  Credentials = 2,
  DefaultUserPassword = 4,
  ConnectionCertificate = 8,
};

struct IQuorConnectionInfoRequestHandler : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x1D69C837;
  // A result other than 0 stops the processing.
  virtual uvo::result_t OnStepCompleted(QuorConnectionInfoRequestType step, const QuorConnectionInfo& info,
                                        std::int32_t stepResult) = 0;
  // Carries no step or step result, unlike OnStepCompleted, so a handler that needs the outcome of
  // single steps must note it there.
  virtual uvo::result_t OnCompleted(const QuorConnectionInfo& info) = 0;

 protected:
  ~IQuorConnectionInfoRequestHandler() = default;
};

struct IQuorConnectionInfoProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x01A61D26;
  // Gives its answer through info when it returns. The asynchronous form has no such parameter:
  // there the information reaches the caller through the handler.
  virtual uvo::result_t GetConnectionInfo(const QuorConnectionInfoRequest& request, QuorConnectionInfo& info) = 0;
  // The controller is the framework's task handle (0xEF80CE2C) of the worker.
  virtual uvo::result_t GetConnectionInfoAsync(const QuorConnectionInfoRequest& request,
                                               IQuorConnectionInfoRequestHandler* handler,
                                               uvo::ITaskHandle** controller) = 0;

 protected:
  ~IQuorConnectionInfoProvider() = default;
};

}  // namespace quor_service::connection
