#pragma once
// meta_info::MetaInfoRegistrar: creates one product event locator of this module and keeps it
// in the global service-locator registry between RegisterMetaInfo and UnregisterMetaInfo.

#include <pallimor/metainfo_registry.h>

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/service_locator_registry.h>
#include <component/uvo/tracer/tracer.h>

namespace meta_info {

class MetaInfoRegistrar : public IMetaInfoRegistry {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, IMetaInfoRegistry>,
                                          uvo::InterfaceEntry<IMetaInfoRegistry::Iid, IMetaInfoRegistry>>;

  // Throws uvo::GetInterfaceException when the locator has no tracer.
  explicit MetaInfoRegistrar(uvo::IServiceLocator* locator);

  uvo::result_t FinalConstruct() noexcept;

  uvo::result_t RegisterMetaInfo() noexcept override;
  uvo::result_t UnregisterMetaInfo() noexcept override;

 protected:
  MetaInfoRegistrar(const MetaInfoRegistrar&) = delete;
  MetaInfoRegistrar& operator=(const MetaInfoRegistrar&) = delete;
  ~MetaInfoRegistrar() = default;

 private:
  uvo::result_t Register() noexcept TSA_REQUIRES(lock_);

  // Destroyed in reverse: the lock, the product locator (left in the chain when it is there),
  // the registry, the creating locator, the tracer.
  uvo::iface_ptr_t<uvo::ITracer> tracer_;
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::iface_ptr_t<uvo::IServiceLocatorRegistry> registry_;
  uvo::iface_ptr_t<uvo::IServiceLocator> productLocator_ TSA_GUARDED_BY(lock_);
  // Set while productLocator_ is in the chain: a held locator the registry refused does not
  // block a later registration.
  bool registered_ TSA_GUARDED_BY(lock_) = false;
  uvo::CriticalSection lock_;
};

}  // namespace meta_info
