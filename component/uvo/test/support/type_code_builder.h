/*
 * Composes the byte encoding of type descriptions by hand, so that a test can give the decoder
 * exact input. The functions of the inner namespace keep no state: each returns a byte vector, and
 * larger nodes are made by passing smaller ones as arguments. TypeCodeBuilder is the last step: it
 * copies the finished bytes into storage of its own and returns a decoded node, or a definition
 * that points into that copy. Nothing here checks that flags, sizes and bodies agree; that is up
 * to the caller.
 */
#pragma once
// Builds type byte code for tests of the serialization engine: node bytes,
// definitions with their length prefix, and nodes that stay valid as long as
// the builder lives.
//
//   uvo::test::TypeCodeBuilder code;
//   using namespace uvo::test::code;
//   const uvo::TypeNode node = code.Node(Vector(Int32()));
//   const uvo::TypeDefinition* definition = code.Definition(String8(), table);

#include <component/uvo/serialization/engine/type_code.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace uvo::test {

using CodeBytes = std::vector<std::uint8_t>;

namespace code {

// Seven bits per byte, lowest group first, with the high bit set on every byte but the last. For
// example 300 leaves 0x2C and a rest of 2, so the output is AC 02. The loop tests at its end so
// that 0 still yields one byte.
inline CodeBytes IndexVarint(std::uint32_t value) {
  CodeBytes out;
  do {
    const auto group = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
    out.push_back(value != 0 ? static_cast<std::uint8_t>(group | 0x80) : group);
  } while (value != 0);
  return out;
}

inline CodeBytes Concat(std::initializer_list<CodeBytes> parts) {
  CodeBytes out;
  for (const CodeBytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The varint length in front lets a reader find the end of the content without decoding it.
inline CodeBytes Blob(const CodeBytes& bytes) {
  return Concat({IndexVarint(static_cast<std::uint32_t>(bytes.size())), bytes});
}

// Node bytes: flag byte, size, body.
inline CodeBytes NodeBytes(std::uint32_t flags, std::uint32_t size, const CodeBytes& body) {
  // Just the low eight bits of the flags are stored, while the size takes as many varint bytes as
  // it needs.
  return Concat({CodeBytes{static_cast<std::uint8_t>(flags)}, IndexVarint(size), body});
}

// Flags of plain scalars and other values that copy, move and vanish as bytes.
inline constexpr std::uint32_t kPod = kNodeZeroConstruct | kNodeTrivialDestroy | kNodeBitwiseCopy | kNodeBitwiseAssign;

// The body is the tag 1 followed by the code. Int32(), for example, gives the flag byte, then 04
// for the size, then 01 03.
inline CodeBytes Primitive(std::uint8_t code, std::uint32_t size, std::uint32_t flags = kPod) {
  return NodeBytes(flags, size, CodeBytes{1, code});
}
inline CodeBytes Int8() {
  return Primitive(1, 1);
}
inline CodeBytes Int16() {
  return Primitive(2, 2);
}
inline CodeBytes Int32() {
  return Primitive(3, 4);
}
inline CodeBytes Int64() {
  return Primitive(34, 8);
}
inline CodeBytes Bool() {
  return Primitive(33, 1);
}
// The flags are 0 here instead of the default kPod, so none of the bytewise shortcuts is claimed
// for a string. The size comes from the real type and follows its layout.
inline CodeBytes String8() {
  return Primitive(7, sizeof(types::string_t), 0);
}
inline CodeBytes String16() {
  return Primitive(8, sizeof(types::u16string_t), 0);
}
inline CodeBytes String32() {
  return Primitive(9, sizeof(serialization::engine::U32String), 0);
}
inline CodeBytes Any() {
  return Primitive(32, sizeof(types::any_t), 0);
}

// The index is a single raw byte, not a varint. The caller must supply the size, because nothing
// about the referenced type is known here.
inline CodeBytes Reference(std::uint8_t index, std::uint32_t size, std::uint32_t flags = 0) {
  return NodeBytes(flags, size, CodeBytes{0, index});
}
inline CodeBytes IndirectObjectRef(std::uint8_t index) {
  return NodeBytes(kNodeZeroConstruct, sizeof(void*), CodeBytes{9, index});
}
inline CodeBytes Pointer(const CodeBytes& pointee) {
  return NodeBytes(kPod, sizeof(void*), Concat({CodeBytes{2}, pointee}));
}
// The element count is not written; the node carries just the total size it is given and the
// element's node.
inline CodeBytes FixedArray(const CodeBytes& element, std::uint32_t size, std::uint32_t flags) {
  return NodeBytes(flags, size, Concat({CodeBytes{3}, element}));
}
inline CodeBytes Vector(const CodeBytes& element) {
  return NodeBytes(kNodeZeroConstruct, sizeof(serialization::engine::VectorLayout), Concat({CodeBytes{7}, element}));
}
// `size` covers the value and the presence byte behind it.
inline CodeBytes Optional(const CodeBytes& value, std::uint32_t size, std::uint32_t flags = kNodeZeroConstruct) {
  return NodeBytes(flags, size, Concat({CodeBytes{8}, value}));
}
// Both nodes carry a length prefix, unlike the single nested node of Pointer or Vector, so the
// start of the second can be found without decoding the first.
inline CodeBytes Span(const CodeBytes& element, const CodeBytes& storage) {
  return NodeBytes(kPod, sizeof(serialization::engine::SpanLayout),
                   Concat({CodeBytes{10}, Blob(element), Blob(storage)}));
}
inline CodeBytes ObjectRef(std::uint32_t identifier, std::uint32_t index1, std::uint32_t index2,
                           const CodeBytes& blob) {
  // The identifier is four fixed bytes, lowest first whatever the host's byte order: 0x11223344
  // becomes 44 33 22 11. The two indexes after it are varints.
  const CodeBytes id{static_cast<std::uint8_t>(identifier), static_cast<std::uint8_t>(identifier >> 8),
                     static_cast<std::uint8_t>(identifier >> 16), static_cast<std::uint8_t>(identifier >> 24)};
  return NodeBytes(kNodeZeroConstruct, sizeof(void*),
                   Concat({CodeBytes{6}, id, IndexVarint(index1), IndexVarint(index2), Blob(blob)}));
}

struct MemberSpec {
  std::string name;  // empty: no name bytes
  std::uint32_t offset;
  CodeBytes node;
};

inline CodeBytes MemberEntries(std::initializer_list<MemberSpec> members) {
  CodeBytes out;
  for (const MemberSpec& member : members) {
    // The length counts the terminating zero: "ab" is stored as 03 'a' 'b' 00. An empty name is
    // the single byte 00 with no terminator behind it. With one byte for the length, a name can
    // have at most 254 characters.
    const std::uint8_t nameLength = member.name.empty() ? 0 : static_cast<std::uint8_t>(member.name.size() + 1);
    out.push_back(nameLength);
    if (nameLength != 0) out.insert(out.end(), member.name.c_str(), member.name.c_str() + nameLength);
    const CodeBytes rest = Concat({IndexVarint(member.offset), Blob(member.node)});
    out.insert(out.end(), rest.begin(), rest.end());
  }
  return out;
}
inline CodeBytes MemberList(std::uint32_t size, std::uint32_t flags, std::initializer_list<MemberSpec> members) {
  // The byte after the tag is fixed at 0. DefaultedStruct has its default index in that place and
  // adds a second member list.
  return NodeBytes(flags, size, Concat({CodeBytes{4, 0}, Blob(MemberEntries(members))}));
}
inline CodeBytes DefaultedStruct(std::uint32_t size, std::uint32_t flags, std::uint8_t defaultIndex,
                                 std::initializer_list<MemberSpec> first, std::initializer_list<MemberSpec> second) {
  return NodeBytes(flags, size,
                   Concat({CodeBytes{5, defaultIndex}, Blob(MemberEntries(first)), Blob(MemberEntries(second))}));
}

}  // namespace code

// Owns code bytes and definitions so that nodes pointing into them stay valid.
class TypeCodeBuilder {
 public:
  TypeNode Node(const CodeBytes& nodeBytes, TypeTable table = nullptr) {
    // The copy has to come before decoding. The argument is usually a temporary that dies at the
    // end of the caller's statement, and a node decoded from it would point to freed bytes.
    const CodeBytes& kept = Keep(nodeBytes);
    return serialization::engine::DecodeNodeBytes(table, kept.data(), static_cast<std::uint32_t>(kept.size()));
  }
  // A definition: length prefix and node bytes, with its family's table.
  const TypeDefinition* Definition(const CodeBytes& nodeBytes, TypeTable table) {
    const CodeBytes& kept =
        Keep(code::Concat({code::IndexVarint(static_cast<std::uint32_t>(nodeBytes.size())), nodeBytes}));
    definitions_.push_back(TypeDefinition{kept.data(), table});
    return &definitions_.back();
  }

 private:
  const CodeBytes& Keep(const CodeBytes& bytes) {
    code_.push_back(bytes);
    return code_.back();
  }
  // Deques, because appending to one leaves references to its earlier elements valid. A vector
  // could reallocate and move the definitions whose addresses Definition has already returned.
  std::deque<CodeBytes> code_;
  std::deque<TypeDefinition> definitions_;
};

}  // namespace uvo::test
