/*
 * Turns incoming remote requests into calls on a local object and builds the replies. The flat
 * Invoke wraps its bytes as a rope and goes through the rope Invoke, which makes a
 * MethodDescriptor and hands it to Dispatch. InvokeAbstractedMethod6 decodes the arguments, calls
 * the target and encodes the results, changing the thread's priorities for that time if the
 * request asks for it. Requests for another interface end in InvokeSpecialMethod4 or
 * ServiceLocatorStub::Dispatch, which register the object found and reply with a handle.
 * InitializeServices has to succeed before any call, because these paths use the allocator and
 * serializers it stores.
 */
#include <component/uvo/util/rtl_impl/remote/stub_base_impl.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/system/base/startup_statics.h>
#include <component/uvo/text/format.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/util/rtl_impl/remote/call_priority.h>

#include "base_trace.h"

#include <pal/windows.h>

#include <cstring>

namespace uvo::remoting {
namespace {

using base_trace::Code;
using base_trace::kAssignExpression;

// Both numbers go to TraceCheckFailure beside kStubBaseSourceFile. They are constants rather than
// __LINE__, so the traced values stay the same when lines are added or removed here.
constexpr std::uint32_t kAssignCheckLine = 133;
constexpr std::uint32_t kPriorityCheckLine = 140;
constexpr const char kPriorityExpression[] = "priority.DeserializeFromRope(reader)";
// Two 32-bit words: the interface id at offset 0 and the parameter at offset 4.
// ServiceLocatorStub::Dispatch copies exactly two words after checking this size, so the constant
// and that array must change together.
constexpr std::uint32_t kGetInterfaceRequestSize = 8;

// Keeps a reference, not a copy, so it is built as a temporary inside a trace expression and must
// not outlive the descriptor.
struct CallDetails {
  const MethodDescriptor& descriptor;
};

trace::TraceStream& operator<<(trace::TraceStream& s, const CallDetails& details) noexcept {
  // The text opens with a full stop and a space because callers append it to the end of a message
  // that is already complete.
  return s << ". methodId = " << details.descriptor.methodId << ", interface = " << details.descriptor.interfaceId
           << ", staticAttr = " << details.descriptor.staticAttributes;
}

// The 12-byte reply of methods 1000 and 1001: result, then the handle low word first.
void FillHandleReply(std::uint8_t* place, std::uint32_t result, RemoteHandle handle) noexcept {
  // Result 0 with a handle whose low word is 2 and high word is 1 gives the bytes 00 00 00 00, 02
  // 00 00 00, 01 00 00 00.
  StoreLittleEndian32(place, result);
  StoreLittleEndian32(place + 4, HandleLow(handle));
  StoreLittleEndian32(place + 8, HandleHigh(handle));
}

// Links the bytes as the reply's one leaf of stream 1.
result_t AddReplyLeaf(OutPacket& reply, const std::uint8_t* bytes, std::uint32_t size) noexcept {
  // The list must grow before the slot is written; the new node is then the last one, hence the
  // index NodeCount() - 1. The leaf only points at the bytes, so they have to live as long as the
  // reply. Both callers get them from reply.Allocate.
  const result_t added = reply.AddNodes(1);
  if (UVO_FAILED(added)) return added;
  reply.Nodes()[reply.NodeCount() - 1] = rope_v1::MakeLeaf(bytes, bytes + size, stream_ids::RequestData);
  return sOk;
}

// Thread information values through the start-up table; a missing function or a failed
// update is ignored, as the call must run anyway.
void SetThreadValue(std::uint32_t informationClass, std::int32_t value) noexcept {
  const auto set = system::GetStartupStatics().ntSetInformationThread;
  if (set == nullptr) return;
  // The conversion keeps the bit pattern, so -1 is passed as 0xFFFFFFFF. The function takes a
  // pointer and a length, which is why the value needs a variable of its own.
  ULONG word = static_cast<ULONG>(value);
  static_cast<void>(set(GetCurrentThread(), informationClass, &word, sizeof(word)));
}

}  // namespace

// A priority kind is changed only when two conditions meet: the method's static attributes allow
// it, and the caller's record names the table row that is acted on. With attributes 0, or without
// a record, nothing is touched. The result tells RestoreCallPriority what to undo.
SavedPriority ApplyCallPriority(const CallPriority* record, std::uint16_t staticAttributes) noexcept {
  SavedPriority saved;
  if (record == nullptr) return saved;
  const bool thread = (staticAttributes & static_attributes::PropagateThreadPriority) != 0;
  const bool io = (staticAttributes & static_attributes::PropagateIoPriority) != 0;
  const bool memory = (staticAttributes & static_attributes::PropagateMemoryPriority) != 0;
  // The current values are read before anything is set, since they are what gets written back
  // after the call.
  if (thread) saved.thread = ReadCurrentThreadPriority();
  if (io) saved.io = ReadCurrentIoPriority();
  if (memory) saved.memory = ReadCurrentMemoryPriority();

  // Only row 1 of each table leads to a change. Any other answer from FindRowByCode leaves that
  // priority as it is.
  if (thread && FindRowByCode(kThreadPriorityCodes, record->thread) == 1) {
    // The bit is set only if the system accepted the new priority, so a refused change is not
    // undone later.
    if (SetThreadPriority(GetCurrentThread(), kThreadPriorityCodes[1].value)) saved.changed |= priority_kinds::Thread;
  }
  if (io && FindRowByCode(kIoPriorityCodes, record->io) == 1) {
    // SetThreadValue reports no outcome, so the bit is set regardless; restoring then writes back
    // the value read above.
    SetThreadValue(kThreadIoPriorityClass, kIoPriorityCodes[1].value);
    saved.changed |= priority_kinds::Io;
  }
  if (memory && FindRowByCode(kMemoryPriorityCodes, record->memory) == 1) {
    SetThreadValue(kThreadMemoryPriorityClass, kMemoryPriorityCodes[1].value);
    saved.changed |= priority_kinds::Memory;
  }
  return saved;
}

// Works on the current thread, so it must run on the same thread as the ApplyCallPriority that
// produced the record. Kinds whose bit is clear are skipped, because their saved values may never
// have been read.
void RestoreCallPriority(const SavedPriority& saved) noexcept {
  if (saved.changed & priority_kinds::Thread) static_cast<void>(SetThreadPriority(GetCurrentThread(), saved.thread));
  if (saved.changed & priority_kinds::Io) SetThreadValue(kThreadIoPriorityClass, saved.io);
  if (saved.changed & priority_kinds::Memory) SetThreadValue(kThreadMemoryPriorityClass, saved.memory);
}

// Returns the new count. The thread that takes it from 1 to 0 destroys the object; acquire-release
// ordering makes writes by earlier releasers visible to it before destruction.
std::int32_t AbstractStub6::Release() noexcept {
  const std::int32_t count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count != 0) return count;
  // A local reference keeps the allocator alive past Destroy, which ends the life of the
  // allocator_ member. No member may be touched after that call; only the returned memory is
  // handed to the allocator.
  iface_ptr_t<IAllocator> allocator(allocator_);
  void* memory = Destroy();
  if (allocator) allocator->Free(memory);
  return 0;
}

// Id 0 counts as a request for IObjectStub2. Success adds a reference that the caller must
// release; an unknown id stores null and adds none.
result_t AbstractStub6::QueryInterface(iid_t iid, void** out) noexcept {
  if (out == nullptr) return eInvalidArgument;
  if (iid == 0 || iid == IObjectStub2::Iid) {
    *out = static_cast<IObjectStub2*>(this);
  } else if (iid == IObjectStub3::Iid) {
    *out = static_cast<IObjectStub3*>(this);
  } else {
    *out = nullptr;
    return eNoInterface;
  }
  AddRef();
  return sOk;
}

// Allocator, serializer, serialization service and meta info are required, while locator and
// tracer may be null. The check comes before the first assignment, so a refused context leaves the
// members as they were.
result_t AbstractStub6::InitializeServices(const CreationContext& context) noexcept {
  if (context.allocator == nullptr || context.serializer == nullptr || context.serializationService == nullptr ||
      context.metaInfo == nullptr)
    return eNoInterface;
  allocator_.assign(context.allocator);
  serializer_.assign(context.serializer);
  serializationService_.assign(context.serializationService);
  locator_.assign(context.locator);
  tracer_.assign(context.tracer);
  metaInfo_.assign(context.metaInfo);
  // Only the low 8 bits of the context's flags are kept.
  flags_ = static_cast<std::uint8_t>(context.flags);
  return sOk;
}

// Null data is accepted only with size 0. On failure the code is returned and the reply vector is
// not filled.
result_t AbstractStub6::Invoke(std::uint32_t methodId, const void* data, std::uint32_t size, ByteVector* reply,
                               IConnection* connection) noexcept {
  if (reply == nullptr || (data == nullptr && size != 0)) return eInvalidArgument;
  // Both leaves cover the same bytes under different stream ids, so readers of either stream find
  // the request without a copy. The nodes live on this stack frame and point into the caller's
  // buffer, so they are valid only during this call.
  const auto* first = static_cast<const std::uint8_t*>(data);
  const rope_v1::ChunkNode parts[2] = {rope_v1::MakeLeaf(first, first + size, stream_ids::RequestData),
                                       rope_v1::MakeLeaf(first, first + size, stream_ids::FlatRequestCopy)};
  const rope_v1::ChunkNode request = rope_v1::MakeComposite(parts, parts + 2);
  OutPacket out(allocator_.get());
  const result_t result = Invoke(methodId, &request, &out, connection);
  if (UVO_FAILED(result)) return result;
  return ReadStreamToVector(out.Root(), stream_ids::RequestData, *reply);
}

result_t AbstractStub6::Invoke(std::uint32_t methodId, const rope_v1::ChunkNode* request, OutPacket* reply,
                               IConnection* connection) noexcept {
  if (reply == nullptr) return eInvalidArgument;
  // The id is cut to 16 bits, and the static attributes start at 0. Dispatch receives the
  // descriptor by non-const reference, so it can still change them.
  MethodDescriptor descriptor{InterfaceId(), static_cast<std::uint16_t>(methodId), 0};
  // Dispatchers and the handlers they call report codes; nothing thrown may reach the connection.
  return Guarded([&] { return Dispatch(descriptor, request, *reply, connection); });
}

// The fallback for ids that a Dispatch does not know. It still answers the query-interface method,
// so stubs that end in this call support it without a case of their own.
result_t AbstractStub6::MethodNotFound(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request,
                                       OutPacket& reply, IConnection* connection) noexcept {
  if ((descriptor.methodId & kMethodIndexMask) == kQueryInterfaceMethod)
    return InvokeSpecialMethod4(descriptor, request, reply, connection, TargetObject());
  return eMethodNotFound;
}

// Runs one call in fixed order: priority record, null flags, arguments, target, results, null
// flags of the reply. Failures up to and including the target call mostly give eRemoteCallFailed,
// and failures while building the reply give eRemoteInvalidData.
result_t AbstractStub6::InvokeAbstractedMethod6(const MethodDescriptor& descriptor,
                                                detail::IArgumentsAbstraction6& call,
                                                const rope_v1::ChunkNode* request, OutPacket& reply,
                                                IConnection* connection, IObject* target) noexcept {
  // The registry is obtained first because the marshalling context needs it; a connection that
  // cannot supply one ends the call before any request byte is read.
  if (connection == nullptr) return eRemoteCallFailed;
  iface_ptr_t<IStubRegistry> registry;
  const result_t answered = connection->QueryInterface(IStubRegistry::Iid, registry.put_void());
  if (UVO_FAILED(answered) || !registry) return eRemoteCallFailed;

  ITracer* tracer = tracer_.get();
  SequentialRopeStreamReader reader;
  result_t result = reader.Assign(request, stream_ids::RequestData);
  if (UVO_FAILED(result)) {
    base_trace::TraceCheckFailure(tracer, kStubBaseSourceFile, kAssignCheckLine, kAssignExpression, result,
                                  "UVO remoting, InvokeAbstractedMethod6: cannot process incoming packet");
    return result;
  }

  CallPriority record;
  // The record is present only if this bit is set in the method id. It must be taken from the
  // reader before the null flags and arguments, or its bytes would count as leftover input.
  const bool hasRecord = (descriptor.methodId & kPriorityRecordFlag) != 0;
  if (hasRecord) {
    std::uint32_t word = 0;
    result = ReadTrailerU32(reader, &word);
    if (UVO_FAILED(result)) {
      base_trace::TraceCheckFailure(tracer, kStubBaseSourceFile, kPriorityCheckLine, kPriorityExpression, result,
                                    "UVO remoting, InvokeAbstractedMethod6: cannot deserialize priority");
      return result;
    }
    // One byte per kind, lowest first: the word 0x00020301 gives thread 1, io 3, memory 2 and
    // reserved 0.
    record.thread = static_cast<std::uint8_t>(word);
    record.io = static_cast<std::uint8_t>(word >> 8);
    record.memory = static_cast<std::uint8_t>(word >> 16);
    record.reserved = static_cast<std::uint8_t>(word >> 24);
    UVO_TRACE(tracer, trace::LevelDebug,
              "UVO remoting, InvokeAbstractedMethod6: priority flag detected in method." << CallDetails{descriptor});
  }

  // Most calls carry no record: nothing to apply, nothing to put back.
  const SavedPriority saved = hasRecord ? ApplyCallPriority(&record, descriptor.staticAttributes) : SavedPriority{};
  // Does nothing when no priority was changed, so it can be called on any exit.
  const auto restore = [&]() noexcept {
    if (saved.changed != 0) RestoreCallPriority(saved);
  };
  // From here on, error exits must go through fail. A plain return would leave the thread running
  // at the caller's priority.
  const auto fail = [&](result_t code) noexcept {
    restore();
    return code;
  };
  const auto traceCode = [&](const char* text, result_t code) noexcept {
    UVO_TRACE(tracer, trace::LevelDebug, text << Code(code) << CallDetails{descriptor});
  };

  MarshallingContext context{registry.get(), allocator_.get(), tracer, metaInfo_.get(), NullFlags{}, NullPointers()};
  // The flag word exists only on connections with null pointers, and it comes ahead of the
  // arguments in the reader.
  if (context.nullPointers) {
    result = ReadNullFlags(reader, &context.nullFlags);
    if (UVO_FAILED(result)) {
      UVO_TRACE(tracer, trace::LevelError,
                "UVO remoting, InvokeAbstractedMethod6: Failed to read the array of null argument flags, errCode = "
                    << Code(result) << CallDetails{descriptor});
      return fail(eRemoteCallFailed);
    }
  }

  const SerializationBlock block{allocator_.get(), serializer_.get(), serializationService_.get()};
  // The argument objects report codes; a throw from them counts as a failed step.
  result = Guarded([&] { return call.DeserializeFromRope(block, reader); });
  if (UVO_FAILED(result)) {
    traceCode("UVO remoting, InvokeAbstractedMethod6: Failed to deserialize input arguments, errCode = ", result);
    return fail(eRemoteCallFailed);
  }
  // Leftover bytes mean that the two sides disagree about the argument list. The call is refused
  // before the target sees it: 12 bytes of data with 8 consumed leaves 4 and ends here.
  if (reader.Remaining() != 0) {
    UVO_TRACE(tracer, trace::LevelDebug,
              "UVO remoting, InvokeAbstractedMethod6: Deserialization of input arguments consumed "
                  << reader.Position() << " bytes, while data size is " << reader.Total() << " bytes"
                  << CallDetails{descriptor});
    return fail(eRemoteInvalidData);
  }
  result = Guarded([&] { return call.Demarshal(context); });
  if (UVO_FAILED(result)) {
    traceCode("UVO remoting, InvokeAbstractedMethod6: Failed to demarshal input arguments, errCode = ", result);
    return fail(eRemoteCallFailed);
  }

  bool thrown = false;
  // Guarded is not used here because a throw must be told apart from a returned code. The target's
  // own code is dropped at this point, so a method that merely fails still gets its outputs
  // marshalled and a reply built.
  try {
    static_cast<void>(call.Invoke(target));
  } catch (...) {
    thrown = true;
  }
  if (thrown) {
    UVO_TRACE(tracer, trace::LevelDebug,
              "UVO remoting, InvokeAbstractedMethod6: Invoked method has thrown an exception"
                  << CallDetails{descriptor});
    return fail(eRemoteCallFailed);
  }

  // The flags still describe the input pointers. They are cleared so that the word sent back holds
  // only what Marshal records for the outputs.
  context.nullFlags = NullFlags{};
  result = Guarded([&] { return call.Marshal(context); });
  if (UVO_FAILED(result)) {
    traceCode("UVO remoting, InvokeAbstractedMethod6: Failed to marshal output arguments, errCode = ", result);
    return fail(eRemoteInvalidData);
  }
  result = Guarded([&] { return call.SerializeToRope(block, reply); });
  if (UVO_FAILED(result)) {
    traceCode("UVO remoting, InvokeAbstractedMethod6: Failed to serialize output arguments, errCode = ", result);
    return fail(eRemoteInvalidData);
  }
  if (context.nullPointers) {
    // The word is appended after the serialized outputs and copied into the reply, so the local
    // array may go out of scope.
    std::uint8_t word[4];
    StoreLittleEndian32(word, context.nullFlags.word);
    result = reply.AppendCopy(word, 4, stream_ids::RequestData);
    if (UVO_FAILED(result)) {
      traceCode(
          "UVO remoting, InvokeAbstractedMethod6: Failed to append a collection of null flags to the serialized "
          "out-arguments, errCode = ",
          result);
      return fail(eRemoteInvalidData);
    }
  }
  restore();
  return sOk;
}

// Asks the target for the interface id in the request and registers what it returns. The reply is
// the 12-byte form written by FillHandleReply.
result_t AbstractStub6::InvokeSpecialMethod4(const MethodDescriptor& descriptor, const rope_v1::ChunkNode* request,
                                             OutPacket& reply, IConnection* connection, IObject* target) noexcept {
  if (connection == nullptr) return eInvalidArgument;
  ITracer* tracer = tracer_.get();
  if ((descriptor.methodId & kMethodIndexMask) != kQueryInterfaceMethod) {
    UVO_TRACE(tracer, trace::LevelDebug,
              "UVO remoting, InvokeSpecialMethod4: Unknown method id" << ". methodId = " << descriptor.methodId
                                                                       << ", interface = " << descriptor.interfaceId);
    return eMethodNotFound;
  }

  auto* bytes = static_cast<std::uint8_t*>(reply.Allocate(kHandleReplySize));
  if (bytes == nullptr) return eOutOfMemory;
  // The reply is linked with a failure code and handle 0 before the request is examined, so error
  // exits below leave a complete reply in place. The last step overwrites the same bytes, which
  // works because the leaf points at them.
  FillHandleReply(bytes, static_cast<std::uint32_t>(eRemoteCallFailed), 0);
  result_t result = AddReplyLeaf(reply, bytes, kHandleReplySize);
  if (UVO_FAILED(result)) return result;

  SequentialRopeStreamReader reader;
  result = reader.Assign(request, stream_ids::RequestData);
  if (UVO_FAILED(result)) return result;
  // Four bytes are needed for the interface id; anything after them is not looked at.
  if (reader.Remaining() < 4) {
    UVO_TRACE(tracer, trace::LevelDebug,
              "UVO remoting, InvokeSpecialMethod4: invalid size of request data = "
                  << reader.Remaining() << ". methodId = " << descriptor.methodId
                  << ", interface = " << descriptor.interfaceId);
    return eRemoteCallFailed;
  }
  std::uint32_t iid = 0;
  result = reader.ReadU32(&iid);
  if (UVO_FAILED(result)) return result;

  iface_ptr_t<IStubRegistry> registry;
  result = connection->QueryInterface(IStubRegistry::Iid, registry.put_void());
  if (UVO_FAILED(result)) return result;
  {
    // The pointer is dropped at once. The query only makes sure that the connection offers this
    // interface, and a connection without it gets no handle.
    iface_ptr_t<IStubHostConnection> host;
    result = connection->QueryInterface(IStubHostConnection::Iid, host.put_void());
    if (UVO_FAILED(result)) return result;
  }

  iface_ptr_t<IObject> facet;
  // A null target is treated like one that lacks the interface, so both take the same traced exit.
  result = target == nullptr ? eNoInterface : target->QueryInterface(iid, facet.put_void());
  if (UVO_FAILED(result)) {
    UVO_TRACE(tracer, trace::LevelDebug,
              "UVO remoting, InvokeSpecialMethod4: QueryInterface(" << iid << ") failed with errCode = " << Code(result)
                                                                     << ". methodId = " << descriptor.methodId
                                                                     << ", interface = " << descriptor.interfaceId);
    return result;
  }
  RemoteHandle handle = 0;
  result = registry->RegisterStub(iid, facet.get(), &handle);
  if (UVO_FAILED(result)) {
    UVO_TRACE(tracer, trace::LevelDebug,
              "UVO remoting, InvokeSpecialMethod4: Cannot create stub handle for the requested interface "
                  << iid << ", errCode = " << Code(result) << ". methodId = " << descriptor.methodId
                  << ", interface = " << descriptor.interfaceId);
    return result;
  }
  FillHandleReply(bytes, static_cast<std::uint32_t>(result), handle);
  return sOk;
}

// Answers the get-interface method itself and passes other ids to InvokeSpecialMethod4, which
// accepts only the query-interface method.
result_t ServiceLocatorStub::Dispatch(MethodDescriptor& descriptor, const rope_v1::ChunkNode* request,
                                      OutPacket& reply, IConnection* connection) noexcept {
  if (connection == nullptr) return eInvalidArgument;
  iface_ptr_t<IStubRegistry> registry;
  result_t result = connection->QueryInterface(IStubRegistry::Iid, registry.put_void());
  if (UVO_FAILED(result)) return result;
  if ((descriptor.methodId & kMethodIndexMask) != kGetInterfaceMethod)
    return InvokeSpecialMethod4(descriptor, request, reply, connection, Target());

  types::byte_vector_t data;
  result = ReadStreamToVector(request, stream_ids::RequestData, data);
  if (UVO_FAILED(result)) return result;
  if (data.size() != kGetInterfaceRequestSize) {
    UVO_TRACE(Tracer(), trace::LevelWarning,
              "UVO remoting: GetInterface request length is incorrect. Received "
                  << data.size() << " bytes of " << kGetInterfaceRequestSize << "expected.");
    return eRemoteInvalidData;
  }
  std::uint32_t words[2];
  // Copying avoids reading 32-bit values through a byte pointer that may not be aligned. The bytes
  // 05 00 00 00 01 00 00 00 give interface id 5 and parameter 1.
  std::memcpy(words, data.data(), sizeof(words));
  const iid_t iid = static_cast<iid_t>(words[0]);
  const std::uint32_t parameter = words[1];

  iface_ptr_t<IObject> object;
  // The locator's code travels inside the reply. If it fails, this method still returns success,
  // with that code and handle 0 in the reply.
  const result_t found = Target()->GetInterface(iid, parameter, object.put_void());
  RemoteHandle handle = 0;
  // Registration needs exactly sOk and an object. Other success codes, or sOk with a null object,
  // are reported with handle 0.
  if (found == sOk && object != nullptr) {
    result = registry->RegisterStub(iid, object.get(), &handle);
    object.reset();
    if (UVO_FAILED(result)) {
      UVO_TRACE(Tracer(), trace::LevelWarning,
                "Failed to register stub, res = " << Code(result) << ", " << "iid:" << text::MakeHexField(iid));
      return result;
    }
  } else {
    // A locator that fails yet hands out an object must not leak it.
    object.reset();
  }

  auto* bytes = static_cast<std::uint8_t*>(reply.Allocate(kHandleReplySize));
  if (bytes == nullptr) return eOutOfMemory;
  FillHandleReply(bytes, static_cast<std::uint32_t>(found), handle);
  return AddReplyLeaf(reply, bytes, kHandleReplySize);
}

}  // namespace uvo::remoting
