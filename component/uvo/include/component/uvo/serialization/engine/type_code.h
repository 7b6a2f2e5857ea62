#pragma once
// The type byte code that the serialization engine interprets, the memory
// layouts of the values it describes and the walk context shared by the
// engine's walks.
//
// A node is decoded on the fly from its bytes; nothing here allocates.
// Malformed code never reads outside the bytes it was given: a cut-short node
// decodes with an empty body, which every walk treats as an unknown type.
//
//   uvo::TypeNode node{};
//   if (uvo::serialization::engine::DecodeDefinition(&definition, node) &&
//       uvo::serialization::engine::ResolveNode(node)) {
//     switch (uvo::serialization::engine::NodeKind(node)) { ... }
//   }

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/system/io/io.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/abi_allocator.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace uvo {

// Entries are definitions, default instances or object reference operands;
// the code says which.
using TypeTable = const void* const*;

struct TypeDefinition {
  // Index varint L, then L node bytes.
  const std::uint8_t* code;
  TypeTable table;
};

struct TypeNode {
  TypeTable table;
  std::uint32_t size;
  std::uint32_t flags;
  const std::uint8_t* body;
  std::int32_t bodyLength;
};

// Node flag bits.
inline constexpr std::uint32_t kNodeConst = 0x01;
inline constexpr std::uint32_t kNodeZeroConstruct = 0x02;
inline constexpr std::uint32_t kNodeTrivialDestroy = 0x04;
inline constexpr std::uint32_t kNodeBitwiseCopy = 0x08;
inline constexpr std::uint32_t kNodeBitwiseAssign = 0x10;  // copy assignment and moving
inline constexpr std::uint32_t kNodeEmptyAnyFlags = 0x1F;

namespace types {

// A value of any described type: its node, heap storage it owns (null when
// empty) and its type id (0 when empty).
struct any_t {
  TypeNode node;
  void* value;
  std::uint32_t typeId;
};

}  // namespace types

// A value's position in the walk, innermost first.
struct SerPathElement {
  const char* name;
  const SerPathElement* parent;
};

struct ITypeNodeResolver;
struct IObjectRefHandler;
class SerAllocationKeeper;  // defined with the reader

// One per nesting level, on the stack. A child copies its parent and replaces
// the path element (and the depth when reading).
struct SerWalkContext {
  ITracer* tracer;             // error reports; may be null
  IObjectRefHandler* handler;  // null when object references are not supported
  const SerPathElement* path;  // null at the root
  IIO* stream;
  std::uint32_t depth;          // reading only
  ITypeNodeResolver* resolver;  // reading only
  SerAllocationKeeper* keeper;  // reading only

  SerWalkContext Child(const SerPathElement& element) const noexcept {
    SerWalkContext child = *this;
    child.path = &element;
    return child;
  }
  SerWalkContext Child(const SerPathElement& element, std::uint32_t childDepth) const noexcept {
    SerWalkContext child = Child(element);
    child.depth = childDepth;
    return child;
  }
};

// What a kind 6 or 9 node hands to the object reference handler, unchanged.
struct ObjectRefOperands {
  TypeTable table;
  const void* entry1;
  const void* entry2;
  const std::uint8_t* blob;
  std::uint32_t blobLength;
  std::uint32_t identifier;
};

struct TypeNodeLookup {
  TypeNode node;
  std::uint8_t found;
};

// Maps the type ids of any values to nodes.
struct ITypeNodeResolver : IObject {
  static constexpr iid_t Iid = 0x3B9F61C2;
  // Whether the resolver knows the type id.
  virtual bool HasTypeNode(std::uint32_t typeId) = 0;
  // Fills `result`; found is 0 when the type id is unknown.
  virtual void ResolveTypeNode(TypeNodeLookup* result, std::uint32_t typeId) = 0;

 protected:
  ~ITypeNodeResolver() = default;
};

struct ObjectRefReadResult {
  std::uint8_t failed;
  result_t code;    // when failed
  IObject* object;  // when not failed: a new reference, or null
};

// Writes and reads object references in the engine's stream.
struct IObjectRefHandler : IObject {
  static constexpr iid_t Iid = 0x5A0C27E4;
  virtual result_t Write(const ObjectRefOperands& operands, IObject* object, IIO* stream) = 0;
  virtual void Read(ObjectRefReadResult* result, const ObjectRefOperands& operands, IIO* stream) = 0;

 protected:
  ~IObjectRefHandler() = default;
};

namespace serialization::engine {

// Node kinds: the first body byte.
enum class Kind : std::uint8_t {
  kReference = 0,
  kPrimitive = 1,
  kPointer = 2,
  kFixedArray = 3,
  kMemberList = 4,
  kStructWithDefaults = 5,
  kObjectRef = 6,
  kVector = 7,
  kOptional = 8,
  kIndirectObjectRef = 9,
  kSpan = 10,
  kUnknown = 0xFF,  // empty body or any byte above 10
};

// Primitive codes (kind 1). 16/17, 18/19, 20/21, 22/23 and 1, 2, 3, 34 are alike.
namespace primitive {
inline constexpr std::uint8_t kVoid = 0;
inline constexpr std::uint8_t kInt8 = 1;
inline constexpr std::uint8_t kInt16 = 2;
inline constexpr std::uint8_t kInt32 = 3;
inline constexpr std::uint8_t kTextRef8 = 4;
inline constexpr std::uint8_t kTextRef16 = 5;
inline constexpr std::uint8_t kTextRef32 = 6;
inline constexpr std::uint8_t kString8 = 7;
inline constexpr std::uint8_t kString16 = 8;
inline constexpr std::uint8_t kString32 = 9;
inline constexpr std::uint8_t kInt8A = 16;
inline constexpr std::uint8_t kInt8B = 17;
inline constexpr std::uint8_t kInt16A = 18;
inline constexpr std::uint8_t kInt16B = 19;
inline constexpr std::uint8_t kInt32A = 20;
inline constexpr std::uint8_t kInt32B = 21;
inline constexpr std::uint8_t kInt64A = 22;
inline constexpr std::uint8_t kInt64B = 23;
inline constexpr std::uint8_t kAny = 32;
inline constexpr std::uint8_t kBool = 33;
inline constexpr std::uint8_t kInt64 = 34;
inline constexpr std::uint8_t kBytes16 = 35;
}  // namespace primitive

// What each primitive code stands for, once the pairs are merged.
enum class PrimitiveClass : std::uint8_t {
  kVoid,
  kScalar8,
  kBool,
  kScalar16,
  kScalar32,
  kScalar64,
  kBytes16,
  kTextRef8,
  kTextRef16,
  kTextRef32,
  kString8,
  kString16,
  kString32,
  kAny,
  kUnknown,
};
PrimitiveClass ClassifyPrimitive(std::uint8_t code) noexcept;

// Reads the code's bytes within a bound; reading past the end gives 0 and
// marks the cursor bad.
class ByteCursor {
 public:
  ByteCursor() noexcept = default;
  ByteCursor(const std::uint8_t* data, std::uint32_t length) noexcept : pos_(data), end_(data + length) {}

  bool Empty() const noexcept { return pos_ == end_; }
  bool Bad() const noexcept { return bad_; }
  const std::uint8_t* Position() const noexcept { return pos_; }
  std::uint32_t Remaining() const noexcept { return static_cast<std::uint32_t>(end_ - pos_); }

  std::uint8_t ReadByte() noexcept;
  // Little-endian base-128, at most five bytes; a fifth byte with bit 7 set gives 0.
  std::uint32_t ReadIndexVarint() noexcept;
  // Little-endian 32-bit word.
  std::uint32_t ReadUInt32() noexcept;
  // Skips `count` bytes; a start of the skipped bytes (null when they are not all there).
  const std::uint8_t* Skip(std::uint32_t count) noexcept;
  // An index varint N and N bytes.
  ByteCursor ReadBlob() noexcept;

 private:
  const std::uint8_t* pos_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  bool bad_ = false;
};

// Node bytes: flag byte, size as index varint, body.
TypeNode DecodeNodeBytes(TypeTable table, const std::uint8_t* bytes, std::uint32_t length) noexcept;
TypeNode DecodeNodeBytes(TypeTable table, ByteCursor bytes) noexcept;
// False for a null definition or one without code.
bool DecodeDefinition(const TypeDefinition* definition, TypeNode& node) noexcept;

Kind NodeKind(const TypeNode& node) noexcept;
// Null for a null table.
inline const void* TableEntry(TypeTable table, std::uint32_t index) noexcept {
  return table != nullptr ? table[index] : nullptr;
}

// Follows kinds 0 and 9 until another kind is reached. False (the node is then
// of unknown type) for a missing definition, a kind 9 target that is not an
// object reference, or a chain of references that does not end.
bool ResolveNode(TypeNode& node) noexcept;

// The operands after the kind byte.
ByteCursor Operands(const TypeNode& node) noexcept;
// Kind 1.
std::uint8_t PrimitiveCode(const TypeNode& node) noexcept;
// Kinds 2, 3, 7 and 8: the nested node that fills the rest of the body.
TypeNode SubNode(const TypeNode& node) noexcept;

struct SpanNodes {
  TypeNode element;
  TypeNode storage;  // a vector of the elements
};
SpanNodes DecodeSpan(const TypeNode& node) noexcept;

struct StructWithDefaults {
  const void* defaultInstance;
  ByteCursor first;
  ByteCursor second;
};
StructWithDefaults DecodeStructWithDefaults(const TypeNode& node) noexcept;

// Kind 4's member entries.
ByteCursor MemberListEntries(const TypeNode& node) noexcept;

// Kind 6 (after ResolveNode, kind 9 too).
ObjectRefOperands DecodeObjectRef(const TypeNode& node) noexcept;

struct Member {
  const char* name;  // null when the entry has no name bytes
  std::uint32_t offset;
  TypeNode node;
};

// Iterates member entries (kinds 4 and 5).
class MemberCursor {
 public:
  MemberCursor(TypeTable table, ByteCursor entries) noexcept : table_(table), entries_(entries) {}
  // False at the end of the entries (or at a cut-short entry).
  bool Next(Member& member) noexcept;

 private:
  TypeTable table_;
  ByteCursor entries_;
};

// Value layouts.

// Primitives 4, 5, 6: text that the value does not own.
template <class CharT>
struct TextReference {
  const CharT* data;
  std::uint32_t length;
};

// The layout of the framework's vector of any element type.
struct VectorLayout {
  std::uint8_t* begin;
  std::uint8_t* end;
  std::uint8_t* storageEnd;
  abi_v1_allocator allocator;
};

struct SpanLayout {
  std::uint8_t* begin;
  std::uint8_t* end;
};

// Where an optional keeps its presence byte: right behind the value.
inline std::uint8_t* OptionalPresence(const TypeNode& valueNode, void* optional) noexcept {
  return static_cast<std::uint8_t*>(optional) + valueNode.size;
}

// Primitive 9: the framework's string layout with UTF-32 units (inline capacity 3).
class U32String {
 public:
  using size_type = std::uint32_t;
  static constexpr size_type inline_capacity = 3;

  U32String() noexcept { ResetToInline(); }
  U32String(const U32String& other);
  U32String(U32String&& other) noexcept;
  U32String& operator=(const U32String& other);
  U32String& operator=(U32String&& other) noexcept;
  ~U32String() { FreeBlock(); }

  // Throws std::bad_alloc; on failure the string is unchanged.
  void assign(const char32_t* text, size_type count);

  const char32_t* data() const noexcept { return data_; }
  size_type size() const noexcept { return size_; }
  size_type capacity() const noexcept { return capacity_; }
  const abi_v1_allocator& get_allocator() const noexcept { return allocator_; }

 private:
  bool IsInline() const noexcept { return data_ == inline_; }
  void ResetToInline() noexcept;
  void FreeBlock() noexcept;

  char32_t* data_;
  size_type size_;
  size_type capacity_;
  abi_v1_allocator allocator_;
  char32_t inline_[4];
};

// The empty any value: primitive void, flags 0x1F, no storage, type id 0.
types::any_t MakeEmptyAny() noexcept;

}  // namespace serialization::engine
}  // namespace uvo
