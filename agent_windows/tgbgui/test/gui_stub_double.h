// The GUI stub as the root sinks see it: its older-framework object, crypto helper and GUI root are
// what a test sets (null: none); its root sink knows the macros of a table.
#pragma once

#include <plugin/gui_stub_access.h>

#include <map>
#include <string>
#include <string_view>

namespace tgbgui::test {

class GuiStubDouble final : public plugin::GuiStubAccess {
 public:
  hOBJECT GuiObject() noexcept override { return gui; }
  hOBJECT CryptoHelper() noexcept override { return crypto; }
  hOBJECT LazyService(std::string_view) noexcept override { return nullptr; }
  std::u16string ExpandRootMacro(std::u16string_view macro) override {
    ++expansions;
    const auto found = macros.find(std::u16string(macro));
    return found != macros.end() ? found->second : std::u16string();
  }
  uvo::CriticalSection& Lock() noexcept override { return lock; }
  CRootItem* GuiRoot() noexcept override { return root; }
  tDWORD CurrentValue() noexcept override { return currentValue; }

  hOBJECT gui = nullptr;
  hOBJECT crypto = nullptr;
  CRootItem* root = nullptr;
  tDWORD currentValue = 0;
  std::map<std::u16string, std::u16string> macros;
  int expansions = 0;
  uvo::CriticalSection lock;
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
