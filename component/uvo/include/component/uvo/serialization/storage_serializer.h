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

// A new storage serializer over `locator` (which gives its allocator, tracer
// and, with providerSwitch, metainfo provider), answering `iid`
// (0, IStorageSerializer or IStorageSerializer2). source and transformator may be null.
result_t CreateStorageSerializer(IServiceLocator* locator, IMetaInfoProvider* source, std::uint32_t providerSwitch,
                                 ISpecificDataTransformator* transformator, iid_t iid, void** out) noexcept;

}  // namespace uvo
