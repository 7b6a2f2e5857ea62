#include <component/uvo/serialization/engine/stream_writer.h>

#include <component/uvo/serialization/engine/walk_error.h>
#include <component/uvo/types/basic_string.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace uvo::serialization::engine {

namespace {

using types::any_t;

const std::uint8_t* Bytes(const void* value) noexcept {
  return static_cast<const std::uint8_t*>(value);
}

template <class T>
const T& As(const void* value) noexcept {
  return *static_cast<const T*>(value);
}

constexpr char32_t kReplacement = 0xFFFD;

// UTF-8 of one code point into `out`; code points above 0x10FFFF are not checked.
std::uint32_t EncodeUtf8(char32_t cp, std::uint8_t* out) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<std::uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp <= 0xFFFF) {
    out[0] = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
    out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
  out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
  return 4;
}

std::uint32_t Utf8Length(char32_t cp) noexcept {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  return cp <= 0xFFFF ? 3 : 4;
}

// Code points of UTF-16 text: a surrogate unit followed by any unit forms a
// pair without checking which surrogates they are; a surrogate as the last
// unit is U+FFFD.
template <class Visit>
void ForEachCodePoint(const char16_t* text, std::uint32_t count, Visit&& visit) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const char16_t unit = text[i];
    if (unit < 0xD800 || unit > 0xDFFF) {
      visit(char32_t{unit});
    } else if (i + 1 < count) {
      visit(static_cast<char32_t>((((unit & 0x3FFu) << 10) | (text[++i] & 0x3FFu)) + 0x10000));
    } else {
      visit(kReplacement);
    }
  }
}

template <class Visit>
void ForEachCodePoint(const char32_t* text, std::uint32_t count, Visit&& visit) {
  for (std::uint32_t i = 0; i < count; ++i) visit(text[i]);
}

class Writer {
 public:
  explicit Writer(IIO* stream) noexcept : stream_(stream) {}

  result_t Bytes(const void* bytes, std::size_t count) noexcept { return WriteAll(stream_, bytes, count); }
  result_t Byte(std::uint8_t value) noexcept { return Bytes(&value, 1); }
  result_t Varint(std::uint64_t value) noexcept {
    std::uint8_t encoded[10];
    return Bytes(encoded, EncodeStreamVarint(value, encoded));
  }

  // Byte count, then the UTF-8 bytes, encoded in chunks without allocating.
  template <class CharT>
  result_t Text(const CharT* text, std::uint32_t count) noexcept {
    if (text == nullptr) count = 0;
    std::uint64_t length = 0;
    ForEachCodePoint(text, count, [&](char32_t cp) noexcept { length += Utf8Length(cp); });
    result_t result = Varint(length);
    std::uint8_t chunk[512];
    std::uint32_t used = 0;
    ForEachCodePoint(text, count, [&](char32_t cp) noexcept {
      if (Failed(result)) return;
      if (used > sizeof(chunk) - 4) {
        result = Bytes(chunk, std::exchange(used, 0));
        if (Failed(result)) return;
      }
      used += EncodeUtf8(cp, chunk + used);
    });
    if (Failed(result)) return result;
    return Bytes(chunk, used);
  }

 private:
  IIO* stream_;
};

result_t WriteNode(TypeNode node, const SerWalkContext& context, const void* value) noexcept;

result_t WriteElements(const TypeNode& element, const SerWalkContext& context, const void* first,
                       std::uint64_t count) noexcept {
  if (count == 0 || element.size == 0) return sOk;
  const std::size_t bytes = static_cast<std::size_t>(count) * element.size;
  if (element.size == 1 && (element.flags & kNodeBitwiseCopy) != 0) return WriteAll(context.stream, first, bytes);
  const SerPathElement path{kPathElement, context.path};
  const SerWalkContext child = context.Child(path);
  for (std::size_t offset = 0; offset < bytes; offset += element.size) {
    const result_t result = WriteNode(element, child, Bytes(first) + offset);
    if (Failed(result)) return result;
  }
  return sOk;
}

result_t WriteCountedElements(const TypeNode& element, const SerWalkContext& context, const void* first,
                              const void* last) noexcept {
  const std::uint64_t count =
      element.size != 0 ? static_cast<std::uint64_t>(Bytes(last) - Bytes(first)) / element.size : 0;
  const result_t result = Writer(context.stream).Varint(count);
  if (Failed(result)) return result;
  return WriteElements(element, context, first, count);
}

result_t WriteAny(const SerWalkContext& context, const any_t& any) noexcept {
  Writer out(context.stream);
  // Without storage nothing could follow the type id: the value is written as empty.
  if (any.value == nullptr) return out.Varint(0);
  result_t result = out.Varint(any.typeId);
  if (Failed(result)) return result;
  const SerPathElement path{kPathAnyValue, context.path};
  return WriteNode(any.node, context.Child(path), any.value);
}

result_t WritePrimitive(const TypeNode& node, const SerWalkContext& context, const void* value) noexcept {
  Writer out(context.stream);
  switch (ClassifyPrimitive(PrimitiveCode(node))) {
    case PrimitiveClass::kVoid:
      return sOk;
    case PrimitiveClass::kScalar8:
    case PrimitiveClass::kBool:
      return out.Bytes(value, 1);
    case PrimitiveClass::kScalar16: {
      std::uint16_t scalar = 0;
      std::memcpy(&scalar, value, sizeof(scalar));
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(scalar), static_cast<std::uint8_t>(scalar >> 8)};
      return out.Bytes(bytes, sizeof(bytes));
    }
    case PrimitiveClass::kScalar32: {
      std::uint32_t scalar = 0;
      std::memcpy(&scalar, value, sizeof(scalar));
      return out.Varint(scalar);
    }
    case PrimitiveClass::kScalar64: {
      std::uint64_t scalar = 0;
      std::memcpy(&scalar, value, sizeof(scalar));
      return out.Varint(scalar);
    }
    case PrimitiveClass::kBytes16:
      return out.Bytes(value, 16);
    case PrimitiveClass::kTextRef8: {
      const auto& text = As<TextReference<char>>(value);
      const std::uint32_t length = text.data != nullptr ? text.length : 0;
      const result_t result = out.Varint(length);
      return Failed(result) ? result : out.Bytes(text.data, length);
    }
    case PrimitiveClass::kTextRef16: {
      const auto& text = As<TextReference<char16_t>>(value);
      return out.Text(text.data, text.length);
    }
    case PrimitiveClass::kTextRef32: {
      const auto& text = As<TextReference<char32_t>>(value);
      return out.Text(text.data, text.length);
    }
    case PrimitiveClass::kString8: {
      const auto& text = As<types::string_t>(value);
      const result_t result = out.Varint(text.size());
      return Failed(result) ? result : out.Bytes(text.data(), text.size());
    }
    case PrimitiveClass::kString16: {
      const auto& text = As<types::u16string_t>(value);
      return out.Text(text.data(), text.size());
    }
    case PrimitiveClass::kString32: {
      const auto& text = As<U32String>(value);
      return out.Text(text.data(), text.size());
    }
    case PrimitiveClass::kAny:
      return WriteAny(context, As<any_t>(value));
    case PrimitiveClass::kUnknown:
      break;
  }
  return ReportUnknownType(context);
}

result_t WriteMembers(const TypeNode& node, const SerWalkContext& context, const void* value, ByteCursor entries,
                      bool namedPaths) noexcept {
  MemberCursor members(node.table, entries);
  Member member{};
  while (members.Next(member)) {
    const SerPathElement path{namedPaths ? member.name : kPathItem, context.path};
    const result_t result = WriteNode(member.node, context.Child(path), Bytes(value) + member.offset);
    if (Failed(result)) return result;
  }
  return sOk;
}

result_t WriteObjectRef(const TypeNode& node, const SerWalkContext& context, const void* value) noexcept {
  const ObjectRefOperands operands = DecodeObjectRef(node);
  if (context.handler == nullptr) return ReportMissingObjectRefHandler(context, operands.identifier);
  const result_t result = context.handler->Write(operands, As<IObject*>(value), context.stream);
  return Failed(result) ? result : sOk;
}

result_t WriteNode(TypeNode node, const SerWalkContext& context, const void* value) noexcept {
  if (!ResolveNode(node)) return ReportUnknownType(context);
  Writer out(context.stream);
  switch (NodeKind(node)) {
    case Kind::kPrimitive:
      return WritePrimitive(node, context, value);
    case Kind::kPointer: {
      const void* pointee = As<const void*>(value);
      result_t result = out.Byte(pointee != nullptr ? 1 : 0);
      if (Failed(result) || pointee == nullptr) return result;
      const SerPathElement path{kPathDeref, context.path};
      return WriteNode(SubNode(node), context.Child(path), pointee);
    }
    case Kind::kFixedArray: {
      const TypeNode element = SubNode(node);
      const std::uint32_t count = element.size != 0 ? node.size / element.size : 0;
      const result_t result = out.Varint(count);
      return Failed(result) ? result : WriteElements(element, context, value, count);
    }
    case Kind::kMemberList:
      return WriteMembers(node, context, value, MemberListEntries(node), false);
    case Kind::kStructWithDefaults: {
      const StructWithDefaults decoded = DecodeStructWithDefaults(node);
      const result_t result = WriteMembers(node, context, value, decoded.first, true);
      return Failed(result) ? result : WriteMembers(node, context, value, decoded.second, true);
    }
    case Kind::kObjectRef:
      return WriteObjectRef(node, context, value);
    case Kind::kVector: {
      const auto& vector = As<VectorLayout>(value);
      return WriteCountedElements(SubNode(node), context, vector.begin, vector.end);
    }
    case Kind::kOptional: {
      const TypeNode inner = SubNode(node);
      const bool present = *OptionalPresence(inner, const_cast<void*>(value)) != 0;
      const result_t result = out.Byte(present ? 1 : 0);
      if (Failed(result) || !present) return result;
      const SerPathElement path{kPathOptionalValue, context.path};
      return WriteNode(inner, context.Child(path), value);
    }
    case Kind::kSpan: {
      const auto& span = As<SpanLayout>(value);
      return WriteCountedElements(DecodeSpan(node).element, context, span.begin, span.end);
    }
    case Kind::kReference:
    case Kind::kIndirectObjectRef:
    case Kind::kUnknown:
      break;
  }
  return ReportUnknownType(context);
}

}  // namespace

result_t WriteAll(IIO* stream, const void* bytes, std::size_t count) noexcept {
  if (count == 0) return sOk;
  if (stream == nullptr) return eInvalidArgument;
  const auto* position = static_cast<const std::uint8_t*>(bytes);
  while (count != 0) {
    const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(count, 0xFFFFFFFFu));
    std::uint32_t written = 0;
    const result_t result = stream->Write(position, chunk, &written);
    if (Failed(result)) return result;
    // A stream that takes nothing would never let the write end.
    if (written == 0) return eOutOfSpace;
    written = std::min(written, chunk);
    position += written;
    count -= written;
  }
  return sOk;
}

std::uint32_t EncodeStreamVarint(std::uint64_t value, std::uint8_t (&out)[10]) noexcept {
  std::uint32_t length = 1;
  for (std::uint64_t rest = value >> 7; rest != 0; rest >>= 7) ++length;
  out[length - 1] = static_cast<std::uint8_t>(value & 0x7F);
  for (std::uint32_t i = length - 1; i-- > 0;) {
    value >>= 7;
    out[i] = static_cast<std::uint8_t>(0x80 | (value & 0x7F));
  }
  return length;
}

result_t WriteValue(TypeNode node, const SerWalkContext& context, const void* value) noexcept {
  return WriteNode(node, context, value);
}

result_t WriteRange(TypeNode node, const SerWalkContext& context, const void* first, const void* last) noexcept {
  if (node.size == 0) return sOk;
  for (const std::uint8_t* current = Bytes(first); current < Bytes(last); current += node.size) {
    const result_t result = WriteNode(node, context, current);
    if (Failed(result)) return result;
  }
  return sOk;
}

}  // namespace uvo::serialization::engine
