#pragma once
// The serialization module: hands out, by class id, the factories of the
// serializers and storages of the serialization library. Programs that bind
// modules without exports chain its dispatch function:
//
//   uvo::iface_ptr_t<uvo::IObject> factory;
//   uvoGetSerializationObjectFactory(locator, uvo::kBinarySerializerClassId, factory.put());
//
// Most classes answer with an IObjectFactory reached through QueryInterface.
// The classes with a process-heap factory (uvo::ModuleHeapClass: XML and JSON storage factories,
// serialization engine, binary serializer factories) answer with the factory
// object itself; its products are created on the process heap, and a failed
// construction is traced as "Object2Factory".

#include <component/uvo/rtl/generic_factory.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/rtl/result.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/serialization/data_transformator.h>
#include <component/uvo/serialization/storage_serializer.h>
#include <component/uvo/system/metainfo.h>

#include <cstdint>

namespace uvo {

inline constexpr clsid_t kStorageSerializerFactoryClassId = 0x66053A85;
inline constexpr clsid_t kBinarySerializerFactoryClassId = 0xA5FD79B7;
inline constexpr clsid_t kBinarySerializerFactory2ClassId = 0x4F75655B;

// Creates storage serializers with settings of the caller's choosing.
// Provider flags count only in their low byte.
struct IStorageSerializerFactory : IObject {
  static constexpr iid_t Iid = 0xE2F30FB9;

  virtual result_t CreateSerializer(IMetaInfoProvider* provider, std::uint32_t providerFlag,
                                    IStorageSerializer2** out) = 0;
  // No explicit provider, the locator's provider asked.
  virtual result_t CreateSerializer(ISpecificDataTransformator* transformator, IStorageSerializer** out) = 0;
  virtual result_t CreateSerializer(IMetaInfoProvider* provider, std::uint32_t providerFlag,
                                    ISpecificDataTransformator* transformator, IStorageSerializer2** out) = 0;

 protected:
  ~IStorageSerializerFactory() = default;
};

// Creates binary serializers; `source` is the descriptor source asked first.
// A mode other than 0 or 1 fails the serializer's construction check.
struct IBinarySerializerFactory : IObject {
  static constexpr iid_t Iid = 0xED899BA4;

  virtual result_t CreateSerializer(IStructMetaInfoRegistry* source, std::uint32_t mode, std::uint32_t providerFlag,
                                    IBinarySerializer2** out) = 0;

 protected:
  ~IBinarySerializerFactory() = default;
};

struct IBinarySerializerFactory2 : IObject {
  static constexpr iid_t Iid = 0xCB835067;

  // No explicit source, mode 0, the locator's provider asked.
  virtual result_t CreateSerializer(ISpecificDataTransformator* transformator, IBinarySerializer** out) = 0;
  virtual result_t CreateSerializer(IStructMetaInfoRegistry* source, std::uint32_t mode, std::uint32_t providerFlag,
                                    ISpecificDataTransformator* transformator, IBinarySerializer2** out) = 0;

 protected:
  ~IBinarySerializerFactory2() = default;
};


}  // namespace uvo

// The module's dispatch, with the contract of uvoGetObjectFactory: a new
// factory for each of the module's class ids; *out null and eNotImplemented
// for every other id (0xBAD1BAD1 included).
uvo::result_t uvoGetSerializationObjectFactory(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObject** out);
