#include <product/common/field_descriptor.h>

#include <quindle/type_ids.h>

namespace {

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
