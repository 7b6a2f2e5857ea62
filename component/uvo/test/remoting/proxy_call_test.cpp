// The proxy side of a remote call through the loopback transport: request layout, reply checks,
// remote QueryInterface, remote service lookups, priority records. A connection double stands in
// where the loopback cannot produce the case (a registry that keeps proxies, no stub registry).

#include "remoting/loopback_rig.h"
#include "remoting/proxy_test_support.h"

#include <component/uvo/util/rtl_impl/remote/call_priority.h>
#include <component/uvo/util/rtl_impl/remote/proxy_base_impl.h>

#include <gtest/gtest.h>

#include <pal/windows.h>

#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace uvo::remoting::test {
namespace {

using uvo::test::CapturingTracer;
using uvo::test::CountingAllocator;

// Runs proxy calls end to end and checks both what went out and what came back. The loopback tests
// start a LoopbackRig, initialise a ProxyBase6 with the rig's caller context and handle, script
// the reply, make the call, then compare the recorded request, the result code, the captured trace
// lines and, where handles travel, the reference count. The reply has to be scripted before the
// call, since SyncMethodProxy5 returns only with its outcome. Tests built on ProxyServices and
// ConnectionDouble follow the same path but also watch allocator blocks and service reference
// counts. Failure cases sit in tables whose rows run over both ropes and flat buffers.
constexpr iid_t kTestIid = 0x5EC0A11D;
// Used only with ConnectionDouble, which needs no registered object behind the number; loopback
// tests take their handle from the rig.
constexpr RemoteHandle kHandle = 7;

// The services one proxy takes from its creation context.
struct ProxyServices {
  // The counting allocator and the reference counts of these doubles let a test prove that a proxy
  // gave back what it took.
  CountingAllocator allocator;
  CapturingTracer tracer;
  SerializerDouble serializer;
  EngineDouble engine;
  MetaInfoDouble metaInfo;

  // Hands out addresses of the members, so this object has to outlive every proxy initialised from
  // the context. The same connection double fills two slots of the context.
  CreationContext Context(ConnectionDouble& connection, std::uint32_t flags) {
    return CreationContext{nullptr,     &allocator, &tracer,   &serializer, &engine,
                           &connection, &connection, &metaInfo, flags};
  }
};

// The parameter chooses the buffer form: true makes the rig use ropes, false flat buffers.
class ProxyCallTest : public ::testing::TestWithParam<bool> {
 protected:
  // Kept out of the constructor because the fatal gtest assertions return from the enclosing
  // function, which must therefore return void.
  void Init(std::uint32_t flags = 0) {
    ASSERT_NO_FATAL_FAILURE(rig_.Start());
    ASSERT_EQ(base_.Initialize(rig_.CallerContext(flags), rig_.Handle()), sOk);
  }

  std::vector<std::string> Texts() { return rig_.Caller().tracer.Texts(); }
  std::vector<StubScript::Request> Requests() { return rig_.script.Requests(); }

  // Declared before base_ so that it is destroyed after it: the proxy may still use the rig's
  // services while it is torn down.
  LoopbackRig rig_{GetParam()};
  ProxyBase6 base_;
};

// Bool() yields false and true, so each TEST_P of this fixture runs once as Flat and once as Rope.
INSTANTIATE_TEST_SUITE_P(RopeAndFlat, ProxyCallTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Rope" : "Flat"; });

// The plain case without flags: the request holds exactly the three input bytes and the method
// number is unchanged. ScriptedCall reads four bytes of output, so the scripted reply is exactly
// four bytes long; a longer one would be refused for its leftover.
TEST_P(ProxyCallTest, RequestCarriesArgumentsAndReplyIsRead) {
  Init();
  rig_.script.Answer({1, 2, 3, 4});
  ScriptedCall call;
  call.input = {9, 8, 7};
  EXPECT_EQ(base_.SyncMethodProxy5({kTestIid, 5, 0}, call), sOk);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.asRope, GetParam());
  EXPECT_EQ(request.methodId, 5u);
  EXPECT_EQ(request.data, (Bytes{9, 8, 7}));
  EXPECT_EQ(call.output, (Bytes{1, 2, 3, 4}));
  EXPECT_TRUE(call.demarshalled);
  EXPECT_TRUE(Texts().empty());
}

// With NullPointers set, each direction ends in a four-byte little-endian word after the
// arguments. Mask 0x4 marks the third of three positions, so input {9} goes out as 9, 4, 0, 0, 0.
// In the reply, the trailing word 0x2 is split off before the output is compared, leaving 1, 2, 3,
// 4.
TEST_P(ProxyCallTest, NullFlagWordsTravelBothWays) {
  Init(context_flags::NullPointers);
  rig_.script.Answer(Concat({1, 2, 3, 4}, LittleEndian32(0x2)));
  ScriptedCall call;
  call.input = {9};
  call.positions = 3;
  call.nullMask = 0x4;
  EXPECT_EQ(base_.SyncMethodProxy5({kTestIid, 2, 0}, call), sOk);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].data, Concat({9}, LittleEndian32(0x4)));
  EXPECT_EQ(call.output, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(call.replyNullFlags, 0x2u);
}

// Pins the capacity of the null-flag word: 30 positions use bits 0 to 29, and a 31st is refused
// before anything is sent.
TEST_P(ProxyCallTest, ThirtyNullFlagPositionsPassAndThirtyOneFailBeforeSending) {
  Init(context_flags::NullPointers);
  rig_.script.Answer(Concat({0, 0, 0, 0}, LittleEndian32(0)));
  ScriptedCall fits;
  fits.positions = 30;
  // Sets the last permitted position, bit 29, to show that it survives the trip and not merely
  // that the count is accepted.
  fits.nullMask = 1u << 29;
  EXPECT_EQ(base_.SyncMethodProxy5({kTestIid, 1, 0}, fits), sOk);
  ASSERT_EQ(Requests().size(), 1u);
  // There are no input bytes here, so the flag word is the whole request.
  EXPECT_EQ(Requests()[0].data, LittleEndian32(1u << 29));

  ScriptedCall tooMany;
  tooMany.positions = 31;
  EXPECT_EQ(base_.SyncMethodProxy5({kTestIid, 3, 0}, tooMany), eRemoteCallFailed);
  // Still one request, the one from the call that fitted.
  EXPECT_EQ(Requests().size(), 1u);
  // The interface number is kTestIid in decimal: 0x5EC0A11D is 1589682461. The line reports
  // errCode 0 although the call itself returns eRemoteCallFailed.
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "UVO remoting, SyncMethodProxy5: Cannot append a collection of null flags to the serialized "
                         "in-arguments, errCode = 0x00000000 (No error). methodId = 3, interface = 1589682461, staticAttr = 0, "
                         "handle = Lc-If-1"});
  EXPECT_EQ(rig_.Caller().tracer.Lines()[0].level, trace::LevelDebug);
}

// One failure of the call, the code it gives, the start of its trace line and whether a request went out.
struct CallFailure {
  // Also becomes the gtest case name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  bool nullPointers;
  // Used only when sendResult is a success; otherwise the script fails the send and this stays
  // unread.
  Bytes reply;
  result_t sendResult;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*script)(ScriptedCall&);
  result_t expected;
  // Compared as a prefix, which lets a row stop before the part of the line it does not care
  // about.
  const char* trace;
  bool sent;
};

class ProxyCallFailureTest : public ::testing::TestWithParam<CallFailure> {};

// Rows follow the order of a call. Marshalling and serialising fail before the send and give
// eRemoteCallFailed. Bad output data gives eRemoteInvalidData, for example 6 reply bytes of which
// 4 are consumed. The reply's null-flag word is the exception and gives eRemoteCallFailed, whether
// 3 bytes are too few to hold it or its top bit is set. For connection errors, 0x80020230 has
// facility 2 and passes through unchanged, while 0x80000041 has facility 0 and is replaced by
// eRemoteCallFailed.
const CallFailure kCallFailures[] = {
    {"MarshalFails", false, {1, 2, 3, 4}, sOk, [](ScriptedCall& c) { c.marshalResult = eNotSupported; },
     eRemoteCallFailed,
     "UVO remoting, SyncMethodProxy5: Cannot marshal input arguments. errCode = 0x80000042 (Not supported). methodId "
     "= 4, interface = 1589682461, staticAttr = 0, handle = Lc-If-1",
     false},
    {"SerializeFails", false, {1, 2, 3, 4}, sOk, [](ScriptedCall& c) { c.serializeResult = eOutOfMemory; },
     eRemoteCallFailed,
     "UVO remoting, SyncMethodProxy5: Serialization of input arguments failed, errCode = 0x80000041 (Out of memory)",
     false},
    {"EmptyReply", false, {}, sOk, [](ScriptedCall&) {}, eRemoteInvalidData,
     "UVO remoting, SyncMethodProxy5: Illegal reply size = 0. methodId = 4, interface = 1589682461, staticAttr = 0, "
     "handle = Lc-If-1",
     true},
    {"LeftoverBytes", false, {1, 2, 3, 4, 5, 6}, sOk, [](ScriptedCall&) {}, eRemoteInvalidData,
     "UVO remoting, SyncMethodProxy5: Deserialization of output arguments consumed 4 bytes, while reply size is 6 "
     "bytes. methodId = 4, interface = 1589682461, staticAttr = 0, handle = Lc-If-1",
     true},
    {"DeserializeFails", false, {1, 2, 3, 4}, sOk, [](ScriptedCall& c) { c.deserializeResult = eInvalidType; },
     eRemoteInvalidData,
     "UVO remoting, SyncMethodProxy5: Failed to deserialize output arguments, errCode = 0x8000005d (Invalid type)",
     true},
    {"DemarshalFails", false, {1, 2, 3, 4}, sOk, [](ScriptedCall& c) { c.demarshalResult = eNotFound; },
     eRemoteInvalidData,
     "UVO remoting, SyncMethodProxy5: Failed to demarshal output arguments, errCode = 0x8000004c (Not found)", true},
    {"ReplyNullFlagsMissing", true, {1, 2, 3}, sOk, [](ScriptedCall&) {}, eRemoteCallFailed,
     "UVO remoting, SyncMethodProxy5: Cannot append a collection of null flags to the serialized arguments. errCode = "
     "0x8000005c",
     true},
    {"ReplyNullFlagsNegative", true, Concat({1, 2, 3, 4}, LittleEndian32(0x80000000)), sOk, [](ScriptedCall&) {},
     eRemoteCallFailed,
     "UVO remoting, SyncMethodProxy5: Cannot append a collection of null flags to the serialized arguments. errCode = "
     "0x8000005b",
     true},
    {"ConnectionFailsInFacility2", false, {}, MakeResult(0x80020230), [](ScriptedCall&) {}, MakeResult(0x80020230),
     "UVO remoting, SyncMethodProxy5: SendReceive failed, errCode = 0x80020230. methodId", true},
    {"ConnectionFailsOtherwise", false, {}, eOutOfMemory, [](ScriptedCall&) {}, eRemoteCallFailed,
     "UVO remoting, SyncMethodProxy5: SendReceive failed, errCode = 0x80000041 (Out of memory). methodId", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProxyCallFailureTest, ::testing::ValuesIn(kCallFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Makes each failing call twice, first with the trace line visible and then with it filtered out,
// and expects the same code both times.
TEST_P(ProxyCallFailureTest, GivesItsCodeAndTraceLine) {
  const CallFailure& failure = GetParam();
  // A new rig per round starts the request and trace counts from zero, which the exact counts
  // below rely on.
  for (const bool ropes : {true, false}) {
    SCOPED_TRACE(ropes ? "rope" : "flat");
    LoopbackRig rig(ropes);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    ProxyBase6 base;
    ASSERT_EQ(base.Initialize(rig.CallerContext(failure.nullPointers ? context_flags::NullPointers : 0), rig.Handle()),
              sOk);
    if (UVO_FAILED(failure.sendResult))
      rig.script.Fail(failure.sendResult);
    else
      rig.script.Answer(failure.reply);
    ScriptedCall call;
    failure.script(call);
    EXPECT_EQ(base.SyncMethodProxy5({kTestIid, 4, 0}, call), failure.expected);
    // Tells a failure found before the send from one found in the reply: a row with sent false
    // must leave no request behind.
    EXPECT_EQ(rig.script.Requests().size(), failure.sent ? 1u : 0u);
    // Output may be demarshalled only in the DemarshalFails row, where that step itself fails. In
    // the other rows the call must stop earlier, so the caller never receives values from a
    // rejected reply.
    EXPECT_FALSE(call.demarshalled && failure.expected != sOk && std::string(failure.name) != "DemarshalFails");
    CapturingTracer& tracer = rig.Caller().tracer;
    const auto lines = tracer.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, trace::LevelDebug);
    // rfind with position 0 can match only at the start, which makes this a starts-with test.
    EXPECT_EQ(lines[0].text.rfind(failure.trace, 0), 0u) << lines[0].text;
    // Tracing never changes a result.
    tracer.SetMaxLevel(trace::LevelError);
    // A fresh call object, so no state from the first run can affect the second. The reply or send
    // failure scripted above is still in force and is not set again.
    ScriptedCall quiet;
    failure.script(quiet);
    EXPECT_EQ(base.SyncMethodProxy5({kTestIid, 4, 0}, quiet), failure.expected);
    // The count stays at 1 because the second failure's debug line lies beyond the LevelError
    // limit.
    EXPECT_EQ(tracer.Lines().size(), 1u);
  }
}

// A flat reply lands in the reply packet's own slots: an allocator that runs dry after the send
// does not fail the call.
TEST(ProxyCallFlatReply, TakingTheReplyNeedsNoMemory) {
  ProxyServices services;
  ConnectionDouble connection(false);
  ProxyBase6 base;
  ASSERT_EQ(base.Initialize(services.Context(connection, 0), kHandle), sOk);
  connection.Answer({1, 2, 3, 4});
  // The allocator starts to fail only once the reply exists, so building the request can still
  // allocate and only taking the reply is put to the test.
  connection.AfterReply([&] { services.allocator.FailAll(); });
  ScriptedCall call;
  EXPECT_EQ(base.SyncMethodProxy5({kTestIid, 4, 0}, call), sOk);
  services.allocator.FailNext(0);
  EXPECT_EQ(call.output, (Bytes{1, 2, 3, 4}));
  EXPECT_TRUE(services.tracer.Lines().empty());
  // Checked while base is still alive: the call has returned every block it took, and the
  // initialised proxy holds none from this allocator.
  EXPECT_EQ(services.allocator.LiveBlocks(), 0);
}

// Shows how a handle is split for traces: bit 63 picks Cr or Lc, bit 62 picks Wh or If, and the
// low 60 bits are the number. Bits 60 and 61 are not printed, so all ones gives 2^60 - 1 =
// 1152921504606846975, and bit 60 with 0x1F gives just 1f. The number follows the hex or dec set
// on the stream before it.
TEST(ProxyCallHandleText, MarksAndNumberInTheStreamsRadix) {
  struct Case {
    RemoteHandle handle;
    bool hex;
    const char* text;
  };
  const Case cases[] = {
      {(RemoteHandle{1} << 63) | 10, false, "Cr-If-10"},
      {(RemoteHandle{1} << 62) | 5, false, "Lc-Wh-5"},
      {0, false, "Lc-If-0"},
      {0xFFFFFFFFFFFFFFFFull, false, "Cr-Wh-1152921504606846975"},
      {(RemoteHandle{1} << 60) | 0x1F, true, "Lc-If-1f"},
  };
  for (const Case& c : cases) {
    CapturingTracer tracer;
    UVO_TRACE(&tracer, trace::LevelError, (c.hex ? trace::hex : trace::dec) << HandleText{c.handle});
    EXPECT_EQ(tracer.Texts(), std::vector<std::string>{c.text});
  }
}

// Priorities are kept per thread: each case runs on a thread of its own.
template <class Body>
void OnOwnThread(Body body) {
  // Joining before the return ends the thread together with its changed priorities, so later tests
  // on the main thread start unaffected. A fatal assertion in the body leaves only the body.
  std::thread thread(body);
  thread.join();
}

// Asking for every kind of priority is not enough to send a record: with nothing off its normal
// level, the method number stays 6, the data is the single input byte and no line is traced.
TEST(ProxyCallPriority, NormalThreadSendsNoRecord) {
  OnOwnThread([] {
    LoopbackRig rig(true);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    ProxyBase6 base;
    ASSERT_EQ(base.Initialize(rig.CallerContext(0), rig.Handle()), sOk);
    rig.script.Answer({0, 0, 0, 0});
    ScriptedCall call;
    call.input = {1};
    EXPECT_EQ(base.SyncMethodProxy5({kTestIid, 6, static_attributes::PropagateAnyPriority}, call), sOk);
    const auto requests = rig.script.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].methodId, 6u);
    EXPECT_EQ(requests[0].data, (Bytes{1}));
    EXPECT_TRUE(rig.Caller().tracer.Texts().empty());
  });
}

TEST(ProxyCallPriority, BelowNormalThreadSendsRecordAfterNullFlags) {
  for (const bool ropes : {true, false}) {
    OnOwnThread([ropes] {
      // Set before the call because the priority is read from the thread that makes it.
      ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
      LoopbackRig rig(ropes);
      ASSERT_NO_FATAL_FAILURE(rig.Start());
      ProxyBase6 base;
      ASSERT_EQ(base.Initialize(rig.CallerContext(context_flags::NullPointers), rig.Handle()), sOk);
      rig.script.Answer(Concat({0, 0, 0, 0}, LittleEndian32(0)));
      ScriptedCall call;
      call.input = {1};
      EXPECT_EQ(base.SyncMethodProxy5({kTestIid, 6, static_attributes::PropagateThreadPriority}, call), sOk);
      auto requests = rig.script.Requests();
      ASSERT_EQ(requests.size(), 1u);
      // The top bit of the 16-bit method number announces the record: 0x8000 | 6 = 0x8006.
      EXPECT_EQ(requests[0].methodId, 0x8006u);
      // The order is input, null-flag word, then the four-byte record. Its first byte is 0x40 plus
      // the thread priority, here 0x40 - 1 = 0x3F. The two 0x40 bytes stand for kinds that were
      // not captured and the last byte is reserved.
      EXPECT_EQ(requests[0].data, Concat(Concat({1}, LittleEndian32(0)), {0x3F, 0x40, 0x40, 0}));
      EXPECT_EQ(rig.Caller().tracer.Texts(),
                std::vector<std::string>{"UVO remoting, SyncMethodProxy5: priority will be set for call. methodId = "
                                         "6, interface = 1589682461, staticAttr = 1, handle = Lc-If-1"});

      // A method that does not propagate the thread priority sends nothing of it.
      ScriptedCall plain;
      // The thread is still below normal, so only the missing attribute can explain why the method
      // number is a plain 6 again.
      EXPECT_EQ(base.SyncMethodProxy5({kTestIid, 6, 0}, plain), sOk);
      requests = rig.script.Requests();
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1].methodId, 6u);
    });
  }
}

// Capture returns a mask of the kinds it found to send, limited to those the attributes ask for.
// The steps build on each other: one thread is lowered first in thread priority, then in I/O and
// memory priority.
TEST(ProxyCallPriority, CaptureReadsEachRequestedKind) {
  OnOwnThread([] {
    CallPriority record;
    EXPECT_EQ(CaptureCallPriority(static_attributes::PropagateAnyPriority, record), 0u);

    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));  // -2: no row of its own
    EXPECT_EQ(CaptureCallPriority(static_attributes::PropagateThreadPriority, record), 0u);

    ULONG io = 0;
    ASSERT_EQ(NtSetInformationThread(GetCurrentThread(), ThreadIoPriority, &io, sizeof(io)), 0);
    ULONG memory = 1;
    ASSERT_EQ(NtSetInformationThread(GetCurrentThread(), ThreadPagePriority, &memory, sizeof(memory)), 0);
    // I/O and memory are lowered by now, but this attribute asks only for the thread priority, so
    // the mask stays empty.
    EXPECT_EQ(CaptureCallPriority(static_attributes::PropagateThreadPriority, record), 0u);
    EXPECT_EQ(CaptureCallPriority(static_attributes::PropagateAnyPriority, record),
              priority_kinds::Io | priority_kinds::Memory);
    // The thread byte keeps the neutral 0x40 even though the thread runs at -2, because that kind
    // was not captured. I/O priority 0 is written as 0x3E and memory priority 1 as 0x3F, both
    // below the neutral value.
    EXPECT_EQ(record.thread, 0x40);
    EXPECT_EQ(record.io, 0x3E);
    EXPECT_EQ(record.memory, 0x3F);
    EXPECT_EQ(record.reserved, 0);
  });
}

// Values at or beyond -15 and 15 clamp to those ends. Everything strictly between an end and the
// -2 to 2 band moves to the band's edge, so -14 gives -2 and 14 gives 2, while values within the
// band stay as they are.
TEST(ProxyCallPriority, ThreadPrioritiesNormalizeToTheirNearestLevel) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{-20, -15}, {-15, -15}, {-14, -2}, {-3, -2}, {-2, -2},
                                                         {-1, -1},   {0, 0},     {1, 1},    {2, 2},   {3, 2},
                                                         {14, 2},    {15, 15},   {16, 15}};
  for (const auto& [value, normalized] : cases) EXPECT_EQ(NormalizeThreadPriority(value), normalized) << value;
}

// Adds nothing to the fixture; the separate type gives these tests a suite name and an
// instantiation of their own.
class RemoteQueryInterfaceTest : public ProxyCallTest {};

INSTANTIATE_TEST_SUITE_P(RopeAndFlat, RemoteQueryInterfaceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Rope" : "Flat"; });

// These interface ids are answered locally with eNotSupported, so no request is recorded and no
// line is traced.
TEST_P(RemoteQueryInterfaceTest, NeverRemotedInterfacesAreRefusedWithoutTraffic) {
  Init();
  for (const iid_t iid : {0x1EBC8213u, 0x2F49A170u, 0x3D9008F7u, 0x6EF3329Bu, 0x7B28A942u, 0x9CCA5603u}) {
    // Pointing out at itself gives it a non-null start value, so the null check afterwards proves
    // that the callee cleared it.
    void* out = &out;
    EXPECT_EQ(base_.InternalQueryInterface(iid, &out), eNotSupported) << std::hex << iid;
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(Texts().empty());
}

// The query goes out as method 1000 with the four-byte interface id as its only data. The reply's
// handle is then turned into a proxy, which holds a reference on that handle until it is released.
TEST_P(RemoteQueryInterfaceTest, FacetHandleBecomesAProxy) {
  Init();
  rig_.script.AnswerWithFacet(sOk);
  iface_ptr_t<IObject> facet;
  EXPECT_EQ(base_.InternalQueryInterface(kTestIid, facet.put_void()), sOk);
  ASSERT_TRUE(facet);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].methodId, 1000u);
  EXPECT_EQ(requests[0].data, LittleEndian32(kTestIid));
  // The facet is the registered object again: its handle now carries the proxy's reference too.
  auto* proxy = static_cast<BaseProxy*>(facet.get());
  EXPECT_EQ(proxy->base.Handle(), rig_.Handle());
  // One reference comes from registering the target, the other from the new proxy.
  EXPECT_EQ(rig_.CallerReferences(rig_.Handle()), 2u);
  facet.reset();
  EXPECT_EQ(rig_.CallerReferences(rig_.Handle()), 1u);
  EXPECT_TRUE(Texts().empty());
}

// One way for the query to fail. The script receives the whole rig, not just a call, because a row
// may also have to make proxy creation fail.
struct QueryFailure {
  const char* name;
  void (*script)(LoopbackRig&);
  result_t expected;
  const char* trace;  // null: no line; the facet handle, when printed, follows
  bool facetPrinted;
};

class RemoteQueryFailureTest : public ::testing::TestWithParam<QueryFailure> {};

// A refusal from the remote side is returned as it came, and eNotFound does so without a trace
// line. A usable reply takes 12 bytes, a four-byte result and an eight-byte handle, so 11 is one
// short. Send errors follow the same rule as ordinary calls: 0x80020224 is in facility 2 and is
// kept, 0x80000045 is not and becomes eRemoteCallFailed.
const QueryFailure kQueryFailures[] = {
    {"RefusedRemotely", [](LoopbackRig& rig) { rig.script.AnswerWithFacet(eNoInterface); }, eNoInterface,
     "UVO remoting, InternalQueryInterface: QueryInterface failed on remote side, errCode = 0x80000001 (Interface not "
     "supported), handle = Lc-If-1, queried interface = 1589682461",
     false},
    {"NotFoundRemotelyIsQuiet", [](LoopbackRig& rig) { rig.script.AnswerWithFacet(eNotFound); }, eNotFound, nullptr,
     false},
    {"ShortReply", [](LoopbackRig& rig) { rig.script.Answer(Bytes(11, 0)); }, eRemoteInvalidData,
     "UVO remoting, InternalQueryInterface: QueryInterface reply is too short: 11 of 12 expected bytes., handle = "
     "Lc-If-1, queried interface = 1589682461",
     false},
    {"ProxyCannotBeMade",
     [](LoopbackRig& rig) {
       // The reply has to be a good one, so that the failure comes after a handle was received and
       // its reference has to be given back.
       rig.script.AnswerWithFacet(sOk);
       rig.FailProxyCreation(eOutOfMemory);
     },
     eRemoteInvalidData,
     "UVO remoting, InternalQueryInterface: Cannot create a proxy for a queried interface, errCode = 0x80000041 (Out "
     "of memory), handle = Lc-If-1, queried interface = 1589682461, facet handle = ",
     true},
    {"SendFailsInFacility2", [](LoopbackRig& rig) { rig.script.Fail(eRemoteCallFailed); }, eRemoteCallFailed,
     "UVO remoting, InternalQueryInterface: Cannot send a request to remote party, errCode = 0x80020224, handle = "
     "Lc-If-1, queried interface = 1589682461",
     false},
    {"SendFailsOtherwise", [](LoopbackRig& rig) { rig.script.Fail(eAccessDenied); }, eRemoteCallFailed,
     "UVO remoting, InternalQueryInterface: Cannot send a request to remote party, errCode = 0x80000045 (Access "
     "denied), handle = Lc-If-1, queried interface = 1589682461",
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RemoteQueryFailureTest, ::testing::ValuesIn(kQueryFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Compares the whole trace line, unlike the prefix check for ordinary calls, and requires that out
// is cleared and the handle's reference count is back to its start in every row.
TEST_P(RemoteQueryFailureTest, GivesItsCodeAndTraceLineAndKeepsNoReference) {
  const QueryFailure& failure = GetParam();
  for (const bool ropes : {true, false}) {
    SCOPED_TRACE(ropes ? "rope" : "flat");
    LoopbackRig rig(ropes);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    ProxyBase6 base;
    ASSERT_EQ(base.Initialize(rig.CallerContext(0), rig.Handle()), sOk);
    failure.script(rig);
    void* out = &out;
    EXPECT_EQ(base.InternalQueryInterface(kTestIid, &out), failure.expected);
    EXPECT_EQ(out, nullptr);
    const auto lines = rig.Caller().tracer.Lines();
    if (failure.trace == nullptr) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      std::string expected = failure.trace;
      // The handle is known only once the rig has started, so it cannot be part of the table. It
      // is printed here as a plain decimal number, not in the marked form used for the proxy's own
      // handle.
      if (failure.facetPrinted) expected += std::to_string(rig.Handle());
      EXPECT_EQ(lines[0].text, expected);
      EXPECT_EQ(lines[0].level, trace::LevelDebug);
    }
    // Only the test's own reference from registering the target is left.
    EXPECT_EQ(rig.CallerReferences(rig.Handle()), 1u);
  }
}

class RemoteGetInterfaceTest : public ProxyCallTest {};

INSTANTIATE_TEST_SUITE_P(RopeAndFlat, RemoteGetInterfaceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Rope" : "Flat"; });

// sFalse is a success code: it reaches the caller unchanged and the proxy is still made.
TEST_P(RemoteGetInterfaceTest, GoesFlatAndMakesAProxyForTheHandle) {
  Init();
  rig_.script.AnswerWithFacet(sFalse);
  iface_ptr_t<IObject> service;
  EXPECT_EQ(base_.RemoteGetInterface(kTestIid, 3, service.put_void()), sFalse);
  ASSERT_TRUE(service);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Holds for the Rope run too: this request is sent flat whatever the rig's buffer form.
  EXPECT_FALSE(requests[0].asRope);
  EXPECT_EQ(requests[0].methodId, 1001u);
  // Interface id first, then the second argument, each as four little-endian bytes, eight in all.
  EXPECT_EQ(requests[0].data, Concat(LittleEndian32(kTestIid), LittleEndian32(3)));
  EXPECT_EQ(static_cast<BaseProxy*>(service.get())->base.Handle(), rig_.Handle());
  EXPECT_EQ(rig_.CallerReferences(rig_.Handle()), 2u);
  service.reset();
  EXPECT_EQ(rig_.CallerReferences(rig_.Handle()), 1u);
}

// The remote code wins over anything else in the reply: no proxy is made, the reference count does
// not move and nothing is traced.
TEST_P(RemoteGetInterfaceTest, NegativeRemoteResultIsReturnedWithoutProxy) {
  Init();
  rig_.script.AnswerWithFacet(eNotFound);
  void* out = &out;
  EXPECT_EQ(base_.RemoteGetInterface(kTestIid, 0, &out), eNotFound);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(rig_.CallerReferences(rig_.Handle()), 1u);
  EXPECT_TRUE(Texts().empty());
}

TEST_P(RemoteGetInterfaceTest, ShortReplyIsInvalid) {
  Init();
  rig_.script.Answer(Bytes(11, 0));
  void* out = &out;
  EXPECT_EQ(base_.RemoteGetInterface(kTestIid, 0, &out), eRemoteInvalidData);
  EXPECT_EQ(out, nullptr);
  const auto lines = rig_.Caller().tracer.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "UVO remoting: GetInterface reply is too short. Received 11 bytes of 12expected.");
  // Failures of this method are traced as warnings, whereas those of InternalQueryInterface are
  // debug lines.
  EXPECT_EQ(lines[0].level, trace::LevelWarning);
}

// The creation error appears only in the trace; the caller gets eRemoteInvalidData. The count of 1
// shows that the reference that came with the reply was given back.
TEST_P(RemoteGetInterfaceTest, HandleIsReleasedWhenNoProxyIsMade) {
  Init();
  rig_.script.AnswerWithFacet(sOk);
  rig_.FailProxyCreation(eOutOfMemory);
  void* out = &out;
  EXPECT_EQ(base_.RemoteGetInterface(kTestIid, 0, &out), eRemoteInvalidData);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(rig_.CallerReferences(rig_.Handle()), 1u);
  const auto lines = rig_.Caller().tracer.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            "UVO remoting: GetInterface method of a remote service locator cannot create a proxy object for the "
            "requested interface. , res = 0x80000041 (Out of memory), handle = " +
                std::to_string(rig_.Handle()));
  EXPECT_EQ(lines[0].level, trace::LevelWarning);
}

// 0x80020225 belongs to facility 2 and is returned as it is, while eAccessDenied is replaced by
// eRemoteCallFailed.
TEST_P(RemoteGetInterfaceTest, SendFailuresKeepOnlyRemotingCodes) {
  Init();
  void* out = nullptr;
  rig_.script.Fail(MakeResult(0x80020225));
  EXPECT_EQ(base_.RemoteGetInterface(kTestIid, 0, &out), MakeResult(0x80020225));
  rig_.script.Fail(eAccessDenied);
  EXPECT_EQ(base_.RemoteGetInterface(kTestIid, 0, &out), eRemoteCallFailed);
  EXPECT_EQ(out, nullptr);
}

// Calls the parser directly with a well-formed 12-byte reply, result 0 and handle 5, so only the
// lack of a stub registry can make it fail.
TEST(ParseGetInterfaceReply, ConnectionWithoutStubRegistryReleasesTheHandle) {
  ConnectionDouble connection(false);
  connection.AnswerStubRegistry(false);
  const Bytes reply = HandleReply(0, 5);
  void* out = &out;
  // Starts as an error so that sOk afterwards proves the remote result was stored even though the
  // parser itself failed.
  result_t remote = eUnexpected;
  EXPECT_EQ(ParseGetInterfaceReply(reply.data(), 12, &connection, nullptr, kTestIid, &out, &remote),
            eRemoteInvalidData);
  EXPECT_EQ(remote, sOk);
  ASSERT_EQ(connection.ReleasedHandles().size(), 1u);
  EXPECT_EQ(connection.ReleasedHandles()[0].handle, 5u);
  // Without any connection the result is the same code, with nothing through which the handle
  // could be released.
  EXPECT_EQ(ParseGetInterfaceReply(reply.data(), 12, nullptr, nullptr, kTestIid, &out, &remote),
            eRemoteInvalidData);
  EXPECT_EQ(connection.RefCount(), 1);
}

// The last Release asks the connection before the proxy is destroyed, and the connection may keep
// the object alive. Only when it declines are the memory, the service references and the module
// lock given back.
TEST(ProxyBaseLifetime, RegistryMayKeepTheProxyAndOtherwiseItsMemoryIsFreed) {
  ProxyServices services;
  ConnectionDouble connection(true);
  const std::int32_t liveBefore = uvo::detail::ModuleLockCount();
  // Taken from the services' own allocator because the proxy returns its memory there when it
  // dies; LiveBlocks then shows whether it did.
  void* memory = services.allocator.Alloc(sizeof(BaseProxy));
  auto* proxy = ::new (memory) BaseProxy;
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore + 1);
  ASSERT_EQ(proxy->base.Initialize(services.Context(connection, 0), kHandle), sOk);
  EXPECT_EQ(services.allocator.RefCount(), 2);

  connection.KeepReleasedProxies(1);
  // The returned 1 comes from the registry. The proxy's own count has already reached zero, which
  // is why the next AddRef gives 1.
  EXPECT_EQ(proxy->Release(), 1);
  EXPECT_EQ(connection.ProxyReleasedCalls(), 1);
  EXPECT_EQ(services.allocator.LiveBlocks(), 1);

  connection.KeepReleasedProxies(0);
  EXPECT_EQ(proxy->AddRef(), 1);
  // The proxy is gone after this line, so the remaining checks look only at the services and the
  // module count.
  EXPECT_EQ(proxy->Release(), 0);
  EXPECT_EQ(connection.ProxyReleasedCalls(), 2);
  EXPECT_EQ(services.allocator.LiveBlocks(), 0);
  EXPECT_EQ(services.allocator.RefCount(), 1);
  EXPECT_EQ(services.tracer.RefCount(), 1);
  EXPECT_EQ(connection.RefCount(), 1);
  EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore);
}

// A refused initialisation must undo itself: the allocator and connection counts are back at 1,
// and the same base can then be initialised successfully.
TEST(ProxyBaseLifetime, MissingServiceFailsInitialisationAndKeepsNothing) {
  ProxyServices services;
  ConnectionDouble connection(true);
  CreationContext context = services.Context(connection, 0);
  context.metaInfo = nullptr;
  ProxyBase6 base;
  EXPECT_EQ(base.Initialize(context, kHandle), eNoInterface);
  EXPECT_EQ(services.allocator.RefCount(), 1);
  EXPECT_EQ(connection.RefCount(), 1);

  // The tracer is optional: calls then run without trace lines.
  context = services.Context(connection, 0);
  context.tracer = nullptr;
  EXPECT_EQ(base.Initialize(context, kHandle), sOk);
  // An empty reply leads to a path that would normally write a trace line, which exercises the
  // null tracer and still gives the usual code.
  connection.Answer({});
  ScriptedCall call;
  EXPECT_EQ(base.SyncMethodProxy5({kTestIid, 0, 0}, call), eRemoteInvalidData);
}

}  // namespace
}  // namespace uvo::remoting::test
