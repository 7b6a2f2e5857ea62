#pragma once
// uvo::ServiceLocatorRegistry: the chain behind the plug-in's platform service locator. Ids the
// platform locator does not serve itself are asked of the chained locators in the order they were
// added; the first answer other than eNoInterface ends the search. A locator added twice is asked
// twice (the root locator's registry refuses it instead).
//
// The list is copy-on-write: a lookup holds a snapshot block and asks the locators without a lock,
// so a locator may call back into the registry and a removal does not reach lookups already running.

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/service_locator_registry.h>
#include <component/uvo/types/vector.h>

#include <atomic>
#include <cstdint>
#include <exception>

namespace uvo {

// A misuse of LockGuard: locking it twice, or unlocking it while not locked.
class LockError : public std::exception {
 public:
  const char* what() const noexcept override { return "LockError"; }
};

// Holds a critical section from construction; may leave it early and enter it again.
class TSA_SCOPED_CAPABILITY LockGuard {
 public:
  explicit LockGuard(CriticalSection& section) TSA_ACQUIRE(section) : section_(&section) {
    EnterCriticalSection(&section_->native());
    locked_ = true;
  }
  ~LockGuard() TSA_RELEASE() {
    if (locked_) LeaveCriticalSection(&section_->native());
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

  void Lock() TSA_ACQUIRE();
  void Unlock() TSA_RELEASE();
  bool Locked() const noexcept { return locked_; }

 private:
  CriticalSection* section_;
  bool locked_ = false;
};

class ServiceLocatorRegistry : public IServiceLocator, public IServiceLocatorRegistry {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IServiceLocator>, InterfaceEntry<IServiceLocator::Iid, IServiceLocator>,
                   InterfaceEntry<IServiceLocatorRegistry::Iid, IServiceLocatorRegistry>>;

  // Created with uvo::SimpleObjectFactory (uvo::Object), reference count 1.
  static result_t Create(IServiceLocatorRegistry** out) noexcept;

  ServiceLocatorRegistry();
  ~ServiceLocatorRegistry();
  ServiceLocatorRegistry(const ServiceLocatorRegistry&) = delete;
  ServiceLocatorRegistry& operator=(const ServiceLocatorRegistry&) = delete;

  // Parameter 0 with IServiceLocator or IServiceLocatorRegistry: the registry itself. Otherwise the
  // locators' answer, or eNoInterface (*out as the last locator left it).
  result_t GetInterface(iid_t iid, std::uint32_t parameter, void** out) noexcept override;

  // Always appends; 0. Throws std::bad_alloc or std::length_error when the list cannot grow, leaving
  // it as it was.
  result_t AddLocator(IServiceLocator* locator) override;
  // The first entry of that pointer; eNotFound when there is none. Throws as AddLocator.
  result_t RemoveLocator(IServiceLocator* locator) override;

 private:
  struct Block;

  static Block* NewBlock();
  static void AddRefBlock(Block* block) noexcept;
  static void ReleaseBlock(Block* block) noexcept;

  CriticalSection lock_;
  Block* block_ TSA_GUARDED_BY(lock_);  // never null
};

}  // namespace uvo
