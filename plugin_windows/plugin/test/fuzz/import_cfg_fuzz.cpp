// A configuration file, whatever its bytes, imported into a policy tree: the import answers a code
// and never fails the process; a refused file leaves the tree's profiles as they were, and nothing
// stays on the root heap.
#include "wizard_pages.h"

#include <plugin/core_settings.h>
#include <plugin/profile_adm.h>

#include <product/common/general_settings.h>
#include <product/common/settings_catalogue.h>

#include <ui_common/profile.h>

#include <quindle/test_hooks.h>

#include "fuzz_root.h"
#include "support/fuzz_require.h"
#include "type_sizes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using uvo::test::Require;

// The input becomes one temporary file, which is imported into a small tree of two profiles, a
// root and its "Firewall" child. The folder and the class registrations are made once per process
// and before the first heap count, so only what a run itself allocates can change the count. The
// tree is built and destroyed between the two counts.
struct Setup {
  std::string file;
  std::u16string widePath;
};

const Setup& SetUpOnce() {
  static const Setup setup = [] {
    product::fuzz::LoadRootOnce();
    Require(product::RegisterSettingsCatalogue(*g_QuindleRoot) == quindle::kOk);
    for (const product::CatalogueNode* list :
         {plugin::g_CoreSettings, product::ui::g_ProfileClasses, plugin::g_ProfileStoreClasses}) {
      Require(product::RegisterDescriptors(*g_QuindleRoot, list) == quindle::kOk);
    }
    Require(product::test::UseRuntimeTypeSizes());
    Setup made;
    // mkdtemp replaces the six X characters in place, so afterwards the same string names the
    // folder that was made.
    std::string pattern = (std::filesystem::temp_directory_path() / "import-cfg-XXXXXX").string();
    Require(::mkdtemp(pattern.data()) != nullptr);
    made.file = pattern + "/input.cfg";
    made.widePath = std::filesystem::path(made.file).u16string();
    for (char16_t& c : made.widePath) {
      if (c == u'/') c = u'\\';
    }
    return made;
  }();
  return setup;
}

// The caller owns the returned object and gives it back through DestroySerializable.
CProfileAdm* NewStore(const char16_t* name) {
  cSerializable* made = nullptr;
  Require(g_QuindleRoot->CreateSerializable(CProfileAdm::kSerId, &made) == quindle::kOk);
  auto* const store = static_cast<CProfileAdm*>(made);
  store->Name = cWString(name);
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Setup& setup = SetUpOnce();
  if (std::FILE* file = std::fopen(setup.file.c_str(), "wb")) {
    // An empty input skips the write, and the "wb" mode has already cut the file to zero length,
    // so no bytes of an earlier run remain.
    if (size != 0) Require(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);
  }
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  {
    CProfileAdm* const tree = NewStore(u"Product");
    Require(tree->Config.Settings.Create(cBLSettings::kSerId) == quindle::kOk);
    auto* const firewall = static_cast<CProfileAdm*>(tree->AddChild());
    Require(firewall != nullptr);
    firewall->Name = cWString(u"Firewall");
    // A mark set before the import, so that a refused file that still changed the child would
    // show.
    firewall->Config.Enabled = 7;

    const tERROR result = ImportConfigurationFile(cWString(setup.widePath.c_str()), *tree);
    // Just these two refusals are held to the mark; after another result Enabled may differ.
    if (result == kErrWrongSettingsVersion || result == kErrNotSupported) Require(firewall->Config.Enabled == 7);
    g_QuindleRoot->DestroySerializable(tree);
  }
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}
