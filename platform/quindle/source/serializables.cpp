// Serializable objects: descriptors by serialization id, objects the root creates on its heap,
// and the walk over their fields that compares, stores and restores them.
//
// Serialized form (on the framework's binary stream): the class id as a 32-bit number, then the
// class's records in order, base parts inline:
//   primitive              the record's bytes
//   0x38, 0x40             wide string (count, units); 0x41 string; 0x3B byte block
//   0x3C holder            nothing (only empty holders are walked)
//   embedded object        its records
//   pointer                byte 0 (null), or byte 1, the pointee's class id and its records
//   vector                 varint32 count, then each element as above
#include "internal.h"

#include <quindle/exports.h>
#include <quindle/type_ids.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/serialization/binary_stream.h>

#include <atomic>
#include <cstring>

namespace quindle::core {

namespace {

using uvo::serialization::BinaryInputRange;
using uvo::serialization::BinaryOutputBuffer;

// Nesting of embedded objects, base parts and pointers that the walk follows.
constexpr std::uint32_t kMaxDepth = 32;
// A vector whose elements take no bytes in the form has at most this many.
constexpr std::uint32_t kMaxEmptyFormElements = 0x10000;

// WString and WideString share one serialized form and differ only in the type that holds the text
// in memory. Embedded and BasePart are placed, compared and stored alike; only filling tells them
// apart, because an embedded object is recorded for its own load stages and a base part is not.
enum class Kind {
  Bytes,
  WString,
  WideString,
  NarrowString,
  ByteVector,
  Holder,
  Embedded,
  BasePart,
  Pointer,
  Vector,
};

// The order of the tests matters, since flags can be combined. A vector of pointers carries both
// flags and has to come out as Vector here; ElementOf then looks at the pointer flag to classify
// its elements. Class ids are tested before the switch, and a type without a case of its own is
// treated as raw bytes of the record's size.
Kind KindOf(const cSerDescField& field) noexcept {
  if ((field.flags & kFieldVector) != 0) return Kind::Vector;
  if ((field.flags & kFieldPointer) != 0) return Kind::Pointer;
  if (field.type >= kFirstClassTypeId) return (field.flags & kFieldBasePart) != 0 ? Kind::BasePart : Kind::Embedded;
  switch (field.type) {
    case kTypeWString:
      return Kind::WString;
    case kTypeWideString:
      return Kind::WideString;
    case kTypeNarrowString:
      return Kind::NarrowString;
    case kTypeByteVector:
      return Kind::ByteVector;
    case kTypeObjectHolder:
      return Kind::Holder;
    default:
      return Kind::Bytes;
  }
}

// What one element of a vector field is.
struct Element {
  Kind kind;
  // Distance in bytes between neighbouring elements. ElementOf succeeds only with a nonzero size,
  // which the divisions that turn used bytes into a count depend on.
  tDWORD size;
  const cSerDescriptor* descriptor;  // of embedded elements
};

// Plain address arithmetic without a bounds check. For record offsets the check is Place, which
// ForEachRecord runs before it hands the record to a visitor.
template <class T>
T* At(void* object, tDWORD offset) noexcept {
  return reinterpret_cast<T*>(static_cast<std::uint8_t*>(object) + offset);
}
template <class T>
const T* At(const void* object, tDWORD offset) noexcept {
  return reinterpret_cast<const T*>(static_cast<const std::uint8_t*>(object) + offset);
}

// A null buffer reads as empty text, so a string that was never set compares equal to one set to
// nothing and is stored the same way.
std::u16string_view TextOf(const QlWString& string) noexcept {
  return string.buffer != nullptr ? std::u16string_view(string.buffer, string.length) : std::u16string_view();
}

// Only negative stream codes are failures. Out of memory keeps its meaning, and every other
// failure is reported as damaged data.
tERROR FromStream(uvo::result_t code) noexcept {
  if (code == uvo::eOutOfMemory) return kErrOutOfMemory;
  return code < 0 ? kErrDamaged : kOk;
}

// One walk over described objects. Objects the walk builds are created on the root heap; each
// filled object is recorded, nested ones first, for the load stages.
class Walk {
 public:
  explicit Walk(Root& root) noexcept : root_(root) {}

  tERROR Compare(const cSerDescriptor& descriptor, const void* a, const void* b);
  tERROR Store(const cSerDescriptor& descriptor, const void* object, BinaryOutputBuffer& out);
  tERROR Fill(const cSerDescriptor& descriptor, void* object, BinaryInputRange& in);
  // A new object of a class read from the form, based on `expected`.
  tERROR Build(tDWORD expected, BinaryInputRange& in, cSerializable** made);
  // The load stages of every filled object, in the order they were filled.
  void RunLoadStages() const;

 private:
  class Depth {
   public:
    // Counts one level for as long as the guard lives. Because the destructor takes it back on
    // every return path, sibling records start from the same depth even after an early exit.
    explicit Depth(Walk& walk) noexcept : walk_(walk) { ++walk_.depth_; }
    ~Depth() { --walk_.depth_; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
    // The outermost object is level 1, so with a limit of 32 the 33rd nested level is the first to
    // be refused.
    bool TooDeep() const noexcept { return walk_.depth_ > kMaxDepth; }

   private:
    Walk& walk_;
  };

  // Each record of a descriptor, base parts as records, with its kind and the descriptor of an
  // embedded object or base part; stops at the first failure.
  template <class Visit>
  tERROR ForEachRecord(const cSerDescriptor& descriptor, tERROR tooDeep, Visit&& visit);
  // The field's place inside an object of `objectSize` bytes, or 0x8000005D.
  tERROR Place(const cSerDescField& field, tDWORD objectSize, Kind kind, const cSerDescriptor*& nested) const;
  tERROR ElementOf(const cSerDescField& field, Element& element) const;
  tERROR CompareValue(Kind kind, const cSerDescField& field, const cSerDescriptor* nested, const void* a,
                      const void* b);
  tERROR StoreValue(Kind kind, const cSerDescField& field, const cSerDescriptor* nested, const void* value,
                    BinaryOutputBuffer& out);
  tERROR FillValue(Kind kind, const cSerDescField& field, const cSerDescriptor* nested, void* value,
                   BinaryInputRange& in);
  tERROR CompareVector(const cSerDescField& field, const QlVectorData& a, const QlVectorData& b);
  tERROR StoreVector(const cSerDescField& field, const QlVectorData& vector, BinaryOutputBuffer& out);
  tERROR FillVector(const cSerDescField& field, QlVectorData& vector, BinaryInputRange& in);
  tERROR ComparePointers(const cSerializable* a, const cSerializable* b);
  tERROR StorePointer(const cSerializable* object, BinaryOutputBuffer& out);
  tERROR FillPointer(tDWORD declared, cSerializable*& cell, BinaryInputRange& in);
  // Gives back what a vector holds; the vector is empty afterwards.
  void ClearVector(const Element& element, QlVectorData& vector);
  // Growing the list can throw, so the append is guarded and a failure comes back as an error
  // code, which lets Build delete the new object instead of leaking it.
  tERROR Record(cSerializable* object) noexcept {
    return uvo::Guarded([&] {
      filled_.push_back(object);
      return kOk;
    });
  }
  // The fewest bytes an element's form takes.
  std::uint32_t MinimumForm(const cSerDescriptor& descriptor, std::uint32_t depth) const;

  Root& root_;
  // Levels currently open on this walk; it is back at 0 once the outermost call returns.
  std::uint32_t depth_ = 0;
  // Does not own the objects. After a failed fill it can still name objects that Build has already
  // deleted, so it may be read only when the whole restore has succeeded.
  std::vector<cSerializable*> filled_;
};

// Checks that a record lies inside its object before anything touches its memory, and looks up the
// nested descriptor on the way. For kinds held in a known C++ type the size comes from that type
// and not from the record, because the walk will access the whole of that type whatever the record
// says.
tERROR Walk::Place(const cSerDescField& field, tDWORD objectSize, Kind kind, const cSerDescriptor*& nested) const {
  nested = nullptr;
  std::uint64_t size = field.size;
  switch (kind) {
    case Kind::WString:
      size = sizeof(QlWString);
      break;
    case Kind::WideString:
      size = sizeof(uvo::types::u16string_t);
      break;
    case Kind::NarrowString:
      size = sizeof(uvo::types::string_t);
      break;
    case Kind::ByteVector:
      size = sizeof(uvo::types::byte_vector_t);
      break;
    case Kind::Holder:
      size = sizeof(uvo::detail::DescribedObjectPtr);
      break;
    case Kind::Pointer:
      size = sizeof(cSerializable*);
      break;
    case Kind::Vector:
      size = sizeof(QlVectorData);
      break;
    case Kind::Embedded:
    case Kind::BasePart:
      nested = root_.Descriptor(field.type);
      if (nested == nullptr) return kErrBadType;
      size = nested->size;
      break;
    case Kind::Bytes:
      break;
  }
  // The sum is made in 64 bits so that it cannot wrap. An offset of 0xFFFFFFFC with a size of 8
  // gives 0x100000004 and is refused, while in 32 bits it would become 4 and pass.
  return std::uint64_t{field.offset} + size <= objectSize ? kOk : kErrBadType;
}

// Classifies what a vector field holds, which KindOf cannot tell because it stops at the vector
// flag. Pointers, classes, the 0x38-style string handled as WString and types of fixed size are
// accepted; the other string types, byte blocks and holders are refused as elements.
tERROR Walk::ElementOf(const cSerDescField& field, Element& element) const {
  element = {Kind::Bytes, 0, nullptr};
  if ((field.flags & kFieldPointer) != 0) {
    element = {Kind::Pointer, sizeof(cSerializable*), nullptr};
  } else if (field.type >= kFirstClassTypeId) {
    element.kind = Kind::Embedded;
    element.descriptor = root_.Descriptor(field.type);
    // An empty size would make the element count a division by zero.
    if (element.descriptor == nullptr || element.descriptor->size == 0) return kErrBadType;
    element.size = element.descriptor->size;
  } else if (field.type == kTypeWString) {
    element = {Kind::WString, sizeof(QlWString), nullptr};
  } else {
    switch (field.type) {
      case kTypeByteVector:
      case kTypeObjectHolder:
      case kTypeWideString:
      case kTypeNarrowString:
        return kErrBadType;
      default:
        break;
    }
    element.size = PrimitiveTypeSize(field.type);
    // A stream vector holds bytes whatever its type.
    if ((field.flags & kFieldStreamVector) != 0 && (element.size == 0 || element.size == kTypeSizeNotFixed)) {
      element.size = 1;
    }
    if (element.size == 0 || element.size == kTypeSizeNotFixed) return kErrBadType;
  }
  return kOk;
}

// Gives FillVector a lower bound to test a count against before it allocates. Strings, byte
// blocks, pointers and vectors count 1 byte each, for their length or null marker. A class with a
// 4-byte primitive, a wide string and a pointer therefore needs at least 4 + 1 + 1 = 6 bytes.
std::uint32_t Walk::MinimumForm(const cSerDescriptor& descriptor, std::uint32_t depth) const {
  // Returning 0 ends the recursion when descriptors nest too deeply or in a cycle. It can only
  // make the bound smaller, so no valid form is refused because of it; the depth check in Fill
  // reports the real problem.
  if (depth > kMaxDepth) return 0;
  std::uint64_t bytes = 0;
  for (const cSerDescField* field = descriptor.fields; field != nullptr && field->flags != kFieldsEnd; ++field) {
    const Kind kind = KindOf(*field);
    switch (kind) {
      case Kind::Bytes:
        bytes += field->size;
        break;
      case Kind::Holder:
        break;
      case Kind::Embedded:
      case Kind::BasePart:
        // An unregistered nested class adds nothing here; filling such a record fails later in
        // Place.
        if (const cSerDescriptor* nested = root_.Descriptor(field->type)) bytes += MinimumForm(*nested, depth + 1);
        break;
      default:
        bytes += 1;
        break;
    }
  }
  // The sum is capped instead of cut to its low 32 bits, because a wrapped value could come out
  // small or zero and weaken the count check.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, UINT32_MAX));
}

// Shared driver of Compare, Store and Fill. Each record is placed before it is visited, so a
// visitor may use the record's address and, for embedded objects and base parts, a non-null nested
// descriptor. The caller picks the error for excessive nesting: Fill reports a damaged form, while
// Compare and Store, which walk live objects, report a bad type.
template <class Visit>
tERROR Walk::ForEachRecord(const cSerDescriptor& descriptor, tERROR tooDeep, Visit&& visit) {
  const Depth depth(*this);
  if (depth.TooDeep()) return tooDeep;
  // The list ends at the record whose flags equal kFieldsEnd, so a descriptor without that record
  // would be read past its end.
  for (const cSerDescField* field = descriptor.fields; field != nullptr && field->flags != kFieldsEnd; ++field) {
    const Kind kind = KindOf(*field);
    const cSerDescriptor* nested = nullptr;
    if (const tERROR placed = Place(*field, descriptor.size, kind, nested); placed < 0) return placed;
    if (const tERROR visited = visit(kind, *field, nested); visited < 0) return visited;
  }
  return kOk;
}

tERROR Walk::Compare(const cSerDescriptor& descriptor, const void* a, const void* b) {
  return ForEachRecord(
      descriptor, kErrBadType, [&](Kind kind, const cSerDescField& field, const cSerDescriptor* nested) {
        return CompareValue(kind, field, nested, At<std::uint8_t>(a, field.offset), At<std::uint8_t>(b, field.offset));
      });
}

tERROR Walk::CompareValue(Kind kind, const cSerDescField& field, const cSerDescriptor* nested, const void* a,
                          const void* b) {
  bool equal = true;
  switch (kind) {
    case Kind::Bytes:
      // Compares the stored bit patterns, so two floating-point fields holding 0.0 and -0.0 count
      // as different.
      equal = std::memcmp(a, b, field.size) == 0;
      break;
    case Kind::WString:
      equal = TextOf(*static_cast<const QlWString*>(a)) == TextOf(*static_cast<const QlWString*>(b));
      break;
    case Kind::WideString:
      equal = static_cast<const uvo::types::u16string_t*>(a)->view() ==
              static_cast<const uvo::types::u16string_t*>(b)->view();
      break;
    case Kind::NarrowString:
      equal =
          static_cast<const uvo::types::string_t*>(a)->view() == static_cast<const uvo::types::string_t*>(b)->view();
      break;
    case Kind::ByteVector: {
      const auto& x = *static_cast<const uvo::types::byte_vector_t*>(a);
      const auto& y = *static_cast<const uvo::types::byte_vector_t*>(b);
      equal = x.size() == y.size() && (x.size() == 0 || std::memcmp(x.data(), y.data(), x.size()) == 0);
      break;
    }
    case Kind::Holder:
      // The contents of a holder cannot be walked, so a holder with an object in it makes the
      // comparison fail with a type error and not with a plain inequality. StoreValue and
      // FillValue keep the same rule.
      if (*static_cast<const uvo::detail::DescribedObjectPtr*>(a) ||
          *static_cast<const uvo::detail::DescribedObjectPtr*>(b)) {
        return kErrBadType;
      }
      break;
    case Kind::Embedded:
    case Kind::BasePart:
      return Compare(*nested, a, b);
    case Kind::Pointer:
      return ComparePointers(*static_cast<const cSerializable* const*>(a),
                             *static_cast<const cSerializable* const*>(b));
    case Kind::Vector:
      return CompareVector(field, *static_cast<const QlVectorData*>(a), *static_cast<const QlVectorData*>(b));
  }
  return equal ? kOk : kErrNotEqual;
}

// Compares by content: two different objects are equal when their class ids match and their
// records do. Two nulls are equal, and a null never equals an object. A ring of pointers does not
// loop forever, because each step goes through Compare and adds a level until the limit stops it.
tERROR Walk::ComparePointers(const cSerializable* a, const cSerializable* b) {
  if (a == nullptr || b == nullptr) return a == b ? kOk : kErrNotEqual;
  const tDWORD serId = a->GetSerId();
  if (serId != b->GetSerId()) return kErrNotEqual;
  const cSerDescriptor* descriptor = root_.Descriptor(serId);
  if (descriptor == nullptr) return kErrBadType;
  return Compare(*descriptor, a, b);
}

tERROR Walk::CompareVector(const cSerDescField& field, const QlVectorData& a, const QlVectorData& b) {
  Element element{};
  if (const tERROR known = ElementOf(field, element); known < 0) return known;
  // The used field is in bytes. With 24 bytes used and elements of 8 the count is 3; a vector
  // without data counts as empty, so it equals one that has a block but no elements.
  const tDWORD count = a.data != nullptr ? a.used / element.size : 0;
  if (count != (b.data != nullptr ? b.used / element.size : 0)) return kErrNotEqual;
  if (element.kind == Kind::Bytes) {
    return count == 0 || std::memcmp(a.data, b.data, std::size_t{count} * element.size) == 0 ? kOk : kErrNotEqual;
  }
  // The copy still carries the vector flag, but CompareValue takes the kind as a separate argument
  // and so does not start the vector again. The offset is cleared because the address passed along
  // is already that of the item.
  cSerDescField inner = field;
  inner.offset = 0;
  for (tDWORD i = 0; i < count; ++i) {
    const tDWORD offset = i * element.size;
    const tERROR compared = CompareValue(element.kind, inner, element.descriptor, At<std::uint8_t>(a.data, offset),
                                         At<std::uint8_t>(b.data, offset));
    if (compared != kOk) return compared;
  }
  return kOk;
}

tERROR Walk::Store(const cSerDescriptor& descriptor, const void* object, BinaryOutputBuffer& out) {
  return ForEachRecord(descriptor, kErrBadType,
                       [&](Kind kind, const cSerDescField& field, const cSerDescriptor* nested) {
                         return StoreValue(kind, field, nested, At<std::uint8_t>(object, field.offset), out);
                       });
}

tERROR Walk::StoreValue(Kind kind, const cSerDescField& field, const cSerDescriptor* nested, const void* value,
                        BinaryOutputBuffer& out) {
  switch (kind) {
    case Kind::Bytes:
      // The bytes go out exactly as they lie in memory, and FillValue reads them back the same
      // way, so the record's size and the byte order belong to the form.
      return FromStream(out.WriteBytes(value, field.size));
    case Kind::WString:
      return FromStream(out.WriteWideString(TextOf(*static_cast<const QlWString*>(value)), false));
    case Kind::WideString:
      return FromStream(out.WriteWideString(static_cast<const uvo::types::u16string_t*>(value)->view(), false));
    case Kind::NarrowString:
      return FromStream(out.WriteString(static_cast<const uvo::types::string_t*>(value)->view(), false));
    case Kind::ByteVector: {
      const auto& bytes = *static_cast<const uvo::types::byte_vector_t*>(value);
      return FromStream(out.WriteByteBlock(bytes.data(), bytes.data() + bytes.size()));
    }
    case Kind::Holder:
      return *static_cast<const uvo::detail::DescribedObjectPtr*>(value) ? kErrBadType : kOk;
    case Kind::Embedded:
    case Kind::BasePart:
      return Store(*nested, value, out);
    case Kind::Pointer:
      return StorePointer(*static_cast<const cSerializable* const*>(value), out);
    case Kind::Vector:
      return StoreVector(field, *static_cast<const QlVectorData*>(value), out);
  }
  return kErrBadType;
}

// Writes the class the object really has, not the declared one, so that Build can create the same
// class again. A null takes one byte. An object reached through two pointers is written out twice
// and comes back as two separate objects, since the form has no notion of sharing.
tERROR Walk::StorePointer(const cSerializable* object, BinaryOutputBuffer& out) {
  if (object == nullptr) return FromStream(out.WriteByte(0));
  const tDWORD serId = object->GetSerId();
  const cSerDescriptor* descriptor = root_.Descriptor(serId);
  if (descriptor == nullptr) return kErrBadType;
  if (const tERROR marked = FromStream(out.WriteByte(1)); marked < 0) return marked;
  if (const tERROR named = FromStream(out.WriteUInt32At(BinaryOutputBuffer::kAtEnd, serId)); named < 0) return named;
  return Store(*descriptor, object, out);
}

tERROR Walk::StoreVector(const cSerDescField& field, const QlVectorData& vector, BinaryOutputBuffer& out) {
  Element element{};
  if (const tERROR known = ElementOf(field, element); known < 0) return known;
  // The count is written even when there is no data, so an empty vector takes one byte, the number
  // 0.
  const tDWORD count = vector.data != nullptr ? vector.used / element.size : 0;
  if (const tERROR counted = FromStream(out.WriteVarUInt32(count)); counted < 0) return counted;
  if (element.kind == Kind::Bytes) return FromStream(out.WriteBytes(vector.data, std::size_t{count} * element.size));
  cSerDescField inner = field;
  inner.offset = 0;
  for (tDWORD i = 0; i < count; ++i) {
    const tERROR stored =
        StoreValue(element.kind, inner, element.descriptor, At<std::uint8_t>(vector.data, i * element.size), out);
    if (stored < 0) return stored;
  }
  return kOk;
}

tERROR Walk::Fill(const cSerDescriptor& descriptor, void* object, BinaryInputRange& in) {
  return ForEachRecord(descriptor, kErrDamaged,
                       [&](Kind kind, const cSerDescField& field, const cSerDescriptor* nested) {
                         return FillValue(kind, field, nested, At<std::uint8_t>(object, field.offset), in);
                       });
}

// Reads one value over what the object already holds, so the object has to be constructed first.
// On failure the fields before the bad one keep their new values; nothing is rolled back, and
// Build deals with that by deleting the whole object.
tERROR Walk::FillValue(Kind kind, const cSerDescField& field, const cSerDescriptor* nested, void* value,
                       BinaryInputRange& in) {
  switch (kind) {
    case Kind::Bytes:
      // Checked beforehand so that a short form fails before any byte of the field is overwritten;
      // the result of the read itself is not looked at.
      if (in.Remaining() < field.size) return kErrDamaged;
      in.ReadBytes(value, field.size);
      return kOk;
    case Kind::WString: {
      uvo::types::u16string_t text;
      if (const tERROR read = FromStream(in.ReadWideString(text, false)); read < 0) return read;
      // The length is passed in bytes and not in characters: a text of 5 units is passed as 10.
      return StringImport(static_cast<QlWString*>(value), 0, kStringToEnd, text.c_str(),
                          static_cast<tDWORD>(text.size() * sizeof(char16_t)), kCodePageUtf16);
    }
    case Kind::WideString:
      return FromStream(in.ReadWideString(*static_cast<uvo::types::u16string_t*>(value), false));
    case Kind::NarrowString:
      return FromStream(in.ReadString(*static_cast<uvo::types::string_t*>(value), false));
    case Kind::ByteVector:
      return FromStream(in.ReadByteVector(*static_cast<uvo::types::byte_vector_t*>(value)));
    case Kind::Holder:
      return *static_cast<const uvo::detail::DescribedObjectPtr*>(value) ? kErrBadType : kOk;
    case Kind::BasePart:
      // A base part belongs to the object being filled, which is recorded itself. Recording the
      // part too would run the load stages twice on one object.
      return Fill(*nested, value, in);
    case Kind::Embedded: {
      if (const tERROR filled = Fill(*nested, value, in); filled < 0) return filled;
      // Recorded only after its own records are filled, so the objects inside it are already on
      // the list and run their load stages before it does.
      return Record(static_cast<cSerializable*>(value));
    }
    case Kind::Pointer:
      return FillPointer(field.type, *static_cast<cSerializable**>(value), in);
    case Kind::Vector:
      return FillVector(field, *static_cast<QlVectorData*>(value), in);
  }
  return kErrBadType;
}

// The class id comes from the form, so it is checked against the expected class before anything is
// created. Otherwise a form could put an object of an unrelated class behind a typed pointer. On
// success the caller owns the result; on failure the result is null and the half-filled object has
// been destroyed.
tERROR Walk::Build(tDWORD expected, BinaryInputRange& in, cSerializable** made) {
  *made = nullptr;
  tDWORD serId = 0;
  if (in.ReadUInt32(serId) < 0) return kErrDamaged;
  const cSerDescriptor* descriptor = root_.Descriptor(serId);
  if (descriptor == nullptr || !root_.IsBasedOn(serId, expected)) return kErrDamaged;
  cSerializable* object = nullptr;
  if (const tERROR created = root_.NewSerializable(*descriptor, nullptr, &object); created < 0) return created;
  const tERROR filled = Fill(*descriptor, object, in);
  if (filled < 0) {
    // Deleted outright and not released: nobody else has been given the object yet, so its
    // reference count does not matter.
    root_.DeleteSerializable(object);
    return filled;
  }
  if (const tERROR recorded = Record(object); recorded < 0) {
    root_.DeleteSerializable(object);
    return recorded;
  }
  *made = object;
  return kOk;
}

// Replaces the pointer only after the new object is complete. If building fails, the cell keeps
// what it had, for instance an object the owner's constructor put there, and the owner still gives
// it back as usual. A marker other than 0 or 1 is treated as damage.
tERROR Walk::FillPointer(tDWORD declared, cSerializable*& cell, BinaryInputRange& in) {
  std::uint8_t present = 0;
  if (in.ReadByte(present) < 0 || present > 1) return kErrDamaged;
  cSerializable* made = nullptr;
  if (present != 0) {
    const Depth depth(*this);
    if (depth.TooDeep()) return kErrDamaged;
    // A declared type below the class id range names no class, so any registered class is accepted
    // for it.
    if (const tERROR built = Build(declared < kFirstClassTypeId ? kAnyClass : declared, in, &made); built < 0) {
      return built;
    }
  }
  if (cell != nullptr) root_.ReleaseSerializable(cell);
  cell = made;
  return kOk;
}

// The count comes from the used bytes, so a vector whose filling stopped halfway gives back just
// the elements it had counted. Pointees are released and not deleted, because others may hold
// references to them; raw byte elements need no step of their own.
void Walk::ClearVector(const Element& element, QlVectorData& vector) {
  if (vector.data == nullptr) return;
  const tDWORD count = vector.used / element.size;
  for (tDWORD i = count; i > 0; --i) {
    void* item = At<std::uint8_t>(vector.data, (i - 1) * element.size);
    if (element.kind == Kind::Embedded) {
      element.descriptor->implementation->Destroy(item);
    } else if (element.kind == Kind::WString) {
      root_.FreeBlock(static_cast<QlWString*>(item)->buffer);
    } else if (element.kind == Kind::Pointer) {
      if (auto* pointee = *static_cast<cSerializable**>(item)) root_.ReleaseSerializable(pointee);
    }
  }
  root_.FreeBlock(vector.data);
  vector = {};
}

// All checks on the count come before the old content is dropped, so a count that cannot be right
// leaves the vector as it was. Once ClearVector has run the old elements are gone, and a later
// failure leaves the vector empty or partly filled.
tERROR Walk::FillVector(const cSerDescField& field, QlVectorData& vector, BinaryInputRange& in) {
  Element element{};
  if (const tERROR known = ElementOf(field, element); known < 0) return known;
  std::uint32_t count = 0;
  if (in.ReadVarUInt32(count) < 0) return kErrDamaged;
  std::uint32_t minimum = element.size;
  if (element.kind == Kind::WString || element.kind == Kind::Pointer) minimum = 1;
  if (element.kind == Kind::Embedded) minimum = MinimumForm(*element.descriptor, depth_);
  // Bounds the allocation by what the form can still deliver. With 40 bytes left and elements of
  // at least 12 bytes, a count of 3 passes and 4 is refused. Elements that take no bytes cannot be
  // bounded that way, so they have a fixed ceiling. Dividing, instead of multiplying the count,
  // avoids overflow.
  if (minimum != 0 ? count > in.Remaining() / minimum : count > kMaxEmptyFormElements) return kErrDamaged;
  // Elements can be larger in memory than in the form, so a count that passed the check above may
  // still need more than a 32-bit block size can express.
  const std::uint64_t bytes = std::uint64_t{count} * element.size;
  if (bytes > UINT32_MAX) return kErrDamaged;
  ClearVector(element, vector);
  if (count == 0) return kOk;
  void* block = nullptr;
  if (const tERROR allocated = root_.AllocateBlock(&block, static_cast<tDWORD>(bytes)); allocated < 0) {
    return allocated;
  }
  vector = {block, 0, static_cast<tDWORD>(bytes)};
  if (element.kind == Kind::Bytes) {
    // Cannot run short: for raw elements the minimum equals the element size, so count times size
    // is at most what remains.
    in.ReadBytes(block, static_cast<tDWORD>(bytes));
    vector.used = static_cast<tDWORD>(bytes);
    return kOk;
  }
  cSerDescField inner = field;
  inner.offset = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    void* item = At<std::uint8_t>(block, i * element.size);
    // Only embedded elements have a constructor to run. A pointer element goes straight to
    // FillPointer, which releases a cell that is not null, so its memory has to read as null at
    // this point.
    if (element.kind == Kind::Embedded) {
      const tERROR constructed = uvo::Guarded([&] {
        element.descriptor->implementation->Construct(item, nullptr);
        return kOk;
      });
      // The used bytes have not grown yet, so the element whose constructor failed is not
      // destroyed later, while those before it are.
      if (constructed < 0) return constructed;
    }
    // Counted before it is filled: the owner's destructor then gives back what it holds.
    vector.used += element.size;
    if (const tERROR filled = FillValue(element.kind, inner, element.descriptor, item, in); filled < 0) return filled;
  }
  return kOk;
}

// Must run only after the entire form was accepted, when every object on the list is alive and
// complete. Nested objects come first, so an object's stage finds its parts already through
// theirs.
void Walk::RunLoadStages() const {
  for (cSerializable* object : filled_) {
    object->LoadStage(0, kLoadStageFilled);
    object->LoadStageDone(0, kLoadStageDone);
  }
}

}  // namespace

// The lock covers the lookup alone. The returned pointer leads to the descriptor that was
// registered, not to a copy, so it is good only as long as the registering side keeps that
// descriptor in place.
const cSerDescriptor* Root::Descriptor(tDWORD serId) {
  tsa::Lock lock(mutex_);
  const auto it = descriptors_.find(serId);
  return it == descriptors_.end() ? nullptr : it->second.descriptor;
}

// Climbs from a class to its base through the first base part among its records, one class per
// turn. If C has base B and B has base A, asking whether C is based on A compares C, then B, then
// A and succeeds on the third turn. A class counts as based on itself. The turn limit ends a chain
// that loops.
bool Root::IsBasedOn(tDWORD serId, tDWORD base) {
  for (std::uint32_t depth = 0; depth <= kMaxDepth; ++depth) {
    if (base == kAnyClass || serId == base) return true;
    const cSerDescriptor* descriptor = Descriptor(serId);
    if (descriptor == nullptr) return false;
    const cSerDescField* field = descriptor->fields;
    while (field != nullptr && field->flags != kFieldsEnd &&
           !((field->flags & kFieldBasePart) != 0 && field->type >= kFirstClassTypeId)) {
      ++field;
    }
    if (field == nullptr || field->flags == kFieldsEnd) return false;
    serId = field->type;
  }
  return false;
}

// Allocates, constructs, then enters the object in the table that AddRefSerializable and the
// release calls consult. With a source the object is constructed from it, without one it starts
// from scratch. Each failure undoes the earlier steps in reverse order, and the result stays null.
tERROR Root::NewSerializable(const cSerDescriptor& descriptor, const cSerializable* source, cSerializable** object) {
  *object = nullptr;
  // The block is handed out as a cSerializable, so it must at least have room for one.
  if (descriptor.implementation == nullptr || descriptor.size < sizeof(cSerializable)) return kErrBadType;
  void* block = nullptr;
  if (const tERROR allocated = AllocateBlock(&block, descriptor.size); allocated < 0) return allocated;
  const tERROR constructed = uvo::Guarded([&] {
    descriptor.implementation->Construct(block, source);
    return kOk;
  });
  if (constructed < 0) {
    FreeBlock(block);
    return constructed;
  }
  const tERROR recorded = uvo::Guarded([&] {
    tsa::Lock lock(mutex_);
    serializables_.emplace(block, &descriptor);
    return kOk;
  });
  if (recorded < 0) {
    descriptor.implementation->Destroy(block);
    FreeBlock(block);
    return recorded;
  }
  *object = static_cast<cSerializable*>(block);
  return kOk;
}

// Destroys the object whatever its reference count says. An address that is not in the table, such
// as that of an embedded object, is ignored.
void Root::DeleteSerializable(cSerializable* object) {
  const cSerDescriptor* descriptor = nullptr;
  {
    tsa::Lock lock(mutex_);
    const auto it = serializables_.find(object);
    if (it == serializables_.end()) return;
    descriptor = it->second;
    // The entry goes first, so no later lookup can find an object that is being destroyed.
    // Destruction then runs outside the lock, because it may release further objects through the
    // root, which takes the same mutex.
    serializables_.erase(it);
  }
  descriptor->implementation->Destroy(object);
  FreeBlock(object);
}

tERROR Root::ReleaseSerializable(cSerializable* object) {
  {
    tsa::Lock lock(mutex_);
    if (object == nullptr || serializables_.find(object) == serializables_.end()) return kErrInvalidArgument;
  }
  // fetch_sub returns the count before the decrement. From 2 the object lives on with 1; from 1 it
  // is deleted. A count that was already 0 also leads to deletion, so an object nobody added a
  // reference to goes at its first release.
  if (std::atomic_ref<tDWORD>(object->references).fetch_sub(1, std::memory_order_acq_rel) <= 1) {
    DeleteSerializable(object);
  }
  return kOk;
}

// Both passes run the same Store code, which keeps the size and the content in step. Growing the
// result may throw, and nothing here catches that.
tERROR Root::SerializeObject(const cSerializable* object, std::vector<std::uint8_t>& form) {
  form.clear();
  if (object == nullptr) return kErrInvalidArgument;
  const tDWORD serId = object->GetSerId();
  const cSerDescriptor* descriptor = Descriptor(serId);
  if (descriptor == nullptr) return kErrNotFound;
  // Once to count the bytes, once to write them.
  BinaryOutputBuffer counter(nullptr, 0, nullptr, true);
  Walk counting(*this);
  if (const tERROR named = FromStream(counter.WriteUInt32At(BinaryOutputBuffer::kAtEnd, serId)); named < 0) {
    return named;
  }
  if (const tERROR counted = counting.Store(*descriptor, object, counter); counted < 0) return counted;
  form.resize(counter.Size());
  BinaryOutputBuffer out(form.data(), static_cast<std::uint32_t>(form.size()), nullptr, false);
  Walk writing(*this);
  if (const tERROR named = FromStream(out.WriteUInt32At(BinaryOutputBuffer::kAtEnd, serId)); named < 0) return named;
  const tERROR written = writing.Store(*descriptor, object, out);
  // The two passes differ in length only if the object changed between them, and the form is then
  // dropped.
  if (written < 0 || out.Size() != form.size()) {
    form.clear();
    return written < 0 ? written : kErrUnexpected;
  }
  return kOk;
}

// Accepts a form only if it is used up to the last byte. Leftover bytes count as damage, and the
// object is deleted before any load stage has run, so no class ever acts on a rejected form.
tERROR Root::RestoreObject(const void* form, std::size_t size, tDWORD expected, cSerializable** object) {
  if (object == nullptr) return kErrInvalidArgument;
  *object = nullptr;
  if (form == nullptr || size > UINT32_MAX) return kErrInvalidArgument;
  BinaryInputRange in(static_cast<const std::uint8_t*>(form), static_cast<std::uint32_t>(size));
  Walk walk(*this);
  cSerializable* made = nullptr;
  if (const tERROR built = walk.Build(expected, in, &made); built < 0) return built;
  if (in.Remaining() != 0) {
    DeleteSerializable(made);
    return kErrDamaged;
  }
  walk.RunLoadStages();
  *object = made;
  return kOk;
}

// The first registration of an id stays: emplace does not overwrite, and a second one gets an
// error. The entry also notes the module being loaded on this thread, which DropDescriptors later
// uses to find it.
tERROR Root::RegisterDescriptor(const cSerDescriptor* descriptor) {
  if (descriptor == nullptr || descriptor->fields == nullptr || descriptor->implementation == nullptr) {
    return kErrInvalidArgument;
  }
  return uvo::Guarded([&] {
    tsa::Lock lock(mutex_);
    if (!descriptors_.emplace(descriptor->serId, DescriptorEntry{descriptor, t_loadingModule}).second) {
      return kErrAlreadyExists;
    }
    return kOk;
  });
}

tERROR Root::FindDescriptor(const cSerDescriptor** descriptor, tDWORD serId, hOBJECT /*unused*/) {
  if (descriptor == nullptr) return kErrInvalidArgument;
  *descriptor = Descriptor(serId);
  return *descriptor != nullptr ? kOk : kErrNotFound;
}

tERROR Root::CreateSerializable(tDWORD serId, cSerializable** object) {
  if (object == nullptr) return kErrInvalidArgument;
  *object = nullptr;
  const cSerDescriptor* descriptor = Descriptor(serId);
  if (descriptor == nullptr) return kErrNotFound;
  return NewSerializable(*descriptor, nullptr, object);
}

tERROR Root::DestroySerializable(cSerializable* object) {
  return ReleaseSerializable(object);
}

// The count is raised while the lock is held, so the table entry cannot be removed between finding
// the object and adding the reference.
tERROR Root::AddRefSerializable(cSerializable* object) {
  tsa::Lock lock(mutex_);
  if (object == nullptr || serializables_.find(object) == serializables_.end()) return kErrInvalidArgument;
  std::atomic_ref<tDWORD>(object->references).fetch_add(1, std::memory_order_relaxed);
  return kOk;
}

// An empty cell receives a new object made from the source; a filled one is assigned in place, so
// its address and other pointers to it stay valid. Assigning needs exactly the same class, a
// derived one is not enough. Copying an object onto itself does nothing.
tERROR Root::CopySerializable(cSerializable** cell, const cSerializable* source) {
  if (cell == nullptr || source == nullptr) return kErrInvalidArgument;
  const cSerDescriptor* descriptor = Descriptor(source->GetSerId());
  if (descriptor == nullptr) return kErrNotFound;
  if (*cell == nullptr) return NewSerializable(*descriptor, source, cell);
  if ((*cell)->GetSerId() != descriptor->serId) return kErrBadType;
  if (*cell == source) return kOk;
  return uvo::Guarded([&] {
    descriptor->implementation->Assign(source, *cell);
    return kOk;
  });
}

// With kAnyClass both objects must be of the same class and all its records count. With a given
// class both only need to be based on it, and just the records of that class are compared, so two
// objects of different derived classes are equal when their common part is.
tERROR Root::CompareSerializables(const cSerializable* a, const cSerializable* b, tDWORD serId, tDWORD /*flags*/) {
  if (a == nullptr || b == nullptr) return a == b ? kOk : kErrNotEqual;
  const tDWORD classA = a->GetSerId();
  if (serId == kAnyClass) {
    if (classA != b->GetSerId()) return kErrNotEqual;
    serId = classA;
  } else if (!IsBasedOn(classA, serId) || !IsBasedOn(b->GetSerId(), serId)) {
    return kErrNotEqual;
  }
  const cSerDescriptor* descriptor = Descriptor(serId);
  if (descriptor == nullptr) return kErrNotFound;
  return uvo::Guarded([&] {
    Walk walk(*this);
    return walk.Compare(*descriptor, a, b);
  });
}

// The object in the cell is released only after the new one has been fully restored, so a failure
// leaves the cell unchanged. The guard turns an exception from the walk or a load stage into an
// error code.
tERROR Root::RestoreSerializable(cSerializable** cell, const void* buffer, tDWORD size, tDWORD /*flags*/) {
  if (cell == nullptr || buffer == nullptr) return kErrInvalidArgument;
  cSerializable* made = nullptr;
  const tERROR restored = uvo::Guarded([&] { return RestoreObject(buffer, size, kAnyClass, &made); });
  if (restored < 0) return restored;
  if (*cell != nullptr) ReleaseSerializable(*cell);
  *cell = made;
  return kOk;
}

// Removes table entries only; the descriptors they point to are not freed here. Objects already
// created keep their own descriptor pointer in the other table and still need it when they are
// destroyed.
void Root::DropDescriptors(const Module* module) {
  std::erase_if(descriptors_, [&](const auto& entry) { return entry.second.module == module; });
}

}  // namespace quindle::core
