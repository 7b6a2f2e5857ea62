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

// A field at a dotted path ("Reputation.Result", "Settings.Mode"): every part but the last names an
// object embedded in place or held by an owning pointer; the parts are searched among the class's
// records and its base parts' in place. The last part may name a field of any shape (a vector's
// field too); stream vectors and the elements of vectors are never reached.
struct FieldAtPath {
  cSerializable* holder = nullptr;  // the object the field belongs to (the start, or one reached from it)
  const cSerDescField* field = nullptr;
  void* address = nullptr;
  std::string_view name;  // the path's last part
};

// Why a path found no field.
enum class FieldPathError {
  kNone,
  kMissing,      // a part names no field of its object
  kNotObject,    // a part before the last is no object
  kNullPointer,  // a pointer before the last part holds nothing
};

// False when a part is missing, a part before the last is no object or a pointer on the way is
// null; `error` (when given) says which.
bool FindFieldAtPath(cSerializable* object, std::string_view path, FieldAtPath& found,
                     FieldPathError* error = nullptr) noexcept;

// Whether the record is a plain value of its type: no pointer, vector or stream vector.
bool IsPlainField(const cSerDescField& field) noexcept;
