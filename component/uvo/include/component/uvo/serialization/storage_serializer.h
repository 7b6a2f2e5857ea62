#pragma once
// The storage serializer: writes a described structure into a node of any
// storage (uvo::IStorage) and reads it back. Plain fields become values of
// the node, nested structures child nodes, containers a child node with one
// item per index ("0000", "0001", ... or the items' key texts), optional
// fields carry "_enabled" / "_initialized" beside them, typed values "_type".
// Every stored structure carries its serialization id as "unique_id".
//
//   iface_ptr_t<IStorageSerializer2> serializer;   // from the locator, or CreateStorageSerializer
//   iface_ptr_t<IObject> errors;
//   result_t rc = serializer->Deserialize(&object, node, kStorageSerializerStrict, errors.put());
//   // on failure errors holds the chain (ISerializationError, IStorageSerializationError)
//
// Missing nodes and values are not failures unless the read is strict: the
// fields concerned keep their values. A pointer or holder whose node is empty
// becomes null (what it held is freed); one whose node names a structure that
// is neither the field's nor derived from it fails with eInvalidType.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/data_transformator.h>
#include <component/uvo/serialization/described_object_ptr.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/serialization/serialization_error.h>
#include <component/uvo/serialization/serializer_base.h>
#include <component/uvo/serialization/storage.h>
#include <component/uvo/system/metainfo.h>

#include <cstdint>

namespace uvo {

// The class id under which the serialization module creates it ("UVO Storage Serializer").
inline constexpr clsid_t kStorageSerializerClsid = 0x79131E29;

// Options of IStorageSerializer2.
inline constexpr std::uint32_t kStorageSerializerSkipId = 0x1;      // no "unique_id" written or required
inline constexpr std::uint32_t kStorageSerializerStrict = 0x2;      // reading: absent nodes and values fail
inline constexpr std::uint32_t kStorageSerializerNoPresence = 0x4;  // optional fields without "_initialized"

struct IStorageSerializer : IObject {
  static constexpr iid_t Iid = 0x16FB48D6;

  virtual result_t Serialize(const detail::DescribedObjectPtr& object, IStorage* node) = 0;
  virtual result_t Serialize(IStorage* node, const void* object, const SerObjDescriptor* descriptor) = 0;
  // An empty pair receives a new object (through its descriptor, or the one
  // found by the stored "unique_id") owned through the serializer's allocator.
  virtual result_t Deserialize(detail::DescribedObjectPtr* object, IStorage* node) = 0;
  // *object null: a new object from the serializer's allocator.
  virtual result_t Deserialize(IStorage* node, void** object, const SerObjDescriptor* descriptor) = 0;

 protected:
  ~IStorageSerializer() = default;
};

struct IStorageSerializer2 : IObject {
  static constexpr iid_t Iid = 0x7CC64BFF;

  // errors (may be null): on failure receives the head of the error chain,
  // which the caller owns; untouched on success.
  virtual result_t Serialize(const detail::DescribedObjectPtr& object, IStorage* node, std::uint32_t options,
                             IObject** errors) = 0;
  virtual result_t Deserialize(detail::DescribedObjectPtr* object, IStorage* node, std::uint32_t options,
                               IObject** errors) = 0;

 protected:
  ~IStorageSerializer2() = default;
};

// The storage serializer's error object (also answers ISerializationError).
struct IStorageSerializationError : IObject {
  static constexpr iid_t Iid = 0xFEC74DE4;

  // The node of the failing level, with a new reference.
  virtual result_t GetNode(IStorage** node) = 0;
  virtual result_t GetDetails(SerializationErrorDetails* details) = 0;
  // The next (outer) error with a new reference; sFalse and null at the end.
  virtual result_t GetNext(IStorageSerializationError** next) = 0;

 protected:
  ~IStorageSerializationError() = default;
};

// The storage serializer's walk over a descriptor with the storage medium's
// hooks. A medium that needs more of a node than IStorage offers (a different
// layout of containers, values kept only in some places) derives from it,
// replaces hooks and calls these back; the object wrappers below and such a
// medium share every rule of the walk.
struct StorageLevel : SerializerContext {
  IStorage* node = nullptr;  // held by whoever opened it for the level's lifetime
  bool keyFields = true;     // fields flagged as key are written and read as values
  IObject** errors = nullptr;

  void InitChild(const StorageLevel& parentLevel, IStorage* childNode, const SerObjDescriptor* childDescriptor,
                 bool withKeyFields) noexcept {
    SerializerContext::InitChild(parentLevel);
    node = childNode;
    descriptor = childDescriptor;
    keyFields = withKeyFields;
    errors = parentLevel.errors;
  }
};

class StorageWalk : public SerializerBase {
 public:
  StorageWalk(IServiceLocator* locator, IMetaInfoProvider* source, std::uint32_t providerSwitch,
              ISpecificDataTransformator* transformator);

  // The operations of IStorageSerializer and IStorageSerializer2: a null node
  // or object fails a check, every exception becomes a result code traced
  // through the locator's tracer. errors as in IStorageSerializer2.
  result_t SerializeObject(IStorage* node, const void* object, const SerObjDescriptor* descriptor,
                           std::uint32_t options, IObject** errors) noexcept;
  result_t DeserializeObject(IStorage* node, void** object, const SerObjDescriptor* descriptor, std::uint32_t options,
                             IObject** errors) noexcept;
  result_t DeserializeObject(detail::DescribedObjectPtr* object, IStorage* node, std::uint32_t options,
                             IObject** errors) noexcept;

 protected:
  result_t StoreValue(SerializerContext& context, const char* name, std::uint32_t typeCode,
                      const types::variant_t& value, const SerFieldDescriptor* field) override;
  result_t RestoreValue(SerializerContext& context, const char* name, std::uint32_t typeCode, types::variant_t& value,
                        const SerFieldDescriptor* field) override;
  result_t StoreStruct(SerializerContext& context, const char* name, std::uint32_t serializationId, const void* object,
                       const SerObjDescriptor* descriptor, StructMode mode) override;
  result_t RestoreStruct(SerializerContext& context, const char* name, std::uint32_t serializationId, void** object,
                         const SerObjDescriptor** descriptor, const SerFieldDescriptor& field,
                         StructMode mode) override;
  result_t StoreContainer(SerializerContext& context, const char* name, std::uint32_t typeCode, const void* data,
                          const SerFieldDescriptor& field) override;
  result_t RestoreContainer(SerializerContext& context, const char* name, std::uint32_t typeCode, void* data,
                            const SerFieldDescriptor& field) override;
  result_t StoreCustom(SerializerContext& context, const void* data, const SerFieldDescriptor& field) override;
  result_t RestoreCustom(SerializerContext& context, void* data, const SerFieldDescriptor& field) override;
  result_t EndRestoreFields(SerializerContext& context, result_t result) override;
  result_t StoreFloat(SerializerContext& context, const void* data, const SerFieldDescriptor& field) override;
  result_t RestoreFloat(SerializerContext& context, void* data, const SerFieldDescriptor& field) override;
  result_t ReportFailure(SerializerContext& context, const SerObjDescriptor* descriptor,
                         const SerFieldDescriptor* field, result_t result) override;

 private:
  result_t Write(IStorage* node, const void* object, const SerObjDescriptor* descriptor, std::uint32_t options,
                 IObject** errors);
  result_t Read(IStorage* node, void** object, const SerObjDescriptor** descriptor, std::uint32_t options,
                IObject** errors);
  void Discard(const SerObjDescriptor* descriptor, void* object);
  static StorageLevel TopLevel(IStorage* node, const SerObjDescriptor* descriptor, std::uint32_t options,
                               IObject** errors) noexcept;
  static bool SkipsKey(const StorageLevel& level, const SerFieldDescriptor* field) noexcept;
  static result_t AbsentAsSuccess(const StorageLevel& level, result_t result) noexcept;
  static bool TakesLocator(const SerFieldDescriptor& field, ICustomValueSerializer& custom);
  const SerObjDescriptor* ItemDescriptor(const SerFieldDescriptor& field, const SerVectorHelper& helper) const;
  result_t PointerItem(std::uint32_t compositeKind, void* element, void** object,
                       const SerObjDescriptor** descriptor) const;
  template <class Each>
  result_t ForEachValueItem(StorageLevel& items, void* container, const SerFieldDescriptor& field, std::uint32_t size,
                            std::uint32_t count, Each&& each);
  result_t StoreValueItems(StorageLevel& items, void* container, const SerFieldDescriptor& field);
  result_t StoreStructureItems(StorageLevel& items, void* container, const SerFieldDescriptor& field);
  result_t StoreEmptyItem(StorageLevel& items, std::uint32_t index);
  result_t StoreItem(StorageLevel& items, std::uint32_t index, const void* object, const SerObjDescriptor* descriptor,
                     const SerFieldDescriptor* key);
  result_t RestoreValueItems(StorageLevel& items, void* container, const SerFieldDescriptor& field);
  result_t RestoreStructureItems(StorageLevel& items, void* container, const SerFieldDescriptor& field);
  result_t RestoreEmbeddedItem(StorageLevel& items, const char* name, void* element, const SerObjDescriptor* descriptor,
                               const SerFieldDescriptor* key);
  result_t AssignPointerItemKey(std::uint32_t kind, void* element, const char* name);
};

// A new storage serializer over `locator` (which gives its allocator, tracer
// and, with providerSwitch, metainfo provider), answering `iid`
// (0, IStorageSerializer or IStorageSerializer2). source and transformator may be null.
result_t CreateStorageSerializer(IServiceLocator* locator, IMetaInfoProvider* source, std::uint32_t providerSwitch,
                                 ISpecificDataTransformator* transformator, iid_t iid, void** out) noexcept;

}  // namespace uvo
