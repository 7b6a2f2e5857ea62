/*
 * Finds field descriptors in serializable objects in two ways: from a field's address, or from a
 * dotted path of names. FindFieldDescriptor walks the records recursively and compares addresses,
 * while FindFieldAtPath goes down one object per path part. Both start from the descriptor of the
 * object's own class unless the caller of the first passes another.
 */
#include <product/common/field_descriptor.h>

#include <quindle/type_ids.h>

namespace {

constexpr tDWORD kFieldShapes = quindle::kFieldPointer | quindle::kFieldVector | quindle::kFieldStreamVector;

// The field of that name among the class's records, base parts searched in place, with its offset
// from the object's start. Stream vectors are no fields of a path.
const cSerDescField* FindNamed(const cSerDescriptor* descriptor, std::string_view name, tDWORD& offset) noexcept {
  const cSerDescField* found = nullptr;
  quindle::VisitFields(descriptor, GetDescriptor, [&](const cSerDescField& field, tDWORD at) {
    if ((field.flags & quindle::kFieldStreamVector) != 0 || field.name == nullptr || name != field.name) return false;
    found = &field;
    offset = at;
    return true;
  });
  return found;
}

const cSerDescField* FindIn(const void* base, const void* field, const cSerDescriptor& descriptor) noexcept {
  if (descriptor.fields == nullptr) return nullptr;
  // The list has no count; it ends at the record whose flags equal kFieldsEnd.
  for (const cSerDescField* record = descriptor.fields; record->flags != quindle::kFieldsEnd; ++record) {
    const void* const data = static_cast<const char*>(base) + record->offset;
    // Tested before going inside, so when a nested structure and its first member share an
    // address, the structure's own record is returned.
    if (data == field) return record;
    // Vector elements and plain values are not searched, so an address inside a vector's storage
    // is not found through that vector.
    if ((record->flags & quindle::kFieldVector) != 0 || record->type < quindle::kFirstClassTypeId) continue;
    // A pointer field stores the address of its structure, so it is read once; an embedded
    // structure begins at the field itself.
    const void* const structure =
        (record->flags & quindle::kFieldPointer) != 0 ? *static_cast<const void* const*>(data) : data;
    if (structure == nullptr) continue;
    const cSerDescriptor* const inner = GetDescriptor(record->type);
    if (inner == nullptr) continue;
    if (const cSerDescField* const found = FindIn(structure, field, *inner); found != nullptr) return found;
  }
  return nullptr;
}

}  // namespace

const cSerDescField* FindFieldDescriptor(const cSerializable* object, const void* field,
                                         const cSerDescriptor* descriptor) noexcept {
  if (object == nullptr) return nullptr;
  if (descriptor == nullptr) descriptor = GetDescriptor(object->GetSerId());
  return descriptor != nullptr ? FindIn(object, field, *descriptor) : nullptr;
}

bool IsPlainField(const cSerDescField& field) noexcept { return (field.flags & kFieldShapes) == 0; }

// Each turn takes the part before the first dot. For "a.b" the first turn finds a and steps into
// its object, and the second finds b there and fills found. On failure found is left as it was;
// error, when given, is set on either outcome.
bool FindFieldAtPath(cSerializable* object, std::string_view path, FieldAtPath& found, FieldPathError* error) noexcept {
  const auto fail = [error](FieldPathError why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (object == nullptr) return fail(FieldPathError::kMissing);
  cSerializable* at = object;
  const cSerDescriptor* descriptor = GetDescriptor(object->GetSerId());
  for (;;) {
    const std::size_t dot = path.find('.');
    // For the last part dot is npos, and substr then takes the whole rest.
    const std::string_view part = path.substr(0, dot);
    tDWORD offset = 0;
    const cSerDescField* const field = FindNamed(descriptor, part, offset);
    if (field == nullptr) return fail(FieldPathError::kMissing);
    char* const address = reinterpret_cast<char*>(at) + offset;
    if (dot == std::string_view::npos) {
      found = {at, field, address, part};
      if (error != nullptr) *error = FieldPathError::kNone;
      return true;
    }
    // Only a single class object can be stepped into; a plain value or a vector with more path
    // after it ends the search.
    if (field->type < quindle::kFirstClassTypeId || (field->flags & quindle::kFieldVector) != 0) {
      return fail(FieldPathError::kNotObject);
    }
    at = FieldObject(at, *field);
    if (at == nullptr) return fail(FieldPathError::kNullPointer);
    // What a pointer holds may be of a class derived from the field's.
    descriptor = (field->flags & quindle::kFieldPointer) != 0 ? GetDescriptor(at->GetSerId()) : GetDescriptor(field->type);
    path.remove_prefix(dot + 1);
  }
}
