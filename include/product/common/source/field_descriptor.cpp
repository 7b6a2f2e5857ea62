#include <product/common/field_descriptor.h>

#include <quindle/type_ids.h>

namespace {

constexpr tDWORD kFieldShapes = quindle::kFieldPointer | quindle::kFieldVector | quindle::kFieldStreamVector;

// The field of that name among the class's records, base parts searched in place, with its offset
// from the object's start.
const cSerDescField* FindNamed(const cSerDescriptor* descriptor, std::string_view name, tDWORD& offset) noexcept {
  const cSerDescField* found = nullptr;
  quindle::VisitFields(descriptor, GetDescriptor, [&](const cSerDescField& field, tDWORD at) {
    if ((field.flags & kFieldShapes) != 0 || field.name == nullptr || name != field.name) return false;
    found = &field;
    offset = at;
    return true;
  });
  return found;
}

const cSerDescField* FindIn(const void* base, const void* field, const cSerDescriptor& descriptor) noexcept {
  if (descriptor.fields == nullptr) return nullptr;
  for (const cSerDescField* record = descriptor.fields; record->flags != quindle::kFieldsEnd; ++record) {
    const void* const data = static_cast<const char*>(base) + record->offset;
    if (data == field) return record;
    if ((record->flags & quindle::kFieldVector) != 0 || record->type < quindle::kFirstClassTypeId) continue;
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

bool FindFieldAtPath(cSerializable* object, std::string_view path, FieldAtPath& found) noexcept {
  if (object == nullptr) return false;
  cSerializable* at = object;
  const cSerDescriptor* descriptor = GetDescriptor(object->GetSerId());
  for (;;) {
    const std::size_t dot = path.find('.');
    const std::string_view part = path.substr(0, dot);
    tDWORD offset = 0;
    const cSerDescField* const field = FindNamed(descriptor, part, offset);
    if (field == nullptr) return false;
    char* const address = reinterpret_cast<char*>(at) + offset;
    if (dot == std::string_view::npos) {
      found = {at, field, address, part};
      return true;
    }
    if (field->type < quindle::kFirstClassTypeId) return false;
    at = reinterpret_cast<cSerializable*>(address);
    descriptor = GetDescriptor(field->type);
    path.remove_prefix(dot + 1);
  }
}
