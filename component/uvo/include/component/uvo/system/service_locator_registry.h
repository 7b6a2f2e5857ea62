#pragma once
// How components chain further service locators to the root locator: ids
// that the root does not serve itself are asked of the chained locators in
// the order in which they were added.

#include <component/uvo/rtl/object.h>

namespace uvo {

struct IServiceLocatorRegistry : IObject {
  static constexpr iid_t Iid = 0xD7AFC705;
  // The registry keeps a reference. Whether a locator chained already is refused (eAlreadyDone,
  // the root locator) or asked once more (the plug-in's registry) is the registry's rule.
  virtual result_t AddLocator(IServiceLocator* locator) = 0;
  // eNotFound when the locator is not chained.
  virtual result_t RemoveLocator(IServiceLocator* locator) = 0;

 protected:
  ~IServiceLocatorRegistry() = default;
};

}  // namespace uvo
