#pragma once
// uvo::services::MetaInfoRegistryImpl: the system service that finds the
// descriptor of a serialization id, from descriptors registered one by one
// and from whole registries that modules register; descriptors found in those
// are cached per id.
//
//   uvo::Object<MetaInfoRegistryImpl, uvo::SimpleObjectFactory>* registry = nullptr;
//   result_t r = uvo::Object<...>::Create(locator, &registry, locator);  // needs allocator and tracer
//   if (UVO_SUCCEEDED(r)) r = registry->Init();                        // before any other use
//
// or, Init included:
//   uvo::CreateObjectInstance<MetaInfoRegistryImpl, uvo::SimpleObjectFactory>(locator, iid, &out, locator);
//
// Threads: lookups, enumerations and duplicate checks hold the lock shared
// (also while they call registered registries); changes hold it exclusive.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/metainfo.h>
#include <component/uvo/system/sync/lock_traits.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/vector.h>

#include <cstdint>
#include <unordered_map>

namespace uvo::services {

class MetaInfoRegistryImpl : public IStructMetaInfoRegistry,
                             public IMetaInfoProvider,
                             public ICompositeMetaInfoRegistry {
 public:
  static constexpr clsid_t ClassId = 0xD7F83506;

  using interface_map = InterfaceMap<InterfaceEntry<0, IStructMetaInfoRegistry>,
                                     InterfaceEntry<IStructMetaInfoRegistry::Iid, IStructMetaInfoRegistry>,
                                     InterfaceEntry<IMetaInfoProvider::Iid, IMetaInfoProvider>,
                                     InterfaceEntry<ICompositeMetaInfoRegistry::Iid, ICompositeMetaInfoRegistry>>;

  // The file text that a failed check of an operation records.
  static constexpr const char* kCheckFile = "component/uvo/source/system/source/metainfo_registry_impl";

  // Takes the locator's allocator and tracer; throws GetInterfaceException when either is missing.
  explicit MetaInfoRegistryImpl(IServiceLocator* locator);
  ~MetaInfoRegistryImpl();
  MetaInfoRegistryImpl(const MetaInfoRegistryImpl&) = delete;
  MetaInfoRegistryImpl& operator=(const MetaInfoRegistryImpl&) = delete;

  // Prepares the lock; whoever creates the object calls it once before any other use.
  // Calling it again (before any use) is harmless.
  result_t Init() noexcept;
  // Objects made by CreateObjectInstance are ready for use at once.
  result_t FinalConstruct() noexcept { return Init(); }

  // IStructMetaInfoRegistry. GetMetaInfo also answers IMetaInfoProvider.
  result_t GetMetaInfoIds(types::vector_t<std::uint32_t>* ids) noexcept override;
  result_t GetMetaInfo(std::uint32_t serializationId, const SerObjDescriptor** descriptor) noexcept override;
  result_t RegisterMetaInfo(const SerObjDescriptor* descriptor) noexcept override;
  result_t UnregisterMetaInfo(std::uint32_t serializationId) noexcept override;

  // IMetaInfoProvider.
  result_t AddMetaInfo(const SerObjDescriptor* descriptor) noexcept override;
  result_t AddMetaInfoWithId(std::uint32_t serializationId, const SerObjDescriptor* descriptor) noexcept override;

  // ICompositeMetaInfoRegistry.
  result_t Register(IStructMetaInfoRegistry* registry) noexcept override;
  result_t Unregister(IStructMetaInfoRegistry* registry) noexcept override;

 private:
  struct MetaInfoRecord {
    std::uint32_t serializationId;
    const SerObjDescriptor* descriptor;
  };
  using Records = types::vector_t<MetaInfoRecord>;
  using Registries = types::vector_t<iface_ptr_t<IStructMetaInfoRegistry>>;

  Records::iterator LowerBound(std::uint32_t serializationId) noexcept TSA_REQUIRES_SHARED(lock_);
  // The first registered registry that knows the id; the caller holds the lock shared.
  result_t FindInRegistries(std::uint32_t serializationId, const SerObjDescriptor** descriptor) const noexcept
      TSA_REQUIRES_SHARED(lock_);
  // Remembers what a registry supplied unless a registry has left since the lookup began.
  void CacheFound(std::uint32_t serializationId, const SerObjDescriptor* descriptor, std::uint64_t generation) noexcept;

  iface_ptr_t<IAllocator> allocator_;
  iface_ptr_t<ITracer> tracer_;
  iface_ptr_t<IServiceLocator> locator_;
  Records records_ TSA_GUARDED_BY(lock_);  // ascending by serialization id, one per id
  mutable sync::RwLock lock_;
  Registries registries_ TSA_GUARDED_BY(lock_);  // in registration order, each at most once
  std::unordered_map<std::uint32_t, const SerObjDescriptor*> cache_ TSA_GUARDED_BY(lock_);  // only what registries supplied
  std::uint64_t registriesGeneration_ TSA_GUARDED_BY(lock_) = 0;  // counts registries that left, so that no stale lookup is cached
};

}  // namespace uvo::services
