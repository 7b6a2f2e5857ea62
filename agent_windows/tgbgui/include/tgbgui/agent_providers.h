// The agent's information providers the GUI stub holds, each as its own interface.
#pragma once

#include <agent/information_providers.h>
#include <tgbgui/module_info.h>

#include <gui_runtime/gui_stub_access.h>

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

// A process's record by its id: the 32-bit lookup when the high half is 0, else the 64-bit one.
inline uvo::result_t GetProcessInfoById(app_ctrl::facade::IProcessInfoProvider& processes, std::uint64_t id,
                                        ProcessInfoRecord& record) {
  const auto low = static_cast<std::uint32_t>(id);
  const auto high = static_cast<std::uint32_t>(id >> 32);
  return high == 0 ? processes.GetProcessInfo32(low, &record) : processes.GetProcessInfo(low, high, &record);
}

}  // namespace tgbgui
