// The GUI stub as far as the default policy asks it: "%DataFolder%" expands to a folder, every
// other macro to nothing. Installed for its lifetime.
#pragma once

#include <gui_runtime/gui_stub_access.h>

#include <component/uvo/rtl/critical_section.h>

#include <string>
#include <string_view>
#include <utility>

namespace plugin::test {

class DataFolderStub final : public plugin::GuiStubAccess {
 public:
  explicit DataFolderStub(std::u16string folder) : folder_(std::move(folder)) { plugin::InstallGuiStub(this); }
  ~DataFolderStub() { plugin::InstallGuiStub(nullptr); }
  DataFolderStub(const DataFolderStub&) = delete;
  DataFolderStub& operator=(const DataFolderStub&) = delete;

  hOBJECT GuiObject() noexcept override { return nullptr; }
  hOBJECT CryptoHelper() noexcept override { return nullptr; }
  hOBJECT LazyService(std::string_view) noexcept override { return nullptr; }
  tERROR LazyServiceResult(std::string_view) noexcept override { return quindle::kErrNotFound; }
  std::u16string ExpandRootMacro(std::u16string_view macro) override {
    return macro == u"%DataFolder%" ? folder_ : std::u16string();
  }
  uvo::CriticalSection& Lock() noexcept override { return lock_; }
  CRootItem* GuiRoot() noexcept override { return nullptr; }

 private:
  std::u16string folder_;
  uvo::CriticalSection lock_;
};

}  // namespace plugin::test
