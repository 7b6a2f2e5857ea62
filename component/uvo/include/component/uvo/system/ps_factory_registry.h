#pragma once
// uvo::services::PSFactoryRegistryImpl: finds the proxy/stub factory of a
// factory id, first in its own table, then in the whole registries that
// modules register with it (remembering per id which one answered).

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/sync/lock_traits.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace uvo {

struct IPSFactoryRegistry : IObject {
  static constexpr iid_t Iid = 0xA96F285B;
  // eFound when the id is in the table already; the first factory stays. A
  // null factory is allowed: lookups of its id then go to the sub-registries.
  virtual result_t RegisterFactory(std::uint32_t id, IObject* factory) = 0;
  // eNotFound when the id is not in the own table.
  virtual result_t UnregisterFactory(std::uint32_t id) = 0;
  // A new reference in *out, or eNotFound with *out untouched.
  virtual result_t GetFactory(std::uint32_t id, IObject** out) = 0;

 protected:
  ~IPSFactoryRegistry() = default;
};

struct IPSFactoryRegistry2 : IPSFactoryRegistry {
  static constexpr iid_t Iid = 0x75D05098;
  // Replaces the content of *ids by every id known to the registry.
  virtual result_t GetFactoryIds(types::vector_t<std::uint32_t>* ids) = 0;

 protected:
  ~IPSFactoryRegistry2() = default;
};

struct ICompositePSFactoryRegistry : IObject {
  static constexpr iid_t Iid = 0x3E301F74;
  // eFound when the registry is registered already.
  virtual result_t Register(IPSFactoryRegistry2* registry) = 0;
  // eNotFound when the registry is not registered.
  virtual result_t Unregister(IPSFactoryRegistry2* registry) = 0;

 protected:
  ~ICompositePSFactoryRegistry() = default;
};

namespace services {

inline constexpr clsid_t kPSFactoryRegistryClassId = 0x59E90960;

class PSFactoryRegistryImpl : public IPSFactoryRegistry2, public ICompositePSFactoryRegistry {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IPSFactoryRegistry2>,
                                     InterfaceEntry<IPSFactoryRegistry::Iid, IPSFactoryRegistry2>,
                                     InterfaceEntry<IPSFactoryRegistry2::Iid, IPSFactoryRegistry2>,
                                     InterfaceEntry<ICompositePSFactoryRegistry::Iid, ICompositePSFactoryRegistry>>;

  // Takes the locator's allocator and tracer; throws GetInterfaceException
  // when either is missing.
  explicit PSFactoryRegistryImpl(IServiceLocator* locator);
  PSFactoryRegistryImpl(const PSFactoryRegistryImpl&) = delete;
  PSFactoryRegistryImpl& operator=(const PSFactoryRegistryImpl&) = delete;

  // Creates the semaphores of the lock; called once before any other use.
  result_t Init() noexcept;
  result_t FinalConstruct() noexcept { return Init(); }

  result_t RegisterFactory(std::uint32_t id, IObject* factory) noexcept override;
  result_t UnregisterFactory(std::uint32_t id) noexcept override;
  result_t GetFactory(std::uint32_t id, IObject** out) noexcept override;
  result_t GetFactoryIds(types::vector_t<std::uint32_t>* ids) noexcept override;

  result_t Register(IPSFactoryRegistry2* registry) noexcept override;
  result_t Unregister(IPSFactoryRegistry2* registry) noexcept override;

 protected:
  ~PSFactoryRegistryImpl();

 private:
  struct FactoryRecord {
    std::uint32_t id;
    iface_ptr_t<IObject> factory;  // may be null
  };
  struct SubRegistryCacheEntry {
    std::uint32_t id;
    // Not held: Unregister drops every entry naming the registry it removes.
    IPSFactoryRegistry2* registry;
  };
  using SubRegistries = types::vector_t<iface_ptr_t<IPSFactoryRegistry2>>;

  // The first sub-registry that answers `id`, held; null when none does.
  // The caller holds the read lock.
  iface_ptr_t<IPSFactoryRegistry2> FindInSubRegistries(std::uint32_t id, iface_ptr_t<IObject>& factory) const noexcept
      TSA_REQUIRES_SHARED(lock_);
  // The level-500 line of an id that a sub-registry provides already.
  void TraceAlreadyRegistered(const char* operation, std::uint32_t id) const noexcept;
  bool IsSubRegistry(const IPSFactoryRegistry2* registry) const noexcept TSA_REQUIRES_SHARED(lock_);
  // Stores or (with a null registry) removes the cache entry of `id`. The
  // caller holds the write lock.
  void UpdateCache(std::uint32_t id, IPSFactoryRegistry2* registry) TSA_REQUIRES(lock_);

  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IServiceLocator> locator_;
  types::vector_t<FactoryRecord> factories_ TSA_GUARDED_BY(lock_);  // ascending by id, unsigned
  mutable sync::RwLock lock_;
  SubRegistries subRegistries_ TSA_GUARDED_BY(lock_);                   // registration order
  types::vector_t<SubRegistryCacheEntry> cache_ TSA_GUARDED_BY(lock_);  // ascending by id, unsigned
};

}  // namespace services
}  // namespace uvo
