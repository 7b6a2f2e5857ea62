/*
 * Makes named reader-writer locks by handing each requested name to the lock's creation function
 * together with the service locator kept since construction.
 */
#include "sync/sync_objects_factory.h"

#include <component/uvo/rtl/objclient.h>

namespace uvo {

SyncObjectsFactory::SyncObjectsFactory(IServiceLocator* locator) {
  GetInterface(allocator_, locator);
  locator_.assign(locator);
}

result_t SyncObjectsFactory::CreateNamedLock(const char16_t* name, sync::INamedReadWriteLock** out) noexcept {
  return sync::CreateNamedReadWriteLock(locator_.get(), name, out);
}

}  // namespace uvo
