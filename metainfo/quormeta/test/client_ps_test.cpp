// Proxies and stubs of the client, session, board and account interfaces: every method through
// the loopback transport with real serializers on both ends, the PS map, null flags, returned
// objects, unknown methods, the priority bit and requests a peer may send.

#include "client_ps.h"
#include "client_ps_map.h"
#include "ps_arguments.h"

#include <quorlink/interfaces.h>
#include <quormeta/client_records.h>

#include "ps_rig.h"
#include "remoting/loopback_rig.h"
#include "support/call_journal.h"
#include "support/serializer_services.h"
#include "support/stack_object.h"

#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/util/rtl_impl/remote/call_priority.h>
#include <component/uvo/util/rtl_impl/remote/proxy_object.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace quor_service {
namespace {

using namespace uvo;
using namespace uvo::remoting;
using uvo::remoting::test::Bytes;
using uvo::remoting::test::Concat;
using uvo::remoting::test::EndServices;
using uvo::remoting::test::LittleEndian32;
using uvo::types::string_t;
using uvo::types::u16string_t;
using uvo::types::vector_t;
using quormeta::test::As;
using quormeta::test::MethodCase;
using quormeta::test::Text;
namespace ps = quormeta::ps;
namespace rd = uvo::remoting::detail;

// The session's tags service: another object, of an interface of the infrastructure rows.
class FakeTags final : public uvo::test::StackObject<IQuorTagsService> {
 public:
  // No case calls this method. A call that went to the wrong method would show as eNotImplemented
  // with no line in the journal.
  result_t RegisterTag(const u16string_t&, const u16string_t&, const string_t&, std::uint64_t) override {
    return eNotImplemented;
  }
  result_t UnRegisterTag(const u16string_t& infraId, const u16string_t& uuid, const string_t& threat) override {
    // Goes to this object's own journal, so a test can tell a call that reached the tags object
    // from one that reached the client.
    journal.Add("UnRegisterTag " + Text(infraId) + " " + Text(uuid) + " " + Text(threat));
    return sOk;
  }
  uvo::test::CallJournal journal;
};

// One object behind the eight interfaces; it notes each call with its arguments and answers
// `answer`. Every getter of an object hands out this object itself, or null with `handNull`.
class FakeClient final
    : public uvo::test::StackObject<IQuorClient, IQuorClientConstruct, IQuorClientStatistics, IQuorClientFactory,
                                    IQuorClientSession, IQuorClientService, IQuorBoardService, IQuorAccountService> {
 public:

  // IQuorClient
  result_t GetServiceInfo(QuorServiceInfo& info) override {
    // The name is noted before it is overwritten. A caller's value must not cross for an output,
    // so the expected line is "GetServiceInfo " with nothing after the space.
    Note("GetServiceInfo " + Text(info.serviceName));
    info.serviceName = u"quor";
    info.serviceVersion = u"7.1";
    // Appends instead of assigning, so a caller that gets exactly one entry back knows the list
    // was empty when it arrived.
    info.supportedApi.push_back(QuorApiInfo{u"v2", u"/api/v2"});
    return answer;
  }
  result_t CreateSession(const string_t& login, const string_t& password, IQuorClientSession** session) override {
    // Whether the out pointer arrived null is visible only here, which is why the line gets the
    // suffix " null".
    Note("CreateSession " + Text(login) + " " + Text(password) + (session == nullptr ? " null" : ""));
    return Hand<IQuorClientSession>(session);
  }
  result_t CreateDomainSession(IQuorClientSession** session) override {
    Note(session == nullptr ? "CreateDomainSession null" : "CreateDomainSession");
    return Hand<IQuorClientSession>(session);
  }
  result_t CreateCookieSession(const string_t& sessionId, IQuorClientSession** session) override {
    Note("CreateCookieSession " + Text(sessionId));
    // Read inside the method, on the thread that serves it, so the priority test sees what was in
    // force during the call.
    threadPriority = uvo::remoting::ReadCurrentThreadPriority();
    return Hand<IQuorClientSession>(session);
  }

  // IQuorClientConstruct
  result_t Construct(const QuorClientSettings* settings) override {
    if (settings == nullptr) {
      Note("Construct null");
    } else {
      // Prints a selection of fields of different kinds: strings, the port, both timeouts, the
      // certificate's size and a string in a nested record. A complete line looks like "Construct
      // quor.example:443 100 15000 3 agent".
      Note("Construct " + Text(settings->serviceAddress) + ":" + std::to_string(settings->servicePort) + " " +
           std::to_string(settings->connectionTimeOut) + " " + std::to_string(settings->requestTimeOut) + " " +
           std::to_string(settings->certificate.size()) + " " + Text(settings->userAgent.productName));
    }
    return answer;
  }

  // IQuorClientStatistics
  result_t GetStatistics(QuorClientStatistics* statistics) override {
    Note(statistics == nullptr ? "GetStatistics null" : "GetStatistics");
    if (statistics != nullptr) {
      statistics->lastRequest = u"GET /session";
      // A failure code stored in a record is plain data. It must arrive even when the call itself
      // answers sOk.
      statistics->lastRequestResult = eAccessDenied;
      statistics->lastHttpResponseCode = 403;
      // The two times use the upper 32 bits and differ only in the last digit, so both truncation
      // and an exchange of the fields would be noticed.
      statistics->lastRequestTime = 0x01D9000000000001;
      statistics->sessionCreateTime = 0x01D9000000000002;
    }
    return answer;
  }

  // IQuorClientFactory
  result_t CreateClient(IQuorClient** client) override {
    Note("CreateClient");
    return Hand<IQuorClient>(client);
  }

  // IQuorClientSession
  result_t GetCurrentUser(string_t& login) override {
    // Notes the login as it arrived, which is empty because the parameter is output only, even
    // when the caller's string held text.
    Note("GetCurrentUser " + Text(login));
    login = "alice";
    return answer;
  }
  result_t GetClient(IQuorClient** client) override {
    Note("GetClient");
    return Hand<IQuorClient>(client);
  }
  result_t GetSessionId(string_t& sessionId) override {
    Note("GetSessionId " + Text(sessionId));
    sessionId = "cookie-42";
    return answer;
  }
  result_t GetExpirationDate(std::uint64_t& expiration) override {
    // Prints 0 although the caller starts with 5: the target gets a fresh value, not the caller's.
    Note("GetExpirationDate " + std::to_string(expiration));
    expiration = 0x01DA2B3C4D5E6F70;
    return answer;
  }
  result_t GetGeneratedCertificate(QuorGeneratedCertificateInfo& info) override {
    // The size noted is that of the arriving record, 0, even though the caller's own certificate
    // holds four bytes.
    Note("GetGeneratedCertificate " + std::to_string(info.certificate.size()));
    info.certificate = uvo::types::byte_vector_t({0x30, 0x82, 0x01});
    info.privateKey = uvo::types::byte_vector_t({0x04});
    return answer;
  }
  result_t GetBoardService(IQuorBoardService** service) override {
    Note("GetBoardService");
    return Hand<IQuorBoardService>(service);
  }
  result_t GetAccountService(IQuorAccountService** service) override {
    Note("GetAccountService");
    return Hand<IQuorAccountService>(service);
  }
  // The infrastructure services are other objects; here they are handed out null.
  result_t GetInventoryService(IQuorInventoryService** service) override {
    return HandNone("GetInventoryService", service);
  }
  result_t GetTagsService(IQuorTagsService** service) override {
    Note("GetTagsService");
    // Without null flags the pointer is never null here, even if the caller passed null; with them
    // it can be, so it is checked before the write.
    if (service != nullptr) {
      *service = &tags;
      // The receiver of an object owns one reference and releases it. TearDown expects the count
      // of tags to be back at 1.
      tags.AddRef();
    }
    return answer;
  }
  result_t GetNsxService(IQuorNsxService** service) override { return HandNone("GetNsxService", service); }
  result_t GetTenantsReportService(tenants::IQuorReportService** service) override {
    return HandNone("GetTenantsReportService", service);
  }

  // IQuorClientService
  result_t GetSession(IQuorClientSession** session) override {
    Note("GetSession");
    return Hand<IQuorClientSession>(session);
  }

  // IQuorBoardService
  result_t CreateBoard(const u16string_t& boardName, std::uint32_t timeOut) override {
    // Printed as unsigned on purpose: 0xFFFFFFF0 travels under the same code as signed 32-bit
    // values and has to come out as 4294967280.
    Note("CreateBoard " + Text(boardName) + " " + std::to_string(timeOut));
    return answer;
  }
  result_t WriteBoardData(const u16string_t& boardName, const QuorQuery& query,
                          const vector_t<QuorBoardRecord>& items) override {
    // Query puts a space before each parameter, so none is added here. An empty board name, query
    // and list leave just "WriteBoardData ".
    std::string line = "WriteBoardData " + Text(boardName) + Query(query);
    for (const QuorBoardRecord& item : items)
      line +=
          " " + Text(item.recordKey) + "=" + Text(item.recordValue) + "@" + std::to_string(item.recordTimestamp);
    Note(line);
    return answer;
  }
  result_t ReadBoardData(const u16string_t& boardName, const QuorQuery& query,
                         vector_t<QuorBoardRecord>& items) override {
    // The count is taken before the two records are added, so it shows how many arrived from the
    // caller: 0 for an output vector.
    Note("ReadBoardData " + Text(boardName) + Query(query) + " " + std::to_string(items.size()));
    items.push_back(QuorBoardRecord{u"k1", u"v1", 11});
    items.push_back(QuorBoardRecord{u"k2", u"v2", 12});
    return answer;
  }
  result_t DeleteBoardData(const u16string_t& boardName, const QuorQuery& query, vector_t<u16string_t>& keys) override {
    // keys is an output like the items of ReadBoardData; its size on arrival is noted first and
    // must be 0.
    Note("DeleteBoardData " + Text(boardName) + Query(query) + " " + std::to_string(keys.size()));
    keys.push_back(u"k1");
    return answer;
  }

  // IQuorAccountService
  result_t CheckCredentials(const string_t& login, const string_t& password) override {
    Note("CheckCredentials " + Text(login) + " " + Text(password));
    return answer;
  }
  result_t GetAccountInfo(const string_t& login, QuorAccountInfo& info) override {
    // login is an input and prints its value, while info.login belongs to an output record and
    // prints nothing, giving "GetAccountInfo alice ".
    Note("GetAccountInfo " + Text(login) + " " + Text(info.login));
    info.login = u"alice";
    info.role = u"admin";
    return answer;
  }

  uvo::test::CallJournal journal;
  // Returned after the outputs are filled, whatever its value. This lets a test check that outputs
  // come back with a failing code too.
  result_t answer = sOk;
  bool handNull = false;
  FakeTags tags;
  // The serving thread's priority while CreateCookieSession ran.
  std::atomic<std::int32_t> threadPriority{0};

 private:
  // Each parameter becomes a space, its type, a colon and its value, so type 3 with "agent" gives
  // " 3:agent".
  static std::string Query(const QuorQuery& query) {
    std::string text;
    for (const QuorQueryParameter& parameter : query.parameters)
      text += " " + std::to_string(parameter.type) + ":" + Text(parameter.value);
    return text;
  }
  void Note(std::string line) { journal.Add(std::move(line)); }
  template <class I>
  result_t Hand(I** out) {
    if (out != nullptr) {
      *out = handNull ? nullptr : static_cast<I*>(this);
      if (*out != nullptr) AddRef();
    }
    return answer;
  }
  template <class I>
  result_t HandNone(const char* name, I** out) {
    // Notes just the name, with no mark for a null out pointer, and writes null without touching
    // any reference count.
    Note(name);
    if (out != nullptr) *out = nullptr;
    return answer;
  }
};

// Requests and replies as the calling side writes and reads them, for requests a peer may send
// in place of a proxy's: its own services, the same encoding as the rig's ends.
class Codec {
 public:
  // The locator must hold the allocator and the tracer before the serializer services are built on
  // it, which is why those live in an optional. The client's records are added last, since a
  // record without a registered descriptor could not be encoded. nullFlags has to match the rig,
  // or both ends would disagree about the last four bytes.
  explicit Codec(bool nullFlags) : nullFlags_(nullFlags) {
    end_.locator.Set(IAllocator::Iid, &end_.allocator);
    end_.locator.Set(ITracer::Iid, &end_.tracer);
    serialization_.emplace(end_.locator);
    EXPECT_EQ(serialization_->Status(), sOk);
    EXPECT_EQ(quormeta::test::AddClientRecords(serialization_->MetaInfo()), sOk);
  }
  // The locator holds addresses of members of end_, so a copy would point into the original
  // object.
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;
  ~Codec() {
    // The services go first, so that any block they fail to give back is included in the count
    // below.
    serialization_.reset();
    EXPECT_EQ(end_.allocator.LiveBlocks(), 0);
  }

  // The request record for `Sig` over `args`; the null-flag word follows when flags travel.
  template <class Sig, class... Args>
  Bytes Request(std::uint32_t nullFlags, Args&&... args) {
    // Sig has one more place than the method has parameters, because the result takes one. Tuple1
    // is a method without parameters and Tuple3 a method with two.
    rd::ArgumentsAbstraction6<Sig> call(std::forward<Args>(args)...);
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(call.SerializeToBuffer(Block(), SerializedBuffer{&end_.allocator, &buffer, &size}), sOk);
    // The bytes are copied before the buffer is freed, and it goes back to the allocator that made
    // it; otherwise the destructor would count it as a live block.
    Bytes bytes(buffer, buffer + size);
    if (buffer != nullptr) end_.allocator.Free(buffer);
    // In the word, the bit number is the parameter's position counted from one: 1u << 1 marks the
    // first parameter null and 1u << 2 the second.
    if (nullFlags_) bytes = Concat(bytes, LittleEndian32(nullFlags));
    return bytes;
  }

  // The result code of a reply to a call of `Sig`, read as the calling side reads it.
  template <class Sig, class... Args>
  result_t ReplyResult(Bytes reply, Args&&... args) {
    if (nullFlags_) {
      EXPECT_GE(reply.size(), 4u);
      // The check above has already failed the test. Returning here keeps size() - 4 from wrapping
      // around on a reply shorter than the flag word.
      if (reply.size() < 4) return sOk;
      // The flag word is not part of the result record, so it is cut off before reading.
      reply.resize(reply.size() - 4);
    }
    rd::ArgumentsAbstraction6<Sig> call(std::forward<Args>(args)...);
    std::uint32_t consumed = 0;
    EXPECT_EQ(call.DeserializeFromBuffer(Block(), BinaryInput{reply.data(), reply.data() + reply.size()}, &consumed),
              sOk);
    // A reply with bytes left over would mean that the two sides disagree about the signature,
    // even if the result could be read.
    EXPECT_EQ(consumed, reply.size());
    // This is the method's own result. Raw returns the stub's, which is sOk even for replies that
    // carry a failure.
    return call.Result();
  }

 private:
  SerializationBlock Block() { return SerializationBlock{&end_.allocator, serialization_->Serializer(), &end_.engine}; }

  bool nullFlags_;
  EndServices end_;
  std::optional<uvo::test::SerializerServices> serialization_;
};

// The parameter is the set of context flags, so each TEST_P runs once with null flags travelling
// and once without.
class ClientPS : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  // Starts from zero so that a leak seen in TearDown belongs to this test and not to an earlier
  // one.
  void SetUp() override { ASSERT_EQ(uvo::detail::ModuleLockCount(), 0) << "another object is alive"; }
  void TearDown() override {
    // The order matters: the codec's services and the rig's proxies and stubs must be gone before
    // the counts are read. What remains is the one reference each fake holds on itself; a proxy
    // that was never released shows up here.
    codec_.reset();
    rig.Stop();
    EXPECT_EQ(target.RefCount(), 1);
    EXPECT_EQ(target.tags.RefCount(), 1);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), 0);
  }

  bool NullFlagsTravel() const { return (GetParam() & context_flags::NullPointers) != 0; }

  // A request to `target` served as `iid`: the stub's answer, and its reply in `reply`.
  result_t Raw(iid_t iid, std::uint32_t methodId, const Bytes& request, Bytes* reply = nullptr) {
    ByteVector answer;
    // The target is named through IQuorClient whatever interface is served; iid selects the stub.
    // An sOk from here says only that the stub produced a reply, so read the method's code with
    // Codec::ReplyResult.
    const result_t result = rig.Raw(static_cast<IQuorClient*>(&target), iid, methodId, request, &answer);
    if (reply != nullptr) reply->assign(answer.begin(), answer.end());
    return result;
  }

  // Made on first use, so that its services count only while a test runs.
  Codec& Wire() {
    // Takes the encoding from the test's parameter, so its requests agree with the rig's.
    if (!codec_) codec_.emplace(NullFlagsTravel());
    return *codec_;
  }

  // Declared before the rig, so it is destroyed after it and outlives the stubs that point to it.
  FakeClient target;
  quormeta::test::PSRig<proxy_factory_QuorClientPSMap> rig{NullFlagsTravel() ? quormeta::test::NullFlags::Carried
                                                                             : quormeta::test::NullFlags::NotCarried};
  std::optional<Codec> codec_;
};

QuorQuery SampleQuery() {
  QuorQuery query;
  // Appears in the journal as " 3:agent".
  query.parameters.push_back(QuorQueryParameter{3, u"agent"});
  return query;
}

// Checks a returned session proxy by calling it, then lets it go.
void ExpectSessionProxy(IQuorClientSession* session, FakeClient* target) {
  // A failed ASSERT leaves only this helper, so the calling case still returns its result to the
  // loop.
  ASSERT_NE(session, nullptr);
  EXPECT_NE(static_cast<void*>(session), static_cast<void*>(static_cast<IQuorClientSession*>(target)))
      << "a proxy of the target, not the target";
  // Sets aside the lines of the call under test, so that the probing call below can be checked
  // alone.
  const std::vector<std::string> before = target->journal.Take();
  string_t id;
  const result_t answer = target->answer;
  // The probe must succeed even while the cases run with a failing answer. The old answer is put
  // back right after it.
  target->answer = sOk;
  EXPECT_EQ(session->GetSessionId(id), sOk);
  EXPECT_EQ(Text(id), "cookie-42");
  target->answer = answer;
  EXPECT_EQ(target->journal.Take(), std::vector<std::string>{"GetSessionId "});
  // Puts the lines back, since the test that runs the case compares them once the case returns.
  for (const std::string& line : before) target->journal.Add(line);
  // The returned proxy carries a reference of its own; without this release the counts in TearDown
  // would not match.
  session->Release();
}

// Lists each call with the interface it needs and the journal lines it must leave. The cases are
// run once for every answer, so their checks on outputs have to hold for success and failure
// alike. A case captures the target only when it makes another call through a returned object or
// compares addresses. A new method needs a case here and a note in FakeClient.
std::vector<MethodCase> MethodCases(FakeClient* target) {
  return {
      {"GetServiceInfo",
       IQuorClient::Iid,
       [](IObject* p) {
         QuorServiceInfo info;
         // Must not reach the target; the expected journal line ends right after the space.
         info.serviceName = u"caller's";
         const result_t result = As<IQuorClient>(p)->GetServiceInfo(info);
         EXPECT_EQ(Text(info.serviceName), "quor") << "the served record comes back, also on failure";
         EXPECT_EQ(Text(info.serviceVersion), "7.1");
         EXPECT_EQ(info.supportedApi.size(), 1u);
         // The size check above doesn't stop the case, so the element is read only when there is
         // one.
         if (!info.supportedApi.empty()) {
           EXPECT_EQ(Text(info.supportedApi[0].apiLocation), "/api/v2");
         }
         return result;
       },
       {"GetServiceInfo "}},
      {"CreateSession",
       IQuorClient::Iid,
       [target](IObject* p) {
         IQuorClientSession* session = nullptr;
         const result_t result = As<IQuorClient>(p)->CreateSession("alice", "s3cret", &session);
         ExpectSessionProxy(session, target);
         return result;
       },
       {"CreateSession alice s3cret"}},
      {"CreateDomainSession",
       IQuorClient::Iid,
       [target](IObject* p) {
         IQuorClientSession* session = nullptr;
         const result_t result = As<IQuorClient>(p)->CreateDomainSession(&session);
         ExpectSessionProxy(session, target);
         return result;
       },
       {"CreateDomainSession"}},
      {"CreateCookieSession",
       IQuorClient::Iid,
       [target](IObject* p) {
         IQuorClientSession* session = nullptr;
         const result_t result = As<IQuorClient>(p)->CreateCookieSession("cookie-7", &session);
         ExpectSessionProxy(session, target);
         return result;
       },
       {"CreateCookieSession cookie-7"}},
      {"Construct",
       IQuorClientConstruct::Iid,
       [](IObject* p) {
         QuorClientSettings settings;
         settings.serviceAddress = u"quor.example";
         settings.servicePort = 443;
         // Only the connection timeout is changed. requestTimeOut keeps its default, which
         // explains the 15000 after the 100 in the expected line.
         settings.connectionTimeOut = 100;
         settings.certificate = uvo::types::byte_vector_t({1, 2, 3});
         settings.userAgent.productName = "agent";
         return As<IQuorClientConstruct>(p)->Construct(&settings);
       },
       {"Construct quor.example:443 100 15000 3 agent"}},
      {"GetStatistics",
       IQuorClientStatistics::Iid,
       [](IObject* p) {
         // Begins as a default record, so each value checked below has to come from the reply.
         QuorClientStatistics statistics;
         const result_t result = As<IQuorClientStatistics>(p)->GetStatistics(&statistics);
         EXPECT_EQ(Text(statistics.lastRequest), "GET /session");
         EXPECT_EQ(statistics.lastRequestResult, eAccessDenied);
         EXPECT_EQ(statistics.lastHttpResponseCode, 403);
         EXPECT_EQ(statistics.lastRequestTime, 0x01D9000000000001u);
         EXPECT_EQ(statistics.sessionCreateTime, 0x01D9000000000002u);
         return result;
       },
       {"GetStatistics"}},
      {"CheckCredentials",
       IQuorAccountService::Iid,
       [](IObject* p) { return As<IQuorAccountService>(p)->CheckCredentials("bob", "pa ss"); },
       {"CheckCredentials bob pa ss"}},
      {"GetAccountInfo",
       IQuorAccountService::Iid,
       [](IObject* p) {
         QuorAccountInfo info;
         info.login = u"not sent";
         // The target never sets the password, so an empty one afterwards shows that the whole
         // record was replaced and not merged field by field.
         info.password = u"kept?";
         const result_t result = As<IQuorAccountService>(p)->GetAccountInfo("alice", info);
         EXPECT_EQ(Text(info.login), "alice");
         EXPECT_EQ(Text(info.role), "admin");
         EXPECT_EQ(Text(info.password), "") << "the served default record overwrites the caller's";
         return result;
       },
       {"GetAccountInfo alice "}},
      {"CreateBoard",
       IQuorBoardService::Iid,
       [](IObject* p) { return As<IQuorBoardService>(p)->CreateBoard(u"jobs", 0xFFFFFFF0u); },
       {"CreateBoard jobs 4294967280"}},
      {"WriteBoardData",
       IQuorBoardService::Iid,
       [](IObject* p) {
         vector_t<QuorBoardRecord> items;
         items.push_back(QuorBoardRecord{u"a", u"1", 5});
         // An empty value in the middle of a record must keep its place; it prints as "b=@6".
         items.push_back(QuorBoardRecord{u"b", u"", 6});
         return As<IQuorBoardService>(p)->WriteBoardData(u"jobs", SampleQuery(), items);
       },
       {"WriteBoardData jobs 3:agent a=1@5 b=@6"}},
      {"WriteBoardData of nothing",
       IQuorBoardService::Iid,
       [](IObject* p) { return As<IQuorBoardService>(p)->WriteBoardData(u"", QuorQuery{}, {}); },
       {"WriteBoardData "}},
      {"ReadBoardData",
       IQuorBoardService::Iid,
       [](IObject* p) {
         vector_t<QuorBoardRecord> items;
         // One record in the caller's vector tells sending from replacing: the target must see 0
         // records and the caller must end with 2, not 3.
         items.push_back(QuorBoardRecord{u"stale", u"", 0});
         const result_t result = As<IQuorBoardService>(p)->ReadBoardData(u"jobs", SampleQuery(), items);
         EXPECT_EQ(items.size(), 2u) << "the served vector replaces the caller's";
         if (items.size() == 2) {
           EXPECT_EQ(Text(items[1].recordKey), "k2");
           EXPECT_EQ(items[1].recordTimestamp, 12u);
         }
         return result;
       },
       {"ReadBoardData jobs 3:agent 0"}},
      {"DeleteBoardData",
       IQuorBoardService::Iid,
       [](IObject* p) {
         // The vector holds strings and not records, so this covers the other kind of output
         // vector.
         vector_t<u16string_t> keys;
         const result_t result = As<IQuorBoardService>(p)->DeleteBoardData(u"jobs", SampleQuery(), keys);
         EXPECT_EQ(keys.size(), 1u);
         if (!keys.empty()) {
           EXPECT_EQ(Text(keys[0]), "k1");
         }
         return result;
       },
       {"DeleteBoardData jobs 3:agent 0"}},
      {"GetSession",
       IQuorClientService::Iid,
       [target](IObject* p) {
         IQuorClientSession* session = nullptr;
         const result_t result = As<IQuorClientService>(p)->GetSession(&session);
         ExpectSessionProxy(session, target);
         return result;
       },
       {"GetSession"}},
      {"GetCurrentUser",
       IQuorClientSession::Iid,
       [](IObject* p) {
         string_t login("not sent");
         const result_t result = As<IQuorClientSession>(p)->GetCurrentUser(login);
         EXPECT_EQ(Text(login), "alice");
         return result;
       },
       {"GetCurrentUser "}},
      {"GetClient",
       IQuorClientSession::Iid,
       [](IObject* p) {
         // Only checks that a proxy comes back; calls through an IQuorClient proxy are covered by
         // the other cases.
         IQuorClient* client = nullptr;
         const result_t result = As<IQuorClientSession>(p)->GetClient(&client);
         EXPECT_NE(client, nullptr);
         if (client != nullptr) client->Release();
         return result;
       },
       {"GetClient"}},
      {"GetSessionId",
       IQuorClientSession::Iid,
       [](IObject* p) {
         string_t id;
         const result_t result = As<IQuorClientSession>(p)->GetSessionId(id);
         EXPECT_EQ(Text(id), "cookie-42");
         return result;
       },
       {"GetSessionId "}},
      {"GetExpirationDate",
       IQuorClientSession::Iid,
       [](IObject* p) {
         // A non-zero start proves both directions: the target notes 0 and the caller still gets
         // the new date.
         std::uint64_t expiration = 5;
         const result_t result = As<IQuorClientSession>(p)->GetExpirationDate(expiration);
         EXPECT_EQ(expiration, 0x01DA2B3C4D5E6F70u);
         return result;
       },
       {"GetExpirationDate 0"}},
      {"GetGeneratedCertificate",
       IQuorClientSession::Iid,
       [](IObject* p) {
         QuorGeneratedCertificateInfo info;
         // Longer than the three bytes that come back, so leftovers of the old content would show
         // in the comparison.
         info.certificate = uvo::types::byte_vector_t({9, 9, 9, 9});
         const result_t result = As<IQuorClientSession>(p)->GetGeneratedCertificate(info);
         EXPECT_EQ(std::vector<unsigned char>(info.certificate.begin(), info.certificate.end()),
                   (std::vector<unsigned char>{0x30, 0x82, 0x01}));
         EXPECT_EQ(info.privateKey.size(), 1u);
         return result;
       },
       {"GetGeneratedCertificate 0"}},
      {"GetBoardService",
       IQuorClientSession::Iid,
       [target](IObject* p) {
         IQuorBoardService* board = nullptr;
         const result_t result = As<IQuorClientSession>(p)->GetBoardService(&board);
         EXPECT_NE(board, nullptr);
         // ASSERT can't be used in a function that returns a value, so the case leaves by hand
         // before using a null pointer.
         if (board == nullptr) return result;
         // The returned proxy reaches the served board.
         const result_t answer = target->answer;
         // The board call shares the target's answer, so it is set to sOk for that call and then
         // restored.
         target->answer = sOk;
         EXPECT_EQ(board->CreateBoard(u"b", 1), sOk);
         target->answer = answer;
         EXPECT_EQ(target->journal.Take(), (std::vector<std::string>{"GetBoardService", "CreateBoard b 1"}));
         // Taking the journal emptied it, so the line the outer test expects is added again,
         // without the one from CreateBoard.
         target->journal.Add("GetBoardService");
         board->Release();
         return result;
       },
       {"GetBoardService"}},
      {"GetAccountService",
       IQuorClientSession::Iid,
       [](IObject* p) {
         IQuorAccountService* account = nullptr;
         const result_t result = As<IQuorClientSession>(p)->GetAccountService(&account);
         EXPECT_NE(account, nullptr);
         if (account != nullptr) account->Release();
         return result;
       },
       {"GetAccountService"}},
      {"GetInventoryService",
       IQuorClientSession::Iid,
       [](IObject* p) {
         IQuorInventoryService* service = nullptr;
         const result_t result = As<IQuorClientSession>(p)->GetInventoryService(&service);
         EXPECT_EQ(service, nullptr) << "a null object comes back null";
         return result;
       },
       {"GetInventoryService"}},
      {"GetTagsService",
       IQuorClientSession::Iid,
       [target](IObject* p) {
         // The only returned object in these cases that is not the client itself, so a proxy tied
         // to the wrong target would be noticed here.
         IQuorTagsService* service = nullptr;
         const result_t result = As<IQuorClientSession>(p)->GetTagsService(&service);
         EXPECT_NE(service, nullptr);
         if (service == nullptr) return result;
         EXPECT_NE(service, &target->tags) << "a proxy of the served tags";
         // The tags object answers sOk by itself, so target->answer needs no change for this call.
         EXPECT_EQ(service->UnRegisterTag(u"infra", u"vm", "worm"), sOk);
         EXPECT_EQ(target->tags.journal.Take(), std::vector<std::string>{"UnRegisterTag infra vm worm"});
         service->Release();
         return result;
       },
       {"GetTagsService"}},
      {"GetNsxService",
       IQuorClientSession::Iid,
       [](IObject* p) {
         IQuorNsxService* service = nullptr;
         const result_t result = As<IQuorClientSession>(p)->GetNsxService(&service);
         EXPECT_EQ(service, nullptr);
         return result;
       },
       {"GetNsxService"}},
      {"GetTenantsReportService",
       IQuorClientSession::Iid,
       [](IObject* p) {
         tenants::IQuorReportService* service = nullptr;
         const result_t result = As<IQuorClientSession>(p)->GetTenantsReportService(&service);
         EXPECT_EQ(service, nullptr);
         return result;
       },
       {"GetTenantsReportService"}},
      {"CreateClient",
       IQuorClientFactory::Iid,
       [](IObject* p) {
         IQuorClient* client = nullptr;
         const result_t result = As<IQuorClientFactory>(p)->CreateClient(&client);
         EXPECT_NE(client, nullptr);
         if (client == nullptr) return result;
         QuorServiceInfo info;
         // Calls the returned client to show that it works, which leaves a second line in the
         // journal.
         EXPECT_GE(client->GetServiceInfo(info), eAccessDenied) << "the new client answers";
         client->Release();
         return result;
       },
       {"CreateClient"}},
  };
}

TEST_P(ClientPS, EveryMethodCarriesItsArgumentsAndTheTargetsResultBack) {
  // Start can fail with an ASSERT of its own, which would leave only Start; this macro ends the
  // test as well.
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  const std::vector<MethodCase> cases = MethodCases(&target);
  // Plain success, success with another code, and failure. The middle one shows that the exact
  // code crosses and not just whether the call succeeded.
  for (const result_t answer : {sOk, sFalse, eAccessDenied}) {
    target.answer = answer;
    for (const MethodCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " answering " << std::hex << answer);
      // Every case gets a new proxy, released at the end of its turn, so no case depends on
      // another's proxy.
      iface_ptr_t<IObject> proxy = rig.Proxy<IObject>(static_cast<IQuorClient*>(&target), c.iid);
      ASSERT_TRUE(proxy);
      EXPECT_EQ(c.run(proxy.get()), answer) << "the target's own result";
      // Also empties the journal, so each case starts clean.
      std::vector<std::string> seen = target.journal.Take();
      // The factory case notes its client's own call after its own.
      if (std::string(c.name) == "CreateClient" && seen.size() == 2) seen.pop_back();
      EXPECT_EQ(seen, c.journal);
    }
  }
}

TEST_P(ClientPS, NullObjectsComeBackNullWithTheTargetsResult) {
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  target.handNull = true;
  target.answer = sOk;
  auto client = rig.Proxy<IQuorClient>(static_cast<IQuorClient*>(&target));
  auto session = rig.Proxy<IQuorClientSession>(static_cast<IQuorClient*>(&target));
  ASSERT_TRUE(client && session);
  // A value that is not null and is never followed. If the proxy left the pointer alone on a null
  // object, the check for null would fail.
  IQuorClientSession* created = reinterpret_cast<IQuorClientSession*>(&target);
  EXPECT_EQ(client->CreateSession("a", "b", &created), sOk);
  EXPECT_EQ(created, nullptr);
  IQuorBoardService* board = reinterpret_cast<IQuorBoardService*>(&target);
  EXPECT_EQ(session->GetBoardService(&board), sOk);
  EXPECT_EQ(board, nullptr);
  // The lines are not of interest in this test, only the pointers and results.
  target.journal.Take();
}

TEST_P(ClientPS, NullPointersOfTheCallerReachTheTargetAsNull) {
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  // The stub could refuse a null with this same code, so the journal is checked after each call to
  // show that it came from the target.
  target.answer = eInvalidArgument;
  auto client = rig.Proxy<IQuorClient>(static_cast<IQuorClient*>(&target));
  auto construct = rig.Proxy<IQuorClientConstruct>(static_cast<IQuorClient*>(&target));
  auto statistics = rig.Proxy<IQuorClientStatistics>(static_cast<IQuorClient*>(&target));
  ASSERT_TRUE(client && construct && statistics);

  // A null record pointer travels as null whether flags travel or not.
  EXPECT_EQ(construct->Construct(nullptr), eInvalidArgument);
  // The line is the proof that the call was not turned away before it reached the target.
  EXPECT_EQ(target.journal.Take(), std::vector<std::string>{"Construct null"});

  // Out pointers are known null only through the flags; without them the target fills a
  // record or an object that nobody receives.
  EXPECT_EQ(statistics->GetStatistics(nullptr), eInvalidArgument);
  EXPECT_EQ(target.journal.Take(),
            std::vector<std::string>{NullFlagsTravel() ? "GetStatistics null" : "GetStatistics"});
  // From here on the target hands out a session. Without flags it doesn't know that nobody wants
  // it and adds a reference, which has to be dropped again for the count in TearDown to be 1.
  target.answer = sOk;
  EXPECT_EQ(client->CreateSession("carol", "pw", nullptr), sOk);
  EXPECT_EQ(target.journal.Take(),
            std::vector<std::string>{NullFlagsTravel() ? "CreateSession carol pw null" : "CreateSession carol pw"});
  EXPECT_EQ(client->CreateDomainSession(nullptr), sOk);
  EXPECT_EQ(target.journal.Take(),
            std::vector<std::string>{NullFlagsTravel() ? "CreateDomainSession null" : "CreateDomainSession"});
}

TEST_P(ClientPS, DefaultSettingsStandForFieldsTheRequestLeavesOut) {
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  auto construct = rig.Proxy<IQuorClientConstruct>(static_cast<IQuorClient*>(&target));
  ASSERT_TRUE(construct);
  // The expected line shows an empty address, port 7271, both timeouts at 15000, an empty
  // certificate and an empty product name. Changing a default in QuorClientSettings changes this
  // line.
  const QuorClientSettings defaults;
  EXPECT_EQ(construct->Construct(&defaults), sOk);
  EXPECT_EQ(target.journal.Take(), std::vector<std::string>{"Construct :7271 15000 15000 0 "});
}

TEST(ClientPSMap, HoldsTheEighteenInterfacesInItsOrder) {
  // Written as plain numbers, not taken from the interfaces, so that a changed id fails here along
  // with a changed order.
  const iid_t order[] = {0x768B8BE0, 0x1717A88E, 0xBB0990FD, 0xFF85678C, 0xDD7645A3, 0xE80ECF98,
                         0x2378460A, 0xB8F89670, 0x19B2FF3E, 0xD1959F81, 0xE04CD087, 0xCB3E1BAA,
                         0x5B3DE437, 0x6D77447D, 0x5B1586DE, 0x01A61D26, 0x1D69C837, 0x2EA616C5};
  // Stops the test on a wrong count, since the loop below indexes the rows by the length of this
  // list.
  ASSERT_EQ(proxy_factory_QuorClientPSMap.count, std::size(order));
  for (std::size_t i = 0; i < std::size(order); ++i) {
    const rd::PSMapRow& row = proxy_factory_QuorClientPSMap.rows[i];
    EXPECT_EQ(row.interfaceId, order[i]) << i;
    EXPECT_FALSE(rd::IsUnbound(row)) << std::hex << order[i];
    // One proxy layout and one stub layout serve every row.
    EXPECT_EQ(row.proxySize, proxy_factory_QuorClientPSMap.rows[0].proxySize) << i;
    EXPECT_EQ(row.stubSize, proxy_factory_QuorClientPSMap.rows[0].stubSize) << i;
  }
  // One past count: the table ends with an empty row that count does not include.
  const rd::PSMapRow& after = proxy_factory_QuorClientPSMap.rows[std::size(order)];
  EXPECT_EQ(after.proxyCreator, nullptr);
  EXPECT_EQ(after.interfaceId, 0u);
  // Index 15 in the list above holds this id, so the search has to return that very row.
  EXPECT_EQ(rd::FindRow(proxy_factory_QuorClientPSMap, 0x01A61D26), &proxy_factory_QuorClientPSMap.rows[15]);
  EXPECT_EQ(rd::FindRow(proxy_factory_QuorClientPSMap, 0x84B5BC07), nullptr);
  // The closing row has id 0, so a search that ran past count would find it.
  EXPECT_EQ(rd::FindRow(proxy_factory_QuorClientPSMap, 0), nullptr) << "the closing row is not looked at";
}

// Raw method ids to a session's stub: what is not a method of it is refused untouched.
TEST_P(ClientPS, StubsRefuseMethodsTheirInterfaceDoesNotHave) {
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  // The form of a request without parameters, so nothing but the method id can be the reason for a
  // refusal.
  const Bytes empty = Wire().Request<Tuple1>(0);
  // The session has eleven methods, ids 0 to 10, so 11 is the first one too many. 0x800B is the
  // same 11 with the priority bit set.
  for (const std::uint32_t methodId : {11u, 999u, 1001u, 0x0FFFu, 0x800Bu}) {
    // Starts with one byte in it, so an empty reply afterwards shows that it was really replaced.
    Bytes reply{1};
    EXPECT_EQ(Raw(IQuorClientSession::Iid, methodId, empty, &reply), eMethodNotFound) << methodId;
    EXPECT_TRUE(reply.empty()) << methodId;
  }
  for (const iid_t iid : {IQuorClient::Iid, IQuorClientFactory::Iid, IQuorBoardService::Iid}) {
    // The first id past the end: the factory has a single method, id 0, while the client and the
    // board have four each, ids 0 to 3.
    const std::uint32_t count = iid == IQuorClientFactory::Iid ? 1 : 4;
    EXPECT_EQ(Raw(iid, count, empty), eMethodNotFound) << std::hex << iid;
  }
  EXPECT_TRUE(target.journal.Take().empty());
  // Bits 12 to 14 play no part: 0x100A is method 10.
  tenants::IQuorReportService* service = nullptr;
  const Bytes request = Wire().Request<ps::Tuple2<ps::OutInterface<tenants::IQuorReportService>>>(0, &service);
  EXPECT_EQ(Raw(IQuorClientSession::Iid, 0x100A, request), sOk);
  EXPECT_EQ(target.journal.Take(), std::vector<std::string>{"GetTenantsReportService"});
}

// A caller that asks for the priority it runs at: the record at the end is read and dropped,
// and the method runs at the serving thread's own priority, since it propagates none.
TEST_P(ClientPS, APriorityRecordIsStrippedAndTheMethodRuns) {
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  IQuorClientSession* none = nullptr;
  // Where flags travel, bit 2 marks the session pointer, the second parameter, as null, so the
  // target hands out nothing.
  const Bytes arguments = Wire().Request<ps::Tuple3<ps::InString, ps::OutInterface<IQuorClientSession>>>(
      NullFlagsTravel() ? 1u << 2 : 0u, string_t("cookie-9"), &none);
  EXPECT_EQ(Raw(IQuorClient::Iid, 3, arguments), sOk);
  // The priority during a plain call is the reference value for the second call below.
  const std::int32_t own = target.threadPriority;
  EXPECT_EQ(target.journal.Take(), std::vector<std::string>{"CreateCookieSession cookie-9"});

  // The record asks for the lower priority of every kind.
  const Bytes request = Concat(arguments, Bytes{0x3F, 0x3E, 0x3F, 0});
  Bytes reply;
  // 0x8003 is method 3 with the priority bit set. Without that bit the stub would have no reason
  // to look for the record.
  EXPECT_EQ(Raw(IQuorClient::Iid, 0x8003, request, &reply), sOk);
  EXPECT_EQ(target.journal.Take(), std::vector<std::string>{"CreateCookieSession cookie-9"});
  // Equal to the first call's value, although the record asked for something else.
  EXPECT_EQ(target.threadPriority, own);
  EXPECT_FALSE(reply.empty());
}

// A record taken by reference cannot be null in the target's hands: one that arrives flagged null
// fails the call before the target runs.
TEST_P(ClientPS, ARecordByReferenceThatArrivesNullFailsTheCall) {
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  using ReadBoard = ps::Tuple4<ps::InWideString, ps::InRecord<QuorQuery>, ps::OutRecords<QuorBoardRecord>>;
  // What a peer may send in its place: the same record field, null.
  using ReadBoardNull = ps::Tuple4<ps::InWideString, ps::InRecordPtr<QuorQuery>, ps::OutRecords<QuorBoardRecord>>;
  using AccountInfo = ps::Tuple3<ps::InString, ps::OutRecord<QuorAccountInfo>>;
  using ServiceInfo = ps::Tuple2<ps::OutRecord<QuorServiceInfo>>;
  vector_t<QuorBoardRecord> items;
  QuorAccountInfo account;
  QuorServiceInfo service;
  const QuorQuery query = SampleQuery();
  const u16string_t board(u"jobs");
  const string_t login("alice");
  Bytes reply;

  // A null record in the request, flags or not.
  EXPECT_EQ(Raw(IQuorBoardService::Iid, 2,
                Wire().Request<ReadBoardNull>(0, board, static_cast<const QuorQuery*>(nullptr), &items), &reply),
            sOk);
  // The stub's answer was sOk; the refusal sits in the reply and is read with the method's real
  // signature.
  EXPECT_EQ(Wire().ReplyResult<ReadBoard>(reply, board, query, &items), eInvalidArgument) << "null query";
  // The refused call brought back no records.
  EXPECT_TRUE(items.empty());

  // Flagged null.
  if (NullFlagsTravel()) {
    // The query itself is in the request; only bit 2, for the second parameter, calls it null. The
    // flag has to win over the content.
    EXPECT_EQ(Raw(IQuorBoardService::Iid, 2, Wire().Request<ReadBoard>(1u << 2, board, query, &items), &reply), sOk);
    EXPECT_EQ(Wire().ReplyResult<ReadBoard>(reply, board, query, &items), eInvalidArgument) << "query of ReadBoardData";
    // An output record has no content in the request, so the flag word is the only place where a
    // null could be expressed.
    EXPECT_EQ(Raw(IQuorAccountService::Iid, 1, Wire().Request<AccountInfo>(1u << 2, login, account), &reply), sOk);
    EXPECT_EQ(Wire().ReplyResult<AccountInfo>(reply, login, account), eInvalidArgument) << "info of GetAccountInfo";
    // Here the record is the first parameter, hence bit 1 instead of bit 2.
    EXPECT_EQ(Raw(IQuorClient::Iid, 0, Wire().Request<ServiceInfo>(1u << 1, service), &reply), sOk);
    EXPECT_EQ(Wire().ReplyResult<ServiceInfo>(reply, service), eInvalidArgument) << "info of GetServiceInfo";
  }
  EXPECT_TRUE(target.journal.Take().empty()) << "no target ran";

  // The same request with its record reaches the target.
  target.answer = sFalse;
  // Differs from the refused request only in the flag word, now 0, which shows that the rest of
  // the request was well formed.
  EXPECT_EQ(Raw(IQuorBoardService::Iid, 2, Wire().Request<ReadBoard>(0, board, query, &items), &reply), sOk);
  EXPECT_EQ(Wire().ReplyResult<ReadBoard>(reply, board, query, &items), sFalse);
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(target.journal.Take(), std::vector<std::string>{"ReadBoardData jobs 3:agent 0"});
}

// Methods whose parameters all come back send nothing but what a method without parameters sends.
TEST_P(ClientPS, RequestsOfMethodsWithOnlyOutputsCarryNoArguments) {
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  // The reference request. Where flags travel it ends in the same zero word as those below, so
  // whole requests can be compared.
  const Bytes none = Wire().Request<ps::Tuple1>(0);
  QuorServiceInfo info;
  QuorGeneratedCertificateInfo certificate;
  QuorClientStatistics statistics;
  string_t text;
  std::uint64_t date = 0;
  IQuorClientSession* session = nullptr;
  // The comparisons cover one output of each form: record, record by pointer, string, date and
  // object.
  EXPECT_EQ(Wire().Request<ps::Tuple2<ps::OutRecord<QuorServiceInfo>>>(0, info), none);
  EXPECT_EQ(Wire().Request<ps::Tuple2<ps::OutRecord<QuorGeneratedCertificateInfo>>>(0, certificate), none);
  EXPECT_EQ(Wire().Request<ps::Tuple2<ps::OutRecordPtr<QuorClientStatistics>>>(0, &statistics), none);
  EXPECT_EQ(Wire().Request<ps::Tuple2<ps::OutString>>(0, &text), none);
  EXPECT_EQ(Wire().Request<ps::Tuple2<ps::OutDateTime>>(0, &date), none);
  EXPECT_EQ(Wire().Request<ps::Tuple2<ps::OutInterface<IQuorClientSession>>>(0, &session), none);
}

TEST_P(ClientPS, AFailedTransportGivesItsCodeInsteadOfTheTargets) {
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  auto account = rig.Proxy<IQuorAccountService>(static_cast<IQuorClient*>(&target));
  ASSERT_TRUE(account);
  // A code the target makes up; it must arrive as it is, so that it can be told from a failure of
  // the connection.
  target.answer = 0x8000004C;
  EXPECT_EQ(account->CheckCredentials("a", "b"), static_cast<result_t>(0x8000004C));
  // Called once the connection is gone, before the ends are.
  rig.Stop([&] {
    QuorAccountInfo info;
    // Outputs are normally overwritten, but with no reply there is nothing to write. The caller's
    // value has to survive.
    info.role = u"kept";
    EXPECT_EQ(account->GetAccountInfo("a", info), uvo::eRemoteCallFailed);
    EXPECT_EQ(Text(info.role), "kept");
    // Released inside the callback, while the ends that the proxy belongs to still exist.
    account.reset();
  });
  // Just one line: the second call never got as far as the target.
  EXPECT_EQ(target.journal.Take(), std::vector<std::string>{"CheckCredentials a b"});
}

TEST_P(ClientPS, ProxiesAskTheRemoteObjectForEveryInterface) {
  ASSERT_NO_FATAL_FAILURE(rig.Start());
  auto client = rig.Proxy<IQuorClient>(static_cast<IQuorClient*>(&target));
  ASSERT_TRUE(client);
  // Receives a second reference to an interface the caller already holds, to see whether the proxy
  // answers from its own side.
  iface_ptr_t<IQuorClient> again;
  EXPECT_EQ(client->QueryInterface(IQuorClient::Iid, again.put_void()), sOk);
  EXPECT_TRUE(again);
  EXPECT_NE(again.get(), client.get()) << "its own id too is asked of the far side";
  iface_ptr_t<IQuorAccountService> account;
  EXPECT_EQ(client->QueryInterface(IQuorAccountService::Iid, account.put_void()), sOk);
  ASSERT_TRUE(account);
  // Shows that the new proxy is bound to the same target under the other interface.
  EXPECT_EQ(account->CheckCredentials("x", "y"), sOk);
  EXPECT_EQ(target.journal.Take(), std::vector<std::string>{"CheckCredentials x y"});
  iface_ptr_t<IObject> none;
  // The far side's refusal reaches the caller as a failed remote call.
  EXPECT_EQ(client->QueryInterface(0x84B5BC07, none.put_void()), uvo::eRemoteCallFailed);
  EXPECT_FALSE(none);
}

TEST_P(ClientPS, StubsAnswerTheirTwoViews) {
  // Sets up one end by hand, without the rig and its transport, because only the stub object is
  // under test.
  EndServices end;
  end.locator.Set(IAllocator::Iid, &end.allocator);
  end.locator.Set(ITracer::Iid, &end.tracer);
  uvo::test::SerializerServices serialization(end.locator);
  ASSERT_EQ(serialization.Status(), sOk);
  const CreationContext context{&end.locator, &end.allocator, &end.tracer, serialization.Serializer(),
                                &end.engine,  nullptr,        nullptr,     serialization.MetaInfo(),
                                GetParam()};
  iface_ptr_t<IObject> stub;
  // Makes the stub straight from the first row of the map, around the target.
  ASSERT_EQ(rd::CreateStubFromRow(proxy_factory_QuorClientPSMap.rows[0], context, static_cast<IQuorClient*>(&target),
                                  stub.put_void()),
            sOk);
  void* primary = nullptr;
  void* same = nullptr;
  void* ropes = nullptr;
  // Id 0 asks for the primary view. It has to be the same pointer as IObjectStub2, while
  // IObjectStub3 is a second base with its own address.
  ASSERT_EQ(stub->QueryInterface(0, &primary), sOk);
  ASSERT_EQ(stub->QueryInterface(IObjectStub2::Iid, &same), sOk);
  ASSERT_EQ(stub->QueryInterface(IObjectStub3::Iid, &ropes), sOk);
  EXPECT_EQ(primary, same);
  EXPECT_NE(primary, ropes);
  // Starts as a non-null value, so that the null check shows a refused query clearing the pointer.
  void* served = &served;
  // A stub doesn't pass for the object it serves; the served interface is reached only through
  // requests.
  EXPECT_EQ(stub->QueryInterface(IQuorClient::Iid, &served), eNoInterface);
  EXPECT_EQ(served, nullptr);
  // Each successful query added a reference. All three must go before the reset below, or the stub
  // would stay alive and keep its memory.
  static_cast<IObject*>(primary)->Release();
  static_cast<IObject*>(same)->Release();
  static_cast<IObject*>(ropes)->Release();
  stub.reset();
  // With its last reference gone, the stub must have returned all it took from this allocator.
  EXPECT_EQ(end.allocator.LiveBlocks(), 0);
}

// The name function gives the two runs readable suffixes in place of numbers.
INSTANTIATE_TEST_SUITE_P(Flags, ClientPS, ::testing::Values(0u, std::uint32_t{context_flags::NullPointers}),
                         [](const auto& info) { return info.param != 0 ? "NullFlags" : "NoNullFlags"; });

}  // namespace
}  // namespace quor_service
