#pragma once
// Building type descriptors: the per-type helper, element helpers of vectors
// and fixed arrays, type information records and field record builders.
//
//   // header, inside namespace uvo, next to the structure:
//   UVO_SER_DECLARE_DESCRIBED(ThreadManagerSettings);
//
//   // source, inside namespace uvo:
//   namespace {
//   constexpr SerFieldDescriptor kFields[] = {
//       UVO_SER_FIELD(ThreadManagerSettings, maximumThreads, ser::kTypeInt32),
//       UVO_SER_FIELD(ThreadManagerSettings, idleTimeout, ser::kTypeInt32),
//       ser::EndField()};
//   constexpr SerObjDescriptor kDescriptor =
//       ser::MakeDescriptor<ThreadManagerSettings>("ThreadManagerSettings", kFields);
//   }  // namespace
//   UVO_SER_DEFINE_SLOT(ThreadManagerSettings, kDescriptor);
//
// Everything here is constant data: descriptors, field tables, type
// information and slots are ready before any dynamic initialisation runs, in
// whatever order translation units are initialised.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/types/vector.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace uvo {

// The helper of one structure type.
template <class T>
class SerObjDescriptorImpl final : public SerObjDescriptorHelper {
  static_assert(std::is_nothrow_destructible_v<T>);

 public:
  constexpr SerObjDescriptorImpl() noexcept = default;

  void Construct(void* place, const void* source) const override {
    if (source != nullptr)
      ::new (place) T(*static_cast<const T*>(source));
    else
      ::new (place) T();
  }

  void* Create(const void* source, IAllocator* allocator) const override {
    if (allocator == nullptr) return nullptr;
    void* block = allocator->Alloc(static_cast<std::uint32_t>(sizeof(T)));
    if (block == nullptr) return nullptr;
    try {
      Construct(block, source);
    } catch (...) {
      allocator->Free(block);
      throw;
    }
    return block;
  }

  void Destroy(void* instance) const noexcept override { static_cast<T*>(instance)->~T(); }

  void Assign(const void* source, void* target) const override {
    *static_cast<T*>(target) = *static_cast<const T*>(source);
  }

  bool Move(void* source, void* target) const noexcept override {
    static_assert(std::is_nothrow_move_assignable_v<T>);
    *static_cast<T*>(target) = std::move(*static_cast<T*>(source));
    return true;
  }
};

// The element helper of a types::vector_t<T> field. `slot` is the element
// structure's descriptor slot, null for value elements.
template <class T>
class SerVectorHelperImpl final : public SerVectorHelper {
 public:
  using container_type = types::vector_t<T>;

  constexpr explicit SerVectorHelperImpl(const SerDescriptorSlot* slot = nullptr) noexcept : slot_(slot) {}

  result_t Resize(void* container, std::uint32_t count) const noexcept override {
    if (container == nullptr) return eInvalidArgument;
    return Guarded([&] {
      static_cast<container_type*>(container)->resize(count);
      return sOk;
    });
  }
  result_t GetSize(const void* container, std::uint32_t* count) const noexcept override {
    if (container == nullptr || count == nullptr) return eInvalidArgument;
    *count = static_cast<const container_type*>(container)->size();
    return sOk;
  }
  result_t GetItem(void* container, std::uint32_t index, void** item) const noexcept override {
    if (container == nullptr || item == nullptr) return eInvalidArgument;
    auto& items = *static_cast<container_type*>(container);
    if (index >= items.size()) return eInvalidArgument;
    *item = &items[index];
    return sOk;
  }
  result_t GetElementDescriptor(const SerObjDescriptor** descriptor) const noexcept override {
    return ReadSlot(slot_, descriptor);
  }
  result_t GetElementSize(std::uint32_t* size) const noexcept override {
    if (size == nullptr) return eInvalidArgument;
    *size = static_cast<std::uint32_t>(sizeof(T));
    return sOk;
  }

  static result_t ReadSlot(const SerDescriptorSlot* slot, const SerObjDescriptor** descriptor) noexcept {
    if (descriptor == nullptr) return eInvalidArgument;
    *descriptor = slot != nullptr ? *slot : nullptr;
    return *descriptor != nullptr ? sOk : eNotFound;
  }

 private:
  const SerDescriptorSlot* slot_;
};

// The element helper of an inline array T[Count]: its size cannot change.
template <class T, std::uint32_t Count>
class SerFixedArrayHelper final : public SerVectorHelper {
 public:
  constexpr explicit SerFixedArrayHelper(const SerDescriptorSlot* slot = nullptr) noexcept : slot_(slot) {}

  // Only the array's own count is accepted; any other gives eUnexpected.
  result_t Resize(void* container, std::uint32_t count) const noexcept override {
    if (container == nullptr) return eInvalidArgument;
    return count == Count ? sOk : eUnexpected;
  }
  result_t GetSize(const void* container, std::uint32_t* count) const noexcept override {
    if (container == nullptr || count == nullptr) return eInvalidArgument;
    *count = Count;
    return sOk;
  }
  result_t GetItem(void* container, std::uint32_t index, void** item) const noexcept override {
    if (container == nullptr || item == nullptr) return eInvalidArgument;
    if (index >= Count) return eInvalidArgument;
    *item = static_cast<T*>(container) + index;
    return sOk;
  }
  result_t GetElementDescriptor(const SerObjDescriptor** descriptor) const noexcept override {
    return SerVectorHelperImpl<T>::ReadSlot(slot_, descriptor);
  }
  result_t GetElementSize(std::uint32_t* size) const noexcept override {
    if (size == nullptr) return eInvalidArgument;
    *size = static_cast<std::uint32_t>(sizeof(T));
    return sOk;
  }

 private:
  const SerDescriptorSlot* slot_;
};

namespace ser {

template <class T>
constexpr std::uint32_t SizeOf() noexcept {
  static_assert(sizeof(T) <= 0xFFFFFFFFu);
  return static_cast<std::uint32_t>(sizeof(T));
}

// The one type information record of structure T used with the given field
// flags (base part, nested structure, custom-serialized value).
template <class T, std::uint32_t Flags>
struct StructTypeInfo {
  static constexpr SerFieldTypeInfo value{kTypeInfoStructure,      0,      Flags, 0, SizeOf<T>(), nullptr,
                                          &SerTypeTraits<T>::slot, nullptr};
};

// The field type accessor of structure T used with the given flags.
template <class T, std::uint32_t Flags>
constexpr SerFieldType FieldTypeOf() noexcept {
  return SerFieldType{0, 0, Flags, SerTypeTraits<T>::kSerializationId, &StructTypeInfo<T, Flags>::value};
}

// The element helper of a vector of structures T.
template <class T>
inline constexpr SerVectorHelperImpl<T> kStructVectorHelper{&SerTypeTraits<T>::slot};
// The element helper of a vector of values T.
template <class T>
inline constexpr SerVectorHelperImpl<T> kValueVectorHelper{};
// The element helper of an inline array of Count values T.
template <class T, std::uint32_t Count>
inline constexpr SerFixedArrayHelper<T, Count> kValueArrayHelper{};
// The object helper of a structure T that needs no helper of its own.
template <class T>
inline constexpr SerObjDescriptorImpl<T> kObjectHelper{};

constexpr SerFieldDescriptor Field(std::uint32_t type, const char* name, std::uint32_t flags, std::size_t offset,
                                   std::size_t size, const void* typeInfo = nullptr) noexcept {
  return SerFieldDescriptor{
      type,    name,     flags, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size), nullptr,
      nullptr, typeInfo, 0};
}

constexpr SerFieldDescriptor FieldOfType(const SerFieldType& type, const char* name, std::size_t offset) noexcept {
  return Field(type.type, name, type.flags, offset, type.size, type.typeInfo);
}

constexpr SerFieldDescriptor EndField() noexcept {
  return SerFieldDescriptor{0, nullptr, kFlagsEnd, 0, 0, nullptr, nullptr, nullptr, 0};
}

// The base part Base of a structure: the first (primary) base, at offset 0.
template <class Base>
constexpr SerFieldDescriptor BaseField() noexcept {
  return FieldOfType(FieldTypeOf<Base, kFlagsBasePart>(), nullptr, 0);
}

// A nested structure T whose size its type information carries.
template <class T>
constexpr SerFieldDescriptor NestedField(const char* name, std::size_t offset) noexcept {
  return FieldOfType(FieldTypeOf<T, kFlagsNestedWithTypeInfo>(), name, offset);
}

// A types::vector_t of structures T.
template <class T>
constexpr SerFieldDescriptor StructVectorField(const char* name, std::size_t offset) noexcept {
  return Field(SerTypeTraits<T>::kSerializationId, name, kFlagsNestedVector, offset, sizeof(types::vector_t<T>),
               &kStructVectorHelper<T>);
}

// A holder (detail::DescribedObjectPtr) of a structure T or one derived from it.
template <class T>
constexpr SerFieldDescriptor PolymorphicField(const char* name, std::size_t offset) noexcept {
  return Field(SerTypeTraits<T>::kSerializationId, name, kFlagsPolymorphicHolder, offset,
               sizeof(detail::DescribedObjectPtr));
}

// The single unnamed field of a value type T stored whole by a custom
// serializer; the serializer is filled in at start-up when its address is not
// a constant.
template <class T>
constexpr SerFieldDescriptor CustomValueField(ICustomValueSerializer* serializer = nullptr) noexcept {
  SerFieldDescriptor field = FieldOfType(FieldTypeOf<T, kFlagsCustomValue>(), "", 0);
  field.customSerializer = serializer;
  return field;
}

template <class T>
constexpr SerObjDescriptor MakeDescriptor(const char* name, const SerFieldDescriptor* fields,
                                          const SerObjDescriptorHelper& helper) noexcept {
  return SerObjDescriptor{SerTypeTraits<T>::kSerializationId, name, SizeOf<T>(), fields, &helper};
}

// With the structure's own helper, kObjectHelper<T>.
template <class T>
constexpr SerObjDescriptor MakeDescriptor(const char* name, const SerFieldDescriptor* fields) noexcept {
  return MakeDescriptor<T>(name, fields, kObjectHelper<T>);
}

}  // namespace ser
}  // namespace uvo

// A plain field: type code, no flags, offset and size of the member.
#define UVO_SER_FIELD(Struct, member, typeCode) \
  ::uvo::ser::Field((typeCode), #member, 0, offsetof(Struct, member), sizeof(Struct::member))

// A field with flags and an optional type information or element helper.
#define UVO_SER_FIELD_EX(Struct, member, typeCode, flags, typeInfo) \
  ::uvo::ser::Field((typeCode), #member, (flags), offsetof(Struct, member), sizeof(Struct::member), (typeInfo))

// The definition of T's descriptor slot, inside namespace uvo.
#define UVO_SER_DEFINE_SLOT(Type, descriptor) \
  constinit ::uvo::SerDescriptorSlot SerTypeTraits<Type>::slot = &(descriptor)
