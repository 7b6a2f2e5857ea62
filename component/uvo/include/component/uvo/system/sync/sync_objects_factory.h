#pragma once
// The system module's factory of synchronisation objects, a start-up service of the root
// locator ("UVO Sync objects Factory").

#include <component/uvo/rtl/object.h>
#include <component/uvo/system/sync/named_rw_lock.h>

namespace uvo {

inline constexpr clsid_t kSyncObjectsFactoryClassId = 0xCFC85774;

struct ISyncObjectsFactory : IObject {
  static constexpr iid_t Iid = 0x4ECB4CA0;
  // A named reader-writer lock opened under `name` (see CreateNamedReadWriteLock).
  virtual result_t CreateNamedLock(const char16_t* name, sync::INamedReadWriteLock** out) = 0;

 protected:
  ~ISyncObjectsFactory() = default;
};

}  // namespace uvo
