// The agent's information providers the GUI stub holds, each as its own interface.
#pragma once

#include <agent/information_providers.h>

#include <plugin/gui_stub_access.h>

#include <component/uvo/rtl/iface_ptr.h>

namespace tgbgui {

// The provider the stub holds, when it answers the interface; null without a stub or provider.
template <class Interface>
uvo::iface_ptr_t<Interface> GuiStubProviderAs(plugin::GuiProvider which) noexcept {
  uvo::iface_ptr_t<Interface> typed;
  if (const uvo::iface_ptr_t<uvo::IObject> object = plugin::GuiStubProvider(which)) {
    if (UVO_FAILED(object->QueryInterface(Interface::Iid, typed.put_void()))) typed = nullptr;
  }
  return typed;
}

inline uvo::iface_ptr_t<app_ctrl::facade::IModuleInfoProvider> GuiModuleInfoProvider() noexcept {
  return GuiStubProviderAs<app_ctrl::facade::IModuleInfoProvider>(plugin::GuiProvider::ModuleInfo);
}
inline uvo::iface_ptr_t<app_ctrl::facade::IModuleGwoInfoProvider> GuiModuleGwoInfoProvider() noexcept {
  return GuiStubProviderAs<app_ctrl::facade::IModuleGwoInfoProvider>(plugin::GuiProvider::ModuleCloudInfo);
}
inline uvo::iface_ptr_t<app_ctrl::facade::IProcessInfoProvider> GuiProcessInfoProvider() noexcept {
  return GuiStubProviderAs<app_ctrl::facade::IProcessInfoProvider>(plugin::GuiProvider::ProcessInfo);
}
inline uvo::iface_ptr_t<app_ctrl::facade::IApplicationInfoByPathProvider> GuiAppInfoByPathProvider() noexcept {
  return GuiStubProviderAs<app_ctrl::facade::IApplicationInfoByPathProvider>(plugin::GuiProvider::AppInfoByPath);
}
inline uvo::iface_ptr_t<app_ctrl::facade::IApplicationInfoByIdProvider> GuiAppInfoByIdProvider() noexcept {
  return GuiStubProviderAs<app_ctrl::facade::IApplicationInfoByIdProvider>(plugin::GuiProvider::AppInfoById);
}
inline uvo::iface_ptr_t<app_ctrl::facade::IApplicationSecurityRatingProvider> GuiSecurityRatingProvider() noexcept {
  return GuiStubProviderAs<app_ctrl::facade::IApplicationSecurityRatingProvider>(plugin::GuiProvider::SecurityRating);
}

}  // namespace tgbgui
