// Bytes as a list file imported ("importcsv") into the firewall pages' lists: networks (32-bit
// numbers), observed connections (byte and port numbers) and port ranges. Whatever the file, the
// rows an import keeps export to a file that imports to rows exporting the same bytes again;
// nothing stays on the root heap.
#include <ui_common/list_view.h>

#include <product/common/network_address.h>
#include <product/common/network_service.h>
#include <product/common/settings_catalogue.h>
#include <product/common/task_type_settings.h>
#include <product/common/vector_data.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>
#include <quindle/test_hooks.h>

#include "fuzz_root.h"
#include "test_nodes.h"
#include "support/fuzz_require.h"
#include "type_sizes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tgbgui::test::TestNode;
using tgbgui::test::TextValue;
using uvo::test::Require;

// A list of the firewall pages: its row class and the columns its list file holds.
struct ListKind {
  tDWORD serId;
  std::vector<CListFieldBinding> columns;
};

const ListKind kLists[] = {
    {cNetZone::kSerId, {{14, "Id"}, {4, "Flags"}, {13, "Options"}}},
    {cNetworkActivityRecord::kSerId,
     {{2, "Direction"}, {2, "Protocol"}, {3, "FirstPort"}, {3, "SecondPort"}, {2, "IcmpType"}, {2, "IcmpCode"}}},
    {cFwPort::kSerId, {{3, "First"}, {3, "Last"}}},
};

// The folder the files go through, one per process; plain characters, so that it outlives the exit
// handler that removes it.
char g_folder[] = "/tmp/firewall-list-fuzz-XXXXXX";

std::string PathOf(const char* name) { return std::string(g_folder) + name; }

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CRootItem* Gui() {
  static CRootItem* const gui = [] {
    product::fuzz::LoadRootOnce();
    Require(product::RegisterSettingsCatalogue(*g_QuindleRoot) == quindle::kOk);
    Require(product::test::UseRuntimeTypeSizes());
    hOBJECT module = nullptr;
    CRootItem* const made = tgbgui::test::MakeBaseGuiRoot(*g_QuindleRoot, &module);
    Require(made != nullptr);
    Require(ornwick::test::AddSection(made, "s", "dialog d\n  list rows\n"));
    Require(mkdtemp(g_folder) != nullptr);
    std::atexit([] {
      for (const char* name : {"/input.csv", "/first.csv", "/second.csv"}) unlink(PathOf(name).c_str());
      rmdir(g_folder);
    });
    return made;
  }();
  return gui;
}

// One list of the kind in a dialog of its own, over a vector the list owns until it goes.
class List {
 public:
  explicit List(const ListKind& kind) : serId_(kind.serId) {
    dialog_ = ornwick::test::Build(Gui(), "s");
    Require(dialog_ != nullptr);
    list_ = dynamic_cast<CListItem*>(dialog_->GetChild(0));
    Require(list_ != nullptr);
    std::vector<CListColumn> columns;
    for (const CListFieldBinding& binding : kind.columns) columns.push_back(CListColumn{{binding}});
    ornwick::test::SetListColumns(list_, columns);
    list_->SetSink(view_.get(), false);
    view_->OnInit();
    Require(view_->OnSetType(serId_));
    cNodeValue value;
    value.SetDataRef(cNodeDataRef{&vector_, serId_, 0});
    Require(view_->OnSetValue(value));
  }
  ~List() {
    cVectorData rows;
    InitTypedDataRef(rows, &vector_, serId_, 0);
    rows.Clear();
    list_->SetSink(nullptr, false);
    dialog_->Destroy();
  }
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  // The operator's answer over the file.
  tERROR Run(const char* name, const std::string& file) {
    cNode* args[3] = {new TestNode(TextValue(file)), new TestNode(TextValue("")), nullptr};
    cNode* const node = view_->CreateOperator(name, args, nullptr);
    Require(node != nullptr);
    cNodeContext context;
    context.rootItem = Gui();
    context.item = list_;
    cNodeValue result;
    node->Exec(result, &context, true);
    node->Destroy();
    return static_cast<tERROR>(result.ToInt64());
  }

 private:
  tDWORD serId_;
  CItemBase* dialog_ = nullptr;
  CListItem* list_ = nullptr;
  std::unique_ptr<CVectorView> view_ = std::make_unique<CVectorView>();
  QlVectorData vector_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Gui();
  ornwick::test::ClearItemCalls();
  const std::size_t blocks = QuindleTestHooks()->LiveBlocks(nullptr);
  {
    const std::string input = PathOf("/input.csv");
    {
      std::ofstream file(input, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
      Require(file.good());
    }
    for (const ListKind& kind : kLists) {
      const std::string first = PathOf("/first.csv");
      const std::string second = PathOf("/second.csv");
      {
        List list(kind);
        // A file too short for its mark is refused as unreadable; the empty list stays.
        list.Run("importcsv", input);
        Require(list.Run("exportcsv", first) == quindle::kOk);
      }
      List again(kind);
      Require(again.Run("importcsv", first) == quindle::kOk);
      Require(again.Run("exportcsv", second) == quindle::kOk);
      Require(Contents(second) == Contents(first));
    }
  }
  // The stand-in keeps what the lists asked for; a long run would keep it all.
  ornwick::test::ClearItemCalls();
  ornwick::test::ClearSinkCalls();
  ornwick::test::ClearListCalls();
  Require(QuindleTestHooks()->LiveBlocks(nullptr) == blocks);
  return 0;
}
