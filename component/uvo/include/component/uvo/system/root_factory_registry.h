#pragma once
// uvo::RootFactoryRegistry: the object factories of the root service
// locator's services by class id. It lives inside the locator: AddRef and
// Release of its face do nothing.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/sync/lock_traits.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace uvo {

struct IRootFactoryRegistry : IObject {
  static constexpr iid_t Iid = 0x0FF1D94D;
  // eAlreadyExists when the class id is registered; the first factory stays.
  virtual result_t RegisterFactory(clsid_t classId, IObjectFactory* factory) = 0;
  // eNotFound when the class id is not registered.
  virtual result_t UnregisterFactory(clsid_t classId) = 0;
  // A new reference in *out, or eNotFound with *out untouched.
  virtual result_t GetFactory(clsid_t classId, IObjectFactory** out) = 0;

 protected:
  ~IRootFactoryRegistry() = default;
};

class RootFactoryRegistry final : public IRootFactoryRegistry {
 public:
  using interface_map =
      InterfaceMap<InterfaceEntry<0, IRootFactoryRegistry>, InterfaceEntry<IRootFactoryRegistry::Iid, IRootFactoryRegistry>>;

  // The file text that failed argument checks record.
  static constexpr const char* kCheckFile = "component/uvo/source/system/source/root_factory_registry";

  RootFactoryRegistry() noexcept = default;
  ~RootFactoryRegistry();
  RootFactoryRegistry(const RootFactoryRegistry&) = delete;
  RootFactoryRegistry& operator=(const RootFactoryRegistry&) = delete;

  std::int32_t AddRef() noexcept override { return 0; }
  std::int32_t Release() noexcept override { return 0; }
  result_t QueryInterface(iid_t iid, void** out) noexcept override;

  result_t RegisterFactory(clsid_t classId, IObjectFactory* factory) noexcept override;
  result_t UnregisterFactory(clsid_t classId) noexcept override;
  result_t GetFactory(clsid_t classId, IObjectFactory** out) noexcept override;

  // Creates the semaphores of the lock (earlier ones are closed first).
  result_t Init() noexcept;
  // Empties the table; the factories are released after the lock is left.
  result_t Clear() noexcept;

 private:
  struct Record {
    clsid_t classId;
    iface_ptr_t<IObjectFactory> factory;
  };
  using Table = types::vector_t<Record>;

  Table::iterator LowerBound(clsid_t classId) noexcept TSA_REQUIRES_SHARED(lock_);

  sync::RwLock lock_;
  Table records_ TSA_GUARDED_BY(lock_);  // ascending by class id, unsigned
};

}  // namespace uvo
