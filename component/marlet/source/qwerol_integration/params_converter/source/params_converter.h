#pragma once
// The converter object and the serializer it drives. The serializer is the
// framework's storage walk with four hooks replaced: vectors become ARRAY_T
// values of known size, a read names its structure's id for an absent
// "unique_id", and "unique_id" is kept only for structures behind described
// object pointers (the one place a reader cannot know the type).

#include "params_storage.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/serialization/storage_serializer.h>
#include <component/uvo/tracer/tracer.h>
#include <trenvik/params_converter.h>

#include <cstdint>

namespace params_converter {

class ParamsSerializer : public uvo::IStorageSerializer, public uvo::StorageWalk {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::IStorageSerializer>,
                                          uvo::InterfaceEntry<uvo::IStorageSerializer::Iid, uvo::IStorageSerializer>>;

  explicit ParamsSerializer(uvo::IServiceLocator* locator);
  virtual ~ParamsSerializer() = default;

  // A new serializer (counted in the module's live objects).
  static uvo::iface_ptr_t<ParamsSerializer> Create(uvo::IServiceLocator* locator);

  // The walk's own entries by context stay callable beside the interface's.
  using uvo::StorageWalk::Deserialize;
  using uvo::StorageWalk::Serialize;
  uvo::result_t Serialize(const uvo::detail::DescribedObjectPtr& object, uvo::IStorage* node) noexcept override;
  uvo::result_t Serialize(uvo::IStorage* node, const void* object,
                          const uvo::SerObjDescriptor* descriptor) noexcept override;
  uvo::result_t Deserialize(uvo::detail::DescribedObjectPtr* object, uvo::IStorage* node) noexcept override;
  uvo::result_t Deserialize(uvo::IStorage* node, void** object,
                            const uvo::SerObjDescriptor* descriptor) noexcept override;

  // Per-call state, read and changed by the storage nodes. Each setting
  // covers one node: nodes clear the first three after every CreateNode and GetNode.
  std::uint32_t arrayFlag = 0;     // the next child node is an ARRAY_T value
  std::uint32_t elementCount = 0;  // the size of that array
  std::uint32_t currentId = 0;     // the id answered for an absent "unique_id"
  bool identifierFlag = false;     // the next "unique_id" is kept

  void ClearState() noexcept;
  void ClearNodeState() noexcept;

 protected:
  uvo::result_t RestoreValue(uvo::SerializerContext& context, const char* name, std::uint32_t typeCode,
                             uvo::types::variant_t& value, const uvo::SerFieldDescriptor* field) override;
  uvo::result_t StoreContainer(uvo::SerializerContext& context, const char* name, std::uint32_t typeCode,
                               const void* data, const uvo::SerFieldDescriptor& field) override;
  uvo::result_t RestoreContainer(uvo::SerializerContext& context, const char* name, std::uint32_t typeCode, void* data,
                                 const uvo::SerFieldDescriptor& field) override;
  uvo::result_t StoreFields(uvo::SerializerContext& context, const uvo::SerObjDescriptor* descriptor, const void* data,
                            bool inlinePart) override;
};

class ParamsConverterObject : public IParamsConverter {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IParamsConverter>,
                                          uvo::InterfaceEntry<IParamsConverter::Iid, IParamsConverter>>;

  explicit ParamsConverterObject(uvo::IServiceLocator* locator);
  virtual ~ParamsConverterObject() = default;

  uvo::result_t ObjectToParams(const uvo::detail::DescribedObjectPtr& object, QNPAR::Params*& params) noexcept override;
  uvo::result_t ParamsToObject(QNPAR::Params*& params, std::int32_t mode, const uvo::detail::DescribedObjectPtr& object,
                               QNPAR::Params*& unconsumed) noexcept override;
  uvo::result_t ObjectToPolicyParams(const uvo::detail::DescribedObjectPtr& object, const PathList& mandatory,
                                     const PathList& locked, QNPAR::Params*& params) noexcept override;
  uvo::result_t PolicyParamsToObject(QNPAR::Params*& params, std::int32_t mode,
                                     const uvo::detail::DescribedObjectPtr& object, PathList& mandatory,
                                     PathList& locked, QNPAR::Params*& unconsumed) noexcept override;

 private:
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::iface_ptr_t<ParamsSerializer> serializer_;
};

// The values of `source` that `mirror` does not name, nested containers
// compared level by level, into `unconsumed` (left empty when everything was
// consumed). eInvalidArgument when `unconsumed` already holds a container.
uvo::result_t DiffParams(QNPAR::Params* source, QNPAR::Params* mirror, QNPAR::Params*& unconsumed);

}  // namespace params_converter
