#pragma once
// meta_info::ProductEventLocator: answers the four ids of the application-control
// event dispatchers with the module's single dispatcher objects.

#include <pallimor/event_locator.h>

#include <component/uvo/rtl/critical_section.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/tracer/tracer_provider.h>

#include <cstdint>

namespace meta_info {

class ProductEventLocator : public uvo::IServiceLocator, private uvo::TracerProvider {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::IServiceLocator>,
                                          uvo::InterfaceEntry<uvo::IServiceLocator::Iid, uvo::IServiceLocator>>;

  explicit ProductEventLocator(uvo::IServiceLocator* locator);

  // eNoInterface, *out untouched, for every id but the four; `param` is not looked at.
  uvo::result_t GetInterface(uvo::iid_t iid, std::uint32_t param, void** out) noexcept override;

 private:
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  uvo::CriticalSection lock_;
};

}  // namespace meta_info
