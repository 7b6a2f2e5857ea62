#pragma once
// The class table of the system module's services, and creation by class id as the services
// themselves use it (the timer's and the scheduler's private pools). Tests may replace one
// class's factory for a scope, for instance to make a pool's creation fail.

#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/object.h>

#include <span>

namespace uvo::system_module {

// The module's class table, in class-id order.
std::span<const ModuleClassEntry> SystemClassTable() noexcept;

// uvoGetSystemObjectFactory: the contract of a module's uvoGetObjectFactory over the class
// table (no terminate rule), with the overrides of the tests first.
result_t GetSystemObjectFactory(IServiceLocator* locator, clsid_t classId, IObject** out) noexcept;

// A new object of `classId` queried for `iid`, made by its factory with `locator`.
result_t CreateSystemObject(IServiceLocator* locator, clsid_t classId, iid_t iid, void** out) noexcept;

class ScopedClassOverride {
 public:
  using CreateFactoryFn = result_t (*)(IServiceLocator* locator, IObjectFactory** out) noexcept;
  ScopedClassOverride(clsid_t classId, CreateFactoryFn createFactory);
  ~ScopedClassOverride();
  ScopedClassOverride(const ScopedClassOverride&) = delete;
  ScopedClassOverride& operator=(const ScopedClassOverride&) = delete;

 private:
  clsid_t classId_;
};

}  // namespace uvo::system_module
