#pragma once
// The host's application core inside the console process: marlet_legacy from the plug-in's folder,
// started over the platform service locator with its start-up record and "configuration.zcf". The
// loader keeps one holder, destroyed before the platform locator is released.

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>

#include <pal/windows.h>

class ApplicationInfrastructureHolder {
 public:
  explicit ApplicationInfrastructureHolder(uvo::IServiceLocator* locator) noexcept;
  // Releases the instance, frees the module, then lets the locator go.
  ~ApplicationInfrastructureHolder();
  ApplicationInfrastructureHolder(const ApplicationInfrastructureHolder&) = delete;
  ApplicationInfrastructureHolder& operator=(const ApplicationInfrastructureHolder&) = delete;

  // Loads the module, creates its entry object and starts the core; 0 with the instance and module
  // kept, or the failing step's code with nothing kept (the module is freed again). Never throws.
  uvo::result_t Init(const uvo::types::u16string_t& pluginFolder) noexcept;

  uvo::IObject* Instance() const noexcept { return instance_.get(); }
  HMODULE Module() const noexcept { return module_; }

 private:
  uvo::iface_ptr_t<uvo::IServiceLocator> locator_;
  HMODULE module_ = nullptr;
  uvo::iface_ptr_t<uvo::IObject> instance_;
};
