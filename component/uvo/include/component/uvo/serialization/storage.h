#pragma once
// The storage node interface that every storage medium implements (registry,
// XML, JSON-style text, the values-free adapter), the value kinds that cross
// it, the optional per-field text converter and the names reserved by the
// serializers.
//
// Conventions every node keeps:
// - every operation returns a result code and lets no exception out;
// - out node pointers carry a new reference that the caller releases;
// - names are NUL-terminated 8-bit texts; the empty name is a valid value name;
// - name buffers (GetName, GetNodeName, GetValueName): with a null buffer *size
//   receives the name's length plus one and the result is 0; with a buffer of
//   *size bytes the name and its NUL are copied, or eBufferTooSmall when *size
//   is less than the length plus one;
// - absent data: ePathNotFound (0x80010103) for a missing node, eFileNotFound
//   (0x80010102) for a missing value; the JSON-style storage answers both with
//   eNotFound (0x8000004C). IsAbsentResult() tells all three from failures.
//
// GetNode and GetValue are overloaded on an index and a name: pass indexes as
// unsigned values (GetNode(0u, &node)), a plain 0 is ambiguous.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace uvo {

namespace types {

class variant_t;

// The kind of a variant_t: a base kind, optionally with the vector flag
// (only ByteVector occurs) and the reference flag.
using value_kind_t = std::int32_t;

namespace value_kind {

inline constexpr value_kind_t Empty = 0;
// A value that exists but holds nothing; storages write nothing for it.
inline constexpr value_kind_t Null = 1;
inline constexpr value_kind_t Bool = 2;
inline constexpr value_kind_t Int8 = 3;
inline constexpr value_kind_t Int16 = 4;
inline constexpr value_kind_t Int32 = 5;
inline constexpr value_kind_t Int64 = 6;
inline constexpr value_kind_t UInt8 = 7;
inline constexpr value_kind_t UInt16 = 8;
inline constexpr value_kind_t UInt32 = 9;
inline constexpr value_kind_t UInt64 = 10;
inline constexpr value_kind_t Double = 11;
// uvo::datetime::TimeStamp, 100-ns units since 1601.
inline constexpr value_kind_t DateTime = 12;
// An IObject reference.
inline constexpr value_kind_t Object = 13;
// uvo::types::string_t (8-bit).
inline constexpr value_kind_t String = 14;
// uvo::types::u16string_t.
inline constexpr value_kind_t WideString = 15;
// {begin, end} of bytes the variant does not own.
inline constexpr value_kind_t ByteRange = 16;
// An object with its descriptor and allocator; the variant owns the object.
inline constexpr value_kind_t DescribedObject = 17;
inline constexpr value_kind_t LastBase = DescribedObject;

inline constexpr value_kind_t VectorFlag = 0x1000;
// uvo::types::byte_vector_t.
inline constexpr value_kind_t ByteVector = VectorFlag | UInt8;
// The payload is a pointer to a value of the base kind that lives elsewhere.
inline constexpr value_kind_t ReferenceFlag = 0x4000;

constexpr bool IsReference(value_kind_t kind) noexcept {
  return (kind & ReferenceFlag) != 0;
}
constexpr value_kind_t Reference(value_kind_t kind) noexcept {
  return kind | ReferenceFlag;
}
// The kind without the reference flag (a vector kind keeps its vector flag).
constexpr value_kind_t Base(value_kind_t kind) noexcept {
  return kind & ~ReferenceFlag;
}
// Kinds a variant can hold: the base kinds, the byte vector and their references.
constexpr bool IsValid(value_kind_t kind) noexcept {
  const value_kind_t base = Base(kind);
  return (kind & ~(ReferenceFlag | VectorFlag | 0x1F)) == 0 &&
         ((base >= Empty && base <= LastBase) || base == ByteVector);
}
// Kinds whose payload is a number (bool and date-time included).
constexpr bool IsNumeric(value_kind_t kind) noexcept {
  const value_kind_t base = Base(kind);
  return base >= Bool && base <= DateTime;
}

}  // namespace value_kind
}  // namespace types

// Missing node or value (in any storage's spelling), as opposed to a failure.
constexpr bool IsAbsentResult(result_t result) noexcept {
  return result == ePathNotFound || result == eFileNotFound || result == eNotFound;
}

// Text form of a field's value, chosen by the field instead of the storage's
// own encoding of the kind. Not an IObject: converters are static objects.
struct IValueTextConverter {
  // On entry *size is the buffer's size in bytes. Writes the text and sets
  // *size to its length (terminator not counted; one is written when room is
  // left); eBufferTooSmall with the needed size in *size when it does not fit.
  virtual result_t ToText(const types::variant_t* value, char* buffer, std::uint32_t* size) = 0;
  // Parses length bytes of text into the value; non-zero on failure.
  virtual result_t FromText(const char* text, std::uint32_t length, types::variant_t* value) = 0;

 protected:
  ~IValueTextConverter() = default;
};

// A node of a storage. Every implementation also answers interface id 0 with
// the same pointer.
struct IStorage : IObject {
  static constexpr iid_t Iid = 0xFCBEDE64;

  // Adds a child (a medium with unique child names opens an existing one).
  // A null or empty name is a failed check.
  virtual result_t CreateNode(const char* name, IStorage** node) = 0;
  // Removes the child with everything below it; ePathNotFound when missing.
  virtual result_t RemoveNode(const char* name) = 0;
  // The child at a 0-based position in the medium's own order; ePathNotFound past the end.
  virtual result_t GetNode(std::uint32_t index, IStorage** node) = 0;
  // The (first) child of that name; ePathNotFound when missing.
  virtual result_t GetNode(const char* name, IStorage** node) = 0;
  virtual result_t GetName(char* buffer, std::uint32_t* size) = 0;
  virtual result_t GetNodesCount(std::uint32_t* count) = 0;
  virtual result_t GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* size) = 0;
  virtual result_t GetValuesCount(std::uint32_t* count) = 0;
  // eFileNotFound past the end.
  virtual result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) = 0;
  // Writes the value under the name; with a converter its text form is stored.
  // Kind 0 removes the name in media that replace values.
  virtual result_t SetValue(const char* name, const types::variant_t* value, IValueTextConverter* converter) = 0;
  // GetValueName followed by GetValue by name.
  virtual result_t GetValue(std::uint32_t index, types::variant_t* value, IValueTextConverter* converter) = 0;
  // Reads the (first) value of that name; eFileNotFound when missing. The kind
  // held on entry asks for the result: Empty or ReferenceFlag alone lets the
  // medium choose; any other kind asks for that kind, and a reference kind is
  // written through its pointer while the variant keeps its kind.
  virtual result_t GetValue(const char* name, types::variant_t* value, IValueTextConverter* converter) = 0;
  // Makes what was written durable.
  virtual result_t Flush() = 0;

 protected:
  ~IStorage() = default;
};

// Optional on nodes read from a text document.
struct IStorageNodePosition : IObject {
  static constexpr iid_t Iid = 0x840A08EA;

  // 1-based row and column of the node in its source text.
  virtual result_t GetPosition(std::uint32_t* row, std::uint32_t* column) = 0;
  // Position of the named value; eNotFound when there is none.
  virtual result_t GetValuePosition(const char* name, std::uint32_t* row, std::uint32_t* column) = 0;

 protected:
  ~IStorageNodePosition() = default;
};

// Node and value names the serializers and the values-free adapter reserve;
// a storage stores them like any other name.
namespace storage_names {

// uint32 value: serialization id of the structure stored in the node.
inline constexpr char UniqueId[] = "unique_id";
// Items of a vector by 0-based index, at least four digits (see FormatItemName).
inline constexpr char ItemFormat[] = "%04u";
// Suffixes of a field's name: bool on/off flag, bool presence flag, uint32 kind of a typed value.
inline constexpr char EnabledSuffix[] = "_enabled";
inline constexpr char InitializedSuffix[] = "_initialized";
inline constexpr char TypeSuffix[] = "_type";
// Node: content of a typed-value field that holds a described object.
inline constexpr char Value[] = "value";
// Node: index-named child as the values-free adapter stores it.
inline constexpr char Item[] = "item";
// Value: marker of a node without content under the values-free adapter.
inline constexpr char Empty[] = "empty";

// Room for the name of any 32-bit index and its NUL.
inline constexpr std::uint32_t kItemNameSize = 11;

// Writes the "%04u" name of an item; returns its length.
inline std::uint32_t FormatItemName(std::uint32_t index, char (&buffer)[kItemNameSize]) noexcept {
  // Vectors of a hundred thousand items name each one: no format string to parse.
  constexpr std::uint32_t kMinDigits = 4;
  // Ten digits at most, which leaves the NUL its place.
  char digits[kItemNameSize - 1];
  const auto count = static_cast<std::uint32_t>(std::to_chars(digits, digits + sizeof digits, index).ptr - digits);
  const std::uint32_t length = std::max(count, kMinDigits);
  std::memset(buffer, '0', length - count);
  std::memcpy(buffer + (length - count), digits, count);
  buffer[length] = '\0';
  return length;
}

}  // namespace storage_names
}  // namespace uvo
