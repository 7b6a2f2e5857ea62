// The GUI stub as the root sinks see it: its older-framework object, crypto helper and GUI root are
// what a test sets (null: none); its root sink knows the macros of a table.
#pragma once

#include <gui_runtime/gui_stub_access.h>

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace tgbgui::test {

class GuiStubDouble final : public plugin::GuiStubAccess {
 public:
  hOBJECT GuiObject() noexcept override { return gui; }
  hOBJECT CryptoHelper() noexcept override { return crypto; }
  hOBJECT LazyService(std::string_view name) noexcept override {
    const auto found = services.find(std::string(name));
    return found != services.end() ? found->second : nullptr;
  }
  tERROR LazyServiceResult(std::string_view name) noexcept override {
    const auto found = serviceResults.find(std::string(name));
    return found != serviceResults.end() ? found->second : quindle::kErrNotFound;
  }
  std::u16string ExpandRootMacro(std::u16string_view macro) override {
    ++expansions;
    const auto found = macros.find(std::u16string(macro));
    return found != macros.end() ? found->second : std::u16string();
  }
  uvo::CriticalSection& Lock() noexcept override { return lock; }
  CRootItem* GuiRoot() noexcept override { return root; }
  uvo::iface_ptr_t<uvo::IObject> Provider(plugin::GuiProvider which) noexcept override {
    return providers[static_cast<std::size_t>(which)];
  }
  tDWORD CurrentValue() noexcept override { return currentValue; }
  bool BrowseLocation(std::u16string& path, tDWORD& kind) override {
    path = browsePath;
    kind = browseKind;
    return true;
  }
  void SetBrowseLocation(std::u16string_view path, tDWORD kind) override {
    browsePath = path;
    browseKind = kind;
  }
  uvo::iface_ptr_t<uvo::IObject> Executor() noexcept override { return executor; }
  const cSerializable* ProductState() noexcept override { return productState; }

  hOBJECT gui = nullptr;
  hOBJECT crypto = nullptr;
  CRootItem* root = nullptr;
  tDWORD currentValue = 0;
  // The last browse location, as the GUI variables keep it.
  std::u16string browsePath;
  tDWORD browseKind = 1;
  // Not owned; null: none.
  const cSerializable* productState = nullptr;
  std::map<std::u16string, std::u16string> macros;
  int expansions = 0;
  uvo::CriticalSection lock;
  // The named services (not owned) and the agent's providers (held with a reference); null: none.
  std::map<std::string, hOBJECT> services;
  // The codes of the named services' last loads (0x800000C5 when not set).
  std::map<std::string, tERROR> serviceResults;
  std::array<uvo::iface_ptr_t<uvo::IObject>, plugin::kGuiProviders> providers;
  // The background executor (held with a reference); null: none.
  uvo::iface_ptr_t<uvo::IObject> executor;

  void SetProvider(plugin::GuiProvider which, uvo::IObject* provider) {
    providers[static_cast<std::size_t>(which)] = uvo::iface_ptr_t<uvo::IObject>(provider);
  }
};

// Installs the stub for its own lifetime.
class ScopedGuiStub {
 public:
  explicit ScopedGuiStub(plugin::GuiStubAccess& stub) noexcept { plugin::InstallGuiStub(&stub); }
  ~ScopedGuiStub() { plugin::InstallGuiStub(nullptr); }
  ScopedGuiStub(const ScopedGuiStub&) = delete;
  ScopedGuiStub& operator=(const ScopedGuiStub&) = delete;
};

}  // namespace tgbgui::test
