/*
 * Both send paths of the connection feed one request list and draw on one scripted result, so a
 * test can compare a flat call and a rope call by the same bytes. The setters are meant to be used
 * before the call under test; the recorded lists and counters are read after it. On the caller's
 * side, the scripted call supplies the request bytes and null flags, then keeps what it read from
 * the reply. The remaining doubles fill required slots and answer with error codes, so an
 * unexpected call to one comes back as a failure.
 */
#pragma once
// Doubles for the proxy side's tests: a connection that records what it is sent and answers with
// scripted replies, services that a proxy base requires but these tests never reach, and a call
// object whose argument operations are scripted.

#include "support/stack_object.h"
#include "support/test_services.h"

#include <component/uvo/util/rtl_impl/remote/call_protocol.h>
#include <component/uvo/util/rtl_impl/remote/message_rope.h>
#include <component/uvo/util/rtl_impl/remote/transport.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace uvo::remoting::test {

using Bytes = std::vector<std::uint8_t>;

// Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
inline Bytes LittleEndian32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// {result, handle}: the reply of special methods 1000 and 1001.
inline Bytes HandleReply(std::uint32_t result, std::uint64_t handle) {
  // Twelve bytes in all: the result, then the low half of the handle, then the high half. Result 0
  // with handle 0x0000000100000002 gives 00000000 02000000 01000000.
  Bytes reply = LittleEndian32(result);
  const Bytes low = LittleEndian32(static_cast<std::uint32_t>(handle));
  const Bytes high = LittleEndian32(static_cast<std::uint32_t>(handle >> 32));
  reply.insert(reply.end(), low.begin(), low.end());
  reply.insert(reply.end(), high.begin(), high.end());
  return reply;
}

// The first operand is taken by value, so the caller's vector stays as it was unless it is moved
// in.
inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The object CreateProxy hands out.
class FakeRemoteObject final : public uvo::test::StackObject<IObject> {};

// One object plays three interfaces and is owned by the test, not by its reference count: Release
// only counts down and never deletes. The double therefore has to outlive whatever still holds a
// pointer to it.
class ConnectionDouble final : public IConnection, public IRopeTransport, public IStubRegistry {
 public:
  struct Request {
    std::uint64_t handle;
    std::uint32_t methodId;
    Bytes data;  // stream 1
    // Tells the two send paths apart, since both record into the same list.
    bool asRope;
  };
  struct Released {
    std::uint64_t handle;
    std::uint32_t count;
  };
  struct ProxyRequest {
    std::uint64_t handle;
    iid_t iid;
  };

  // With false, QueryInterface refuses IRopeTransport, which leaves a caller only the flat
  // SendReceive.
  explicit ConnectionDouble(bool carriesRopes) : carriesRopes_(carriesRopes) {}
  ConnectionDouble(const ConnectionDouble&) = delete;
  ConnectionDouble& operator=(const ConnectionDouble&) = delete;

  // Answered to every request: a failure code, or the reply's bytes (rope replies in two chunks
  // when they have more than one byte, so that reading crosses a chunk).
  void Answer(Bytes reply) {
    reply_ = std::move(reply);
    // Also ends an earlier Fail, so a test can script a failure first and a reply afterwards.
    sendResult_ = sOk;
  }
  // Leaves the stored reply bytes alone; they go unused until Answer sets the result back to sOk.
  void Fail(result_t code) { sendResult_ = code; }
  void FailCreateProxy(result_t code) { createProxyResult_ = code; }
  // The value that OnProxyReleased returns from then on; it is 0 until set.
  void KeepReleasedProxies(std::int32_t answer) { keepAnswer_ = answer; }
  void AnswerStubRegistry(bool answer) { answersRegistry_ = answer; }
  // Runs after each reply was written, before the caller sees it.
  void AfterReply(std::function<void()> hook) { afterReply_ = std::move(hook); }

  const std::vector<Request>& Requests() const { return requests_; }
  const std::vector<Released>& ReleasedHandles() const { return released_; }
  const std::vector<ProxyRequest>& ProxyRequests() const { return proxyRequests_; }
  std::int32_t ProxyReleasedCalls() const { return proxyReleasedCalls_; }
  FakeRemoteObject& RemoteObject() { return remoteObject_; }
  std::int32_t RefCount() const { return refs_; }

  std::int32_t AddRef() override { return ++refs_; }
  std::int32_t Release() override { return --refs_; }
  result_t QueryInterface(iid_t iid, void** out) override {
    *out = nullptr;
    // The id 0 and IConnection give the same pointer, so asking for 0 through any of the three
    // interfaces yields one identity. Each branch casts before the pointer becomes void*, because
    // the three bases sit at different places in the object and void* cannot be adjusted later.
    if (iid == 0 || iid == IConnection::Iid)
      *out = static_cast<IConnection*>(this);
    else if (iid == IRopeTransport::Iid && carriesRopes_)
      *out = static_cast<IRopeTransport*>(this);
    else if (iid == IStubRegistry::Iid && answersRegistry_)
      *out = static_cast<IStubRegistry*>(this);
    else
      return eNoInterface;
    // Reached only when an interface was found; the refusal has returned with a null pointer and
    // no reference taken.
    AddRef();
    return sOk;
  }

  // IConnection
  result_t Reserved1() override { return eNotImplemented; }
  result_t Reserved2() override { return eNotImplemented; }
  result_t SendReceive(std::uint32_t low, std::uint32_t high, std::uint32_t methodId, std::uint32_t size,
                       const void* data, ByteVector* reply) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Recorded before the scripted result is looked at, so a request that fails still shows up in
    // Requests(). A size of 0 records an empty vector.
    requests_.push_back({MakeHandle(low, high), methodId, Bytes(bytes, bytes + size), false});
    if (UVO_FAILED(sendResult_)) return sendResult_;
    // Drops what the caller's buffer held, so the reply is exactly the scripted bytes and not an
    // addition to older ones.
    reply->clear();
    reply->append(reply_.data(), reply_.data() + reply_.size());
    // A scripted failure has returned above, so the hook sees only requests that were answered
    // with a reply.
    if (afterReply_) afterReply_();
    return sOk;
  }
  result_t ReleaseHandle(std::uint32_t low, std::uint32_t high, std::uint32_t count) override {
    // Only noted: the count is kept as passed and no handle state is updated, so a test checks how
    // releases were grouped.
    released_.push_back({MakeHandle(low, high), count});
    return sOk;
  }

  // IRopeTransport
  result_t SendReceiveWithRopes(std::uint32_t low, std::uint32_t high, std::uint32_t methodId,
                                const rope_v1::ChunkNode* request, OutPacket* reply) override {
    // The chunks are flattened so that the recorded data does not depend on how the sender cut its
    // rope. If the reading fails, that error is the answer and nothing is recorded.
    types::byte_vector_t flat;
    const result_t read = ReadStreamToVector(request, stream_ids::RequestData, flat);
    if (UVO_FAILED(read)) return read;
    requests_.push_back({MakeHandle(low, high), methodId, Bytes(flat.begin(), flat.end()), true});
    if (UVO_FAILED(sendResult_)) return sendResult_;
    // Rounds down: 5 bytes go out as 2 and 3, a single byte as 0 and 1. The reply uses the same
    // stream id as the request.
    const std::uint32_t split = static_cast<std::uint32_t>(reply_.size() / 2);
    result_t result = reply->AppendCopy(reply_.data(), split, stream_ids::RequestData);
    if (UVO_SUCCEEDED(result))
      result = reply->AppendCopy(reply_.data() + split, static_cast<std::uint32_t>(reply_.size()) - split,
                                 stream_ids::RequestData);
    return result;
  }

  // IStubRegistry
  result_t RegisterStub(iid_t, IObject*, std::uint64_t*) override { return eNotImplemented; }
  result_t MarshalObject(iid_t, IObject*, std::uint64_t*) override { return eNotImplemented; }
  result_t Reserved3() override { return eNotImplemented; }
  result_t CreateProxy(std::uint32_t low, std::uint32_t high, iid_t iid, void** out) override {
    // Noted before the scripted failure is applied, so a refused creation is recorded too.
    proxyRequests_.push_back({MakeHandle(low, high), iid});
    *out = nullptr;
    if (UVO_FAILED(createProxyResult_)) return createProxyResult_;
    // The caller gets a reference of its own to the one shared object. The pointer is an IObject
    // whichever interface id was asked for.
    remoteObject_.AddRef();
    *out = static_cast<IObject*>(&remoteObject_);
    return sOk;
  }
  result_t UnmarshalObject(std::uint32_t, std::uint32_t, iid_t, void**) override { return eNotImplemented; }
  std::int32_t OnProxyReleased(std::uint32_t, std::uint32_t) override {
    // Counts calls for any handle; the two handle halves are ignored.
    ++proxyReleasedCalls_;
    return keepAnswer_;
  }

 private:
  // Starts at 1 for the test that owns the double, so a count back at 1 means that the code under
  // test holds no reference.
  std::atomic<std::int32_t> refs_{1};
  bool carriesRopes_;
  bool answersRegistry_ = true;
  std::function<void()> afterReply_;
  Bytes reply_;
  result_t sendResult_ = sOk;
  result_t createProxyResult_ = sOk;
  std::int32_t keepAnswer_ = 0;
  std::int32_t proxyReleasedCalls_ = 0;
  std::vector<Request> requests_;
  std::vector<Released> released_;
  std::vector<ProxyRequest> proxyRequests_;
  FakeRemoteObject remoteObject_;
};

// Required by the proxy base, never called by these tests.
class SerializerDouble final : public uvo::test::StackObject<IBinarySerializer> {
 public:
  result_t Serialize(const uvo::detail::DescribedObjectPtr*, IAllocator*, std::uint8_t**, std::uint32_t*,
                     std::uint32_t) override {
    return eNotImplemented;
  }
  result_t Serialize(const void*, const SerObjDescriptor*, IAllocator*, std::uint8_t**, std::uint32_t*) override {
    return eNotImplemented;
  }
  result_t Deserialize(const BinaryInput*, uvo::detail::DescribedObjectPtr*, std::uint32_t*, std::uint32_t) override {
    return eNotImplemented;
  }
  result_t Deserialize(const std::uint8_t*, std::uint32_t, void**, const SerObjDescriptor*) override {
    return eNotImplemented;
  }
};

class EngineDouble final : public uvo::test::StackObject<ISerializationEngine> {
 public:
  result_t Serialize(const TypeNode*, const void*, IIO*) override { return eNotImplemented; }
  result_t Deserialize(IIO*, const TypeNode*, void*) override { return eNotImplemented; }
};

class MetaInfoDouble final : public uvo::test::StackObject<IMetaInfoProvider> {
 public:
  // Answers that the id is unknown, unlike the other operations, and leaves the output pointer
  // untouched.
  result_t GetMetaInfo(std::uint32_t, const SerObjDescriptor**) override { return eNotFound; }
  result_t AddMetaInfo(const SerObjDescriptor*) override { return eNotImplemented; }
  result_t AddMetaInfoWithId(std::uint32_t, const SerObjDescriptor*) override { return eNotImplemented; }
};

// A call whose argument operations are scripted: Marshal takes `positions` null-flag positions
// (setting the bits of `nullMask`), SerializeToRope sends `input`, DeserializeFromRope takes up to `outputSize`
// bytes of the reply, Demarshal notes the reply's null-flag word.
class ScriptedCall final : public uvo::remoting::detail::IArgumentsAbstraction6 {
 public:
  Bytes input;
  std::uint32_t positions = 1;
  std::uint32_t nullMask = 0;
  std::uint32_t outputSize = 4;
  // The first three results are checked before their step does anything, so a scripted failure
  // there leaves the context, the rope or the output unchanged.
  result_t marshalResult = sOk;
  result_t serializeResult = sOk;
  result_t deserializeResult = sOk;
  result_t demarshalResult = sOk;

  Bytes output;
  std::uint32_t replyNullFlags = 0;
  bool demarshalled = false;

  result_t Marshal(MarshallingContext& context) override {
    if (UVO_FAILED(marshalResult)) return marshalResult;
    for (std::uint32_t i = 0; i < positions; ++i) {
      // Bits count from 0 for this call, not from the context's counter. With positions 3 and
      // nullMask 5, bits 0 and 2 are set and the counter grows by 3. The test for 32 keeps the
      // shift within the word's width; later positions still advance the counter.
      if (i < 32 && (nullMask & (1u << i)) != 0) context.nullFlags.word |= 1u << i;
      ++context.nullFlags.counter;
    }
    return sOk;
  }
  result_t Demarshal(MarshallingContext& context) override {
    // The flags are noted before the scripted result is returned, so demarshalled is true even
    // when this step is told to fail.
    replyNullFlags = context.nullFlags.word;
    demarshalled = true;
    return demarshalResult;
  }
  void* GetSendStorage() override { return &input; }
  void* GetReceiveStorage() override { return &output; }
  result_t Invoke(IObject*) override { return sOk; }
  result_t SerializeToBuffer(const SerializationBlock&, const SerializedBuffer&) override { return eNotImplemented; }
  result_t DeserializeFromBuffer(const SerializationBlock&, const BinaryInput&, std::uint32_t*) override {
    return eNotImplemented;
  }
  result_t SerializeToRope(const SerializationBlock&, OutPacket& out) override {
    if (UVO_FAILED(serializeResult)) return serializeResult;
    return out.AppendCopy(input.data(), static_cast<std::uint32_t>(input.size()), stream_ids::RequestData);
  }
  result_t DeserializeFromRope(const SerializationBlock&, SequentialRopeStreamReader& reader) override {
    if (UVO_FAILED(deserializeResult)) return deserializeResult;
    // The buffer is sized for the largest read and then cut to what arrived: with outputSize 4 and
    // 3 bytes left in the reply, output ends with 3. A short reply thus shows in the length of
    // output, not in the result.
    output.assign(outputSize, 0);
    std::uint32_t read = 0;
    reader.Read(output.data(), outputSize, &read);
    output.resize(read);
    return sOk;
  }
};

}  // namespace uvo::remoting::test
