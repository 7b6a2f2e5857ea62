#pragma once
// A reader-writer lock shared between processes by name, over a lock file "uvo_lock_<name>" in the
// host's data folder. Readers of any process share it, a writer excludes everybody. Within one
// object, readers share one file lock and at most one thread writes; that thread also unlocks.
//
//   uvo::iface_ptr_t<uvo::sync::INamedReadWriteLock> lock;
//   result_t r = uvo::sync::CreateNamedReadWriteLock(locator, u"settings", lock.put());
//   if (UVO_SUCCEEDED(r) && UVO_SUCCEEDED(r = lock->LockRead())) { ...; lock->Unlock(); }

#include <component/uvo/rtl/object.h>

namespace uvo::sync {

struct INamedReadWriteLock : IObject {
  static constexpr iid_t Iid = 0xD8F8F033;
  // Not supported: eNotImplemented, nothing done.
  virtual result_t ReservedSlot3() = 0;
  virtual result_t LockRead() = 0;
  // Not supported: eNotImplemented, nothing done.
  virtual result_t ReservedSlot5() = 0;
  virtual result_t LockWrite() = 0;
  // Releases this thread's write lock, else one read lock; eInvalidState when neither is held.
  virtual result_t Unlock() = 0;

 protected:
  ~INamedReadWriteLock() = default;
};

// Creates a lock over the data folder that `locator` names (its IFolderProvider, else "%Data%"
// through its IPathVariableExpander) and opens it under `name`. A name holding a path separator,
// and an empty folder, are refused. On failure *out is null and nothing stays alive.
result_t CreateNamedReadWriteLock(IServiceLocator* locator, const char16_t* name, INamedReadWriteLock** out) noexcept;

}  // namespace uvo::sync
