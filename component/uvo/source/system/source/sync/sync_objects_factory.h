#pragma once
// uvo::SyncObjectsFactory: creates named reader-writer locks over its locator's data folder.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/sync/sync_objects_factory.h>

namespace uvo {

class SyncObjectsFactory : public ISyncObjectsFactory {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, ISyncObjectsFactory>, InterfaceEntry<ISyncObjectsFactory::Iid, ISyncObjectsFactory>>;

  explicit SyncObjectsFactory(IServiceLocator* locator);
  SyncObjectsFactory(const SyncObjectsFactory&) = delete;
  SyncObjectsFactory& operator=(const SyncObjectsFactory&) = delete;

  result_t CreateNamedLock(const char16_t* name, sync::INamedReadWriteLock** out) noexcept override;

 protected:
  ~SyncObjectsFactory() = default;

 private:
  iface_ptr_t<IAllocator> allocator_;
  // The locks are made with it.
  iface_ptr_t<IServiceLocator> locator_;
};

}  // namespace uvo
