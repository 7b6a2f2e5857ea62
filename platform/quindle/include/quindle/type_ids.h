// Type ids of descriptor fields and the byte sizes of their values, as the runtime's type-size
// export answers them. Ids below 67 are primitive types; 67 and above are serialization ids.
#pragma once

#include <quindle/serializable.h>

#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

namespace quindle {

inline constexpr tDWORD kTypeUInt8 = 0x02;
inline constexpr tDWORD kTypeUInt16 = 0x03;
inline constexpr tDWORD kTypeUInt32 = 0x04;
inline constexpr tDWORD kTypeUInt64 = 0x05;
inline constexpr tDWORD kTypeBool32 = 0x06;  // = kTypeBoolean of the property ids
inline constexpr tDWORD kTypeDateTime = 0x1E;
inline constexpr tDWORD kTypeBoolByte = 0x26;
inline constexpr tDWORD kTypeBinary = 0x30;        // bytes of the record's size
inline constexpr tDWORD kTypeWString = 0x38;       // QlWString (the settings model's cWString)
inline constexpr tDWORD kTypeByteVector = 0x3B;    // uvo::types::byte_vector_t
inline constexpr tDWORD kTypeObjectHolder = 0x3C;  // uvo::detail::DescribedObjectPtr
inline constexpr tDWORD kTypeWideString = 0x40;    // uvo::types::u16string_t
inline constexpr tDWORD kTypeNarrowString = 0x41;  // uvo::types::string_t
inline constexpr tDWORD kFirstClassTypeId = 67;

// The size of a value of a primitive type: 0xFFFFFFFF when it has no fixed size, 0 for an id the
// runtime does not know (serialization ids are answered from their descriptors).
inline constexpr tDWORD kTypeSizeNotFixed = 0xFFFFFFFFu;
constexpr tDWORD PrimitiveTypeSize(tDWORD type) noexcept {
  switch (type) {
    case kTypeUInt8:
    case kTypeBoolByte:
      return 1;
    case kTypeUInt16:
      return 2;
    case kTypeUInt32:
    case kTypeBool32:
      return 4;
    case kTypeUInt64:
    case kTypeDateTime:
      return 8;
    case kTypeNarrowText:
    case kTypeWideText:
    case kTypeBinary:
      return kTypeSizeNotFixed;
    case kTypeWString:
      return sizeof(QlWString);
    case kTypeByteVector:
      return sizeof(uvo::types::byte_vector_t);
    case kTypeObjectHolder:
      return sizeof(uvo::detail::DescribedObjectPtr);
    case kTypeWideString:
      return sizeof(uvo::types::u16string_t);
    case kTypeNarrowString:
      return sizeof(uvo::types::string_t);
    // Integers the converter writes as 32-bit values.
    case 0x07:
    case 0x08:
    case 0x0B:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x11:
    case 0x12:
      return 4;
    // Binary values of eight bytes.
    case 0x13:
    case 0x20:
    case 0x3A:
      return 8;
    default:
      return 0;
  }
}

}  // namespace quindle
