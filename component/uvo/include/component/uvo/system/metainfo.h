#pragma once
// Finding type descriptors (metainfo) by serialization id.
//
// Descriptors are static data of the module that provides them; registries
// hand out plain pointers and never own them.

#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/descriptor.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace uvo {

// A table of descriptors by serialization id.
struct IStructMetaInfoRegistry : IObject {
  static constexpr iid_t Iid = 0xA53230CB;
  // The ids the registry knows.
  virtual result_t GetMetaInfoIds(types::vector_t<std::uint32_t>* ids) = 0;
  // eNotFound when the id is unknown.
  virtual result_t GetMetaInfo(std::uint32_t serializationId, const SerObjDescriptor** descriptor) = 0;
  // Under the descriptor's own id; eFound when the id is taken.
  virtual result_t RegisterMetaInfo(const SerObjDescriptor* descriptor) = 0;
  // eNotFound when the id is not registered.
  virtual result_t UnregisterMetaInfo(std::uint32_t serializationId) = 0;

 protected:
  ~IStructMetaInfoRegistry() = default;
};

// What serializers and remoting ask when they meet a structure by its id.
struct IMetaInfoProvider : IObject {
  static constexpr iid_t Iid = 0xFE7DA4E6;
  virtual result_t GetMetaInfo(std::uint32_t serializationId, const SerObjDescriptor** descriptor) = 0;
  virtual result_t AddMetaInfo(const SerObjDescriptor* descriptor) = 0;
  // eInvalidArgument when the descriptor's own id is not `serializationId`.
  virtual result_t AddMetaInfoWithId(std::uint32_t serializationId, const SerObjDescriptor* descriptor) = 0;

 protected:
  ~IMetaInfoProvider() = default;
};

// A registry made of whole registries (each module's static descriptor table).
struct ICompositeMetaInfoRegistry : IObject {
  static constexpr iid_t Iid = 0x9F0EFFD8;
  // eFound when the registry is registered already.
  virtual result_t Register(IStructMetaInfoRegistry* registry) = 0;
  // eNotFound when the registry is not registered.
  virtual result_t Unregister(IStructMetaInfoRegistry* registry) = 0;

 protected:
  ~ICompositeMetaInfoRegistry() = default;
};

}  // namespace uvo
