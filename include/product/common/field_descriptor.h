// Fields of settings objects found through their classes' descriptors: by a field's address, by
// name or dotted path, and the object a record places.
#pragma once

#include <product/common/serializable.h>

#include <string_view>
#include <type_traits>

// The record (in the object's descriptor, or the one given) whose field lies at the address,
// looking into embedded structures and structures behind pointers depth first, never into the
// elements of a vector. Null when no record matches or the class has no descriptor.
const cSerDescField* FindFieldDescriptor(const cSerializable* object, const void* field,
                                         const cSerDescriptor* descriptor = nullptr) noexcept;

// The serializable a record of the object's class places: in place, or what its pointer holds
// (null when that is null).
template <class T>
T* FieldObject(T* object, const cSerDescField& record) noexcept {
  using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
  Byte* const place = reinterpret_cast<Byte*>(object) + record.offset;
  if ((record.flags & quindle::kFieldPointer) != 0) return *reinterpret_cast<T* const*>(place);
  return reinterpret_cast<T*>(place);
}

// A field at a dotted path ("Reputation.Result"): every part but the last names an object
// embedded in place; the parts are searched among the class's records and its base parts' in
// place, fields behind pointers and in vectors left out.
struct FieldAtPath {
  cSerializable* holder = nullptr;  // the object the field belongs to (the start or embedded in it)
  const cSerDescField* field = nullptr;
  void* address = nullptr;
  std::string_view name;  // the path's last part
};

// False when a part is missing or a part before the last is no embedded object.
bool FindFieldAtPath(cSerializable* object, std::string_view path, FieldAtPath& found) noexcept;
