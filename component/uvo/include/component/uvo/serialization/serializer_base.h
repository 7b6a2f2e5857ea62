#pragma once
// uvo::SerializerBase: the descriptor walk that the storage serializer and the
// binary serializer share. It walks a structure's field records, decides the
// step of each field (custom value serializer, specific data, pointer,
// container, "_enabled" / "_initialized" flags, nested structure, typed value,
// plain value), turns plain values into variant_t values, writes and checks
// "unique_id" and finds descriptors by serialization id. Everything that
// depends on the medium is a hook of the derived serializer.
//
// Plugging a serializer in:
//
//   struct MyContext : uvo::SerializerContext {   // one per structure level, on the stack
//     MyMedium* medium;                           // whatever the medium needs per level
//   };
//
//   class MySerializer : public uvo::SerializerBase {
//    public:
//     MySerializer(IServiceLocator* locator) : SerializerBase(locator, nullptr, 1, nullptr) {}
//    protected:
//     // The eight abstract hooks: StoreValue, RestoreValue, StoreStruct,
//     // RestoreStruct, StoreContainer, RestoreContainer, StoreCustom,
//     // RestoreCustom (each receives the level's context; cast it back with
//     // static_cast<MyContext&>), plus any of the defaults below.
//   };
//
//   // An entry point: build the top-level context and run the walk.
//   MyContext top;
//   top.descriptor = descriptor;
//   top.medium = ...;
//   result_t rc = Serialize(top, object, descriptor);      // or Deserialize(top, &object, &descriptor)
//
// A hook that opens a nested level (StoreStruct, RestoreStruct, containers)
// builds a child context with InitChild(parent) and runs Serialize /
// Deserialize / StoreFields / RestoreFields on it. The walk sets
// context.field before each field and reports failures of a field loop
// through ReportFailure, innermost level first.
//
// Conventions: hooks return result codes. Hooks and descriptor helpers may
// throw standard exceptions (memory); the walk passes them on after freeing
// any object it created, and the derived serializer's interface operations
// convert them. Store paths never modify the data they walk (the element
// helpers take a non-const container, which they only read on those paths).
// The base holds a reference to the locator it was built with.
// SerializerBase holds no per-call state: one object serves concurrent calls.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/data_transformator.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/serialization/variant.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/tracer/tracer.h>

#include <cstddef>
#include <cstdint>

namespace uvo {

namespace ser {

// Composite kinds of the effective flags (the whole value masked with kCompositeMask).
inline constexpr std::uint32_t kCompositeMask = 0x0FFF0000;
inline constexpr std::uint32_t kCompositeNested = 0x10000;        // embedded structure, type word is its id
inline constexpr std::uint32_t kCompositeTypedPointer = 0x20000;  // TypedObjectPtr: object, id, allocator
inline constexpr std::uint32_t kCompositeHolder = 0x30000;        // detail::DescribedObjectPtr
inline constexpr std::uint32_t kCompositeBasePart = 0x40000;      // base part written inline
// The value is behind a pointer held in the field (applied last).
inline constexpr std::uint32_t kFlagIndirect = 0x10;
// The key field of a structure: container items are named by its text.
inline constexpr std::uint32_t kFlagKey = kFlagContextual;
// The type word of a holder that takes any described structure (the object of a typed value).
inline constexpr std::uint32_t kAnyStructure = 0;
// Structure levels below the top that a walk enters at most. Outside data
// could otherwise nest typed values until the stack runs out; deeper levels
// fail with eUnspecified, writing as reading.
inline constexpr std::uint32_t kMaxNesting = 256;

}  // namespace ser

// The field layout of composite kind 0x20000: a structure pointer typed by
// serialization id. With an allocator the object is owned and freed through it.
struct TypedObjectPtr {
  void* object;
  std::uint32_t serializationId;
  IAllocator* allocator;
};

// Mode of a nested structure handed to StoreStruct / RestoreStruct.
enum class StructMode : std::uint32_t {
  Embedded = 2,  // the object lives inside its parent; never null
  Pointer = 3,   // the object is behind a pointer; null is a valid value
};

// One structure level of a walk. Derived serializers derive their own level
// record from it and add their medium's members.
struct SerializerContext {
  SerializerContext* parent = nullptr;
  const SerObjDescriptor* descriptor = nullptr;  // of the structure walked at this level
  const SerFieldDescriptor* field = nullptr;     // the field being walked; set by the field loops
  bool skipId = false;                           // "unique_id" is neither written nor required
  bool strict = false;                           // absent nodes and values are failures
  bool noPresenceValues = false;                 // optional fields go without "_initialized"
  std::int32_t index = -1;                       // item of a container being walked, -1 when none
  std::uint32_t depth = 0;                       // levels above this one

  // Copies the flags that a nested level inherits; index starts at -1.
  void InitChild(const SerializerContext& parentLevel) noexcept {
    parent = const_cast<SerializerContext*>(&parentLevel);
    depth = parentLevel.depth + 1;
    skipId = parentLevel.skipId;
    strict = parentLevel.strict;
    noPresenceValues = parentLevel.noPresenceValues;
    index = -1;
  }
};

// A field record copy whose flags may be changed for a nested call without
// touching the descriptor; when the type information carries the flags it is
// copied too. Copies re-point to their own type information.
class FieldRecordCopy {
 public:
  explicit FieldRecordCopy(const SerFieldDescriptor& field) noexcept;
  FieldRecordCopy(const FieldRecordCopy& other) noexcept;
  FieldRecordCopy& operator=(const FieldRecordCopy&) = delete;

  // The effective flags (see SerializerBase::EffectiveFlags).
  std::uint32_t Flags() const noexcept;
  void ClearFlags(std::uint32_t bits) noexcept;
  void SetFlags(std::uint32_t flags) noexcept;
  // Sets the field's size, and the type information's when that carries the flags.
  void SetSize(std::uint32_t size) noexcept;
  SerFieldDescriptor& record() noexcept { return record_; }
  const SerFieldDescriptor& record() const noexcept { return record_; }

 private:
  void Repoint() noexcept;

  SerFieldDescriptor record_;
  SerFieldTypeInfo typeInfo_{};
};

class SerializerBase {
 public:
  SerializerBase(const SerializerBase&) = delete;
  SerializerBase& operator=(const SerializerBase&) = delete;

  // The flags that decide a field's steps: the type information's when it
  // carries them, otherwise the field's own.
  static std::uint32_t EffectiveFlags(const SerFieldDescriptor& field) noexcept;
  static std::uint32_t CompositeKind(std::uint32_t effectiveFlags) noexcept {
    return effectiveFlags & ser::kCompositeMask;
  }
  // The variant kind of a plain type code; 0 when the code has no plain value.
  static types::value_kind_t KindOfTypeCode(std::uint32_t typeCode) noexcept;
  // True when the walk takes none of a field's other steps (custom value
  // serializer, specific data, pointer, container, "_enabled" or
  // "_initialized" flag, indirection, nested structure, pointer, holder or base
  // part) and hands it straight to StoreBasicValue / RestoreBasicValue.
  static bool TakesBasicValueStep(const SerFieldDescriptor& field) noexcept;
  // The size of a field's memory: its own, or its type information's.
  static std::uint32_t FieldSize(const SerFieldDescriptor& field) noexcept;

  // Finds a descriptor: the descriptor source first, then (with the provider
  // switch) the locator's metainfo provider. eMetaInfoNotFound, traced at
  // level 500, when neither knows the id.
  result_t GetMetaInfo(std::uint32_t serializationId, const SerObjDescriptor** descriptor) const noexcept;

  // The key field of a descriptor (first field flagged 0x40, also searched in
  // the base part), or null.
  const SerFieldDescriptor* FindKeyField(const SerObjDescriptor* descriptor) const noexcept;

  IServiceLocator* Locator() const noexcept { return locator_.get(); }
  IAllocator* Allocator() const noexcept { return allocator_.get(); }
  ITracer* Tracer() const noexcept { return tracer_.get(); }
  ISpecificDataTransformator* Transformator() const noexcept { return transformator_.get(); }

 protected:
  // Holds the locator, takes the allocator and tracer from it (failures throw
  // GetInterfaceException) and, when the low byte of providerSwitch is
  // non-zero, its metainfo provider (optional). The descriptor source may be
  // an IStructMetaInfoRegistry or an IMetaInfoProvider (or none).
  SerializerBase(IServiceLocator* locator, IStructMetaInfoRegistry* source, std::uint32_t providerSwitch,
                 ISpecificDataTransformator* transformator);
  SerializerBase(IServiceLocator* locator, IMetaInfoProvider* source, std::uint32_t providerSwitch,
                 ISpecificDataTransformator* transformator);
  SerializerBase(IServiceLocator* locator, std::nullptr_t source, std::uint32_t providerSwitch,
                 ISpecificDataTransformator* transformator);
  virtual ~SerializerBase();

  // 1-2. Entries of a level: "unique_id" then the fields.
  virtual result_t Serialize(SerializerContext& context, const void* data, const SerObjDescriptor* descriptor);
  // *data null: the object is created (and destroyed again on failure).
  // *descriptor null: found by the stored "unique_id" and stored through the pointer.
  virtual result_t Deserialize(SerializerContext& context, void** data, const SerObjDescriptor** descriptor);

  // 3-10. The medium's hooks. typeCode is ser::kTypeCodeUniqueId for "unique_id" (field null).
  virtual result_t StoreValue(SerializerContext& context, const char* name, std::uint32_t typeCode,
                              const types::variant_t& value, const SerFieldDescriptor* field) = 0;
  virtual result_t RestoreValue(SerializerContext& context, const char* name, std::uint32_t typeCode,
                                types::variant_t& value, const SerFieldDescriptor* field) = 0;
  // object and descriptor are null for a null pointer (mode Pointer).
  virtual result_t StoreStruct(SerializerContext& context, const char* name, std::uint32_t serializationId,
                               const void* object, const SerObjDescriptor* descriptor, StructMode mode) = 0;
  // *object may be null (mode Pointer): a read that finds an object creates
  // it; a stored null leaves it null. *descriptor may be null: looked up by id.
  virtual result_t RestoreStruct(SerializerContext& context, const char* name, std::uint32_t serializationId,
                                 void** object, const SerObjDescriptor** descriptor, const SerFieldDescriptor& field,
                                 StructMode mode) = 0;
  // data is the container (vector or fixed array); field.VectorHelper() gives the element helper.
  virtual result_t StoreContainer(SerializerContext& context, const char* name, std::uint32_t typeCode,
                                  const void* data, const SerFieldDescriptor& field) = 0;
  virtual result_t RestoreContainer(SerializerContext& context, const char* name, std::uint32_t typeCode, void* data,
                                    const SerFieldDescriptor& field) = 0;
  // field.customSerializer is set. eNotImplemented lets the walk go on as if there were none.
  virtual result_t StoreCustom(SerializerContext& context, const void* data, const SerFieldDescriptor& field) = 0;
  virtual result_t RestoreCustom(SerializerContext& context, void* data, const SerFieldDescriptor& field) = 0;

  // 11-18. Brackets [defaults: nothing / return the result].
  virtual void BeginSerialize(SerializerContext& context);
  virtual result_t EndSerialize(SerializerContext& context, result_t result);
  virtual void BeginDeserialize(SerializerContext& context);
  virtual result_t EndDeserialize(SerializerContext& context, result_t result);
  virtual void BeginStoreFields(SerializerContext& context);
  virtual result_t EndStoreFields(SerializerContext& context, result_t result);
  virtual void BeginRestoreFields(SerializerContext& context);
  virtual result_t EndRestoreFields(SerializerContext& context, result_t result);

  // Failures of a field that a reading loop passes over when not strict.
  static bool IsSkippableOnRead(result_t result) noexcept {
    return result == eNotFound || result == eMethodNotFound || result == eMetaInfoNotFound ||
           result == eFileNotFound || result == ePathNotFound;
  }

  // The writing field loop: storeOne(field) for each field record of the
  // descriptor. eMethodNotFound counts as success; the first other failure is
  // reported and ends the loop. Derived serializers that walk fields their own
  // way keep these rules by running their steps in it.
  template <class StoreOne>
  result_t StoreFieldLoop(SerializerContext& context, const SerObjDescriptor* descriptor, StoreOne&& storeOne);
  // The reading field loop: creates the object when *data is null,
  // restoreOne(object, field) for each field record, skips what is skippable
  // unless strict, reports the first other failure and destroys a created
  // object when the level fails. count (may be null) receives the fields read with 0.
  template <class RestoreOne>
  result_t RestoreFieldLoop(SerializerContext& context, const SerObjDescriptor* descriptor, void** data,
                            std::uint32_t* count, RestoreOne&& restoreOne);

  // 19-20. The field loops. inlinePart: a base part of the level's structure
  // (for media that frame structures; the walk itself ignores it). count
  // (may be null) receives the number of fields read with result 0.
  virtual result_t StoreFields(SerializerContext& context, const SerObjDescriptor* descriptor, const void* data,
                               bool inlinePart);
  virtual result_t RestoreFields(SerializerContext& context, const SerObjDescriptor* descriptor, void** data,
                                 bool inlinePart, std::uint32_t* count);

  // 21-28. Field steps; fieldData is the field's own address.
  virtual result_t StoreField(SerializerContext& context, const void* structData, const SerFieldDescriptor& field);
  virtual result_t StoreOneFieldImpl(SerializerContext& context, const void* fieldData,
                                     const SerFieldDescriptor& field);
  virtual result_t RestoreField(SerializerContext& context, void* structData, const SerFieldDescriptor& field);
  virtual result_t RestoreBasicValueField(SerializerContext& context, void* fieldData, const SerFieldDescriptor& field);
  virtual result_t StoreCompositeField(SerializerContext& context, const void* fieldData,
                                       const SerFieldDescriptor& field);
  virtual result_t RestoreCompositeField(SerializerContext& context, void* fieldData, const SerFieldDescriptor& field);
  virtual result_t StoreBasicValue(SerializerContext& context, const void* fieldData, const SerFieldDescriptor& field);
  virtual result_t RestoreBasicValue(SerializerContext& context, void* fieldData, const SerFieldDescriptor& field);

  // 29-32. Type codes 66 and 67 [eMethodNotFound], 68, a 32-bit float [eNotImplemented].
  virtual result_t StoreSpecialValue(SerializerContext& context, const void* fieldData,
                                     const SerFieldDescriptor& field);
  virtual result_t RestoreSpecialValue(SerializerContext& context, void* fieldData, const SerFieldDescriptor& field);
  virtual result_t StoreFloat(SerializerContext& context, const void* fieldData, const SerFieldDescriptor& field);
  virtual result_t RestoreFloat(SerializerContext& context, void* fieldData, const SerFieldDescriptor& field);

  // 33. Called once per failing level with the failing field [returns 0];
  // the field loop keeps its failure code.
  virtual result_t ReportFailure(SerializerContext& context, const SerObjDescriptor* descriptor,
                                 const SerFieldDescriptor* field, result_t result);

  // 34. The descriptor of a composite field's content, or null.
  virtual const SerObjDescriptor* GetFieldDescriptor(const void* fieldData, const SerFieldDescriptor& field);

  // 35-36. A default object through the descriptor's helper and the
  // serializer's allocator (eOutOfMemory when none), and its destruction.
  virtual result_t CreateObject(SerializerContext& context, const SerObjDescriptor* descriptor, void** object);
  virtual result_t DestroyObject(SerializerContext& context, const SerObjDescriptor* descriptor, void** object);

  // True when some descriptor source (the source given or the locator's provider) can answer:
  // without one the entries fail with eNotInitialized.
  bool HasDescriptorSource() const noexcept {
    return registrySource_ || providerSource_ || (useProvider_ && provider_);
  }

  // The descriptor of a composite field of kind nested or base part: the
  // type information's slot when set, else GetMetaInfo of the type word.
  result_t NestedDescriptor(const SerFieldDescriptor& field, const SerObjDescriptor** descriptor) const noexcept;

  // A pointer or holder field holds the structure its type word names or one
  // derived from it: eInvalidType for any other structure that stored data names.
  result_t CheckPointerTarget(const SerFieldDescriptor& field, const SerObjDescriptor* stored) const noexcept;
  // True when `descriptor` is the structure `serializationId` or derives from
  // it through its base parts.
  bool IsSameOrDerived(const SerObjDescriptor* descriptor, std::uint32_t serializationId) const noexcept;

 private:
  SerializerBase(IServiceLocator* locator, std::uint32_t providerSwitch, ISpecificDataTransformator* transformator);

  result_t StoreSpecificData(SerializerContext& context, const void* fieldData, const SerFieldDescriptor& field);
  result_t RestoreSpecificData(SerializerContext& context, void* fieldData, const SerFieldDescriptor& field);
  result_t StoreEnabledValue(SerializerContext& context, const void* fieldData, const SerFieldDescriptor& field);
  result_t RestoreEnabledValue(SerializerContext& context, void* fieldData, const SerFieldDescriptor& field);
  result_t StoreOptionalValue(SerializerContext& context, const void* fieldData, const SerFieldDescriptor& field);
  result_t RestoreOptionalValue(SerializerContext& context, void* fieldData, const SerFieldDescriptor& field);
  result_t StoreTypedValue(SerializerContext& context, const void* fieldData, const SerFieldDescriptor& field);
  result_t RestoreTypedValue(SerializerContext& context, void* fieldData, const SerFieldDescriptor& field);
  result_t RestoreTypedPointer(SerializerContext& context, TypedObjectPtr& pointer, const SerFieldDescriptor& field);
  result_t RestoreHolder(SerializerContext& context, detail::DescribedObjectPtr& holder,
                         const SerFieldDescriptor& field);
  result_t CheckContainer(const SerFieldDescriptor& field) const noexcept;
  bool IsSameOrDerived(const SerObjDescriptor* descriptor, std::uint32_t serializationId, int depth) const noexcept;
  // Frees the object of an owned typed pointer (`descriptor` is its structure) and empties the pointer.
  static void ReleaseTypedPointer(TypedObjectPtr& pointer, const SerObjDescriptor* descriptor) noexcept;

  iface_ptr_t<IServiceLocator> locator_;
  iface_ptr_t<IMetaInfoProvider> provider_;
  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IStructMetaInfoRegistry> registrySource_;
  iface_ptr_t<IMetaInfoProvider> providerSource_;
  iface_ptr_t<ISpecificDataTransformator> transformator_;
  bool useProvider_;
};

namespace ser {
// The type code passed to StoreValue / RestoreValue with "unique_id".
inline constexpr std::uint32_t kTypeCodeUniqueId = 0xFFFFFFFF;
}  // namespace ser

template <class StoreOne>
result_t SerializerBase::StoreFieldLoop(SerializerContext& context, const SerObjDescriptor* descriptor,
                                        StoreOne&& storeOne) {
  if (context.depth > ser::kMaxNesting) return eUnspecified;
  BeginStoreFields(context);
  result_t result = sOk;
  for (const SerFieldDescriptor* field = descriptor->fields; !field->IsEnd(); ++field) {
    context.field = field;
    const result_t stored = storeOne(*field);
    if (stored == eMethodNotFound || UVO_SUCCEEDED(stored)) continue;
    ReportFailure(context, descriptor, field, stored);
    result = stored;
    break;
  }
  return EndStoreFields(context, result);
}

template <class RestoreOne>
result_t SerializerBase::RestoreFieldLoop(SerializerContext& context, const SerObjDescriptor* descriptor, void** data,
                                          std::uint32_t* count, RestoreOne&& restoreOne) {
  if (context.depth > ser::kMaxNesting) return eUnspecified;
  bool created = false;
  if (*data == nullptr) {
    const result_t made = CreateObject(context, descriptor, data);
    if (UVO_FAILED(made)) return made;
    created = true;
  }
  try {
    BeginRestoreFields(context);
    std::uint32_t restored = 0;
    result_t result = sOk;
    for (const SerFieldDescriptor* field = descriptor->fields; !field->IsEnd(); ++field) {
      context.field = field;
      const result_t read = restoreOne(*data, *field);
      if (read == sOk) ++restored;
      if (UVO_SUCCEEDED(read) || (!context.strict && IsSkippableOnRead(read))) continue;
      ReportFailure(context, context.descriptor, field, read);
      result = read;
      break;
    }
    if (count != nullptr) *count = restored;
    const result_t ended = EndRestoreFields(context, result);
    if (UVO_FAILED(ended)) {
      if (created) DestroyObject(context, descriptor, data);
      return ended;
    }
    return sOk;
  } catch (...) {
    if (created) DestroyObject(context, descriptor, data);
    throw;
  }
}

}  // namespace uvo
