/*
 * Checks the list sinks and the device-type dialog that stand behind the HIPS settings: what they
 * bind by name, which rows they show, and how resources get their ids and groups. The tests build
 * a small dialog from script text, attach a sink to one of its items and then call the sink's
 * handlers directly, in place of a user. A second fixture adds a tree of resources and a group
 * list already initialised over it. Sinks and bound data are often locals of a test, so they are
 * detached from the longer-lived items before the test ends.
 */
#include <ui_common/hips_lists.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>
#include <product/common/settings_catalogue.h>
#include <tgbgui/node_value.h>

#include "gui_root_fixture.h"
#include "list_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace product::ui {
namespace {

// Gives each test a freshly built dialog and its first list. The pointers belong to the item tree,
// so a test may attach sinks to the items but must not delete them.
class HipsListsTest : public test::CatalogueGuiFixture {
 protected:
  void SetUp() override {
    CatalogueGuiFixture::SetUp();
    // The tests reach the children by position: 0 is the list "l", 1 the list named
    // vector.DcTimeIntervalsSecond, 2 a dialog with that same name, 3 the list "other". Changing
    // the order here breaks them.
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "s",
                                          "dialog d\n  list l - | childs(Children)\n  list vector.DcTimeIntervalsSecond\n"
                                          "  dialog vector.DcTimeIntervalsSecond\n  list other\n"));
    dialog_ = dynamic_cast<CDialogItem*>(ornwick::test::Build(gui_, "s"));
    ASSERT_NE(dialog_, nullptr);
    list_ = dynamic_cast<CListItem*>(dialog_->GetChild(0));
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    // SetUp can stop at a failed assertion before list_ is set, hence the null check.
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    // The two hooks are static and would otherwise stay set for the tests that follow.
    CSettingsDcDeviceTypeDlg::SetIntervalsListCreator(nullptr);
    CSettingsDcDeviceTypeDlg::SetOkWriteBack(nullptr);
    CatalogueGuiFixture::TearDown();
  }

  // Usable only for names that answer with a CItemBinding. The cast from an untyped pointer checks
  // nothing, and "showRoot" answers with a node instead. An unknown name gives null.
  static CItemBinding* Binding(CItemSink& sink, const char* name) {
    return static_cast<CItemBinding*>(sink.GetBinding(name, 0, 0));
  }

  CDialogItem* dialog_ = nullptr;
  CListItem* list_ = nullptr;
};

TEST_F(HipsListsTest, ResourceListBindsTheParentGroupAsWordsAndDeclaresItsType) {
  auto* sink = static_cast<CResourceList*>(CreateResourceListSink(list_, nullptr));
  // Passing true gives the item ownership of this heap-made sink; sinks living on the stack or in
  // a smart pointer are attached with false.
  list_->SetSink(sink, true);
  EXPECT_EQ(sink->GetElementType(), 0xbf8d0b00u);
  sink->OnInitProps(list_->GetProps());
  EXPECT_EQ(sink->Binding().typeId, 0xbf8d0b00u);
  for (const char* name : {"parentGroupId", "parentGroupFlags"}) {
    CItemBinding* binding = Binding(*sink, name);
    ASSERT_NE(binding, nullptr) << name;
    EXPECT_EQ(binding->typeId, 4u);
    EXPECT_EQ(binding->flags, 0u);
    EXPECT_EQ(*static_cast<tDWORD*>(binding->address), 0u);
  }
  // Separate addresses show that the id and the flags are two fields, not one bound under two
  // names. The lookups below show that names are case-sensitive and that this list has no
  // "groupResource".
  EXPECT_NE(Binding(*sink, "parentGroupId")->address, Binding(*sink, "parentGroupFlags")->address);
  EXPECT_EQ(Binding(*sink, "groupResource"), nullptr);
  EXPECT_EQ(Binding(*sink, "ParentGroupId"), nullptr);
}

TEST_F(HipsListsTest, GroupResourceBindsTheDesignatedResourceOnceThePointerIsSet) {
  CResourceGroupList groups;
  list_->SetSink(&groups, false);
  CItemBinding* binding = Binding(groups, "groupResource");
  ASSERT_NE(binding, nullptr);
  // The binding is there before a resource is designated, only with a null address, so whoever
  // uses it has to check the address as well.
  EXPECT_EQ(binding->address, nullptr);
  cResource resource;
  groups.SetGroupResource(&resource);
  binding = Binding(groups, "groupResource");
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->address, &resource);
  EXPECT_EQ(binding->typeId, 0xbf8d0b00u);
  EXPECT_EQ(Binding(groups, "parentGroupId")->typeId, 4u);
  void* showRoot = groups.GetBinding("showRoot", 0, 0);  // the tree view's node
  EXPECT_NE(showRoot, nullptr);
  // The caller owns the node that comes back, and must delete it as a cNode because the pointer
  // itself is untyped.
  delete static_cast<cNode*>(showRoot);
  // The sink is a local, so the item has to let go of it before the scope ends.
  list_->SetSink(nullptr, false);
}

TEST_F(HipsListsTest, MappedRuleRowsAreTheBoundRulesThenTheExtraRules) {
  cVector<CHipsRuleItem> bound;
  ASSERT_EQ(bound.Resize(3), quindle::kOk);
  CSerVectorViewMapped<CHipsRuleItem> view;
  list_->SetSink(&view, false);
  // With no vector bound there are no rows at all.
  EXPECT_EQ(view.GetItemCount(), 0u);
  ASSERT_EQ(view.ExtraRules().Resize(2), quindle::kOk);
  cNodeValue value;
  // The value refers to the vector without copying it, which is why the rows below can be compared
  // by address. With 3 bound and 2 extra rules, rows 0 to 2 are the bound ones, 3 and 4 the extra
  // ones, and row 5 is past the end and gives null.
  value.SetDataRef({&bound, CHipsRuleItem::kSerId, 0});
  ASSERT_TRUE(view.OnSetValue(value));
  EXPECT_EQ(view.GetItemCount(), 5u);
  EXPECT_EQ(view.GetItem(0), &bound.begin()[0]);
  EXPECT_EQ(view.GetItem(2), &bound.begin()[2]);
  EXPECT_EQ(view.GetItem(3), &view.ExtraRules().begin()[0]);
  EXPECT_EQ(view.GetItem(4), &view.ExtraRules().begin()[1]);
  EXPECT_EQ(view.GetItem(5), nullptr);
  list_->SetSink(nullptr, false);
}

TEST_F(HipsListsTest, EmbeddedRulesStartAsNewRules) {
  CResRuleList rules;
  // Both embedded rules are checked, as each must start with no id, no rights and only flag 1 set.
  for (const CHipsRuleItem* rule : {&rules.Rule(), &rules.EditedRule()}) {
    EXPECT_EQ(rule->RuleId, 0u);
    EXPECT_EQ(rule->Flags, 1u);
    EXPECT_EQ(rule->AccessRights, 0u);
  }
}

// ---- The device-type dialog ----

std::vector<CSettingsDcDeviceTypeDlg::TimeIntervalsVector*> g_listsMade;
// The hooks are lambdas without captures, so they report through these globals, and each test
// resets the one it uses before counting.
int g_writeBacks = 0;

TEST_F(HipsListsTest, DeviceTypeDialogMakesOnlyTheIntervalsListOwnedByItsItem) {
  CSettingsDcDeviceTypeDlg::SetIntervalsListCreator([](CSettingsDcDeviceTypeDlg::TimeIntervalsVector* intervals) -> CItemSink* {
    g_listsMade.push_back(intervals);
    return new CVectorView();
  });
  g_listsMade.clear();
  auto dialog = std::make_unique<CSettingsDcDeviceTypeDlg>(nullptr, dialog_);
  CItemBase* intervals = dialog_->GetChild(1);
  CItemBase* asDialog = dialog_->GetChild(2);
  CItemBase* other = dialog_->GetChild(3);
  // Neither half of the match is enough alone: this item has the right name but is a dialog, and
  // the next is a list with another name.
  dialog->CreateSink(asDialog, nullptr);
  dialog->CreateSink(other, nullptr);
  EXPECT_EQ(asDialog->m_pSink, nullptr);
  EXPECT_EQ(other->m_pSink, nullptr);
  EXPECT_TRUE(g_listsMade.empty());
  dialog->CreateSink(intervals, nullptr);
  ASSERT_NE(intervals->m_pSink, nullptr);
  ASSERT_EQ(g_listsMade.size(), 1u);
  // The creator is handed the dialog's own vector, not a copy, so the list edits what the dialog
  // holds.
  EXPECT_EQ(g_listsMade[0], &dialog->TimeIntervals());
  // An item that has a sink keeps it.
  CItemSink* made = intervals->m_pSink;
  // A second call must neither replace the sink nor run the creator again.
  dialog->CreateSink(intervals, nullptr);
  EXPECT_EQ(intervals->m_pSink, made);
  EXPECT_EQ(g_listsMade.size(), 1u);
  // Owned: it goes with its item.
  intervals->Destroy();
  // The dialog goes after the list item, because the creator was given a pointer into the dialog.
  dialog.reset();
}

TEST_F(HipsListsTest, DeviceTypeDialogCopiesTheSettingsIntervalsOverItsOwn) {
  cDeviceControlSettings settings;
  cDcAccessRule deviceType;
  dialog_->BindData(&settings, 0, 0);
  dialog_->BindNamedData("deviceType", &deviceType);
  CItemBase* child = dialog_->GetChild(2);  // the dialog's own item: its parent holds the data
  // The dialog's vector starts empty, shorter and longer than the 2 intervals in the settings, so
  // the copy has to grow it twice and shrink it once.
  for (const tDWORD own : {0u, 1u, 4u}) {
    SCOPED_TRACE(own);
    ASSERT_EQ(settings.TimeIntervals.Resize(2), quindle::kOk);
    CSettingsDcDeviceTypeDlg dialog(nullptr, nullptr);
    child->SetSink(&dialog, false);
    ASSERT_EQ(dialog.TimeIntervals().Resize(own), quindle::kOk);
    dialog.OnInitProps(child->GetProps());
    EXPECT_EQ(dialog.Settings(), &settings);
    EXPECT_EQ(dialog.EditedDeviceType(), &deviceType);
    EXPECT_EQ(dialog.TimeIntervals().Count(), 2u);
    // Different storage proves a real copy: editing in the dialog leaves the settings alone.
    EXPECT_NE(dialog.TimeIntervals().begin(), settings.TimeIntervals.begin());
    child->SetSink(nullptr, false);
  }
  // The bound objects are locals, while the dialog item lives on until the fixture is torn down.
  dialog_->BindData(nullptr, 0, 0);
  dialog_->BindNamedData("deviceType", nullptr);
}

TEST_F(HipsListsTest, DeviceTypeDialogOkWithoutAnEditedTypeAnswersAtOnce) {
  CSettingsDcDeviceTypeDlg::SetOkWriteBack([](CSettingsDcDeviceTypeDlg&) { ++g_writeBacks; });
  g_writeBacks = 0;
  CSettingsDcDeviceTypeDlg dialog(nullptr, nullptr);
  // Nothing has been bound yet, so there is no edited type: OK still answers true, and the hook
  // must stay uncalled.
  EXPECT_TRUE(dialog.OnOk());
  EXPECT_EQ(g_writeBacks, 0);

  cDcAccessRule deviceType;
  // Here the rule is the parent's main data instead of being bound under the name "deviceType",
  // and OK then writes back once.
  dialog_->BindData(&deviceType, 0, 0);
  CItemBase* child = dialog_->GetChild(2);
  child->SetSink(&dialog, false);
  dialog.OnInitProps(child->GetProps());
  EXPECT_TRUE(dialog.OnOk());
  EXPECT_EQ(g_writeBacks, 1);
  child->SetSink(nullptr, false);
  dialog_->BindData(nullptr, 0, 0);
}

// ---- The resource group tree ----

TEST_F(HipsListsTest, NewResourceIdsFollowTheLargestOfTheListsRange) {
  struct Case {
    const char* name;
    std::vector<tDWORD> ids;
    tDWORD expected;
  };
  // Only ids from 0x40000000 to 0x4FFFFFFF count. In the third case 0x50000009, 0x3FFFFFFF and
  // 0xC0000007 fall outside, which leaves 0x40000002 as the largest and 0x40000003 as the answer.
  const Case cases[] = {
      {"0x40000000 to 0x40000005", {0x40000000, 0x40000003, 0x40000005, 0x40000001}, 0x40000006},
      {"none in the range", {1, 2, 0x80000001}, 0x40000000},
      {"other top bits ignored", {0x40000002, 0x50000009, 0x3FFFFFFF, 0xC0000007}, 0x40000003},
      {"the top itself counts", {}, 0x40000008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cResource tree;
    // The top gets an id in the range only when the case lists none, so that it decides the result
    // there and stays out of it elsewhere.
    tree.Id = c.ids.empty() ? 0x40000007 : 1;
    // The ids nested two levels deep: every other one under the one before.
    cResource* parent = &tree;
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      ASSERT_EQ(parent->Children.Resize(parent->Children.Count() + 1), quindle::kOk);
      cResource& added = parent->Children.begin()[parent->Children.Count() - 1];
      added.Id = c.ids[i];
      // With four ids, the second and third go under the first and the fourth under the third.
      // Once the parent moves on, the vector holding it is not resized again, so the pointer stays
      // valid.
      if (i % 2 == 0) parent = &added;
    }
    EXPECT_EQ(CResourceGroupList::NewResourceId(tree), c.expected);
  }
}

// Puts a group list over a small resource tree and brings it to the state where rows can be
// focused and handlers called.
class ResourceGroupTest : public HipsListsTest {
 protected:
  void SetUp() override {
    HipsListsTest::SetUp();
    // Stands in for the script's childs(Children) expression: it answers with a reference to the
    // current resource's own children, so the list can open the tree level by level.
    ornwick::test::SetCompiledValueExpression(gui_, "Children", [](void* current, cNodeValue& value) {
      value.SetDataRef({&static_cast<cResource*>(current)->Children, cResource::kSerId, 0});
      return true;
    });
    // The root group 1, groups 0x40000001 (with the resource 0x40000003) and 0x40000002.
    ASSERT_EQ(product::SerObjCell::Create(top_, cResource::kSerId), quindle::kOk);
    Top().Id = 1;
    ASSERT_EQ(Top().Children.Resize(2), quindle::kOk);
    Child(0).Id = 0x40000001;
    Child(0).ParentId = 1;
    Child(0).KindFlags = 0x400;
    Child(1).Id = 0x40000002;
    Child(1).ParentId = 1;
    ASSERT_EQ(Child(0).Children.Resize(1), quindle::kOk);
    cResource& resource = Child(0).Children.begin()[0];
    resource.Id = 0x40000003;
    resource.ParentId = 0x40000001;
    ASSERT_EQ(resource.Description.Create(cResource::kSerId), quindle::kOk);  // content: no group
    // The settings are bound before OnInitProps, since the sink picks them up from the item's
    // parent at that point.
    dialog_->BindData(&hips_, 0, 0);
    list_->SetSink(groups_.get(), false);
    groups_->OnInitProps(list_->GetProps());
    groups_->OnInit();
    groups_->OnInited();
    ASSERT_TRUE(groups_->OnSetType(cResource::kSerId));
    cNodeValue value;
    value.SetObject(top_);
    ASSERT_TRUE(groups_->OnSetValue(value));
  }
  void TearDown() override {
    dialog_->BindData(nullptr, 0, 0);
    groups_.reset();
    // The tree is freed after the group list that shows it.
    product::SerObjCell::Clear(top_);
    HipsListsTest::TearDown();
  }
  cResource& Top() { return *static_cast<cResource*>(top_); }
  cResource& Child(tDWORD i) { return Top().Children.begin()[i]; }
  // A path holds the child index at each level, starting from the top: {0} is the root group, {0,
  // 1} the second group and {0, 0, 0} the resource in the first group.
  void Focus(const std::vector<tDWORD>& path) {
    const CListRow row{ornwick::test::RowNodeAt(list_, path), 0};
    ASSERT_NE(row.node, nullptr);
    list_->SelectRow(&row);
  }

  cHipsSettings hips_;
  cSerializable* top_ = nullptr;
  std::unique_ptr<CResourceGroupList> groups_ = std::make_unique<CResourceGroupList>();
};

// Events 0 and 1 take over the focused row. For a resource the current group is its parent, for a
// group it is the group itself.
TEST_F(ResourceGroupTest, TheFocusedResourceMakesItsGroupCurrent) {
  EXPECT_EQ(groups_->HipsSettings(), &hips_);
  Focus({0, 0, 0});  // the resource under the first group
  groups_->OnListMasterEvent(0, 0);
  EXPECT_EQ(groups_->ParentGroupId(), 0x40000001u);
  EXPECT_EQ(groups_->GroupResource(), &Child(0));
  EXPECT_EQ(groups_->ParentGroupFlags(), 0x400u);
  Focus({0, 1});  // a group itself
  groups_->OnListMasterEvent(1, 0);
  EXPECT_EQ(groups_->ParentGroupId(), 0x40000002u);
  Focus({0, 0});
  groups_->OnListMasterEvent(2, 0);  // other events leave it
  EXPECT_EQ(groups_->ParentGroupId(), 0x40000002u);
}

TEST_F(ResourceGroupTest, AnAddedResourceGetsANewIdAndTheCurrentGroup) {
  struct Case {
    std::vector<tDWORD> focus;
    tDWORD parent;
    tDWORD flags;
  };
  // The first group carries 0x400 itself: its new resource gets none.
  for (const Case& c : {Case{{0, 1}, 0x40000002, 0x421}, Case{{0, 0, 0}, 0x40000001, 0x21}}) {
    Focus(c.focus);
    groups_->OnListMasterEvent(0, 0);
    cResource resource;
    resource.KindFlags = 0x21;
    EXPECT_FALSE(groups_->OnPostOperateItem(CListRow{}, 0, &resource));
    // The largest id in the tree is 0x40000003, so the next is 0x40000004. Both rounds get the
    // same one because the new resource is never put into the tree.
    EXPECT_EQ(resource.Id, 0x40000004u);
    EXPECT_EQ(resource.ParentId, c.parent);
    // Under the second group 0x21 gains 0x400 and becomes 0x421; under the first it stays 0x21.
    EXPECT_EQ(resource.KindFlags, c.flags);
    // Other operations go straight to the base.
    cResource edited;
    groups_->OnPostOperateItem(CListRow{}, 1, &edited);
    EXPECT_EQ(edited.Id, 0u);
  }
  // Without a current row nothing is given.
  const CListRow none{};
  list_->SetCurrentRow(&none, 0, 1);
  cResource resource;
  groups_->OnPostOperateItem(CListRow{}, 0, &resource);
  EXPECT_EQ(resource.Id, 0u);
}

TEST_F(ResourceGroupTest, InsertedResourcesGoUnderAGroup) {
  cResource resource;
  resource.Id = 0x40000009;
  const CListRow secondGroup{ornwick::test::RowNodeAt(list_, {0, 1}), 0};
  const CListRow entry{ornwick::test::RowNodeAt(list_, {0, 0, 0}), 0};
  // Nothing current yet: a row that is no group has no group to go to.
  EXPECT_FALSE(groups_->InsertItem(entry, &resource));
  // A group row takes it directly.
  ASSERT_TRUE(groups_->InsertItem(secondGroup, &resource));
  EXPECT_EQ(Child(1).Children.Count(), 1u);
  // An entry row: into the current group, its parent.
  Focus({0, 0, 0});
  groups_->OnListMasterEvent(0, 0);
  // The row is looked up afresh instead of reusing the node found before the insert above.
  const CListRow entryAgain{ornwick::test::RowNodeAt(list_, {0, 0, 0}), 0};
  ASSERT_TRUE(groups_->InsertItem(entryAgain, &resource));
  // The group held one resource from SetUp, so the insert makes two.
  EXPECT_EQ(Child(0).Children.Count(), 2u);
  // A row inside a node is refused.
  EXPECT_FALSE(groups_->InsertItem(CListRow{secondGroup.node, 1}, &resource));
}

}  // namespace
}  // namespace product::ui
