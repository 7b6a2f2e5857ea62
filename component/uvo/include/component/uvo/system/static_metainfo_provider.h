#pragma once
// uvo::StaticMetaInfoProvider: a module's registry of its own record descriptors, answered from a
// fixed table of {serialization id, descriptor} pairs; every change is refused.
//
//   uvo::serialization::DescriptorTable MyRecords() noexcept;   // static pairs, in lookup order
//   uvo::ModuleClass<uvo::StaticMetaInfoProvider<&MyRecords>>(kMyRegistryClassId)

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/serialization/framework_descriptors.h>
#include <component/uvo/system/metainfo.h>

#include <cstdint>

namespace uvo {

class StaticMetaInfoProviderBase : public IStructMetaInfoRegistry, public IMetaInfoProvider {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IStructMetaInfoRegistry>,
                                     InterfaceEntry<IStructMetaInfoRegistry::Iid, IStructMetaInfoRegistry>,
                                     InterfaceEntry<IMetaInfoProvider::Iid, IMetaInfoProvider>>;

  StaticMetaInfoProviderBase(const StaticMetaInfoProviderBase&) = delete;
  StaticMetaInfoProviderBase& operator=(const StaticMetaInfoProviderBase&) = delete;

  // Appends the table's ids in table order behind what `ids` holds; eOutOfMemory when the
  // vector cannot grow, and then nothing is appended.
  result_t GetMetaInfoIds(types::vector_t<std::uint32_t>* ids) noexcept override;
  // Both interfaces' lookups: the first pair with the id; eNotFound, *descriptor untouched,
  // for an id the table does not list.
  result_t GetMetaInfo(std::uint32_t serializationId, const SerObjDescriptor** descriptor) noexcept override;
  // The table is fixed: eNotImplemented, nothing changes.
  result_t RegisterMetaInfo(const SerObjDescriptor* descriptor) noexcept override;
  result_t UnregisterMetaInfo(std::uint32_t serializationId) noexcept override;
  result_t AddMetaInfo(const SerObjDescriptor* descriptor) noexcept override;
  result_t AddMetaInfoWithId(std::uint32_t serializationId, const SerObjDescriptor* descriptor) noexcept override;

 protected:
  // Holds the locator's allocator for the object's lifetime, as every locator-made object does.
  StaticMetaInfoProviderBase(IServiceLocator* locator, serialization::DescriptorTable table);
  ~StaticMetaInfoProviderBase() = default;

 private:
  iface_ptr_t<IAllocator> allocator_;
  const serialization::DescriptorTable table_;
};

// The provider over the table that `Table` returns (static data that outlives the object).
template <serialization::DescriptorTable (*Table)() noexcept>
class StaticMetaInfoProvider : public StaticMetaInfoProviderBase {
 public:
  explicit StaticMetaInfoProvider(IServiceLocator* locator) : StaticMetaInfoProviderBase(locator, Table()) {}

 protected:
  ~StaticMetaInfoProvider() = default;
};

}  // namespace uvo
