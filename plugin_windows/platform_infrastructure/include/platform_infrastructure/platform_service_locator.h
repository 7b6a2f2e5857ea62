#pragma once
// The root of the plug-in's uvo service graph, built while the older framework loads: a locator
// over the host's services module tovrin (loaded from the plug-in's own folder) that answers the
// framework's fixed services itself and passes every other id down a chain of locators, whose first
// is a service registry. The loader keeps the holder from load to unload.

#include <component/uvo/rtl/allocator.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/iface_wrapper.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/basic_string.h>

#include <pal/windows.h>

#include <cstdint>

class PlatformInfrastructure;
void ReleasePlatformInfrastructure(PlatformInfrastructure& holder) noexcept;

namespace tgbmain {

// Answers the allocator, the tracer, the metainfo registry (0x9F0EFFD8, 0xFE7DA4E6, 0xA53230CB), the
// proxy/stub factory registry (0x75D05098, 0xA96F285B, 0x3E301F74) and the two serializers
// (0x239FC1DB, 0x16FB48D6) by their own QueryInterface; any other id by the locator registry's chain,
// with eNoInterface and a null *out when nothing answers. Its own interfaces, IServiceLocator among
// them, are reached through QueryInterface only: GetInterface of 0x84B5BC07 is the chain's.
class RootServiceLocator : public uvo::detail::IFaceWrapper<uvo::IServiceLocator> {
 public:
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) noexcept override;
  uvo::result_t GetInterface(uvo::iid_t iid, std::uint32_t parameter, void** out) noexcept override;

 protected:
  RootServiceLocator() noexcept = default;
  // Releases what is still set: the locator registry, storage and binary serializer, proxy/stub
  // factory registry, metainfo registry, tracer, allocator.
  ~RootServiceLocator() override;

 private:
  friend class ::PlatformInfrastructure;
  friend void ::ReleasePlatformInfrastructure(PlatformInfrastructure& holder) noexcept;

  // Set during construction only, cleared during release; read without a lock in between.
  uvo::iface_ptr_t<uvo::IAllocator> allocator_;
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IObject> metainfoRegistry_;
  uvo::iface_ptr_t<uvo::IObject> psFactoryRegistry_;
  uvo::iface_ptr_t<uvo::IObject> binarySerializer_;
  uvo::iface_ptr_t<uvo::IObject> storageSerializer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locatorRegistry_;
};

// Adds the memory cache manager (0xA574505F, 0xE6F54175, 0x9B94957F), which never reaches the chain.
class PlatformServiceLocator final : public RootServiceLocator {
 public:
  PlatformServiceLocator() noexcept = default;
  uvo::result_t GetInterface(uvo::iid_t iid, std::uint32_t parameter, void** out) noexcept override;

 private:
  ~PlatformServiceLocator() override;

  friend class ::PlatformInfrastructure;
  friend void ::ReleasePlatformInfrastructure(PlatformInfrastructure& holder) noexcept;

  uvo::iface_ptr_t<uvo::IObject> memoryCacheManager_;
};

}  // namespace tgbmain

// The platform locator and the services module it was built from.
class PlatformInfrastructure {
 public:
  // Builds everything or throws a framework exception (CheckResultFailedException, with
  // FromSystemError for the module's load and its "uvoCanUnloadModule"; CreateInstanceException
  // for the allocator and the registries); a failure releases what was built, the module last.
  PlatformInfrastructure(const uvo::types::u16string_t& pluginFolder, bool traceEnabled, std::uint32_t traceMaxLevel,
                         const uvo::types::u16string_t& traceFilePath);
  // Releases as ReleasePlatformInfrastructure when that has not run.
  ~PlatformInfrastructure();
  PlatformInfrastructure(const PlatformInfrastructure&) = delete;
  PlatformInfrastructure& operator=(const PlatformInfrastructure&) = delete;

  // The locator every framework object of the plug-in is created with; null once released.
  uvo::IServiceLocator* Locator() const noexcept { return locator_.get(); }
  HMODULE ServicesModule() const noexcept { return servicesModule_; }

 private:
  friend void ReleasePlatformInfrastructure(PlatformInfrastructure& holder) noexcept;

  void Build(const uvo::types::u16string_t& pluginFolder, bool traceEnabled, std::uint32_t traceMaxLevel,
             const uvo::types::u16string_t& traceFilePath);

  uvo::iface_ptr_t<tgbmain::PlatformServiceLocator> locator_;
  HMODULE servicesModule_ = nullptr;
};

// In this order: memory cache manager, binary serializer, storage serializer, metainfo registry,
// proxy/stub factory registry, locator registry (and with it the service registry and what is
// registered there), tracer, allocator; then the holder's locator reference; last the module is freed.
// Each field is cleared before its reference goes. Never fails; a second call does nothing.
void ReleasePlatformInfrastructure(PlatformInfrastructure& holder) noexcept;
