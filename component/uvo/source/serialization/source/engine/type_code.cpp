/*
 * Decodes the compact byte code that describes types, and holds the U32String and empty any_t
 * helpers of the engine. A TypeNode is a view of one type: its flags, its size and a body whose
 * first byte is the kind and whose rest are the operands. ResolveNode follows references from
 * table to table until a concrete node is left; the decoders then read the operands of that kind
 * through a ByteCursor. The cursor never reads past its end but turns bad and yields zeros, so a
 * decoder can read a whole sequence and check once.
 */
#include <component/uvo/serialization/engine/type_code.h>

#include <cstring>
#include <new>

namespace uvo::serialization::engine {

namespace {

// A longer chain can only be a cycle in the code.
constexpr std::uint32_t kMaxReferenceHops = 256;
// Seven bits per byte: four bytes hold 28 bits, so a 32-bit value can need a fifth.
constexpr std::uint32_t kMaxIndexVarintBytes = 5;

// A complete body of two bytes, the kind and the primitive code, used by MakeEmptyAny. It is
// static because a TypeNode only points at its body.
constexpr std::uint8_t kVoidBody[2] = {static_cast<std::uint8_t>(Kind::kPrimitive), primitive::kVoid};

}  // namespace

// Codes that differ only within one width share a class, since a scalar is handled by its size
// alone. Unlisted codes become kUnknown.
PrimitiveClass ClassifyPrimitive(std::uint8_t code) noexcept {
  switch (code) {
    case primitive::kVoid:
      return PrimitiveClass::kVoid;
    case primitive::kInt8:
    case primitive::kInt8A:
    case primitive::kInt8B:
      return PrimitiveClass::kScalar8;
    case primitive::kBool:
      return PrimitiveClass::kBool;
    case primitive::kInt16:
    case primitive::kInt16A:
    case primitive::kInt16B:
      return PrimitiveClass::kScalar16;
    case primitive::kInt32:
    case primitive::kInt32A:
    case primitive::kInt32B:
      return PrimitiveClass::kScalar32;
    case primitive::kInt64:
    case primitive::kInt64A:
    case primitive::kInt64B:
      return PrimitiveClass::kScalar64;
    case primitive::kBytes16:
      return PrimitiveClass::kBytes16;
    case primitive::kTextRef8:
      return PrimitiveClass::kTextRef8;
    case primitive::kTextRef16:
      return PrimitiveClass::kTextRef16;
    case primitive::kTextRef32:
      return PrimitiveClass::kTextRef32;
    case primitive::kString8:
      return PrimitiveClass::kString8;
    case primitive::kString16:
      return PrimitiveClass::kString16;
    case primitive::kString32:
      return PrimitiveClass::kString32;
    case primitive::kAny:
      return PrimitiveClass::kAny;
    default:
      return PrimitiveClass::kUnknown;
  }
}

// The bad mark stays set once raised, so callers may check it after several reads.
std::uint8_t ByteCursor::ReadByte() noexcept {
  if (pos_ == end_) {
    bad_ = true;
    return 0;
  }
  return *pos_++;
}

// Low seven bits first: 0xAC 0x02 gives 44 + (2 << 7) = 300. At the end of the input ReadByte
// supplies a 0, which ends the loop with the cursor bad. Five bytes that all ask for another give
// 0.
std::uint32_t ByteCursor::ReadIndexVarint() noexcept {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < kMaxIndexVarintBytes; ++i) {
    const std::uint8_t byte = ReadByte();
    value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  return 0;
}

// Fixed four bytes, lowest first: 0x78 0x56 0x34 0x12 gives 0x12345678.
std::uint32_t ByteCursor::ReadUInt32() noexcept {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(ReadByte()) << (8 * i);
  return value;
}

const std::uint8_t* ByteCursor::Skip(std::uint32_t count) noexcept {
  if (count > Remaining()) {
    bad_ = true;
    // Moving to the end makes later reads fail too, instead of decoding from the middle of a
    // cut-short item.
    pos_ = end_;
    return nullptr;
  }
  const std::uint8_t* start = pos_;
  pos_ += count;
  return start;
}

// A blob is a length and that many bytes. The result is a cursor of its own, so reading in it
// cannot run into what follows; a failure marks this cursor bad and returns an empty one.
ByteCursor ByteCursor::ReadBlob() noexcept {
  const std::uint32_t length = ReadIndexVarint();
  const std::uint8_t* start = Skip(length);
  return start != nullptr ? ByteCursor(start, length) : ByteCursor();
}

// The cursor is passed by value, so the caller's position does not move. After the flags byte and
// the size varint, the rest is the body: 0x00 0x08 0x01 0x05 gives flags 0, size 8 and a two-byte
// body.
TypeNode DecodeNodeBytes(TypeTable table, ByteCursor bytes) noexcept {
  TypeNode node{table, 0, 0, nullptr, 0};
  node.flags = bytes.ReadByte();
  node.size = bytes.ReadIndexVarint();
  // A null body makes NodeKind answer kUnknown, so a cut-short node needs no separate error path.
  if (bytes.Bad()) return TypeNode{table, 0, 0, nullptr, 0};
  node.body = bytes.Position();
  node.bodyLength = static_cast<std::int32_t>(bytes.Remaining());
  return node;
}

TypeNode DecodeNodeBytes(TypeTable table, const std::uint8_t* bytes, std::uint32_t length) noexcept {
  return DecodeNodeBytes(table, ByteCursor(bytes, length));
}

bool DecodeDefinition(const TypeDefinition* definition, TypeNode& node) noexcept {
  if (definition == nullptr || definition->code == nullptr) return false;
  // The length varint itself bounds how far it may be read.
  ByteCursor prefix(definition->code, kMaxIndexVarintBytes);
  const std::uint32_t length = prefix.ReadIndexVarint();
  // The node takes the definition's table, because indexes in its body count in that table and not
  // in the one it was referred to from.
  node = DecodeNodeBytes(definition->table, prefix.Position(), length);
  return true;
}

Kind NodeKind(const TypeNode& node) noexcept {
  if (node.body == nullptr || node.bodyLength <= 0) return Kind::kUnknown;
  const std::uint8_t kind = node.body[0];
  // kSpan is the highest kind accepted; a kind with a greater value is unknown until this bound
  // moves.
  return kind <= static_cast<std::uint8_t>(Kind::kSpan) ? static_cast<Kind>(kind) : Kind::kUnknown;
}

// Replaces the node with what it refers to, one hop at a time. The node may already have changed
// when the result is false.
bool ResolveNode(TypeNode& node) noexcept {
  for (std::uint32_t hop = 0; hop < kMaxReferenceHops; ++hop) {
    const Kind kind = NodeKind(node);
    if (kind != Kind::kReference && kind != Kind::kIndirectObjectRef) return true;
    // The kind byte must be followed by a one-byte table index.
    if (node.bodyLength < 2) return false;
    const auto* definition = static_cast<const TypeDefinition*>(TableEntry(node.table, node.body[1]));
    if (!DecodeDefinition(definition, node)) return false;
    // An indirect object reference ends after one hop, and its target must itself be an object
    // reference rather than a further reference.
    if (kind == Kind::kIndirectObjectRef) return NodeKind(node) == Kind::kObjectRef;
  }
  return false;
}

ByteCursor Operands(const TypeNode& node) noexcept {
  if (node.body == nullptr || node.bodyLength <= 1) return ByteCursor();
  return ByteCursor(node.body + 1, static_cast<std::uint32_t>(node.bodyLength - 1));
}

std::uint8_t PrimitiveCode(const TypeNode& node) noexcept {
  // 0xFF is no primitive code, so a cut-short body is an unknown type.
  return node.bodyLength >= 2 ? node.body[1] : 0xFF;
}

// The operands as a whole are the nested node, which shares the table of the outer one.
TypeNode SubNode(const TypeNode& node) noexcept {
  return DecodeNodeBytes(node.table, Operands(node));
}

SpanNodes DecodeSpan(const TypeNode& node) noexcept {
  ByteCursor operands = Operands(node);
  const ByteCursor element = operands.ReadBlob();
  const ByteCursor storage = operands.ReadBlob();
  return {DecodeNodeBytes(node.table, element), DecodeNodeBytes(node.table, storage)};
}

// The operands are a table index and two blobs, in that order. Without an index byte the default
// instance stays null.
StructWithDefaults DecodeStructWithDefaults(const TypeNode& node) noexcept {
  ByteCursor operands = Operands(node);
  StructWithDefaults decoded{};
  const std::uint8_t index = operands.ReadByte();
  if (!operands.Bad()) decoded.defaultInstance = TableEntry(node.table, index);
  decoded.first = operands.ReadBlob();
  decoded.second = operands.ReadBlob();
  return decoded;
}

ByteCursor MemberListEntries(const TypeNode& node) noexcept {
  ByteCursor operands = Operands(node);
  // The byte before the entries is stepped over, not used.
  operands.ReadByte();
  return operands.ReadBlob();
}

ObjectRefOperands DecodeObjectRef(const TypeNode& node) noexcept {
  ByteCursor operands = Operands(node);
  ObjectRefOperands decoded{};
  decoded.table = node.table;
  decoded.identifier = operands.ReadUInt32();
  const std::uint32_t index1 = operands.ReadIndexVarint();
  const std::uint32_t index2 = operands.ReadIndexVarint();
  const ByteCursor blob = operands.ReadBlob();
  // Table entries are looked up only when all operands could be read, so a cut-short body cannot
  // turn the zeros of a bad cursor into entry 0.
  if (!operands.Bad()) {
    decoded.entry1 = TableEntry(node.table, index1);
    decoded.entry2 = TableEntry(node.table, index2);
  }
  decoded.blob = blob.Position();
  decoded.blobLength = blob.Remaining();
  return decoded;
}

// Each entry is a name length, the name, an offset, a node length and the node. False means the
// end of the list or a broken entry alike, and `member` is then unchanged.
bool MemberCursor::Next(Member& member) noexcept {
  if (entries_.Empty() || entries_.Bad()) return false;
  const std::uint8_t nameLength = entries_.ReadByte();
  const std::uint8_t* name = entries_.Skip(nameLength);
  const std::uint32_t offset = entries_.ReadIndexVarint();
  const std::uint32_t length = entries_.ReadIndexVarint();
  const std::uint8_t* bytes = entries_.Skip(length);
  if (entries_.Bad()) return false;
  // Only a terminated name is handed out, so that reports never read past it.
  const bool terminated = nameLength != 0 && name[nameLength - 1] == 0;
  member.name = terminated ? reinterpret_cast<const char*>(name) : nullptr;
  member.offset = offset;
  member.node = DecodeNodeBytes(table_, bytes, length);
  return true;
}

// U32String

U32String::U32String(const U32String& other) : allocator_(other.allocator_) {
  // assign reads capacity_ and may free the old block, so the object must be a valid empty string
  // first.
  ResetToInline();
  assign(other.data_, other.size_);
}

U32String::U32String(U32String&& other) noexcept : allocator_(std::move(other.allocator_)) {
  // Inline text has to be copied, as the pointer would otherwise lead into `other`; a heap block
  // simply changes hands.
  if (other.IsInline()) {
    data_ = inline_;
    std::memcpy(inline_, other.inline_, sizeof(inline_));
  } else {
    data_ = other.data_;
  }
  size_ = other.size_;
  capacity_ = other.capacity_;
  other.ResetToInline();
}

U32String& U32String::operator=(const U32String& other) {
  // The copy is made first, so a failed allocation leaves this string as it was.
  if (this != &other) *this = U32String(other);
  return *this;
}

U32String& U32String::operator=(U32String&& other) noexcept {
  if (this != &other) {
    // Destroying and rebuilding in place is possible because the move constructor cannot throw.
    this->~U32String();
    ::new (this) U32String(std::move(other));
  }
  return *this;
}

void U32String::assign(const char32_t* text, size_type count) {
  if (count > capacity_) {
    // Keeps the byte count within 32 bits with the terminator included: the limit is 1073741822,
    // and (1073741822 + 1) * 4 = 4294967292.
    constexpr size_type kMaxCount = 0xFFFFFFFFu / sizeof(char32_t) - 1;
    if (count > kMaxCount) throw std::bad_alloc();
    auto* block = static_cast<char32_t*>(allocator_.allocate((count + 1) * static_cast<size_type>(sizeof(char32_t))));
    // Copied before the old block is freed, since `text` may point into it.
    std::memcpy(block, text, count * sizeof(char32_t));
    FreeBlock();
    data_ = block;
    capacity_ = count;
  } else {
    // memmove, because `text` may overlap the string's own storage.
    std::memmove(data_, text, count * sizeof(char32_t));
  }
  size_ = count;
  data_[count] = 0;
}

// Frees nothing: the block must have been released or handed over before.
void U32String::ResetToInline() noexcept {
  data_ = inline_;
  size_ = 0;
  capacity_ = inline_capacity;
  std::memset(inline_, 0, sizeof(inline_));
}

// Leaves data_ pointing at the freed block, so the caller must set it at once.
void U32String::FreeBlock() noexcept {
  if (!IsInline() && capacity_ != 0) allocator_.deallocate(data_);
}

// A void node without storage and with type id 0; the stream writer writes such a value as a
// single 0.
types::any_t MakeEmptyAny() noexcept {
  return types::any_t{TypeNode{nullptr, 0, kNodeEmptyAnyFlags, kVoidBody, sizeof(kVoidBody)}, nullptr, 0};
}

}  // namespace uvo::serialization::engine
