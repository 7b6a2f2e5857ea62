// The loopback transport with proxy and stub doubles that speak a trivial
// protocol: the method id picks an action, the request bytes are its argument.

#include <loopback_transport/loopback_transport.h>

#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/ps_factory_registry.h>
#include <component/uvo/util/rtl_impl/remote/message_rope.h>
#include "support/temp_directory.h"
#include "support/test_services.h"

#include <pal/windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace uvo::loopback {
namespace {

using remoting::ByteVector;
using remoting::FileList;

// Picks the stub and proxy classes in TestPSFactory: this id gives EchoStub and EchoProxy,
// kStateIid gives a StateStub with a file path, and kByValueIid gives a StateStub without one,
// paired with ValueProxy. EndServices::Start must register the factory under each id, or the
// transport has nothing to build from.
constexpr iid_t kEchoIid = 0x7E570001;
constexpr iid_t kStateIid = 0x7E570002;
constexpr iid_t kByValueIid = 0x3D9008F7;
// Lies outside the Method values because it goes to a StateStub, not an EchoStub: ValueProxy sends
// it once the copy has taken the proxy's place.
constexpr std::uint32_t kReleaseState = 1002;

// Methods of the test protocol.
enum Method : std::uint32_t {
  kEcho = 0,        // the reply is the request
  kFail = 1,        // the stub answers the 4-byte code of the request
  kThrow = 2,       // the stub throws
  kRegister = 3,    // the stub registers a new target on its end; the reply is the 8-byte handle
  kCallBack = 4,    // the request is a handle on the caller's end; the stub echoes "back" through it
  kDisconnect = 5,  // the stub disconnects its own pair
  kEchoInPieces = 6,  // as kEcho; the rope entry answers in three chunks
};

// The destructor is protected and not virtual, so nobody can delete a target or proxy through an
// IEcho pointer; lifetime goes through the reference count.
struct IEcho : IObject {
  static constexpr iid_t Iid = kEchoIid;
  virtual result_t Call(std::uint32_t method, const void* data, std::uint32_t size, ByteVector* reply) = 0;

 protected:
  ~IEcho() = default;
};

// Answers 0 for input that is not exactly 8 bytes, which the tests treat as "no handle". The copy
// through memcpy keeps the read valid for bytes of any alignment.
std::uint64_t HandleFrom(const ByteVector& bytes) {
  std::uint64_t handle = 0;
  if (bytes.size() == sizeof handle) std::memcpy(&handle, bytes.data(), sizeof handle);
  return handle;
}

// What the stubs saw, for the test to compare with what the caller holds.
struct Probe {
  // Guards the three vectors, which a serving thread may fill while the test reads them. The
  // counters are atomic and need no lock.
  std::mutex mutex;
  // These pointers are only compared and must not be read through: the buffers belong to calls
  // that may be over. Entries at the same index in the three vectors come from the same call.
  std::vector<const void*> requestBuffers;
  std::vector<const void*> replyBuffers;
  std::vector<std::thread::id> threads;
  // Counts flat calls on EchoStub and also on StateStub, except for kReleaseState, which has its
  // own counter. State fetches do not show up here either; they go to stateCalls.
  std::atomic<int> flatCalls{0};
  std::atomic<int> ropeCalls{0};
  std::atomic<int> stateCalls{0};
  // Follows EchoStub objects only. A StateStub leaves it alone, so tests with state handles look
  // at StubCount instead.
  std::atomic<int> liveStubs{0};
  // Follows ValueProxy objects only; an EchoProxy is noticed through the remote references it
  // gives back.
  std::atomic<int> liveProxies{0};
  std::atomic<int> stateReleases{0};

  // Called after the request was handled, so with nested calls the inner call is recorded first
  // and the back of each vector belongs to the call that finished last.
  void Record(const void* request, const void* reply) {
    std::lock_guard lock(mutex);
    requestBuffers.push_back(request);
    replyBuffers.push_back(reply);
    threads.push_back(std::this_thread::get_id());
  }
};

class EchoTarget : public IEcho {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IEcho>, InterfaceEntry<kEchoIid, IEcho>>;

  // Refuses everything but kEcho, so an unknown method such as 77 falls through EchoStub::Handle
  // and comes back as eMethodNotFound. An empty request is an empty range and gives an empty
  // reply, even with a null pointer.
  result_t Call(std::uint32_t method, const void* data, std::uint32_t size, ByteVector* reply) noexcept override {
    if (method != kEcho) return eMethodNotFound;
    const auto* bytes = static_cast<const unsigned char*>(data);
    reply->AssignRange(bytes, bytes + size);
    return sOk;
  }
};

// An EchoTarget that travels by value.
class ValueTarget : public EchoTarget {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IEcho>, InterfaceEntry<kEchoIid, IEcho>, InterfaceEntry<kByValueIid, IEcho>>;
};

// What a by-value object becomes on the receiving end: kEcho answers its state.
class ValueCopy : public IEcho {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IEcho>, InterfaceEntry<kEchoIid, IEcho>>;

  // Takes the state with the sender's first four bytes already cut off by ValueProxy.
  explicit ValueCopy(ByteVector state) : state_(std::move(state)) {}

  // Ignores the request, so a reply of "st" to an empty kEcho proves that the bytes came from the
  // transferred state. The assignment can throw on allocation while this method is noexcept, hence
  // Guarded.
  result_t Call(std::uint32_t method, const void*, std::uint32_t, ByteVector* reply) noexcept override {
    if (method != kEcho) return eMethodNotFound;
    return Guarded([&] {
      reply->AssignRange(state_.begin(), state_.end());
      return sOk;
    });
  }

 private:
  ByteVector state_;
};

// Serves IEcho; the connection is used only by kRegister and kCallBack.
class EchoStub : public IObjectStub2, public remoting::IObjectStub3 {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IObjectStub2>, InterfaceEntry<IObjectStub2::Iid, IObjectStub2>,
                                     InterfaceEntry<remoting::IObjectStub3::Iid, remoting::IObjectStub3>>;

  // The probe is borrowed and has to outlive the stub. The fixture declares it ahead of the
  // services for that reason: members are destroyed in reverse order.
  EchoStub(IEcho* target, Probe* probe) : target_(target), probe_(probe) { ++probe_->liveStubs; }
  ~EchoStub() { --probe_->liveStubs; }

  // The entry for flat calls. Handle throws for kThrow and this method is noexcept, so the
  // exception must be stopped by Guarded here; the caller is expected to see eUnknownException.
  result_t Invoke(std::uint32_t methodId, const void* data, std::uint32_t size, ByteVector* reply,
                  remoting::IConnection* connection) noexcept override {
    ++probe_->flatCalls;
    const result_t result = Guarded([&] { return Handle(methodId, data, size, *reply, connection); });
    // Recorded after Handle because the reply gets its buffer only while it is filled; earlier the
    // pointer would say nothing. Failed calls are recorded too.
    probe_->Record(data, reply->data());
    return result;
  }

  // The entry for rope calls. It joins the request's chunks into one vector, so Handle works on
  // contiguous bytes in both forms and the tests can compare the two with the same expectations.
  result_t Invoke(std::uint32_t methodId, const rope_v1::ChunkNode* request, remoting::OutPacket* reply,
                  remoting::IConnection* connection) noexcept override {
    ++probe_->ropeCalls;
    ByteVector bytes;
    result_t result = remoting::ReadStreamToVector(request, remoting::stream_ids::RequestData, bytes);
    if (UVO_FAILED(result)) return result;
    ByteVector out;
    result = Guarded([&] { return Handle(methodId, bytes.data(), bytes.size(), out, connection); });
    // Has to come before the move below: once out is handed to the packet, its data pointer no
    // longer names the reply buffer.
    probe_->Record(bytes.data(), out.data());
    if (UVO_FAILED(result)) return result;
    if (methodId != kEchoInPieces) return reply->AddNodeWithData(std::move(out), remoting::stream_ids::RequestData);
    // Integer division puts the rounding in the later pieces: 10 bytes give cuts 0, 3, 6, 10, so
    // pieces of 3, 3 and 4. A single byte gives 0, 0, 0, 1, so two empty pieces and one of 1; an
    // empty reply gives three empty pieces.
    const std::uint32_t cuts[] = {0, out.size() / 3, out.size() * 2 / 3, out.size()};
    for (int piece = 0; piece != 3; ++piece) {
      result = reply->AppendCopy(out.data() + cuts[piece], cuts[piece + 1] - cuts[piece],
                                 remoting::stream_ids::RequestData);
      if (UVO_FAILED(result)) return result;
    }
    return sOk;
  }

  result_t Reserved1() noexcept override { return sOk; }
  void* Destroy() noexcept override { return nullptr; }

 private:
  // Throws for kThrow: the transport is the boundary under test.
  result_t Handle(std::uint32_t method, const void* data, std::uint32_t size, ByteVector& reply,
                  remoting::IConnection* connection) {
    switch (method) {
      case kFail: {
        // The fallback for a request that is not exactly 4 bytes. Otherwise the caller decides the
        // result, so any code can be sent through the transport.
        result_t code = eUnexpected;
        if (size == sizeof code) std::memcpy(&code, data, sizeof code);
        return code;
      }
      case kThrow:
        throw std::runtime_error("stub failure");
      case kRegister: {
        // Only asks whether the connection answers this interface; the pointer itself is dropped
        // at once. A connection without it makes the call fail before anything is registered.
        if (!query_interface_cast<remoting::IStubHostConnection>(connection)) return eNoInterface;
        const auto registry = query_interface_cast<remoting::IStubRegistry>(connection);
        iface_ptr_t<IEcho> fresh;
        result_t result = CreateObjectInstance<EchoTarget, SimpleObjectFactory>(nullptr, fresh);
        if (UVO_FAILED(result)) return result;
        std::uint64_t handle = 0;
        // The registration counts a reference for the other end, so the new target stays reachable
        // after fresh goes out of scope. The caller has to make a proxy or release the handle to
        // give that reference back.
        result = registry->RegisterStub(kEchoIid, fresh.get(), &handle);
        if (UVO_FAILED(result)) return result;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&handle);
        // The handle travels in the machine's own byte order, which HandleFrom reads back; that
        // works because both ends live in one process.
        reply.AssignRange(bytes, bytes + sizeof handle);
        return sOk;
      }
      case kCallBack: {
        // The request is a chain of handles: call the first with the rest,
        // and the last with kEcho "back".
        const auto* bytes = static_cast<const unsigned char*>(data);
        // At least one whole handle is needed: sizes such as 0 or 12 are refused. A request of 16
        // bytes holds two handles, so the first is called with the remaining 8 bytes.
        if (size < sizeof(std::uint64_t) || size % sizeof(std::uint64_t) != 0) return eInvalidArgument;
        const std::uint64_t handle = HandleFrom(ByteVector(bytes, bytes + sizeof(std::uint64_t)));
        const auto registry = query_interface_cast<remoting::IStubRegistry>(connection);
        iface_ptr_t<IEcho> next;
        // The connection passed in is the one of the stub's own end, so the handle must have been
        // registered on the opposite end. The proxy takes over that registration's reference.
        const result_t result = registry->CreateProxy(
            static_cast<std::uint32_t>(handle), static_cast<std::uint32_t>(handle >> 32), kEchoIid, next.put_void());
        if (UVO_FAILED(result)) return result;
        if (size > sizeof(std::uint64_t)) {
          // next is local, so when the nested call has returned the proxy goes away and its
          // FinalRelease gives the remote reference back. NestedCallsReenterTheWaitingEnd checks
          // this.
          return next->Call(kCallBack, bytes + sizeof(std::uint64_t), size - sizeof(std::uint64_t), &reply);
        }
        static const unsigned char kBack[] = {'b', 'a', 'c', 'k'};
        return next->Call(kEcho, kBack, sizeof kBack, &reply);
      }
      case kDisconnect:
        // The outcome depends on the serving mode: it is refused on a transport thread and
        // succeeds on the caller's thread. DisconnectFromAStub covers both.
        return Disconnect(connection);
      case kEchoInPieces:
        // Passed on as kEcho, since the target would refuse this method id. The cutting into
        // pieces happens later in the rope entry, so over the flat entry the method behaves just
        // like kEcho.
        return target_->Call(kEcho, data, size, &reply);
      default:
        return target_->Call(method, data, size, &reply);
    }
  }

  iface_ptr_t<IEcho> target_;
  Probe* probe_;
};

// A proxy for a handle of the other end; the form of its calls is the factory's.
class EchoProxy : public IEcho {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IEcho>, InterfaceEntry<kEchoIid, IEcho>>;

  // Asks for the registry once and keeps it, because FinalRelease needs it at a point where a
  // failing query could not be reported.
  EchoProxy(remoting::IConnection* connection, std::uint64_t handle, bool ropes)
      : connection_(connection),
        registry_(query_interface_cast<remoting::IStubRegistry>(connection)),
        handle_(handle),
        ropes_(ropes) {}

  // Gives back the reference that came with the handle. The result is dropped because the pair may
  // already be disconnected, as in the tests where the proxy outlives Disconnect, and nobody is
  // left to act on a failure.
  void FinalRelease() noexcept { (void)registry_->OnProxyReleased(Low(), High()); }

  // Both forms send the same bytes to the same handle. The flat form lets the connection fill the
  // reply directly, while the rope form wraps the request in one leaf and copies the answer out of
  // a packet.
  result_t Call(std::uint32_t method, const void* data, std::uint32_t size, ByteVector* reply) noexcept override {
    if (!ropes_) return connection_->SendReceive(Low(), High(), method, size, data, reply);
    const auto rope = query_interface_cast<remoting::IRopeTransport>(connection_.get());
    const auto* bytes = static_cast<const unsigned char*>(data);
    const rope_v1::ChunkNode request = rope_v1::MakeLeaf(bytes, bytes + size, remoting::stream_ids::RequestData);
    remoting::OutPacket packet;
    result_t result = rope->SendReceiveWithRopes(Low(), High(), method, &request, &packet);
    // Returning here leaves the caller's reply untouched, which the failure test checks with a
    // marker byte.
    if (UVO_FAILED(result)) return result;
    // Remembers where the transport put the first reply chunk, since the vector filled below is a
    // further copy. An empty reply has no node, so the value of an earlier call stays. The packet
    // dies with this call: the pointer is good for comparing only.
    if (packet.NodeCount() != 0) lastReplyBuffer_ = packet.Nodes()[0].first;
    return remoting::ReadStreamToVector(packet.Root(), remoting::stream_ids::RequestData, *reply);
  }

  const void* LastReplyBuffer() const { return lastReplyBuffer_.load(); }

 private:
  // The transport takes handles as two 32-bit halves. For 0x4000000000000001 the low half is 1 and
  // the high half 0x40000000, so bit 62, which marks by-value handles in the tests, lands in bit
  // 30 of the high half.
  std::uint32_t Low() const { return static_cast<std::uint32_t>(handle_); }
  std::uint32_t High() const { return static_cast<std::uint32_t>(handle_ >> 32); }

  iface_ptr_t<remoting::IConnection> connection_;
  iface_ptr_t<remoting::IStubRegistry> registry_;
  std::uint64_t handle_;
  bool ropes_;
  std::atomic<const void*> lastReplyBuffer_{nullptr};  // concurrent callers
};

// An object marshalled by value: its state is a few bytes and one file.
class StateStub : public IObjectStub2, public remoting::IMarshalledStateSource {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IObjectStub2>, InterfaceEntry<IObjectStub2::Iid, IObjectStub2>,
                   InterfaceEntry<remoting::IMarshalledStateSource::Iid, remoting::IMarshalledStateSource>>;

  // An empty path means state without files; the factory passes one for kByValueIid.
  StateStub(std::u16string path, Probe* probe) : path_(std::move(path)), probe_(probe) {}

  // Knows no methods beyond the release of the state. There is no rope entry in the interface map,
  // so a rope request has to reach the stub through this method, which
  // FilesArriveAsIndependentDescriptors relies on.
  result_t Invoke(std::uint32_t methodId, const void*, std::uint32_t, ByteVector*,
                  remoting::IConnection*) noexcept override {
    if (methodId == kReleaseState) {
      ++probe_->stateReleases;
      return sOk;
    }
    ++probe_->flatCalls;
    return eNotImplemented;
  }
  result_t Reserved1() noexcept override { return sOk; }
  void* Destroy() noexcept override { return nullptr; }

  // Fills the state for one request. Of the six bytes ValueProxy skips the first four, so a
  // ValueCopy ends up with 's' and 't'.
  result_t GetMarshalledState(remoting::StateContext, remoting::MarshalledState* state) noexcept override {
    ++probe_->stateCalls;
    static const unsigned char kState[] = {0x44, 0x33, 0x22, 0x11, 's', 't'};
    state->data.AssignRange(kState, kState + sizeof kState);
    if (path_.empty()) return sOk;  // an object marshalled by value: no files
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // By now the data bytes are already filled in, yet StateFailureComesBackWithNoFiles expects
    // the caller to receive none: a failed source must not deliver half a state.
    if (file == INVALID_HANDLE_VALUE) return eFileNotFound;
    // The list entry takes over the handle, so it is closed with the state and not here. The
    // receiver needs a handle of its own to read the file later.
    state->files.push_back(remoting::FileHandle(file));
    state->files.push_back(remoting::FileHandle(INVALID_HANDLE_VALUE));  // a slot without a file
    return sOk;
  }

 private:
  std::u16string path_;
  Probe* probe_;
};

// The temporary proxy of a by-value handle: any query fetches the state,
// re-creates the object, has the registry put it in the proxy's place, lets the
// sender drop the state, and answers from the new object.
class ValueProxy final : public IObject {
 public:
  ValueProxy(remoting::IConnection* connection, std::uint64_t handle, Probe* probe)
      : connection_(connection), handle_(handle), probe_(probe) {
    // Paired with the destructor, so a by-value transfer that leaves its temporary proxy behind
    // shows up in the test and in TearDown.
    ++probe_->liveProxies;
  }
  ValueProxy(const ValueProxy&) = delete;
  ValueProxy& operator=(const ValueProxy&) = delete;
  ~ValueProxy() { --probe_->liveProxies; }

  std::int32_t AddRef() noexcept override { return ++refs_; }
  // The count is kept in a local because refs_ is gone after the delete.
  std::int32_t Release() noexcept override {
    const std::int32_t count = --refs_;
    if (count == 0) delete this;
    return count;
  }

  // Not a plain lookup: each call contacts the other end, whatever interface is asked for. The
  // reference handed out belongs to the new copy, never to this proxy, so callers do not end up
  // holding the temporary object.
  result_t QueryInterface(iid_t iid, void** out) noexcept override {
    const auto low = static_cast<std::uint32_t>(handle_);
    const auto high = static_cast<std::uint32_t>(handle_ >> 32);
    // A local pointer on purpose: together with low and high it lets the steps after ReplaceProxy
    // run without reading a member of this proxy.
    const auto rpc = query_interface_cast<remoting::ISyncRpcWithFiles>(connection_.get());
    const auto registry = query_interface_cast<remoting::IStubRegistry2>(connection_.get());
    if (!rpc || !registry) return eNoInterface;
    return Guarded([&] {
      ByteVector data;
      FileList files;
      result_t result = rpc->SendReceiveWithFiles(low, high, 0, 0, nullptr, nullptr, &data, &files);
      if (UVO_FAILED(result)) return result;
      // The copy below starts at offset 4, so anything shorter would build a range that begins
      // past its end. Exactly 4 bytes is allowed and gives an empty state.
      if (data.size() < 4) return eInvalidSize;
      iface_ptr_t<IEcho> copy;
      result =
          CreateObjectInstance<ValueCopy, SimpleObjectFactory>(nullptr, copy, ByteVector(data.begin() + 4, data.end()));
      if (UVO_FAILED(result)) return result;
      // The copy must be complete before this point, because from here on the registry answers
      // with it. The sender's state is released only afterwards, so a failure up to here does not
      // drop it.
      result = registry->ReplaceProxy(low, high, kByValueIid, copy.get());
      if (UVO_FAILED(result)) return result;
      // Receives a reply nobody needs. The result of the release is ignored as well, since the
      // copy no longer depends on the sender.
      ByteVector ignored;
      (void)rpc->SendReceive(low, high, kReleaseState, 0, nullptr, &ignored);
      return copy->QueryInterface(iid, out);
    });
  }

 private:
  // Starts at 1: that reference belongs to whoever gets the pointer from
  // TestPSFactory::CreateProxy, so no AddRef is needed there.
  std::atomic<std::int32_t> refs_{1};
  iface_ptr_t<remoting::IConnection> connection_;
  std::uint64_t handle_;
  Probe* probe_;
};

// The targets' side of the doubles: creates EchoStub/EchoProxy and StateStub.
class TestPSFactory : public IPSFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IPSFactory>, InterfaceEntry<IPSFactory::Iid, IPSFactory>>;

  // One class serves both ends, so it can build stubs and proxies. The ropes flag reaches only the
  // proxies; an EchoStub always offers both entries.
  TestPSFactory(Probe* probe, bool ropes, std::u16string statePath)
      : probe_(probe), ropes_(ropes), statePath_(std::move(statePath)) {}

  // Rebuilds the 64-bit handle from its halves. The high half is widened before the shift, because
  // shifting a 32-bit value by 32 is undefined. kStateIid gets no proxy: the tests talk to such a
  // handle through the transport's interfaces.
  result_t CreateProxy(iid_t iid, remoting::IConnection* connection, std::uint32_t handleLow, std::uint32_t handleHigh,
                       void** out) noexcept override {
    // Created by hand because ValueProxy keeps its own count and has no interface map. The method
    // is noexcept, so the allocation reports failure as null instead of throwing.
    if (iid == kByValueIid) {
      *out = static_cast<IObject*>(new (std::nothrow) ValueProxy(
          connection, (static_cast<std::uint64_t>(handleHigh) << 32) | handleLow, probe_));
      return *out != nullptr ? sOk : eOutOfMemory;
    }
    if (iid != kEchoIid) return eNoInterface;
    return CreateObjectInstance<EchoProxy, SimpleObjectFactory>(
        nullptr, iid, out, connection, (static_cast<std::uint64_t>(handleHigh) << 32) | handleLow, ropes_);
  }

  // A state stub ignores the object and answers with fixed bytes, so any target will do. Every
  // other id needs an object that answers IEcho, or the registration fails with eNoInterface.
  result_t CreateStub(iid_t iid, IObject* object, void** out) noexcept override {
    if (iid == kStateIid || iid == kByValueIid) {
      return CreateObjectInstance<StateStub, SimpleObjectFactory>(
          nullptr, IObjectStub2::Iid, out, iid == kStateIid ? statePath_ : std::u16string(), probe_);
    }
    const auto target = query_interface_cast<IEcho>(object);
    if (!target) return eNoInterface;
    return CreateObjectInstance<EchoStub, SimpleObjectFactory>(nullptr, IObjectStub2::Iid, out, target.get(), probe_);
  }

 private:
  Probe* probe_;
  bool ropes_;
  std::u16string statePath_;
};

// One end's services: a locator whose PS factory registry holds the test factory.
struct EndServices {
  test::CountingAllocator allocator;
  test::CapturingTracer tracer;
  test::TestLocator locator;
  iface_ptr_t<IPSFactoryRegistry2> registry;

  // The allocator and tracer go into the locator before the registry is created from it. An ASSERT
  // here leaves only this function, so SetUp has to wrap the call in ASSERT_NO_FATAL_FAILURE to
  // stop as well.
  void Start(Probe* probe, bool ropes, const std::u16string& statePath) {
    locator.Set(IAllocator::Iid, &allocator);
    locator.Set(ITracer::Iid, &tracer);
    ASSERT_EQ((CreateObjectInstance<services::PSFactoryRegistryImpl, LocatorObjectFactory>(&locator, registry)), sOk);
    // The entry is keyed by the base interface's id, so the pointer is converted to that base
    // first; the locator must hand out a pointer that fits the id.
    locator.Set(IPSFactoryRegistry::Iid, static_cast<IPSFactoryRegistry*>(registry.get()));
    iface_ptr_t<IPSFactory> factory;
    ASSERT_EQ((CreateObjectInstance<TestPSFactory, SimpleObjectFactory>(nullptr, factory, probe, ropes, statePath)),
              sOk);
    ASSERT_EQ(registry->RegisterFactory(kEchoIid, factory.get()), sOk);
    ASSERT_EQ(registry->RegisterFactory(kStateIid, factory.get()), sOk);
    ASSERT_EQ(registry->RegisterFactory(kByValueIid, factory.get()), sOk);
  }
  // Takes the entry out of the locator before dropping the registry, so that the locator does not
  // go on naming it. The connections must be released by then, as TearDown does.
  void Stop() {
    locator.Remove(IPSFactoryRegistry::Iid);
    registry.reset();
  }
};

// One combination under test: how proxies send their calls, and on which thread the stubs run.
struct Form {
  const char* name;
  bool ropes;
  Serving serving;
};

class LoopbackTest : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    // Has to be read before anything is created; TearDown compares against it to find objects that
    // were leaked.
    liveBefore_ = detail::ModuleLockCount();
    // Only the path is set. The file exists just in the test that writes it, and
    // StateFailureComesBackWithNoFiles depends on it being absent.
    statePath_ = directory_.WideFile("state.bin");
    ASSERT_NO_FATAL_FAILURE(ends_[0].Start(&probe_, GetParam().ropes, statePath_));
    ASSERT_NO_FATAL_FAILURE(ends_[1].Start(&probe_, GetParam().ropes, statePath_));
    Options options;
    options.serving = GetParam().serving;
    ASSERT_EQ(CreateConnectionPair(&ends_[0].locator, &ends_[1].locator, options, first_, second_), sOk);
    // One control speaks for the whole pair: StubCount adds up both ends. In RemoteReferences the
    // number names the end that holds the references, so a handle served by the first end is
    // looked up with 1.
    control_ = query_interface_cast<ILoopbackControl>(first_.get());
    ASSERT_TRUE(control_);
  }

  void TearDown() override {
    // Null when SetUp stopped before the pair existed, since TearDown runs even then.
    // Disconnecting a pair that a test has already disconnected is expected to succeed.
    if (first_) {
      EXPECT_EQ(Disconnect(first_.get()), sOk);
    }
    // Each pointer to the pair goes before the services stop, because the ends were created on
    // those locators.
    control_.reset();
    first_.reset();
    second_.reset();
    ends_[0].Stop();
    ends_[1].Stop();
    // Checked last, once nothing should be holding on. The proxy and target pointers of a test are
    // locals of its body and are gone before TearDown starts.
    EXPECT_EQ(probe_.liveStubs.load(), 0);
    EXPECT_EQ(probe_.liveProxies.load(), 0);
    EXPECT_EQ(detail::ModuleLockCount(), liveBefore_);
    EXPECT_EQ(ServingThreadCount(), 0u);
  }

  // A target registered on the first end, and a proxy for it on the second.
  iface_ptr_t<IEcho> RemoteEcho(std::uint64_t* handleOut = nullptr) {
    // This pointer ends with the helper; afterwards the target lives on through its stub. The
    // checks are EXPECT because ASSERT does not compile in a function that returns a value.
    iface_ptr_t<IEcho> target;
    EXPECT_EQ((CreateObjectInstance<EchoTarget, SimpleObjectFactory>(nullptr, target)), sOk);
    std::uint64_t handle = 0;
    EXPECT_EQ(Registry(first_)->RegisterStub(kEchoIid, target.get(), &handle), sOk);
    EXPECT_NE(handle, 0u);
    if (handleOut != nullptr) *handleOut = handle;
    iface_ptr_t<IEcho> proxy;
    // The proxy takes over the reference counted by the registration, so the handle stays at one
    // reference and drops to zero with the proxy.
    EXPECT_EQ(Registry(second_)->CreateProxy(Low(handle), High(handle), kEchoIid, proxy.put_void()), sOk);
    return proxy;
  }

  static iface_ptr_t<remoting::IStubRegistry> Registry(const iface_ptr_t<remoting::IConnection>& end) {
    return query_interface_cast<remoting::IStubRegistry>(end.get());
  }
  static std::uint32_t Low(std::uint64_t handle) { return static_cast<std::uint32_t>(handle); }
  static std::uint32_t High(std::uint64_t handle) { return static_cast<std::uint32_t>(handle >> 32); }

  test::TempDirectory directory_;
  std::u16string statePath_;
  // Declared before the services and connections so that it is destroyed after them; stubs and
  // proxies write to it in their destructors.
  Probe probe_;
  EndServices ends_[2];
  iface_ptr_t<remoting::IConnection> first_;
  iface_ptr_t<remoting::IConnection> second_;
  iface_ptr_t<ILoopbackControl> control_;
  std::int32_t liveBefore_ = 0;
};

TEST_P(LoopbackTest, BytesArriveUnchangedInFreshBuffers) {
  const auto proxy = RemoteEcho();
  // Around 128 bytes a request moves from the call's record to the heap.
  const std::uint32_t sizes[] = {0u, 1u, 128u, 129u, 4096u, 1u << 20};
  for (const std::uint32_t size : sizes) {
    SCOPED_TRACE(size);
    std::vector<unsigned char> request(size);
    // The values run 3, 10, 17 and so on, and wrap at 256. As 7 is odd, they repeat only after 256
    // bytes, so shifted or swapped bytes are noticed.
    for (std::uint32_t i = 0; i < size; ++i) request[i] = static_cast<unsigned char>(i * 7 + 3);
    ByteVector reply;
    ASSERT_EQ(proxy->Call(kEcho, request.data(), size, &reply), sOk);
    ASSERT_EQ(reply.size(), size);
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), request.begin()));
    std::lock_guard lock(probe_.mutex);
    // An empty buffer has no meaningful address, so comparing pointers would prove nothing.
    if (size != 0) {
      EXPECT_NE(probe_.requestBuffers.back(), request.data());
    }
    if (size != 0) {
      // In rope form the reply vector is already the proxy's own copy and would differ in any
      // case. The buffer of interest is the one in the packet, which the proxy noted. The cast
      // holds because the test factory creates an EchoProxy for this id.
      const void* received = GetParam().ropes ? static_cast<EchoProxy*>(proxy.get())->LastReplyBuffer() : reply.data();
      EXPECT_NE(received, nullptr);
      EXPECT_NE(received, probe_.replyBuffers.back());
    }
  }
  // Each form reaches the stub through its own entry.
  EXPECT_EQ(GetParam().ropes ? probe_.ropeCalls.load() : probe_.flatCalls.load(), static_cast<int>(std::size(sizes)));
  EXPECT_EQ(GetParam().ropes ? probe_.flatCalls.load() : probe_.ropeCalls.load(), 0);
}

// A rope request spread over chunks reaches the stub whole, and a reply in several chunks comes
// back as one leaf of the caller's own, whatever their sizes (small ones are kept off the heap).
TEST_P(LoopbackTest, RopeMessagesCrossWholeWhateverTheirChunks) {
  // The flag changes only how EchoProxy sends, and this test calls IRopeTransport itself, so the
  // flat runs would repeat the same work.
  if (!GetParam().ropes) GTEST_SKIP() << "rope form only";
  std::uint64_t handle = 0;
  // Never called: it holds the reference that keeps the stub registered while the test uses the
  // bare handle.
  const auto proxy = RemoteEcho(&handle);
  const auto rope = query_interface_cast<remoting::IRopeTransport>(second_.get());
  ASSERT_TRUE(rope);
  // The totals fall on both sides of 128, in one chunk and in several: 64 + 64 makes 128 and 64 +
  // 65 makes 129. The row 100, 0, 28, 1 also makes 129 and has an empty chunk in the middle.
  const std::vector<std::vector<std::uint32_t>> pieceSizes = {
      {}, {1}, {127}, {128}, {129}, {64, 64}, {64, 65}, {100, 0, 28, 1}, {4096, 3}};
  for (const auto& sizes : pieceSizes) {
    std::vector<std::vector<unsigned char>> pieces;
    std::vector<rope_v1::ChunkNode> leaves;
    std::string expected;
    for (const std::uint32_t size : sizes) {
      std::vector<unsigned char>& piece = pieces.emplace_back(size);
      for (unsigned char& byte : piece) {
        // The letter depends on the offset in the whole message, not in the chunk. With chunks of
        // 64 and 65 the second starts at offset 64, and 64 % 26 is 12, so with 'm'. Lost or
        // reordered chunks change the text.
        byte = static_cast<unsigned char>('a' + expected.size() % 26);
        expected += static_cast<char>(byte);
      }
    }
    for (const auto& piece : pieces)
      leaves.push_back(rope_v1::MakeLeaf(piece.data(), piece.data() + piece.size(), remoting::stream_ids::RequestData));
    // Built once the leaves are complete, because growing that vector later could move them. With
    // no leaves this is an empty request.
    const rope_v1::ChunkNode request = rope_v1::MakeComposite(leaves.data(), leaves.data() + leaves.size());
    for (const Method method : {kEcho, kEchoInPieces}) {
      SCOPED_TRACE(::testing::Message() << "request " << expected.size() << " bytes in " << sizes.size()
                                        << " chunks, method " << method);
      remoting::OutPacket reply;
      ASSERT_EQ(rope->SendReceiveWithRopes(Low(handle), High(handle), method, &request, &reply), sOk);
      ByteVector received;
      ASSERT_EQ(remoting::ReadStreamToVector(reply.Root(), remoting::stream_ids::RequestData, received), sOk);
      EXPECT_EQ(std::string(received.begin(), received.end()), expected);
      EXPECT_EQ(reply.NodeCount(), expected.empty() ? 0u : 1u);
      std::lock_guard lock(probe_.mutex);
      // The stub must not have been handed any chunk of the caller directly, not even when the
      // request had just one.
      for (const auto& piece : pieces) EXPECT_NE(probe_.requestBuffers.back(), piece.data());
    }
  }
}

TEST_P(LoopbackTest, ServingThreadIsTheTransportsOrTheCallers) {
  const auto proxy = RemoteEcho();
  ByteVector reply;
  ASSERT_EQ(proxy->Call(kEcho, "x", 1, &reply), sOk);
  std::lock_guard lock(probe_.mutex);
  // Exactly one call was made, so the first entry is the thread that served it.
  ASSERT_EQ(probe_.threads.size(), 1u);
  const bool onCaller = probe_.threads[0] == std::this_thread::get_id();
  EXPECT_EQ(onCaller, GetParam().serving == Serving::CallerThread);
}

TEST_P(LoopbackTest, HandlesNamedOnOneEndResolveOnTheOther) {
  const auto proxy = RemoteEcho();
  // The stub on the first end registers a new facet there and names it.
  ByteVector named;
  ASSERT_EQ(proxy->Call(kRegister, nullptr, 0, &named), sOk);
  const std::uint64_t handle = HandleFrom(named);
  ASSERT_NE(handle, 0u);
  // The reference is there before any proxy exists: registering already counts it for the end that
  // will receive the handle.
  EXPECT_EQ(control_->RemoteReferences(1, handle), 1u);
  // The handle is the first end's: the first end cannot proxy it, the second can.
  iface_ptr_t<IEcho> wrongEnd;
  EXPECT_EQ(Registry(first_)->CreateProxy(Low(handle), High(handle), kEchoIid, wrongEnd.put_void()), eNotFound);
  EXPECT_FALSE(wrongEnd);
  iface_ptr_t<IEcho> facet;
  ASSERT_EQ(Registry(second_)->CreateProxy(Low(handle), High(handle), kEchoIid, facet.put_void()), sOk);
  ByteVector reply;
  ASSERT_EQ(facet->Call(kEcho, "abc", 3, &reply), sOk);
  EXPECT_EQ(std::string(reply.begin(), reply.end()), "abc");
  // A call on the end that serves the handle finds no remote stub.
  EXPECT_EQ(first_->SendReceive(Low(handle), High(handle), kEcho, 0, nullptr, &reply), eNotFound);
}

TEST_P(LoopbackTest, RegisteringOneFacetTwiceSharesItsStub) {
  iface_ptr_t<IEcho> target;
  ASSERT_EQ((CreateObjectInstance<EchoTarget, SimpleObjectFactory>(nullptr, target)), sOk);
  std::uint64_t once = 0;
  std::uint64_t twice = 0;
  ASSERT_EQ(Registry(first_)->RegisterStub(kEchoIid, target.get(), &once), sOk);
  // MarshalObject finds the same stub because EchoTarget does not answer kByValueIid and so goes
  // by reference. Two references now stand for one stub, and both have to be released.
  ASSERT_EQ(Registry(first_)->MarshalObject(kEchoIid, target.get(), &twice), sOk);
  EXPECT_EQ(once, twice);
  EXPECT_EQ(control_->RemoteReferences(1, once), 2u);
  EXPECT_EQ(control_->StubCount(), 1u);
  // The other end registers its own stub for the same object.
  std::uint64_t other = 0;
  ASSERT_EQ(Registry(second_)->RegisterStub(kEchoIid, target.get(), &other), sOk);
  EXPECT_NE(other, once);
  EXPECT_EQ(control_->StubCount(), 2u);
  // A handle is released from the end opposite to the one that serves it, here with both
  // references in one step.
  EXPECT_EQ(second_->ReleaseHandle(Low(once), High(once), 2), sOk);
  EXPECT_EQ(first_->ReleaseHandle(Low(other), High(other), 1), sOk);
  EXPECT_EQ(control_->StubCount(), 0u);
}

TEST_P(LoopbackTest, ReleasingTheProxyDropsTheRemoteReference) {
  std::uint64_t handle = 0;
  auto proxy = RemoteEcho(&handle);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(control_->RemoteReferences(1, handle), 1u);
  EXPECT_EQ(probe_.liveStubs.load(), 1);
  // The counts below are read without waiting, so the release has to be finished on the serving
  // side by the time reset returns, also when a transport thread serves.
  proxy.reset();
  EXPECT_EQ(control_->RemoteReferences(1, handle), 0u);
  EXPECT_EQ(control_->StubCount(), 0u);
  EXPECT_EQ(probe_.liveStubs.load(), 0);
  // The handle is gone: calls and further releases find nothing.
  ByteVector reply;
  EXPECT_EQ(second_->SendReceive(Low(handle), High(handle), kEcho, 0, nullptr, &reply), eNotFound);
  EXPECT_EQ(second_->ReleaseHandle(Low(handle), High(handle), 1), eNotFound);
}

TEST_P(LoopbackTest, ReleaseHandleCountsReferences) {
  iface_ptr_t<IEcho> target;
  ASSERT_EQ((CreateObjectInstance<EchoTarget, SimpleObjectFactory>(nullptr, target)), sOk);
  std::uint64_t handle = 0;
  // Same object and same id, so each round yields the same handle and adds one reference; the last
  // assignment is as good as the first.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Registry(first_)->RegisterStub(kEchoIid, target.get(), &handle), sOk);
  // More than are held, none, or from the end that serves the stub: refused, nothing changes.
  EXPECT_EQ(second_->ReleaseHandle(Low(handle), High(handle), 4), eInvalidArgument);
  EXPECT_EQ(second_->ReleaseHandle(Low(handle), High(handle), 0), eInvalidArgument);
  EXPECT_EQ(first_->ReleaseHandle(Low(handle), High(handle), 1), eNotFound);
  EXPECT_EQ(control_->RemoteReferences(1, handle), 3u);
  // Three minus two leaves one, which keeps the stub alive until the final release.
  EXPECT_EQ(second_->ReleaseHandle(Low(handle), High(handle), 2), sOk);
  EXPECT_EQ(probe_.liveStubs.load(), 1);
  EXPECT_EQ(second_->ReleaseHandle(Low(handle), High(handle), 1), sOk);
  EXPECT_EQ(probe_.liveStubs.load(), 0);
}

TEST_P(LoopbackTest, ServingFailuresComeBackAsResultCodes) {
  const auto proxy = RemoteEcho();
  struct Case {
    Method method;
    // Sent as the request. Only kFail reads it; the other methods get the four bytes and ignore
    // them.
    result_t code;
    result_t expected;
  };
  const Case cases[] = {
      {kFail, MakeResult(0x80020226), MakeResult(0x80020226)},
      {kFail, eNotFound, eNotFound},
      {kThrow, sOk, eUnknownException},
      {static_cast<Method>(77), sOk, eMethodNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    ByteVector reply;
    // A marker that shows whether a failed call touched the caller's vector.
    reply.push_back(9);
    EXPECT_EQ(proxy->Call(c.method, &c.code, sizeof c.code, &reply), c.expected);
    // A failed call leaves the caller's reply as it was.
    EXPECT_EQ(reply.size(), 1u);
  }
  // The transport keeps serving after failures.
  ByteVector reply;
  EXPECT_EQ(proxy->Call(kEcho, "ok", 2, &reply), sOk);
}

TEST_P(LoopbackTest, NestedCallsReenterTheWaitingEnd) {
  const auto proxy = RemoteEcho();
  // The first end's stub calls a target on the second end, whose stub calls
  // one on the first end while the first end's call is still waiting.
  iface_ptr_t<IEcho> onSecond;
  iface_ptr_t<IEcho> onFirst;
  ASSERT_EQ((CreateObjectInstance<EchoTarget, SimpleObjectFactory>(nullptr, onSecond)), sOk);
  ASSERT_EQ((CreateObjectInstance<EchoTarget, SimpleObjectFactory>(nullptr, onFirst)), sOk);
  // The order matters: entry 0 is read by the stub on the first end and so must be a handle of the
  // second end, and entry 1 the reverse. The first stub sends the remaining 8 bytes on, and the
  // second answers by echoing "back" through onFirst.
  std::uint64_t chain[2] = {};
  ASSERT_EQ(Registry(second_)->RegisterStub(kEchoIid, onSecond.get(), &chain[0]), sOk);
  ASSERT_EQ(Registry(first_)->RegisterStub(kEchoIid, onFirst.get(), &chain[1]), sOk);
  ByteVector reply;
  ASSERT_EQ(proxy->Call(kCallBack, chain, sizeof chain, &reply), sOk);
  EXPECT_EQ(std::string(reply.begin(), reply.end()), "back");
  // The proxies made on the way were released: their references are gone.
  EXPECT_EQ(control_->RemoteReferences(0, chain[0]), 0u);
  EXPECT_EQ(control_->RemoteReferences(1, chain[1]), 0u);
  // What remains is the stub behind proxy, which is still held.
  EXPECT_EQ(control_->StubCount(), 1u);
}

TEST_P(LoopbackTest, ConcurrentCallersEachGetTheirOwnReply) {
  const auto proxy = RemoteEcho();
  constexpr int kThreads = 4;
  constexpr int kCalls = 50;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run. The proxy is
    // shared on purpose, so the calls compete for one handle.
    callers.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // Each text, such as "2:17", occurs once in the run, so a reply delivered to the wrong
        // caller or call cannot pass as correct.
        const std::string text = std::to_string(t) + ":" + std::to_string(i);
        ByteVector reply;
        if (proxy->Call(kEcho, text.data(), static_cast<std::uint32_t>(text.size()), &reply) != sOk ||
            std::string(reply.begin(), reply.end()) != text) {
          ++mismatches;
        }
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_P(LoopbackTest, FilesArriveAsIndependentDescriptors) {
  {
    // The block closes the stream, so the contents are on disk before the stub opens the file.
    std::ofstream file(directory_.File("state.bin"), std::ios::binary);
    file << "file contents";
  }
  iface_ptr_t<IEcho> target;
  ASSERT_EQ((CreateObjectInstance<EchoTarget, SimpleObjectFactory>(nullptr, target)), sOk);
  std::uint64_t handle = 0;
  // This handle is not released by the test; the Disconnect in TearDown drops its stub.
  ASSERT_EQ(Registry(first_)->RegisterStub(kStateIid, target.get(), &handle), sOk);
  const auto files = query_interface_cast<remoting::ISyncRpcWithFiles>(second_.get());
  ASSERT_TRUE(files);
  ByteVector data;
  FileList received;
  // Method 0 without a request asks for the state, which is counted in stateCalls and leaves
  // flatCalls at zero. The flat count of 1 further down therefore comes from the rope request
  // alone.
  ASSERT_EQ(files->SendReceiveWithFiles(Low(handle), High(handle), 0, 0, nullptr, nullptr, &data, &received), sOk);
  EXPECT_EQ(probe_.stateCalls.load(), 1);
  ASSERT_EQ(data.size(), 6u);
  EXPECT_EQ(data[0], 0x44);
  EXPECT_EQ(data[5], 't');
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].Get(), INVALID_HANDLE_VALUE);
  // The serving end closed its own handle with its state; ours still reads.
  char buffer[32] = {};
  DWORD read = 0;
  // The text has 13 bytes and the buffer 32, so one read takes it whole; the string below uses the
  // returned length, not a terminator.
  ASSERT_TRUE(ReadFile(received[0].Get(), buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "file contents");

  // A stub with only the flat entry gets rope requests through it.
  const auto ropes = query_interface_cast<remoting::IRopeTransport>(second_.get());
  const rope_v1::ChunkNode empty = rope_v1::MakeEmptyNode();
  remoting::OutPacket packet;
  EXPECT_EQ(ropes->SendReceiveWithRopes(Low(handle), High(handle), 5, &empty, &packet), eNotImplemented);
  EXPECT_EQ(probe_.flatCalls.load(), 1);
  EXPECT_EQ(packet.NodeCount(), 0u);

  // Files sent along are refused rather than dropped; so is a stub with no state.
  FileList outgoing;
  // An entry without a real file is enough: the list is not empty, so the request must be refused.
  outgoing.push_back(remoting::FileHandle(INVALID_HANDLE_VALUE));
  EXPECT_EQ(files->SendReceiveWithFiles(Low(handle), High(handle), 0, 0, nullptr, &outgoing, &data, &received),
            eNotSupported);
  std::uint64_t plain = 0;
  // The same target under another id gets a stub of another class, and EchoStub does not offer
  // IMarshalledStateSource.
  ASSERT_EQ(Registry(first_)->RegisterStub(kEchoIid, target.get(), &plain), sOk);
  EXPECT_EQ(files->SendReceiveWithFiles(Low(plain), High(plain), 0, 0, nullptr, nullptr, &data, &received),
            eNotSupported);
  EXPECT_EQ(received.size(), 2u);
}

TEST_P(LoopbackTest, StateFailureComesBackWithNoFiles) {
  iface_ptr_t<IEcho> target;
  ASSERT_EQ((CreateObjectInstance<EchoTarget, SimpleObjectFactory>(nullptr, target)), sOk);
  std::uint64_t handle = 0;
  ASSERT_EQ(Registry(first_)->RegisterStub(kStateIid, target.get(), &handle), sOk);
  // No file at the state's path: the source fails.
  ByteVector data;
  FileList received;
  const auto files = query_interface_cast<remoting::ISyncRpcWithFiles>(second_.get());
  EXPECT_EQ(files->SendReceiveWithFiles(Low(handle), High(handle), 0, 0, nullptr, nullptr, &data, &received),
            eFileNotFound);
  EXPECT_TRUE(data.empty());
  EXPECT_TRUE(received.empty());
}

TEST_P(LoopbackTest, ObjectsMarshalledByValueArriveAsLocalCopies) {
  iface_ptr_t<IEcho> value;
  ASSERT_EQ((CreateObjectInstance<ValueTarget, SimpleObjectFactory>(nullptr, value)), sOk);
  std::uint64_t handle = 0;
  // Asked for as kEchoIid, yet the object goes by value because ValueTarget also answers
  // kByValueIid. Bit 62 of the handle carries that choice to the receiver.
  ASSERT_EQ(Registry(first_)->MarshalObject(kEchoIid, value.get(), &handle), sOk);
  EXPECT_NE(handle & (std::uint64_t{1} << 62), 0u);
  EXPECT_EQ(control_->RemoteReferences(1, handle), 1u);

  iface_ptr_t<IEcho> copy;
  // Drives the whole exchange: the factory makes a ValueProxy, whose query fetches the state,
  // builds a ValueCopy, puts it in place and tells the sender to let go. The counters below check
  // that each step ran once.
  ASSERT_EQ(Registry(second_)->UnmarshalObject(Low(handle), High(handle), kEchoIid, copy.put_void()), sOk);
  ASSERT_TRUE(copy);
  EXPECT_EQ(probe_.stateCalls.load(), 1);
  EXPECT_EQ(probe_.stateReleases.load(), 1);
  // The copy is local, the temporary proxy gone, the sender's stub released.
  EXPECT_EQ(probe_.liveProxies.load(), 0);
  EXPECT_EQ(control_->StubCount(), 0u);
  // Taken before the call so that an unchanged sum shows that the copy answered without reaching a
  // stub.
  const int callsBefore = probe_.flatCalls.load() + probe_.ropeCalls.load();
  ByteVector reply;
  ASSERT_EQ(copy->Call(kEcho, nullptr, 0, &reply), sOk);
  EXPECT_EQ(std::string(reply.begin(), reply.end()), "st");
  EXPECT_EQ(probe_.flatCalls.load() + probe_.ropeCalls.load(), callsBefore);

  // ReplaceProxy knows only handles being unmarshalled.
  const auto registry2 = query_interface_cast<remoting::IStubRegistry2>(second_.get());
  EXPECT_EQ(registry2->ReplaceProxy(Low(handle), High(handle), kByValueIid, copy.get()), eNotFound);
}

TEST_P(LoopbackTest, ObjectsMarshalledByReferenceArriveAsProxies) {
  iface_ptr_t<IEcho> target;
  ASSERT_EQ((CreateObjectInstance<EchoTarget, SimpleObjectFactory>(nullptr, target)), sOk);
  std::uint64_t handle = 0;
  ASSERT_EQ(Registry(first_)->MarshalObject(kEchoIid, target.get(), &handle), sOk);
  EXPECT_EQ(handle & (std::uint64_t{1} << 62), 0u);
  iface_ptr_t<IEcho> proxy;
  ASSERT_EQ(Registry(second_)->UnmarshalObject(Low(handle), High(handle), kEchoIid, proxy.put_void()), sOk);
  ByteVector reply;
  ASSERT_EQ(proxy->Call(kEcho, "ref", 3, &reply), sOk);
  EXPECT_EQ(std::string(reply.begin(), reply.end()), "ref");
  // In contrast to the by-value case the call did reach the stub, exactly once.
  EXPECT_EQ(probe_.flatCalls.load() + probe_.ropeCalls.load(), 1);
  proxy.reset();
  EXPECT_EQ(control_->StubCount(), 0u);
}

TEST_P(LoopbackTest, EndsAnswerTheTransportInterfaces) {
  for (const iid_t iid : {IObject::Iid, remoting::IConnection::Iid, remoting::IRopeTransport::Iid,
                          remoting::IStubRegistry::Iid, remoting::IStubRegistry2::Iid, remoting::ISyncRpcWithFiles::Iid,
                          remoting::IStubHostConnection::Iid, ILoopbackControl::Iid}) {
    SCOPED_TRACE(iid);
    iface_ptr_t<IObject> answer;
    EXPECT_EQ(second_->QueryInterface(iid, answer.put_void()), sOk);
    EXPECT_TRUE(answer);
  }
  // Starts out pointing at itself, so a null afterwards proves that the failing query wrote to it.
  void* none = &none;
  EXPECT_EQ(second_->QueryInterface(0x12345678, &none), eNoInterface);
  EXPECT_EQ(none, nullptr);
}

TEST_P(LoopbackTest, FactoryFailuresAreReturned) {
  iface_ptr_t<IEcho> target;
  ASSERT_EQ((CreateObjectInstance<EchoTarget, SimpleObjectFactory>(nullptr, target)), sOk);
  // Any value but 0 would do: the check below shows that a failed registration clears the handle.
  std::uint64_t handle = 7;
  // No factory for the interface in the end's registry.
  EXPECT_EQ(Registry(first_)->RegisterStub(0x0BADBAD0, target.get(), &handle), eNotFound);
  EXPECT_EQ(handle, 0u);
  // The factory refuses an object without the interface.
  iface_ptr_t<IObject> plain(static_cast<IObject*>(control_.get()));
  EXPECT_EQ(Registry(first_)->RegisterStub(kEchoIid, plain.get(), &handle), eNoInterface);
  EXPECT_EQ(control_->StubCount(), 0u);
  // A null object marshals as handle 0 and unmarshals as null, without a factory.
  EXPECT_EQ(Registry(first_)->MarshalObject(kEchoIid, nullptr, &handle), sOk);
  EXPECT_EQ(handle, 0u);
  void* object = &object;
  EXPECT_EQ(Registry(second_)->UnmarshalObject(0, 0, kEchoIid, &object), sOk);
  EXPECT_EQ(object, nullptr);
}

TEST_P(LoopbackTest, DisconnectFromAStub) {
  const auto proxy = RemoteEcho();
  ByteVector reply;
  if (GetParam().serving == Serving::TransportThread) {
    // A serving thread cannot join itself.
    EXPECT_EQ(proxy->Call(kDisconnect, nullptr, 0, &reply), eInvalidState);
    // The refusal must leave the pair intact; TearDown disconnects it later from the test's own
    // thread.
    EXPECT_EQ(control_->StubCount(), 1u);
  } else {
    // The running stub outlives its dropped entry until the call returns.
    EXPECT_EQ(proxy->Call(kDisconnect, nullptr, 0, &reply), sOk);
    EXPECT_EQ(control_->StubCount(), 0u);
    EXPECT_EQ(probe_.liveStubs.load(), 0);
    EXPECT_EQ(proxy->Call(kEcho, "x", 1, &reply), uvo::eRemoteCallFailed);
  }
}

TEST_P(LoopbackTest, DisconnectEndsCallsAndDropsStubs) {
  const auto proxy = RemoteEcho();
  EXPECT_EQ(probe_.liveStubs.load(), 1);
  // The stub lives on the first end, but the call goes through the second: either end takes down
  // the whole pair.
  ASSERT_EQ(Disconnect(second_.get()), sOk);
  EXPECT_EQ(probe_.liveStubs.load(), 0);
  ByteVector reply;
  EXPECT_EQ(proxy->Call(kEcho, "x", 1, &reply), uvo::eRemoteCallFailed);
  std::uint64_t handle = 0;
  // After the disconnect no new registrations are taken, whatever object is passed; the proxy just
  // happens to be at hand.
  EXPECT_EQ(Registry(first_)->RegisterStub(kEchoIid, proxy.get(), &handle), uvo::eRemoteCallFailed);
  EXPECT_EQ(Disconnect(first_.get()), sOk);  // again: nothing left to do
}

// The full cross of two call forms and two serving modes. The names become part of the test names,
// so they must be unique and use letters, digits or underscores.
const Form kForms[] = {
    {"FlatOnTransportThread", false, Serving::TransportThread},
    {"RopeOnTransportThread", true, Serving::TransportThread},
    {"FlatOnCallerThread", false, Serving::CallerThread},
    {"RopeOnCallerThread", true, Serving::CallerThread},
};

INSTANTIATE_TEST_SUITE_P(Forms, LoopbackTest, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// Runs without the fixture because no Disconnect may happen here: dropping the references alone
// has to stop the threads.
TEST(LoopbackPairTest, ReleasingBothEndsStopsItsThreads) {
  const std::uint32_t threadsBefore = ServingThreadCount();
  test::TestLocator locator;
  iface_ptr_t<remoting::IConnection> first;
  iface_ptr_t<remoting::IConnection> second;
  // Default options serve on transport threads, one for each end, which is why the count rises by
  // 2. The locator is empty and shared by both ends: creating a pair needs none of the services.
  ASSERT_EQ(CreateConnectionPair(&locator, &locator, {}, first, second), sOk);
  EXPECT_EQ(ServingThreadCount(), threadsBefore + 2);
  first.reset();
  EXPECT_EQ(ServingThreadCount(), threadsBefore + 2);  // the second end keeps the pair
  second.reset();
  EXPECT_EQ(ServingThreadCount(), threadsBefore);
  EXPECT_EQ(CreateConnectionPair(nullptr, &locator, {}, first, second), eInvalidArgument);
  EXPECT_FALSE(first);
}

}  // namespace
}  // namespace uvo::loopback
