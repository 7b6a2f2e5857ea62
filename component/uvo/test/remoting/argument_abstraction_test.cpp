// Argument objects of remoted calls: every signature's round trip through a proxy base and a
// stub-side call object, over the loopback transport and over a connection double that shows
// what the serving side answered, each once carrying ropes and once flat buffers; structures
// received by serialization id; null pointers; in-out ranges; reading a reply that spans chunks.

#include "remoting/loopback_rig.h"
#include "remoting/proxy_test_support.h"
#include "support/serializer_services.h"
#include "support/stack_object.h"
#include "support/test_services.h"

#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/framework_descriptors.h>
#include <component/uvo/util/rtl_impl/remote/argument_signatures.h>
#include <component/uvo/util/rtl_impl/remote/proxy_base_impl.h>
#include <component/uvo/util/rtl_impl/remote/record_argument.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace uvo::remoting::test {
namespace {

using namespace uvo::remoting::signatures;
using uvo::detail::DescribedObjectPtr;
using uvo::test::CapturingTracer;
using uvo::test::CountingAllocator;

constexpr iid_t kTestIid = 0x6A4C11E5;
constexpr RemoteHandle kHandle = 9;

enum class Form { Rope, Flat };

// The object arguments the tests pass around.
class Thing final : public uvo::test::StackObject<IObject> {};

// The object a stub calls: what it was given, as text.
class Target final : public uvo::test::StackObject<IObject> {
 public:
  std::ostringstream seen;
  IObject* give = nullptr;  // what methods with an output object return
  IAllocator* allocator = nullptr;
};

// Two sides of one connection in one process. Requests and replies are copied as bytes; the
// rope form hands each side its bytes in two chunks, so that reading crosses a chunk. Objects
// travel as handles of one shared table.
class LoopbackDouble final : public IConnection, public IRopeTransport, public IStubRegistry {
 public:
  // Runs one request on the serving side: rope form (request, reply) or flat form (bytes).
  using RopeServer =
      std::function<result_t(const rope_v1::ChunkNode* request, OutPacket& reply, IStubRegistry* registry)>;
  using FlatServer = std::function<result_t(const Bytes& request, Bytes& reply, IStubRegistry* registry)>;

  ~LoopbackDouble() {
    for (auto& [handle, object] : objects_) object->Release();
  }

  void Serve(Form form, RopeServer rope, FlatServer flat) {
    form_ = form;
    rope_ = std::move(rope);
    flat_ = std::move(flat);
    request_.clear();
    reply_.clear();
    sent_ = 0;
    served_ = sOk;
  }
  const Bytes& LastRequest() const { return request_; }
  const Bytes& LastReply() const { return reply_; }
  int Sent() const { return sent_; }
  // What the serving side answered to the last request.
  result_t Served() const { return served_; }
  std::int32_t Held() const { return static_cast<std::int32_t>(objects_.size()); }

  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t iid, void** out) override {
    if (iid == 0 || iid == IConnection::Iid) {
      *out = static_cast<IConnection*>(this);
    } else if (iid == IRopeTransport::Iid && form_ == Form::Rope) {
      *out = static_cast<IRopeTransport*>(this);
    } else if (iid == IStubRegistry::Iid) {
      *out = static_cast<IStubRegistry*>(this);
    } else {
      *out = nullptr;
      return eNoInterface;
    }
    return sOk;
  }

  // IConnection
  result_t Reserved1() override { return eNotImplemented; }
  result_t Reserved2() override { return eNotImplemented; }
  result_t SendReceive(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t size, const void* data,
                       ByteVector* reply) override {
    ++sent_;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    request_.assign(bytes, bytes + size);
    Bytes answer;
    const result_t served = served_ = flat_(Bytes(request_), answer, this);
    if (UVO_FAILED(served)) return served;
    reply_ = answer;
    reply->resize(answer.size());
    if (!answer.empty()) std::memcpy(reply->data(), answer.data(), answer.size());
    return sOk;
  }
  result_t ReleaseHandle(std::uint32_t, std::uint32_t, std::uint32_t) override { return sOk; }

  // IRopeTransport
  result_t SendReceiveWithRopes(std::uint32_t, std::uint32_t, std::uint32_t, const rope_v1::ChunkNode* request,
                                OutPacket* reply) override {
    ++sent_;
    types::byte_vector_t flat;
    if (const result_t read = ReadStreamToVector(request, stream_ids::RequestData, flat); UVO_FAILED(read))
      return read;
    request_.assign(flat.data(), flat.data() + flat.size());
    const Bytes copy = request_;
    rope_v1::ChunkNode halves[2];
    const rope_v1::ChunkNode rope = Split(copy, halves);
    OutPacket served(nullptr);
    if (const result_t run = served_ = rope_(&rope, served, this); UVO_FAILED(run)) return run;
    types::byte_vector_t answer;
    if (const result_t read = ReadStreamToVector(served.Root(), stream_ids::RequestData, answer); UVO_FAILED(read))
      return read;
    reply_.assign(answer.data(), answer.data() + answer.size());
    const std::size_t half = reply_.size() / 2;
    result_t added = reply->AppendCopy(reply_.data(), static_cast<std::uint32_t>(half), stream_ids::RequestData);
    if (UVO_SUCCEEDED(added))
      added = reply->AppendCopy(reply_.data() + half, static_cast<std::uint32_t>(reply_.size() - half),
                                stream_ids::RequestData);
    return added;
  }

  // IStubRegistry
  result_t RegisterStub(iid_t, IObject*, std::uint64_t*) override { return eNotImplemented; }
  result_t MarshalObject(iid_t iid, IObject* object, std::uint64_t* handle) override {
    if (failMarshal_) return eAccessDenied;
    // One handle per object and interface, as a registry finds the stub it made before.
    for (const auto& [made, held] : objects_) {
      if (held == object && iids_[made] == iid) {
        *handle = made;
        return sOk;
      }
    }
    object->AddRef();
    const std::uint64_t made = nextHandle_++;
    objects_[made] = object;
    iids_[made] = iid;
    *handle = made;
    return sOk;
  }
  result_t Reserved3() override { return eNotImplemented; }
  result_t CreateProxy(std::uint32_t, std::uint32_t, iid_t, void**) override { return eNotImplemented; }
  result_t UnmarshalObject(std::uint32_t low, std::uint32_t high, iid_t iid, void** out) override {
    const auto found = objects_.find(MakeHandle(low, high));
    if (found == objects_.end() || iids_[found->first] != iid) return eNotFound;
    found->second->AddRef();
    *out = found->second;
    return sOk;
  }
  std::int32_t OnProxyReleased(std::uint32_t, std::uint32_t) override { return 0; }

  bool failMarshal_ = false;

 private:
  static rope_v1::ChunkNode Split(const Bytes& bytes, rope_v1::ChunkNode (&halves)[2]) {
    const std::uint8_t* begin = bytes.data();
    const std::uint8_t* middle = begin + bytes.size() / 2;
    halves[0] = rope_v1::MakeLeaf(begin, middle, stream_ids::RequestData);
    halves[1] = rope_v1::MakeLeaf(middle, begin + bytes.size(), stream_ids::RequestData);
    return rope_v1::MakeComposite(halves, halves + 2);
  }

  Form form_ = Form::Rope;
  RopeServer rope_;
  FlatServer flat_;
  Bytes request_;
  Bytes reply_;
  int sent_ = 0;
  result_t served_ = sOk;
  std::uint64_t nextHandle_ = 0x10;
  std::map<std::uint64_t, IObject*> objects_;
  std::map<std::uint64_t, iid_t> iids_;
};

// What one call left: the proxy's code, the remote result, the bytes each way and the values.
struct Outcome {
  result_t sent = sOk;
  std::int32_t result = 0;
  Bytes request;
  Bytes reply;
  std::string values;
};

std::uint32_t LoadU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void AppendU32(Bytes& bytes, std::uint32_t value) {
  const Bytes word = LittleEndian32(value);
  bytes.insert(bytes.end(), word.begin(), word.end());
}

// Where a call goes: the connection double, or the loopback transport between two ends.
enum class Route { Double, Loopback };

// The serving side of the current call, as the stubs of either route reach it.
struct ServingHooks {
  LoopbackDouble::RopeServer rope;
  LoopbackDouble::FlatServer flat;
  // Stream 1 of the last request and reply that reached a loopback stub.
  Bytes request;
  Bytes reply;
};

// The interfaces of the object arguments of the framework's signatures.
constexpr iid_t kObjectIids[] = {0x34FB3221, 0xD7D72096, 0xC37CF79A, 0xF3C0101D,
                                 0xAC667D1A, 0xBCCF76D2, 0x9890BE5D, 0x9215F5EC};

// The loopback transport's stub of the test interface runs the hooks; stubs of object arguments
// serve nothing.
class ServingStub : public IObjectStub2, public IObjectStub3 {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IObjectStub2>, InterfaceEntry<IObjectStub2::Iid, IObjectStub2>,
                                     InterfaceEntry<IObjectStub3::Iid, IObjectStub3>>;

  ServingStub(IObject* target, ServingHooks* hooks) : target_(target), hooks_(hooks) {}

  result_t Invoke(std::uint32_t, const void* data, std::uint32_t size, ByteVector* reply,
                  IConnection* connection) noexcept override {
    if (hooks_ == nullptr) return eMethodNotFound;
    const auto registry = query_interface_cast<IStubRegistry>(connection);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    hooks_->request.assign(bytes, bytes + size);
    Bytes answer;
    const result_t served = hooks_->flat(hooks_->request, answer, registry.get());
    if (UVO_FAILED(served)) return served;
    hooks_->reply = answer;
    return Guarded([&] {
      reply->AssignRange(answer.data(), answer.data() + answer.size());
      return sOk;
    });
  }
  result_t Invoke(std::uint32_t, const rope_v1::ChunkNode* request, OutPacket* reply,
                  IConnection* connection) noexcept override {
    if (hooks_ == nullptr) return eMethodNotFound;
    const auto registry = query_interface_cast<IStubRegistry>(connection);
    types::byte_vector_t bytes;
    if (const result_t read = ReadStreamToVector(request, stream_ids::RequestData, bytes); UVO_FAILED(read))
      return read;
    hooks_->request.assign(bytes.data(), bytes.data() + bytes.size());
    const result_t served = hooks_->rope(request, *reply, registry.get());
    if (UVO_FAILED(served)) return served;
    if (const result_t read = ReadStreamToVector(reply->Root(), stream_ids::RequestData, bytes); UVO_FAILED(read))
      return read;
    hooks_->reply.assign(bytes.data(), bytes.data() + bytes.size());
    return sOk;
  }
  result_t Reserved1() noexcept override { return sOk; }
  void* Destroy() noexcept override { return nullptr; }

 private:
  iface_ptr_t<IObject> target_;
  ServingHooks* hooks_;
};

// Stubs are serving stubs; proxies of object arguments are plain proxy bases.
class ServingPSFactory : public IPSFactory {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IPSFactory>, InterfaceEntry<IPSFactory::Iid, IPSFactory>>;

  ServingPSFactory(EndServices* services, ServingHooks* hooks) : services_(services), hooks_(hooks) {}

  result_t CreateProxy(iid_t, IConnection* connection, std::uint32_t low, std::uint32_t high,
                       void** out) noexcept override {
    *out = nullptr;
    const auto registry = query_interface_cast<IStubRegistry>(connection);
    return Guarded(
        [&] { return BaseProxy::Create(services_->Context(connection, registry.get(), 0), MakeHandle(low, high), out); });
  }
  result_t CreateStub(iid_t iid, IObject* object, void** out) noexcept override {
    return CreateObjectInstance<ServingStub, SimpleObjectFactory>(nullptr, IObjectStub2::Iid, out, object,
                                                                  iid == kTestIid ? hooks_ : nullptr);
  }

 private:
  EndServices* services_;
  ServingHooks* hooks_;
};

class ArgumentTest : public ::testing::Test {
 protected:
  ArgumentTest() {
    locator_.Set(IAllocator::Iid, &allocator_);
    locator_.Set(ITracer::Iid, &tracer_);
    EXPECT_EQ(serialization_.emplace(locator_).Status(), sOk);
    Connect(context_flags::NullPointers);
    target_.give = &thing_;
    target_.allocator = &allocator_;
  }
  ~ArgumentTest() override {
    proxy_.reset();
    StopLoopback();
    serialization_.reset();
  }

  // Two loopback ends: the test interface's stub serves on the first, calls come from the
  // second. The object arguments are registered on both ends first, so that a call marshals
  // them under the handles they already have, whichever form it takes.
  void StartLoopback() {
    std::vector<iid_t> iids{kTestIid};
    iids.insert(iids.end(), std::begin(kObjectIids), std::end(kObjectIids));
    ASSERT_NO_FATAL_FAILURE(loopback_.Start(iids, [this](EndServices& end, iface_ptr_t<IPSFactory>& factory) {
      return CreateObjectInstance<ServingPSFactory, SimpleObjectFactory>(nullptr, factory, &end, &hooks_);
    }));
    const auto serving = query_interface_cast<IStubRegistry>(loopback_.First());
    callerRegistry_ = query_interface_cast<IStubRegistry>(loopback_.Second());
    ASSERT_EQ(serving->RegisterStub(kTestIid, &target_, &targetHandle_), sOk);
    std::uint64_t handle = 0;
    for (const iid_t iid : kObjectIids) {
      ASSERT_EQ(serving->RegisterStub(iid, &thing_, &handle), sOk);
      ASSERT_EQ(callerRegistry_->RegisterStub(iid, &thing_, &handle), sOk);
    }
    route_ = Route::Loopback;
  }

  void StopLoopback() {
    if (!loopback_.Stop([this] { callerRegistry_.reset(); })) return;
    EXPECT_EQ(thing_.RefCount(), 1 + connection_.Held());
    EXPECT_EQ(target_.RefCount(), 1);
  }

  // The fixture's services for a proxy base, without its connection.
  CreationContext ProxyContext(std::uint32_t flags) {
    CreationContext context;
    context.locator = &locator_;
    context.allocator = &allocator_;
    context.tracer = &tracer_;
    context.serializer = serialization_->Serializer();
    context.serializationService = &engine_;
    context.metaInfo = serialization_->MetaInfo();
    context.flags = flags;
    return context;
  }

  // A fresh proxy base with the given creation flags, over the route's connection in `form`.
  void Connect(std::uint32_t flags, Form form = Form::Rope) {
    flags_ = flags;
    proxy_.reset();
    proxy_ = std::make_unique<ProxyBase6>();
    CreationContext context = ProxyContext(flags);
    RemoteHandle handle = kHandle;
    if (route_ == Route::Loopback) {
      context.connection = form == Form::Rope ? loopback_.Second() : loopback_.Flat();
      context.stubRegistry = callerRegistry_.get();
      handle = targetHandle_;
    } else {
      context.connection = &connection_;
      context.stubRegistry = &connection_;
    }
    ASSERT_EQ(proxy_->Initialize(context, handle), sOk);
  }

  SerializationBlock Block() { return SerializationBlock{&allocator_, serialization_->Serializer(), &engine_}; }
  // The marshalling context of the serving side; the double's registry unless a stub was given its end's.
  MarshallingContext StubContext(IStubRegistry* registry = nullptr) {
    return MarshallingContext{registry != nullptr ? registry : &connection_, &allocator_, &tracer_,
                              serialization_->MetaInfo(), NullFlags{}, (flags_ & context_flags::NullPointers) != 0};
  }

  // The serving side of one call: what the stub side of the framework does, in the form the
  // connection carries.
  template <class Sig>
  void Serve(Form form, typename detail::CallAbstraction6<Target, Sig>::Invoker invoker) {
    hooks_.rope = [this, invoker](const rope_v1::ChunkNode* request, OutPacket& reply,
                                  IStubRegistry* registry) -> result_t {
      detail::CallAbstraction6<Target, Sig> call(invoker);
      MarshallingContext in = StubContext(registry);
      SequentialRopeStreamReader reader;
      result_t result = reader.Assign(request, stream_ids::RequestData);
      if (UVO_SUCCEEDED(result) && in.nullPointers) result = ReadNullFlags(reader, &in.nullFlags);
      if (UVO_SUCCEEDED(result)) result = call.DeserializeFromRope(Block(), reader);
      if (UVO_SUCCEEDED(result) && reader.Remaining() != 0) result = eRemoteInvalidData;
      return Finish(
          call, in, result, registry, [&]() { return call.SerializeToRope(Block(), reply); },
          [&](std::uint32_t word) { return reply.AppendCopy(&word, 4, stream_ids::RequestData); });
    };
    hooks_.flat = [this, invoker](const Bytes& request, Bytes& reply, IStubRegistry* registry) -> result_t {
      detail::CallAbstraction6<Target, Sig> call(invoker);
      MarshallingContext in = StubContext(registry);
      std::uint32_t size = static_cast<std::uint32_t>(request.size());
      if (in.nullPointers) {
        if (size < 4) return eRemoteInvalidData;
        size -= 4;
        in.nullFlags.word = LoadU32(request.data() + size);
      }
      std::uint32_t consumed = size;
      const BinaryInput range{request.data(), request.data() + size};
      result_t result = call.DeserializeFromBuffer(Block(), range, &consumed);
      if (UVO_SUCCEEDED(result) && consumed != size) result = eRemoteInvalidData;
      return Finish(
          call, in, result, registry,
          [&]() {
            std::uint8_t* buffer = nullptr;
            std::uint32_t written = 0;
            const result_t made = call.SerializeToBuffer(Block(), SerializedBuffer{&allocator_, &buffer, &written});
            if (buffer != nullptr) {
              reply.assign(buffer, buffer + written);
              allocator_.Free(buffer);
            }
            return made;
          },
          [&](std::uint32_t word) {
            AppendU32(reply, word);
            return sOk;
          });
    };
    connection_.Serve(form, hooks_.rope, hooks_.flat);
    hooks_.request.clear();
    hooks_.reply.clear();
  }

  template <class Call, class Write, class WriteFlags>
  result_t Finish(Call& call, MarshallingContext& in, result_t result, IStubRegistry* registry, Write write,
                  WriteFlags writeFlags) {
    if (UVO_SUCCEEDED(result)) result = call.Demarshal(in);
    if (UVO_FAILED(result)) return result;
    call.Invoke(&target_);
    MarshallingContext out = StubContext(registry);
    result = call.Marshal(out);
    if (UVO_SUCCEEDED(result)) result = write();
    if (UVO_SUCCEEDED(result) && out.nullPointers) result = writeFlags(out.nullFlags.word);
    return result;
  }

  // One call of a method of signature Sig through a proxy base.
  template <class Sig, class... Params>
  Outcome Call(Form form, typename detail::CallAbstraction6<Target, Sig>::Invoker invoker, Params&&... params) {
    Serve<Sig>(form, invoker);
    // A proxy asks its connection for the rope form once, so each form gets a proxy of its own.
    Connect(flags_, form);
    detail::ArgumentsAbstraction6<Sig> call(std::forward<Params>(params)...);
    Outcome outcome;
    outcome.sent = proxy_->SyncMethodProxy5(MethodDescriptor{kTestIid, 3, 0}, call);
    outcome.result = call.Result();
    outcome.request = route_ == Route::Loopback ? hooks_.request : connection_.LastRequest();
    outcome.reply = route_ == Route::Loopback ? hooks_.reply : connection_.LastReply();
    return outcome;
  }

  std::string Seen() {
    std::string text = target_.seen.str();
    target_.seen.str("");
    return text;
  }

  CountingAllocator allocator_;
  CapturingTracer tracer_;
  uvo::test::TestLocator locator_;
  std::optional<uvo::test::SerializerServices> serialization_;
  EngineDouble engine_;
  LoopbackDouble connection_;
  Target target_;
  Thing thing_;
  ServingHooks hooks_;
  Route route_ = Route::Double;
  std::uint32_t flags_ = 0;
  LoopbackEnds loopback_;
  iface_ptr_t<IStubRegistry> callerRegistry_;
  RemoteHandle targetHandle_ = 0;
  std::unique_ptr<ProxyBase6> proxy_;
};

Identifier MakeId(std::uint8_t first) {
  Identifier id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(first + i);
  return id;
}

std::string IdText(const Identifier& id) {
  return std::to_string(id.front()) + ".." + std::to_string(id.back());
}

std::string Utf8(const types::u16string_t& text) {
  std::string narrow;
  for (char16_t c : text.view()) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

}  // namespace
}  // namespace uvo::remoting::test

namespace uvo::remoting::test {
namespace {

// A method returning an object: the invoker hands out the target's object with a reference.
result_t GiveObject(Target* target, IObject** out) {
  target->seen << "asked=" << (out != nullptr);
  if (out != nullptr) {
    *out = target->give;
    target->give->AddRef();
  }
  return 21;
}

struct SignatureCase {
  const char* name;
  std::function<Outcome(Form)> run;
  std::int32_t result;
  const char* values;
};

// Stream 1 of each signature's request and reply over the connection double, as hex digits:
// the bytes every peer reads.
const std::map<std::string, std::string> kSignatureWire = {
    {"1 in id, in object", "0100000000100102030405060708090a0b0c0d0e0f101000000000 01000000000b00000000"},
    {"2 in id", "0100000000100102030405060708090a0b0c0d0e0f1000000000 01000000000c00000000"},
    {"3 out ids",
     "010000000000000000 01000000000d200102030405060708090a0b0c0d0e0f1028292a2b2c2d2e2f30313233343536370000000"
     "0"},
    {"4 in id, out object", "0100000000100102030405060708090a0b0c0d0e0f1000000000 0100000000151000000000"},
    {"5 in id, in number, in schedule",
     "0100000000100102030405060708090a0b0c0d0e0f104d0188d7f7de2818000000120000000000000a00000000007f87ffffff7f"
     "000000030000000000 01000000000f00000000"},
    {"6 in id, in number", "0100000000100102030405060708090a0b0c0d0e0f108fffffff7f00000000 01000000001000000000"},
    {"7 in id, in number, schedule by its kind",
     "0100000000100102030405060708090a0b0c0d0e0f10058db289d05800000000 010000000011018db289d058190000001200000"
     "00000000a00000000007f87ffffff7f000000159c1000000000"},
    {"8 in id, out schedule descriptors",
     "0100000000100102030405060708090a0b0c0d0e0f1000000000 0100000000120133000000100102030405060708090a0b0c0d0"
     "e0f10040188baa9ff2a17000000120000000000000a00000000007f87ffffff7f0000001e00000000"},
    {"9 no parameters", "010000000000000000 01000000008fffffff7b00000000"},
    {"10 in number, optional value", "0100000000020100000000 010000000014092c00000000"},
    {"11 in number, in value", "01000000000309862800000000 01000000001500000000"},
    {"12 out object", "010000000000000000 0100000000151100000000"},
    {"13 optional number", "01000000000100000000 0100000000178a2100000000"},
    {"14 out time", "010000000000000000 01000000001881e880808191d1ac7800000000"},
    {"15 in time", "010000000081e7fffba0c2e8ac7800000000 01000000001900000000"},
    {"16 out object", "010000000000000000 0100000000151200000000"},
    {"17 out text", "010000000000000000 01000000001b134772817c815f652061757320646572204665726e6500000000"},
    {"18 out disk geometry", "010000000000000000 01000000001c018a938cc82d0e00000081ffffffffffffffff790000a00000000000"},
    {"19 out flag", "010000000000000000 01000000001d0100000000"},
    {"20 out object", "010000000000000000 0100000000151300000000"},
    {"21 out object", "010000000000000000 0100000000151400000000"},
    {"22 in text, out object", "010000000005647269766500000000 0100000000151500000000"},
    {"23 in text, out object", "01000000000000000000 0100000000151600000000"},
    {"24 out texts",
     "010000000000000000 0100000000220202433a1e61206c6f6e6765722074657874207468616e206669747320696e6c696e65000"
     "00000"},
    {"25 out drive info", "010000000000000000 010000000023018e94f3a36b090000000083957e000000000100000000"},
    {"26 out object", "010000000000000000 0100000000151600000000"},
    {"27 out number", "010000000000000000 010000000000820e00000000"},
    {"28 out object", "010000000000000000 0100000000151500000000"},
    {"29 out partition", "010000000000000000 010000000027018b95949a78070000003fa0808080800000000000"},
    {"30 out object", "010000000000000000 0100000000151700000000"},
    {"31 optional number left out, optional value", "0100000000000102000000 01000000002900091f00000000"},
    {"32 in position, in-out range shortened",
     "0100000000a0808080001000000000 01000000002a0aa0a1a2a3a4a5a6a7a8a900000000"},
    {"33 in position, in bytes", "01000000000c05090807060500000000 01000000002b00000000"},
    {"34 out position", "010000000000000000 01000000002c81ffffffffffffffff7f00000000"},
    {"35 in position", "01000000000000000000 01000000002d00000000"},
    {"36 in number", "0100000000810000000000 01000000002e00000000"},
};

TEST_F(ArgumentTest, EverySignatureRoundTripsAlikeOverRopesAndFlatBuffers) {
  const Identifier id = MakeId(1);
  // Output objects: the loopback registry hands back the very object the stub returned.
  auto outObject = [&](auto call, Form form) {
    IObject* received = nullptr;
    Outcome outcome = call(form, &received);
    outcome.values = Seen() + " object=" + std::to_string(received != nullptr);
    if (received != nullptr) received->Release();
    return outcome;
  };
  const std::vector<SignatureCase> cases = {
      {"1 in id, in object",
       [&](Form form) {
         Outcome o = Call<Signature1>(
             form,
             +[](Target* t, const Identifier& i, IObject* object) -> result_t {
               t->seen << IdText(i) << " object=" << (object != nullptr);
               return 11;
             },
             id, static_cast<IObject*>(&thing_));
         o.values = Seen();
         return o;
       },
       11, "1..16 object=1"},
      {"2 in id",
       [&](Form form) {
         Outcome o = Call<Signature2>(
             form,
             +[](Target* t, const Identifier& i) -> result_t {
               t->seen << IdText(i);
               return 12;
             },
             id);
         o.values = Seen();
         return o;
       },
       12, "1..16"},
      {"3 out ids",
       [&](Form form) {
         types::byte_vector_t ids;
         Outcome o = Call<Signature3>(
             form,
             +[](Target*, types::byte_vector_t* out) -> result_t {
               for (std::uint8_t first : {1, 40})
                 for (std::uint8_t b : MakeId(first)) out->push_back(b);
               return 13;
             },
             &ids);
         o.values = std::to_string(ids.size()) + " " + std::to_string(ids[16]) + " " + std::to_string(ids[31]);
         return o;
       },
       13, "32 40 55"},
      {"4 in id, out object",
       [&](Form form) {
         return outObject(
             [&](Form f, IObject** out) {
               return Call<Signature4>(
                   f,
                   +[](Target* t, const Identifier& i, IObject** o) -> result_t {
                     t->seen << IdText(i) << " ";
                     return GiveObject(t, o);
                   },
                   id, out);
             },
             form);
       },
       21, "1..16 asked=1 object=1"},
      {"5 in id, in number, in schedule",
       [&](Form form) {
         DailySchedule daily;
         daily.periodInDays = 3;
         const DescribedObjectPtr schedule(&daily, DescriptorOf<DailySchedule>());
         Outcome o = Call<Signature5>(
             form,
             +[](Target* t, const Identifier& i, const std::uint32_t& n, const DescribedObjectPtr* s) -> result_t {
               t->seen << IdText(i) << " " << n << " " << std::hex << s->descriptor()->serializationId << std::dec
                       << " " << s->get_as<DailySchedule>()->periodInDays;
               return 15;
             },
             id, 77u, &schedule);
         o.values = Seen();
         return o;
       },
       15, "1..16 77 8afdef28 3"},
      {"6 in id, in number",
       [&](Form form) {
         Outcome o = Call<Signature6>(
             form,
             +[](Target* t, const Identifier& i, const std::uint32_t& n) -> result_t {
               t->seen << IdText(i) << " " << n;
               return 16;
             },
             id, 0xFFFFFFFFu);
         o.values = Seen();
         return o;
       },
       16, "1..16 4294967295"},
      {"7 in id, in number, schedule by its kind",
       [&](Form form) {
         WeeklySchedule weekly;
         weekly.weekDays = 1;
         DescribedObjectPtr schedule(&weekly, DescriptorOf<WeeklySchedule>());
         Outcome o = Call<Signature7>(
             form,
             +[](Target* t, const Identifier&, const std::uint32_t& n, DescribedObjectPtr* s) -> result_t {
               t->seen << n << " " << std::hex << s->descriptor()->serializationId << std::dec;
               s->get_as<WeeklySchedule>()->weekDays = 0x15;
               s->get_as<WeeklySchedule>()->timeOfDay = 3600;
               return 17;
             },
             id, 5u, &schedule);
         o.values = Seen() + " " + std::to_string(weekly.weekDays) + " " + std::to_string(weekly.timeOfDay);
         return o;
       },
       17, "5 d6426858 21 3600"},
      {"8 in id, out schedule descriptors",
       [&](Form form) {
         types::vector_t<ScheduleDescriptor> schedules;
         Outcome o = Call<Signature8>(
             form,
             +[](Target* t, const Identifier& i, types::vector_t<ScheduleDescriptor>* out) -> result_t {
               ScheduleDescriptor entry;
               std::memcpy(entry.scheduleReceiverId, i.data(), i.size());
               entry.scheduleId = 4;
               SecondsSchedule seconds;
               seconds.periodInSeconds = 30;
               entry.schedule = DescribedObjectPtr::Create(DescriptorOf<SecondsSchedule>(), t->allocator, &seconds);
               out->push_back(std::move(entry));
               return 18;
             },
             id, &schedules);
         std::ostringstream text;
         text << schedules.size();
         if (!schedules.empty()) {
           text << " " << schedules[0].scheduleId << " " << int{schedules[0].scheduleReceiverId[15]} << " "
                << schedules[0].schedule.get_as<SecondsSchedule>()->periodInSeconds;
         }
         o.values = text.str();
         return o;
       },
       18, "1 4 16 30"},
      {"9 no parameters",
       [&](Form form) {
         Outcome o = Call<Signature9>(
             form, +[](Target* t) -> result_t {
               t->seen << "called";
               return -5;
             });
         o.values = Seen();
         return o;
       },
       -5, "called"},
      {"10 in number, optional value",
       [&](Form form) {
         types::variant_t value;
         Outcome o = Call<Signature10>(
             form,
             +[](Target* t, const std::uint32_t& n, types::variant_t* v) -> result_t {
               t->seen << n << " present=" << (v != nullptr);
               if (v != nullptr) v->SetUInt32(44);
               return 20;
             },
             2u, &value);
         o.values = Seen() + " " + std::to_string(value.GetUInt32());
         return o;
       },
       20, "2 present=1 44"},
      {"11 in number, in value",
       [&](Form form) {
         types::variant_t value;
         value.SetUInt32(808);
         Outcome o = Call<Signature11>(
             form,
             +[](Target* t, const std::uint32_t& n, const types::variant_t& v) -> result_t {
               t->seen << n << " " << v.GetUInt32();
               return 21;
             },
             3u, value);
         o.values = Seen();
         return o;
       },
       21, "3 808"},
      {"12 out object", [&](Form form) { return outObject([&](Form f, IObject** out) { return Call<Signature12>(f, &GiveObject, out); }, form); }, 21,
       "asked=1 object=1"},
      {"13 optional number",
       [&](Form form) {
         std::uint32_t value = 0;
         Outcome o = Call<Signature13>(
             form,
             +[](Target* t, std::uint32_t* v) -> result_t {
               t->seen << "present=" << (v != nullptr);
               if (v != nullptr) *v = 1313;
               return 23;
             },
             &value);
         o.values = Seen() + " " + std::to_string(value);
         return o;
       },
       23, "present=1 1313"},
      {"14 out time",
       [&](Form form) {
         std::uint64_t time = 0;
         Outcome o = Call<Signature14>(
             form,
             +[](Target*, std::uint64_t* t) -> result_t {
               *t = 0x01D0000012345678ull;
               return 24;
             },
             &time);
         o.values = std::to_string(time);
         return o;
       },
       24, "130604389499164280"},
      {"15 in time",
       [&](Form form) {
         Outcome o = Call<Signature15>(
             form,
             +[](Target* t, const std::uint64_t& time) -> result_t {
               t->seen << time;
               return 25;
             },
             std::uint64_t{130604226125108856ull});
         o.values = Seen();
         return o;
       },
       25, "130604226125108856"},
      {"16 out object", [&](Form form) { return outObject([&](Form f, IObject** out) { return Call<Signature16>(f, &GiveObject, out); }, form); }, 21,
       "asked=1 object=1"},
      {"17 out text",
       [&](Form form) {
         types::u16string_t text;
         Outcome o = Call<Signature17>(
             form,
             +[](Target*, types::u16string_t* out) -> result_t {
               *out = types::u16string_t(u"Gr\u00fc\u00dfe aus der Ferne");
               return 27;
             },
             &text);
         o.values = Utf8(text);
         return o;
       },
       27, "Gr??e aus der Ferne"},
      {"18 out disk geometry",
       [&](Form form) {
         PhysicalDiskGeometry geometry;
         Outcome o = Call<Signature18>(
             form,
             +[](Target*, PhysicalDiskGeometry* g) -> result_t {
               g->Cylinders = -7;
               g->BytesPerSector = 4096;
               return 28;
             },
             &geometry);
         o.values = std::to_string(geometry.Cylinders) + " " + std::to_string(geometry.BytesPerSector);
         return o;
       },
       28, "-7 4096"},
      {"19 out flag",
       [&](Form form) {
         bool flag = false;
         Outcome o = Call<Signature19>(
             form,
             +[](Target*, bool* f) -> result_t {
               *f = true;
               return 29;
             },
             &flag);
         o.values = std::to_string(flag);
         return o;
       },
       29, "1"},
      {"20 out object", [&](Form form) { return outObject([&](Form f, IObject** out) { return Call<Signature20>(f, &GiveObject, out); }, form); }, 21,
       "asked=1 object=1"},
      {"21 out object", [&](Form form) { return outObject([&](Form f, IObject** out) { return Call<Signature21>(f, &GiveObject, out); }, form); }, 21,
       "asked=1 object=1"},
      {"22 in text, out object",
       [&](Form form) {
         const types::u16string_t name(u"drive");
         return outObject(
             [&](Form f, IObject** out) {
               return Call<Signature22>(
                   f,
                   +[](Target* t, const types::u16string_t& n, IObject** o) -> result_t {
                     t->seen << Utf8(n) << " ";
                     return GiveObject(t, o);
                   },
                   name, out);
             },
             form);
       },
       21, "drive asked=1 object=1"},
      {"23 in text, out object",
       [&](Form form) {
         const types::u16string_t name(u"");
         return outObject(
             [&](Form f, IObject** out) {
               return Call<Signature23>(
                   f,
                   +[](Target* t, const types::u16string_t& n, IObject** o) -> result_t {
                     t->seen << "[" << Utf8(n) << "] ";
                     return GiveObject(t, o);
                   },
                   name, out);
             },
             form);
       },
       21, "[] asked=1 object=1"},
      {"24 out texts",
       [&](Form form) {
         types::vector_t<types::u16string_t> texts;
         Outcome o = Call<Signature24>(
             form,
             +[](Target*, types::vector_t<types::u16string_t>* out) -> result_t {
               out->push_back(types::u16string_t(u"C:"));
               out->push_back(types::u16string_t(u"a longer text than fits inline"));
               return 34;
             },
             &texts);
         o.values = std::to_string(texts.size());
         for (const auto& text : texts) o.values += " " + Utf8(text);
         return o;
       },
       34, "2 C: a longer text than fits inline"},
      {"25 out drive info",
       [&](Form form) {
         LogicalDriveInfo info;
         Outcome o = Call<Signature25>(
             form,
             +[](Target*, LogicalDriveInfo* i) -> result_t {
               i->SerialNumber = 0xCAFE;
               i->Removable = true;
               return 35;
             },
             &info);
         o.values = std::to_string(info.SerialNumber) + " " + std::to_string(info.Removable);
         return o;
       },
       35, "51966 1"},
      {"26 out object", [&](Form form) { return outObject([&](Form f, IObject** out) { return Call<Signature26>(f, &GiveObject, out); }, form); }, 21,
       "asked=1 object=1"},
      {"27 out number",
       [&](Form form) {
         std::uint32_t number = 0;
         Outcome o = Call<Signature27>(
             form,
             +[](Target*, std::uint32_t* n) -> result_t {
               *n = 270;
               return 0;
             },
             &number);
         o.values = std::to_string(number);
         return o;
       },
       0, "270"},
      {"28 out object", [&](Form form) { return outObject([&](Form f, IObject** out) { return Call<Signature28>(f, &GiveObject, out); }, form); }, 21,
       "asked=1 object=1"},
      {"29 out partition",
       [&](Form form) {
         DiskPartitionLocation location;
         Outcome o = Call<Signature29>(
             form,
             +[](Target*, DiskPartitionLocation* l) -> result_t {
               l->FirstSector = 63;
               l->LastSector = 1LL << 40;
               return 39;
             },
             &location);
         o.values = std::to_string(location.FirstSector) + " " + std::to_string(location.LastSector);
         return o;
       },
       39, "63 1099511627776"},
      {"30 out object", [&](Form form) { return outObject([&](Form f, IObject** out) { return Call<Signature30>(f, &GiveObject, out); }, form); }, 21,
       "asked=1 object=1"},
      {"31 optional number left out, optional value",
       [&](Form form) {
         types::variant_t value;
         Outcome o = Call<Signature31>(
             form,
             +[](Target* t, std::uint32_t* n, types::variant_t* v) -> result_t {
               t->seen << "number=" << (n != nullptr) << " value=" << (v != nullptr);
               if (v != nullptr) v->SetUInt32(31);
               return 41;
             },
             static_cast<std::uint32_t*>(nullptr), &value);
         o.values = Seen() + " " + std::to_string(value.GetUInt32());
         return o;
       },
       41, "number=0 value=1 31"},
      {"32 in position, in-out range shortened",
       [&](Form form) {
         std::uint8_t buffer[16] = {};
         types::byte_range_t range{buffer, buffer + sizeof buffer};
         Outcome o = Call<Signature32>(
             form,
             +[](Target* t, const std::uint64_t& position, types::byte_range_t& r) -> result_t {
               t->seen << position << " " << r.size();
               for (std::uint32_t i = 0; i < 10; ++i) r.begin[i] = static_cast<std::uint8_t>(0xA0 + i);
               r.end = r.begin + 10;
               return 42;
             },
             std::uint64_t{1} << 33, &range);
         o.values = Seen() + " " + std::to_string(range.size()) + " " + std::to_string(buffer[9]) + " " +
                    std::to_string(buffer[10]);
         return o;
       },
       42, "8589934592 16 10 169 0"},
      {"33 in position, in bytes",
       [&](Form form) {
         std::uint8_t bytes[5] = {9, 8, 7, 6, 5};
         const types::byte_range_t range{bytes, bytes + sizeof bytes};
         Outcome o = Call<Signature33>(
             form,
             +[](Target* t, const std::uint64_t& position, types::byte_range_t r) -> result_t {
               t->seen << position << " " << r.size() << " " << int{r.begin[0]} << " " << int{r.end[-1]};
               return 43;
             },
             std::uint64_t{12}, range);
         o.values = Seen();
         return o;
       },
       43, "12 5 9 5"},
      {"34 out position",
       [&](Form form) {
         std::uint64_t position = 0;
         Outcome o = Call<Signature34>(
             form,
             +[](Target*, std::uint64_t* p) -> result_t {
               *p = ~std::uint64_t{0};
               return 44;
             },
             &position);
         o.values = std::to_string(position);
         return o;
       },
       44, "18446744073709551615"},
      {"35 in position",
       [&](Form form) {
         Outcome o = Call<Signature35>(
             form,
             +[](Target* t, const std::uint64_t& p) -> result_t {
               t->seen << p;
               return 45;
             },
             std::uint64_t{0});
         o.values = Seen();
         return o;
       },
       45, "0"},
      {"36 in number",
       [&](Form form) {
         Outcome o = Call<Signature36>(
             form,
             +[](Target* t, const std::uint32_t& n) -> result_t {
               t->seen << n;
               return 46;
             },
             std::uint32_t{128});
         o.values = Seen();
         return o;
       },
       46, "128"},
  };
  ASSERT_EQ(cases.size(), 36u);
  for (const Route route : {Route::Double, Route::Loopback}) {
    SCOPED_TRACE(route == Route::Double ? "connection double" : "loopback transport");
    if (route == Route::Loopback) {
      // Every reference the calls took went back, but those the double's table keeps.
      EXPECT_EQ(thing_.RefCount(), 1 + connection_.Held());
      StartLoopback();
    }
    for (const SignatureCase& c : cases) {
      SCOPED_TRACE(c.name);
      const Outcome rope = c.run(Form::Rope);
      const Outcome flat = c.run(Form::Flat);
      EXPECT_EQ(rope.sent, sOk);
      EXPECT_EQ(flat.sent, sOk);
      EXPECT_EQ(rope.result, c.result);
      EXPECT_EQ(flat.result, c.result);
      EXPECT_EQ(rope.values, c.values);
      EXPECT_EQ(flat.values, c.values);
      EXPECT_FALSE(rope.request.empty());
      EXPECT_EQ(rope.request, flat.request);
      EXPECT_EQ(rope.reply, flat.reply);
      if (route == Route::Double) {
        const std::string wire = uvo::test::HexText(rope.request) + " " + uvo::test::HexText(rope.reply);
        const auto expected = kSignatureWire.find(c.name);
        EXPECT_TRUE(expected != kSignatureWire.end() && expected->second == wire) << wire;
      }
    }
  }
}

}  // namespace
}  // namespace uvo::remoting::test

namespace uvo::remoting::test {
namespace {

// The request a proxy-side call object makes, as the serving side reads it.
template <class Sig>
Bytes RequestOf(ArgumentTest& test, detail::ArgumentsAbstraction6<Sig>& call, MarshallingContext& context,
                const SerializationBlock& block) {
  EXPECT_EQ(call.Marshal(context), sOk);
  OutPacket packet(nullptr);
  EXPECT_EQ(call.SerializeToRope(block, packet), sOk);
  types::byte_vector_t bytes;
  EXPECT_EQ(ReadStreamToVector(packet.Root(), stream_ids::RequestData, bytes), sOk);
  (void)test;
  return Bytes(bytes.data(), bytes.data() + bytes.size());
}

TEST_F(ArgumentTest, AStructureOfAnotherTypeIsRefusedBeforeAnythingIsCreated) {
  using StubCall = detail::CallAbstraction6<Target, Signature7>;
  const auto invoker = +[](Target* t, const Identifier&, const std::uint32_t&, DescribedObjectPtr*) -> result_t {
    t->seen << "invoked";
    return 0;
  };
  struct Case {
    const char* name;
    const SerObjDescriptor* sent;
    result_t expected;
  };
  // A disk geometry is no schedule; a schedule kind is one.
  const Case cases[] = {
      {"unrelated structure", DescriptorOf<PhysicalDiskGeometry>(), eInvalidType},
      {"the declared structure", DescriptorOf<ScheduleBase>(), sOk},
      {"a kind based on it", DescriptorOf<MonthlySchedule>(), sOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DescribedObjectPtr held = DescribedObjectPtr::Create(c.sent, &allocator_);
    detail::ArgumentsAbstraction6<Signature7> proxyCall(MakeId(0), 1u, &held);
    MarshallingContext proxyContext = StubContext();
    const Bytes request = RequestOf(*this, proxyCall, proxyContext, Block());

    StubCall stubCall(invoker);
    MarshallingContext context = StubContext();
    std::uint32_t consumed = 0;
    const BinaryInput range{request.data(), request.data() + request.size()};
    ASSERT_EQ(stubCall.DeserializeFromBuffer(Block(), range, &consumed), sOk);
    const std::int64_t allocations = allocator_.Allocations();
    EXPECT_EQ(stubCall.Demarshal(context), c.expected);
    EXPECT_EQ(allocator_.Allocations() - allocations, c.expected == sOk ? 1 : 0);
  }
  EXPECT_EQ(Seen(), "");
  // Through a call the refusal fails it, and the method is not called.
  PhysicalDiskGeometry geometry;
  DescribedObjectPtr foreign(&geometry, DescriptorOf<PhysicalDiskGeometry>());
  const Outcome outcome = Call<Signature7>(Form::Rope, invoker, MakeId(0), 1u, &foreign);
  EXPECT_EQ(connection_.Served(), eInvalidType);
  EXPECT_EQ(outcome.sent, eRemoteCallFailed);
  EXPECT_EQ(Seen(), "");
}

// A structure passed in by pointer is checked by the serializer as it reads: a peer that sends
// a disk geometry where a schedule is declared makes nothing.
TEST_F(ArgumentTest, AStructureInputOfAnotherTypeIsRefusedWhileReading) {
  using Foreign = Tuple4<InIdentifier, InU32, arg::InStruct<PhysicalDiskGeometry>>;
  PhysicalDiskGeometry geometry;
  const DescribedObjectPtr held(&geometry, DescriptorOf<PhysicalDiskGeometry>());
  detail::ArgumentsAbstraction6<Foreign> sender(MakeId(0), 1u, &held);
  MarshallingContext context = StubContext();
  const Bytes request = RequestOf(*this, sender, context, Block());

  detail::CallAbstraction6<Target, Signature5> receiver(
      +[](Target*, const Identifier&, const std::uint32_t&, const DescribedObjectPtr*) -> result_t { return 0; });
  std::uint32_t consumed = 0;
  const BinaryInput range{request.data(), request.data() + request.size()};
  const std::int64_t allocations = allocator_.Allocations();
  EXPECT_EQ(receiver.DeserializeFromBuffer(Block(), range, &consumed), eInvalidType);
  EXPECT_EQ(allocator_.Allocations(), allocations);
}

TEST_F(ArgumentTest, AnUnknownSerializationIdIsTheProvidersFailure) {
  detail::CallAbstraction6<Target, Signature7> stubCall(
      +[](Target*, const Identifier&, const std::uint32_t&, DescribedObjectPtr*) -> result_t { return 0; });
  DescribedObjectPtr holder;
  MarshallingContext context = StubContext();
  EXPECT_TRUE(UVO_FAILED(detail::CreateStructureBySerId(ScheduleBase::SerializationId, 0x12345678, holder, context)));
  EXPECT_FALSE(holder);
  EXPECT_EQ(detail::CreateStructureBySerId(ScheduleBase::SerializationId, 0, holder, context), sOk);
  EXPECT_FALSE(holder);
}

TEST_F(ArgumentTest, NullInputPointersNeedAConnectionThatCarriesNullFlags) {
  const auto invoker = +[](Target* t, const Identifier&, const std::uint32_t&, const DescribedObjectPtr* s) -> result_t {
    t->seen << "schedule=" << (s != nullptr);
    return 5;
  };
  // With null-flag words the request carries a default schedule and the element's bit.
  const Outcome carried = Call<Signature5>(Form::Rope, invoker, MakeId(0), 1u, nullptr);
  EXPECT_EQ(carried.sent, sOk);
  EXPECT_EQ(carried.result, 5);
  EXPECT_EQ(Seen(), "schedule=0");
  ASSERT_GE(carried.request.size(), 4u);
  EXPECT_EQ(LoadU32(carried.request.data() + carried.request.size() - 4), 1u << 3);

  Connect(0);
  tracer_.Clear();
  const Outcome refused = Call<Signature5>(Form::Rope, invoker, MakeId(0), 1u, nullptr);
  EXPECT_EQ(refused.sent, eRemoteCallFailed);
  EXPECT_EQ(connection_.Sent(), 0);
  EXPECT_EQ(Seen(), "");
  const std::vector<std::string> lines = tracer_.Texts();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "UVO remoting: Passing a nullptr pointer is not supported on the given connection."),
            lines.end());
}

TEST_F(ArgumentTest, OptionalAndObjectOutputsLeftOutOrNull) {
  // An output object the method leaves null travels as handle 0 and arrives as null.
  IObject* object = &thing_;
  Outcome o = Call<Signature12>(
      Form::Flat, +[](Target*, IObject**) -> result_t { return 1; }, &object);
  EXPECT_EQ(o.sent, sOk);
  EXPECT_EQ(object, nullptr);
  // A null out pointer is left null on the serving side too.
  o = Call<Signature12>(Form::Rope, &GiveObject, nullptr);
  EXPECT_EQ(o.sent, sOk);
  EXPECT_EQ(Seen(), "asked=0");
  // An optional output left out needs null flags to travel back.
  Connect(0);
  tracer_.Clear();
  o = Call<Signature13>(
      Form::Rope, +[](Target*, std::uint32_t*) -> result_t { return 1; }, nullptr);
  EXPECT_EQ(connection_.Served(), eNotSupported);
  EXPECT_EQ(o.sent, eRemoteCallFailed);
  const std::vector<std::string> lines = tracer_.Texts();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "UVO remoting: Returning a nullptr pointer is not supported on the given connection."),
            lines.end());
  EXPECT_EQ(thing_.RefCount(), 1 + connection_.Held());
}

TEST_F(ArgumentTest, AnObjectThatCannotBeMarshalledFailsTheCallBeforeSending) {
  connection_.failMarshal_ = true;
  const Outcome o = Call<Signature1>(
      Form::Rope, +[](Target*, const Identifier&, IObject*) -> result_t { return 0; }, MakeId(0),
      static_cast<IObject*>(&thing_));
  EXPECT_EQ(o.sent, eRemoteCallFailed);
  EXPECT_EQ(connection_.Sent(), 0);
  const std::vector<std::string> lines = tracer_.Texts();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("UVO_remoting: Unable to marshal an object @0x", 0) == 0 &&
           line.find(" with iid 888877601 by value") != std::string::npos;
  }));
}

// The method may shorten the range it is given, but neither lengthen nor move it.
TEST_F(ArgumentTest, AnInOutRangeComesBackNoLongerThanItWent) {
  struct Case {
    const char* name;
    result_t (*method)(Target*, const std::uint64_t&, types::byte_range_t&);
    result_t served;
    std::uint32_t callerLength;
  };
  const Case cases[] = {
      {"kept", +[](Target*, const std::uint64_t&, types::byte_range_t&) -> result_t { return 0; }, sOk, 16},
      {"emptied",
       +[](Target*, const std::uint64_t&, types::byte_range_t& r) -> result_t {
         r.end = r.begin;
         return 0;
       },
       sOk, 0},
      {"lengthened",
       +[](Target*, const std::uint64_t&, types::byte_range_t& r) -> result_t {
         r.end = r.end + 1;
         return 0;
       },
       eInvalidSize, 16},
      {"moved",
       +[](Target*, const std::uint64_t&, types::byte_range_t& r) -> result_t {
         r.begin += 1;
         return 0;
       },
       eNotMatched, 16},
  };
  for (const Case& c : cases) {
    for (const Form form : {Form::Rope, Form::Flat}) {
      SCOPED_TRACE(c.name);
      std::uint8_t buffer[16] = {};
      types::byte_range_t range{buffer, buffer + sizeof buffer};
      const Outcome o = Call<Signature32>(form, c.method, std::uint64_t{0}, &range);
      EXPECT_EQ(connection_.Served(), c.served);
      EXPECT_EQ(o.sent, c.served == sOk ? sOk : eRemoteCallFailed);
      EXPECT_EQ(range.begin, buffer);
      EXPECT_EQ(range.size(), c.callerLength);
    }
  }
}

// The in-out range's size comes from the peer alone: a stub allocates up to the cap and refuses
// more as it refuses a failed allocation, before touching memory.
TEST_F(ArgumentTest, AStubRefusesAnInOutRangeLargerThanTheCap) {
  // The range travels as its size alone, written as a 32-bit input would be: such an input
  // forges the size a peer may claim.
  using Forged = Tuple3<InU64, InU32>;
  const auto request = [this](auto& call) {
    MarshallingContext context = StubContext();
    return RequestOf(*this, call, context, Block());
  };
  std::uint8_t buffer[16] = {};
  types::byte_range_t sent{buffer, buffer + sizeof buffer};
  detail::ArgumentsAbstraction6<Signature32> real(std::uint64_t{7}, &sent);
  detail::ArgumentsAbstraction6<Forged> forgedSixteen(std::uint64_t{7}, std::uint32_t{16});
  ASSERT_EQ(request(forgedSixteen), request(real));

  struct Case {
    std::uint32_t size;
    result_t expected;
  };
  const Case cases[] = {{detail::kMaxReceivedVectorSize, sOk},
                        {detail::kMaxReceivedVectorSize + 1, eOutOfMemory},
                        {0xFFFFFFFFu, eOutOfMemory}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    detail::ArgumentsAbstraction6<Forged> forged(std::uint64_t{7}, c.size);
    const Bytes bytes = request(forged);
    detail::CallAbstraction6<Target, Signature32> stubCall(
        +[](Target*, const std::uint64_t&, types::byte_range_t&) -> result_t { return 0; });
    MarshallingContext context = StubContext();
    std::uint32_t consumed = 0;
    const BinaryInput range{bytes.data(), bytes.data() + bytes.size()};
    ASSERT_EQ(stubCall.DeserializeFromBuffer(Block(), range, &consumed), sOk);
    tracer_.Clear();
    EXPECT_EQ(stubCall.Demarshal(context), c.expected);
    const std::vector<std::string> lines = tracer_.Texts();
    const std::string refusal = "UVO remoting: Cannot allocate " + std::to_string(c.size) + " elements of a vector";
    EXPECT_EQ(std::find(lines.begin(), lines.end(), refusal) != lines.end(), c.expected != sOk);
  }
}

// Reading arguments from a reader: in place or across chunks alike, and the reader stops right
// after what the arguments took.
TEST_F(ArgumentTest, DeserializeLeavesTheReaderAfterTheArgumentsAndCopiesOnlyAcrossChunks) {
  detail::ArgumentsAbstraction6<Signature6> sender(MakeId(7), 123456u);
  MarshallingContext context = StubContext();
  Bytes bytes = RequestOf(*this, sender, context, Block());
  const std::size_t arguments = bytes.size();
  bytes.insert(bytes.end(), {0xEE, 0xEE, 0xEE});
  const auto invoker = +[](Target* t, const Identifier& i, const std::uint32_t& n) -> result_t {
    t->seen << IdText(i) << " " << n;
    return 0;
  };
  for (const std::size_t split : {bytes.size(), std::size_t{3}, arguments - 1}) {
    SCOPED_TRACE(split);
    rope_v1::ChunkNode leaves[2] = {rope_v1::MakeLeaf(bytes.data(), bytes.data() + split, stream_ids::RequestData),
                                    rope_v1::MakeLeaf(bytes.data() + split, bytes.data() + bytes.size(),
                                                      stream_ids::RequestData)};
    const rope_v1::ChunkNode rope = rope_v1::MakeComposite(leaves, leaves + 2);
    SequentialRopeStreamReader reader;
    ASSERT_EQ(reader.Assign(&rope, stream_ids::RequestData), sOk);
    detail::CallAbstraction6<Target, Signature6> receiver(invoker);
    const std::int64_t allocations = allocator_.Allocations();
    ASSERT_EQ(receiver.DeserializeFromRope(Block(), reader), sOk);
    // Only a range that spans chunks is copied.
    EXPECT_EQ(allocator_.Allocations() - allocations, split < arguments ? 1 : 0);
    EXPECT_EQ(reader.Remaining(), 3u);
    receiver.Invoke(&target_);
    EXPECT_EQ(Seen(), "7..22 123456");
  }
}

TEST_F(ArgumentTest, DeserializeReportsAFailedCopyAsOutOfMemory) {
  detail::ArgumentsAbstraction6<Signature6> sender(MakeId(7), 5u);
  MarshallingContext context = StubContext();
  const Bytes bytes = RequestOf(*this, sender, context, Block());
  rope_v1::ChunkNode leaves[2] = {rope_v1::MakeLeaf(bytes.data(), bytes.data() + 2, stream_ids::RequestData),
                                  rope_v1::MakeLeaf(bytes.data() + 2, bytes.data() + bytes.size(),
                                                    stream_ids::RequestData)};
  const rope_v1::ChunkNode rope = rope_v1::MakeComposite(leaves, leaves + 2);
  SequentialRopeStreamReader reader;
  ASSERT_EQ(reader.Assign(&rope, stream_ids::RequestData), sOk);
  detail::CallAbstraction6<Target, Signature6> receiver(
      +[](Target*, const Identifier&, const std::uint32_t&) -> result_t { return 0; });
  allocator_.FailNext(1);
  EXPECT_EQ(receiver.DeserializeFromRope(Block(), reader), eOutOfMemory);
  EXPECT_EQ(reader.Remaining(), bytes.size());
}

// A value lent by pointer reaches the method and comes back with what the method left in it.
TEST_F(ArgumentTest, AnInOutValueGoesAndComesBack) {
  using Lent = Tuple2<arg::InOutValue<std::int32_t, ser::kTypeInt32>>;
  for (const Form form : {Form::Rope, Form::Flat}) {
    std::int32_t value = 41;
    const Outcome o = Call<Lent>(
        form,
        +[](Target* target, std::int32_t* v) -> result_t {
          target->seen << *v;
          *v = -7;
          return 5;
        },
        &value);
    EXPECT_EQ(o.sent, sOk);
    EXPECT_EQ(o.result, 5);
    EXPECT_EQ(Seen(), "41");
    EXPECT_EQ(value, -7);
  }
}

// A record lent by reference reaches the method and comes back with what the method left in it.
// Embedded, it travels as the bytes of a nested record lent by pointer; as a typed pointer, a
// presence byte and its serialization id go ahead of the fields.
TEST_F(ArgumentTest, ARecordLentByReferenceGoesAndComesBackInEitherWireForm) {
  using Geometry = PhysicalDiskGeometry;
  using Embedded = Tuple2<arg::Record<Geometry, tags::InOut, arg::RecordForm::Reference, arg::RecordWire::Embedded>>;
  using Typed = Tuple2<arg::InOutRecord<Geometry>>;
  using Nested = Tuple2<arg::InOutValue<Geometry, Geometry::SerializationId, ser::kFlagNested | ser::kFlagPointer>>;
  static constexpr auto byReference = +[](Target* target, Geometry& g) -> result_t {
    target->seen << g.Cylinders << ";";
    g.BytesPerSector = 512;
    return 4;
  };
  for (const Form form : {Form::Rope, Form::Flat}) {
    Geometry embedded, typed, nested;
    embedded.Cylinders = typed.Cylinders = nested.Cylinders = 3;
    const Outcome e = Call<Embedded>(form, byReference, embedded);
    const Outcome t = Call<Typed>(form, byReference, typed);
    const Outcome n = Call<Nested>(
        form, +[](Target* target, Geometry* g) -> result_t { return byReference(target, *g); }, &nested);
    EXPECT_EQ(Seen(), "3;3;3;");
    for (const Outcome* o : {&e, &t, &n}) {
      EXPECT_EQ(o->sent, sOk);
      EXPECT_EQ(o->result, 4);
    }
    for (const Geometry* g : {&embedded, &typed, &nested}) EXPECT_EQ(g->BytesPerSector, 512u);
    EXPECT_EQ(e.request, n.request);
    EXPECT_EQ(e.reply, n.reply);
    EXPECT_GT(t.request.size(), e.request.size());
    EXPECT_GT(t.reply.size(), e.reply.size());
  }
}

// Element 0 is the result: a method without parameters sends only the serializer's frame and
// receives its result.
TEST_F(ArgumentTest, AMethodWithoutParametersSendsNoArguments) {
  const Outcome o = Call<Signature9>(Form::Flat, +[](Target*) -> result_t { return 300; });
  EXPECT_EQ(o.result, 300);
  // Frame (version 1, options 0), structure id 0, null-flag word.
  EXPECT_EQ(o.request, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Frame, id, the result as a number (300 = 0x12C), null-flag word.
  EXPECT_EQ(o.reply, (Bytes{1, 0, 0, 0, 0, 0x82, 0x2C, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace uvo::remoting::test

namespace uvo::remoting::test {
namespace {

// The flat-buffer operations give the same bytes and values as the rope operations.
TEST_F(ArgumentTest, FlatBufferOperationsMatchTheRopeOperations) {
  detail::ArgumentsAbstraction6<Signature6> sender(MakeId(3), 99u);
  MarshallingContext context = StubContext();
  const Bytes rope = RequestOf(*this, sender, context, Block());
  std::uint8_t* buffer = nullptr;
  std::uint32_t size = 0;
  ASSERT_EQ(sender.SerializeToBuffer(Block(), SerializedBuffer{&allocator_, &buffer, &size}), sOk);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(Bytes(buffer, buffer + size), rope);
  allocator_.Free(buffer);

  // A reply read by the proxy side from one range.
  detail::CallAbstraction6<Target, Signature27> server(+[](Target*, std::uint32_t* n) -> result_t {
    *n = 4242;
    return 7;
  });
  server.Invoke(&target_);
  buffer = nullptr;
  ASSERT_EQ(server.SerializeToBuffer(Block(), SerializedBuffer{&allocator_, &buffer, &size}), sOk);
  std::uint32_t number = 0;
  detail::ArgumentsAbstraction6<Signature27> receiver(&number);
  std::uint32_t consumed = 0;
  const BinaryInput range{buffer, buffer + size};
  EXPECT_EQ(receiver.DeserializeFromBuffer(Block(), range, &consumed), sOk);
  EXPECT_EQ(consumed, size);
  EXPECT_EQ(receiver.Result(), 7);
  EXPECT_EQ(number, 4242u);
  allocator_.Free(buffer);
}

}  // namespace
}  // namespace uvo::remoting::test

namespace uvo::remoting::test {
namespace {

// A proxy's large input block is linked where the caller holds it, behind the serialized fields
// and its count; the stub reads it where the request holds it. The bytes are the serializer's
// own either way, and a block spread over chunks is still copied.
TEST_F(ArgumentTest, ALargeInputBlockTravelsFromTheCallersBufferAndIsReadInPlace) {
  const auto invoker = +[](Target* t, const std::uint64_t& position, types::byte_range_t r) -> result_t {
    t->seen << position << " " << r.size() << " " << static_cast<const void*>(r.begin);
    return 0;
  };
  for (const std::uint32_t size : {1023u, 1024u, 70000u}) {
    SCOPED_TRACE(size);
    Bytes block(size);
    for (std::uint32_t i = 0; i < size; ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    const types::byte_range_t range{block.data(), block.data() + block.size()};
    detail::ArgumentsAbstraction6<Signature33> sender(std::uint64_t{300}, range);

    std::uint8_t* flat = nullptr;
    std::uint32_t flatSize = 0;
    ASSERT_EQ(sender.SerializeToBuffer(Block(), SerializedBuffer{&allocator_, &flat, &flatSize}), sOk);
    const Bytes expected(flat, flat + flatSize);
    allocator_.Free(flat);

    OutPacket packet(&allocator_);
    const std::int64_t allocations = allocator_.Allocations();
    ASSERT_EQ(sender.SerializeToRope(Block(), packet), sOk);
    types::byte_vector_t wire;
    ASSERT_EQ(ReadStreamToVector(packet.Root(), stream_ids::RequestData, wire), sOk);
    EXPECT_EQ(Bytes(wire.begin(), wire.end()), expected);
    const bool lent = size >= 1024;
    ASSERT_EQ(packet.NodeCount(), lent ? 2u : 1u);
    EXPECT_EQ(packet.Nodes()[packet.NodeCount() - 1].first == block.data(), lent);
    // A lent block leaves only the few bytes before it, which the packet holds itself.
    if (lent) {
      EXPECT_EQ(allocator_.Allocations(), allocations);
    }

    const auto read = [&](std::size_t split) {
      rope_v1::ChunkNode leaves[2] = {
          rope_v1::MakeLeaf(expected.data(), expected.data() + split, stream_ids::RequestData),
          rope_v1::MakeLeaf(expected.data() + split, expected.data() + expected.size(), stream_ids::RequestData)};
      const rope_v1::ChunkNode rope = rope_v1::MakeComposite(leaves, leaves + 2);
      SequentialRopeStreamReader reader;
      EXPECT_EQ(reader.Assign(&rope, stream_ids::RequestData), sOk);
      detail::CallAbstraction6<Target, Signature33> receiver(invoker);
      EXPECT_EQ(receiver.DeserializeFromRope(Block(), reader), sOk);
      EXPECT_EQ(reader.Remaining(), 0u);
      receiver.Invoke(&target_);
      return Seen();
    };
    std::ostringstream inPlace;
    inPlace << static_cast<const void*>(expected.data() + expected.size() - size);
    EXPECT_EQ(read(expected.size()), "300 " + std::to_string(size) + " " + inPlace.str());
    // Spread over two chunks the block is joined, then copied into the stub's own storage.
    const std::string joined = read(expected.size() / 2);
    EXPECT_EQ(joined.rfind("300 " + std::to_string(size) + " ", 0), 0u);
    EXPECT_EQ(joined.find(inPlace.str()), std::string::npos);
  }
}

// A stub's reply outlives the call abstraction that wrote it: it never points into the storage,
// whatever the size of what it carries. ASan reports a reply read after the storage went.
TEST_F(ArgumentTest, AStubsReplyNeverPointsIntoItsStorage) {
  OutPacket reply(&allocator_);
  {
    detail::CallAbstraction6<Target, Signature3> stubCall(+[](Target*, types::byte_vector_t* ids) -> result_t {
      ids->resize(64 * 1024);
      for (std::uint32_t i = 0; i < ids->size(); ++i) (*ids)[i] = static_cast<std::uint8_t>(i);
      return 5;
    });
    stubCall.Invoke(&target_);
    ASSERT_EQ(stubCall.SerializeToRope(Block(), reply), sOk);
  }
  types::byte_vector_t wire;
  ASSERT_EQ(ReadStreamToVector(reply.Root(), stream_ids::RequestData, wire), sOk);
  ASSERT_GT(wire.size(), 64u * 1024);
  EXPECT_EQ(wire[wire.size() - 1], 0xFF);
  EXPECT_EQ(wire[wire.size() - 256], 0x00);
}

// A lent block is read by the connection during the call only: the caller may free or reuse
// its buffer as soon as the call returns, in either wire form.
TEST_F(ArgumentTest, ALentBlockIsNotReadAfterTheCallReturns) {
  ASSERT_NO_FATAL_FAILURE(StartLoopback());
  for (const Form form : {Form::Rope, Form::Flat}) {
    for (std::uint8_t round = 1; round <= 2; ++round) {
      auto block = std::make_unique<std::uint8_t[]>(8192);
      std::memset(block.get(), round, 8192);
      const types::byte_range_t range{block.get(), block.get() + 8192};
      const Outcome o = Call<Signature33>(
          form,
          +[](Target* t, const std::uint64_t&, types::byte_range_t r) -> result_t {
            t->seen << r.size() << " " << int{r.begin[0]} << " " << int{r.end[-1]};
            return 6;
          },
          std::uint64_t{0}, range);
      block.reset();
      EXPECT_EQ(o.sent, sOk);
      EXPECT_EQ(o.result, 6);
      EXPECT_EQ(Seen(), "8192 " + std::to_string(round) + " " + std::to_string(round));
    }
  }
}

}  // namespace
}  // namespace uvo::remoting::test

namespace uvo::remoting::test {
namespace {

// A flat connection that, as a serving thread does while it waits for a reply, runs another call
// of the same thread before it has read the request it was handed.
class NestingConnection final : public IConnection {
 public:
  std::function<void()> nested;
  std::vector<Bytes> requests;

  std::int32_t AddRef() override { return 2; }
  std::int32_t Release() override { return 1; }
  result_t QueryInterface(iid_t iid, void** out) override {
    if (iid != 0 && iid != IConnection::Iid) return *out = nullptr, eNoInterface;
    *out = static_cast<IConnection*>(this);
    return sOk;
  }
  result_t Reserved1() override { return eNotImplemented; }
  result_t Reserved2() override { return eNotImplemented; }
  result_t SendReceive(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t size, const void* data,
                       ByteVector* reply) override {
    if (nested) std::exchange(nested, nullptr)();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    requests.emplace_back(bytes, bytes + size);
    // Frame, structure id 0, result 0.
    const std::uint8_t answer[] = {1, 0, 0, 0, 0, 0};
    reply->AssignRange(answer, answer + sizeof answer);
    return sOk;
  }
  result_t ReleaseHandle(std::uint32_t, std::uint32_t, std::uint32_t) override { return sOk; }
};

// Flat requests are joined in a buffer the thread keeps between calls; a call nested in another's
// send must not join into the buffer the outer request still lies in.
TEST_F(ArgumentTest, ACallNestedInAFlatSendLeavesTheOuterRequestIntact) {
  NestingConnection nesting;
  ProxyBase6 proxy;
  CreationContext context = ProxyContext(0);
  context.connection = &nesting;
  context.stubRegistry = &connection_;
  ASSERT_EQ(proxy.Initialize(context, kHandle), sOk);

  // Blocks large enough to be lent, so that each request spans chunks and is joined.
  const Bytes outer(4096, 0x11);
  const Bytes inner(4096, 0x22);
  const auto rangeOf = [](const Bytes& block) {
    auto* first = const_cast<std::uint8_t*>(block.data());
    return types::byte_range_t{first, first + block.size()};
  };
  const auto expected = [&](std::uint64_t position, const Bytes& block) {
    // The call keeps a reference to the range.
    const types::byte_range_t range = rangeOf(block);
    detail::ArgumentsAbstraction6<Signature33> call(position, range);
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(call.SerializeToBuffer(Block(), SerializedBuffer{&allocator_, &buffer, &size}), sOk);
    const Bytes bytes(buffer, buffer + size);
    allocator_.Free(buffer);
    return bytes;
  };
  const auto send = [&](std::uint64_t position, const Bytes& block) {
    // The call keeps a reference to the range.
    const types::byte_range_t range = rangeOf(block);
    detail::ArgumentsAbstraction6<Signature33> call(position, range);
    EXPECT_EQ(proxy.SyncMethodProxy5(MethodDescriptor{kTestIid, 1, 0}, call), sOk);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    nesting.requests.clear();
    nesting.nested = [&] { send(2, inner); };
    send(1, outer);
    ASSERT_EQ(nesting.requests.size(), 2u);
    EXPECT_EQ(nesting.requests[0], expected(2, inner));
    EXPECT_EQ(nesting.requests[1], expected(1, outer));
  }
}

}  // namespace
}  // namespace uvo::remoting::test
