// Trusted-zone files from outside: the bytes go to "importstruct_far" as an ".xml" and as a ".dat"
// file (replace, then merge) on an exclusions tree. Each run answers 0 or a failure's code; a failed
// run leaves the tree as it was, a good one leaves only groups holding entries; nothing stays on
// the root heap.
#include <ui_common/trusted_zone_tree.h>

#include <product/common/ser_obj.h>
#include <product/common/settings_catalogue.h>
#include <quindle/test_hooks.h>
#include <tgbgui/node_value.h>

#include "fuzz_root.h"
#include "support/fuzz_require.h"
#include "test_nodes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using uvo::test::Require;

namespace {

using product::ui::CExclusionsTree;

// The folder the inputs go through, one per process; plain characters, so that it outlives the
// exit handler that removes it.
const char* Folder() {
  static char folder[] = "/tmp/zone-import-fuzz-XXXXXX";
  static const bool made = [] {
    Require(mkdtemp(folder) != nullptr);
    std::atexit([] {
      for (const char* name : {"/zone.xml", "/zone.dat"}) unlink((std::string(folder) + name).c_str());
      rmdir(folder);
    });
    return true;
  }();
  (void)made;
  return folder;
}

// The tree's groups and entries as text, to see that a failed import changed nothing.
std::u16string Shape(const cDetectExcludeForUI& top) {
  std::u16string shape;
  for (const cDetectExcludeForUI& group : top.Children) {
    shape += group.Exclude3.Text();
    shape += u'{';
    for (const cDetectExcludeForUI& entry : group.Children) shape += entry.Exclude3.ToStdString() + u',';
    shape += u'}';
  }
  return shape;
}

tERROR Import(CExclusionsTree& tree, const std::string& path, std::int64_t mode) {
  cNodeValue modeValue;
  modeValue.SetInt64(mode);
  cNode* args[4] = {nullptr, new tgbgui::test::TestNode(cNodeValue(path.c_str())),
                    new tgbgui::test::TestNode(modeValue), nullptr};
  std::unique_ptr<cNode> node(tree.CreateOperator("importstruct_far", args, nullptr));
  Require(node != nullptr);
  cNodeValue result;
  node->Exec(result, nullptr, true);
  return static_cast<tERROR>(result.ToInt64());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  product::fuzz::LoadRootOnce();
  static const bool registered = product::RegisterSettingsCatalogue(*g_QuindleRoot) == quindle::kOk;
  Require(registered);
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  for (const char* name : {"/zone.xml", "/zone.dat"}) {
    const std::string path = std::string(Folder()) + name;
    {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
      Require(file.good());
    }
    cSerializable* bound = nullptr;
    Require(product::SerObjCell::Create(bound, cDetectExcludeForUI::kSerId) == quindle::kOk);
    {
      CExclusionsTree tree;
      tree.OnSetType(cDetectExcludeForUI::kSerId);
      cNodeValue value;
      value.SetObject(bound);
      tree.OnSetValue(value);
      Require(tree.Root() == bound);
      auto& top = *static_cast<cDetectExcludeForUI*>(bound);
      for (const std::int64_t mode : {2, 1}) {
        const std::u16string before = Shape(top);
        const tERROR result = Import(tree, path, mode);
        if (result != quindle::kOk) {
          Require(result < 0);
          Require(Shape(top) == before);
          continue;
        }
        Require(top.UIValue == 1);
        for (const cDetectExcludeForUI& group : top.Children) {
          Require(group.UIValue == 1 && group.Children.Count() != 0);
          for (const cDetectExcludeForUI& entry : group.Children) {
            Require(entry.UIValue == 0 && entry.Children.Count() == 0);
          }
        }
      }
    }
    product::SerObjCell::Clear(bound);
  }
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}
