#pragma once
// The system module: the framework's basic services (registries, tracing objects, the memory
// cache, allocators, synchronisation objects, thread pools, the thread manager, timers and the
// scheduler), compiled into the program and reached through its dispatch function, and the
// root service locator's start-up over this module and the serialization module.
//
//   uvo::iface_ptr_t<uvo::IObject> factory;
//   uvoGetSystemObjectFactory(locator, uvo::kSyncObjectsFactoryClassId, factory.put());
//
//   uvo::iface_ptr_t<uvo::IObjectFactory> rootFactory;
//   uvo::CreateRootServiceLocatorFactory(uvo::DefaultRootLocatorStartup(), nullptr, rootFactory.put());

#include <component/uvo/rtl/object.h>
#include <component/uvo/system/root_service_locator.h>

namespace uvo {

// Both module dispatches and the start-up table (kRootStartupServices).
RootLocatorStartup DefaultRootLocatorStartup() noexcept;

}  // namespace uvo

// The contract of uvoGetObjectFactory over the module's class table, without the terminate
// rule: a new factory for a listed class id, else *out null and 0x80000043. `locator` may be
// null; it serves only the trace of a failed factory construction.
uvo::result_t uvoGetSystemObjectFactory(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObject** out);

// The factory of the root locator with the default start-up; *out is its IObjectFactory, with
// one reference.
uvo::result_t uvoCreateRootServiceLocatorFactory(uvo::IServiceLocator* locator, uvo::IObject** out) noexcept;
