// A GUI stub for the tests of the administration side: its root sink knows a table of macros, and
// its crypto helper is whatever the test puts there.
#pragma once

#include <plugin/gui_stub_access.h>

#include <map>
#include <string>

namespace plugin::test {

class GuiStubDouble final : public GuiStubAccess {
 public:
  GuiStubDouble() { InstallGuiStub(this); }
  ~GuiStubDouble() { InstallGuiStub(nullptr); }
  GuiStubDouble(const GuiStubDouble&) = delete;
  GuiStubDouble& operator=(const GuiStubDouble&) = delete;

  hOBJECT GuiObject() noexcept override { return nullptr; }
  hOBJECT CryptoHelper() noexcept override { return helper; }
  hOBJECT LazyService(std::string_view) noexcept override { return nullptr; }
  std::u16string ExpandRootMacro(std::u16string_view macro) override {
    ++expansions;
    const auto found = macros.find(std::u16string(macro));
    return found != macros.end() ? found->second : std::u16string();
  }
  uvo::CriticalSection& Lock() noexcept override { return lock; }

  std::map<std::u16string, std::u16string> macros;
  hOBJECT helper = nullptr;
  int expansions = 0;
  uvo::CriticalSection lock;
};

}  // namespace plugin::test
