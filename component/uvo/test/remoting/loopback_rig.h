#pragma once
// Proxy-side calls through the loopback transport: a pair of connection ends, a stub on the first
// end that records each request and answers with scripted bytes, and proxies over ProxyBase6 on
// the second end. A proxy base under test calls the scripted stub through the second end, in the
// rope form or, behind a wrapper that hides IRopeTransport, in the flat form.

#include "remoting/proxy_test_support.h"
#include "support/test_services.h"

#include <loopback_transport/flat_only_connection.h>
#include <loopback_transport/loopback_transport.h>

#include <component/uvo/rtl/module_lock.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/ps_factory_registry.h>
#include <component/uvo/util/rtl_impl/remote/proxy_base_impl.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <new>
#include <utility>
#include <vector>

namespace uvo::remoting::test {

// What the stub saw and what it answers. Stubs run on the transport's serving thread.
struct StubScript {
  struct Request {
    std::uint32_t methodId;
    Bytes data;
    bool asRope;
  };

  void Answer(Bytes bytes) {
    std::lock_guard lock(mutex);
    reply = std::move(bytes);
    result = sOk;
  }
  void Fail(result_t code) {
    std::lock_guard lock(mutex);
    result = code;
  }
  // Methods 1000 and 1001 register the stub's target on the serving end and answer
  // {remoteResult, its handle}; a negative remoteResult answers handle 0 instead.
  void AnswerWithFacet(result_t remote) {
    std::lock_guard lock(mutex);
    facets = true;
    remoteResult = remote;
  }
  std::vector<Request> Requests() {
    std::lock_guard lock(mutex);
    return requests;
  }

  std::mutex mutex;
  std::vector<Request> requests;
  Bytes reply;
  result_t result = sOk;
  bool facets = false;
  result_t remoteResult = sOk;
};

class ScriptedStub : public IObjectStub2, public IObjectStub3 {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IObjectStub2>, InterfaceEntry<IObjectStub2::Iid, IObjectStub2>,
                                     InterfaceEntry<IObjectStub3::Iid, IObjectStub3>>;

  ScriptedStub(IObject* target, iid_t iid, StubScript* script) : target_(target), iid_(iid), script_(script) {}

  result_t Invoke(std::uint32_t methodId, const void* data, std::uint32_t size, ByteVector* reply,
                  IConnection* connection) noexcept override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    Bytes answer;
    const result_t result = Serve(methodId, Bytes(bytes, bytes + size), false, connection, answer);
    if (UVO_FAILED(result)) return result;
    return Guarded([&] {
      reply->AssignRange(answer.data(), answer.data() + answer.size());
      return sOk;
    });
  }

  result_t Invoke(std::uint32_t methodId, const rope_v1::ChunkNode* request, OutPacket* reply,
                  IConnection* connection) noexcept override {
    types::byte_vector_t flat;
    result_t result = ReadStreamToVector(request, stream_ids::RequestData, flat);
    if (UVO_FAILED(result)) return result;
    Bytes answer;
    result = Serve(methodId, Bytes(flat.begin(), flat.end()), true, connection, answer);
    if (UVO_FAILED(result)) return result;
    // In two leaves, so that the proxy's reader crosses a chunk.
    const auto split = static_cast<std::uint32_t>(answer.size() / 2);
    result = reply->AppendCopy(answer.data(), split, stream_ids::RequestData);
    if (UVO_SUCCEEDED(result))
      result = reply->AppendCopy(answer.data() + split, static_cast<std::uint32_t>(answer.size()) - split,
                                 stream_ids::RequestData);
    return result;
  }

  result_t Reserved1() noexcept override { return sOk; }
  void* Destroy() noexcept override { return nullptr; }

 private:
  result_t Serve(std::uint32_t methodId, Bytes request, bool asRope, IConnection* connection, Bytes& answer) {
    std::lock_guard lock(script_->mutex);
    script_->requests.push_back({methodId, std::move(request), asRope});
    if (UVO_FAILED(script_->result)) return script_->result;
    const bool special = methodId == kQueryInterfaceMethod || methodId == kGetInterfaceMethod;
    if (!special || !script_->facets) {
      answer = script_->reply;
      return sOk;
    }
    std::uint64_t handle = 0;
    if (UVO_SUCCEEDED(script_->remoteResult)) {
      const auto registry = query_interface_cast<IStubRegistry>(connection);
      if (!registry) return eNoInterface;
      const result_t registered = registry->RegisterStub(iid_, target_.get(), &handle);
      if (UVO_FAILED(registered)) return registered;
    }
    answer = HandleReply(static_cast<std::uint32_t>(script_->remoteResult), handle);
    return sOk;
  }

  iface_ptr_t<IObject> target_;
  iid_t iid_;
  StubScript* script_;
};

// A proxy object as the per-interface classes build one: memory from the allocator, the base inside.
struct BaseProxy final : IObject {
  ProxyBase6 base;

  std::int32_t AddRef() override { return base.AddRef(); }
  std::int32_t Release() override { return base.Release(this, &Destroy); }
  result_t QueryInterface(iid_t iid, void** out) override { return base.InternalQueryInterface(iid, out); }

  static void Destroy(void* memory) noexcept { static_cast<BaseProxy*>(memory)->~BaseProxy(); }

  // Constructs the proxy in memory from the context's allocator; *out keeps the creation reference.
  static result_t Create(const CreationContext& context, RemoteHandle handle, void** out) {
    *out = nullptr;
    void* memory = context.allocator->Alloc(sizeof(BaseProxy));
    if (memory == nullptr) return eOutOfMemory;
    const result_t result = Construct(memory, context, handle, out);
    if (UVO_FAILED(result)) context.allocator->Free(memory);
    return result;
  }

  // The proxy creator of a PS map row: builds in the row's memory, which the caller frees on failure.
  static result_t Construct(void* memory, const CreationContext& context, RemoteHandle handle, void** out) noexcept {
    *out = nullptr;
    auto* proxy = ::new (memory) BaseProxy;
    const result_t result = proxy->base.Initialize(context, handle);
    if (UVO_FAILED(result)) {
      proxy->~BaseProxy();
      return result;
    }
    *out = static_cast<IObject*>(proxy);
    return sOk;
  }
};

// Services of one end that a proxy base takes.
struct EndServices {
  uvo::test::CountingAllocator allocator;
  uvo::test::CapturingTracer tracer;
  SerializerDouble serializer;
  EngineDouble engine;
  MetaInfoDouble metaInfo;
  uvo::test::TestLocator locator;
  iface_ptr_t<IPSFactoryRegistry2> registry;

  CreationContext Context(IConnection* connection, IStubRegistry* stubRegistry, std::uint32_t flags) {
    return CreationContext{&locator,    &allocator,   &tracer,   &serializer, &engine,
                           connection, stubRegistry, &metaInfo, flags};
  }
};

// Stubs are scripted stubs; proxies are BaseProxy objects with the end's services.
class ScriptedPSFactory : public IPSFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IPSFactory>, InterfaceEntry<IPSFactory::Iid, IPSFactory>>;

  ScriptedPSFactory(EndServices* services, StubScript* script, result_t* proxyFailure)
      : services_(services), script_(script), proxyFailure_(proxyFailure) {}

  result_t CreateProxy(iid_t, IConnection* connection, std::uint32_t handleLow, std::uint32_t handleHigh,
                       void** out) noexcept override {
    *out = nullptr;
    if (UVO_FAILED(*proxyFailure_)) return *proxyFailure_;
    const auto registry = query_interface_cast<IStubRegistry>(connection);
    return Guarded([&] {
      return BaseProxy::Create(services_->Context(connection, registry.get(), 0), MakeHandle(handleLow, handleHigh),
                               out);
    });
  }

  result_t CreateStub(iid_t iid, IObject* object, void** out) noexcept override {
    return CreateObjectInstance<ScriptedStub, SimpleObjectFactory>(nullptr, IObjectStub2::Iid, out, object, iid,
                                                                   script_);
  }

 private:
  EndServices* services_;
  StubScript* script_;
  result_t* proxyFailure_;
};

// Stubs and proxies made by functions the test gives: real stubs over BaseProxy proxies, for
// example. `context` gives the creation context of a proxy on the connection end.
class FunctionPSFactory : public IPSFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IPSFactory>, InterfaceEntry<IPSFactory::Iid, IPSFactory>>;
  using MakeStub = std::function<result_t(iid_t iid, IObject* object, void** out)>;
  using MakeContext = std::function<CreationContext(IConnection* connection, IStubRegistry* registry)>;

  FunctionPSFactory(MakeStub makeStub, MakeContext context)
      : makeStub_(std::move(makeStub)), context_(std::move(context)) {}

  result_t CreateProxy(iid_t, IConnection* connection, std::uint32_t handleLow, std::uint32_t handleHigh,
                       void** out) noexcept override {
    *out = nullptr;
    const auto registry = query_interface_cast<IStubRegistry>(connection);
    return Guarded([&] {
      return BaseProxy::Create(context_(connection, registry.get()), MakeHandle(handleLow, handleHigh), out);
    });
  }
  result_t CreateStub(iid_t iid, IObject* object, void** out) noexcept override {
    return Guarded([&] { return makeStub_(iid, object, out); });
  }

 private:
  MakeStub makeStub_;
  MakeContext context_;
};

using loopback::FlatOnlyConnection;

// Two connected loopback ends, each with its own services and a PS factory registry that holds,
// under every iid given, the factory `make(end, factory)` creates for that end.
class LoopbackEnds {
 public:
  LoopbackEnds() = default;
  LoopbackEnds(const LoopbackEnds&) = delete;
  LoopbackEnds& operator=(const LoopbackEnds&) = delete;

  // Call it under ASSERT_NO_FATAL_FAILURE: a failed step ends only this function.
  template <class MakeFactory>
  void Start(const std::vector<iid_t>& iids, MakeFactory make, const loopback::Options& options = {}) {
    for (EndServices& end : ends_) {
      end.locator.Set(IAllocator::Iid, &end.allocator);
      end.locator.Set(ITracer::Iid, &end.tracer);
      ASSERT_EQ((CreateObjectInstance<services::PSFactoryRegistryImpl, LocatorObjectFactory>(&end.locator,
                                                                                              end.registry)),
                sOk);
      end.locator.Set(IPSFactoryRegistry::Iid, static_cast<IPSFactoryRegistry*>(end.registry.get()));
      iface_ptr_t<IPSFactory> factory;
      ASSERT_EQ(make(end, factory), sOk);
      for (const iid_t iid : iids) ASSERT_EQ(end.registry->RegisterFactory(iid, factory.get()), sOk);
    }
    ASSERT_EQ(loopback::CreateConnectionPair(&ends_[0].locator, &ends_[1].locator, options, first_, second_), sOk);
    flat_.emplace(second_.get());
  }

  // Disconnects, has the owner drop what it holds of the ends, then releases them and checks
  // that nothing is left. False when the ends were not connected.
  template <class DropHeld>
  bool Stop(DropHeld dropHeld) {
    if (!first_) return false;
    EXPECT_EQ(loopback::Disconnect(first_.get()), sOk);
    dropHeld();
    first_.reset();
    second_.reset();
    for (EndServices& end : ends_) {
      end.locator.Remove(IPSFactoryRegistry::Iid);
      end.registry.reset();
    }
    if (flat_) {
      EXPECT_EQ(flat_->RefCount(), 1);
    }
    EXPECT_EQ(loopback::ServingThreadCount(), 0u);
    return true;
  }

  // The serving end and the calling end.
  IConnection* First() const { return first_.get(); }
  IConnection* Second() const { return second_.get(); }
  // The calling end without its rope form.
  IConnection* Flat() { return &*flat_; }
  EndServices& End(std::size_t index) { return ends_[index]; }

 private:
  EndServices ends_[2];
  iface_ptr_t<IConnection> first_;
  iface_ptr_t<IConnection> second_;
  std::optional<FlatOnlyConnection> flat_;
};

// Two ends: the scripted stub of `target` serves on the first, proxies live on the second.
class LoopbackRig {
 public:
  static constexpr iid_t kIid = 0x5EC0A11D;

  // Objects made after the rig must be gone before it ends.
  explicit LoopbackRig(bool ropes) : ropes_(ropes), liveBefore_(uvo::detail::ModuleLockCount()) {}
  LoopbackRig(const LoopbackRig&) = delete;
  LoopbackRig& operator=(const LoopbackRig&) = delete;
  ~LoopbackRig() { Stop(); }

  // Registers the target on the first end; Handle() names it for the second.
  void Start() {
    ASSERT_NO_FATAL_FAILURE(ends_.Start({kIid}, [this](EndServices& end, iface_ptr_t<IPSFactory>& factory) {
      return CreateObjectInstance<ScriptedPSFactory, SimpleObjectFactory>(nullptr, factory, &end, &script,
                                                                           &proxyFailure_);
    }));
    control_ = query_interface_cast<loopback::ILoopbackControl>(ends_.First());
    ASSERT_EQ(query_interface_cast<IStubRegistry>(ends_.First())->RegisterStub(kIid, &target_, &handle_), sOk);
  }

  void Stop() {
    const bool stopped = ends_.Stop([this] {
      control_.reset();
      registry_.reset();
    });
    if (!stopped) return;
    EXPECT_EQ(target_.RefCount(), 1);
    EXPECT_EQ(uvo::detail::ModuleLockCount(), liveBefore_);
  }

  // The calling end's context: the loopback end itself, or the flat-only wrapper.
  CreationContext CallerContext(std::uint32_t flags) {
    IConnection* connection = ropes_ ? ends_.Second() : ends_.Flat();
    registry_ = query_interface_cast<IStubRegistry>(ends_.Second());
    return Caller().Context(connection, registry_.get(), flags);
  }

  EndServices& Caller() { return ends_.End(1); }
  RemoteHandle Handle() const { return handle_; }
  FakeRemoteObject& Target() { return target_; }
  // References the calling end holds on the serving end's stub `handle`.
  std::uint32_t CallerReferences(RemoteHandle handle) { return control_->RemoteReferences(1, handle); }
  std::uint32_t StubCount() { return control_->StubCount(); }
  void FailProxyCreation(result_t code) { proxyFailure_ = code; }

  StubScript script;

 private:
  bool ropes_;
  std::int32_t liveBefore_;
  FakeRemoteObject target_;
  LoopbackEnds ends_;
  result_t proxyFailure_ = sOk;
  iface_ptr_t<loopback::ILoopbackControl> control_;
  iface_ptr_t<IStubRegistry> registry_;
  RemoteHandle handle_ = 0;
};

}  // namespace uvo::remoting::test
