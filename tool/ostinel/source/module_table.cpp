/*
 * Finds the factory for a class id by asking a fixed chain of compiled-in dispatch functions.
 * GetModuleObjectFactory walks the chain and yields a plain object; CreateToolObject builds on it
 * and asks that object for its IObjectFactory interface. Two of the links are defined here, the
 * others come from the framework.
 */
#include "module_table.h"

#include <component/uvo/rtl/module_entry.h>
#include <component/uvo/serialization/serialization_module.h>
#include <component/uvo/system/root_service_locator.h>
#include <component/uvo/system/security/data_protection.h>
#include <component/uvo/system/system_module.h>
#include <component/uvo/util/rtl_impl/remote/ps_factory.h>

namespace ostinel {
namespace {

uvo::result_t GetDataProtectionFactory(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObject** out) {
  const uvo::ModuleClassEntry classes[] = {uvo::DataProtectionClass()};
  return uvo::DispatchModuleClass(classes, locator, classId, out);
}

// The root locator's factory has an entry point of its own rather than a class table.
uvo::result_t GetRootLocatorFactory(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObject** out) {
  // The null check comes first because the next line writes through `out`; a foreign id then
  // leaves it null.
  if (out == nullptr) return uvo::eInvalidArgument;
  *out = nullptr;
  if (classId != uvo::kRootServiceLocatorClassId) return uvo::eNotImplemented;
  return uvoCreateRootServiceLocatorFactory(locator, out);
}

constexpr uvo::GetObjectFactoryFn kChain[] = {
    &GetDataProtectionFactory,  &uvoGetSerializationObjectFactory,
    &uvoGetSystemObjectFactory, &uvo::remoting::GetRemotingObjectFactory,
    &GetRootLocatorFactory,
};

}  // namespace

uvo::result_t GetModuleObjectFactory(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObject** out) {
  return uvo::DispatchModuleChain(kChain, locator, classId, out);
}

uvo::result_t CreateToolObject(uvo::IServiceLocator* locator, uvo::clsid_t classId, uvo::IObjectFactory** out) {
  if (out == nullptr) return uvo::eInvalidArgument;
  *out = nullptr;
  uvo::iface_ptr_t<uvo::IObject> object;
  const uvo::result_t found = GetModuleObjectFactory(locator, classId, object.put());
  if (UVO_FAILED(found)) return found;
  // A success without an object becomes eUnexpected, since the next line calls through the
  // pointer.
  if (object == nullptr) return uvo::eUnexpected;
  // The caller gets the reference taken here; `object` gives up its own on return.
  return object->QueryInterface(uvo::IObjectFactory::Iid, reinterpret_cast<void**>(out));
}

}  // namespace ostinel
