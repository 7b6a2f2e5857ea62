#pragma once
// The named reader-writer lock object behind uvo::sync::INamedReadWriteLock.

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/file/file_handle.h>
#include <component/uvo/system/sync/named_rw_lock.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>

#include <atomic>
#include <cstdint>

namespace uvo::sync {

// Trace lines start with this tag.
inline constexpr const char* kNamedLockTraceTag = "nrwl\t";

class NamedReadWriteLock : public INamedReadWriteLock {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, INamedReadWriteLock>, InterfaceEntry<INamedReadWriteLock::Iid, INamedReadWriteLock>>;

  explicit NamedReadWriteLock(IServiceLocator* locator);
  NamedReadWriteLock(const NamedReadWriteLock&) = delete;
  NamedReadWriteLock& operator=(const NamedReadWriteLock&) = delete;

  // Opens (or creates) the lock file of `name` in the data folder through two handles, one for
  // the shared and one for the exclusive lock.
  result_t Open(const char16_t* name) noexcept;

  result_t ReservedSlot3() noexcept override;
  result_t LockRead() noexcept override;
  result_t ReservedSlot5() noexcept override;
  // The write section stays entered from LockWrite to Unlock, which the analysis cannot follow.
  result_t LockWrite() noexcept override TSA_NO_ANALYSIS;
  result_t Unlock() noexcept override TSA_NO_ANALYSIS;

 protected:
  ~NamedReadWriteLock() = default;

 private:
  result_t FindDataFolder(types::u16string_t& folder);
  bool HoldsWriteLock() const noexcept;

  // Declared so that destruction closes the write handle, then the read handle, then the rest.
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IServiceLocator> locator_;
  types::u16string_t name_;
  CriticalSection readSection_;
  windows::FileHandle readHandle_;
  std::int32_t readerCount_ TSA_GUARDED_BY(readSection_) = 0;
  CriticalSection writeSection_;
  windows::FileHandle writeHandle_;
  // Set and cleared by the writing thread inside writeSection_; read by any thread in Unlock.
  std::atomic<bool> writeFlag_{false};
  std::atomic<DWORD> writerThread_{0};
};

}  // namespace uvo::sync
