// A package's "Installer.ini" from outside bytes: the load always succeeds, a record without
// control characters saves and loads back the same, and nothing stays on the root heap.
#include <plugin/installpackagehelper.h>

#include <quindle/test_hooks.h>

#include "install_package.h"
#include "plugin_fuzz_root.h"
#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using uvo::test::Require;

// The input is put into a package as its ini file, read into a record, saved to the same package
// and read again. Saving must succeed exactly when both texts of the record are writable, and only
// then are the two records compared.
bool Same(const cGuiInstallPackage& a, const cGuiInstallPackage& b) {
  return a.WorkstationComponentFlags == b.WorkstationComponentFlags &&
         a.ServerComponentFlags == b.ServerComponentFlags && a.CfgFile.Equals(b.CfgFile) &&
         a.Location.Equals(b.Location) && a.RemoveIncompApp == b.RemoveIncompApp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plugin::fuzz::LoadPluginRootOnce();
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  {
    console::InstallPackage* const package = console::InstallPackage::Create();
    package->PutFile(plugin::kInstallerIniFile, std::string(reinterpret_cast<const char*>(data), size));
    // The helper takes the package before the creator's reference is released, and it goes on
    // using the package afterwards, so it must hold a reference of its own.
    CInstallPackageHelper helper(package);
    package->Release();

    cGuiInstallPackage record;
    Require(helper.LoadFromPackage(record));
    const bool writable =
        CInstallPackageHelper::IsWritableText(record.CfgFile) && CInstallPackageHelper::IsWritableText(record.Location);
    // The equality checks both directions: a refusal of writable texts fails as much as an
    // accepted unwritable one.
    Require(helper.SaveToPackage(record) == writable);
    if (writable) {
      cGuiInstallPackage back;
      Require(helper.LoadFromPackage(back));
      Require(Same(record, back));
    }
  }
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}
