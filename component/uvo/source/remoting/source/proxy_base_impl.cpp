/*
 * Carries calls on a local proxy to the object behind a remote handle and brings the results back.
 * Initialize stores the services and the handle that later calls rely on. SyncMethodProxy5 turns
 * arguments into a rope, DoSendReceiveWithRopes moves it over a rope transport if the connection
 * offers one or as one flat block if not, and a sequential reader takes the reply apart.
 * InternalQueryInterface sends a four-byte request the same way, while RemoteGetInterface uses the
 * connection directly and leaves the reply to ParseGetInterfaceReply. Both end in a proxy from a
 * stub registry, or give the remote reference back if none can be made.
 */
#include <component/uvo/util/rtl_impl/remote/proxy_base_impl.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/util/rtl_impl/remote/call_priority.h>

#include "base_trace.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace uvo::remoting {
namespace {

using base_trace::Code;
using base_trace::kAssignExpression;

// Fixed values passed to TraceCheckFailure together with kProxyBaseSourceFile, one per check that
// reports through it. They do not follow the checks when code here moves.
constexpr std::uint32_t kCallReplyCheckLine = 269;
constexpr std::uint32_t kQueryReplyCheckLine = 152;
constexpr std::uint32_t kFlattenCheckLine = 332;
constexpr std::uint32_t kUnwrapCheckLine = 337;

// Holds the descriptor by reference, so it is built as a temporary inside a trace expression and
// must not outlive the descriptor.
struct CallDetails {
  const MethodDescriptor& descriptor;
  RemoteHandle handle;
};

// Begins with a full stop so that it can follow a message or an error code directly. The method id
// shown is the descriptor's own, before masking and without the priority flag.
trace::TraceStream& operator<<(trace::TraceStream& s, const CallDetails& details) noexcept {
  return s << ". methodId = " << details.descriptor.methodId << ", interface = " << details.descriptor.interfaceId
           << ", staticAttr = " << details.descriptor.staticAttributes << ", handle = " << HandleText{details.handle};
}

// Each thread keeps the buffer its flat requests are joined in, so that large requests are
// copied onto pages already in use instead of fresh ones every call. A call made while the
// thread's buffer is lent (a serving thread that waits for a reply runs nested requests) joins
// into a buffer of its own. Buffers above kKeptJoinBuffer are not kept.
constexpr std::uint32_t kKeptJoinBuffer = 8u << 20;

struct ThreadJoinBuffer {
  types::byte_vector_t bytes;
  // A plain bool is enough because each thread has its own copy; it guards against nested calls,
  // not against other threads.
  bool lent = false;
};

thread_local ThreadJoinBuffer threadJoinBuffer;

// Claims the thread's buffer for one scope. If an outer call already has it, Held() is false and
// the caller must bring its own buffer. Copying is ruled out because two leases would both clear
// the flag.
class JoinBufferLease {
 public:
  // An outer call finds lent false and gets held_ true; a nested one then finds lent true and gets
  // held_ false. The nested destructor returns early, so the flag stays set until the outer call
  // is done.
  JoinBufferLease() noexcept : held_(!threadJoinBuffer.lent) {
    if (held_) threadJoinBuffer.lent = true;
  }
  JoinBufferLease(const JoinBufferLease&) = delete;
  JoinBufferLease& operator=(const JoinBufferLease&) = delete;
  ~JoinBufferLease() {
    if (!held_) return;
    // Swapping with an empty temporary gives the memory up, which clearing the vector need not do.
    // The limit is 8 * 1,048,576 = 8,388,608 bytes, and a buffer of exactly that capacity is kept.
    if (threadJoinBuffer.bytes.capacity() > kKeptJoinBuffer) types::byte_vector_t().swap(threadJoinBuffer.bytes);
    threadJoinBuffer.lent = false;
  }

  bool Held() const noexcept { return held_; }
  // Returns the thread's buffer without testing the lease, so call it only when Held() is true;
  // otherwise it would overwrite the request an outer call is still sending.
  types::byte_vector_t& Buffer() noexcept { return threadJoinBuffer.bytes; }

 private:
  const bool held_;
};

}  // namespace

// Lets InternalQueryInterface refuse these interfaces with eNotSupported before it sends a
// request.
bool IsNeverRemoted(iid_t iid) noexcept {
  switch (iid) {
    case 0x1EBC8213:
    case IObjectStub3::Iid:
    case 0x3D9008F7:  // the by-value marshalling interface
    case ITracer::Iid:
    case IObjectStub2::Iid:
    case IAllocator::Iid:
      return true;
    default:
      return false;
  }
}

// The required services are tested before a member is touched, so a refused context leaves the
// proxy as it was. The tracer is not among them, and tracer_ may therefore be null.
result_t ProxyBase6::Initialize(const CreationContext& context, RemoteHandle handle) noexcept {
  if (context.allocator == nullptr || context.serializer == nullptr || context.serializationService == nullptr ||
      context.connection == nullptr || context.stubRegistry == nullptr || context.metaInfo == nullptr)
    return eNoInterface;
  allocator_.assign(context.allocator);
  serializer_.assign(context.serializer);
  serializationService_.assign(context.serializationService);
  connection_.assign(context.connection);
  // A connection answers this question the same way for its whole life: asked once, not per call.
  iface_ptr_t<IRopeTransport> ropes;
  // A connection without IRopeTransport is no error: ropes_ stays empty, and that is what makes
  // DoSendReceiveWithRopes take the flat path.
  const result_t answered = connection_->QueryInterface(IRopeTransport::Iid, ropes.put_void());
  if (UVO_SUCCEEDED(answered)) ropes_ = std::move(ropes);
  else ropes_.reset();
  stubRegistry_.assign(context.stubRegistry);
  tracer_.assign(context.tracer);
  metaInfo_.assign(context.metaInfo);
  handle_ = handle;
  // Keeps the low eight bits; a flag at bit 8 or above would be lost here.
  flags_ = static_cast<std::uint8_t>(context.flags);
  return sOk;
}

// fetch_sub returns the count before the subtraction, hence the extra - 1. The acquire-release
// order makes writes by threads that released earlier visible to the one that destroys the object.
std::int32_t ProxyBase6::Release(void* memory, void (*destroy)(void* memory) noexcept) noexcept {
  const std::int32_t count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count != 0) return count;
  // A nonzero answer from the registry calls the destruction off, and the object and its memory
  // stay in place.
  if (stubRegistry_ && stubRegistry_->OnProxyReleased(HandleLow(handle_), HandleHigh(handle_)) != 0) return 1;
  // The base's own reference goes with the destruction; this one frees the memory.
  iface_ptr_t<IAllocator> allocator(allocator_);
  // destroy must run the destructor without freeing the block, because Free follows. No member may
  // be used after this point, which is why the allocator was copied to a local first.
  destroy(memory);
  if (allocator) allocator->Free(memory);
  return 0;
}

// The code is streamed straight after text, so text should end where a number can follow, as in
// "errCode = ".
void ProxyBase6::TraceCallFailure(const char* text, result_t code, const MethodDescriptor& descriptor) const noexcept {
  UVO_TRACE(tracer_.get(), trace::LevelDebug, text << Code(code) << (CallDetails{descriptor, handle_}));
}

void ProxyBase6::TraceQueryFailure(const char* text, result_t code, iid_t iid) const noexcept {
  UVO_TRACE(tracer_.get(), trace::LevelDebug,
            text << Code(code) << ", handle = " << HandleText{handle_} << ", queried interface = " << iid);
}

// One MarshallingContext spans both directions: Marshal fills it, the null flags of the reply are
// read into it, and Demarshal gets it last. Failures while preparing the request come back as
// eRemoteCallFailed, and a reply that cannot be decoded into the output arguments as
// eRemoteInvalidData; the specific code goes to the trace.
result_t ProxyBase6::SyncMethodProxy5(const MethodDescriptor& descriptor,
                                      detail::IArgumentsAbstraction6& call) noexcept {
  // The argument objects report failures as codes; anything they throw still stays inside.
  return Guarded([&]() -> result_t {
    MarshallingContext context{stubRegistry_.get(), allocator_.get(), tracer_.get(), metaInfo_.get(), NullFlags{},
                               NullPointers()};
    result_t result = call.Marshal(context);
    if (UVO_FAILED(result)) {
      TraceCallFailure("UVO remoting, SyncMethodProxy5: Cannot marshal input arguments. errCode = ", result,
                       descriptor);
      return eRemoteCallFailed;
    }

    const SerializationBlock block{allocator_.get(), serializer_.get(), serializationService_.get()};
    OutPacket arguments(allocator_.get());
    result = call.SerializeToRope(block, arguments);
    if (UVO_FAILED(result)) {
      TraceCallFailure("UVO remoting, SyncMethodProxy5: Serialization of input arguments failed, errCode = ", result,
                       descriptor);
      return eRemoteCallFailed;
    }

    // The null-flag word and the priority record stay here and are linked, not copied.
    rope_v1::ChunkNode parts[3] = {*arguments.Root(), rope_v1::MakeEmptyNode(), rope_v1::MakeEmptyNode()};
    // Declared outside the block that fills it because parts[1] points at these bytes until the
    // request has been sent. The same holds for priority and parts[2].
    std::uint8_t nullFlagBytes[4] = {};
    if (context.nullPointers) {
      // The flags travel in the single 32-bit word stored below, so a counter that has reached the
      // limit ends the call before anything is sent.
      if (context.nullFlags.counter >= kNullFlagPositionLimit) {
        TraceCallFailure(
            "UVO remoting, SyncMethodProxy5: Cannot append a collection of null flags to the serialized in-arguments, "
            "errCode = ",
            result, descriptor);
        return eRemoteCallFailed;
      }
      // The byte order is fixed whatever the machine: a word of 5 is sent as 05 00 00 00.
      StoreLittleEndian32(nullFlagBytes, context.nullFlags.word);
      parts[1] = rope_v1::MakeLeaf(nullFlagBytes, nullFlagBytes + 4, stream_ids::RequestData);
    }

    // Masking leaves room for kPriorityRecordFlag, which tells the receiver that a priority record
    // follows.
    std::uint32_t wireMethodId = descriptor.methodId & kMethodIndexMask;
    CallPriority priority;
    // The priority is captured only for methods whose attributes ask for it. If the capture
    // returns 0, neither the record nor the flag is sent.
    if ((descriptor.staticAttributes & static_attributes::PropagateAnyPriority) != 0 &&
        CaptureCallPriority(descriptor.staticAttributes, priority) != 0) {
      UVO_TRACE(tracer_.get(), trace::LevelDebug,
                "UVO remoting, SyncMethodProxy5: priority will be set for call" << (CallDetails{descriptor, handle_}));
      // The record is sent as it lies in memory, so the layout of CallPriority is part of the wire
      // format.
      const auto* record = reinterpret_cast<const std::uint8_t*>(&priority);
      parts[2] = rope_v1::MakeLeaf(record, record + sizeof(priority), stream_ids::RequestData);
      wireMethodId |= kPriorityRecordFlag;
    }

    // The order is fixed: arguments, null-flag word, priority record. A part that is not needed
    // stays an empty node and adds no bytes.
    const rope_v1::ChunkNode request = rope_v1::MakeComposite(parts, parts + 3);
    // Without a null-flag word or a priority record the arguments' own rope carries the same
    // bytes, one level shallower for every walk over it.
    const bool trailers = context.nullPointers || (wireMethodId & kPriorityRecordFlag) != 0;
    OutPacket reply(allocator_.get());
    result = DoSendReceiveWithRopes(handle_, wireMethodId, trailers ? &request : arguments.Root(), reply);
    if (UVO_FAILED(result)) {
      TraceCallFailure("UVO remoting, SyncMethodProxy5: SendReceive failed, errCode = ", result, descriptor);
      // Codes of the remoting facility reach the caller unchanged; others are folded into
      // eRemoteCallFailed.
      return IsRemotingFacility(result) ? result : eRemoteCallFailed;
    }

    SequentialRopeStreamReader reader;
    result = reader.Assign(reply.Root(), stream_ids::RequestData);
    if (UVO_FAILED(result)) {
      base_trace::TraceCheckFailure(tracer_.get(), kProxyBaseSourceFile, kCallReplyCheckLine, kAssignExpression, result,
                                    "UVO remoting, SyncMethodProxy5: cannot process reply");
      return result;
    }
    // An empty reply is refused even for a method without output, so the serving side has to send
    // at least one byte.
    if (reader.Total() == 0) {
      UVO_TRACE(tracer_.get(), trace::LevelDebug,
                "UVO remoting, SyncMethodProxy5: Illegal reply size = 0" << (CallDetails{descriptor, handle_}));
      return eRemoteInvalidData;
    }

    // The request carries the flag word after the arguments, but the reply carries it in front. It
    // has to be read first, or the arguments would be decoded four bytes off.
    if (context.nullPointers) {
      result = ReadNullFlags(reader, &context.nullFlags);
      if (UVO_FAILED(result)) {
        TraceCallFailure(
            "UVO remoting, SyncMethodProxy5: Cannot append a collection of null flags to the serialized arguments. "
            "errCode = ",
            result, descriptor);
        return eRemoteCallFailed;
      }
    }

    result = call.DeserializeFromRope(block, reader);
    if (UVO_FAILED(result)) {
      TraceCallFailure("UVO remoting, SyncMethodProxy5: Failed to deserialize output arguments, errCode = ", result,
                       descriptor);
      return eRemoteInvalidData;
    }
    // Both sides must agree on the layout to the byte. If a 12-byte reply leaves 4 bytes after 8
    // were consumed, the call fails although each argument was decoded.
    if (reader.Remaining() != 0) {
      UVO_TRACE(tracer_.get(), trace::LevelDebug,
                "UVO remoting, SyncMethodProxy5: Deserialization of output arguments consumed "
                    << reader.Position() << " bytes, while reply size is " << reader.Total() << " bytes"
                    << (CallDetails{descriptor, handle_}));
      return eRemoteInvalidData;
    }

    // Comes last, so that demarshalling starts only once the whole reply has been consumed without
    // error.
    result = call.Demarshal(context);
    if (UVO_FAILED(result)) {
      TraceCallFailure("UVO remoting, SyncMethodProxy5: Failed to demarshal output arguments, errCode = ", result,
                       descriptor);
      return eRemoteInvalidData;
    }
    return sOk;
  });
}

// Leaves the reply in the caller's packet under the same stream id whichever path is taken, so
// callers need not know which transport was used.
result_t ProxyBase6::DoSendReceiveWithRopes(RemoteHandle handle, std::uint32_t methodId,
                                            const rope_v1::ChunkNode* request, OutPacket& reply) noexcept {
  if (ropes_)
    return ropes_->SendReceiveWithRopes(HandleLow(handle), HandleHigh(handle), methodId, request, &reply);

  // A request in one chunk goes as it lies; only one spread over chunks is joined, into the
  // thread's join buffer when no call of this thread is using it.
  const unsigned char* first = nullptr;
  const unsigned char* second = nullptr;
  // Both optionals live outside the block below because first and second point into their buffers
  // until SendReceive returns. At most one of the two buffers is filled.
  std::optional<JoinBufferLease> lease;
  std::optional<types::byte_vector_t> ownBuffer;
  result_t result = sOk;
  if (!StreamInOneChunk(request, stream_ids::RequestData, &first, &second)) {
    lease.emplace();
    types::byte_vector_t& data =
        lease->Held() ? lease->Buffer() : ownBuffer.emplace(abi_v1_allocator(allocator_.get()));
    result = ReadStreamToVector(request, stream_ids::RequestData, data);
    // Taken after the read, since filling the vector can move its storage.
    first = data.data();
    second = data.data() + data.size();
  }
  // SendReceive takes a 32-bit length. A request of 0xFFFFFFFF bytes still fits, while one byte
  // more would be cut to a length of 0.
  if (UVO_SUCCEEDED(result) && static_cast<std::uint64_t>(second - first) > 0xFFFFFFFFu) result = eOutOfMemory;
  if (UVO_FAILED(result)) {
    base_trace::TraceCheckFailure(tracer_.get(), kProxyBaseSourceFile, kFlattenCheckLine,
                                  "ReadStreamToVector(out, remoting::stream_ids::RequestData, outData)", result,
                                  "UVO remoting, DoSendReceiveWithRopes: cannot place data in out packet");
    return result;
  }
  ByteVector replyData{abi_v1_allocator(allocator_.get())};
  result = connection_->SendReceive(HandleLow(handle), HandleHigh(handle), methodId,
                                    static_cast<std::uint32_t>(second - first), first, &replyData);
  if (UVO_FAILED(result)) return result;
  // The bytes are handed on by move because the caller reads them through reply after this method
  // and replyData are gone.
  result = reply.AddNodeWithData(std::move(replyData), stream_ids::RequestData);
  if (UVO_FAILED(result)) {
    base_trace::TraceCheckFailure(tracer_.get(), kProxyBaseSourceFile, kUnwrapCheckLine,
                                  "in.AddNodeWithData(std::move(inData), remoting::stream_ids::RequestData)", result,
                                  "UVO remoting, DoSendReceiveWithRopes: cannot unwrap reply");
    return result;
  }
  return sOk;
}

// The reply begins with a 32-bit result and a 64-bit facet handle, 4 + 8 = 12 bytes. Once out has
// passed the null test, each failure leaves it null.
result_t ProxyBase6::InternalQueryInterface(iid_t iid, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  if (IsNeverRemoted(iid)) return eNotSupported;

  std::uint8_t requestBytes[4];
  // Interface id 0x11223344, for example, is sent as 44 33 22 11.
  StoreLittleEndian32(requestBytes, iid);
  const rope_v1::ChunkNode request = rope_v1::MakeLeaf(requestBytes, requestBytes + 4, stream_ids::RequestData);
  OutPacket reply(allocator_.get());
  result_t result = DoSendReceiveWithRopes(handle_, kQueryInterfaceMethod, &request, reply);
  if (UVO_FAILED(result)) {
    TraceQueryFailure("UVO remoting, InternalQueryInterface: Cannot send a request to remote party, errCode = ",
                      result, iid);
    return IsRemotingFacility(result) ? result : eRemoteCallFailed;
  }

  SequentialRopeStreamReader reader;
  result = reader.Assign(reply.Root(), stream_ids::RequestData);
  if (UVO_FAILED(result)) {
    base_trace::TraceCheckFailure(tracer_.get(), kProxyBaseSourceFile, kQueryReplyCheckLine, kAssignExpression, result,
                                  "UVO remoting, InternalQueryInterface: cannot process reply");
    return result;
  }
  // Only a short reply is refused; extra bytes are ignored, unlike in SyncMethodProxy5, where
  // leftover bytes fail the call.
  if (reader.Total() < kHandleReplySize) {
    UVO_TRACE(tracer_.get(), trace::LevelDebug,
              "UVO remoting, InternalQueryInterface: QueryInterface reply is too short: "
                  << reader.Total() << " of " << kHandleReplySize << " expected bytes." << ", handle = "
                  << HandleText{handle_} << ", queried interface = " << iid);
    return eRemoteInvalidData;
  }

  std::uint32_t remoteWord = 0;
  std::uint64_t facet = 0;
  result = reader.ReadU32(&remoteWord);
  if (UVO_SUCCEEDED(result)) result = reader.ReadU64(&facet);
  if (UVO_FAILED(result)) return result;

  const auto remoteResult = static_cast<result_t>(remoteWord);
  // The transfer worked, but the remote object may still have refused. eNotFound is passed on
  // without a trace, other failures are traced first.
  if (UVO_FAILED(remoteResult)) {
    if (remoteResult != eNotFound)
      TraceQueryFailure("UVO remoting, InternalQueryInterface: QueryInterface failed on remote side, errCode = ",
                        remoteResult, iid);
    return remoteResult;
  }

  result = stubRegistry_->CreateProxy(HandleLow(facet), HandleHigh(facet), iid, out);
  if (UVO_FAILED(result)) {
    *out = nullptr;
    UVO_TRACE(tracer_.get(), trace::LevelDebug,
              "UVO remoting, InternalQueryInterface: Cannot create a proxy for a queried interface, errCode = "
                  << Code(result) << ", handle = " << HandleText{handle_} << ", queried interface = " << iid
                  << ", facet handle = " << facet);
    // The reply's reference on the facet would otherwise stay with the serving side for good.
    if (facet != 0) connection_->ReleaseHandle(HandleLow(facet), HandleHigh(facet), 1);
    // The registry's own code appears in the trace only; the caller gets eRemoteInvalidData.
    return eRemoteInvalidData;
  }
  return sOk;
}

// Sends eight bytes, the interface id and then the parameter, both little-endian. The connection
// is called directly, so the rope transport plays no part here.
result_t ProxyBase6::RemoteGetInterface(iid_t iid, std::uint32_t parameter, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  *out = nullptr;
  std::uint8_t request[8];
  StoreLittleEndian32(request, iid);
  StoreLittleEndian32(request + 4, parameter);
  return Guarded([&]() -> result_t {
    ByteVector reply{abi_v1_allocator(allocator_.get())};
    const result_t sent =
        connection_->SendReceive(HandleLow(handle_), HandleHigh(handle_), kGetInterfaceMethod, sizeof(request),
                                 request, &reply);
    if (UVO_FAILED(sent)) return IsRemotingFacility(sent) ? sent : eRemoteCallFailed;
    result_t remoteResult = sOk;
    const result_t parsed =
        ParseGetInterfaceReply(reply.data(), reply.size(), connection_.get(), tracer_.get(), iid, out, &remoteResult);
    // Two results meet here: parsed tells whether the reply could be used, remoteResult what the
    // remote side answered. The second counts only if the first is a success.
    return UVO_FAILED(parsed) ? parsed : remoteResult;
  });
}

// A return of sOk does not mean that a proxy exists: if the remote side refused, *remoteResult
// holds its failure and *out is not written. The caller must therefore clear *out beforehand and
// check both results. Neither pointer is tested for null.
result_t ParseGetInterfaceReply(const std::uint8_t* data, std::uint32_t size, IConnection* connection,
                                ITracer* tracer, iid_t iid, void** out, result_t* remoteResult) noexcept {
  if (size < kHandleReplySize) {
    UVO_TRACE(tracer, trace::LevelWarning,
              "UVO remoting: GetInterface reply is too short. Received " << size << " bytes of " << kHandleReplySize
                                                                          << "expected.");
    return eRemoteInvalidData;
  }
  *remoteResult = static_cast<result_t>(LoadLittleEndian32(data));
  if (UVO_FAILED(*remoteResult)) return sOk;

  // Bytes 0 to 3 are the result and bytes 4 to 11 the handle, which the size test above has to
  // cover.
  const RemoteHandle handle = LoadLittleEndian64(data + 4);
  // Starts as a failure so that a null connection, or one without a stub registry, needs no branch
  // of its own.
  result_t result = eRemoteInvalidData;
  bool proxyMade = false;
  if (connection != nullptr) {
    iface_ptr_t<IStubRegistry> registry;
    const result_t answered = connection->QueryInterface(IStubRegistry::Iid, registry.put_void());
    if (UVO_SUCCEEDED(answered) && registry) {
      const result_t created = registry->CreateProxy(HandleLow(handle), HandleHigh(handle), iid, out);
      if (UVO_SUCCEEDED(created)) {
        proxyMade = true;
        result = sOk;
      } else {
        *out = nullptr;
        UVO_TRACE(tracer, trace::LevelWarning,
                  "UVO remoting: GetInterface method of a remote service locator cannot create a proxy object for "
                  "the requested interface. "
                      << ", res = " << Code(created) << ", handle = " << handle);
      }
    }
  }
  // The reply brings one reference on the handle, which a new proxy takes over. Without a proxy it
  // is given back here, whichever step failed; a zero handle has nothing to give back.
  if (!proxyMade && connection != nullptr && handle != 0) connection->ReleaseHandle(HandleLow(handle), HandleHigh(handle), 1);
  return result;
}

}  // namespace uvo::remoting
