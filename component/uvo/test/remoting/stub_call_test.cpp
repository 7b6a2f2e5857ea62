// The serving side of remote calls over the loopback transport: a test interface's stub (with a
// method that carries the caller's priority), unknown methods, a throwing target, the remote
// QueryInterface (1000) and the remote service locator (1001), and malformed requests.

#include "remoting/loopback_rig.h"
#include "remoting/proxy_test_support.h"
#include "support/stack_object.h"
#include "support/serializer_services.h"
#include "support/test_services.h"

#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/system/base/startup_statics.h>
#include <component/uvo/util/rtl_impl/remote/argument_signatures.h>
#include <component/uvo/util/rtl_impl/remote/call_priority.h>
#include <component/uvo/util/rtl_impl/remote/proxy_base_impl.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>

#include <pal/windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace uvo::remoting::test {
namespace {

using signatures::OutU32;

// The serving thread's priorities as a method saw them.
struct Seen {
  // 99 is none of the values the tests expect (-1, 0, 2 and 5), so an output the reply never fills
  // in fails its check instead of passing by luck.
  std::uint32_t thread = 99;
  std::uint32_t io = 99;
  std::uint32_t memory = 99;
};

// The order of the methods does not set their numbers; the switch in the stub's Dispatch does.
// Report is reached through three of them, so that one body can be called under different priority
// rules.
struct ITestTarget : IObject {
  // Traces print this id in decimal, as 1369956529; the expected trace texts below contain that
  // number and must change along with it.
  static constexpr iid_t Iid = 0x51A7E0B1;
  // 0: allows every kind of priority; 1: allows none; 2: allows none (callers send a record anyway).
  virtual result_t Report(std::uint32_t* thread, std::uint32_t* io, std::uint32_t* memory) = 0;
  // 3: throws.
  virtual result_t Fail() = 0;
  // 4: n + 1.
  virtual result_t Next(const std::uint32_t& n, std::uint32_t* next) = 0;

 protected:
  // Protected and not virtual, so nobody can delete a target through the interface; its lifetime
  // belongs to the fixture.
  ~ITestTarget() = default;
};

class TestTarget final : public uvo::test::StackObject<ITestTarget> {
 public:
  // Reads the priorities of whichever thread runs it, so the outputs show what the stub applied
  // around the call.
  result_t Report(std::uint32_t* thread, std::uint32_t* io, std::uint32_t* memory) override {
    *thread = static_cast<std::uint32_t>(ReadCurrentThreadPriority());
    *io = static_cast<std::uint32_t>(ReadCurrentIoPriority());
    *memory = static_cast<std::uint32_t>(ReadCurrentMemoryPriority());
    // Differs from sOk, so a test can tell the method's own result from the result of the remote
    // call that carried it.
    return 7;
  }
  // Dispatch is noexcept, so this exception has to be caught inside InvokeMethod; if it got as far
  // as Dispatch, the process would terminate.
  result_t Fail() override { throw std::runtime_error("target failed"); }
  result_t Next(const std::uint32_t& n, std::uint32_t* next) override {
    *next = n + 1;
    return 0;
  }
};

using ReportSig = Tuple4<OutU32, OutU32, OutU32>;
using FailSig = Tuple1;
using NextSig = Tuple3<signatures::InU32, OutU32>;

// Turns a method number into a typed call. Each case names the signature used to unpack the
// arguments, the priorities this side allows, and the static function that makes the call;
// signature and function must agree on the arguments.
class TestTargetStub : public StubBase6<ITestTarget> {
 protected:
  result_t Dispatch(MethodDescriptor& d, const rope_v1::ChunkNode* in, OutPacket& out,
                    IConnection* c) noexcept override {
    // The id can carry a flag bit, 0x8000, for a priority record. Id 32771 is 0x8003, which the
    // mask reduces to 3; unmasked, it would fall through to the default case.
    switch (d.methodId & kMethodIndexMask) {
      case 0:
        // What the stub allows is stated here, apart from the attributes the caller passes.
        // PropagateAnyPriority shows up as staticAttr = 7 in the traces.
        return InvokeMethod<ReportSig>(d, static_attributes::PropagateAnyPriority, &CallReport, in, out, c);
      case 1:
      // Handled exactly like 1. The tests call 1 without a priority record and 2 with one, to show
      // that the record has no effect where the stub allows none.
      case 2:
        return InvokeMethod<ReportSig>(d, 0, &CallReport, in, out, c);
      case 3:
        return InvokeMethod<FailSig>(d, static_attributes::PropagateAnyPriority, &CallFail, in, out, c);
      case 4:
        return InvokeMethod<NextSig>(d, 0, &CallNext, in, out, c);
      default:
        // Reached by index 5 and above, such as the 6 and 0x0FFF of the raw cases.
        return MethodNotFound(d, in, out, c);
    }
  }

 private:
  // The target comes first, then the arguments in the order of the signature tuple: ReportSig has
  // three outputs, hence three pointers.
  static result_t CallReport(ITestTarget* t, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c) {
    return t->Report(a, b, c);
  }
  static result_t CallFail(ITestTarget* t) { return t->Fail(); }
  static result_t CallNext(ITestTarget* t, const std::uint32_t& n, std::uint32_t* next) { return t->Next(n, next); }
};

// A locator whose GetInterface answers a given code (with the target when 0).
class ScriptedLocator final : public uvo::test::StackObject<IServiceLocator> {
 public:
  result_t GetInterface(iid_t iid, std::uint32_t, void** out) override {
    *out = nullptr;
    // Refuses before touching the object, so *out stays null and no reference is taken.
    if (answer != sOk && !objectWithFailure) return answer;
    const result_t found = object->QueryInterface(iid, out);
    // With objectWithFailure set, a failure code is returned while *out may hold a reference. The
    // caller has to release it even though the call failed.
    return answer != sOk ? answer : found;
  }
  result_t answer = sOk;
  // Hands out the object even when it fails.
  bool objectWithFailure = false;
  // Borrowed, not counted. The fixture sets it to its own target before any lookup is made.
  IObject* object = nullptr;
};

// The calling thread's priorities set below normal for the duration of a test, then put back.
class BelowNormalCaller {
 public:
  BelowNormalCaller() {
    // This priority is -1, the value the served method is expected to report for its thread.
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
    // I/O priority 0 and memory priority 2 both differ from the 2 and 5 the serving thread has of
    // its own, so a propagated value cannot be mistaken for an untouched one.
    Set(kThreadIoPriorityClass, 0);
    Set(kThreadMemoryPriorityClass, 2);
  }
  // Puts back fixed normal values rather than ones saved by the constructor, so it suits a thread
  // that was at normal priority before.
  ~BelowNormalCaller() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    Set(kThreadIoPriorityClass, kDefaultIoPriority);
    Set(kThreadMemoryPriorityClass, kDefaultMemoryPriority);
  }

 private:
  // A separate void function, because ASSERT_NE returns from the function it stands in and cannot
  // be used directly in a constructor or destructor.
  static void Set(ULONG informationClass, ULONG value) {
    const auto set = system::GetStartupStatics().ntSetInformationThread;
    ASSERT_NE(set, nullptr);
    // The native call returns a status, not a boolean: 0 means success.
    EXPECT_EQ(set(GetCurrentThread(), informationClass, &value, sizeof(value)), 0);
  }
};

// Neither the target nor the locator implements this id, so a query for it must fail.
constexpr iid_t kUnknownIid = 0x0BADF00D;

class StubCallTest : public ::testing::Test {
 protected:
  // The module's lock count is taken first; the destructor compares against it to find objects
  // that outlived the test.
  StubCallTest() : liveBefore_(uvo::detail::ModuleLockCount()) {
    // Allocator and tracer are put in the locator before the serializer services are created on
    // it.
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
    EXPECT_EQ(serialization_.emplace(locator_).Status(), sOk);
    serviceLocator_.object = &target_;
  }
  // The order matters. The proxy goes first, while the ends are still connected, because it owns a
  // reference on a remote handle. The registries are dropped inside Stop, and the serializers only
  // once the ends are down. The counts are checked last, when nothing should hold the target any
  // more.
  ~StubCallTest() override {
    proxy_.reset();
    ends_.Stop([this] {
      serving_.reset();
      callerRegistry_.reset();
    });
    serialization_.reset();
    // The one reference left is the target's own; a higher count means that a stub or a reply kept
    // one.
    EXPECT_EQ(target_.RefCount(), 1);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_);
  }

  // Every stub and proxy here shares the fixture's allocator, tracer, serializers and engine; only
  // connection and registry vary. Stubs are made with null for both, while the proxies get the
  // calling end's. The fields are filled by position, so their order must match CreationContext.
  CreationContext Context(IConnection* connection, IStubRegistry* registry) {
    return CreationContext{&locator_, &allocator_, &tracer_, serialization_->Serializer(), &engine_,
                           connection, registry,  serialization_->MetaInfo(),  flags_};
  }

  result_t MakeStub(iid_t iid, IObject* object, void** out) {
    const CreationContext context = Context(nullptr, nullptr);
    // The cast has to fit the id: the object arrives as a plain IObject and is narrowed to the
    // interface that was asked for.
    if (iid == ITestTarget::Iid)
      return detail::StubObject3<TestTargetStub>::Create(context, static_cast<ITestTarget*>(object), out);
    if (iid == IServiceLocator::Iid)
      return detail::StubObject3<ServiceLocatorStub>::Create(context, static_cast<IServiceLocator*>(object), out);
    // Any other id, including 0, gets a stub for the plain object interface.
    return detail::StubObject3<ObjectStub>::Create(context, object, out);
  }

  // Serves the target (and the locator) on the first end; `ropes` picks the calling form.
  void Start(bool ropes) {
    // Id 0 is listed as well, because the tests query for interface 0 and expect a proxy back.
    ASSERT_NO_FATAL_FAILURE(ends_.Start({ITestTarget::Iid, 0, IServiceLocator::Iid},
                                        [this](EndServices&, iface_ptr_t<IPSFactory>& factory) {
                                          // The factory is built from two functions, one making
                                          // stubs and one making contexts for proxies. Both
                                          // capture the fixture, which therefore has to outlive
                                          // the ends.
                                          return CreateObjectInstance<FunctionPSFactory, SimpleObjectFactory>(
                                              nullptr, factory,
                                              [this](iid_t iid, IObject* object, void** out) {
                                                return MakeStub(iid, object, out);
                                              },
                                              [this](IConnection* c, IStubRegistry* r) { return Context(c, r); });
                                        }));
    serving_ = query_interface_cast<IStubRegistry>(ends_.First());
    ASSERT_EQ(serving_->RegisterStub(ITestTarget::Iid, static_cast<ITestTarget*>(&target_), &handle_), sOk);
    ASSERT_EQ(serving_->RegisterStub(IServiceLocator::Iid, &serviceLocator_, &locatorHandle_), sOk);
    // Only proxies use caller_. Raw() goes through the second end directly, whatever `ropes` says.
    caller_ = ropes ? ends_.Second() : ends_.Flat();
    // Taken from the second end in both forms; the flat connection changes how calls are sent, not
    // where the calling side registers its stubs.
    callerRegistry_ = query_interface_cast<IStubRegistry>(ends_.Second());
    // Must be filled before the proxy is created, and is used again by the test that makes a proxy
    // for the locator.
    proxyContext_ = Context(caller_, callerRegistry_.get());
    void* proxy = nullptr;
    // The proxy takes over a reference of its own on the handle.
    ASSERT_EQ(BaseProxy::Create(proxyContext_, handle_, &proxy), sOk);
    // Create already returned a counted reference, so it is attached without adding another.
    proxy_.attach(static_cast<IObject*>(proxy));
  }

  // The cast holds because Start() makes proxy_ with BaseProxy::Create; call this only after
  // Start() has succeeded.
  ProxyBase6& Proxy() { return static_cast<BaseProxy*>(proxy_.get())->base; }

  // Method `index` of the test interface through the proxy base.
  result_t Report(std::uint16_t index, std::uint16_t attributes, Seen& seen, std::int32_t* remoteResult = nullptr) {
    // The outputs are bound to the fields of `seen`, so the reply is unpacked straight into them.
    detail::ArgumentsAbstraction6<ReportSig> call(&seen.thread, &seen.io, &seen.memory);
    const result_t sent = Proxy().SyncMethodProxy5(MethodDescriptor{ITestTarget::Iid, index, attributes}, call);
    // Two results exist: `sent` tells whether the remote call worked, Result() is what the method
    // returned. For index 0 they are sOk and 7.
    if (remoteResult != nullptr) *remoteResult = call.Result();
    return sent;
  }

  // One raw flat request to `handle`; the reply's bytes in *reply.
  result_t Raw(RemoteHandle handle, std::uint32_t methodId, const Bytes& data, Bytes* reply = nullptr) {
    ByteVector out;
    // Bypasses the proxy and its serialization, so requests that no proxy would write can be sent.
    const result_t result = ends_.Second()->SendReceive(HandleLow(handle), HandleHigh(handle), methodId,
                                                        static_cast<std::uint32_t>(data.size()), data.data(), &out);
    // Copied whatever the result, so on failure the caller's earlier bytes are replaced too.
    if (reply != nullptr) reply->assign(out.begin(), out.end());
    return result;
  }

  // True when a traced line contains `text`.
  bool Traced(const std::string& text) {
    for (const std::string& line : tracer_.Texts())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  // Declared first and so initialized first, before the other members are constructed.
  std::int32_t liveBefore_;
  uvo::test::CountingAllocator allocator_;
  uvo::test::CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  std::optional<uvo::test::SerializerServices> serialization_;
  EngineDouble engine_;
  // Matches the layout of the raw requests below, where a 4-byte word of null-argument flags
  // follows the arguments; LittleEndian32(0) means that no argument is null.
  std::uint32_t flags_ = context_flags::NullPointers;
  // Declared before ends_, so the served objects are still alive when the ends are destroyed.
  TestTarget target_;
  ScriptedLocator serviceLocator_;
  LoopbackEnds ends_;
  iface_ptr_t<IStubRegistry> serving_;
  iface_ptr_t<IStubRegistry> callerRegistry_;
  // Borrowed from ends_; valid between Start() and the destructor's Stop().
  IConnection* caller_ = nullptr;
  CreationContext proxyContext_;
  iface_ptr_t<IObject> proxy_;
  RemoteHandle handle_ = 0;
  RemoteHandle locatorHandle_ = 0;
};

// The parameter goes to Start(): true calls through ropes, false through the flat form.
class StubFormTest : public StubCallTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StubFormTest, ABelowNormalCallerRunsBelowNormalAndTheServingThreadIsRestored) {
  ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
  BelowNormalCaller below;
  Seen during;
  std::int32_t remote = 0;
  ASSERT_EQ(Report(0, static_attributes::PropagateAnyPriority, during, &remote), sOk);
  EXPECT_EQ(remote, 7);
  // The priority travels as an unsigned word, so -1 arrives as 0xFFFFFFFF and is cast back for the
  // comparison.
  EXPECT_EQ(static_cast<std::int32_t>(during.thread), -1);
  EXPECT_EQ(during.io, 0u);
  EXPECT_EQ(during.memory, 2u);
  // 32768 is index 0 with the 0x8000 flag set, which proves that the record was really sent.
  EXPECT_TRUE(Traced("UVO remoting, InvokeAbstractedMethod6: priority flag detected in method.. methodId = 32768, "
                     "interface = 1369956529, staticAttr = 7"));

  // A method whose stub allows no priority runs at the serving thread's own values, record or not.
  for (const std::uint16_t attributes : {std::uint16_t{0}, std::uint16_t{7}}) {
    Seen after;
    // Attributes 0 go to method 1 and 7 to method 2. Both run after the call that lowered the
    // priorities, so normal values also show that the earlier change was undone.
    ASSERT_EQ(Report(attributes == 0 ? 1 : 2, attributes, after), sOk);
    EXPECT_EQ(after.thread, 0u) << attributes;
    EXPECT_EQ(after.io, 2u) << attributes;
    EXPECT_EQ(after.memory, 5u) << attributes;
  }
}

TEST_P(StubFormTest, AThrowingTargetFailsTheCallAndLeavesThePrioritiesAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
  {
    // The inner scope puts the caller back to normal before the later check, leaving the serving
    // thread as the only possible source of low values.
    BelowNormalCaller below;
    detail::ArgumentsAbstraction6<FailSig> call;
    EXPECT_EQ(Proxy().SyncMethodProxy5(MethodDescriptor{ITestTarget::Iid, 3, static_attributes::PropagateAnyPriority},
                                       call),
              eRemoteCallFailed);
  }
  EXPECT_TRUE(Traced("UVO remoting, InvokeAbstractedMethod6: Invoked method has thrown an exception. methodId = "
                     "32771, interface = 1369956529, staticAttr = 7"));
  Seen after;
  // Method 1 applies no priorities, so it reports the state in which the exception left the
  // serving thread.
  ASSERT_EQ(Report(1, 0, after), sOk);
  EXPECT_EQ(after.thread, 0u);
  EXPECT_EQ(after.io, 2u);
  EXPECT_EQ(after.memory, 5u);
}

TEST_P(StubFormTest, RemoteQueryInterfaceAndGetInterfaceGiveProxiesOfTheServedObject) {
  ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
  iface_ptr_t<IObject> facet;
  EXPECT_EQ(Proxy().InternalQueryInterface(0, facet.put_void()), sOk);
  EXPECT_NE(facet.get(), nullptr);
  // Releases the first proxy before the pointer is filled again.
  facet.reset();
  // The served object's refusal fails the special method, so no reply carries its code: the
  // transport's failure reaches the caller as a failed remote call.
  EXPECT_EQ(Proxy().InternalQueryInterface(kUnknownIid, facet.put_void()), eRemoteCallFailed);

  void* locatorProxy = nullptr;
  ASSERT_EQ(BaseProxy::Create(proxyContext_, locatorHandle_, &locatorProxy), sOk);
  iface_ptr_t<IObject> locator;
  // The proxies in this test are locals, so they are released before the fixture's destructor
  // stops the ends.
  locator.attach(static_cast<IObject*>(locatorProxy));
  iface_ptr_t<IObject> found;
  EXPECT_EQ(static_cast<BaseProxy*>(locator.get())->base.RemoteGetInterface(ITestTarget::Iid, 0, found.put_void()),
            sOk);
  EXPECT_NE(found.get(), nullptr);
  found.reset();
  serviceLocator_.answer = eNotFound;
  // Unlike a refused query, a failed lookup keeps its own code, because the reply itself carries
  // it.
  EXPECT_EQ(static_cast<BaseProxy*>(locator.get())->base.RemoteGetInterface(ITestTarget::Iid, 0, found.put_void()),
            eNotFound);
}

INSTANTIATE_TEST_SUITE_P(Forms, StubFormTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Rope" : "Flat"; });

// Raw requests: method ids no dispatcher knows, malformed priority records, the exact replies
// of 1000 and 1001 and their malformed requests.
struct RawCase {
  const char* name;
  bool toLocator;
  std::uint32_t methodId;
  Bytes data;
  // What SendReceive returns, not a code inside the reply.
  result_t expected;
  std::size_t replySize;  // on success
};

TEST_F(StubCallTest, RawRequestsGiveTheirCodesAndExactReplies) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  // A query takes exactly 4 bytes, the interface id; a lookup takes exactly 8, the id and one more
  // word, so 7 and 9 both fail. Id 0x8001 is method 1 with the priority flag. A successful reply
  // has 12 bytes: a 4-byte result, then the low and high halves of a handle.
  const std::vector<RawCase> cases = {
      {"method index past the interface", false, 6, {}, eMethodNotFound, 0},
      {"largest method index", false, 0x0FFF, {}, eMethodNotFound, 0},
      {"1001 on another interface", false, kGetInterfaceMethod, LittleEndian32(0), eMethodNotFound, 0},
      {"priority record of 3 bytes", false, 0x8001, {0x3F, 0x3E, 0x3F}, eInvalidSize, 0},
      {"input for a method without inputs", false, 1, Concat(LittleEndian32(4), LittleEndian32(0)), eRemoteCallFailed, 0},
      {"input the arguments cannot be read from", false, 4, Concat(LittleEndian32(4), LittleEndian32(0)),
       eRemoteCallFailed, 0},
      {"null-flag word missing", false, 1, {}, eRemoteCallFailed, 0},
      {"query of 3 bytes", false, kQueryInterfaceMethod, {0, 0, 0}, eRemoteCallFailed, 0},
      {"query of an unknown interface", false, kQueryInterfaceMethod, LittleEndian32(kUnknownIid), eNoInterface, 0},
      {"query of interface 0", false, kQueryInterfaceMethod, LittleEndian32(0), sOk, 12},
      {"query through the locator's stub", true, kQueryInterfaceMethod, LittleEndian32(0), sOk, 12},
      {"lookup of 7 bytes", true, kGetInterfaceMethod, Bytes(7, 0), eRemoteInvalidData, 0},
      {"lookup of 9 bytes", true, kGetInterfaceMethod, Bytes(9, 0), eRemoteInvalidData, 0},
      {"lookup", true, kGetInterfaceMethod, Concat(LittleEndian32(ITestTarget::Iid), LittleEndian32(0)), sOk, 12},
      {"unknown special method on the locator", true, 1002, {}, eMethodNotFound, 0},
  };
  for (const RawCase& c : cases) {
    Bytes reply;
    EXPECT_EQ(Raw(c.toLocator ? locatorHandle_ : handle_, c.methodId, c.data, &reply), c.expected) << c.name;
    if (c.expected == sOk && c.replySize != 12) {
      EXPECT_EQ(reply.size(), c.replySize) << c.name;
    } else if (c.expected == sOk) {
      // Has to stop the test on a wrong size, because bytes up to index 11 are read next.
      ASSERT_EQ(reply.size(), c.replySize) << c.name;
      EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), LittleEndian32(0)) << c.name;
      // The handle the reply carries is the caller's reference now; give it back.
      const RemoteHandle handle = MakeHandle(reply[4] | reply[5] << 8 | reply[6] << 16 | reply[7] << 24,
                                             reply[8] | reply[9] << 8 | reply[10] << 16 | reply[11] << 24);
      EXPECT_NE(handle, 0u) << c.name;
      EXPECT_EQ(ends_.Second()->ReleaseHandle(HandleLow(handle), HandleHigh(handle), 1), sOk) << c.name;
    }
  }
  // Matched letter for letter, including the missing space in "8expected". The traces of all cases
  // pile up in one tracer, so they are checked after the loop.
  EXPECT_TRUE(Traced("UVO remoting: GetInterface request length is incorrect. Received 7 bytes of 8expected."));
  EXPECT_TRUE(Traced("UVO remoting, InvokeSpecialMethod4: invalid size of request data = 3. methodId = 1000"));
  // The text names the place of the failing check inside stub_base_impl, so it has to be updated
  // when the code there moves.
  EXPECT_TRUE(Traced("component/uvo/include/component/uvo/util/rtl_impl/remote/stub_base_impl:140("
                     "priority.DeserializeFromRope(reader)),(UVO_SUCCEEDED(_result)) failed: result = 0x8000005c"));
  EXPECT_TRUE(Traced("UVO remoting, InvokeAbstractedMethod6: cannot deserialize priority"));
  EXPECT_TRUE(Traced("UVO remoting, InvokeAbstractedMethod6: Failed to read the array of null argument flags"));
  EXPECT_TRUE(Traced("UVO remoting, InvokeSpecialMethod4: Unknown method id. methodId = 1002, interface = 2226502663"));
}

// Arguments as a proxy writes them, and then with bytes the method does not take.
TEST_F(StubCallTest, InputBeyondTheArgumentsIsNoValidRequest) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  std::uint32_t unused = 0;
  // Serialized by the same class a proxy uses, so the valid part of the request need not be
  // written by hand.
  detail::ArgumentsAbstraction6<NextSig> args(4u, &unused);
  OutPacket packet(&allocator_);
  ASSERT_EQ(args.SerializeToRope(SerializationBlock{&allocator_, serialization_->Serializer(), &engine_}, packet), sOk);
  types::byte_vector_t written;
  // The packet is a rope of chunks; this gathers its request stream into contiguous bytes that can
  // be extended.
  ASSERT_EQ(ReadStreamToVector(packet.Root(), stream_ids::RequestData, written), sOk);
  const Bytes arguments(written.begin(), written.end());
  Bytes reply;
  // The control case: arguments plus the null-flag word are accepted, so the next failure can only
  // come from the extra bytes.
  EXPECT_EQ(Raw(handle_, 4, Concat(arguments, LittleEndian32(0)), &reply), sOk);
  EXPECT_FALSE(reply.empty());
  // The extra word sits between the arguments and the flags. The arguments take 6 bytes and the
  // extra word 4, which gives the 10 in the trace; the flag word is not counted.
  EXPECT_EQ(Raw(handle_, 4, Concat(Concat(arguments, LittleEndian32(9)), LittleEndian32(0)), &reply),
            eRemoteInvalidData);
  EXPECT_TRUE(Traced("UVO remoting, InvokeAbstractedMethod6: Deserialization of input arguments consumed 6 bytes, "
                     "while data size is 10 bytes. methodId = 4, interface = 1369956529, staticAttr = 0"));
}

// A failed lookup travels in the reply, not as the call's result; an object the locator handed
// out with its failure is released.
TEST_F(StubCallTest, AFailedLookupIsAnsweredWithItsCodeAndNoHandle) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  serviceLocator_.answer = eNotFound;
  // Taken after Start(), so it includes whatever the registered stubs hold; only a change from
  // here on matters.
  const std::int32_t held = target_.RefCount();
  for (const bool withObject : {false, true}) {
    serviceLocator_.objectWithFailure = withObject;
    Bytes reply;
    ASSERT_EQ(Raw(locatorHandle_, kGetInterfaceMethod, Concat(LittleEndian32(ITestTarget::Iid), LittleEndian32(0)),
                  &reply),
              sOk);
    EXPECT_EQ(reply, HandleReply(static_cast<std::uint32_t>(eNotFound), 0)) << withObject;
    // In the second round the locator hands out a reference along with its failure; an unchanged
    // count shows that it was released.
    EXPECT_EQ(target_.RefCount(), held) << withObject;
  }
}

// Driven on the stub itself, so that the reply of a failed call can be seen.
TEST_F(StubCallTest, AFailedRemoteQueryKeepsItsPrefilledReply) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  iface_ptr_t<IObjectStub2> stub;
  // Made directly and never registered, so no transport stands between the test and the stub's
  // reply.
  ASSERT_EQ(MakeStub(ITestTarget::Iid, static_cast<ITestTarget*>(&target_), stub.put_void()), sOk);
  const auto rope = query_interface_cast<IObjectStub3>(stub.get());
  ASSERT_TRUE(rope);
  const Bytes iid = LittleEndian32(kUnknownIid);
  const rope_v1::ChunkNode request = rope_v1::MakeLeaf(iid.data(), iid.data() + 4, stream_ids::RequestData);
  {
    OutPacket reply(&allocator_);
    EXPECT_EQ(rope->Invoke(kQueryInterfaceMethod, &request, &reply, ends_.First()), eNoInterface);
    types::byte_vector_t bytes;
    ASSERT_EQ(ReadStreamToVector(reply.Root(), stream_ids::RequestData, bytes), sOk);
    // The reply still holds the general failure and a zero handle, while eNoInterface appears only
    // as the return value.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), HandleReply(static_cast<std::uint32_t>(eRemoteCallFailed), 0));
  }
  {
    OutPacket reply(&allocator_);
    // The same request with no connection gives a different code: the missing connection decides,
    // not the unknown interface.
    EXPECT_EQ(rope->Invoke(kQueryInterfaceMethod, &request, &reply, nullptr), eInvalidArgument);
  }
  {
    // The flat entry: no connection is no call.
    ByteVector reply;
    EXPECT_EQ(stub->Invoke(1, nullptr, 0, &reply, nullptr), eRemoteCallFailed);
  }
  // Starts out non-null, so the final check proves that a failed QueryInterface clears the output.
  void* other = &target_;
  EXPECT_EQ(stub->QueryInterface(kUnknownIid, &other), eNoInterface);
  EXPECT_EQ(other, nullptr);
}

}  // namespace
}  // namespace uvo::remoting::test
