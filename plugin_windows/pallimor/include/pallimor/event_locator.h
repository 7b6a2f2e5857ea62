#pragma once
// meta_info::ProductEventLocator: a service locator answering only the
// application-control event dispatchers (app_ctrl_events.h); chained into the
// global service-locator registry by the metainfo registrar.

#include <component/uvo/rtl/object.h>

namespace meta_info {

inline constexpr uvo::clsid_t kProductEventLocatorClassId = 0x55D1CA4D;

}  // namespace meta_info
