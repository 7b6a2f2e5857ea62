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
  explicit SerializerServices(TestLocator& locator) : locator_(locator) {
    status_ = CreateObjectInstance<services::MetaInfoRegistryImpl, SimpleObjectFactory>(
        &locator_, IMetaInfoProvider::Iid, metaInfo_.put_void(), &locator_);
    if (UVO_FAILED(status_)) return;
    for (const auto table : {serialization::DescriptorTableA(), serialization::DescriptorTableB()})
      for (const serialization::DescriptorTableEntry& entry : table)
        metaInfo_->AddMetaInfoWithId(entry.serializationId, entry.descriptor);
    locator_.Set(IMetaInfoProvider::Iid, metaInfo_.get());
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
