// The descriptor record of a field found by the field's address.
#pragma once

#include <product/common/serializable.h>

// The record (in the object's descriptor, or the one given) whose field lies at the address,
// looking into embedded structures and structures behind pointers depth first, never into the
// elements of a vector. Null when no record matches or the class has no descriptor.
const cSerDescField* FindFieldDescriptor(const cSerializable* object, const void* field,
                                         const cSerDescriptor* descriptor = nullptr) noexcept;
