#include <component/uvo/serialization/engine/stream_reader.h>

#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/serialization/engine/lifecycle.h>
#include <component/uvo/serialization/engine/stream_writer.h>
#include <component/uvo/serialization/engine/walk_error.h>
#include <component/uvo/types/basic_string.h>

#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace uvo::serialization::engine {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// One decoded code point and the bytes it took.
struct DecodedPoint {
  char32_t codePoint;
  std::uint32_t length;
};

constexpr std::uint32_t SequenceLength(std::uint8_t lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 0;  // a continuation byte or 0xF8-0xFF
}

DecodedPoint DecodeNext(const std::uint8_t* text, std::uint32_t remaining) noexcept {
  const std::uint8_t lead = text[0];
  const std::uint32_t length = SequenceLength(lead);
  if (length == 1) return {lead, 1};
  if (length == 0) return {kReplacementCharacter, 1};
  const std::uint32_t available = length < remaining ? length : remaining;
  char32_t codePoint = lead & (0x7F >> length);
  for (std::uint32_t i = 1; i < available; ++i) {
    if ((text[i] & 0xC0) != 0x80) return {kReplacementCharacter, i};
    codePoint = (codePoint << 6) | (text[i] & 0x3F);
  }
  if (available < length) return {kReplacementCharacter, available};
  return {codePoint, length};
}

template <class Visit>
void ForEachCodePoint(const char* text, std::uint32_t count, Visit&& visit) noexcept {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  std::uint32_t offset = 0;
  while (offset < count) {
    const DecodedPoint point = DecodeNext(bytes + offset, count - offset);
    visit(point.codePoint);
    offset += point.length;
  }
}

}  // namespace

StreamReader::StreamReader(IIO* stream) noexcept : stream_(stream) {
  Resync();
}

void StreamReader::Resync() noexcept {
  remaining_ = kUnknownRemaining;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  if (stream_ != nullptr && UVO_SUCCEEDED(stream_->GetSize(&size)) && UVO_SUCCEEDED(stream_->GetPosition(&position)))
    remaining_ = position < size ? size - position : 0;
}

result_t StreamReader::ReadBytes(void* buffer, std::uint32_t count) noexcept {
  if (count > remaining_) return eBufferTooSmall;
  auto* target = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    std::uint32_t read = 0;
    const result_t result = stream_->Read(target, count, &read);
    if (UVO_FAILED(result)) return result;
    if (read == 0) return eBufferTooSmall;
    if (read > count) return eUnexpected;
    target += read;
    count -= read;
    if (remaining_ != kUnknownRemaining) remaining_ -= read;
  }
  return sOk;
}

result_t StreamReader::ReadUInt16(std::uint16_t& value) noexcept {
  std::uint8_t bytes[2];
  const result_t result = ReadBytes(bytes, sizeof(bytes));
  if (UVO_FAILED(result)) return result;
  value = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  return sOk;
}

result_t StreamReader::ReadVarUInt64(std::uint64_t& value) noexcept {
  // No length limit: the groups beyond 64 bits shift out.
  std::uint64_t accumulated = 0;
  for (;;) {
    std::uint8_t byte = 0;
    const result_t result = ReadByte(byte);
    if (UVO_FAILED(result)) return result;
    accumulated = (accumulated << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) {
      value = accumulated;
      return sOk;
    }
  }
}

result_t StreamReader::ReadVarUInt32(std::uint32_t& value) noexcept {
  std::uint64_t wide = 0;
  const result_t result = ReadVarUInt64(wide);
  if (UVO_SUCCEEDED(result)) value = static_cast<std::uint32_t>(wide);
  return result;
}

result_t StreamReader::ReadCount(std::uint32_t& count, std::uint32_t minBytesPerItem) noexcept {
  std::uint64_t wide = 0;
  const result_t result = ReadVarUInt64(wide);
  if (UVO_FAILED(result)) return result;
  if (wide > std::numeric_limits<std::uint32_t>::max()) return eUnspecified;
  // At most 2^32 x 2^32: no overflow in 64 bits except at the very top, which no stream reaches.
  if (minBytesPerItem != 0 && remaining_ != kUnknownRemaining && wide > remaining_ / minBytesPerItem)
    return eBufferTooSmall;
  count = static_cast<std::uint32_t>(wide);
  return sOk;
}

result_t CheckedByteSize(std::uint32_t count, std::uint32_t elementSize, std::uint32_t& bytes) noexcept {
  const std::uint64_t wide = static_cast<std::uint64_t>(count) * elementSize;
  if (wide > std::numeric_limits<std::uint32_t>::max()) return eUnspecified;
  bytes = static_cast<std::uint32_t>(wide);
  return sOk;
}

std::uint32_t Utf8DecodedLength16(const char* text, std::uint32_t count) noexcept {
  std::uint32_t units = 0;
  ForEachCodePoint(text, count, [&units](char32_t codePoint) { units += codePoint > 0xFFFF ? 2 : 1; });
  return units;
}

std::uint32_t Utf8DecodedLength32(const char* text, std::uint32_t count) noexcept {
  std::uint32_t units = 0;
  ForEachCodePoint(text, count, [&units](char32_t) { ++units; });
  return units;
}

void DecodeUtf8(const char* text, std::uint32_t count, char16_t* target) noexcept {
  ForEachCodePoint(text, count, [&target](char32_t codePoint) {
    if (codePoint > 0xFFFF) {
      const char32_t offset = codePoint - 0x10000;
      *target++ = static_cast<char16_t>(0xD800 | (offset >> 10));
      *target++ = static_cast<char16_t>(0xDC00 | (offset & 0x3FF));
    } else {
      *target++ = static_cast<char16_t>(codePoint);
    }
  });
}

void DecodeUtf8(const char* text, std::uint32_t count, char32_t* target) noexcept {
  ForEachCodePoint(text, count, [&target](char32_t codePoint) { *target++ = codePoint; });
}

}  // namespace uvo::serialization::engine

// ---- allocation keeper ----

namespace uvo {

result_t SerAllocationKeeper::Keep(const TypeNode& node, void* value, void* referrer, std::uint32_t referrerBytes,
                                   std::uint32_t* index) noexcept {
  try {
    if (entries_.size() >= kMaxEntries) throw std::bad_alloc();
    entries_.push_back(Entry{node, value, referrer, referrerBytes});
  } catch (...) {
    serialization::engine::FreeValue(node, value);
    return eOutOfMemory;
  }
  ++live_;
  if (index != nullptr) *index = entries_.size() - 1;
  return sOk;
}

void* SerAllocationKeeper::Disown(std::uint32_t index) noexcept {
  Entry& entry = entries_[index];
  void* value = std::exchange(entry.value, nullptr);
  if (value != nullptr) --live_;
  return value;
}

void SerAllocationKeeper::ReleaseAll() noexcept {
  // All referrers first: some lie inside kept values.
  for (Entry& entry : entries_) {
    if (entry.value != nullptr && entry.referrer != nullptr) std::memset(entry.referrer, 0, entry.referrerBytes);
  }
  // Newest first: a later value may have been read into an earlier one.
  for (std::uint32_t i = entries_.size(); i > 0; --i) {
    Entry& entry = entries_[i - 1];
    if (entry.value != nullptr) serialization::engine::FreeValue(entry.node, entry.value);
  }
  entries_.clear();
  live_ = 0;
}

}  // namespace uvo

// ---- reading walk ----

namespace uvo::serialization::engine {

namespace {

constexpr std::uint32_t kMinBytesNestingLimit = 8;

constexpr std::uint8_t kString8Body[] = {static_cast<std::uint8_t>(Kind::kPrimitive), primitive::kString8};
constexpr std::uint8_t kString16Body[] = {static_cast<std::uint8_t>(Kind::kPrimitive), primitive::kString16};
constexpr std::uint8_t kString32Body[] = {static_cast<std::uint8_t>(Kind::kPrimitive), primitive::kString32};

// The node of a string object that keeps a text reference's characters.
template <class String>
TypeNode KeptStringNode(const std::uint8_t (&body)[2]) noexcept {
  return TypeNode{nullptr, static_cast<std::uint32_t>(sizeof(String)), 0, body, 2};
}

std::uint32_t SaturatingAdd(std::uint32_t a, std::uint32_t b) noexcept {
  return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

std::uint32_t MinPrimitiveBytes(std::uint8_t code) noexcept {
  switch (ClassifyPrimitive(code)) {
    case PrimitiveClass::kVoid:
    case PrimitiveClass::kUnknown:
      return 0;
    case PrimitiveClass::kScalar16:
      return 2;
    case PrimitiveClass::kBytes16:
      return 16;
    default:
      return 1;  // one byte, or a varint, a length or a type id
  }
}

std::uint32_t MinMemberBytes(TypeTable table, ByteCursor entries, std::uint32_t nesting) noexcept;

std::uint32_t MinStreamBytesAt(TypeNode node, std::uint32_t nesting) noexcept {
  if (nesting > kMinBytesNestingLimit || !ResolveNode(node)) return 0;
  switch (NodeKind(node)) {
    case Kind::kPrimitive:
      return MinPrimitiveBytes(PrimitiveCode(node));
    case Kind::kPointer:
    case Kind::kFixedArray:
    case Kind::kVector:
    case Kind::kOptional:
    case Kind::kSpan:
      return 1;  // the presence byte or the count
    case Kind::kMemberList:
      return MinMemberBytes(node.table, MemberListEntries(node), nesting + 1);
    case Kind::kStructWithDefaults: {
      const StructWithDefaults lists = DecodeStructWithDefaults(node);
      return SaturatingAdd(MinMemberBytes(node.table, lists.first, nesting + 1),
                           MinMemberBytes(node.table, lists.second, nesting + 1));
    }
    default:
      return 0;  // object references take what their handler writes
  }
}

std::uint32_t MinMemberBytes(TypeTable table, ByteCursor entries, std::uint32_t nesting) noexcept {
  std::uint32_t total = 0;
  MemberCursor members(table, entries);
  Member member{};
  while (members.Next(member)) total = SaturatingAdd(total, MinStreamBytesAt(member.node, nesting));
  return total;
}

bool IsByteBlock(const TypeNode& element) noexcept {
  return element.size == 1 && (element.flags & kNodeBitwiseCopy) != 0;
}

// One read: the stream with what remains of it, and how deep the walk is.
class ValueReader {
 public:
  explicit ValueReader(IIO* stream) noexcept : reader_(stream) {}

  result_t Read(TypeNode node, const SerWalkContext& context, void* value) {
    if (nesting_ >= kMaxReadNesting) return eUnspecified;
    ++nesting_;
    const result_t result = ReadResolved(node, context, value);
    --nesting_;
    return result;
  }

  // `count` elements from `first`, each as a child "[]" at depth 0.
  result_t ReadElements(const TypeNode& element, const SerWalkContext& context, void* first, std::uint32_t count) {
    if (count == 0) return sOk;
    if (IsByteBlock(element)) return reader_.ReadBytes(first, count);
    const SerPathElement path{kPathElement, context.path};
    const SerWalkContext child = context.Child(path, 0);
    auto* item = static_cast<std::uint8_t*>(first);
    for (std::uint32_t i = 0; i < count; ++i, item += element.size) {
      const result_t result = Read(element, child, item);
      if (UVO_FAILED(result)) return result;
    }
    return sOk;
  }

 private:
  result_t ReadResolved(TypeNode node, const SerWalkContext& context, void* value) {
    if (!ResolveNode(node)) return ReportUnknownType(context);
    switch (NodeKind(node)) {
      case Kind::kPrimitive:
        return ReadPrimitive(node, context, value);
      case Kind::kPointer:
        return ReadPointer(node, context, value);
      case Kind::kFixedArray:
        return ReadFixedArray(node, context, value);
      case Kind::kMemberList:
        return ReadMembers(node.table, MemberListEntries(node), context, value, false);
      case Kind::kStructWithDefaults: {
        const StructWithDefaults lists = DecodeStructWithDefaults(node);
        const result_t result = ReadMembers(node.table, lists.first, context, value, true);
        return UVO_FAILED(result) ? result : ReadMembers(node.table, lists.second, context, value, true);
      }
      case Kind::kObjectRef:
        return ReadObjectRef(node, context, value);
      case Kind::kVector:
        return ReadVector(node, context, value);
      case Kind::kOptional:
        return ReadOptional(node, context, value);
      case Kind::kSpan:
        return ReadSpan(node, context, value);
      default:
        return ReportUnknownType(context);
    }
  }

  template <class Scalar>
  result_t ReadScalarBytes(void* value) {
    std::uint8_t bytes[sizeof(Scalar)];
    const result_t result = reader_.ReadBytes(bytes, sizeof(bytes));
    if (UVO_SUCCEEDED(result)) std::memcpy(value, bytes, sizeof(bytes));
    return result;
  }

  result_t ReadPrimitive(const TypeNode& node, const SerWalkContext& context, void* value) {
    switch (ClassifyPrimitive(PrimitiveCode(node))) {
      case PrimitiveClass::kVoid:
        return sOk;
      case PrimitiveClass::kScalar8:
        return reader_.ReadBytes(value, 1);
      case PrimitiveClass::kBool: {
        std::uint8_t byte = 0;
        const result_t result = reader_.ReadByte(byte);
        if (UVO_SUCCEEDED(result)) *static_cast<std::uint8_t*>(value) = byte != 0 ? 1 : 0;
        return result;
      }
      case PrimitiveClass::kScalar16: {
        std::uint16_t scalar = 0;
        const result_t result = reader_.ReadUInt16(scalar);
        if (UVO_SUCCEEDED(result)) std::memcpy(value, &scalar, sizeof(scalar));
        return result;
      }
      case PrimitiveClass::kScalar32: {
        std::uint32_t scalar = 0;
        const result_t result = reader_.ReadVarUInt32(scalar);
        if (UVO_SUCCEEDED(result)) std::memcpy(value, &scalar, sizeof(scalar));
        return result;
      }
      case PrimitiveClass::kScalar64: {
        std::uint64_t scalar = 0;
        const result_t result = reader_.ReadVarUInt64(scalar);
        if (UVO_SUCCEEDED(result)) std::memcpy(value, &scalar, sizeof(scalar));
        return result;
      }
      case PrimitiveClass::kBytes16:
        return reader_.ReadBytes(value, 16);
      case PrimitiveClass::kString8:
        return ReadString(*static_cast<types::string_t*>(value));
      case PrimitiveClass::kString16:
        return ReadString(*static_cast<types::u16string_t*>(value));
      case PrimitiveClass::kString32:
        return ReadString(*static_cast<U32String*>(value));
      case PrimitiveClass::kTextRef8:
        return ReadTextReference<types::string_t, char>(context, value, kString8Body);
      case PrimitiveClass::kTextRef16:
        return ReadTextReference<types::u16string_t, char16_t>(context, value, kString16Body);
      case PrimitiveClass::kTextRef32:
        return ReadTextReference<U32String, char32_t>(context, value, kString32Body);
      case PrimitiveClass::kAny:
        return ReadAny(context, *static_cast<types::any_t*>(value));
      default:
        return ReportUnknownType(context);
    }
  }

  // The stream's UTF-8 bytes into a new 8-bit string.
  result_t ReadUtf8(types::string_t& text) {
    std::uint32_t length = 0;
    const result_t result = reader_.ReadCount(length, 1);
    if (UVO_FAILED(result)) return result;
    types::string_t bytes(length, '\0');
    const result_t read = reader_.ReadBytes(bytes.data(), length);
    if (UVO_SUCCEEDED(read)) text = std::move(bytes);
    return read;
  }

  // The target takes over the new buffer and its (process heap) allocator.
  result_t ReadString(types::string_t& target) {
    types::string_t text;
    const result_t result = ReadUtf8(text);
    if (UVO_SUCCEEDED(result)) target = std::move(text);
    return result;
  }

  result_t ReadString(types::u16string_t& target) {
    types::string_t utf8;
    const result_t result = ReadUtf8(utf8);
    if (UVO_FAILED(result)) return result;
    types::u16string_t text(Utf8DecodedLength16(utf8.data(), utf8.size()), u'\0');
    DecodeUtf8(utf8.data(), utf8.size(), text.data());
    target = std::move(text);
    return sOk;
  }

  result_t ReadString(U32String& target) {
    types::string_t utf8;
    const result_t result = ReadUtf8(utf8);
    if (UVO_FAILED(result)) return result;
    const std::uint32_t length = Utf8DecodedLength32(utf8.data(), utf8.size());
    const auto units = std::make_unique<char32_t[]>(length);
    DecodeUtf8(utf8.data(), utf8.size(), units.get());
    U32String text;
    text.assign(units.get(), length);
    target = std::move(text);
    return sOk;
  }

  // The characters live in a kept string object; the reference points at them.
  template <class String, class CharT>
  result_t ReadTextReference(const SerWalkContext& context, void* value, const std::uint8_t (&body)[2]) {
    if (context.keeper == nullptr) return eInvalidArgument;
    String text;
    const result_t result = ReadString(text);
    if (UVO_FAILED(result)) return result;
    const TypeNode node = KeptStringNode<String>(body);
    void* storage = AllocateValue(node);
    if (storage == nullptr) return eOutOfMemory;
    auto& reference = *static_cast<TextReference<CharT>*>(value);
    const result_t kept = context.keeper->Keep(node, storage, &reference, sizeof(reference));
    if (UVO_FAILED(kept)) return kept;
    auto& keptText = *static_cast<String*>(storage);
    keptText = std::move(text);
    reference.data = keptText.data();
    reference.length = keptText.size();
    return sOk;
  }

  result_t ReadAny(const SerWalkContext& context, types::any_t& target) {
    std::uint32_t typeId = 0;
    result_t result = reader_.ReadVarUInt32(typeId);
    if (UVO_FAILED(result) || typeId == 0) return result;
    TypeNodeLookup lookup{};
    if (context.resolver != nullptr) context.resolver->ResolveTypeNode(&lookup, typeId);
    if (context.resolver == nullptr || lookup.found == 0) return ReportUnresolvedTypeId(context, typeId);
    if (context.keeper == nullptr) return eInvalidArgument;
    void* storage = AllocateValue(lookup.node);
    if (storage == nullptr) return eOutOfMemory;
    // Kept while it is read, so that a failure releases it after whatever refers into it.
    std::uint32_t index = 0;
    result = context.keeper->Keep(lookup.node, storage, nullptr, 0, &index);
    if (UVO_FAILED(result)) return result;
    const SerPathElement path{kPathAnyValue, context.path};
    result = Read(lookup.node, context.Child(path, context.depth + 1), storage);
    if (UVO_FAILED(result)) return result;
    context.keeper->Disown(index);
    const types::any_t previous = target;
    target.node = lookup.node;
    target.value = storage;
    target.typeId = typeId;
    if (previous.value != nullptr) FreeValue(previous.node, previous.value);
    return sOk;
  }

  result_t ReadPointer(const TypeNode& node, const SerWalkContext& context, void* value) {
    std::uint8_t flag = 0;
    const result_t result = reader_.ReadByte(flag);
    if (UVO_FAILED(result)) return result;
    const bool streamValid = flag == 1;
    const TypeNode pointee = SubNode(node);
    void*& pointer = *static_cast<void**>(value);
    const SerPathElement path{kPathDeref, context.path};
    const SerWalkContext child = context.Child(path, context.depth + 1);
    if (context.depth == 0) {
      const bool objectValid = pointer != nullptr && (pointee.flags & kNodeConst) == 0;
      if (streamValid != objectValid) return ReportInvalidIndirection(child, streamValid);
      if (!streamValid) return sOk;
    } else {
      if (!streamValid) {
        pointer = nullptr;
        return sOk;
      }
      if (context.keeper == nullptr) return eInvalidArgument;
      void* storage = AllocateValue(pointee);
      if (storage == nullptr) return eOutOfMemory;
      const result_t kept = context.keeper->Keep(pointee, storage, &pointer, sizeof(pointer));
      if (UVO_FAILED(kept)) return kept;
      pointer = storage;
    }
    return Read(pointee, child, pointer);
  }

  result_t ReadFixedArray(const TypeNode& node, const SerWalkContext& context, void* value) {
    std::uint32_t count = 0;
    const result_t result = reader_.ReadCount(count, 0);
    if (UVO_FAILED(result)) return result;
    const TypeNode element = SubNode(node);
    const std::uint32_t elements = element.size != 0 ? node.size / element.size : 0;
    if (count != elements) return eInvalidType;
    return ReadElements(element, context, value, count);
  }

  result_t ReadMembers(TypeTable table, ByteCursor entries, const SerWalkContext& context, void* value, bool named) {
    MemberCursor members(table, entries);
    Member member{};
    while (members.Next(member)) {
      const SerPathElement path{named ? member.name : kPathItem, context.path};
      const result_t result = Read(member.node, context.Child(path), static_cast<std::uint8_t*>(value) + member.offset);
      if (UVO_FAILED(result)) return result;
    }
    return sOk;
  }

  result_t ReadObjectRef(const TypeNode& node, const SerWalkContext& context, void* value) {
    const ObjectRefOperands operands = DecodeObjectRef(node);
    if (context.handler == nullptr) return ReportMissingObjectRefHandler(context, operands.identifier);
    ObjectRefReadResult read{1, eUnexpected, nullptr};
    context.handler->Read(&read, operands, context.stream);
    reader_.Resync();
    if (read.failed != 0) return UVO_FAILED(read.code) ? read.code : eUnexpected;
    IObject*& slot = *static_cast<IObject**>(value);
    IObject* previous = std::exchange(slot, read.object);
    if (previous != nullptr) previous->Release();
    return sOk;
  }

  // The element count of the stream, checked against what remains and against the byte size it needs.
  result_t ReadElementCount(const TypeNode& element, std::uint32_t& count, std::uint32_t& bytes) {
    const result_t result = reader_.ReadCount(count, MinStreamBytes(element));
    if (UVO_FAILED(result)) return result;
    if (element.size == 0 && count != 0) return eUnspecified;
    return CheckedByteSize(count, element.size, bytes);
  }

  // Makes the vector hold exactly `count` default-constructed elements; its old elements are destroyed.
  static result_t ResetVector(const TypeNode& element, VectorLayout& vector, std::uint32_t bytes) {
    DestroyRange(element, vector.begin, vector.end);
    vector.end = vector.begin;
    if (bytes > static_cast<std::size_t>(vector.storageEnd - vector.begin)) {
      auto* storage = static_cast<std::uint8_t*>(vector.allocator.try_allocate(bytes));
      if (storage == nullptr) return eOutOfMemory;
      if (vector.begin != nullptr) vector.allocator.deallocate(vector.begin);
      vector.begin = vector.end = storage;
      vector.storageEnd = storage + bytes;
    }
    DefaultConstructRange(element, vector.begin, vector.begin + bytes);
    vector.end = vector.begin + bytes;
    return sOk;
  }

  result_t ReadVector(const TypeNode& node, const SerWalkContext& context, void* value) {
    const TypeNode element = SubNode(node);
    std::uint32_t count = 0;
    std::uint32_t bytes = 0;
    result_t result = ReadElementCount(element, count, bytes);
    if (UVO_FAILED(result)) return result;
    auto& vector = *static_cast<VectorLayout*>(value);
    result = ResetVector(element, vector, bytes);
    if (UVO_FAILED(result)) return result;
    return ReadElements(element, context, vector.begin, count);
  }

  result_t ReadOptional(const TypeNode& node, const SerWalkContext& context, void* value) {
    std::uint8_t streamPresence = 0;
    const result_t result = reader_.ReadByte(streamPresence);
    if (UVO_FAILED(result)) return result;
    const TypeNode valueNode = SubNode(node);
    std::uint8_t& presence = *OptionalPresence(valueNode, value);
    if (streamPresence == 0) {
      if (presence != 0) {
        Destroy(valueNode, value);
        presence = 0;
      }
      return sOk;
    }
    if (presence == 0) {
      DefaultConstruct(valueNode, value);
      presence = 1;
    }
    const SerPathElement path{kPathOptionalValue, context.path};
    return Read(valueNode, context.Child(path, context.depth + 1), value);
  }

  result_t ReadSpan(const TypeNode& node, const SerWalkContext& context, void* value) {
    SpanNodes nodes = DecodeSpan(node);
    std::uint32_t count = 0;
    std::uint32_t bytes = 0;
    result_t result = ReadElementCount(nodes.element, count, bytes);
    if (UVO_FAILED(result)) return result;
    auto& span = *static_cast<SpanLayout*>(value);
    const auto held = static_cast<std::size_t>(span.end - span.begin);
    if (held >= bytes) {
      span.end = span.begin + bytes;
    } else {
      if (context.keeper == nullptr) return eInvalidArgument;
      if (!ResolveNode(nodes.storage) || NodeKind(nodes.storage) != Kind::kVector) return ReportUnknownType(context);
      void* storage = AllocateValue(nodes.storage);
      if (storage == nullptr) return eOutOfMemory;
      result = context.keeper->Keep(nodes.storage, storage, &span, sizeof(span));
      if (UVO_FAILED(result)) return result;
      auto& vector = *static_cast<VectorLayout*>(storage);
      result = ResetVector(nodes.element, vector, bytes);
      if (UVO_FAILED(result)) return result;
      span.begin = vector.begin;
      span.end = vector.end;
    }
    return ReadElements(nodes.element, context, span.begin, count);
  }

  StreamReader reader_;
  std::uint32_t nesting_ = 0;
};

}  // namespace

std::uint32_t MinStreamBytes(TypeNode node) noexcept {
  return MinStreamBytesAt(node, 0);
}

result_t ReadValue(TypeNode node, const SerWalkContext& context, void* value) noexcept {
  if (context.stream == nullptr || value == nullptr) return eInvalidArgument;
  try {
    ValueReader reader(context.stream);
    return reader.Read(node, context, value);
  } catch (...) {
    return ManageException();
  }
}

result_t ReadRange(TypeNode node, const SerWalkContext& context, void* first, void* last) noexcept {
  if (context.stream == nullptr) return eInvalidArgument;
  if (node.size == 0 || first == last) return sOk;
  try {
    ValueReader reader(context.stream);
    const auto bytes = static_cast<std::size_t>(static_cast<std::uint8_t*>(last) - static_cast<std::uint8_t*>(first));
    const SerWalkContext& elementContext = context;
    auto* item = static_cast<std::uint8_t*>(first);
    for (std::size_t i = 0; i < bytes / node.size; ++i, item += node.size) {
      const result_t result = reader.Read(node, elementContext, item);
      if (UVO_FAILED(result)) return result;
    }
    return sOk;
  } catch (...) {
    return ManageException();
  }
}

}  // namespace uvo::serialization::engine
