// The policy editor's group lists: sub-group ids, applications from the server's list into the
// trust groups, protected built-in groups, the HIPS rules of deleted nodes, and the HIPS database
// merge operator.
#include <plugin/adm_app_group_lists.h>

#include <plugin/profile_adm.h>
#include <plugin/root_sink_adm.h>

#include <gui_runtime/task_manager_object.h>
#include <ui_common/profile_operators.h>

#include <ornwick/test_api.h>
#include <product/common/app_control_records.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include "app_group_fixture.h"
#include "test_nodes.h"
#include "traced_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using product::ui::test::AppGroupFixture;
using tgbgui::test::TestNode;

// The tests tell three ranges of ids apart: built-in groups from 0x80000001, sub-groups from
// 0xC0000000, and applications with small numbers such as 10.
constexpr tDWORD kRoot = 0x80000001u;
constexpr tDWORD kTrusted = 0x80000003u;
constexpr tDWORD kRestrictedLow = 0x80000005u;
constexpr tDWORD kRestrictedHigh = 0x80000006u;
constexpr tDWORD kUntrusted = 0x80000007u;

// Drives the group list sink over the application tree of the base fixture. Tests build the tree
// with Add, create the sink with MakeList, and then select the group an operation should work on.
class AdmAppGroupListsTest : public AppGroupFixture {
 protected:
  void SetUp() override {
    AppGroupFixture::SetUp();
    // Stands for a dialog the user accepted; a node with the value 0 stands for a refused one.
    accept_ = std::make_unique<TestNode>(cNodeValue(tDWORD{1}));
  }
  void TearDown() override {
    // The list must let go of the sink before groups_ frees it, and the base fixture goes last
    // because list_ is its own.
    list_->SetSink(nullptr, false);
    groups_.reset();
    accept_.reset();
    AppGroupFixture::TearDown();
  }
  CAdmAppGroupRuleList& MakeList() {
    // Detaches the old sink first, since the assignment below frees it. Tests with several cases
    // call this once for each case, after they have reset the tree.
    list_->SetSink(nullptr, false);
    groups_ = std::make_unique<CAdmAppGroupRuleList>();
    Attach(*groups_);
    return *groups_;
  }

  std::unique_ptr<CAdmAppGroupRuleList> groups_;
  std::unique_ptr<TestNode> accept_;
};

// ---- Sub-groups ----

TEST_F(AdmAppGroupListsTest, SubGroupsTakeTheNextFreeIdBelowTheSelectedGroup) {
  struct Case {
    const char* what;
    std::vector<tDWORD> present;  // sub-groups of the trusted group before
    tDWORD selected;
    std::vector<tDWORD> added;  // ids of the groups two adds give, in order
  };
  const Case cases[] = {
      {"built-in groups only", {}, kTrusted, {0xC0000000u, 0xC0000001u}},
      {"after 0xC0000005", {0xC0000005u}, kRestrictedLow, {0xC0000006u, 0xC0000007u}},
      {"below a sub-group", {0xC0000000u}, 0xC0000000u, {0xC0000001u, 0xC0000002u}},
      {"an application selected", {}, 10, {}},
      {"the group root selected", {}, kRoot, {0xC0000000u, 0xC0000001u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetTree();
    for (const tDWORD id : c.present) Add(id, kTrusted);
    Add(10, kTrusted, u"app");
    CAdmAppGroupRuleList& list = MakeList();
    // The selected group may already have children, as the root has the built-in groups. They are
    // noted here so that they can be cut off the front later, leaving the new ones.
    const std::vector<tDWORD> before = ChildIds(c.selected);
    // A new row becomes the selected one: each add selects the group again.
    for (int i = 0; i < 2; ++i) {
      Select(c.selected);
      list.AddAdmItem(nullptr, accept_.get());
    }
    std::vector<tDWORD> added = ChildIds(c.selected);
    // The smaller of the two sizes keeps the erase within the vector even if there are fewer
    // children than before.
    added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(std::min(before.size(), added.size())));
    EXPECT_EQ(added, c.added);
    for (const tDWORD id : c.added) {
      const cApplication* group = Find(id);
      ASSERT_NE(group, nullptr);
      EXPECT_EQ(group->ParentId, c.selected);
      EXPECT_TRUE(group->IsMarked());
    }
  }
}

TEST_F(AdmAppGroupListsTest, RefusedDialogAddsNoSubGroup) {
  CAdmAppGroupRuleList& list = MakeList();
  Select(kTrusted);
  TestNode refuse(cNodeValue(tDWORD{0}));
  // A refused dialog is reported as a negative result, and the tree stays as it was.
  EXPECT_LT(list.AddAdmItem(nullptr, &refuse), 0);
  EXPECT_TRUE(ChildIds(kTrusted).empty());
}

TEST_F(AdmAppGroupListsTest, AddAdmItemOperatorRunsTheDialogItHolds) {
  CAdmAppGroupRuleList& list = MakeList();
  Select(kUntrusted);
  // The dialog node goes to the operator, which clears the slot to show that it now owns it.
  // Destroying the operator is then enough.
  cNode* args[1] = {new TestNode(cNodeValue(tDWORD{1}))};
  cNode* node = list.CreateOperator("addAdmItem", args, nullptr);
  ASSERT_NE(dynamic_cast<CAdmAppGroupRuleList::cNodeAddAdmItemOp*>(node), nullptr);
  EXPECT_EQ(args[0], nullptr);  // taken over
  cNodeValue result("kept");
  cNodeContext context;
  context.item = list_;
  // Without the execute flag the dialog is not run, yet the result is still emptied.
  node->Exec(result, &context, false);
  EXPECT_TRUE(ChildIds(kUntrusted).empty());
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
  node->Exec(result, &context, true);
  EXPECT_EQ(ChildIds(kUntrusted), std::vector<tDWORD>{0xC0000000u});
  node->Destroy();
  // Other names are the group tree's.
  EXPECT_EQ(list.CreateOperator("addAdmitem", nullptr, nullptr), nullptr);
}

// ---- Applications from the server's list ----

struct Entry {
  const char16_t* name;
  std::int32_t code;
  std::uint64_t hash;
  // An entry with picked false is in the dialog's record but must not reach the tree.
  bool picked = true;
};

// The dialog: fills the record with the entries and remembers the target code it was given.
class PickApplications final : public cNode {
 public:
  explicit PickApplications(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool) override {
    // The list passes its record through the context, so the entries added here are what AddItem
    // finds once the dialog has returned.
    auto* record = static_cast<cQvApplications*>(context->data);
    targetSeen = record->TargetCode;
    for (const Entry& entry : entries_) {
      cQvAppInfo* info = record->Applications.Add();
      info->Picked = entry.picked ? 1 : 0;
      info->FileName = entry.name;
      info->Text2 = u"second";
      info->TrustGroup = entry.code;
      info->Module.FileId = entry.hash;
    }
    // True tells AddItem that the dialog was accepted.
    result.SetBool(true);
    return true;
  }
  // Zero is not among the targets the cases expect, so a dialog that was not run would be noticed.
  std::int32_t targetSeen = 0;

 private:
  std::vector<Entry> entries_;
};

// A selected built-in group, or the built-in group around a selected application, fixes the target
// for the picked entries, whatever codes they carry. Without such a group the target is -1 and the
// entry's own code decides: 0 is trusted, 1 low restricted, 3 untrusted, and the unknown 7 falls
// back to untrusted.
TEST_F(AdmAppGroupListsTest, ApplicationsLandInTheTrustGroupOfTheSelection) {
  struct Case {
    const char* what;
    tDWORD selected;  // 0: none
    std::int32_t target;
    std::vector<tDWORD> groups;  // where the entries of codes 0, 1, 3 and 7 land
  };
  const Case cases[] = {
      {"a built-in group", kRestrictedHigh, 2, {kRestrictedHigh, kRestrictedHigh, kRestrictedHigh, kRestrictedHigh}},
      {"an application", 10, 1, {kRestrictedLow, kRestrictedLow, kRestrictedLow, kRestrictedLow}},
      {"nothing", 0, -1, {kTrusted, kRestrictedLow, kUntrusted, kUntrusted}},
      {"a sub-group", 0xC0000000u, -1, {kTrusted, kRestrictedLow, kUntrusted, kUntrusted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetTree();
    Add(10, kRestrictedLow, u"ten");
    Add(0xC0000000u, kTrusted);
    CAdmAppGroupRuleList& list = MakeList();
    if (c.selected != 0) Select(c.selected);
    // The hashes 1 to 5 are distinct, so no entry is dropped as a duplicate. The last one is not
    // picked and must be missing afterwards.
    PickApplications dialog({{u"a.exe", 0, 1}, {u"b.exe", 1, 2}, {u"c.exe", 3, 3}, {u"d.exe", 7, 4}, {u"e.exe", 0, 5, false}});
    EXPECT_EQ(list.AddItem(nullptr, &dialog), quindle::kOk);
    EXPECT_EQ(dialog.targetSeen, c.target);
    const char16_t* const names[] = {u"a.exe", u"b.exe", u"c.exe", u"d.exe"};
    for (std::size_t i = 0; i < 4; ++i) {
      const cApplication* app = product::hips::FindTreeNodeByName(*tree_, names[i], false);
      ASSERT_NE(app, nullptr) << i;
      EXPECT_EQ(app->ParentId, c.groups[i]) << i;
      // The stored parent id and the actual place in the tree are checked separately, since they
      // could disagree.
      const cApplication* parent = app->Parent;
      ASSERT_NE(parent, nullptr) << i;
      EXPECT_EQ(parent->Id, c.groups[i]) << i;
      // Ids follow the largest application id, in entry order.
      EXPECT_EQ(app->Id, 11 + i) << i;
      // The largest application id was 10, so the four entries get 11 to 14. The sub-group's far
      // larger id does not count for this.
      EXPECT_EQ(app->Hash(), i + 1) << i;
      EXPECT_TRUE(app->IsMarked());
      EXPECT_TRUE(app->Text2.Equals(u"second"));
    }
    EXPECT_EQ(product::hips::FindTreeNodeByName(*tree_, u"e.exe", false), nullptr);
  }
}

// An application is a duplicate when both name and hash agree. The first entry repeats the
// existing a.exe with 0xA and is dropped; the second has the same name but hash 0xB and is added.
TEST_F(AdmAppGroupListsTest, SameNameAndHashIsNotAddedTwice) {
  Add(10, kTrusted, u"a.exe", 0xA);
  CAdmAppGroupRuleList& list = MakeList();
  // Marks the place in the trace, so that only lines written by this AddItem are compared.
  const std::size_t traces = QuindleTestHooks()->TraceCount();
  PickApplications dialog({{u"a.exe", 0, 0xA}, {u"a.exe", 0, 0xB}, {u"z.exe", 2, 0}});
  ASSERT_EQ(list.AddItem(nullptr, &dialog), quindle::kOk);
  std::vector<std::uint64_t> trusted;
  for (const cApplication& app : Find(kTrusted)->Children) trusted.push_back(app.Hash());
  EXPECT_EQ(trusted, (std::vector<std::uint64_t>{0xA, 0xB}));
  // A zero hash is added all the same, with its trace.
  ASSERT_EQ(ChildIds(kRestrictedHigh).size(), 1u);
  EXPECT_EQ(Find(ChildIds(kRestrictedHigh)[0])->Hash(), 0u);
  const std::vector<tgbgui::test::TracedLine> lines = tgbgui::test::QuestionTracesSince(traces);
  // Exactly one line is expected, for z.exe, whose hash is zero. The other entries leave no trace
  // of this kind.
  EXPECT_EQ(lines, (std::vector<tgbgui::test::TracedLine>{{"?\tZero application hash provided", 300, true}}));
}

// ---- Deleting ----

TEST_F(AdmAppGroupListsTest, OnlyBuiltInGroupsAreProtectedFromDeletion) {
  Add(0xC0000000u, kTrusted);
  Add(20, kTrusted);
  CAdmAppGroupRuleList& list = MakeList();
  struct Case {
    tDWORD id;
    tDWORD operation;
    bool allowed;
  };
  for (const Case& c : {Case{kTrusted, 2, false}, Case{kRoot, 2, false}, Case{0xC0000000u, 2, true}, Case{20, 2, true},
                        Case{kTrusted, 1, true}, Case{kTrusted, 0, true}}) {
    EXPECT_EQ(list.CanOperateItem(RowOf(c.id), c.operation), c.allowed) << std::hex << c.id << " " << c.operation;
  }
  // A row that names no node is refused.
  EXPECT_FALSE(list.CanOperateItem(CListRow{}, 2));
}

// The tree is trusted, then 0xC0000000, which holds application 21 and the sub-group 0xC0000001
// with application 20. The rules refer to nodes inside and outside this branch in mixed order.
class AdmDeleteTest : public AdmAppGroupListsTest {
 protected:
  void SetUp() override {
    AdmAppGroupListsTest::SetUp();
    Add(0xC0000000u, kTrusted);
    Add(0xC0000001u, 0xC0000000u);
    Add(20, 0xC0000001u);
    Add(21, 0xC0000000u);
    for (const tDWORD group : {kTrusted, 0xC0000000u, 20u, kRestrictedLow, 0xC0000001u, 21u, kTrusted}) {
      CHipsRuleItem* rule = hips_->Rules.Add();
      rule->AppGroupId = group;
      // The count after adding serves as the id, so the rules are numbered 1 to 7 in the order of
      // the groups above.
      rule->RuleId = static_cast<tDWORD>(hips_->Rules.Count());
    }
  }
  std::vector<tDWORD> RuleIds() {
    std::vector<tDWORD> ids;
    for (const CHipsRuleItem& rule : hips_->Rules) ids.push_back(rule.RuleId);
    return ids;
  }
  // Deletion works on the selection, and MakeList must have run before, since groups_ is empty
  // until then.
  void Delete(tDWORD id) {
    Select(id);
    groups_->DeleteItems();
  }
};

TEST_F(AdmDeleteTest, DeletingAGroupDropsTheRulesOfItsWholeSubtreeInOrder) {
  MakeList();
  Delete(0xC0000000u);
  EXPECT_EQ(Find(0xC0000000u), nullptr);
  EXPECT_EQ(ChildIds(kTrusted), std::vector<tDWORD>{});
  // Rules 2, 3, 5 and 6 belong to the deleted group, application 20, the inner sub-group and
  // application 21. Those left keep their order.
  EXPECT_EQ(RuleIds(), (std::vector<tDWORD>{1, 4, 7}));
}

TEST_F(AdmDeleteTest, RulesStayWithANodeThatStays) {
  MakeList();
  // A built-in group is not deleted, and neither are its rules.
  Delete(kTrusted);
  // The rules may go only if the node has really gone, so both are checked after each attempt.
  EXPECT_NE(Find(kTrusted), nullptr);
  EXPECT_EQ(RuleIds(), (std::vector<tDWORD>{1, 2, 3, 4, 5, 6, 7}));
  // Nor when the confirmation is refused.
  ornwick::test::SetItemScript(groups_->ButtonItem(CListViewSink::kDelete), 10, [](void*) { return false; });
  Delete(0xC0000001u);
  EXPECT_NE(Find(0xC0000001u), nullptr);
  EXPECT_EQ(RuleIds(), (std::vector<tDWORD>{1, 2, 3, 4, 5, 6, 7}));
  ornwick::test::SetItemScript(groups_->ButtonItem(CListViewSink::kDelete), 10, [](void*) { return true; });
  Delete(0xC0000001u);
  EXPECT_EQ(Find(0xC0000001u), nullptr);
  // Deleting the inner sub-group takes its own rule 5 and rule 3 of application 20 below it. Rule
  // 2 of the outer group and rule 6 of its application 21 remain.
  EXPECT_EQ(RuleIds(), (std::vector<tDWORD>{1, 2, 4, 6, 7}));
}

// ---- The HIPS database merge ----

struct MergeCall {
  CProfileAdm* profile;
  cHipsSettings* settings;
};
// The merge hook is a plain function without a context argument, so its calls and its answer are
// kept in globals. SetUp clears the calls; a test sets the answer before it runs the operator.
std::vector<MergeCall> g_merges;
tERROR g_mergeAnswer = 0;

tERROR MergeDouble(CProfileAdm& profile, cHipsSettings& settings) {
  g_merges.push_back({&profile, &settings});
  return g_mergeAnswer;
}

// Puts the resource group list on the same list item. The store is created but left unbound, so
// each test decides whether the operator can find a profile.
class UpdateHipsDbTest : public AdmAppGroupListsTest {
 protected:
  void SetUp() override {
    AdmAppGroupListsTest::SetUp();
    g_merges.clear();
    store_ = std::make_unique<CProfileAdm>();
    list_->SetSink(&resources_, false);
    resources_.OnInited();
    // The later checks compare the settings given to the merge with hips_, so the sink must have
    // found that same object.
    ASSERT_EQ(resources_.HipsSettings(), hips_.Get());
  }
  void TearDown() override {
    // The hook belongs to the class and would otherwise stay set for later tests. The sink is
    // detached and the store unbound before either is destroyed.
    CQvResourceGroupList::SetHipsDbMerge(nullptr);
    list_->SetSink(nullptr, false);
    ornwick::test::BindFieldObject(dialog_, CProfileAdm::kSerId, nullptr);
    store_.reset();
    AdmAppGroupListsTest::TearDown();
  }
  // Runs "update_hips_db" once; the control loads it caused.
  std::size_t Run(bool get) {
    cNode* node = resources_.CreateOperator("update_hips_db", nullptr, nullptr);
    EXPECT_NE(dynamic_cast<CQvResourceGroupList::cNodeUpdateHipsFromDb*>(node), nullptr);
    if (node == nullptr) return 0;
    ornwick::test::ClearItemCalls();
    cNodeValue result("untouched");
    cNodeContext context;
    node->Exec(result, &context, get);
    std::string text;
    // The operator leaves its result alone, whether or not it merges.
    EXPECT_EQ(result.ToString(text), "untouched");
    node->Destroy();
    std::size_t loads = 0;
    for (const ornwick::test::ItemCall& call : ornwick::test::ItemCalls()) {
      // Counts only reloads of the controls of this list; other view updates do not matter here.
      if (call.op == "UpdateView" && call.item == list_ && call.first == product::ui::kLoadControls) ++loads;
    }
    return loads;
  }

  CQvResourceGroupList resources_;
  std::unique_ptr<CProfileAdm> store_;
};

TEST_F(UpdateHipsDbTest, MergeReloadsTheControlsOnlyOnSuccess) {
  ornwick::test::BindFieldObject(dialog_, CProfileAdm::kSerId, store_.get());
  // Until the update files helper fills the hook, the merge is not there.
  EXPECT_EQ(Run(true), 0u);
  CQvResourceGroupList::SetHipsDbMerge(&MergeDouble);
  struct Case {
    tERROR answer;
    std::size_t loads;
  };
  // Success means a result that is not negative, so 1 reloads the controls just as 0 does. The
  // last value has the top bit set and is a failure: the merge was called once, but nothing is
  // reloaded.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{static_cast<tERROR>(0x80000046u), 0}}) {
    g_merges.clear();
    g_mergeAnswer = c.answer;
    EXPECT_EQ(Run(true), c.loads) << std::hex << c.answer;
    ASSERT_EQ(g_merges.size(), 1u);
    EXPECT_EQ(g_merges[0].profile, store_.get());
    EXPECT_EQ(g_merges[0].settings, hips_.Get());
  }
  g_merges.clear();
  // With the flag off the merge itself is not called, even though hook and store are there.
  EXPECT_EQ(Run(false), 0u);
  EXPECT_TRUE(g_merges.empty());
}

TEST_F(UpdateHipsDbTest, NoProfileStoreNoMerge) {
  CQvResourceGroupList::SetHipsDbMerge(&MergeDouble);
  // The hook is set, but no store is bound to the dialog, so there is no profile to merge into and
  // the hook is not called.
  EXPECT_EQ(Run(true), 0u);
  EXPECT_TRUE(g_merges.empty());
  EXPECT_EQ(resources_.CreateOperator("update_hips_DB", nullptr, nullptr), nullptr);
}

// ---- Traffic statistics through the policy's task manager ----

struct StatisticsRequest {
  tDWORD kind = 0;
  tDWORD from = 0;
  tDWORD to = 0;
  int asked = 0;
};

// The task manager's answer to the aggregated-statistics message: the request's first statistics
// object gets the test's counter.
tERROR AnswerStatistics(void* context, hOBJECT, tDWORD, tDWORD, hOBJECT, void* buffer, tDWORD*) {
  auto& seen = *static_cast<StatisticsRequest*>(context);
  auto* request = static_cast<cBLAggStatistics*>(buffer);
  ++seen.asked;
  seen.kind = request->Kind;
  seen.from = request->WindowStart;
  seen.to = request->WindowEnd;
  if (request->Profiles.Count() != 1 || request->Profiles[0].Statistics.Count() != 1) return 0;
  cSerializable* answer = request->Profiles[0].Statistics[0].Get();
  // The object is cast without a further check below, so its type is confirmed first.
  if (answer == nullptr || !answer->IsBasedOn(cTrafficReportStatistics::kSerId)) return 0;
  static_cast<cTrafficReportStatistics*>(answer)->Traffic.Total.Counter1 = 77;
  return 0;
}

// The list asks through the global task manager and the product profile, both set up here by hand.
// The message handler then plays the task manager's part.
TEST_F(AdmAppGroupListsTest, FirewallModeAsksTheProductsTaskManagerForTrafficStatistics) {
  hOBJECT manager = nullptr;
  ASSERT_EQ(root_->CreateObjectQuick(&manager, quindle::kIidTaskManager, quindle::kPidTaskManager, 0), quindle::kOk);
  g_TaskManager = manager;
  auto store = std::make_unique<CProfileAdm>();
  product::ui::SetProductProfile(store.get());
  StatisticsRequest seen;
  QuindleTestHooks()->SetMessageHandler(0x57701BA6u, 0x37486D3Bu, &AnswerStatistics, &seen);
  const cNodeValue on("1");
  ornwick::test::SetPropertyValue(list_, "fwRules", on);
  CAdmAppGroupRuleList& list = MakeList();
  tDWORD before[2] = {};
  // The window depends on the current time, so it is worked out before and after the timer call.
  // The request has to match one of the two as a pair.
  CAppGroupRuleList::StatisticsWindow(std::time(nullptr), before[0], before[1]);
  list.OnTimer(4);
  tDWORD after[2] = {};
  CAppGroupRuleList::StatisticsWindow(std::time(nullptr), after[0], after[1]);
  EXPECT_EQ(seen.asked, 1);
  EXPECT_EQ(seen.kind, 3u);
  // The window of the moment asked (a month may turn meanwhile).
  EXPECT_TRUE((seen.from == before[0] && seen.to == before[1]) || (seen.from == after[0] && seen.to == after[1]));
  // The counter set by the handler has arrived in the list's own statistics, so the answer was
  // taken over and not just received.
  EXPECT_EQ(list.TrafficStatistics().Traffic.Total.Counter1, 77u);
  // Without the product profile nothing is asked.
  product::ui::SetProductProfile(nullptr);
  list.OnTimer(8);
  EXPECT_EQ(seen.asked, 1);
  // The handler holds a pointer to the local seen, so it is removed before the test returns. The
  // global is cleared before the manager object is closed.
  QuindleTestHooks()->SetMessageHandler(0x57701BA6u, 0x37486D3Bu, nullptr, nullptr);
  g_TaskManager = nullptr;
  store.reset();
  QlSystemOf(manager)->CloseObject();
}

// ---- The administration root sink's rows ----

TEST_F(AdmAppGroupListsTest, RootSinkRowsMakeTheAdministrationLists) {
  struct Case {
    const char* type;
    CRootSinkAdm::tSinkCreator expected;
  };
  for (const Case& c : {Case{"tree.AppGroups", &plugin::CreateAdmAppGroupRuleListSink},
                        Case{"tree.ResGroup", &plugin::CreateQvResourceGroupListSink}}) {
    const CRootSinkAdm::tSinkCreator had = CRootSinkAdm::SetSinkCreator(c.type, nullptr);
    EXPECT_EQ(had, c.expected) << c.type;
    CRootSinkAdm::SetSinkCreator(c.type, had);
  }
  // The creator hands over a new sink as a plain pointer, which the test deletes itself because no
  // list has taken it.
  CItemSink* groups = plugin::CreateAdmAppGroupRuleListSink(nullptr, nullptr, 0, 0);
  EXPECT_NE(dynamic_cast<CAdmAppGroupRuleList*>(groups), nullptr);
  delete groups;
  CItemSink* resources = plugin::CreateQvResourceGroupListSink(nullptr, nullptr, 0, 0);
  EXPECT_NE(dynamic_cast<CQvResourceGroupList*>(resources), nullptr);
  delete resources;
}

}  // namespace
