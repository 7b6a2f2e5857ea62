/*
 * Creates one object from a loaded module: finds the module's exported factory getter by name,
 * asks it for the factory of the class, and has that factory make the instance under the interface
 * the caller asked for.
 */
#include <product_components/trace_helpers/module_object.h>

#include <component/uvo/rtl/error_handling/win32_error.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/rtl/query_interface_cast.h>

namespace product::helpers {

uvo::result_t CreateModuleObject(HMODULE module, uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::iid_t iid,
                                 void** out) noexcept {
  const auto getFactory = reinterpret_cast<uvo::GetObjectFactoryFn>(GetProcAddress(module, "uvoGetObjectFactory"));
  // The last error is read straight after GetProcAddress, before another call can overwrite it.
  if (getFactory == nullptr) return uvo::ResultFromLastWin32Error();
  uvo::iface_ptr_t<uvo::IObject> created;
  const uvo::result_t found = getFactory(locator, classId, created.put());
  if (UVO_FAILED(found)) return found;
  const auto factory = uvo::query_interface_cast<uvo::IObjectFactory>(created.get());
  if (!factory) return uvo::eNoInterface;
  return factory->CreateInstance(locator, iid, out);
}

}  // namespace product::helpers
