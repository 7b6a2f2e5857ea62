// The infrastructure, certificate and connection interfaces through their proxies and stubs over
// the loopback transport, with real serializers on both ends: every method's arguments both ways,
// null pointers, objects in both directions, and what the stubs refuse.

#include "client_ps_map.h"
#include "infrastructure_ps.h"
#include "ps_arguments.h"
#include "ps_rig.h"

#include "support/call_journal.h"
#include "support/stack_object.h"

#include <component/uvo/system/threading/runnable.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace quormeta::test {
namespace {

using namespace quor_service;
using connection::IQuorConnectionInfoProvider;
using connection::IQuorConnectionInfoRequestHandler;
using connection::QuorConnectionInfo;
using connection::QuorConnectionInfoRequest;
using connection::QuorConnectionInfoRequestType;
using security::IQuorCertificateDecoder;
using security::IQuorCertificateReceiver;
using security::IQuorCertificateValidator;
using security::QuorCertificateChain;
using security::QuorCertificateData;
using security::QuorCertificateField;
using security::QuorCertificateFields;
using security::ValidationResults;
using tenants::IQuorReportService;
using tenants::QuorReportAgentProtectionPacket;
using uvo::types::byte_vector_t;
using uvo::types::string_t;
using uvo::types::u16string_t;
using uvo::types::vector_t;
namespace validate = security::certificate_validate_result;

// Copies each element, because an initializer list only hands out const items. T is deduced from a
// typed element, so VectorOf({Infrastructure(u"held")}) yields a vector_t<InfrastructureItem> with
// one entry.
template <class T>
vector_t<T> VectorOf(std::initializer_list<T> items) {
  vector_t<T> vector;
  for (const T& item : items) vector.push_back(item);
  return vector;
}

// Names the element type explicitly, since plain integer literals such as {1, 2} would otherwise
// deduce int. A constant above 255 does not compile here, as braces forbid narrowing.
byte_vector_t Bytes(std::initializer_list<std::uint8_t> bytes) {
  return VectorOf<std::uint8_t>(bytes);
}

// Copies into a std::vector so that EXPECT_EQ can compare the bytes with a literal list and print
// both sides when they differ.
std::vector<std::uint8_t> Elements(const byte_vector_t& bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Sets the id and leaves the other members at their defaults. The GetInfrastructuresList case
// counts on that: it expects the default updatePeriod of 300 on the item the target builds with
// this helper.
InfrastructureItem Infrastructure(const char16_t* id) {
  InfrastructureItem item;
  item.id = id;
  return item;
}

// Only the name is set, which is enough to tell the added, modified and removed entries apart when
// the lists come back.
InventoryItem Inventory(const char16_t* name) {
  InventoryItem item;
  item.name = name;
  return item;
}

// The handle of a task the serving side started.
class FakeTask final : public uvo::test::StackObject<uvo::ITaskHandle> {
 public:
  uvo::result_t Wait() override { return Note("Wait"); }
  // The duration is part of the journal line, so WaitFor(250) through a proxy must leave exactly
  // "WaitFor 250" here.
  uvo::result_t WaitFor(std::uint32_t milliseconds) override { return Note("WaitFor " + std::to_string(milliseconds)); }
  uvo::result_t Cancel() override { return Note("Cancel"); }

  uvo::test::CallJournal journal;

 private:
  // Returns sOk whatever was noted. The task has no configurable answer, unlike the two fakes
  // below.
  uvo::result_t Note(std::string line) {
    journal.Add(std::move(line));
    return uvo::sOk;
  }
};

// The caller's side of an asynchronous connection check.
class RecordingHandler final : public uvo::test::StackObject<IQuorConnectionInfoRequestHandler> {
 public:
  uvo::result_t OnStepCompleted(QuorConnectionInfoRequestType step, const QuorConnectionInfo& info,
                                std::int32_t stepResult) override {
    // The line holds the step as a number, then the result type, then the step result. A
    // ServiceAvailability step with resultType 1 and result 0 reads "OnStepCompleted 1 1 0".
    journal.Add("OnStepCompleted " + std::to_string(static_cast<int>(step)) + " " + std::to_string(info.resultType) +
                " " + std::to_string(stepResult));
    return answer;
  }
  uvo::result_t OnCompleted(const QuorConnectionInfo& info) override {
    journal.Add("OnCompleted " + std::to_string(info.resultType) + " " + Text(info.serviceInfo.serviceName));
    return answer;
  }

  uvo::test::CallJournal journal;
  // Shared by both callbacks. Setting it to something other than sOk is how a test shows that the
  // handler's result, and not a fixed success, returns to the side that made the call.
  uvo::result_t answer = uvo::sOk;
};

// One object behind all ten interfaces: it notes what arrived and changes every value that may
// travel back.
class FakeInfrastructure final : public IQuorInventoryService,
                                 public IQuorTagsService,
                                 public IQuorNsxService,
                                 public IQuorClientSettings,
                                 public IQuorReportService,
                                 public IQuorConnectionInfoProvider,
                                 public IQuorConnectionInfoRequestHandler,
                                 public IQuorCertificateReceiver,
                                 public IQuorCertificateDecoder,
                                 public IQuorCertificateValidator {
 public:
  // The count is bookkeeping only: Release never deletes, because the fixture owns the object as a
  // member. It starts at 1, and TearDown expects it to be 1 again, so a reference left behind by a
  // proxy or stub shows up as a failure.
  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  // Each cast selects the base subobject that belongs to the requested interface; storing a plain
  // this in the void pointer would give callers the wrong vtable for most of them. Iid 0 shares
  // the inventory cast, so it yields the same address as Object(). A new interface needs both a
  // base class and a case here.
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    switch (iid) {
      case 0:
      case IQuorInventoryService::Iid: *out = static_cast<IQuorInventoryService*>(this); break;
      case IQuorTagsService::Iid: *out = static_cast<IQuorTagsService*>(this); break;
      case IQuorNsxService::Iid: *out = static_cast<IQuorNsxService*>(this); break;
      case IQuorClientSettings::Iid: *out = static_cast<IQuorClientSettings*>(this); break;
      case IQuorReportService::Iid: *out = static_cast<IQuorReportService*>(this); break;
      case IQuorConnectionInfoProvider::Iid: *out = static_cast<IQuorConnectionInfoProvider*>(this); break;
      case IQuorConnectionInfoRequestHandler::Iid: *out = static_cast<IQuorConnectionInfoRequestHandler*>(this); break;
      case IQuorCertificateReceiver::Iid: *out = static_cast<IQuorCertificateReceiver*>(this); break;
      case IQuorCertificateDecoder::Iid: *out = static_cast<IQuorCertificateDecoder*>(this); break;
      case IQuorCertificateValidator::Iid: *out = static_cast<IQuorCertificateValidator*>(this); break;
      // An unknown iid clears the out pointer and leaves before AddRef, so a refused query does
      // not change the count.
      default: *out = nullptr; return uvo::eNoInterface;
    }
    AddRef();
    return uvo::sOk;
  }
  // Goes through IQuorInventoryService, the same route QueryInterface takes for iid 0, so the
  // object has one identity however it is reached.
  uvo::IObject* Object() { return static_cast<IQuorInventoryService*>(this); }
  std::int32_t RefCount() const { return refs_; }

  // IQuorInventoryService.
  uvo::result_t GetInfrastructuresList(vector_t<InfrastructureItem>& infrastructures) override {
    // Notes the list before changing it, as the methods below do, so the journal shows what
    // arrived and not what is sent back. The first element is read without a size check: callers
    // must pass at least one item.
    Note("GetInfrastructuresList " + std::to_string(infrastructures.size()) + " " + Text(infrastructures[0].id));
    // Appends rather than replaces, so the caller must end up with its own item first and this one
    // second. The nested warning checks that a list inside a list item travels too.
    InfrastructureItem added = Infrastructure(u"infra-2");
    added.state = 2;
    added.warnings.push_back(InfrastructureWarning{1, 5});
    infrastructures.push_back(added);
    return answer;
  }
  uvo::result_t FindInfrastructureByUUID(const u16string_t& uuid, InfrastructureItem& item) override {
    // Name and update period are noted because the item travels both ways. Address and period are
    // then overwritten while the name is left alone, which lets the caller check both changed and
    // untouched members.
    Note("FindInfrastructureByUUID " + Text(uuid) + " " + Text(item.name) + " " + std::to_string(item.updatePeriod));
    item.address = u"10.0.0.1";
    item.updatePeriod = 60;
    return answer;
  }
  uvo::result_t AddInfrastructureItem(InfrastructureItem& item) override {
    Note("AddInfrastructureItem " + Text(item.name));
    item.id = u"assigned";
    return answer;
  }
  uvo::result_t RemoveInfrastructureItem(const u16string_t& id) override {
    return Note("RemoveInfrastructureItem " + Text(id));
  }
  uvo::result_t GetInventory(const u16string_t& id, InventoryList& added, InventoryList& modified,
                             InventoryList& removed, std::int32_t& version) override {
    // Lists writes the three sizes as digits without separators, so one held item in added and
    // version 3 give "GetInventory infra-1 100 3".
    Note("GetInventory " + Text(id) + Lists(added, modified, removed) + " " + std::to_string(version));
    FillLists(added, modified, removed);
    // Adds 1 here and 2 in GetInventoryUpdates. The different steps tell the two methods apart: 3
    // becomes 4, while 7 becomes 9 there.
    version += 1;
    return answer;
  }
  uvo::result_t GetInventoryUpdates(const u16string_t& id, std::int32_t& version, InventoryList& added,
                                    InventoryList& modified, InventoryList& removed) override {
    // The version stands before the lists in this method and after them in GetInventory. The
    // journal keeps each method's own argument order.
    Note("GetInventoryUpdates " + Text(id) + " " + std::to_string(version) + Lists(added, modified, removed));
    FillLists(added, modified, removed);
    version += 2;
    return answer;
  }
  uvo::result_t GetVirtualMachineHostInfo(const u16string_t& infrastructureId, const u16string_t& virtualMachineUuid,
                                          HostInfo& hostInfo) override {
    Note("GetVirtualMachineHostInfo " + Text(infrastructureId) + " " + Text(virtualMachineUuid) + " " +
         Text(hostInfo.id));
    // The id stays as it came, so the caller's value must survive the round trip next to the three
    // members filled in here.
    hostInfo.address = u"esx-1";
    hostInfo.numberOfCores = 8;
    hostInfo.numberOfProcessors = 2;
    return answer;
  }

  // IQuorTagsService.
  uvo::result_t RegisterTag(const u16string_t& infraId, const u16string_t& uuid, const string_t& threat,
                            std::uint64_t timeStamp) override {
    return Note("RegisterTag " + Text(infraId) + " " + Text(uuid) + " " + Text(threat) + " " +
                std::to_string(timeStamp));
  }
  uvo::result_t UnRegisterTag(const u16string_t& infraId, const u16string_t& uuid, const string_t& threat) override {
    return Note("UnRegisterTag " + Text(infraId) + " " + Text(uuid) + " " + Text(threat));
  }

  // IQuorNsxService.
  uvo::result_t Add(const u16string_t& infraId, const u16string_t& address, const u16string_t& username,
                    const u16string_t& password) override {
    return Note("Add " + Text(infraId) + " " + Text(address) + " " + Text(username) + " " + Text(password));
  }
  uvo::result_t Get(const u16string_t& infraId, u16string_t& address, u16string_t& username) override {
    // Both strings are noted before being overwritten, which shows that the caller's old values
    // reach the target even though the method replaces them.
    Note("Get " + Text(infraId) + " " + Text(address) + " " + Text(username));
    address = u"nsx.example";
    username = u"nsx-admin";
    return answer;
  }
  uvo::result_t Remove(const u16string_t& infraId) override { return Note("Remove " + Text(infraId)); }

  // IQuorClientSettings: null pointers are refused, as the client does.
  uvo::result_t SetSettings(const QuorClientSettings* settings) override {
    // Refuse ignores answer and returns eInvalidArgument. The journal line it leaves proves that
    // the null crossed the transport and was turned down here, not in the proxy.
    if (settings == nullptr) return Refuse("SetSettings null");
    return Note("SetSettings " + Text(settings->serviceAddress) + " " + std::to_string(settings->servicePort) + " " +
                std::to_string(settings->certificate.size()) + " " + Text(settings->userAgent.productName));
  }
  uvo::result_t GetSettings(QuorClientSettings* settings) override {
    if (settings == nullptr) return Refuse("GetSettings null");
    Note("GetSettings " + Text(settings->serviceAddress) + " " + std::to_string(settings->servicePort));
    // Changes one plain member and one nested member and leaves serviceAddress alone, so the
    // caller can check that its own address is still there.
    settings->servicePort = 1;
    settings->userAgent.buildVersion = "1.2";
    return answer;
  }

  // tenants::IQuorReportService.
  uvo::result_t IsReportsAllowed() override { return Note("IsReportsAllowed"); }
  uvo::result_t SendPacket(const QuorReportAgentProtectionPacket& packet) override {
    // Flattens the packet into one line: each agent as uuid/osType, followed by its spans as
    // start:count. An agent "agent-1" with osType 0 and one span 0:1 adds " agent-1/0 0:1".
    std::string line = "SendPacket " + Text(packet.rnhUuid) + " " + std::to_string(packet.start) + " " +
                       std::to_string(packet.sendPeriod);
    for (const auto& agent : packet.agentsInfo) {
      line += " " + Text(agent.agentUuid) + "/" + std::to_string(agent.osType);
      for (const auto& span : agent.protectionInfo)
        line += " " + std::to_string(span.startTick) + ":" + std::to_string(span.ticksCount);
    }
    return Note(line);
  }

  // connection::IQuorConnectionInfoProvider.
  uvo::result_t GetConnectionInfo(const QuorConnectionInfoRequest& request, QuorConnectionInfo& info) override {
    // The incoming resultType is noted last, to show whether the caller's value for the out record
    // reached this side.
    Note("GetConnectionInfo " + std::to_string(request.requestFlags) + " " + Text(request.serviceAddress) + " " +
         std::to_string(request.servicePort) + " " + Text(request.userLogin) + " " + Text(request.userPassword) +
         " " + std::to_string(info.resultType));
    // Fills members at several depths: a number, a byte vector, a nested string, a list inside a
    // nested record and a key inside another. A serializer that drops one level fails the matching
    // check in the case.
    info.resultType = 5;
    info.certificate = Bytes({0x30, 0x82});
    info.serviceInfo.serviceName = u"svc";
    info.serviceInfo.supportedApi.push_back(QuorApiInfo{u"1.0", u"/api"});
    info.accountInfo.login = u"admin";
    info.generatedCertificateInfo.privateKey = Bytes({7});
    return answer;
  }
  uvo::result_t GetConnectionInfoAsync(const QuorConnectionInfoRequest& request,
                                       IQuorConnectionInfoRequestHandler* handler,
                                       uvo::ITaskHandle** controller) override {
    Note(std::string("GetConnectionInfoAsync ") + Text(request.serviceAddress) +
         (handler != nullptr ? " handler" : " no handler") + (controller != nullptr ? " controller" : " no controller"));
    // Returns before controller is touched. A caller that sees its controller become null after
    // this refusal therefore did not get that null from this method.
    if (handler == nullptr) return uvo::eInvalidArgument;
    // Keeps the handler beyond the call, so that a test can call back through it later.
    // DropHandler must let it go before the caller's handler object is destroyed.
    handler_.assign(handler);
    if (controller != nullptr) {
      // The out pointer carries a reference of its own, which the receiver gives up later. Without
      // this AddRef the task's count would fall below 1 once the caller's side let go.
      task.AddRef();
      *controller = &task;
    }
    return answer;
  }

  // connection::IQuorConnectionInfoRequestHandler.
  uvo::result_t OnStepCompleted(QuorConnectionInfoRequestType step, const QuorConnectionInfo& info,
                                std::int32_t stepResult) override {
    return Note("OnStepCompleted " + std::to_string(static_cast<int>(step)) + " " + std::to_string(info.resultType) +
                " " + Text(info.accountInfo.login) + " " + std::to_string(stepResult));
  }
  uvo::result_t OnCompleted(const QuorConnectionInfo& info) override {
    return Note("OnCompleted " + std::to_string(info.resultType));
  }

  // The certificate interfaces.
  uvo::result_t GetCertificateChain(const u16string_t& hostAddress, std::uint16_t hostPort,
                                    QuorCertificateChain& chain) override {
    // The chain's size on arrival is noted because the caller's chain is not sent: the case passes
    // one certificate and expects 0 here.
    Note("GetCertificateChain " + Text(hostAddress) + " " + std::to_string(hostPort) + " " +
         std::to_string(chain.size()));
    chain.push_back(QuorCertificateData{Bytes({1, 2})});
    chain.push_back(QuorCertificateData{Bytes({3})});
    return answer;
  }
  uvo::result_t Decode(const byte_vector_t& certificate, QuorCertificateFields& fields) override {
    // Reads the first byte without a size check, so the certificate must not be empty. The bytes
    // {0x30, 1, 2} with no fields give "Decode 3 48 0", as 0x30 is 48.
    Note("Decode " + std::to_string(certificate.size()) + " " + std::to_string(certificate[0]) + " " +
         std::to_string(fields.size()));
    QuorCertificateField field;
    field.fieldId = 7;
    field.fieldValue.SetWideString(u"CN=server");
    fields.push_back(field);
    return answer;
  }
  uvo::result_t Validate(const u16string_t& hostName, const QuorCertificateChain& chain,
                         ValidationResults& results) override {
    // Needs a chain with at least one certificate holding at least one byte. The size of results
    // comes last and shows that the caller's earlier results do not arrive.
    Note("Validate " + Text(hostName) + " " + std::to_string(chain.size()) + " " +
         std::to_string(chain[0].certificateInfo[0]) + " " + std::to_string(results.size()));
    results.push_back(validate::IsUntrustedRoot);
    results.push_back(validate::IsCyclic);
    return answer;
  }

  // The handler the last asynchronous request brought, as the worker would keep it.
  IQuorConnectionInfoRequestHandler* Handler() const { return handler_.get(); }
  void DropHandler() { handler_.reset(); }

  uvo::test::CallJournal journal;
  // Returned by every method that does not refuse its arguments. Changing it lets one set of cases
  // run against success, sFalse and failure alike.
  uvo::result_t answer = uvo::sOk;
  // A member rather than something made per call, so a test can compare its address with what the
  // caller received and check its count at the end.
  FakeTask task;

 private:
  uvo::result_t Note(std::string line) {
    journal.Add(std::move(line));
    return answer;
  }
  uvo::result_t Refuse(std::string line) {
    journal.Add(std::move(line));
    return uvo::eInvalidArgument;
  }
  // Sizes are joined without separators, giving "100" for one, zero and zero items. This is
  // unambiguous only while each list stays below ten entries.
  static std::string Lists(const InventoryList& added, const InventoryList& modified, const InventoryList& removed) {
    return " " + std::to_string(added.size()) + std::to_string(modified.size()) + std::to_string(removed.size());
  }
  static void FillLists(InventoryList& added, InventoryList& modified, InventoryList& removed) {
    InventoryItem item = Inventory(u"vm-added");
    // The id is set on purpose although it does not travel: the caller expects it empty, while
    // numberOfCores must arrive as 4.
    item.id = u"local only";
    item.numberOfCores = 4;
    added.push_back(item);
    modified.push_back(Inventory(u"vm-modified"));
    removed.push_back(Inventory(u"vm-removed"));
  }

  // Starts at 1 for the fixture's own hold. It is atomic so that counts taken and released on
  // different threads stay exact.
  std::atomic<std::int32_t> refs_{1};
  uvo::iface_ptr_t<IQuorConnectionInfoRequestHandler> handler_;
};

// The module's own map serves them.
using Rig = PSRig<proxy_factory_QuorClientPSMap>;

// Owns the target and the rig. A test calls Start, makes proxies with Proxy, and may call Stop
// itself when it wants to check reference counts after the teardown; otherwise TearDown does it.
class InfrastructurePS : public ::testing::Test {
 protected:
  // The ASSERT inside only leaves this function, so callers wrap Start in ASSERT_NO_FATAL_FAILURE
  // again to end the test itself. emplace builds a new rig each time, with the chosen handling of
  // null flags.
  void Start(NullFlags nullFlags = NullFlags::Carried) { ASSERT_NO_FATAL_FAILURE(rig.emplace(nullFlags).Start()); }
  void Stop() {
    // The target's kept handler is released through the callback given to the rig's Stop, since it
    // refers to an object on the caller's side. Resetting rig afterwards makes a second call do
    // nothing, so TearDown can follow a test that has already stopped.
    if (rig) rig->Stop([&] { target.DropHandler(); });
    rig.reset();
  }
  void TearDown() override {
    Stop();
    // Checked after Stop, because proxies and stubs hold references while the rig runs.
    EXPECT_EQ(target.RefCount(), 1);
  }

  template <class I>
  uvo::iface_ptr_t<I> Proxy() {
    return rig->Proxy<I>(target.Object());
  }

  // Declared before rig, so it is destroyed after it: members go in reverse order, and the rig may
  // still refer to the target until it is gone.
  FakeInfrastructure target;
  std::optional<Rig> rig;
};

// One entry per method: a name, the interface to ask for, a call through the proxy with its
// checks, and the journal the target must show. The checks must hold whatever answer the target
// gives, because the same table runs for each answer. The lambdas return a value, so they can use
// EXPECT but not the fatal ASSERT macros.
const std::vector<MethodCase>& MethodCases() {
  static const std::vector<MethodCase> cases = {
      {"GetInfrastructuresList", IQuorInventoryService::Iid,
       [](uvo::IObject* p) {
         auto list = VectorOf({Infrastructure(u"held")});
         const uvo::result_t result = As<IQuorInventoryService>(p)->GetInfrastructuresList(list);
         EXPECT_EQ(list.size(), 2u);
         EXPECT_TRUE(list[0].id == u"held");
         EXPECT_TRUE(list[1].id == u"infra-2");
         EXPECT_EQ(list[1].state, 2);
         // The target never sets this member; 300 is the default it had on the serving side.
         EXPECT_EQ(list[1].updatePeriod, 300);
         EXPECT_EQ(list[1].warnings.size(), 1u);
         EXPECT_EQ(list[1].warnings[0].type, 1);
         EXPECT_EQ(list[1].warnings[0].date, 5u);
         return result;
       },
       {"GetInfrastructuresList 1 held"}},
      {"FindInfrastructureByUUID", IQuorInventoryService::Iid,
       [](uvo::IObject* p) {
         InfrastructureItem item;
         item.name = u"caller";
         item.updatePeriod = 30;
         const uvo::result_t result = As<IQuorInventoryService>(p)->FindInfrastructureByUUID(u"uuid-1", item);
         EXPECT_TRUE(item.name == u"caller");
         EXPECT_TRUE(item.address == u"10.0.0.1");
         EXPECT_EQ(item.updatePeriod, 60);
         return result;
       },
       {"FindInfrastructureByUUID uuid-1 caller 30"}},
      {"AddInfrastructureItem", IQuorInventoryService::Iid,
       [](uvo::IObject* p) {
         InfrastructureItem item;
         item.name = u"new";
         const uvo::result_t result = As<IQuorInventoryService>(p)->AddInfrastructureItem(item);
         EXPECT_TRUE(item.id == u"assigned");
         EXPECT_TRUE(item.name == u"new");
         return result;
       },
       {"AddInfrastructureItem new"}},
      {"RemoveInfrastructureItem", IQuorInventoryService::Iid,
       [](uvo::IObject* p) { return As<IQuorInventoryService>(p)->RemoveInfrastructureItem(u"infra-1"); },
       {"RemoveInfrastructureItem infra-1"}},
      {"GetInventory", IQuorInventoryService::Iid,
       [](uvo::IObject* p) {
         auto added = VectorOf({Inventory(u"held")});
         IQuorInventoryService::InventoryList modified, removed;
         std::int32_t version = 3;
         const uvo::result_t result =
             As<IQuorInventoryService>(p)->GetInventory(u"infra-1", added, modified, removed, version);
         EXPECT_EQ(version, 4);
         EXPECT_EQ(added.size(), 2u);
         EXPECT_TRUE(added[1].name == u"vm-added");
         EXPECT_EQ(added[1].numberOfCores, 4);
         EXPECT_TRUE(added[1].id.empty()) << "the id does not travel";
         EXPECT_EQ(modified.size(), 1u);
         EXPECT_EQ(removed.size(), 1u);
         EXPECT_TRUE(removed[0].name == u"vm-removed");
         return result;
       },
       {"GetInventory infra-1 100 3"}},
      {"GetInventoryUpdates", IQuorInventoryService::Iid,
       [](uvo::IObject* p) {
         IQuorInventoryService::InventoryList added, modified;
         // The held item sits in the last list here and in the first one in GetInventory. The
         // expected "001" against "100" would expose lists passed in the wrong order.
         auto removed = VectorOf({Inventory(u"held")});
         std::int32_t version = 7;
         const uvo::result_t result =
             As<IQuorInventoryService>(p)->GetInventoryUpdates(u"infra-2", version, added, modified, removed);
         EXPECT_EQ(version, 9);
         EXPECT_EQ(added.size(), 1u);
         EXPECT_TRUE(modified[0].name == u"vm-modified");
         EXPECT_EQ(removed.size(), 2u);
         return result;
       },
       {"GetInventoryUpdates infra-2 7 001"}},
      {"GetVirtualMachineHostInfo", IQuorInventoryService::Iid,
       [](uvo::IObject* p) {
         HostInfo host;
         host.id = u"held";
         const uvo::result_t result = As<IQuorInventoryService>(p)->GetVirtualMachineHostInfo(u"infra-1", u"vm-1", host);
         EXPECT_TRUE(host.id == u"held");
         EXPECT_TRUE(host.address == u"esx-1");
         EXPECT_EQ(host.numberOfCores, 8);
         EXPECT_EQ(host.numberOfProcessors, 2);
         return result;
       },
       {"GetVirtualMachineHostInfo infra-1 vm-1 held"}},
      {"RegisterTag", IQuorTagsService::Iid,
       [](uvo::IObject* p) {
         // Mixes a UTF-16 string and a narrow one that already holds UTF-8; both must come out as
         // the same two bytes in the journal. The time stamp does not fit in 32 bits, so a
         // truncated value would change the expected decimal number.
         return As<IQuorTagsService>(p)->RegisterTag(u"infra-1", u"vm-\u00e9", "Trojan.Win32 \xc3\xa9", 0x01DA2B3C4D5E6F70);
       },
       {"RegisterTag infra-1 vm-\xc3\xa9 Trojan.Win32 \xc3\xa9 133466676956917616"}},
      {"UnRegisterTag", IQuorTagsService::Iid,
       [](uvo::IObject* p) { return As<IQuorTagsService>(p)->UnRegisterTag(u"infra-1", u"vm-1", "Worm"); },
       {"UnRegisterTag infra-1 vm-1 Worm"}},
      {"Add", IQuorNsxService::Iid,
       [](uvo::IObject* p) { return As<IQuorNsxService>(p)->Add(u"infra-1", u"nsx-host", u"user", u"secret"); },
       {"Add infra-1 nsx-host user secret"}},
      {"Get", IQuorNsxService::Iid,
       [](uvo::IObject* p) {
         u16string_t address(u"old-address");
         u16string_t username(u"old-user");
         const uvo::result_t result = As<IQuorNsxService>(p)->Get(u"infra-1", address, username);
         EXPECT_TRUE(address == u"nsx.example");
         EXPECT_TRUE(username == u"nsx-admin");
         return result;
       },
       {"Get infra-1 old-address old-user"}},
      {"Remove", IQuorNsxService::Iid, [](uvo::IObject* p) { return As<IQuorNsxService>(p)->Remove(u"infra-1"); },
       {"Remove infra-1"}},
      {"SetSettings", IQuorClientSettings::Iid,
       [](uvo::IObject* p) {
         QuorClientSettings settings;
         settings.serviceAddress = u"server";
         settings.servicePort = 8443;
         settings.certificate = Bytes({1, 2, 3});
         settings.userAgent.productName = "product";
         return As<IQuorClientSettings>(p)->SetSettings(&settings);
       },
       {"SetSettings server 8443 3 product"}},
      {"GetSettings", IQuorClientSettings::Iid,
       [](uvo::IObject* p) {
         QuorClientSettings settings;
         // The port is left at its default, which is why the journal expects 7271.
         settings.serviceAddress = u"mine";
         const uvo::result_t result = As<IQuorClientSettings>(p)->GetSettings(&settings);
         EXPECT_TRUE(settings.serviceAddress == u"mine");
         EXPECT_EQ(settings.servicePort, 1);
         EXPECT_TRUE(settings.userAgent.buildVersion == "1.2");
         return result;
       },
       {"GetSettings mine 7271"}},
      {"IsReportsAllowed", IQuorReportService::Iid,
       [](uvo::IObject* p) { return As<IQuorReportService>(p)->IsReportsAllowed(); }, {"IsReportsAllowed"}},
      {"SendPacket", IQuorReportService::Iid,
       [](uvo::IObject* p) {
         QuorReportAgentProtectionPacket packet;
         packet.rnhUuid = "rnh-1";
         // Start, period, OS type and span all get values other than the defaults, so the journal
         // shows that they are not carried: 99 arrives as 0, 5 as 1800000, 3 as 0 and the span 4:6
         // as 0:1. The two uuids do arrive, and so does the number of agents and spans.
         packet.start = 99;
         packet.sendPeriod = 5;
         tenants::QuorReportAgentProtectionInfo agent;
         agent.agentUuid = "agent-1";
         agent.osType = 3;
         agent.protectionInfo.push_back(tenants::QuorAgentProtectionSpan{4, 6});
         packet.agentsInfo.push_back(agent);
         return As<IQuorReportService>(p)->SendPacket(packet);
       },
       // Members without a field keep the receiver's defaults.
       {"SendPacket rnh-1 0 1800000 agent-1/0 0:1"}},
      {"GetConnectionInfo", IQuorConnectionInfoProvider::Iid,
       [](uvo::IObject* p) {
         QuorConnectionInfoRequest request;
         request.requestFlags = 3;
         request.serviceAddress = u"server";
         request.servicePort = 443;
         request.userLogin = "admin";
         request.userPassword = "pw";
         QuorConnectionInfo info;
         // A value the target must not see: its journal line ends in 0, and the caller then finds
         // 5 in place of 9.
         info.resultType = 9;
         const uvo::result_t result = As<IQuorConnectionInfoProvider>(p)->GetConnectionInfo(request, info);
         EXPECT_EQ(info.resultType, 5);
         EXPECT_EQ(Elements(info.certificate), (std::vector<std::uint8_t>{0x30, 0x82}));
         EXPECT_TRUE(info.serviceInfo.serviceName == u"svc");
         EXPECT_EQ(info.serviceInfo.supportedApi.size(), 1u);
         EXPECT_TRUE(info.serviceInfo.supportedApi[0].apiLocation == u"/api");
         EXPECT_TRUE(info.accountInfo.login == u"admin");
         EXPECT_EQ(Elements(info.generatedCertificateInfo.privateKey), std::vector<std::uint8_t>{7});
         return result;
       },
       // The out record arrives as the serving side's default.
       {"GetConnectionInfo 3 server 443 admin pw 0"}},
      {"OnStepCompleted", IQuorConnectionInfoRequestHandler::Iid,
       [](uvo::IObject* p) {
         QuorConnectionInfo info;
         info.resultType = 2;
         info.accountInfo.login = u"admin";
         // 0x80000046 has the top bit set, so as a signed 32-bit number it is -2147483648 + 70 =
         // -2147483578. This checks that a negative step result keeps its sign.
         return As<IQuorConnectionInfoRequestHandler>(p)->OnStepCompleted(QuorConnectionInfoRequestType::Credentials,
                                                                           info, static_cast<std::int32_t>(0x80000046));
       },
       {"OnStepCompleted 2 2 admin -2147483578"}},
      {"OnCompleted", IQuorConnectionInfoRequestHandler::Iid,
       [](uvo::IObject* p) {
         QuorConnectionInfo info;
         info.resultType = 15;
         return As<IQuorConnectionInfoRequestHandler>(p)->OnCompleted(info);
       },
       {"OnCompleted 15"}},
      {"GetCertificateChain", IQuorCertificateReceiver::Iid,
       [](uvo::IObject* p) {
         QuorCertificateChain chain = VectorOf({QuorCertificateData{Bytes({9})}});
         const uvo::result_t result = As<IQuorCertificateReceiver>(p)->GetCertificateChain(u"host", 8443, chain);
         EXPECT_EQ(chain.size(), 2u) << "the method's chain replaces the caller's";
         EXPECT_EQ(Elements(chain[0].certificateInfo), (std::vector<std::uint8_t>{1, 2}));
         EXPECT_EQ(Elements(chain[1].certificateInfo), std::vector<std::uint8_t>{3});
         return result;
       },
       {"GetCertificateChain host 8443 0"}},
      {"Decode", IQuorCertificateDecoder::Iid,
       [](uvo::IObject* p) {
         QuorCertificateFields fields;
         // Two empty fields go in and one comes out, so the decoded list replaces the caller's
         // instead of extending it. The target sees 0 fields on arrival.
         fields.emplace_back();
         fields.emplace_back();
         const uvo::result_t result = As<IQuorCertificateDecoder>(p)->Decode(Bytes({0x30, 1, 2}), fields);
         EXPECT_EQ(fields.size(), 1u);
         EXPECT_EQ(fields[0].fieldId, 7);
         EXPECT_FALSE(fields[0].fieldValue.IsEmpty());
         return result;
       },
       {"Decode 3 48 0"}},
      {"Validate", IQuorCertificateValidator::Iid,
       [](uvo::IObject* p) {
         const QuorCertificateChain chain = VectorOf({QuorCertificateData{Bytes({0x30})}});
         // The earlier result must be gone afterwards: exactly the two values the target adds are
         // expected, in its order.
         ValidationResults results = VectorOf({validate::IsRevoked});
         const uvo::result_t result = As<IQuorCertificateValidator>(p)->Validate(u"host", chain, results);
         EXPECT_EQ(std::vector<validate::Enum>(results.begin(), results.end()),
                   (std::vector<validate::Enum>{validate::IsUntrustedRoot, validate::IsCyclic}));
         return result;
       },
       {"Validate host 1 48 0"}},
  };
  return cases;
}

// Runs the whole table for two null flag settings and three answers, which makes 22 x 3 x 2 = 132
// calls. GetConnectionInfoAsync is not in the table, because it passes objects; the next two tests
// cover it.
TEST_F(InfrastructurePS, EveryMethodCarriesItsArgumentsAndTheTargetsResult) {
  for (const NullFlags nullFlags : {NullFlags::Carried, NullFlags::NotCarried}) {
    ASSERT_NO_FATAL_FAILURE(Start(nullFlags));
    // A failing method still sends back what it left in its out values.
    for (const uvo::result_t answer : {uvo::sOk, uvo::sFalse, uvo::eNotFound}) {
      target.answer = answer;
      for (const MethodCase& c : MethodCases()) {
        SCOPED_TRACE(::testing::Message() << c.name << " answering " << std::hex << answer << " null flags "
                                          << (nullFlags == NullFlags::Carried));
        // The proxy is made for the case's iid but held as IObject, so that one function type fits
        // all cases; each lambda turns it back with As. An iid that does not match the lambda's
        // interface would call through the wrong type.
        auto proxy = rig->Proxy<uvo::IObject>(target.Object(), c.iid);
        ASSERT_TRUE(proxy);
        EXPECT_EQ(c.run(proxy.get()), answer);
        // Take has to leave the journal empty, or lines from this case would turn up in the next
        // one.
        EXPECT_EQ(target.journal.Take(), c.journal);
      }
    }
    // Stops this rig before the next round builds one with the other null flag setting.
    Stop();
  }
}

TEST_F(InfrastructurePS, NullPointersReachTheTargetAsNull) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto settings = Proxy<IQuorClientSettings>();
  auto provider = Proxy<IQuorConnectionInfoProvider>();
  ASSERT_TRUE(settings && provider);
  EXPECT_EQ(settings->SetSettings(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(settings->GetSettings(nullptr), uvo::eInvalidArgument);
  EXPECT_EQ(target.journal.Take(), (std::vector<std::string>{"SetSettings null", "GetSettings null"}));

  QuorConnectionInfoRequest request;
  request.serviceAddress = u"server";
  // Starts out non-null so that the null check below proves the call wrote to it. The pointer
  // carries no reference, so overwriting it loses none.
  uvo::ITaskHandle* controller = &target.task;
  EXPECT_EQ(provider->GetConnectionInfoAsync(request, nullptr, &controller), uvo::eInvalidArgument);
  EXPECT_EQ(controller, nullptr);
  RecordingHandler handler;
  // The controller is optional and the handler is not: the same request succeeds once a handler is
  // given.
  EXPECT_EQ(provider->GetConnectionInfoAsync(request, &handler, nullptr), uvo::sOk);
  EXPECT_EQ(target.journal.Take(), (std::vector<std::string>{"GetConnectionInfoAsync server no handler controller",
                                                             "GetConnectionInfoAsync server handler no controller"}));
  EXPECT_EQ(target.task.RefCount(), 1) << "no task handle went anywhere";
  // The local handler dies at the end of this body, before TearDown stops the rig, so the target
  // has to let go of it here.
  target.DropHandler();
}

TEST_F(InfrastructurePS, AsynchronousCheckReportsToTheCallersHandlerAndHandsBackTheTask) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Declared outside the inner block so that it outlives Stop. The proxies are made inside the
  // block and are released before the rig goes down.
  RecordingHandler handler;
  {
    auto provider = Proxy<IQuorConnectionInfoProvider>();
    ASSERT_TRUE(provider);
    QuorConnectionInfoRequest request;
    request.serviceAddress = u"server";
    uvo::iface_ptr_t<uvo::ITaskHandle> controller;
    ASSERT_EQ(provider->GetConnectionInfoAsync(request, &handler, controller.put()), uvo::sOk);
    EXPECT_EQ(target.journal.Take(),
              std::vector<std::string>{"GetConnectionInfoAsync server handler controller"});
    ASSERT_TRUE(controller);
    EXPECT_NE(controller.get(), &target.task) << "the caller holds a proxy of the worker's task";
    EXPECT_EQ(controller->WaitFor(250), uvo::sOk);
    EXPECT_EQ(controller->Cancel(), uvo::sOk);
    EXPECT_EQ(target.task.journal.Take(), (std::vector<std::string>{"WaitFor 250", "Cancel"}));

    // The worker's calls cross back into the caller's process, and their results return.
    ASSERT_NE(target.Handler(), nullptr);
    // Different addresses show that the target holds a proxy and that its calls go through the
    // transport instead of straight into the caller's object.
    EXPECT_NE(static_cast<void*>(target.Handler()), static_cast<void*>(&handler));
    QuorConnectionInfo info;
    info.resultType = 1;
    info.serviceInfo.serviceName = u"svc";
    handler.answer = uvo::eOperationCancelled;
    EXPECT_EQ(target.Handler()->OnStepCompleted(QuorConnectionInfoRequestType::ServiceAvailability, info, 0),
              uvo::eOperationCancelled);
    EXPECT_EQ(target.Handler()->OnCompleted(info), uvo::eOperationCancelled);
    EXPECT_EQ(handler.journal.Take(), (std::vector<std::string>{"OnStepCompleted 1 1 0", "OnCompleted 1 svc"}));
  }
  // Stopped by hand, not left to TearDown, because the counts below are final only when the
  // proxies and stubs on both sides are gone.
  Stop();
  EXPECT_EQ(handler.RefCount(), 1);
  EXPECT_EQ(target.task.RefCount(), 1);
}

// The methods each interface has, and the stub's answer to the numbers after them.
TEST_F(InfrastructurePS, StubsRefuseMethodsTheInterfaceDoesNotHave) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The count doubles as the first method number past the end of the interface. Adding a method to
  // an interface means raising its count here.
  const struct {
    uvo::iid_t iid;
    std::uint32_t methods;
  } interfaces[] = {
      {IQuorInventoryService::Iid, 7},    {IQuorTagsService::Iid, 2},
      {IQuorNsxService::Iid, 3},          {IQuorClientSettings::Iid, 2},
      {IQuorReportService::Iid, 2},       {IQuorConnectionInfoProvider::Iid, 2},
      {IQuorConnectionInfoRequestHandler::Iid, 2}, {IQuorCertificateReceiver::Iid, 1},
      {IQuorCertificateDecoder::Iid, 1},  {IQuorCertificateValidator::Iid, 1},
  };
  for (const auto& i : interfaces) {
    // Tries the first number past the end, some far beyond it, and the first again with 0x1000
    // added. For the inventory interface these are 7, 999, 1001, 4095 and 4103.
    for (const std::uint32_t methodId : {i.methods, 999u, 1001u, 0x0FFFu, 0x1000u + i.methods}) {
      uvo::remoting::ByteVector reply;
      EXPECT_EQ(rig->Raw(target.Object(), i.iid, methodId, {}, &reply), uvo::eMethodNotFound)
          << std::hex << i.iid << " method " << methodId;
      // A refusal must leave the reply empty, not half written. A new vector for each call keeps
      // one result from hiding another.
      EXPECT_EQ(reply.size(), 0u);
    }
  }
  // Nothing in the journal means that none of the refused numbers reached a method of the target.
  EXPECT_TRUE(target.journal.Take().empty());
}

TEST_F(InfrastructurePS, ProxiesAskTheRemoteObjectForOtherInterfaces) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto nsx = Proxy<IQuorNsxService>();
  ASSERT_TRUE(nsx);
  uvo::iface_ptr_t<IQuorTagsService> tags;
  ASSERT_EQ(nsx->QueryInterface(IQuorTagsService::Iid, tags.put_void()), uvo::sOk);
  ASSERT_TRUE(tags);
  // The target is converted to IQuorTagsService first, because that base can lie at a different
  // address from the object itself. Comparing with the bare object could pass even if the raw
  // pointer had been handed out.
  EXPECT_NE(static_cast<void*>(tags.get()), static_cast<void*>(static_cast<IQuorTagsService*>(&target)));
  EXPECT_EQ(tags->UnRegisterTag(u"i", u"u", "t"), uvo::sOk);
  EXPECT_EQ(target.journal.Take(), std::vector<std::string>{"UnRegisterTag i u t"});

  // The serving side's refusal ends the special method: the caller sees the call fail.
  void* none = &none;
  // The target's own QueryInterface answers eNoInterface for this iid, but the caller gets
  // eRemoteCallFailed. The pointer begins as its own address, so finding it null afterwards shows
  // that the failed query cleared it.
  EXPECT_EQ(nsx->QueryInterface(IQuorClient::Iid, &none), uvo::eRemoteCallFailed);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace quormeta::test
