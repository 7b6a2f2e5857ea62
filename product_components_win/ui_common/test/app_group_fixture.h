// A dialog with a tree list of application groups over the settings catalogue: the group root
// 0x80000001 with the built-in groups 0x80000002 to 0x80000007 below it, and HIPS settings bound
// for the dialog's fields. The tree is made by the root, so the list can hold it.
#pragma once

#include <ui_common/tree_view.h>

#include <ornwick/test_api.h>
#include <product/common/app_control_groups.h>
#include <product/common/hips_settings.h>
#include <product/common/ser_obj.h>
#include <product/common/settings_tree_helpers.h>
#include <tgbgui/node_value.h>

#include "list_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace product::ui::test {

class AppGroupFixture : public CatalogueGuiFixture {
 protected:
  void SetUp() override {
    CatalogueGuiFixture::SetUp();
    ornwick::test::SetCompiledValueExpression(gui_, "Children", [](void* current, cNodeValue& value) {
      value.SetDataRef({&static_cast<cApplication*>(current)->Children, cApplication::kSerId, 0});
      return true;
    });
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "s",
                                          "dialog d\n  list tree - | childs(Children)\n  button Add\n  button Delete\n"));
    dialog_ = ornwick::test::Build(gui_, "s");
    ASSERT_NE(dialog_, nullptr);
    list_ = dynamic_cast<CListItem*>(dialog_->GetChild(0));
    ASSERT_NE(list_, nullptr);
    ASSERT_EQ(hips_.Create(), quindle::kOk);
    ornwick::test::BindFieldObject(dialog_, cHipsSettings::kSerId, hips_.Get());
    ResetTree();
  }
  void TearDown() override {
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    tree_.Clear();
    hips_.Clear();
    CatalogueGuiFixture::TearDown();
  }

  // The group root with the built-in groups only.
  void ResetTree() {
    ASSERT_EQ(tree_.Create(), quindle::kOk);
    tree_->Id = tree_->ParentId = hips::kGroupRootId;
    for (tDWORD id = 0x80000002u; id <= 0x80000007u; ++id) Add(id, hips::kGroupRootId);
  }
  // A node below the node of the parent id.
  cApplication* Add(tDWORD id, tDWORD parentId, const char16_t* name = nullptr, std::uint64_t hash = 0) {
    cApplication* const parent = hips::FindHipsGroupById(*tree_, parentId);
    EXPECT_NE(parent, nullptr) << std::hex << parentId;
    if (parent == nullptr) return nullptr;
    cApplication* const node = parent->Children.Add();
    node->Id = id;
    node->ParentId = parentId;
    if (name != nullptr) node->Name = name;
    node->SetHash(hash);
    hips::BaseNode<cApplication>::RelinkChildren(*tree_);
    return hips::FindHipsGroupById(*tree_, id);
  }
  cApplication* Find(tDWORD id) { return hips::FindHipsGroupById(*tree_, id); }

  // The sink on the list, typed for groups and showing the tree.
  void Attach(CSerTreeView& sink) {
    list_->SetSink(&sink, false);
    sink.OnInit();
    ASSERT_TRUE(sink.OnSetType(cApplication::kSerId));
    Show(sink);
  }
  void Show(CSerTreeView& sink) {
    cNodeValue value;
    value.SetObject(tree_.Get());
    ASSERT_TRUE(sink.OnSetValue(value));
  }

  // The row of the node of that id (the root's row first); {null, 0} for none.
  CListRow RowOf(tDWORD id) {
    std::vector<tDWORD> path{0};
    if (!PathTo(*tree_, id, path)) return {};
    return CListRow{ornwick::test::RowNodeAt(list_, path), 0};
  }
  void Select(tDWORD id) {
    const CListRow row = RowOf(id);
    ASSERT_NE(row.node, nullptr) << std::hex << id;
    list_->SelectRow(&row);
  }

  // The ids of the node's children, in order.
  std::vector<tDWORD> ChildIds(tDWORD id) {
    std::vector<tDWORD> ids;
    if (cApplication* node = Find(id)) {
      for (const cApplication& child : node->Children) ids.push_back(child.Id);
    }
    return ids;
  }

  CItemBase* dialog_ = nullptr;
  CListItem* list_ = nullptr;
  cSerObj<cHipsSettings> hips_;
  cSerObj<cApplication> tree_;

 private:
  static bool PathTo(cApplication& node, tDWORD id, std::vector<tDWORD>& path) {
    if (node.Id == id) return true;
    for (tDWORD i = 0; i < node.Children.Count(); ++i) {
      path.push_back(i);
      if (PathTo(node.Children[i], id, path)) return true;
      path.pop_back();
    }
    return false;
  }
};

}  // namespace product::ui::test
