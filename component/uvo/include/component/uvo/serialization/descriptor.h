#pragma once
// Type descriptors of serializable structures: plain constant records that name
// a structure, give its serialization id and size, list its fields and point
// to a per-type helper. Serializers, storages and the metainfo registry walk
// them; nothing allocates or frees them.
//
// This header carries only the records and the helper interfaces, so that the
// object runtime can read descriptors without the serialization library.
// Building descriptors: descriptor_impl.h.

#include <component/uvo/rtl/result.h>

#include <cstdint>

namespace uvo {

struct IAllocator;
struct IServiceLocator;
// The whole-value serializer a field may carry (network address values).
class ICustomValueSerializer;
// The optional per-field text converter of the storage model.
struct IValueTextConverter;

struct SerFieldDescriptor;
struct SerFieldTypeInfo;
struct SerObjDescriptorHelper;
struct SerVectorHelper;

struct SerObjDescriptor {
  std::uint32_t serializationId;     // unique per structure across the system
  const char* name;                  // the structure's name, UTF-8
  std::uint32_t size;                // of an instance in bytes; an empty structure has 1
  const SerFieldDescriptor* fields;  // always present; ends with the end record
  const SerObjDescriptorHelper* helper;
};

// The process-wide cell holding a descriptor's address. Type information
// refers to structures only through these cells, so descriptors may be
// defined in any order and in any translation unit.
using SerDescriptorSlot = const SerObjDescriptor* const;

namespace ser {

// Field flags.
inline constexpr std::uint32_t kFlagContextual = 0x00000040;       // written only when the context allows it
inline constexpr std::uint32_t kFlagBasePart = 0x00000080;         // embeds the base named by the type word
inline constexpr std::uint32_t kFlagVector = 0x00002000;           // vector_t of the type; word 8 is the vector helper
inline constexpr std::uint32_t kFlagFixedArray = 0x00004000;       // inline array; word 8 a fixed-count helper or null
inline constexpr std::uint32_t kFlagPointer = 0x00008000;          // stored as its target
inline constexpr std::uint32_t kFlagNested = 0x00010000;           // the type word is a serialization id
inline constexpr std::uint32_t kFlagPolymorphic = 0x00020000;      // with kFlagNested: a DescribedObjectPtr holder
inline constexpr std::uint32_t kFlagBase = 0x00040000;             // set on base parts with kFlagBasePart
inline constexpr std::uint32_t kFlagOptionalEnabled = 0x01000000;  // "_enabled" flag byte follows the value
inline constexpr std::uint32_t kFlagOptionalInitialized = 0x02000000;  // "_initialized" flag byte follows
inline constexpr std::uint32_t kFlagTypeInfo = 0x20000000;          // word 8 is a SerFieldTypeInfo carrying the flags
inline constexpr std::uint32_t kFlagCustomSerializer = 0x40000000;  // word 6 stores the whole value
inline constexpr std::uint32_t kFlagTransformedData = 0x80000000;   // handed to the data transformator
inline constexpr std::uint32_t kFlagsEnd = 0xFFFFFFFF;              // the end record

// Combinations in use.
inline constexpr std::uint32_t kFlagsPlain = 0;
inline constexpr std::uint32_t kFlagsByteArray = kFlagFixedArray;
inline constexpr std::uint32_t kFlagsNestedVector = kFlagNested | kFlagVector;                           // 0x12000
inline constexpr std::uint32_t kFlagsNestedWithTypeInfo = kFlagTypeInfo | kFlagNested;                   // 0x20010000
inline constexpr std::uint32_t kFlagsPolymorphicHolder = kFlagPolymorphic | kFlagNested;                 // 0x30000
inline constexpr std::uint32_t kFlagsBasePart = kFlagTypeInfo | kFlagBase | kFlagBasePart;               // 0x20040080
inline constexpr std::uint32_t kFlagsCustomValue = kFlagCustomSerializer | kFlagTypeInfo | kFlagNested;  // 0x60010000

static_assert(kFlagsNestedVector == 0x12000 && kFlagsNestedWithTypeInfo == 0x20010000 &&
              kFlagsPolymorphicHolder == 0x30000 && kFlagsBasePart == 0x20040080 && kFlagsCustomValue == 0x60010000);

// Low 12 bits of the flags that, like kFlagTypeInfo, make the type information carry the flags.
inline constexpr std::uint32_t kFlagsLowMask = 0xFFF;
inline constexpr std::uint32_t kFlagsLowTypeInfo = 37;

// Type codes (the type word when kFlagNested is clear).
inline constexpr std::uint32_t kTypeUInt8 = 2;
inline constexpr std::uint32_t kTypeUInt16 = 3;
inline constexpr std::uint32_t kTypeUInt32 = 4;
inline constexpr std::uint32_t kTypeUInt64 = 5;
inline constexpr std::uint32_t kTypeBoolean = 6;
inline constexpr std::uint32_t kTypeInt8 = 7;
inline constexpr std::uint32_t kTypeByte = 15;  // byte; a byte vector or byte range with the container flags
inline constexpr std::uint32_t kTypeInt16 = 17;
inline constexpr std::uint32_t kTypeInt32 = 18;
inline constexpr std::uint32_t kTypeInt64 = 19;
inline constexpr std::uint32_t kTypeDouble = 32;
inline constexpr std::uint32_t kTypeString = 33;    // types::string_t, UTF-8
inline constexpr std::uint32_t kTypeNoValue = 37;   // skipped by storages
inline constexpr std::uint32_t kTypeBool = 38;      // one byte
inline constexpr std::uint32_t kTypeDateTime = 39;  // 64-bit time stamp
inline constexpr std::uint32_t kTypeTypedValue = 40;
inline constexpr std::uint32_t kTypeByteRange = 41;
inline constexpr std::uint32_t kTypeByteVector = 42;
inline constexpr std::uint32_t kTypeWideString = 64;  // types::u16string_t
inline constexpr std::uint32_t kTypeNarrowString = 65;
inline constexpr std::uint32_t kTypeFloat = 68;
// Codes below this are type codes; a type word at or above it with kFlagNested clear is not a type.
inline constexpr std::uint32_t kTypeCodeLimit = 66;

// Kind of a type information record that describes a structure.
inline constexpr std::uint32_t kTypeInfoStructure = 2;

}  // namespace ser

// Nine words. The end record has flags kFlagsEnd and every other word 0.
struct SerFieldDescriptor {
  std::uint32_t type;  // type code, or the serialization id of a nested or base structure
  const char* name;    // null for a base part; "" for the value of a custom-serialized type
  std::uint32_t flags;
  std::uint32_t offset;  // in the structure, in bytes
  std::uint32_t size;    // in bytes; 0 when the type information carries it
  ICustomValueSerializer* customSerializer;
  IValueTextConverter* textConverter;
  // A SerFieldTypeInfo, or for vectors and fixed arrays the SerVectorHelper; may be null.
  const void* typeInfo;
  std::uint32_t reserved;

  constexpr bool IsEnd() const noexcept { return flags == ser::kFlagsEnd; }
  // True when word 8 is a SerFieldTypeInfo whose flags apply instead of the field's.
  constexpr bool TypeInfoCarriesFlags() const noexcept {
    return typeInfo != nullptr &&
           ((flags & ser::kFlagTypeInfo) != 0 || (flags & ser::kFlagsLowMask) == ser::kFlagsLowTypeInfo);
  }
  const SerFieldTypeInfo* TypeInfo() const noexcept {
    return TypeInfoCarriesFlags() ? static_cast<const SerFieldTypeInfo*>(typeInfo) : nullptr;
  }
  // The element helper of a vector or fixed array field: word 8, or the one its type information holds.
  const SerVectorHelper* VectorHelper() const noexcept;
};

// Eight words, one process-wide record per described type and use.
struct SerFieldTypeInfo {
  std::uint32_t kind;  // ser::kTypeInfoStructure for structures
  std::uint32_t reserved1;
  std::uint32_t flags;  // the same bits as a field's
  std::uint32_t reserved2;
  std::uint32_t size;  // of the described type; for an optional value also the offset of its flag byte
  const SerVectorHelper* elementHelper;
  const SerDescriptorSlot* descriptorSlot;
  const SerObjDescriptorHelper* valueHelper;  // of the value type of an optional field

  // The described structure's descriptor, or null without a slot.
  const SerObjDescriptor* Descriptor() const noexcept { return descriptorSlot != nullptr ? *descriptorSlot : nullptr; }
};

// What a field type accessor answers: the words a field record takes from it.
struct SerFieldType {
  std::uint32_t reserved;
  std::uint32_t size;
  std::uint32_t flags;
  std::uint32_t type;  // type code or serialization id
  const SerFieldTypeInfo* typeInfo;
};

// The per-type helper of a descriptor. Helpers are statics: no reference
// counting, no ownership. Construct and Assign may throw standard exceptions
// (memory for strings and vectors).
struct SerObjDescriptorHelper {
  // Builds an instance at `place`: a copy of `source`, or a default instance when it is null.
  virtual void Construct(void* place, const void* source) const = 0;
  // Memory of the structure's size from `allocator`, then Construct; null when
  // the allocator gives none. The memory goes back when Construct throws.
  virtual void* Create(const void* source, IAllocator* allocator) const = 0;
  // Runs the destructor in place; the memory stays.
  virtual void Destroy(void* instance) const noexcept = 0;
  virtual void Assign(const void* source, void* target) const = 0;
  // Takes over the source's contents (buffers and allocator references); the source is left empty.
  virtual bool Move(void* source, void* target) const noexcept = 0;

 protected:
  ~SerObjDescriptorHelper() = default;
};

// The element access of a vector or fixed-array field. Every operation gives
// eInvalidArgument for a null pointer argument and lets no exception out.
struct SerVectorHelper {
  virtual result_t Resize(void* container, std::uint32_t count) const noexcept = 0;
  virtual result_t GetSize(const void* container, std::uint32_t* count) const noexcept = 0;
  // eInvalidArgument when index is not below the count.
  virtual result_t GetItem(void* container, std::uint32_t index, void** item) const noexcept = 0;
  // eNotFound when the elements are values without a descriptor.
  virtual result_t GetElementDescriptor(const SerObjDescriptor** descriptor) const noexcept = 0;
  virtual result_t GetElementSize(std::uint32_t* size) const noexcept = 0;

 protected:
  ~SerVectorHelper() = default;
};

inline const SerVectorHelper* SerFieldDescriptor::VectorHelper() const noexcept {
  if ((flags & (ser::kFlagVector | ser::kFlagFixedArray)) == 0) return nullptr;
  if (const SerFieldTypeInfo* info = TypeInfo()) return info->elementHelper;
  return static_cast<const SerVectorHelper*>(typeInfo);
}

// The descriptor of a described C++ type T. Each described type has one
// specialisation, declared with UVO_SER_DECLARE_DESCRIBED(T) inside namespace
// uvo next to T (T::SerializationId gives the id), holding
//   static constexpr std::uint32_t kSerializationId;
//   static SerDescriptorSlot slot;      // defined with the descriptor
template <class T>
struct SerTypeTraits;

#define UVO_SER_DECLARE_DESCRIBED(Type)                                      \
  template <>                                                                \
  struct SerTypeTraits<Type> {                                               \
    static constexpr std::uint32_t kSerializationId = Type::SerializationId; \
    static ::uvo::SerDescriptorSlot slot;                                    \
  }

// The descriptor of T read from its slot.
template <class T>
const SerObjDescriptor* DescriptorOf() noexcept {
  return SerTypeTraits<T>::slot;
}

}  // namespace uvo
