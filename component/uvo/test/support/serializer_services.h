#pragma once
// A metainfo registry that knows the framework's descriptor tables and a binary serializer over
// it, both answered by a test locator for as long as the object lives.
//
//   uvo::test::SerializerServices serialization(locator);   // the locator answers the allocator
//   ASSERT_EQ(serialization.Status(), sOk);

#include "support/test_services.h"

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/serialization/binary_serializer.h>
#include <component/uvo/serialization/framework_descriptors.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/system/metainfo_registry.h>

namespace uvo::test {

class SerializerServices {
 public:
  // Without `binarySerializer` only the registry is made, for tests that bring a serializer of
  // another kind.
  explicit SerializerServices(TestLocator& locator, bool binarySerializer = true) : locator_(locator) {
    status_ = CreateObjectInstance<services::MetaInfoRegistryImpl, SimpleObjectFactory>(
        &locator_, IMetaInfoProvider::Iid, metaInfo_.put_void(), &locator_);
    if (UVO_FAILED(status_)) return;
    for (const auto table : {serialization::DescriptorTableA(), serialization::DescriptorTableB()})
      for (const serialization::DescriptorTableEntry& entry : table) {
        // The tables share some descriptors; registering one twice would trace an error.
        const SerObjDescriptor* known = nullptr;
        if (UVO_SUCCEEDED(metaInfo_->GetMetaInfo(entry.serializationId, &known)) && known == entry.descriptor) continue;
        const result_t added = metaInfo_->AddMetaInfoWithId(entry.serializationId, entry.descriptor);
        if (UVO_FAILED(added)) status_ = added;
      }
    locator_.Set(IMetaInfoProvider::Iid, metaInfo_.get());
    if (UVO_FAILED(status_) || !binarySerializer) return;
    status_ = CreateBinarySerializer(&locator_, IBinarySerializer::Iid, serializer_.put_void(), nullptr, 0, 1);
    if (UVO_SUCCEEDED(status_)) locator_.Set(IBinarySerializer::Iid, serializer_.get());
  }
  ~SerializerServices() {
    locator_.Remove(IBinarySerializer::Iid);
    locator_.Remove(IMetaInfoProvider::Iid);
  }
  SerializerServices(const SerializerServices&) = delete;
  SerializerServices& operator=(const SerializerServices&) = delete;

  result_t Status() const noexcept { return status_; }
  IMetaInfoProvider* MetaInfo() const noexcept { return metaInfo_.get(); }
  IBinarySerializer* Serializer() const noexcept { return serializer_.get(); }

 private:
  TestLocator& locator_;
  result_t status_ = sOk;
  iface_ptr_t<IMetaInfoProvider> metaInfo_;
  iface_ptr_t<IBinarySerializer> serializer_;
};

}  // namespace uvo::test
