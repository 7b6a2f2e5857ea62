#pragma once
// uvo::StaticMetaInfoProvider: answers descriptor lookups from one of the framework's static
// descriptor tables and refuses every change.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/system/static_metainfo.h>

namespace uvo {

class StaticMetaInfoProviderBase : public IStructMetaInfoRegistry, public IMetaInfoProvider {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IStructMetaInfoRegistry>,
                                     InterfaceEntry<IStructMetaInfoRegistry::Iid, IStructMetaInfoRegistry>,
                                     InterfaceEntry<IMetaInfoProvider::Iid, IMetaInfoProvider>>;

  StaticMetaInfoProviderBase(const StaticMetaInfoProviderBase&) = delete;
  StaticMetaInfoProviderBase& operator=(const StaticMetaInfoProviderBase&) = delete;

  result_t GetMetaInfoIds(types::vector_t<std::uint32_t>* ids) noexcept override;
  // Both interfaces' lookups; eNotFound for an id the table does not list.
  result_t GetMetaInfo(std::uint32_t serializationId, const SerObjDescriptor** descriptor) noexcept override;
  // The table is fixed: eNotImplemented, nothing changes.
  result_t RegisterMetaInfo(const SerObjDescriptor* descriptor) noexcept override;
  result_t UnregisterMetaInfo(std::uint32_t serializationId) noexcept override;
  result_t AddMetaInfo(const SerObjDescriptor* descriptor) noexcept override;
  result_t AddMetaInfoWithId(std::uint32_t serializationId, const SerObjDescriptor* descriptor) noexcept override;

 protected:
  StaticMetaInfoProviderBase(IServiceLocator* locator, serialization::DescriptorTable table);
  ~StaticMetaInfoProviderBase() = default;

 private:
  iface_ptr_t<IAllocator> allocator_;
  const serialization::DescriptorTable table_;
};

// The class-table rows of the three providers (tables A, B and C).
ModuleClassEntry StaticMetaInfoTableAClass() noexcept;
ModuleClassEntry StaticMetaInfoTableBClass() noexcept;
ModuleClassEntry StaticMetaInfoTableCClass() noexcept;

}  // namespace uvo
