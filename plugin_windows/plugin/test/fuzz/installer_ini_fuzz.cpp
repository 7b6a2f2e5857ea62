// A package's "Installer.ini" from outside bytes: the load always succeeds, a record without
// control characters saves and loads back the same, and nothing stays on the root heap.
#include <plugin/installpackagehelper.h>

#include <plugin/root_trace.h>
#include <product/common/root_client.h>
#include <quindle/test_hooks.h>

#include "fuzz_root.h"
#include "install_package.h"
#include "support/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using uvo::test::Require;

bool Same(const cGuiInstallPackage& a, const cGuiInstallPackage& b) {
  return a.WorkstationComponentFlags == b.WorkstationComponentFlags &&
         a.ServerComponentFlags == b.ServerComponentFlags && a.CfgFile.Equals(b.CfgFile) &&
         a.Location.Equals(b.Location) && a.RemoveIncompApp == b.RemoveIncompApp;
}

// The plug-in's loader, a static made before the runtime's test state, unloads a root it finds at
// exit and traces then: the root goes first, while the runtime's state still stands.
void DropRootAtExit() {
  static const bool registered = [] {
    std::atexit([] {
      if (g_QuindleRoot == nullptr) return;
      ResetRootTraceEntry();
      product::ResetRootExportCells();
      g_QuindleRoot = nullptr;
    });
    return true;
  }();
  (void)registered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  product::fuzz::LoadRootOnce();
  DropRootAtExit();
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  {
    console::InstallPackage* const package = console::InstallPackage::Create();
    package->PutFile(plugin::kInstallerIniFile, std::string(reinterpret_cast<const char*>(data), size));
    CInstallPackageHelper helper(package);
    package->Release();

    cGuiInstallPackage record;
    Require(helper.LoadFromPackage(record));
    const bool writable =
        CInstallPackageHelper::IsWritableText(record.CfgFile) && CInstallPackageHelper::IsWritableText(record.Location);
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
