/*
 * Supplies the default start-up description, made of the serialization module, the system module
 * and the list of start-up services, and offers a C-style entry point that creates the root
 * locator factory from it.
 */
#include <component/uvo/serialization/serialization_module.h>
#include <component/uvo/system/system_module.h>

namespace uvo {

RootLocatorStartup DefaultRootLocatorStartup() noexcept {
  return {&uvoGetSerializationObjectFactory, &uvoGetSystemObjectFactory, kRootStartupServices};
}

}  // namespace uvo

uvo::result_t uvoCreateRootServiceLocatorFactory(uvo::IServiceLocator* locator, uvo::IObject** out) noexcept {
  if (out == nullptr) return uvo::eInvalidArgument;
  uvo::IObjectFactory* factory = nullptr;
  const uvo::result_t result = uvo::CreateRootServiceLocatorFactory(uvo::DefaultRootLocatorStartup(), locator, &factory);
  *out = factory;
  return result;
}
