// Round trips of a remoted call through the loopback transport, served on the calling thread:
// no arguments, a 4 KiB and a 1 MiB byte range in, and the same sizes as an in-out range back;
// each through a real proxy and stub (binary serializer, engine) in the rope form and in the flat
// form. The peer sends the same payload bytes through the transport's own flat SendReceive to a
// stub that answers with a fixed reply. The best of interleaved rounds, as calls per second.
//
// Where the time goes (perf and callgrind, Release build): with no arguments a round trip takes
// ~3,500 instructions in the rope form and ~4,330 in the flat form against ~1,010 for the bare
// call. The binary serializer, called four times (request and reply, each way), takes ~1,500 of
// them, almost all its frame around one value. Ropes of one leaf (nearly every packet and
// request) are read without a visitor walk, and a reader skips what is left without walking its
// chunks. In time (perf, flat form) the serializer is about a third, the connection's stub
// registry that every served call asks for about 5.5 % (two locked counts on the loopback's
// pair), packets made, filled and dropped about 10 %, malloc and free about 8 % (two reply
// buffers, the same two the bare call allocates: none is the proxy's or the stub's own). The flat
// form still pays the bare call's transport plus the stub's flat entry (the reply read out of a
// packet into the transport's buffer), which the rope form does not.
// With 1 MiB in, the proxy links the caller's block where it lies and the stub reads it where the
// request holds it: in the rope form the transport's copy is the only one, as for the bare call.
// The flat form must join the request into one block (a buffer its thread keeps, no fresh pages,
// nothing zeroed: a run of 5,000 calls faults 3,080 pages against the bare call's 2,810, the
// difference being the join buffer's first fill) before the transport copies it: two 1 MiB copies
// against the bare call's one, over 3 MiB of memory against 2 MiB on a core with 2 MiB of L2. Plain
// memcpy calls in that pattern (one copy into a reused block against a copy into a kept block and
// then into a reused one) run at 0.36-0.42 of the single copy, and at 0.38-0.44 when the join runs
// back to front in 64 KiB steps (too little to be worth it), which is where the flat form stands
// (0.33-0.38). The 1 MiB cases are noisy on a loaded machine.

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/serialization/engine/engine.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/system/metainfo_registry.h>
#include <component/uvo/system/ps_factory_registry.h>
#include <component/uvo/util/rtl_impl/remote/argument_signatures.h>
#include <component/uvo/util/rtl_impl/remote/proxy_object.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>
#include <component/uvo/util/rtl_impl/remote/transport.h>

#include <loopback_transport/flat_only_connection.h>
#include <loopback_transport/loopback_transport.h>

#include "bench_records.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace uvo::bench {

// The served interface: a block device in miniature.
struct IBenchBlock : IObject {
  static constexpr iid_t Iid = 0x6B3E51A7;

  virtual result_t Ping() = 0;
  virtual result_t Write(std::uint64_t offset, const types::byte_range_t& data) = 0;
  // Fills the range the caller hands, which may come back shorter.
  virtual result_t Read(std::uint64_t offset, types::byte_range_t* data) = 0;

 protected:
  ~IBenchBlock() = default;
};

}  // namespace uvo::bench

namespace {

using namespace uvo;
using namespace uvo::bench;
using namespace uvo::remoting;
using namespace uvo::remoting::signatures;

constexpr iid_t kPeerIid = 0x6B3E51A8;
constexpr int kRounds = 5;

class BenchBlockProxy : public remoting::detail::ProxyImpl<IBenchBlock> {
 public:
  result_t Ping() override { return Call<Signature9>(0); }
  result_t Write(std::uint64_t offset, const types::byte_range_t& data) override {
    return Call<Signature33>(1, offset, data);
  }
  result_t Read(std::uint64_t offset, types::byte_range_t* data) override { return Call<Signature32>(2, offset, data); }
};

class BenchBlockStub : public remoting::StubBase6<IBenchBlock> {
 protected:
  result_t Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request, OutPacket& reply,
                    IConnection* connection) noexcept override {
    switch (descriptor.methodId & kMethodIndexMask) {
      case 0:
        return InvokeMethod<Signature9>(
            descriptor, 0, +[](IBenchBlock* target) { return target->Ping(); }, request, reply, connection);
      case 1:
        return InvokeMethod<Signature33>(
            descriptor, 0,
            +[](IBenchBlock* target, const std::uint64_t& offset, types::byte_range_t data) {
              return target->Write(offset, data);
            },
            request, reply, connection);
      case 2:
        return InvokeMethod<Signature32>(
            descriptor, 0,
            +[](IBenchBlock* target, const std::uint64_t& offset, types::byte_range_t& data) {
              return target->Read(offset, &data);
            },
            request, reply, connection);
      default:
        return MethodNotFound(descriptor, request, reply, connection);
    }
  }
};

constexpr remoting::detail::PSMapRow kBenchRows[] = {remoting::detail::ProxyStubRow<BenchBlockProxy, BenchBlockStub>()};
constexpr remoting::detail::PSMap kBenchMap{kBenchRows, 1};
using BenchStaticFactory = remoting::detail::ProxyStubStaticFactory<kBenchMap>;

// The served object; it lives on the stack of main.
class Block final : public IBenchBlock {
 public:
  std::int32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::int32_t Release() override { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  result_t QueryInterface(iid_t iid, void** out) override {
    if (iid != 0 && iid != IBenchBlock::Iid) return *out = nullptr, eNoInterface;
    AddRef();
    *out = static_cast<IBenchBlock*>(this);
    return sOk;
  }
  result_t Ping() override { return sOk; }
  result_t Write(std::uint64_t, const types::byte_range_t& data) override {
    return data.size() != 0 && data.begin[0] != 0x5A ? eInvalidArgument : sOk;
  }
  result_t Read(std::uint64_t, types::byte_range_t* data) override {
    if (data->size() != 0) data->begin[0] = 0x5A;
    return sOk;
  }

 private:
  std::atomic<std::int32_t> refs_{1};
};

// The peer's stub: whatever comes, the same prepared reply.
class FixedReplyStub : public IObjectStub2 {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IObjectStub2>, InterfaceEntry<IObjectStub2::Iid, IObjectStub2>>;

  explicit FixedReplyStub(const std::vector<std::uint8_t>* reply) : reply_(reply) {}

  result_t Invoke(std::uint32_t, const void*, std::uint32_t, ByteVector* reply, IConnection*) noexcept override {
    return Guarded([&] {
      reply->AssignRange(reply_->data(), reply_->data() + reply_->size());
      return sOk;
    });
  }
  result_t Reserved1() noexcept override { return sOk; }
  void* Destroy() noexcept override { return nullptr; }

 private:
  const std::vector<std::uint8_t>* reply_;
};

class FixedReplyFactory : public IPSFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IPSFactory>, InterfaceEntry<IPSFactory::Iid, IPSFactory>>;

  explicit FixedReplyFactory(const std::vector<std::uint8_t>* reply) : reply_(reply) {}

  result_t CreateProxy(iid_t, IConnection*, std::uint32_t, std::uint32_t, void** out) noexcept override {
    return *out = nullptr, eNotSupported;
  }
  result_t CreateStub(iid_t, IObject*, void** out) noexcept override {
    return CreateObjectInstance<FixedReplyStub, SimpleObjectFactory>(nullptr, IObjectStub2::Iid, out, reply_);
  }

 private:
  const std::vector<std::uint8_t>* reply_;
};

// The services both ends find: allocator, silent tracer, metainfo registry, binary serializer,
// engine and the PS factory registry.
class BenchLocator final : public IServiceLocator {
 public:
  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t, void** out) override { return *out = nullptr, eNoInterface; }
  result_t GetInterface(iid_t iid, std::uint32_t, void** out) override {
    for (const Entry& entry : entries_) {
      if (entry.iid != iid || entry.object == nullptr) continue;
      entry.object->AddRef();
      *out = entry.pointer;
      return sOk;
    }
    *out = nullptr;
    return eNoInterface;
  }
  template <class I>
  void Set(I* service) {
    for (Entry& entry : entries_)
      if (entry.iid == I::Iid) {
        entry = {I::Iid, service, service};
        return;
      }
    entries_.push_back({I::Iid, service, service});
  }

 private:
  struct Entry {
    iid_t iid;
    IObject* object;
    void* pointer;
  };
  std::vector<Entry> entries_;
};

struct Rig {
  Rig() {
    locator.Set<IAllocator>(&allocator);
    locator.Set<ITracer>(&tracer);
    Check((CreateObjectInstance<services::MetaInfoRegistryImpl, SimpleObjectFactory>(
              &locator, IMetaInfoProvider::Iid, metaInfo.put_void(), &locator)) == sOk,
          "metainfo registry");
    locator.Set(metaInfo.get());
    Check(CreateBinarySerializer(&locator, IBinarySerializer::Iid, serializer.put_void(), nullptr, 0, 1) == sOk,
          "binary serializer");
    locator.Set(serializer.get());
    iface_ptr_t<ISerializationEngineFactory> engines;
    Check(CreateSerializationEngineFactory(&locator, ISerializationEngineFactory::Iid, engines.put_void()) == sOk,
          "engine factory");
    const EngineCreationResult created = engines->CreateEngine(0, nullptr);
    Check(!created.failed, "engine");
    engine.attach(created.engine);
    locator.Set(engine.get());

    Check((CreateObjectInstance<services::PSFactoryRegistryImpl, LocatorObjectFactory>(&locator, registry)) == sOk,
          "PS factory registry");
    locator.Set<IPSFactoryRegistry>(registry.get());
    iface_ptr_t<IPSFactoryRegistry2> map;
    Check((CreateObjectInstance<BenchStaticFactory, LocatorObjectFactory>(&locator, map)) == sOk, "static factory");
    Check(query_interface_cast<ICompositePSFactoryRegistry>(registry.get())->Register(map.get()) == sOk, "map");
    iface_ptr_t<IPSFactory> peer;
    Check((CreateObjectInstance<FixedReplyFactory, SimpleObjectFactory>(nullptr, peer, &peerReply)) == sOk,
          "peer factory");
    Check(registry->RegisterFactory(kPeerIid, peer.get()) == sOk, "peer registration");

    loopback::Options options;
    options.serving = loopback::Serving::CallerThread;
    Check(loopback::CreateConnectionPair(&locator, &locator, options, first, second) == sOk, "connection pair");
    flat.emplace(second.get());
    const auto serving = query_interface_cast<IStubRegistry>(first.get());
    Check(serving->RegisterStub(IBenchBlock::Iid, static_cast<IBenchBlock*>(&block), &blockHandle) == sOk, "stub");
    Check(serving->RegisterStub(kPeerIid, static_cast<IBenchBlock*>(&block), &peerHandle) == sOk, "peer stub");

    // The proxies come from the map's factory, over the end itself and over its flat view.
    iface_ptr_t<IObject> found;
    Check(registry->GetFactory(IBenchBlock::Iid, found.put()) == sOk && found, "bench factory");
    const auto factory = query_interface_cast<IPSFactory>(found.get());
    Check(factory->CreateProxy(IBenchBlock::Iid, second.get(), HandleLow(blockHandle), HandleHigh(blockHandle),
                               ropeProxy.put_void()) == sOk,
          "rope proxy");
    Check(factory->CreateProxy(IBenchBlock::Iid, &*flat, HandleLow(blockHandle), HandleHigh(blockHandle),
                               flatProxy.put_void()) == sOk,
          "flat proxy");
  }
  ~Rig() {
    loopback::Disconnect(first.get());
    ropeProxy.reset();
    flatProxy.reset();
    first.reset();
    second.reset();
    locator.Set<IPSFactoryRegistry>(nullptr);
    registry.reset();
  }

  MallocAllocator allocator;
  SilentTracer tracer;
  BenchLocator locator;
  iface_ptr_t<IMetaInfoProvider> metaInfo;
  iface_ptr_t<IBinarySerializer> serializer;
  iface_ptr_t<ISerializationEngine> engine;
  iface_ptr_t<IPSFactoryRegistry2> registry;
  std::vector<std::uint8_t> peerReply;
  Block block;
  iface_ptr_t<IConnection> first;
  iface_ptr_t<IConnection> second;
  std::optional<loopback::FlatOnlyConnection> flat;
  std::uint64_t blockHandle = 0;
  std::uint64_t peerHandle = 0;
  iface_ptr_t<IBenchBlock> ropeProxy;
  iface_ptr_t<IBenchBlock> flatProxy;
};

enum class Kind { None, In, InOut };

struct Case {
  const char* name;
  Kind kind;
  std::uint32_t bytes;
  std::uint32_t calls;
};

// One remoted call of the case through `proxy`.
result_t CallOnce(IBenchBlock* proxy, const Case& c, std::vector<std::uint8_t>& buffer) {
  switch (c.kind) {
    case Kind::None:
      return proxy->Ping();
    case Kind::In:
      return proxy->Write(0, types::byte_range_t{buffer.data(), buffer.data() + buffer.size()});
    case Kind::InOut: {
      types::byte_range_t range{buffer.data(), buffer.data() + buffer.size()};
      const result_t result = proxy->Read(0, &range);
      return UVO_SUCCEEDED(result) && range.size() != buffer.size() ? eInvalidSize : result;
    }
  }
  return eInvalidArgument;
}

double Ours(IBenchBlock* proxy, const Case& c) {
  std::vector<std::uint8_t> buffer(c.bytes, 0x5A);
  return Seconds([&] {
    for (std::uint32_t i = 0; i < c.calls; ++i) Check(UVO_SUCCEEDED(CallOnce(proxy, c, buffer)), c.name);
  });
}

// The same payload through the end's flat SendReceive: the bytes in, or for the in-out case the
// range's size in and its bytes back, as the fixed reply.
double Bare(Rig& rig, const Case& c) {
  std::vector<std::uint8_t> request(c.kind == Kind::In ? c.bytes : c.kind == Kind::InOut ? 12u : 0u, 0x5A);
  rig.peerReply.assign(4 + (c.kind == Kind::InOut ? c.bytes : 0u), 0);
  const auto low = HandleLow(rig.peerHandle);
  const auto high = HandleHigh(rig.peerHandle);
  return Seconds([&] {
    const auto size = static_cast<std::uint32_t>(request.size());
    for (std::uint32_t i = 0; i < c.calls; ++i) {
      // A fresh reply each call, as a proxy's call gets: a reused one would spare the bare call
      // the allocation (and, at 1 MiB, the page faults) that every remoted call pays.
      ByteVector reply;
      const result_t sent = rig.second->SendReceive(low, high, 0, size, request.data(), &reply);
      Check(sent == sOk && reply.size() == rig.peerReply.size(), c.name);
    }
  });
}

}  // namespace

// An argument picks the case of that name, or else the cases whose name contains it, for profiling
// one of them; a second one divides the call counts (for callgrind); a third ("rope", "flat" or
// "bare") runs only that form.
int main(int argc, char** argv) {
  Rig rig;
  const std::uint32_t divisor = argc > 2 ? static_cast<std::uint32_t>(std::max(1, std::atoi(argv[2]))) : 1;
  const auto runs = [&](const char* form) { return argc <= 3 || std::strcmp(argv[3], form) == 0; };
  Case cases[] = {
      {"no arguments", Kind::None, 0, 200000},       {"4 KiB in", Kind::In, 4096, 100000},
      {"1 MiB in", Kind::In, 1u << 20, 1000},        {"4 KiB in-out", Kind::InOut, 4096, 100000},
      {"1 MiB in-out", Kind::InOut, 1u << 20, 1000},
  };
  std::printf("%-14s %-5s %14s %14s %7s\n", "case", "form", "ours calls/s", "bare calls/s", "ratio");
  const bool exact = argc > 1 && std::any_of(std::begin(cases), std::end(cases),
                                             [&](const Case& c) { return std::strcmp(c.name, argv[1]) == 0; });
  for (Case& c : cases) {
    if (argc > 1 && (exact ? std::strcmp(c.name, argv[1]) != 0 : std::strstr(c.name, argv[1]) == nullptr)) continue;
    c.calls = std::max<std::uint32_t>(c.calls / divisor, 1);
    double rope = 1e9;
    double flat = 1e9;
    double bare = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      if (runs("rope")) KeepBest(rope, Ours(rig.ropeProxy.get(), c));
      if (runs("flat")) KeepBest(flat, Ours(rig.flatProxy.get(), c));
      if (runs("bare")) KeepBest(bare, Bare(rig, c));
    }
    const double bareRate = c.calls / bare;
    for (const auto& [form, seconds] : {std::pair{"rope", rope}, std::pair{"flat", flat}}) {
      const double rate = c.calls / seconds;
      std::printf("%-14s %-5s %14.0f %14.0f %7.2f\n", c.name, form, rate, bareRate, rate / bareRate);
    }
  }
  return 0;
}
