// The GUI stub as the root sinks see it: its older-framework object and crypto helper are what a
// test sets (null: none).
#pragma once

#include <plugin/gui_stub_access.h>

#include <string>
#include <string_view>

namespace tgbgui::test {

class GuiStubDouble final : public plugin::GuiStubAccess {
 public:
  hOBJECT GuiObject() noexcept override { return gui; }
  hOBJECT CryptoHelper() noexcept override { return crypto; }
  hOBJECT LazyService(std::string_view) noexcept override { return nullptr; }
  std::u16string ExpandRootMacro(std::u16string_view) override { return {}; }
  uvo::CriticalSection& Lock() noexcept override { return lock; }

  hOBJECT gui = nullptr;
  hOBJECT crypto = nullptr;
  uvo::CriticalSection lock;
};

}  // namespace tgbgui::test
