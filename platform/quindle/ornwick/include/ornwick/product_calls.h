// What the base GUI asks of the product it serves, where an item's work needs the product's own
// types: the settings field an item's description names ("field(...)"), found, read and written
// through the product's descriptors, and the script values it reads and writes them as. The
// product publishes one table as the pointer value of a custom property of the root (registered
// with kBaseGuiPropertyFlags) before it builds items over it; without one, no item edits a field.
#pragma once

#include <quindle/types.h>

#include <cstddef>
#include <cstdint>

class cNodeValue;
struct cSerializable;

namespace ornwick {

inline constexpr const char* kProductCallsProperty = "QL_BASE_GUI_PRODUCT_PROP";

// A field as the product found it in an object.
struct FieldPlace {
  cSerializable* source = nullptr;  // the object the field belongs to: the one searched or embedded in it
  const void* field = nullptr;      // the product's record of the field
  void* address = nullptr;
};

struct ProductCalls {
  // Script values the base GUI keeps: a new empty one, its end, a copy.
  cNodeValue* (*newValue)();
  void (*deleteValue)(cNodeValue* value);
  void (*copyValue)(cNodeValue& target, const cNodeValue& source);

  // The field at a dotted path in the object; false when it has none an edit reaches.
  bool (*findField)(cSerializable* object, const char* path, std::size_t length, FieldPlace& place);
  // What the field holds, as an item answers it; false for a field of a type no edit writes.
  bool (*readField)(const FieldPlace& place, cNodeValue& value);
  // The check state of a box over the field; false when the field holds no number.
  bool (*readCheck)(const FieldPlace& place, tDWORD& check);
  // The value set on an item (or, with value null, the number) as the field takes it, into
  // `written`; false when it does not fit the field.
  bool (*takeValue)(const FieldPlace& place, const cNodeValue* value, std::int64_t number, cNodeValue& written);
  // Writes what takeValue gave.
  void (*writeField)(const FieldPlace& place, const cNodeValue& written);
};

}  // namespace ornwick
