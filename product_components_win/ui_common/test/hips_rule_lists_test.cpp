// The HIPS rule views: the access one group gets to each resource, the groups of one resource, and
// an application's firewall rules with their computed rows.
#include <ui_common/hips_lists.h>

#include <gui_runtime/loader_tracer.h>

#include <product/common/hips_settings.h>
#include <product/common/settings_tree_helpers.h>

#include "app_group_fixture.h"
#include "support/test_services.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace product::ui::test {
namespace {

constexpr tDWORD kGroupA = 0x80000002u;
constexpr tDWORD kGroupB = 0x80000010u;
constexpr tDWORD kApp = 5;
constexpr tDWORD kResRoot = 1;
constexpr tDWORD kRes10 = 10;
constexpr tDWORD kRes11 = 11;

// HIPS settings with the groups root > A > B > application 5 and the resources 1 > 10 > 11, the
// resource tree shown by the list, and the plug-in's tracer captured.
class HipsRuleListsTest : public AppGroupFixture {
 protected:
  // The tracer is installed before any list exists, so what a list traces from its first call on
  // is captured.
  void SetUp() override {
    AppGroupFixture::SetUp();
    plugin::InstallLoaderTracer(&tracer_);
    cApplication& groups = hips_->Groups;
    // A root names itself as its parent, and the two resource roots below are set up the same way.
    groups.Id = groups.ParentId = hips::kGroupRootId;
    AddGroup(groups, kGroupA, hips::kGroupRootId);
    AddGroup(*hips::FindHipsGroupById(groups, kGroupA), kGroupB, kGroupA);
    AddGroup(*hips::FindHipsGroupById(groups, kGroupB), kApp, kGroupB);
    ASSERT_EQ(resources_.Create(), quindle::kOk);
    // Rows come from resources_ while the settings keep their own tree. Both are built with the
    // same ids, so the id of a shown row names the same resource in the settings.
    for (cResource* tree : {&hips_->Resources, resources_.Get()}) {
      tree->Id = tree->ParentId = kResRoot;
      AddResource(*tree, kRes10, kResRoot, u"files");
      AddResource(*tree, kRes11, kRes10, u"documents");
    }
  }
  // The plug-in was given a pointer to a member of this fixture, so it has to let go of the tracer
  // before the fixture is destroyed.
  void TearDown() override {
    plugin::InstallLoaderTracer(nullptr);
    resources_.Clear();
    AppGroupFixture::TearDown();
  }

  static void AddGroup(cApplication& parent, tDWORD id, tDWORD parentId) {
    cApplication* const node = parent.Children.Add();
    node->Id = id;
    node->ParentId = parentId;
  }
  // Parents have to be added before their children: with no node for parentId nothing is added and
  // the result is null. The node is looked up again after relinking, so the returned pointer
  // reflects the finished tree.
  static cResource* AddResource(cResource& tree, tDWORD id, tDWORD parentId, const char16_t* name) {
    cResource* const parent = hips::FindResourceNodeById(tree, parentId);
    cResource* const node = parent != nullptr ? parent->Children.Add() : nullptr;
    if (node == nullptr) return nullptr;
    node->Id = id;
    node->ParentId = parentId;
    node->Name = name;
    hips::BaseNode<cResource>::RelinkChildren(tree);
    return hips::FindResourceNodeById(tree, id);
  }
  // The rule is appended first and numbered afterwards, so NextRuleId already sees the new entry
  // among the rules. Rules are in force unless a caller says otherwise, because the lookups tested
  // here pass over the others.
  CHipsRuleItem& AddRule(tDWORD group, tDWORD resource, tDWORD access, tDWORD flags = hips::kRuleInForce,
                         tDWORD kind = 0) {
    CHipsRuleItem* const rule = hips_->Rules.Add();
    rule->RuleId = hips::NextRuleId(hips_->Rules);
    rule->Flags = flags;
    rule->Kind = kind;
    rule->AppGroupId = group;
    rule->ResourceId = resource;
    rule->AccessRights = access;
    return *rule;
  }
  // The resource tree on the list, the root's row shown.
  void ShowResources(CSerTreeView& sink) {
    // The steps of the GUI library are played by hand in its order: bind the sink, initialise it,
    // announce the element type, then hand over the object.
    list_->SetSink(&sink, false);
    sink.OnInit();
    ASSERT_TRUE(sink.OnSetType(cResource::kSerId));
    cNodeValue value;
    value.SetObject(resources_.Get());
    ASSERT_TRUE(sink.OnSetValue(value));
  }
  // The tests read three levels: 300 for failures, 700 for steps and 800 for details. Texts keep
  // the order in which they were traced.
  std::vector<std::string> TracedAt(std::uint32_t level) const {
    std::vector<std::string> texts;
    for (const auto& line : tracer_.Lines())
      if (line.level == level) texts.push_back(line.text);
    return texts;
  }

  uvo::test::CapturingTracer tracer_;
  cSerObj<cResource> resources_;
  // A path of one index, the first top-level row. GetTreeData takes it as a word holding the
  // address, together with the number of indices, 1.
  const CSerTreeView::tPath rootRow_{0};
};

// An access value is read as four fields of four bits, where 8 in a field marks it as inherited.
// Each case asks for application 5 on resource 11 and compares all four fields at once.
TEST_F(HipsRuleListsTest, VirtualRuleMergesTheExplicitRuleOverWhatTheGroupsGive) {
  struct Case {
    const char* what;
    std::vector<CHipsRuleItem> rules;  // group, resource, access, flags as AppGroupId, ResourceId ...
    tDWORD expected;
  };
  const auto rule = [](tDWORD group, tDWORD resource, tDWORD access, tDWORD flags = 1) {
    CHipsRuleItem item;
    item.AppGroupId = group;
    item.ResourceId = resource;
    item.AccessRights = access;
    item.Flags = flags;
    return item;
  };
  // In the third case 0x8013 has the mark only in its top field. Group A's 0x4777 supplies 4
  // there, giving 8 | 4 = C, while 0, 1 and 3 stay, hence 0xC013. In the last case the rule sits
  // on resource 10, so every field reaches resource 11 as inherited: 0x1111 | 0x8888 = 0x9999.
  // With nothing to inherit, the bare marks 0x8888 remain.
  const Case cases[] = {
      {"no rule in force anywhere", {}, 0x8888},
      {"an explicit rule without inherit bits, the ancestors not asked",
       {rule(kApp, kRes11, 0x0123), rule(kGroupA, kRes11, 0x0777)},
       0x0123},
      {"an explicit field 3 inherited from group A", {rule(kApp, kRes11, 0x8013), rule(kGroupA, kRes11, 0x4777)}, 0xC013},
      {"a rule not in force counts as absent", {rule(kApp, kRes11, 0x0123, 0)}, 0x8888},
      {"the parent resource's rule of the group itself, marked inherited", {rule(kApp, kRes10, 0x1111)}, 0x9999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The settings are shared by all cases, so the rules of the previous one have to go first.
    hips_->Rules.Clear();
    for (const CHipsRuleItem& r : c.rules) AddRule(r.AppGroupId, r.ResourceId, r.AccessRights, r.Flags);
    CResRuleList list(kApp);
    ShowResources(list);
    CHipsRuleItem virtualRule;
    // The rule is asked for directly, so resource 11 needs no row of its own on the list.
    list.GetVirtualRule(kApp, kRes11, virtualRule);
    EXPECT_EQ(virtualRule.AccessRights, c.expected);
    EXPECT_EQ(virtualRule.AppGroupId, kApp);
    EXPECT_EQ(virtualRule.ResourceId, kRes11);
    // The list control still points at the local sink, which ends with this pass of the loop, so
    // it is detached first.
    list_->SetSink(nullptr, false);
  }
}

// GetTreeData does more than return the node: it computes the row's rule, copies it for the
// controls and traces both steps.
TEST_F(HipsRuleListsTest, TreeDataFillsRuleAndEditRuleAndTracesInLowerCaseHex) {
  // The id is replaced by one with a hex letter, so the trace shows both the case of the digits
  // and the missing prefix. The fields a, b and c of 0x0abc carry the inherit bit, but no other
  // rule exists, so the value comes out unchanged.
  AddRule(kApp, kResRoot, 0x0abc).RuleId = 0x4000002a;
  CResRuleList list(kApp);
  ShowResources(list);
  auto* node = static_cast<cResource*>(list.GetTreeData(reinterpret_cast<CItemSink::tWord>(&rootRow_), 1));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Id, kResRoot);
  EXPECT_EQ(list.Rule().RuleId, 0x4000002au);
  EXPECT_EQ(list.Rule().AccessRights, 0x0abcu);
  EXPECT_EQ(list.EditedRule().AccessRights, 0x0abcu);
  const std::string expected =
      "CResRuleList::TraceHipsRuleItem hipsRuleItem.m_RuleId = 4000002a hipsRuleItem.m_RuleState = 1"
      " hipsRuleItem.m_RuleTypeId = 0 hipsRuleItem.m_AppIdEx = 5 hipsRuleItem.m_ResIdEx = 1"
      " hipsRuleItem.m_ResIdEx2 = 0 hipsRuleItem.m_AccessFlag = abc";
  const std::vector<std::string> details = TracedAt(800);
  EXPECT_NE(std::find(details.begin(), details.end(), expected), details.end());
  EXPECT_NE(std::find(details.begin(), details.end(), "CResRuleList::GetVirtualRule overriden access flag = abc"),
            details.end());
  const std::vector<std::string> steps = TracedAt(700);
  EXPECT_NE(std::find(steps.begin(), steps.end(), "CResRuleList::GetVirtualRule appId = 5 resId = 1"), steps.end());

  // While a cell is edited the controls' copy stays.
  hips_->Rules[0].AccessRights = 0x0111;
  ornwick::test::SetEditing(list_, true);
  ASSERT_NE(list.GetTreeData(reinterpret_cast<CItemSink::tWord>(&rootRow_), 1), nullptr);
  EXPECT_EQ(list.Rule().AccessRights, 0x0111u);
  EXPECT_EQ(list.EditedRule().AccessRights, 0x0abcu);
  list_->SetSink(nullptr, false);
}

// Group 0x12345 is not in the tree, so no rule can be computed for the row and GetTreeData returns
// null.
TEST_F(HipsRuleListsTest, AnUnknownGroupGivesNoRowAndOneTraceAndTheListGoesOn) {
  CResRuleList list(0x12345);
  ShowResources(list);
  EXPECT_EQ(list.GetTreeData(reinterpret_cast<CItemSink::tWord>(&rootRow_), 1), nullptr);
  const std::vector<std::string> failures = TracedAt(300);
  // Exactly one line is expected for binding and the row request together, so a failure must not
  // be traced once per step.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind("gui\t", 0), 0u) << failures[0];
  // A known group gives its row.
  CResRuleList known(kApp);
  ShowResources(known);
  EXPECT_NE(known.GetTreeData(reinterpret_cast<CItemSink::tWord>(&rootRow_), 1), nullptr);
  list_->SetSink(nullptr, false);
}

// OnChangingData returns true in both modes, so its result does not tell whether anything was
// stored; the rules themselves have to be checked.
TEST_F(HipsRuleListsTest, AnEditIsStoredAndMarkedOnlyInEditMode) {
  AddRule(kGroupA, kRes10, 0x0777);
  CResRuleList list(kApp);
  ShowResources(list);
  // The edit is written straight into the controls' copy, as the cell controls would do, and names
  // its own group and resource.
  CHipsRuleItem& edit = list.EditableRule();
  edit.AppGroupId = kApp;
  edit.ResourceId = kRes11;
  edit.AccessRights = 0x8881;
  edit.Flags = hips::kRuleInForce;

  EXPECT_TRUE(list.OnChangingData(list_));
  EXPECT_EQ(hips::FindActiveRule(hips_->Rules, kApp, kRes11), nullptr);

  ornwick::test::SetEditing(list_, true);
  EXPECT_TRUE(list.OnChangingData(list_));
  const CHipsRuleItem* stored = hips::FindActiveRule(hips_->Rules, kApp, kRes11);
  ASSERT_NE(stored, nullptr);
  // In 0x8881 the lowest field is the one set explicitly, and the other three carry the inherit
  // bit, so the check is limited to that field.
  EXPECT_EQ(stored->AccessRights & 0xF, 0x1u);
  EXPECT_EQ(stored->Flags & hips::kRuleChanged, hips::kRuleChanged);
  // The controls' copy gets the changed mark too, not just the stored rule.
  EXPECT_EQ(list.EditedRule().Flags & hips::kRuleChanged, hips::kRuleChanged);
  list_->SetSink(nullptr, false);
}

// Here the list shows groups and its fixed subject is a resource, the reverse of CResRuleList.
// Without a subject there is nothing to compute a row for.
TEST_F(HipsRuleListsTest, GroupsOfAResourceAppearOnlyOnceTheResourceIsSet) {
  // The nested groups of the set-up give way to six groups directly below the root.
  hips_->Groups.Children.Clear();
  for (tDWORD id = 0x80000002u; id <= 0x80000007u; ++id) AddGroup(hips_->Groups, id, hips::kGroupRootId);
  AddRule(hips::kGroupRootId, kRes11, 0x0333);
  CAppGroupResource list;
  Attach(list);
  EXPECT_EQ(list.GetTreeData(reinterpret_cast<CItemSink::tWord>(&rootRow_), 1), nullptr);

  // A decimal text: its low 32 bits.
  auto* argument = new tgbgui::test::TestNode(cNodeValue("4294967307"));
  cNode* args[] = {argument};
  cNode* const setter = list.CreateOperator("set_resource_id", args, nullptr);
  ASSERT_NE(setter, nullptr);
  cNodeValue result(u"before");
  cNodeContext context{};
  setter->Exec(result, &context, true);
  setter->Destroy();
  EXPECT_EQ(list.SubjectId(), kRes11);
  auto* node = static_cast<cApplication*>(list.GetTreeData(reinterpret_cast<CItemSink::tWord>(&rootRow_), 1));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Id, hips::kGroupRootId);
  // The rule belongs to the root group and has no inherit bits, so 0x0333 arrives unchanged in
  // both copies.
  EXPECT_EQ(list.Rule().AccessRights, 0x0333u);
  EXPECT_EQ(list.EditedRule().AccessRights, 0x0333u);
  list_->SetSink(nullptr, false);
}

// ---- The firewall rules of an application ----

class AppFwRuleListTest : public HipsRuleListsTest {
 protected:
  // Group A and group B each give a rule of a different kind, so a row shows which one it came
  // from. The root's rule on resource 10 is there to prove that it gives no row.
  void SetUp() override {
    HipsRuleListsTest::SetUp();
    AddRule(kGroupA, kRes10, 0x0111, hips::kRuleInForce, 2);
    AddRule(kGroupB, kRes11, 0x0222, hips::kRuleInForce, 3);
    AddRule(hips::kGroupRootId, kRes10, 0x0333);
  }
  // The networks are the children of resource 30, while their rows carry resource 20 and keep the
  // network's id in Value. Group A's rule on 30 is what networks 31 to 33 inherit.
  void AddNetworks() {
    AddResource(hips_->Resources, 20, kResRoot, u"Any network activity");
    AddResource(hips_->Resources, 30, kResRoot, u"QNNetwork");
    for (tDWORD id : {31u, 32u, 33u}) ASSERT_NE(AddResource(hips_->Resources, id, 30, u"network"), nullptr);
    AddRule(kGroupA, 30, 0x0444);
  }
  void Bind(CAppFwRuleList& list) {
    list_->SetSink(&list, false);
    list.OnCreate();
    cNodeValue value;
    // The value refers to bound_ instead of copying it, so the vector is a fixture member and
    // outlives the lists the tests create.
    value.SetDataRef({&bound_, CHipsRuleItem::kSerId, 0});
    ASSERT_TRUE(list.OnSetValue(value));
  }
  struct Row {
    tDWORD kind, app, resource, second, access;
    bool operator==(const Row&) const = default;
  };
  static std::vector<Row> Rows(CAppFwRuleList& list) {
    std::vector<Row> rows;
    // The field called second holds the rule's Value, which is the network id in network rows and
    // 0 in inherited ones.
    for (const CHipsRuleItem& r : list.ExtraRules()) rows.push_back({r.Kind, r.AppGroupId, r.ResourceId, r.Value, r.AccessRights});
    return rows;
  }

  // Stays empty in these tests, so the rows counted on the list are the computed ones.
  cVector<CHipsRuleItem> bound_;
};

TEST_F(AppFwRuleListTest, InheritedRowsComeFromEachGroupBelowTheRootAndDoNotPileUp) {
  CAppFwRuleList list(kApp);
  Bind(list);
  // The nearest group comes first, B before A. Each row keeps the kind of its source rule but
  // names the application, and the lowest field gets the inherit bit: 0x0222 becomes 0x022A and
  // 0x0111 becomes 0x0119.
  const std::vector<Row> expected = {{3, kApp, kRes11, 0, 0x022A}, {2, kApp, kRes10, 0, 0x0119}};
  EXPECT_EQ(Rows(list), expected);
  cNodeValue value;
  value.SetDataRef({&bound_, CHipsRuleItem::kSerId, 0});
  // Setting the value again rebuilds the computed rows; if the old ones were not dropped first,
  // there would be four.
  ASSERT_TRUE(list.OnSetValue(value));
  EXPECT_EQ(Rows(list), expected);
  EXPECT_EQ(list.GetItemCount(), 2u);
  list_->SetSink(nullptr, false);
}

TEST_F(AppFwRuleListTest, EachNetworkGivesARowPerApplication) {
  AddNetworks();
  struct Case {
    tDWORD listApp;
    tDWORD kind;
    std::size_t inherited;
  };
  // For application 5 the three inherited rows are group A's rules on 10 and 30 and group B's on
  // 11. A list for application 0 has no groups to inherit from and starts with the network rows.
  for (const Case& c : {Case{kApp, CAppFwRuleList::kKindAppNetwork, 3}, Case{0, CAppFwRuleList::kKindAllAppsNetwork, 0}}) {
    SCOPED_TRACE(c.listApp);
    CAppFwRuleList list(c.listApp);
    Bind(list);
    const std::vector<Row> rows = Rows(list);
    ASSERT_EQ(rows.size(), c.inherited + 3);
    for (std::size_t i = 0; i < 3; ++i) {
      // No rule names networks 31 to 33, so access comes from group A's rule on their parent 30:
      // 0x8888 | 0x0444 = 0x8CCC. The row names application 5 in both cases, even when the list
      // itself was made for 0.
      EXPECT_EQ(rows[c.inherited + i], (Row{c.kind, kApp, 20, 31 + static_cast<tDWORD>(i), 0x8888 | 0x0444}));
    }
    // A second rebuild gives the same rows.
    cNodeValue value;
    value.SetDataRef({&bound_, CHipsRuleItem::kSerId, 0});
    ASSERT_TRUE(list.OnSetValue(value));
    EXPECT_EQ(Rows(list), rows);
    list_->SetSink(nullptr, false);
  }
}

TEST_F(AppFwRuleListTest, AnEditedNetworkRowIsStoredAndMarkedChanged) {
  AddNetworks();
  CAppFwRuleList list(kApp);
  Bind(list);
  list_->ReloadRows();
  // Rows: three inherited, then networks 31, 32, 33; the list counts rows from 1.
  const CListRow row{list_->GetRootRowNode(), 5};
  list_->SelectRow(&row);
  auto* const network = static_cast<CHipsRuleItem*>(list.GetItem(4));
  ASSERT_NE(network, nullptr);
  ASSERT_EQ(network->Value, 32u);
  // The edit goes into the computed row itself. It has to survive the first OnChangingData, which
  // stores nothing, for the second call to store it.
  network->AccessRights = 0x8881;
  EXPECT_TRUE(list.OnChangingData(list_));
  EXPECT_EQ(hips::FindActiveRule(hips_->Rules, kApp, 32), nullptr);  // not in edit mode
  ornwick::test::SetEditing(list_, true);
  EXPECT_TRUE(list.OnChangingData(list_));
  // The rule is stored under the network's own id, 32, and not under resource 20 that the row
  // shows.
  const CHipsRuleItem* stored = hips::FindActiveRule(hips_->Rules, kApp, 32);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->AccessRights & 0xF, 0x1u);
  EXPECT_EQ(stored->Flags & hips::kRuleChanged, hips::kRuleChanged);
  list_->SetSink(nullptr, false);
}

}  // namespace
}  // namespace product::ui::test
