#pragma once

// In-memory records of parameter lists. Field order follows the library's record layout; fields that
// hold addresses are pointer-sized, so sizes come from sizeof and offsetof.

#include <cstddef>
#include <cstdint>

#include "signature_library/truv.h"

struct TRUV_PARAM {
  std::uint32_t id;
};

namespace truv_detail {

struct SmallRecord {  // codes 2-4, 6-8: the value in the first 1 or 2 bytes after the identifier
  std::uint32_t id;
  std::uint8_t value[2];
};
struct Word32Record {
  std::uint32_t id;
  std::uint32_t value;
};
struct Split64Record {
  std::uint32_t id;
  std::uint32_t low;
  std::uint32_t high;
};
struct Word64Record {
  std::uint32_t id;
  std::uint64_t value;
};
struct Word128Record {
  std::uint32_t id;
  std::uint8_t value[16];
};
struct AddressRecord {
  std::uint32_t id;
  const void* value;
};
struct TextRecord {
  std::uint32_t id;
  void* text;  // char or char16_t, owned and terminated
};
struct BufferRecord {
  std::uint32_t id;
  std::uint32_t size;
  std::uint8_t* bytes;
};
struct ArrayRecord {
  std::uint32_t id;
  std::uint32_t count;
  std::uint32_t capacity;
  std::uint16_t growStep;
  std::uint16_t elementSize;
  std::uint8_t* elements;
};
struct BufferElement {
  std::uint32_t size;
  std::uint8_t* bytes;
};

// A link of a list's parameter chain; the record follows it.
struct ParamElement {
  ParamElement* next;
};

inline constexpr std::size_t kSmallRecordSize = offsetof(SmallRecord, value) + sizeof(SmallRecord::value);
inline constexpr std::size_t kIdOnlyRecordSize = sizeof(std::uint32_t);

// Record size for an identifier (its full record: identifier and value area).
std::size_t RecordSize(std::uint32_t id) noexcept;
// Bytes per array element for a type code; 0 for codes that cannot form arrays.
std::size_t ElementSize(std::uint32_t type) noexcept;

}  // namespace truv_detail

// The node: four links, then the header record.
struct TRUV_PARLIST {
  TRUV_PARLIST* parent;
  TRUV_PARLIST* firstChild;
  TRUV_PARLIST* nextSibling;
  truv_detail::ParamElement* params;
};
