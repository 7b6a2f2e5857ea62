#pragma once
// uvo::ServiceRegistry: a table of service objects keyed by interface id and
// class id, answering IServiceLocator requests from its entries. It is
// embedded in its owner and shares the owner's lifetime: AddRef and Release
// do nothing.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace uvo {

struct IServiceRegistry : IObject {
  static constexpr iid_t Iid = 0x8E3F07A2;
  // Registers `service` under `classId` for each interface id of
  // [begin, end); eAlreadyDone when the class id is registered already.
  virtual result_t Register(clsid_t classId, const iid_t* begin, const iid_t* end, IObject* service) = 0;
  // 0 when entries were removed, 1 when none matched.
  virtual result_t Unregister(clsid_t classId) = 0;

 protected:
  ~IServiceRegistry() = default;
};

class ServiceRegistry final : public IServiceLocator, public IServiceRegistry {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IServiceRegistry>, InterfaceEntry<IServiceRegistry::Iid, IServiceRegistry>,
                                     InterfaceEntry<IServiceLocator::Iid, IServiceLocator>>;

  // Without an allocator the table's storage comes from the process heap.
  explicit ServiceRegistry(IAllocator* allocator = nullptr) noexcept;
  ~ServiceRegistry();
  ServiceRegistry(const ServiceRegistry&) = delete;
  ServiceRegistry& operator=(const ServiceRegistry&) = delete;

  std::int32_t AddRef() noexcept override { return 0; }
  std::int32_t Release() noexcept override { return 0; }
  result_t QueryInterface(iid_t iid, void** out) noexcept override;

  // `parameter` selects a class id, 0 any (the lowest). On failure *out is
  // left as it was.
  result_t GetInterface(iid_t iid, std::uint32_t parameter, void** out) noexcept override;

  result_t Register(clsid_t classId, const iid_t* begin, const iid_t* end, IObject* service) noexcept override;
  result_t Unregister(clsid_t classId) noexcept override;

  // Removes every entry; the services are released after the lock is left.
  void Clear() noexcept;

 private:
  struct Entry {
    iid_t iid;
    clsid_t classId;
    iface_ptr_t<IObject> service;
  };
  using Table = types::vector_t<Entry>;

  IObject* Find(iid_t iid, std::uint32_t parameter) const noexcept TSA_REQUIRES(lock_);

  CriticalSection lock_;
  // The table's allocator, for the tables that carry removed entries out of the lock.
  const abi_v1_allocator allocator_;
  Table entries_ TSA_GUARDED_BY(lock_);  // ascending by (iid, classId)
};

}  // namespace uvo
