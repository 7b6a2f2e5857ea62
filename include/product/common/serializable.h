// The serializable base as the settings model uses it: descriptors by serialization id (the
// root's, else the uvo metainfo behind the root), construction and destruction through them, the
// field index on which the policy masks rest. cSerializable, the descriptor records and
// QuindleSerObjDescriptorImpl<T>, the implementation behind a described class, are the runtime's
// (<quindle/serializable.h>).
#pragma once

#include <product/common/root_client.h>

#include <quindle/serializable.h>

// The uvo service locator behind the root (property 0x20C000E7), with one added reference.
inline constexpr auto& GetRootServiceLocator = GetPluginServiceLocator;

namespace product {

// FieldIndex of a field it cannot find.
inline constexpr tDWORD kNoFieldIndex = 0xFFFFFFFFu;
// What an exception thrown by a constructor other than for memory becomes.
using quindle::kErrException;

}  // namespace product

// The root's descriptor of the id; else the one the uvo metainfo provider (0xFE7DA4E6) of the
// locator behind the root gives, whose head is laid out alike. Null without a root or when
// neither knows the id.
const cSerDescriptor* GetDescriptor(tDWORD serId) noexcept;

// What slot 7 (Reset) of every serializable does: the object destroyed and default-constructed
// in place through its class's descriptor, its reference word kept; the construction's result.
// 0 and nothing changed when the class has no descriptor.
tERROR ResetSerializable(cSerializable& object) noexcept;

// The descriptor implementation's construct (a copy of source, or the defaults when it is null),
// assign and destroy, in place. What construct and assign throw comes back as a result code.
tERROR ConstructInPlace(const cSerDescriptor& descriptor, void* place, const void* source) noexcept;
tERROR AssignInPlace(const cSerDescriptor& descriptor, const void* source, void* target) noexcept;
void DestroyInPlace(const cSerDescriptor& descriptor, void* instance) noexcept;

// The bit number of a field in the policy masks: fields counted depth first, base parts where
// they stand, every record without 0x800 counted. Found by name (byte for byte) or by record;
// kNoFieldIndex when the class has no descriptor of the root's or lacks the field.
tDWORD FieldIndex(tDWORD serId, const char* name) noexcept;
tDWORD FieldIndex(tDWORD serId, const cSerDescField* record) noexcept;
tDWORD FieldIndex(const cSerializable& object, const char* name) noexcept;
tDWORD FieldIndex(const cSerializable& object, const cSerDescField* record) noexcept;
