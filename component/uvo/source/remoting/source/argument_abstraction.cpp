/*
 * Carries call arguments between the tuple that holds them and their serialized form, in flat
 * buffers or in ropes. ArgumentList describes the tuple twice, once whole and once cut before the
 * last item that carries a value, and the rope paths use the cut form to lend a large final byte
 * block or to take it where it lies. When that shortcut does not apply, the whole list goes
 * through the block's serializer. The helpers after that turn objects into handles and back,
 * create structures named by the peer and check sizes, null pointers and in-out ranges. They
 * report refusals through the context's tracer and answer with a result code.
 */
#include <component/uvo/util/rtl_impl/remote/argument_abstraction.h>

#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/serialization/binary_stream.h>
#include <component/uvo/trace/trace_stream.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace uvo::remoting::detail {

namespace {

// Closes the field tables built here. A walk over fields has no count to go by and stops at this
// entry.
constexpr SerFieldDescriptor kEndField{0, nullptr, ser::kFlagsEnd, 0, 0, nullptr, nullptr, nullptr, 0};
// Bounds the recursion below, so that descriptors whose base parts refer back to one another end
// in false instead of exhausting the stack.
constexpr int kMaxBaseDepth = 64;

// Searches depth first through the base parts. If C has base B and B has base A, looking for A
// from C compares C at depth 0, follows the field of type B, and finds A as the type of B's base
// field at depth 1.
bool IsBasedOn(const SerObjDescriptor* descriptor, std::uint32_t serializationId, IMetaInfoProvider* metaInfo,
               int depth) noexcept {
  // A base whose descriptor could not be found arrives here as null and counts as no match, so the
  // caller goes on to its next base part.
  if (descriptor == nullptr) return false;
  if (descriptor->serializationId == serializationId) return true;
  if (depth >= kMaxBaseDepth) return false;
  for (const SerFieldDescriptor* field = descriptor->fields; field != nullptr && !field->IsEnd(); ++field) {
    // An ordinary member of the wanted type does not make a structure based on it; fields other
    // than base parts are passed over.
    if ((SerializerBase::EffectiveFlags(*field) & ser::kCompositeMask) != ser::kCompositeBasePart) continue;
    // The field already names its type, so a direct base matches even when no descriptor can be
    // found for it.
    if (field->type == serializationId) return true;
    const SerObjDescriptor* base = nullptr;
    if (const SerFieldTypeInfo* info = field->TypeInfo()) base = info->Descriptor();
    // The provider is asked when the field brings no descriptor of its own. A failed lookup puts
    // base back to null, whatever the provider left there.
    if (base == nullptr && metaInfo != nullptr && UVO_FAILED(metaInfo->GetMetaInfo(field->type, &base))) base = nullptr;
    if (IsBasedOn(base, serializationId, metaInfo, depth + 1)) return true;
  }
  return false;
}

}  // namespace

// Describes the tuple as a structure with unnamed fields. The result points into this object, as
// does its field table, so it lasts no longer than this object and a second Build overwrites it.
// Items are taken up to the first null type, at most kMaxArgumentFields of them.
const SerObjDescriptor* ArgumentsAbstractionSerializationInfo::Build(const ArgumentItem* items) noexcept {
  header_ = SerObjDescriptor{0, nullptr, 0, fields_, nullptr};
  std::uint32_t n = 0;
  for (; n < kMaxArgumentFields && items[n].type != nullptr; ++n) {
    const ArgumentType& type = *items[n].type;
    // The offset comes from the item, the rest from its type: one ArgumentType can serve several
    // places in the tuple.
    fields_[n] = SerFieldDescriptor{type.type, "", type.flags, items[n].offset, type.size, nullptr, nullptr,
                                    type.extra, 0};
  }
  // Here n can equal kMaxArgumentFields, so the table needs one slot more than the largest number
  // of fields.
  fields_[n] = kEndField;
  return &header_;
}

// Copies the items and prepares both descriptors. For the items {integer, bytes, no value},
// lastCarried_ becomes 1: the whole descriptor has three fields, the head descriptor just the
// integer.
ArgumentList::ArgumentList(const ArgumentItem* items) noexcept {
  std::uint32_t n = 0;
  for (; n < kMaxArgumentFields && items[n].type != nullptr; ++n) {
    items_[n] = items[n];
    // Items without a value put nothing after the block, so they do not stop an earlier item from
    // being the last one carried.
    if (items[n].type->type != ser::kTypeNoValue) lastCarried_ = static_cast<std::int32_t>(n);
  }
  items_[n] = ArgumentItem{nullptr, 0};
  descriptor_ = info_.Build(items_);
  // A local array is enough, because Build copies what it needs into the field table of headInfo_.
  ArgumentItem head[kMaxArgumentFields + 1];
  // A negative lastCarried_ means that no item carries a value; the head then covers the same
  // items as the whole list.
  const std::uint32_t headCount = lastCarried_ < 0 ? n : static_cast<std::uint32_t>(lastCarried_);
  std::copy(items_, items_ + headCount, head);
  head[headCount] = ArgumentItem{nullptr, 0};
  headDescriptor_ = headInfo_.Build(head);
  static_cast<void>(DeclareFixedDescriptor(descriptor_));
  static_cast<void>(DeclareFixedDescriptor(headDescriptor_));
}

// The buffer and size are passed on as in-out values, so what the serializer sets there reaches
// the caller directly.
result_t UseSerObjDescriptor::SerializeToBuffer(const ArgumentList& list, const void* data,
                                                const SerializationBlock& block, const SerializedBuffer& out) noexcept {
  if (block.serializer == nullptr || out.buffer == nullptr || out.size == nullptr) return eInvalidArgument;
  return block.serializer->Serialize(data, list.Descriptor(), out.allocator, out.buffer, out.size);
}

namespace {

// Blocks from this size on travel from where they lie; smaller ones are cheaper to copy than to
// link as a chunk of their own.
constexpr std::uint32_t kLentBlockMinimum = 1024;

// The bytes of a block item as the serializer would write them: a byte range or byte vector
// reached through the element's pointer. False for every other item.
bool BlockOf(const ArgumentItem& item, const void* data, const std::uint8_t** first, std::uint64_t* size) noexcept {
  // The tuple holds a pointer to the block at the item's offset, not the block itself, hence the
  // two levels of indirection.
  const ArgumentType& type = *item.type;
  const void* const* at = reinterpret_cast<const void* const*>(static_cast<const char*>(data) + item.offset);
  // Compared by address: another type object with equal contents is not taken for a byte range
  // here.
  if (&type == &arg::kByteRangeType) {
    const auto* range = static_cast<const types::byte_range_t*>(*at);
    // A null or reversed range is left to the ordinary serializer path. This test also keeps the
    // subtraction below from wrapping to a huge unsigned size.
    if (range == nullptr || range->end < range->begin) return false;
    *first = range->begin;
    *size = static_cast<std::uint64_t>(range->end - range->begin);
    return true;
  }
  // The flags must match exactly. A further flag or extra data could change what the serializer
  // writes, and such an item then goes the ordinary way.
  if (type.type == ser::kTypeByte && type.flags == (ser::kFlagVector | ser::kFlagPointer) && type.extra == nullptr) {
    const auto* bytes = static_cast<const types::byte_vector_t*>(*at);
    if (bytes == nullptr) return false;
    *first = bytes->data();
    *size = bytes->size();
    return true;
  }
  return false;
}

// The serializer's bytes of the whole list (or of `items` cut short) into `out`: in place when
// they fit the stack, else counted and written straight into a packet block of their exact size,
// so that they are copied once. `tail` (count bytes) is appended to the same chunk.
result_t SerializeWhole(const uvo::detail::DescribedObjectPtr& arguments, const SerializationBlock& block,
                        OutPacket& out, const std::uint8_t* tail, std::uint32_t tailSize) noexcept {
  std::uint8_t local[8192];
  std::uint8_t* buffer = local;
  // Room for the tail is held back from the serializer. With a tail of 3 bytes it gets 8189, so
  // the tail still fits behind the longest result.
  std::uint32_t size = sizeof(local) - tailSize;
  const result_t fitted = block.serializer->Serialize(&arguments, nullptr, &buffer, &size, 0);
  if (UVO_SUCCEEDED(fitted)) {
    // The result must lie in the buffer that was offered, since the copy below reads from local.
    if (buffer != local) return eUnexpected;
    if (tailSize != 0) std::memcpy(local + size, tail, tailSize);
    return out.AppendCopy(local, size + tailSize, stream_ids::RequestData);
  }
  // A lack of room is the one failure that the second attempt can cure; other errors go straight
  // to the caller.
  if (fitted != eBufferTooSmall) return fitted;
  // The count's header carries the option bit, its size does not depend on it.
  buffer = nullptr;
  size = 0;
  // Counting is expected to end in eBufferTooSmall with the needed size left in size. A success
  // would give no count to rely on and is answered with eUnexpected.
  const result_t counted = block.serializer->Serialize(&arguments, nullptr, &buffer, &size, binary_options::CountOnly);
  if (counted != eBufferTooSmall) return UVO_FAILED(counted) ? counted : eUnexpected;
  // Compares before adding, because the sum could wrap in 32 bits: with size 0xFFFFFFFE there is
  // room for 1 more byte, and a tail of 3 is refused.
  if (tailSize > 0xFFFFFFFFu - size) return eOutOfMemory;
  auto* target = static_cast<std::uint8_t*>(out.AddBlankNode(size + tailSize, stream_ids::RequestData));
  if (target == nullptr) return eOutOfMemory;
  buffer = target;
  const std::uint32_t needed = size;
  // On entry size is the exact count, without the tail, so the serializer cannot run into the
  // bytes kept for the tail.
  const result_t written = block.serializer->Serialize(&arguments, nullptr, &buffer, &size, 0);
  if (UVO_FAILED(written)) return written;
  // Both passes walk the same values.
  if (buffer != target || size != needed) return eUnexpected;
  if (tailSize != 0) std::memcpy(target + size, tail, tailSize);
  return sOk;
}

}  // namespace

// With lendBlocks set, the packet may refer to the caller's memory, which must then stay in place
// and unchanged until the packet is done with. A final block of 5000 bytes is lent this way, while
// one of 200 bytes is copied with the other fields.
result_t UseSerObjDescriptor::SerializeToRope(const ArgumentList& list, const void* data,
                                              const SerializationBlock& block, OutPacket& out,
                                              bool lendBlocks) noexcept {
  if (block.serializer == nullptr || block.allocator == nullptr) return eInvalidArgument;
  std::uint32_t index = 0;
  const ArgumentItem* last = lendBlocks ? list.LastCarried(&index) : nullptr;
  const std::uint8_t* first = nullptr;
  std::uint64_t size = 0;
  // The upper limit is there because a rope chunk's size is passed as 32 bits; the cast below
  // would cut a larger one short.
  if (last != nullptr && BlockOf(*last, data, &first, &size) && size >= kLentBlockMinimum && size <= 0xFFFFFFFFu) {
    // The fields before the block, then the block's count (written as the serializer writes a
    // byte block's), then its bytes where they lie: the same bytes as one serialized record.
    const uvo::detail::DescribedObjectPtr arguments(const_cast<void*>(data), list.HeadDescriptor());
    std::uint8_t count[serialization::BinaryOutputBuffer::kMaxVarUInt64];
    const std::uint32_t countSize = serialization::stream_detail::EncodeVarUInt(size, count);
    // The head descriptor leaves out the block, so its count goes along as the tail and ends the
    // same chunk. The lent bytes must be appended right after it to keep the order of the record.
    const result_t written = SerializeWhole(arguments, block, out, count, countSize);
    if (UVO_FAILED(written)) return written;
    return out.AppendReference(first, static_cast<std::uint32_t>(size), stream_ids::RequestData);
  }
  const uvo::detail::DescribedObjectPtr arguments(const_cast<void*>(data), list.Descriptor());
  return SerializeWhole(arguments, block, out, nullptr, 0);
}

namespace {

// Serves both the whole list and its head, with the same options. The callers set *consumed to the
// length of the range beforehand, and the serializer replaces it.
result_t DeserializeDescribed(const SerObjDescriptor* descriptor, void* data, const SerializationBlock& block,
                              const BinaryInput& range, std::uint32_t* consumed) noexcept {
  if (block.serializer == nullptr) return eInvalidArgument;
  // Refers to the tuple without owning it.
  uvo::detail::DescribedObjectPtr target(data, descriptor);
  return block.serializer->Deserialize(&range, &target, consumed, kArgumentDeserializeOptions);
}

}  // namespace

result_t UseSerObjDescriptor::DeserializeFromBuffer(const ArgumentList& list, void* data,
                                                    const SerializationBlock& block, const BinaryInput& range,
                                                    std::uint32_t* consumed) noexcept {
  return DeserializeDescribed(list.Descriptor(), data, block, range, consumed);
}

namespace {

// Reads the list up to a ReceivedBytes item that ends it, then takes that item's bytes where they
// lie in `range`. False when the list has no such item or the bytes do not read as a block: the
// caller then reads the whole list the ordinary way, which also sets every field read here.
bool ReadBlockInPlace(const ArgumentList& list, void* data, const SerializationBlock& block, const BinaryInput& range,
                      std::uint32_t* consumed) noexcept {
  std::uint32_t index = 0;
  const ArgumentItem* last = list.LastCarried(&index);
  // Just this item type can hold a view of foreign memory; an ordinary byte vector has to be
  // filled by the serializer.
  if (last == nullptr || last->type != &arg::kReceivedBytesType) return false;
  // Starts as the length of the range and becomes the number of bytes the head took, which is
  // where the block's count begins.
  auto read = static_cast<std::uint32_t>(range.end - range.begin);
  if (UVO_FAILED(DeserializeDescribed(list.HeadDescriptor(), data, block, range, &read))) return false;
  serialization::BinaryInputRange rest(range.begin + read, static_cast<std::uint32_t>(range.end - range.begin) - read);
  std::uint32_t count = 0;
  // If nothing follows the head, there is no count to read and the whole-list read decides what
  // that means.
  if (rest.Remaining() == 0 || UVO_FAILED(rest.ReadByteCount(count))) return false;
  auto& received = *reinterpret_cast<arg::ReceivedBytes*>(static_cast<char*>(data) + last->offset);
  // The view aliases the received chunk without a copy, so it is valid no longer than that chunk.
  // If the head took 8 bytes and a 2-byte count says 5000, the view starts at offset 10 and 5010
  // bytes are consumed.
  auto* bytes = const_cast<std::uint8_t*>(rest.Current());
  received.view = types::byte_range_t{bytes, bytes + count};
  received.inPlace = true;
  *consumed = read + rest.Position() + count;
  return true;
}

}  // namespace

// Reads one list from the reader's position and moves the reader behind it after a successful
// read, so that a further read continues there. The bytes are read in place when they lie in one
// chunk and from a joined copy otherwise.
result_t UseSerObjDescriptor::DeserializeFromRope(const ArgumentList& list, void* data,
                                                  const SerializationBlock& block,
                                                  SequentialRopeStreamReader& reader) noexcept {
  if (block.serializer == nullptr) return eInvalidArgument;
  const std::uint64_t remaining = reader.Remaining();
  // Checked before the narrowing below, since ranges and consumed counts are 32 bits wide here.
  if (remaining > std::numeric_limits<std::uint32_t>::max()) return eInvalidSize;
  auto consumed = static_cast<std::uint32_t>(remaining);
  const unsigned char* first = nullptr;
  const unsigned char* second = nullptr;
  if (reader.RemainingInOneChunk(&first, &second)) {
    const BinaryInput range{first, second};
    if (remaining != 0 && ReadBlockInPlace(list, data, block, range, &consumed)) return reader.Skip(consumed);
    const result_t read = DeserializeFromBuffer(list, data, block, range, &consumed);
    if (UVO_FAILED(read)) return read;
    // Bounded by what is left, so a larger count from the serializer cannot carry the reader past
    // its end.
    return reader.Skip(consumed < remaining ? consumed : remaining);
  }
  // A reply that spans chunks is copied here; the allocation failure of that copy is the one
  // failure of its own this step has. Nothing read from the copy may outlive it.
  types::byte_vector_t scratch{abi_v1_allocator(block.allocator)};
  const result_t placed = reader.GetRemainingRange(scratch, &first, &second);
  if (UVO_FAILED(placed)) return placed;
  // The in-place read is not tried on this path: its view would point into scratch, which ends
  // with this function.
  const result_t read = DeserializeFromBuffer(list, data, block, BinaryInput{first, second}, &consumed);
  if (UVO_FAILED(read)) return read;
  return reader.Skip(consumed < remaining ? consumed : remaining);
}

// A null object needs no registry, so it can be passed even where none is set; its handle stays 0.
result_t MarshalObjectHelper(iid_t iid, IObject* object, std::uint64_t* handle, MarshallingContext& context) noexcept {
  *handle = 0;
  if (object == nullptr) return sOk;
  if (context.stubRegistry == nullptr) return eNotInitialized;
  const result_t marshalled = context.stubRegistry->MarshalObject(iid, object, handle);
  if (UVO_SUCCEEDED(marshalled)) return marshalled;
  // The registry's own code is returned unchanged; the trace adds which object and interface it
  // concerned.
  UVO_TRACE(context.tracer, trace::LevelError,
            "UVO_remoting: Unable to marshal an object @" << static_cast<const void*>(object) << " with iid " << iid
                                                          << " by value");
  return marshalled;
}

// The counterpart of MarshalObjectHelper: handle 0 gives a null object and success. After a
// failure *object is null, whatever the registry wrote there.
result_t UnmarshalObjectHelper(iid_t iid, std::uint64_t handle, IObject** object,
                               MarshallingContext& context) noexcept {
  *object = nullptr;
  if (handle == 0) return sOk;
  if (context.stubRegistry == nullptr) return eNotInitialized;
  // The handle goes as two words, low first: 0x0000000200000001 is passed as 1 and 2. The registry
  // writes a pointer for interface iid, so the caller must use *object as that interface.
  const result_t made = context.stubRegistry->UnmarshalObject(HandleLow(handle), HandleHigh(handle), iid,
                                                              reinterpret_cast<void**>(object));
  if (UVO_SUCCEEDED(made)) return made;
  *object = nullptr;
  UVO_TRACE(context.tracer, trace::LevelError,
            "UVO remoting: Unable to re-create an object with iid " << iid << " for handle " << HandleText{handle}
                                                                    << " by value");
  return made;
}

// A structure counts as based on itself, because the first comparison is with the descriptor's own
// id.
bool IsStructureBasedOn(const SerObjDescriptor* descriptor, std::uint32_t serializationId,
                        IMetaInfoProvider* metaInfo) noexcept {
  return IsBasedOn(descriptor, serializationId, metaInfo, 0);
}

// Replaces the content of holder by a new, unfilled instance of the type the peer named. The
// holder keeps its old content on failure, because it is touched just for id 0 and after the new
// instance exists.
result_t CreateStructureBySerId(std::uint32_t declaredId, std::uint32_t serializationId,
                                uvo::detail::DescribedObjectPtr& holder, MarshallingContext& context) noexcept {
  // Id 0 stands for a null structure: the holder ends up empty and no metainfo is needed.
  if (serializationId == 0) {
    holder.Destroy();
    return sOk;
  }
  if (context.metaInfo == nullptr) return eNotInitialized;
  const SerObjDescriptor* descriptor = nullptr;
  const result_t found = context.metaInfo->GetMetaInfo(serializationId, &descriptor);
  if (UVO_FAILED(found)) {
    UVO_TRACE(context.tracer, trace::LevelError,
              "UVO remoting: no metainfo for serid " << trace::hex << serializationId);
    return found;
  }
  // The helper is what creates the instance, so a descriptor without one is of no use here even if
  // the lookup succeeded.
  if (descriptor == nullptr || descriptor->helper == nullptr) {
    UVO_TRACE(context.tracer, trace::LevelError,
              "UVO remoting: metainfo provider failed to return a valid descriptor for serid " << trace::hex
                                                                                                << serializationId);
    return eUnexpected;
  }
  // The peer names the type: only the declared structure and those based on it may be made.
  if (!IsStructureBasedOn(descriptor, declaredId, context.metaInfo)) {
    // With declared id 0x10, a received 0x20 passes if one of its base parts has type 0x10, while
    // an unrelated 0x30 ends here before an instance is made.
    UVO_TRACE(context.tracer, trace::LevelError,
              "UVO remoting: serid " << trace::hex << serializationId << " is not a structure of serid "
                                     << declaredId);
    return eInvalidType;
  }
  void* instance = nullptr;
  // An exception leaving this noexcept function would end the process, so a throw is treated like
  // a null result.
  try {
    instance = descriptor->helper->Create(nullptr, context.allocator);
  } catch (...) {
    instance = nullptr;
  }
  if (instance == nullptr) {
    UVO_TRACE(context.tracer, trace::LevelError,
              "UVO remoting: cannot create an instance of the structure with serid " << trace::hex
                                                                                      << serializationId);
    return eOutOfMemory;
  }
  holder.Destroy();
  // The holder gets the allocator that the instance was created with, along with the descriptor
  // that describes it.
  holder.Assign(instance, descriptor, context.allocator);
  return sOk;
}

// The limit is tested before memory is requested, so an excessive count costs no allocation. A
// count equal to kMaxReceivedVectorSize is still accepted; a larger one and a failed resize end in
// the same trace and code.
result_t ResizeReceivedVector(std::uint32_t count, types::byte_vector_t& vector, MarshallingContext& context) noexcept {
  if (count <= kMaxReceivedVectorSize) {
    try {
      vector.resize(count);
      return sOk;
    } catch (...) {
      // Traced and answered below.
    }
  }
  UVO_TRACE(context.tracer, trace::LevelError, "UVO remoting: Cannot allocate " << count << " elements of a vector");
  return eOutOfMemory;
}

// Tests nothing itself: the caller has already found the null pointer, and the answer is a failure
// in each case.
result_t RefuseNullInput(MarshallingContext& context) noexcept {
  UVO_TRACE(context.tracer, trace::LevelError,
            "UVO remoting: Passing a nullptr pointer is not supported on the given connection.");
  return eNotSupported;
}

// Fails in one case out of four: the pointer is null and the connection does not carry null
// pointers.
result_t CheckReturnedPointer(bool present, MarshallingContext& context) noexcept {
  if (present || context.nullPointers) return sOk;
  UVO_TRACE(context.tracer, trace::LevelError,
            "UVO remoting: Returning a nullptr pointer is not supported on the given connection.");
  return eNotSupported;
}

// Compares the range handed to a method with what the method left in it. Of 100 bytes handed over
// it may leave 40, or none, but not 101, and the start must not move.
result_t CheckInOutRange(const types::byte_range_t& handed, const types::byte_range_t& left,
                         MarshallingContext& context) noexcept {
  if (left.begin != handed.begin) {
    UVO_TRACE(context.tracer, trace::LevelError,
              "UVO remoting: An in-out parameter of the range_t<> type must not be modified to point to another "
              "storage.");
    return eNotMatched;
  }
  // The reversed case is tested first, because the size of such a range means nothing. The starts
  // are equal by now, so comparing sizes compares the ends.
  if (left.end < left.begin || left.size() > handed.size()) {
    UVO_TRACE(context.tracer, trace::LevelError,
              "UVO remoting: An in-out parameter of the range_t<> type must not be resized beyond its original "
              "size.");
    return eInvalidSize;
  }
  return sOk;
}

}  // namespace uvo::remoting::detail
