#include <ui_common/trusted_zone_tree.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>
#include <product/common/ser_obj.h>
#include <product/common/settings_catalogue.h>
#include <tgbgui/node_value.h>

#include "gui_root_fixture.h"
#include "list_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace product::ui {
namespace {

using tPath = CSerTreeView::tPath;

class TrustedZoneTreeTest : public test::CatalogueGuiFixture {
 protected:
  void SetUp() override {
    CatalogueGuiFixture::SetUp();
    ornwick::test::SetCompiledValueExpression(gui_, "Children", [](void* current, cNodeValue& value) {
      value.SetDataRef({&static_cast<cDetectExcludeForUI*>(current)->Children, cDetectExcludeForUI::kSerId, 0});
      return true;
    });
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", "dialog d\n  list tree - | childs(Children)\n"));
    CItemBase* dialog = ornwick::test::Build(gui_, "s");
    list_ = dialog != nullptr ? dynamic_cast<CListItem*>(dialog->GetChild(0)) : nullptr;
    ASSERT_NE(list_, nullptr);
    list_->SetSink(&tree_, false);
    tree_.OnInit();
    ASSERT_TRUE(tree_.OnSetType(cDetectExcludeForUI::kSerId));
    ASSERT_EQ(product::SerObjCell::Create(data_, cDetectExcludeForUI::kSerId), quindle::kOk);
    // The top, two groups, an entry in the first.
    Top().Children.Resize(2);
    Top().Children.begin()[0].UIValue = 1;
    Top().Children.begin()[1].UIValue = 1;
    Top().Children.begin()[0].Children.Resize(1);
    cNodeValue value;
    value.SetObject(data_);
    ASSERT_TRUE(tree_.OnSetValue(value));
  }
  void TearDown() override {
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    tree_owner_.reset();
    product::SerObjCell::Clear(data_);
    CExclusionsTree::SetImportExportCreator(nullptr);
    CatalogueGuiFixture::TearDown();
  }

  cDetectExcludeForUI& Top() { return *static_cast<cDetectExcludeForUI*>(data_); }
  cDetectExcludeForUI& Group(tDWORD i) { return Top().Children.begin()[i]; }
  void Focus(const tPath& path) {
    const CListRow row{ornwick::test::RowNodeAt(list_, path), 0};
    ASSERT_NE(row.node, nullptr);
    list_->SelectRow(&row);
  }
  bool Insert(bool group) {
    cDetectExcludeForUI entry;
    entry.UIValue = group ? 1 : 0;
    return tree_.InsertItem(CListRow{}, &entry);
  }

  CListItem* list_ = nullptr;
  std::unique_ptr<CExclusionsTree> tree_owner_ = std::make_unique<CExclusionsTree>();
  CExclusionsTree& tree_ = *tree_owner_;
  cSerializable* data_ = nullptr;
};

TEST_F(TrustedZoneTreeTest, GroupsLandAtTheRootAndEntriesInTheGroupOfTheCurrentRow) {
  // The row path: the shown top, its groups, their entries.
  Focus({0, 0, 0});  // the entry of the first group
  ASSERT_TRUE(Insert(true));
  EXPECT_EQ(Top().Children.Count(), 3u);
  EXPECT_EQ(Group(0).Children.Count(), 1u);

  Focus({0, 0, 0});
  ASSERT_TRUE(Insert(false));
  EXPECT_EQ(Group(0).Children.Count(), 2u);
  EXPECT_EQ(Top().Children.Count(), 3u);

  Focus({0, 1});  // the second group itself
  ASSERT_TRUE(Insert(false));
  EXPECT_EQ(Group(1).Children.Count(), 1u);
  EXPECT_EQ(Group(0).Children.Count(), 2u);
}

TEST_F(TrustedZoneTreeTest, RefusesTheOtherTreesEntriesAndEntriesWithoutACurrentRow) {
  Focus({0, 0});
  cBLTrustedAppForUI app;
  EXPECT_FALSE(tree_.InsertItem(CListRow{}, &app));
  EXPECT_FALSE(tree_.InsertItem(CListRow{}, nullptr));
  EXPECT_EQ(Group(0).Children.Count(), 1u);

  CTrustedAppsTree apps;
  cDetectExcludeForUI exclusion;
  EXPECT_FALSE(apps.InsertItem(CListRow{}, &exclusion));  // no list, and the other class

  const CListRow none{};
  list_->SetCurrentRow(&none, 0, 1);
  EXPECT_FALSE(Insert(false));
}

struct CreatorCall {
  int calls = 0;
  bool exporting = false;
  cSerializable* settings = nullptr;
};
CreatorCall g_created;

class MadeNode : public cNode {
 public:
  bool Exec(cNodeValue& result, cNodeContext*, bool) override {
    result.Clear();
    return true;
  }
};

cNode* MakeFileNode(cNode** /*args*/, bool exporting, CItemDataRoot* /*dataRoot*/, cSerializable* settings) {
  ++g_created.calls;
  g_created.exporting = exporting;
  g_created.settings = settings;
  return new MadeNode();
}

TEST_F(TrustedZoneTreeTest, FileOperatorsByTheirExactNamesOthersToTheTreeView) {
  cNode* args[2] = {};
  EXPECT_EQ(tree_.CreateOperator("exportstruct_far", args, nullptr), nullptr);  // nothing installed
  CExclusionsTree::SetImportExportCreator(&MakeFileNode);
  g_created = {};
  struct Case {
    const char* name;
    int calls;
    bool exporting;
  };
  for (const Case& c : {Case{"exportstruct_far", 1, true}, Case{"importstruct_far", 1, false},
                        Case{"Exportstruct_far", 0, false}, Case{"exportstruct_fa", 0, false}}) {
    SCOPED_TRACE(c.name);
    g_created = {};
    cNode* node = tree_.CreateOperator(c.name, args, nullptr);
    EXPECT_EQ(g_created.calls, c.calls);
    if (c.calls != 0) {
      EXPECT_NE(node, nullptr);
      EXPECT_EQ(g_created.exporting, c.exporting);
      EXPECT_EQ(g_created.settings, data_);
    }
    delete node;
  }
  // The tree view's own operator still comes from the base.
  cNode* moveTo = tree_.CreateOperator("moveTo", args, nullptr);
  EXPECT_NE(moveTo, nullptr);
  delete moveTo;
  // The other tree has a creator of its own.
  CTrustedAppsTree apps;
  g_created = {};
  EXPECT_EQ(apps.CreateOperator("exportstruct_far", args, nullptr), nullptr);
  EXPECT_EQ(g_created.calls, 0);
}

TEST_F(TrustedZoneTreeTest, TreeDataIsAlwaysResolvedAsATreePath) {
  for (const tPath& path : {tPath{0}, tPath{0, 1}, tPath{0, 0, 0}}) {
    const auto word = reinterpret_cast<CItemSink::tWord>(&path);
    EXPECT_EQ(tree_.GetTreeData(word, 0), tree_.ItemFromPath(path, true));
    EXPECT_EQ(tree_.GetTreeData(word, 1), tree_.ItemFromPath(path, true));
  }
  const tPath first{0, 0};
  EXPECT_EQ(tree_.GetTreeData(reinterpret_cast<CItemSink::tWord>(&first), 0), &Group(0));
}

}  // namespace
}  // namespace product::ui
