// Requests as a connection hands them to the stubs of the client's PS map: byte 0 picks the row
// (its value modulo 18) and whether the connection exchanges null flags (bit 7), bytes 1-2 the
// method id, the rest is the request. Whatever the bytes, the stub answers a code and leaves no
// reference or memory behind.
#include "client_ps_map.h"

#include <quorlink/interfaces.h>
#include <quormeta/client_records.h>

#include "support/stack_object.h"
#include "support/stub_fuzz_services.h"

#include <cstdint>

namespace {

using namespace uvo;
using namespace uvo::remoting;
using namespace quor_service;
using uvo::test::Require;
using uvo::types::string_t;
using uvo::types::u16string_t;
using uvo::types::vector_t;

// Behind all eighteen interfaces. It hands itself out wherever an object is asked for and keeps
// nothing it is given.
class Client final
    : public uvo::test::StackObject<IQuorClient, IQuorClientSettings, IQuorClientConstruct, IQuorClientStatistics,
                                    IQuorAccountService, IQuorBoardService, IQuorInventoryService, IQuorTagsService,
                                    IQuorNsxService, IQuorClientService, IQuorClientSession, IQuorClientFactory,
                                    security::IQuorCertificateReceiver, security::IQuorCertificateDecoder,
                                    security::IQuorCertificateValidator, connection::IQuorConnectionInfoProvider,
                                    connection::IQuorConnectionInfoRequestHandler, tenants::IQuorReportService> {
 public:

  // Adds a default entry so that the answer carries a list with an element in it, not only an
  // empty one.
  result_t GetServiceInfo(QuorServiceInfo& info) override {
    info.supportedApi.push_back(QuorApiInfo{});
    return sOk;
  }
  // The credentials are ignored, so any login gives a session and every such call puts an
  // interface pointer in the answer.
  result_t CreateSession(const string_t&, const string_t&, IQuorClientSession** session) override {
    return Hand<IQuorClientSession>(session);
  }
  result_t CreateDomainSession(IQuorClientSession** session) override { return Hand<IQuorClientSession>(session); }
  result_t CreateCookieSession(const string_t&, IQuorClientSession** session) override {
    return Hand<IQuorClientSession>(session);
  }
  // Settings come by pointer here and may be null, unlike the arguments passed by reference, so
  // the call is refused before anything reads them.
  result_t SetSettings(const QuorClientSettings* settings) override { return settings ? sOk : eInvalidArgument; }
  result_t GetSettings(QuorClientSettings* settings) override {
    if (settings == nullptr) return eInvalidArgument;
    settings->servicePort = 1;
    return sOk;
  }
  result_t Construct(const QuorClientSettings* settings) override { return settings ? sOk : eInvalidArgument; }
  result_t GetStatistics(QuorClientStatistics* statistics) override { return statistics ? sOk : eInvalidArgument; }
  result_t CheckCredentials(const string_t&, const string_t&) override { return sOk; }
  // The answer depends on the request, so both an empty and a filled string get returned.
  result_t GetAccountInfo(const string_t& login, QuorAccountInfo& info) override {
    info.role = login.empty() ? u"" : u"user";
    return sOk;
  }
  result_t CreateBoard(const u16string_t&, std::uint32_t) override { return sOk; }
  result_t WriteBoardData(const u16string_t&, const QuorQuery&, const vector_t<QuorBoardRecord>&) override {
    return sOk;
  }
  // The number of records follows the request but stays between 0 and 2: five parameters give 5 %
  // 3 = 2 records. This varies the answer without letting its size grow with the input.
  result_t ReadBoardData(const u16string_t&, const QuorQuery& query, vector_t<QuorBoardRecord>& items) override {
    items.resize(query.parameters.size() % 3);
    return sOk;
  }
  // Sends the board name back as a key, so text from the request also passes through the answer.
  result_t DeleteBoardData(const u16string_t& name, const QuorQuery&, vector_t<u16string_t>& keys) override {
    keys.push_back(name);
    return sOk;
  }
  result_t GetInfrastructuresList(vector_t<InfrastructureItem>& infrastructures) override {
    infrastructures.push_back(InfrastructureItem{});
    return sOk;
  }
  result_t FindInfrastructureByUUID(const u16string_t&, InfrastructureItem&) override { return sOk; }
  result_t AddInfrastructureItem(InfrastructureItem&) override { return sOk; }
  result_t RemoveInfrastructureItem(const u16string_t&) override { return sOk; }
  // Empties the list of added items and leaves the other two as they were passed in.
  result_t GetInventory(const u16string_t&, InventoryList& added, InventoryList&, InventoryList&,
                        std::int32_t& version) override {
    added.clear();
    ++version;
    return sOk;
  }
  // The counterpart of GetInventory: here a list gains an element instead of being emptied.
  result_t GetInventoryUpdates(const u16string_t&, std::int32_t& version, InventoryList&, InventoryList& modified,
                               InventoryList&) override {
    modified.push_back(InventoryItem{});
    ++version;
    return sOk;
  }
  result_t GetVirtualMachineHostInfo(const u16string_t&, const u16string_t&, HostInfo&) override { return sOk; }
  result_t RegisterTag(const u16string_t&, const u16string_t&, const string_t&, std::uint64_t) override { return sOk; }
  result_t UnRegisterTag(const u16string_t&, const u16string_t&, const string_t&) override { return sOk; }
  result_t Add(const u16string_t&, const u16string_t&, const u16string_t&, const u16string_t&) override { return sOk; }
  // Appends to the address instead of setting it, so whatever the string held on entry stays in
  // the answer, while the username is always emptied.
  result_t Get(const u16string_t&, u16string_t& address, u16string_t& username) override {
    address += u"a";
    username.clear();
    return sOk;
  }
  result_t Remove(const u16string_t&) override { return sOk; }
  result_t GetSession(IQuorClientSession** session) override { return Hand<IQuorClientSession>(session); }
  result_t GetCurrentUser(string_t& login) override {
    login = "user";
    return sOk;
  }
  result_t GetClient(IQuorClient** client) override { return Hand<IQuorClient>(client); }
  result_t GetSessionId(string_t& sessionId) override {
    sessionId = "id";
    return sOk;
  }
  result_t GetExpirationDate(std::uint64_t& expiration) override {
    expiration = 1;
    return sOk;
  }
  result_t GetGeneratedCertificate(QuorGeneratedCertificateInfo&) override { return sOk; }
  result_t GetBoardService(IQuorBoardService** service) override { return Hand<IQuorBoardService>(service); }
  result_t GetAccountService(IQuorAccountService** service) override { return Hand<IQuorAccountService>(service); }
  result_t GetInventoryService(IQuorInventoryService** service) override {
    return Hand<IQuorInventoryService>(service);
  }
  result_t GetTagsService(IQuorTagsService** service) override { return Hand<IQuorTagsService>(service); }
  result_t GetNsxService(IQuorNsxService** service) override { return Hand<IQuorNsxService>(service); }
  result_t GetTenantsReportService(tenants::IQuorReportService** service) override {
    return Hand<tenants::IQuorReportService>(service);
  }
  result_t CreateClient(IQuorClient** client) override { return Hand<IQuorClient>(client); }
  result_t GetCertificateChain(const u16string_t&, std::uint16_t, security::QuorCertificateChain& chain) override {
    chain.push_back(security::QuorCertificateData{});
    return sOk;
  }
  // The bytes are not parsed; only their number counts. Four bytes give 4 % 3 = 1 field and three
  // give none.
  result_t Decode(const uvo::types::byte_vector_t& certificate, security::QuorCertificateFields& fields) override {
    fields.resize(certificate.size() % 3);
    return sOk;
  }
  // The number of results runs from 0 to 3 and need not match the chain: four certificates give 4
  // % 4 = 0 results.
  result_t Validate(const u16string_t&, const security::QuorCertificateChain& chain,
                    security::ValidationResults& results) override {
    results.resize(chain.size() % 4);
    return sOk;
  }
  result_t GetConnectionInfo(const connection::QuorConnectionInfoRequest&, connection::QuorConnectionInfo&) override {
    return sOk;
  }
  // Starts no task, so the controller is set to null when the caller wants one, even if the
  // handler turns out to be missing. The handler is neither called nor stored, so no reference to
  // it has to be taken or given back.
  result_t GetConnectionInfoAsync(const connection::QuorConnectionInfoRequest&,
                                  connection::IQuorConnectionInfoRequestHandler* handler,
                                  uvo::ITaskHandle** controller) override {
    if (controller != nullptr) *controller = nullptr;
    return handler != nullptr ? sOk : eInvalidArgument;
  }
  // Returns a number taken from the request, so the input decides which result code, including an
  // error, the stub has to deal with.
  result_t OnStepCompleted(connection::QuorConnectionInfoRequestType, const connection::QuorConnectionInfo&,
                           std::int32_t stepResult) override {
    return stepResult;
  }
  result_t OnCompleted(const connection::QuorConnectionInfo&) override { return sOk; }
  // Answers sFalse where most methods answer sOk, so another code passes through the stub as well.
  result_t IsReportsAllowed() override { return sFalse; }
  result_t SendPacket(const tenants::QuorReportAgentProtectionPacket&) override { return sOk; }

 private:
  // Each interface is a separate base of the client, so the cast picks the pointer that belongs to
  // I. AddRef gives the receiver a reference of its own, which it must release; the check at the
  // end of each run relies on that.
  template <class I>
  result_t Hand(I** out) {
    if (out == nullptr) return eInvalidArgument;
    *out = static_cast<I*>(this);
    AddRef();
    return sOk;
  }
};

// Registers the client records by id, so that requests and answers containing them can be read and
// written. The client keeps no data of its own, so beyond its reference count it carries nothing
// from one run to the next.
struct Services : uvo::test::PSMapFuzzServices {
  Services() {
    for (const SerObjDescriptor* descriptor : quormeta::ClientRecordDescriptors())
      AddRecord(descriptor->serializationId, descriptor);
  }

  // A plain member, so it lives as long as the services and not as long as someone holds a
  // reference to it.
  Client client;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Three bytes form the header. An input of exactly three is still served, with an empty request.
  if (size < 3) return 0;
  Services& s = uvo::test::SharedFuzzServices<Services>();
  const auto& map = proxy_factory_QuorClientPSMap;
  // Bit 7 is masked off before the row is chosen. With eighteen rows, 0x93 becomes 0x13, which is
  // 19, and 19 % 18 selects row 1, with null flags turned on by the next line.
  const uvo::remoting::detail::PSMapRow& row = map.rows[(data[0] & 0x7F) % map.count];
  const std::uint32_t flags = (data[0] & 0x80) != 0 ? context_flags::NullPointers : 0;
  // The low byte comes first: 0x02 followed by 0x01 gives method 0x0102, or 258. Ids that no
  // method has are passed on as well.
  const std::uint32_t methodId = data[1] | (std::uint32_t{data[2]} << 8);
  // The client is handed over through one fixed interface, whichever row was picked.
  s.Serve(row, flags, static_cast<IQuorClient*>(&s.client), methodId, data + 3, size - 3);
  // Only the client's own reference may remain. Each one that Hand gave out during the call must
  // have been released by now; a single forgotten one would leave the count at 2.
  Require(s.client.RefCount() == 1);
  return 0;
}
