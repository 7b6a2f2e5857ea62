// The application group tree: moving applications between groups, the statistics timer and window,
// the inventory and reputation events, variables, and finding the row of a node.
#include <ui_common/app_group_list.h>

#include <ornwick/test_api.h>
#include <product/common/ser_obj.h>
#include <product/common/task_profile.h>
#include <tgbgui/node_value.h>

#include <gui_runtime/task_manager_object.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include <agent/information_provider_stand_ins.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include "app_group_fixture.h"
#include "gui_stub_double.h"
#include "test_nodes.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace product::ui {
namespace {

// The second and the fourth of the six built-in groups that ResetTree puts below the root. The
// trusted group is therefore child 1 of the root, which the row path in
// AddedRecordTakesItsParentRowsId counts on.
constexpr tDWORD kTrusted = 0x80000003u;
constexpr tDWORD kRestrictedLow = 0x80000005u;

class AppGroupListTest : public test::AppGroupFixture {
 protected:
  void TearDown() override {
    // The list item must let go of the sink before the sink is deleted, and the sink must be gone
    // before the base fixture clears the tree and the settings it shows.
    list_->SetSink(nullptr, false);
    list_sink_.reset();
    AppGroupFixture::TearDown();
  }
  CAppGroupRuleList& MakeList(const cNodeValue* fwRules = nullptr) {
    // The assignment below deletes the sink of an earlier call, so the item is detached from it
    // first. This lets a test call MakeList once for each case.
    list_->SetSink(nullptr, false);
    // Set before Attach, so the property is already there when the new sink's OnInit runs. Without
    // a value the item keeps whatever property it had.
    if (fwRules != nullptr) ornwick::test::SetPropertyValue(list_, "fwRules", *fwRules);
    list_sink_ = std::make_unique<CAppGroupRuleList>();
    Attach(*list_sink_);
    return *list_sink_;
  }
  // The item calls logged so far; clearing them would also forget the compiled expressions.
  static std::size_t Mark() { return ornwick::test::ItemCalls().size(); }
  // The control updates the list asked of its item since the mark, by direction.
  static std::vector<std::uintptr_t> ControlUpdates(std::size_t since) {
    std::vector<std::uintptr_t> directions;
    const std::vector<ornwick::test::ItemCall> calls = ornwick::test::ItemCalls();
    for (std::size_t i = since; i < calls.size(); ++i) {
      // For an UpdateView call the first logged argument is the direction, such as kSaveControls
      // or kLoadControls.
      if (calls[i].op == "UpdateView") directions.push_back(calls[i].first);
    }
    return directions;
  }

  // Runs the list's operator over the values; the result starts as "before".
  cNodeValue Run(CAppGroupRuleList& list, const char* name, std::initializer_list<cNodeValue> values,
                 bool execute = true) {
    // Room for three arguments; the slots not filled stay null, which the operator sees as missing
    // arguments.
    cNode* args[3] = {};
    std::size_t index = 0;
    for (const cNodeValue& value : values) args[index++] = new tgbgui::test::TestNode(value);
    std::unique_ptr<cNode> node(list.CreateOperator(name, args, nullptr));
    // Deletes the argument nodes CreateOperator left in the array. It relies on the operator
    // setting a slot to null when it takes the node over, as otherwise that node would be deleted
    // twice; deleting a null slot does nothing.
    for (cNode* left : args) delete left;
    cNodeValue result(u"before");
    // EXPECT followed by a test for null, because ASSERT can't be used in a function that returns
    // a value.
    EXPECT_NE(node, nullptr);
    if (node != nullptr) node->Exec(result, &context_, execute);
    return result;
  }
  static cNodeValue Object(cSerializable* object) {
    cNodeValue value;
    value.SetObject(object);
    return value;
  }

  std::unique_ptr<CAppGroupRuleList> list_sink_;
  cNodeContext context_;
};

// ---- Moving applications ----

TEST_F(AppGroupListTest, MoveItemTakesAnApplicationIntoAnotherGroupOnly) {
  struct Case {
    const char* what;
    tDWORD source;
    tDWORD target;
    bool perform;
    bool moved;
    tDWORD landsIn;  // the group that holds application 10 afterwards
  };
  // Applications 10 and 12 start in the trusted group and 11 in the restricted one. A drop on
  // application 11 counts as a drop on its group, so 10 lands beside it; a drop on 12 means the
  // group 10 is already in and is refused. With perform off the answer says whether the move would
  // be possible, and the tree stays as it was.
  const Case cases[] = {
      {"into another group", 10, kRestrictedLow, true, true, kRestrictedLow},
      {"onto an application: into its group", 10, 11, true, true, kRestrictedLow},
      {"only asked", 10, kRestrictedLow, false, true, kTrusted},
      {"into its own group", 10, kTrusted, true, false, kTrusted},
      {"onto an application of its own group", 10, 12, true, false, kTrusted},
      {"a group as source", kTrusted, kRestrictedLow, true, false, kTrusted},
      {"onto itself", 10, 10, true, false, kTrusted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A performed move changes the tree, so each case starts from the built-in groups and adds its
    // applications again, before MakeList shows the tree.
    ResetTree();
    Add(10, kTrusted, u"ten", 0xAA);
    Add(12, kTrusted, u"twelve");
    Add(11, kRestrictedLow, u"eleven");
    CAppGroupRuleList& list = MakeList();
    EXPECT_EQ(list.MoveItem(RowOf(c.source), RowOf(c.target), c.perform), c.moved);
    // Looked up again by id, because a move puts the application into another group's list of
    // children and an earlier pointer may no longer hold.
    const cApplication* app = Find(10);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->ParentId, c.landsIn);
    const cApplication* parent = app->Parent;
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->Id, c.landsIn);
    const bool performed = c.moved && c.perform;
    // Only a performed move marks the application as changed. A mere question, though answered
    // with true, must leave no mark.
    EXPECT_EQ(app->IsMarked(), performed);
    EXPECT_EQ(app->Hash(), 0xAAu);
    if (performed) {
      // The moved application goes to the end of its new group, after 11, and leaves no gap or
      // copy in the old one.
      EXPECT_EQ(ChildIds(kTrusted), std::vector<tDWORD>{12});
      EXPECT_EQ(ChildIds(kRestrictedLow), (std::vector<tDWORD>{11, 10}));
    } else {
      EXPECT_EQ(ChildIds(kTrusted), (std::vector<tDWORD>{10, 12}));
    }
  }
}

// ---- Statistics ----

TEST_F(AppGroupListTest, OnlyEveryFourthTickInFirewallModeRefreshes) {
  struct Case {
    cNodeValue fwRules;
    std::vector<std::uintptr_t> refreshingTicks;
  };
  // The values 1 and 3 turn firewall mode on; 0, 2 and a missing property don't. The property may
  // be a text or a number, as the first two cases show.
  const Case cases[] = {
      {cNodeValue("1"), {4, 8}},
      {cNodeValue(tDWORD{1}), {4, 8}},
      {cNodeValue("3"), {4, 8}},
      {cNodeValue("0"), {}},
      {cNodeValue("2"), {}},
      {cNodeValue(), {}},
  };
  for (const Case& c : cases) {
    std::string text;
    SCOPED_TRACE(c.fwRules.ToString(text));
    CAppGroupRuleList& list = MakeList(&c.fwRules);
    EXPECT_EQ(list.FirewallMode(), !c.refreshingTicks.empty());
    std::vector<std::uintptr_t> refreshed;
    // Tick 0 is in the list because it divides by four and still must not refresh. The ticks 1, 2,
    // 3 and 6 fall between the multiples.
    for (const std::uintptr_t tick : {0, 1, 2, 3, 4, 6, 8}) {
      // Marked again for each tick, so an update is put down to the tick that caused it.
      const std::size_t mark = Mark();
      list.OnTimer(tick);
      const std::vector<std::uintptr_t> updates = ControlUpdates(mark);
      if (!updates.empty()) {
        // One refresh is exactly one update in the saving direction, not several and not a reload.
        EXPECT_EQ(updates, std::vector<std::uintptr_t>{kSaveControls});
        refreshed.push_back(tick);
      }
    }
    EXPECT_EQ(refreshed, c.refreshingTicks);
  }
}

TEST_F(AppGroupListTest, TimerTicksOfTheItemReachTheList) {
  const cNodeValue on("1");
  MakeList(&on);
  const std::size_t mark = Mark();
  // The ticks come from the item's own timer here and not from direct calls, so this also covers
  // the way from item to sink. Three ticks do nothing and the fourth, numbered 4, refreshes.
  for (int i = 0; i < 3; ++i) ornwick::test::TickTimer(list_);
  EXPECT_TRUE(ControlUpdates(mark).empty());
  EXPECT_EQ(ornwick::test::TickTimer(list_), 4u);
  EXPECT_EQ(ControlUpdates(mark), std::vector<std::uintptr_t>{kSaveControls});
}

// Local midnights of the first of the month, a year back and a month ahead.
TEST_F(AppGroupListTest, StatisticsWindowRunsFromTheMonthAYearBackToTheNextMonth) {
  struct Case {
    const char* zone;
    long offset;  // seconds east of UTC
    int year, month, day;
    int fromYear, fromMonth, toYear, toMonth;
  };
  // The window depends on the month alone, not on the day. For December 2026 the start is December
  // 2025 and the end must roll over into January 2027.
  const Case cases[] = {
      {"UTC0", 0, 2026, 3, 15, 2025, 3, 2026, 4},
      {"UTC0", 0, 2026, 12, 10, 2025, 12, 2027, 1},
      {"XYZ-3", 3 * 3600, 2026, 3, 15, 2025, 3, 2026, 4},
      {"XYZ-3", 3 * 3600, 2026, 12, 31, 2025, 12, 2027, 1},
  };
  const char* const saved = std::getenv("TZ");
  // Copied at once, because the setenv calls below may change or free the text that getenv pointed
  // to.
  const std::string savedZone = saved != nullptr ? saved : "";
  // Gives noon UTC of the day whatever the zone is set to, as timegm ignores TZ. At noon the local
  // date is the same in both zones used here, so the cases don't slip into a neighbouring month.
  const auto utc = [](int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    return timegm(&t);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.month));
    setenv("TZ", c.zone, 1);
    // The C library takes up the changed TZ through tzset, so it follows each change, the last
    // restore included.
    tzset();
    tDWORD from = 0;
    tDWORD to = 0;
    CAppGroupRuleList::StatisticsWindow(utc(c.year, c.month, c.day), from, to);
    // Taking 12 hours from noon gives midnight UTC, and taking the offset gives local midnight. In
    // the zone three hours east, 1 April 2026 begins at 21:00 UTC on 31 March.
    EXPECT_EQ(from, static_cast<tDWORD>(utc(c.fromYear, c.fromMonth, 1) - 12 * 3600 - c.offset));
    EXPECT_EQ(to, static_cast<tDWORD>(utc(c.toYear, c.toMonth, 1) - 12 * 3600 - c.offset));
  }
  // A zone that was not set before is removed again and not left as an empty text, which would be
  // a different setting for later tests.
  if (saved != nullptr) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// ---- Events ----

cApplicationInfo Description(std::uint64_t id, tDWORD users, tDWORD complete = 1) {
  // The last argument goes into Info7, the field that AllComplete depends on in these tests: 1 for
  // a complete record, 0 for one that still needs another inventory.
  cApplicationInfo info;
  info.ApplicationId = id;
  info.Reputation.UsersCount = users;
  info.Info7 = complete;
  return info;
}

// The inventory event's list, made through the root as the provider's is.
void Load(CAppGroupRuleList& list, std::initializer_list<cApplicationInfo> descriptions) {
  cSerObj<cApplications> inventory;
  ASSERT_EQ(inventory.Create(), quindle::kOk);
  for (const cApplicationInfo& description : descriptions) inventory->Applications.AddCopy(description);
  // The inventory object goes when this function returns, while the tests keep reading the list's
  // applications, so the list has to hold on to what it needs during the event.
  list.OnEvent(kEventApplicationsLoaded, inventory.Get());
}

TEST_F(AppGroupListTest, InventoryKeepsKnownUsersCountsAndCountsReputationAnswers) {
  CAppGroupRuleList& list = MakeList();
  // The host's counts are not taken: a count comes from a reputation answer.
  Load(list, {Description(1, 5), Description(2, 7)});
  EXPECT_TRUE(list.LoadingComplete());
  EXPECT_TRUE(list.AllComplete());
  // One answer is awaited for each of the two applications, and the reputation provider runs as
  // long as answers are due.
  ASSERT_EQ(list.PendingAnswers(), 2u);
  EXPECT_TRUE(list.ReputationProviderRuns());
  EXPECT_EQ(list.Applications().Applications[1].Reputation.UsersCount, 0u);
  // The answer is matched by application id: it changes the record with id 2, the second in the
  // list, and brings the wait from 2 down to 1.
  cApplicationInfo answer = Description(2, 7);
  list.OnEvent(kEventApplicationReputation, &answer);
  EXPECT_EQ(list.Applications().Applications[1].Reputation.UsersCount, 7u);
  EXPECT_EQ(list.PendingAnswers(), 1u);

  // A new inventory keeps the counts known by id; a new id starts at 0.
  const std::size_t mark = Mark();
  // Id 2 is listed again with a count of 99, but keeps the 7 it got from the answer. Id 3 is new
  // and starts at 0, not at 99. Its complete flag is 0, which makes AllComplete false for the
  // whole list.
  Load(list, {Description(2, 99), Description(3, 99, 0)});
  ASSERT_EQ(list.Applications().Applications.Count(), 2u);
  EXPECT_EQ(list.Applications().Applications[0].ApplicationId, 2u);
  EXPECT_EQ(list.Applications().Applications[0].Reputation.UsersCount, 7u);
  EXPECT_EQ(list.Applications().Applications[1].Reputation.UsersCount, 0u);
  EXPECT_FALSE(list.AllComplete());
  EXPECT_EQ(ControlUpdates(mark), std::vector<std::uintptr_t>{kLoadControls});
  // Each inventory asks a reputation answer for each of its applications.
  EXPECT_EQ(list.PendingAnswers(), 3u);

  // An answer for an id no longer listed is counted, not stored.
  cApplicationInfo gone = Description(1, 42);
  cApplicationInfo known = Description(3, 11);
  // Application 1 left with the first inventory. Its late answer must still lower the wait from 3
  // to 2, or the wait would never reach 0.
  list.OnEvent(kEventApplicationReputation, &gone);
  EXPECT_EQ(list.PendingAnswers(), 2u);
  list.OnEvent(kEventApplicationReputation, &known);
  EXPECT_EQ(list.Applications().Applications[1].Reputation.UsersCount, 11u);
  EXPECT_EQ(list.Applications().Applications[0].Reputation.UsersCount, 7u);
  EXPECT_EQ(list.PendingAnswers(), 1u);
  // The late answer must not bring its application back into the list either.
  for (const cApplicationInfo& application : list.Applications().Applications) {
    EXPECT_NE(application.ApplicationId, 1u);
  }

  // A missing reputation service ends the wait at once.
  list.OnEvent(kEventReputationMissing, nullptr);
  // The one answer still due would never come without the service, so the counter goes straight to
  // 0 and the provider is let go.
  EXPECT_EQ(list.PendingAnswers(), 0u);
  EXPECT_FALSE(list.ReputationProviderRuns());
}

TEST_F(AppGroupListTest, LastReputationAnswerReloadsTheControlsOnce) {
  CAppGroupRuleList& list = MakeList();
  Load(list, {Description(1, 0), Description(2, 0)});
  ASSERT_EQ(list.PendingAnswers(), 2u);
  // Marked after the load, since the arrival of an inventory reloads the controls itself and would
  // be counted here.
  const std::size_t mark = Mark();
  list.OnEvent(kEventApplicationReputation, nullptr);  // a failed request
  EXPECT_TRUE(ControlUpdates(mark).empty());
  // An answer without a record counts like any other. The first takes the wait from 2 to 1 and
  // shows nothing; this one ends it, reloads the controls once and lets the provider go.
  list.OnEvent(kEventApplicationReputation, nullptr);
  EXPECT_EQ(ControlUpdates(mark), std::vector<std::uintptr_t>{kLoadControls});
  EXPECT_FALSE(list.ReputationProviderRuns());
}

TEST_F(AppGroupListTest, HipsProfileChangeStartsTheInventoryOnlyWhenNoneRuns) {
  CAppGroupRuleList& list = MakeList();
  ASSERT_FALSE(list.ListProviderRuns());
  cSerObj<cProfileBase> other;
  ASSERT_EQ(other.Create(), quindle::kOk);
  // The profile's name decides: a change of "Firewall" must not start an inventory, a change of
  // "Hips" must.
  other->Name = u"Firewall";
  list.OnEvent(kEventSettingsModified, other.Get());
  EXPECT_FALSE(list.ListProviderRuns());
  cSerObj<cProfileBase> hips;
  ASSERT_EQ(hips.Create(), quindle::kOk);
  hips->Name = u"Hips";
  list.OnEvent(kEventSettingsModified, hips.Get());
  EXPECT_TRUE(list.ListProviderRuns());
  // Only its inventory's arrival lets the running one go.
  list.OnEvent(kEventSettingsModified, hips.Get());
  EXPECT_TRUE(list.ListProviderRuns());
  // The inventory may arrive empty. It still ends the run of the list provider, and as there is no
  // application to ask about, no reputation provider is started.
  Load(list, {});
  EXPECT_FALSE(list.ListProviderRuns());
  EXPECT_FALSE(list.ReputationProviderRuns());
}

// ---- Variables, rows and selection ----

TEST_F(AppGroupListTest, VariablesBindTheListsMembers) {
  CAppGroupRuleList& list = MakeList();
  struct Case {
    const char* name;
    tDWORD typeId;
    tDWORD flags;
  };
  // Type and flags tell the script engine how to read the memory behind the binding, so a member
  // whose type changes needs its row here changed with it. The names are fixed, spelling included:
  // "CurentAppInfo" is what a script has to write.
  for (const Case& c : {Case{"State", 4, 0}, Case{"EditState", 4, 0}, Case{"EditResID", 4, 0},
                        Case{"TrafficStat", 0x22B000, 0}, Case{"CurentAppInfo", 0xBF8BB600u, 0},
                        Case{"Applications", 0xBF8BB600u, 0x20}, Case{"apps_loading_complete", 6, 0}}) {
    auto* binding = static_cast<CItemBinding*>(list.GetBinding(c.name, 0, 0));
    ASSERT_NE(binding, nullptr) << c.name;
    EXPECT_EQ(binding->typeId, c.typeId) << c.name;
    EXPECT_EQ(binding->flags, c.flags) << c.name;
  }
  // The names are matched by case, so "state" finds nothing.
  EXPECT_EQ(list.GetBinding("state", 0, 0), nullptr);
  // The boolean takes a script's assignment.
  EXPECT_TRUE(ornwick::test::SetScriptVariable(list_, "apps_loading_complete", true));
  EXPECT_TRUE(list.LoadingComplete());
}

TEST_F(AppGroupListTest, RowSelectionFollowsTheRuleUnlessACellIsEdited) {
  // Added before MakeList, so the tree is complete when it is shown.
  Add(0xC0000000u, kTrusted);
  CAppGroupRuleList& list = MakeList();
  cApplication* group = Find(0xC0000000u);
  cResource resource;
  resource.Id = 0x40000001u;
  ASSERT_NE(group, nullptr);
  list.OnRowSelected(group, &resource);
  EXPECT_EQ(list.State(), 4u);  // neither in the HIPS settings' trees
  EXPECT_EQ(list.EditState(), 4u);
  EXPECT_EQ(list.EditGroupId(), 0xC0000000u);
  EXPECT_EQ(list.EditResourceId(), 0x40000001u);
  // From here on a selection must not change the pair being edited, or the state typed into the
  // cell would go to the rule of another resource. The second selection is therefore ignored and
  // the first resource id stays.
  ornwick::test::SetEditing(list_, true);
  cResource other;
  other.Id = 0x40000002u;
  list.OnRowSelected(group, &other);
  EXPECT_EQ(list.EditResourceId(), 0x40000001u);
}

// While a cell is edited, a data change writes the edited state into the pair's rule, marked
// changed; otherwise it writes nothing.
TEST_F(AppGroupListTest, EditedStateGoesIntoTheRuleOfThePair) {
  // Unlike most tests here, the group and resource are put into the HIPS settings themselves,
  // because the state shown and the rule written are looked up there and not in the displayed
  // tree.
  hips_->Groups.Id = hips_->Groups.ParentId = hips::kGroupRootId;
  cApplication* group = hips_->Groups.Children.Add();
  group->Id = 0xC0000000u;
  group->ParentId = hips::kGroupRootId;
  hips_->Resources.Id = hips_->Resources.ParentId = 1;
  // A resource below a top-level one, whose state is its own.
  cResource* top = hips_->Resources.Children.Add();
  top->Id = 0x40000000u;
  top->ParentId = 1;
  cResource* resource = top->Children.Add();
  resource->Id = 0x40000001u;
  resource->ParentId = 0x40000000u;
  CAppGroupRuleList& list = MakeList();
  // Fixes the pair of group and resource whose rule the later data changes write to.
  list.OnRowSelected(group, resource);
  EXPECT_EQ(list.EditGroupId(), 0xC0000000u);
  // The test writes the state 2 through the address of the binding, the way a bound control or
  // script would, and not through a method of the list.
  auto* editState = static_cast<CItemBinding*>(list.GetBinding("EditState", 0, 0));
  ASSERT_NE(editState, nullptr);
  *static_cast<tDWORD*>(editState->address) = 2;
  // No cell is edited yet, so the call answers true but creates no rule, even though the bound
  // state has already changed.
  EXPECT_TRUE(list.OnChangingData(list_));
  EXPECT_TRUE(hips_->Rules.IsEmpty());
  ornwick::test::SetEditing(list_, true);
  EXPECT_TRUE(list.OnChangingData(list_));
  CHipsRuleItem* rule = hips::FindActiveRule(hips_->Rules, 0xC0000000u, 0x40000001u);
  ASSERT_NE(rule, nullptr);
  // State 2 is written as the value 1 into each of the four 4-bit access fields, which gives
  // 0x1111.
  EXPECT_EQ(rule->AccessRights, 0x1111u);
  EXPECT_NE(rule->Flags & hips::kRuleChanged, 0u);
  // The list now shows the state it wrote.
  ornwick::test::SetEditing(list_, false);
  // Editing is switched off first, since a selection is ignored while a cell is edited. Selecting
  // the pair again reads the state back from the new rule: 0x1111 comes back as 2.
  list.OnRowSelected(group, resource);
  EXPECT_EQ(list.State(), 2u);
}

TEST_F(AppGroupListTest, AddedRecordTakesItsParentRowsId) {
  Add(0xC0000000u, kTrusted);
  CAppGroupRuleList& list = MakeList();
  cApplication record;
  // Row path: the root's row, the trusted group (second built-in), its first child.
  EXPECT_FALSE(list.OnPostOperateItemPath({0, 1, 0}, kListOpAdd, &record));
  // In the path {0, 1, 0} the last entry is the record's own place and the ones before lead to its
  // parent: the root's row, then its child 1, which is 0x80000003.
  EXPECT_EQ(record.ParentId, kTrusted);
  EXPECT_TRUE(record.IsMarked());
  cApplication edited;
  // An edited record already has its parent, so the same path changes nothing for an edit.
  list.OnPostOperateItemPath({0, 1, 0}, kListOpEdit, &edited);
  cApplication top;
  // A path of one entry has no row above it, so there is no parent to take the id from.
  list.OnPostOperateItemPath({0}, kListOpAdd, &top);
  for (const cApplication* untouched : {&edited, &top}) {
    EXPECT_EQ(untouched->ParentId, 0u);
    EXPECT_FALSE(untouched->IsMarked());
  }
}

TEST_F(AppGroupListTest, LocateItemFindsTheRowOfANode) {
  Add(0xC0000000u, kTrusted);
  CAppGroupRuleList& list = MakeList();
  CListRow row;
  // Passed by reference and set by the call: it still points to the node when a row was found and
  // is null when none was.
  cSerializable* node = Find(0xC0000000u);
  ornwick::test::ClearListCalls();
  EXPECT_TRUE(list.LocateItem(row, node));
  EXPECT_EQ(row.node, RowOf(0xC0000000u).node);
  EXPECT_EQ(node, Find(0xC0000000u));
  bool shown = false;
  // Finding the row isn't enough: the list must also be asked to scroll it into view.
  for (const ornwick::test::ListCall& call : ornwick::test::ListCalls()) shown |= call.op == "EnsureVisible";
  EXPECT_TRUE(shown);
  // A record of the right class that is in no tree, so the search goes through all rows and fails.
  cApplication stranger;
  node = &stranger;
  EXPECT_FALSE(list.LocateItem(row, node));
  EXPECT_EQ(node, nullptr);
}

}  // namespace
}  // namespace product::ui

namespace product::ui {
namespace {

// ---- Moving applications and processes between groups through the host ----

class ProgramStatusTest : public AppGroupListTest {
 protected:
  // Creates a real task manager, puts it into the global that the operators send through, and
  // registers Answer as the receiver of the change message, with this fixture as its context.
  void SetUp() override {
    AppGroupListTest::SetUp();
    ASSERT_EQ(RootSystem().CreateObjectQuick(&manager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0),
              quindle::kOk);
    g_TaskManager = manager_;
    QuindleTestHooks()->SetMessageHandler(kMsgClassHipsChangeAppGroup, kMsgIdHipsChangeAppGroup, &Answer, this);
  }
  void TearDown() override {
    // The handler holds a pointer to this fixture, so it is removed first. The global is cleared
    // before the manager is closed, so that it never points to a closed object.
    QuindleTestHooks()->SetMessageHandler(kMsgClassHipsChangeAppGroup, kMsgIdHipsChangeAppGroup, nullptr, nullptr);
    g_TaskManager = nullptr;
    if (manager_ != nullptr) {
      EXPECT_EQ(QlSystemOf(manager_)->CloseObject(), quindle::kOk);
    }
    AppGroupListTest::TearDown();
  }
  // The host's side: logs the record and answers what the test set.
  static tERROR Answer(void* context, hOBJECT, tDWORD, tDWORD, hOBJECT, void* buffer, tDWORD* length) {
    auto& self = *static_cast<ProgramStatusTest*>(context);
    // For this message the length argument isn't a byte count but a marker which says that the
    // buffer holds a serializable object. The sender has to pass exactly this marker.
    EXPECT_EQ(length, quindle::SerializableLengthWord());
    const auto* record = static_cast<const cSerializable*>(buffer);
    // The class is checked before the cast. A message with another record isn't logged, so the
    // tests would notice it as a missing entry in sent_.
    if (record != nullptr && record->IsBasedOn(CHipsChangeAppGroup::kSerId)) {
      const auto& change = *static_cast<const CHipsChangeAppGroup*>(record);
      self.sent_.push_back({change.First, change.Second, change.Third, change.Fourth});
    }
    return self.answer_;
  }
  // Keeps only the lines at level 300 that name the message, so other traces of the same run don't
  // disturb the comparison.
  std::vector<std::string> Lines300(std::size_t since) const {
    std::vector<std::string> texts;
    const auto lines = quindle_plugins::test::TraceLines();
    for (std::size_t i = since; i < lines.size(); ++i) {
      if (lines[i].level == 300 && lines[i].text.find("pmc_HIPS") != std::string::npos) texts.push_back(lines[i].text);
    }
    return texts;
  }

  hOBJECT manager_ = nullptr;
  tERROR answer_ = kChangeAppGroupDecided;
  std::vector<std::vector<tDWORD>> sent_;
};

TEST_F(ProgramStatusTest, ArgumentsGoIntoTheirFieldsByMode) {
  struct Case {
    const char* name;
    std::vector<cNodeValue> values;
    std::vector<tDWORD> fields;  // first, second, third, fourth
  };
  // SetProcessStatus fills the first and second fields in order. SetAppStatus leaves the first at
  // 0 and fills the others from the back: the arguments 5, "6" and 3 become {0, 3, 6, 5}. Texts
  // are read as decimal or hexadecimal numbers ("0x10" is 16); an empty value, a missing argument
  // or a text such as "x" gives 0.
  const Case cases[] = {
      {"SetProcessStatus", {cNodeValue("12"), cNodeValue(tDWORD{7})}, {12, 7, 0, 0}},
      {"SetProcessStatus", {cNodeValue("0x10"), cNodeValue()}, {16, 0, 0, 0}},
      {"SetAppStatus", {cNodeValue(tDWORD{5}), cNodeValue("6"), cNodeValue(tDWORD{3})}, {0, 3, 6, 5}},
      {"SetAppStatus", {cNodeValue("x"), cNodeValue(tDWORD{1})}, {0, 0, 1, 0}},
  };
  CAppGroupRuleList& list = MakeList();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    // The context is shared by the runs and its flags would otherwise stay set from the case
    // before.
    context_.changeFlags = 0;
    cNodeValue result;
    // An initializer list has its length fixed in the source, so the vector can't be passed on and
    // each length needs its own call.
    switch (c.values.size()) {
      case 2: result = Run(list, c.name, {c.values[0], c.values[1]}); break;
      default: result = Run(list, c.name, {c.values[0], c.values[1], c.values[2]}); break;
    }
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0], c.fields);
    EXPECT_EQ(context_.changeFlags, ornwick::kContextDataChanged);
    std::string text;
    // The operators report through the context's change flag only and leave the result value as
    // they found it.
    EXPECT_EQ(result.ToString(text), "before");
  }
}

TEST_F(ProgramStatusTest, UndecidedAnswersLeaveTheDataUnchanged) {
  struct Case {
    const char* name;
    tERROR answer;
    bool changed;
    std::vector<std::string> lines;
  };
  // The two operators read the answer 0 differently. SetAppStatus takes anything but "not decided"
  // as done, while SetProcessStatus needs the explicit "decided" and traces a line otherwise.
  // Their line texts differ too.
  const Case cases[] = {
      {"SetAppStatus", kChangeAppGroupNotDecided, false,
       {"gui\tpmc_HIPS_CHANGE_APP_GROUP was not processed because of no decided"}},
      {"SetAppStatus", 0, true, {}},
      {"SetAppStatus", kChangeAppGroupDecided, true, {}},
      {"SetProcessStatus", kChangeAppGroupNotDecided, false, {"gui\tpmc_HIPS_CHANGE_APP_GROUP was not decided"}},
      {"SetProcessStatus", 0, false, {"gui\tpmc_HIPS_CHANGE_APP_GROUP was not decided"}},
      {"SetProcessStatus", kChangeAppGroupDecided, true, {}},
  };
  CAppGroupRuleList& list = MakeList();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " answered " + std::to_string(c.answer));
    answer_ = c.answer;
    context_.changeFlags = 0;
    const std::size_t mark = QuindleTestHooks()->TraceCount();
    Run(list, c.name, {cNodeValue(tDWORD{1}), cNodeValue(tDWORD{2})});
    EXPECT_EQ(context_.changeFlags != 0, c.changed);
    EXPECT_EQ(Lines300(mark), c.lines);
  }
}

TEST_F(ProgramStatusTest, NothingIsSentUnlessExecutedWithATaskManager) {
  CAppGroupRuleList& list = MakeList();
  // The manager is there but the execute flag is off, so nothing may be sent. The next run has the
  // flag but no manager.
  Run(list, "SetProcessStatus", {cNodeValue(tDWORD{1}), cNodeValue(tDWORD{2})}, false);
  // Only the global is cleared; the fixture keeps its own pointer, so TearDown still closes the
  // manager.
  g_TaskManager = nullptr;
  Run(list, "SetAppStatus", {cNodeValue(tDWORD{1}), cNodeValue(tDWORD{2})});
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(context_.changeFlags, 0u);
  // Other names still reach the tree view.
  EXPECT_EQ(list.CreateOperator("SetSomethingElse", nullptr, nullptr), nullptr);
}

// ---- Group operators ----

TEST_F(AppGroupListTest, AppGroupAnswersTheTrustLevelOfTheTopLevelGroup) {
  // The level follows from the name of the group directly below the root, however deep the record
  // lies. Nested groups such as "sub" need no known name of their own.
  Add(0x80000100u, hips::kGroupRootId, u"QNAppRestrictedHi");
  Add(0x80000101u, 0x80000100u, u"sub");
  Add(50, 0x80000101u, u"app");
  Add(51, hips::kGroupRootId, u"calc.exe");
  Add(52, hips::kGroupRootId, u"QNAppUntrusted");
  Add(0x80000102u, hips::kGroupRootId, u"QNAppTrusted");
  Add(53, 0x80000102u, u"trusted app");
  struct Case {
    tDWORD id;
    std::int64_t level;
  };
  // Application 50 climbs from "sub" to QNAppRestrictedHi and gets 2. Record 51 is itself directly
  // below the root under an unknown name and gets -1. Record 52 has no group id but carries the
  // name QNAppUntrusted and gets 3, so the name decides and not the id.
  const Case cases[] = {{50, 2}, {0x80000101u, 2}, {53, 0}, {51, -1}, {52, 3}, {0x80000102u, 0}};
  CAppGroupRuleList& list = MakeList();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The record is the second argument; the number before it has no effect on the level expected
    // here.
    EXPECT_EQ(Run(list, "appGroup", {cNodeValue(tDWORD{9}), Object(Find(c.id))}).ToInt64(), c.level);
  }
  // Not a record: the result is cleared.
  EXPECT_EQ(Run(list, "appGroup", {cNodeValue(), cNodeValue(tDWORD{50})}).GetKind(), cNodeValue().GetKind());
}

TEST_F(AppGroupListTest, HasAppCustomRulesCountsOnlyRulesInForce) {
  struct Case {
    const char* what;
    tDWORD ruleId;
    tDWORD flags;
    tDWORD appId;
    bool custom;
  };
  // A rule counts when it is in force (flag 1), belongs to the application, and is either the
  // administrator's own by its id or a delivered one with the changed flag 2. Each case that
  // answers false lacks just one of these conditions.
  const Case cases[] = {
      {"the administrator's own", 0x40000001u, 1, 7, true},
      {"a changed delivered one", 5, 1 | 2, 7, true},
      {"own and changed but not in force", 0x40000001u, 2, 7, false},
      {"delivered, unchanged", 5, 1, 7, false},
      {"of another application", 0x40000001u, 1, 8, false},
  };
  CAppGroupRuleList& list = MakeList();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so one rule alone decides the answer.
    hips_->Rules.Clear();
    CHipsRuleItem* const rule = hips_->Rules.Add();
    rule->RuleId = c.ruleId;
    rule->Flags = c.flags;
    rule->AppGroupId = c.appId;
    const cNodeValue answer = Run(list, "hasAppCustomRules", {Object(hips_.Get()), cNodeValue(tDWORD{7})});
    // "No custom rules" is a boolean false. An empty result is kept for a first argument that
    // isn't the HIPS settings, as checked after the loop.
    EXPECT_EQ(answer.GetKind(), cNodeValue(true).GetKind());
    EXPECT_EQ(answer.ToBool(), c.custom);
  }
  EXPECT_EQ(Run(list, "hasAppCustomRules", {Object(tree_.Get()), cNodeValue(tDWORD{7})}).GetKind(),
            cNodeValue().GetKind());
}

TEST_F(AppGroupListTest, ResetRemovesTheGroupsOwnRulesAndDecidesTheAsks) {
  constexpr tDWORD kRestrictedSub = 0x80000101u, kUntrusted = 0x80000200u, kFiles = 20;
  constexpr tDWORD kAsk = 0x1111;
  cApplication& groups = hips_->Groups;
  groups.Id = groups.ParentId = hips::kGroupRootId;
  cApplication* const restricted = groups.Children.Add();
  restricted->Id = 0x80000100u;
  restricted->ParentId = groups.Id;
  restricted->Name = u"QNAppRestrictedHi";
  cApplication* const sub = restricted->Children.Add();
  sub->Id = kRestrictedSub;
  sub->ParentId = restricted->Id;
  cApplication* const untrusted = groups.Children.Add();
  untrusted->Id = kUntrusted;
  untrusted->ParentId = groups.Id;
  untrusted->Name = u"QNAppUntrusted";
  hips::BaseNode<cApplication>::RelinkChildren(groups);
  cResource& resources = hips_->Resources;
  resources.Id = resources.ParentId = hips::kResourceRootId;
  cResource* const files = resources.Children.Add();
  files->Id = kFiles;
  files->ParentId = resources.Id;
  files->Name = u"Files";
  // Two like rules on the same resource, one for the group to be reset and one for another group.
  // Each has 1, the value for asking, in all four access fields.
  for (const tDWORD group : {kRestrictedSub, kUntrusted}) {
    CHipsRuleItem* const rule = hips_->Rules.Add();
    rule->RuleId = 0x40000000u | group;
    rule->Flags = 1;
    rule->Kind = 1;
    rule->AppGroupId = group;
    rule->ResourceId = kFiles;
    rule->AccessRights = kAsk;
  }
  CAppGroupRuleList& list = MakeList();
  // The rules of the resources below the one given are reset.
  cResource* const resource = &hips_->Resources;

  // A resource argument that is no resource: nothing changes and the result is cleared.
  EXPECT_EQ(Run(list, "resetGroupRules", {cNodeValue(kRestrictedSub), Object(Find(0x80000002u))}).GetKind(),
            cNodeValue().GetKind());
  // The refused call must have no partial effect: both rules are still there and the context isn't
  // marked as changed.
  EXPECT_EQ(hips_->Rules.Count(), 2u);
  EXPECT_EQ(context_.changeFlags, 0u);

  const cNodeValue answer = Run(list, "resetGroupRules", {cNodeValue(kRestrictedSub), Object(resource)});
  EXPECT_TRUE(answer.ToBool());
  EXPECT_EQ(context_.changeFlags, ornwick::kContextDataChanged);
  // The rule of the group given is removed. The rule of the other group stays, though not
  // untouched, as the next check shows.
  ASSERT_EQ(hips_->Rules.Count(), 1u);
  EXPECT_EQ(hips_->Rules[0].AppGroupId, kUntrusted);
  // Each access field is four bits wide, and the lowest three are compared. 0x1111 held a 1 in
  // each field, so the reset must have replaced every one of them with something other than
  // asking.
  for (int field = 0; field < 4; ++field) EXPECT_NE((hips_->Rules[0].AccessRights >> (4 * field)) & 0x7, 1u);
}

// ---- The inventory timer ----

TEST_F(AppGroupListTest, EverySeventeenthTickAsksAgainUntilEveryRecordIsComplete) {
  CAppGroupRuleList& list = MakeList();
  // Application 2 is incomplete. The arrival of this inventory also ends any running request, so a
  // provider seen later must come from the timer.
  Load(list, {Description(1, 0), Description(2, 0, 0)});
  ASSERT_FALSE(list.AllComplete());
  ASSERT_FALSE(list.ListProviderRuns());
  // None of these ticks divides by 17. 16 and 18 lie on either side of the first multiple and 33
  // just before the second.
  for (const std::uintptr_t tick : {1, 16, 18, 33}) list.OnTimer(tick);
  EXPECT_FALSE(list.ListProviderRuns());
  // 34 is 2 x 17, and a record is still incomplete, so the inventory is asked for again.
  list.OnTimer(34);
  EXPECT_TRUE(list.ListProviderRuns());

  Load(list, {Description(1, 0), Description(2, 0)});
  ASSERT_TRUE(list.AllComplete());
  ASSERT_FALSE(list.ListProviderRuns());
  // 51 is 3 x 17 and would ask again, but the second inventory was complete, which ends the
  // repeated requests.
  list.OnTimer(51);
  EXPECT_FALSE(list.ListProviderRuns());
}


// ---- New records below the selected group ----

class NewRecordTest : public AppGroupListTest {
 protected:
  // Offers the two services a new application needs, the id by path and the module hash, through
  // the plug-in's stub. A test can take one away or leave a path unknown to it.
  void SetUp() override {
    AppGroupListTest::SetUp();
    stub_.SetProvider(plugin::GuiProvider::AppInfoById, &applications_);
    stub_.SetProvider(plugin::GuiProvider::ModuleInfo, &modules_);
  }
  void TearDown() override {
    // The stub holds pointers to the two service doubles, so they are taken out before the rest is
    // torn down.
    stub_.providers = {};
    AppGroupListTest::TearDown();
  }
  // Adds the record through the list's edit as the item runs it (an accepting edit script).
  tERROR AddThrough(CAppGroupRuleList& list, CItemBase* item, cApplication& record) {
    // Stands for the edit script and answers true, as if the user had confirmed the dialog.
    tgbgui::test::TestNode accept{cNodeValue(true)};
    // The empty row says that the record is new and has no row yet. The item passed tells the list
    // what is being added: the tests pass the Add button for an application and the dialog for a
    // group.
    return list.EditItemData(item, &record, CListRow{}, &accept);
  }
  static std::vector<std::string> GuiLines(std::size_t since) {
    std::vector<std::string> texts;
    const auto lines = quindle_plugins::test::TraceLines();
    for (std::size_t i = since; i < lines.size(); ++i) {
      // Keeps the lines of the id and hash lookups and of the new id, with their level in front,
      // in the order they were traced.
      if (lines[i].text.rfind("gui\tGet", 0) == 0 || lines[i].text.rfind("gui\tNewAppID", 0) == 0) {
        texts.push_back(std::to_string(lines[i].level) + " " + lines[i].text);
      }
    }
    return texts;
  }

  agent::ApplicationInfoByIdProviderStandIn applications_;
  agent::ModuleInfoProviderStandIn modules_;
  tgbgui::test::GuiStubDouble stub_;
  // Declared after stub_, so it is destroyed first and the stub is no longer installed when it
  // goes.
  tgbgui::test::ScopedGuiStub installed_{stub_};
};

TEST_F(NewRecordTest, ANewGroupTakesTheNextFreeGroupIdOfTheSettings) {
  struct Case {
    std::vector<tDWORD> groups;  // below the settings' group root
    tDWORD expected;
  };
  // Ids for added groups start at 0xC0000000, which is taken when only built-in groups exist.
  // Otherwise the highest id counts, not the order or a gap: with 0xC0000005 and 0xC0000001
  // present the next is 0xC0000006.
  const Case cases[] = {
      {{0x80000002u, 0x80000010u}, 0xC0000000u},
      {{0x80000002u, 0xC0000005u, 0xC0000001u}, 0xC0000006u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.expected));
    // The ids in use are read from the groups of the HIPS settings, not from the tree on display,
    // so the case's groups are put there.
    cApplication& groups = hips_->Groups;
    groups.Children.Clear();
    groups.Id = groups.ParentId = hips::kGroupRootId;
    for (const tDWORD id : c.groups) {
      cApplication* const group = groups.Children.Add();
      group->Id = id;
      group->ParentId = hips::kGroupRootId;
    }
    CAppGroupRuleList& list = MakeList();
    // The selected group becomes the parent of the new record.
    Select(kTrusted);
    cSerObj<cApplication> record;
    ASSERT_EQ(record.Create(), quindle::kOk);
    EXPECT_EQ(AddThrough(list, dialog_, *record), quindle::kOk);
    EXPECT_EQ(record->Id, c.expected);
    EXPECT_EQ(record->ParentId, kTrusted);
    EXPECT_TRUE(record->IsMarked());
  }
}

TEST_F(NewRecordTest, AnAdditionWithoutASelectedGroupIsRefused) {
  Add(10, kTrusted, u"ten");
  // With an application selected, and again with nothing selected, there is no group to put the
  // record into.
  for (const bool selectApplication : {true, false}) {
    SCOPED_TRACE(selectApplication);
    CAppGroupRuleList& list = MakeList();
    if (selectApplication) Select(10);
    cSerObj<cApplication> record;
    ASSERT_EQ(record.Create(), quindle::kOk);
    record->Id = 77;
    // True says that the addition has been dealt with, so the list view does nothing more with it.
    // The record's own id 77 must survive, without a parent and without a mark.
    EXPECT_TRUE(list.OnPostOperateItem(CListRow{}, kListOpAdd, record.Get()));
    EXPECT_EQ(record->Id, 77u);
    EXPECT_EQ(record->ParentId, 0u);
    EXPECT_FALSE(record->IsMarked());
  }
  // An edit of an existing row is the list view's own.
  CAppGroupRuleList& list = MakeList();
  cSerObj<cApplication> edited;
  ASSERT_EQ(edited.Create(), quindle::kOk);
  EXPECT_FALSE(list.OnPostOperateItem(RowOf(10), kListOpEdit, edited.Get()));
}

// A new application takes the host's id for its path and the module hash folded to 64 bits.
TEST_F(NewRecordTest, ANewApplicationTakesTheHostsIdAndHash) {
  // The bytes are 00, 11, 22 up to FF, so each of the four words is different and a wrong pairing
  // of them would show.
  app_ctrl::facade::ModuleHash hash{};
  for (std::uint8_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<std::uint8_t>(0x11 * i);
  std::uint32_t words[4];
  std::memcpy(words, hash.data(), sizeof words);
  // Words 1 and 3 give the upper half and words 0 and 2 the lower. Each byte is combined with the
  // one eight places on, such as 0x11 ^ 0x99 = 0x88, which makes 0x8888888888888888 here.
  const std::uint64_t folded = static_cast<std::uint64_t>(words[1] ^ words[3]) << 32 | (words[0] ^ words[2]);
  struct Case {
    const char* what;
    std::int64_t id;  // 0: the host knows no id for the path
    bool hashed;
    tERROR result;
    std::vector<std::string> lines;
  };
  // The host's id is wider than the record's: 0x500000123 is cut to its low 32 bits, 0x123, traced
  // as 291. A missing hash is only reported and the application is added with hash 0. A missing id
  // stops the addition with an error, since the record would have nothing to be known by.
  const Case cases[] = {
      {"known", 0x500000123, true, quindle::kOk, {"400 gui\tNewAppID = 291"}},
      {"no hash",
       0x124,
       false,
       quindle::kOk,
       {"300 gui\tGetModuleHashByPath fail: err = 0x8000004c", "400 gui\tNewAppID = 292"}},
      {"no id", 0, true, quindle::kErrUnexpected, {"300 gui\tGetApplicationIdByPath fail", "400 gui\tNewAppID = 0"}},
  };
  CAppGroupRuleList& list = MakeList();
  ASSERT_NE(list.ButtonItem(CListViewSink::kAdd), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own path, so what the services learned in an earlier case can't answer for
    // a later one.
    const std::u16string path = std::u16string(u"/opt/") + std::u16string(c.what, c.what + std::strlen(c.what));
    // A path that isn't set stays unknown to the service, which is how the two failing lookups are
    // made.
    if (c.id != 0) applications_.idsByPath.Set(path, c.id);
    if (c.hashed) modules_.hashes.Set(path, hash);
    Select(kRestrictedLow);
    cSerObj<cApplication> record;
    ASSERT_EQ(record.Create(), quindle::kOk);
    record->Name = path.c_str();
    const std::size_t mark = QuindleTestHooks()->TraceCount();
    EXPECT_EQ(AddThrough(list, list.ButtonItem(CListViewSink::kAdd), *record), c.result);
    EXPECT_EQ(GuiLines(mark), c.lines);
    // After a refusal the record's fields aren't part of what is checked.
    if (c.result != quindle::kOk) continue;
    EXPECT_EQ(record->Id, static_cast<tDWORD>(c.id));
    EXPECT_EQ(record->Hash(), c.hashed ? folded : 0u);
    EXPECT_EQ(record->ParentId, kRestrictedLow);
  }
}

TEST_F(NewRecordTest, ANewApplicationWithoutTheModuleServiceIsACheckFailure) {
  stub_.SetProvider(plugin::GuiProvider::ModuleInfo, nullptr);
  // The id is made known so that this lookup succeeds and the run gets as far as the hash. The
  // missing service itself then throws, where a hash that merely can't be found only leaves a
  // traced line.
  applications_.idsByPath.Set(u"", 5);
  CAppGroupRuleList& list = MakeList();
  Select(kTrusted);
  cSerObj<cApplication> record;
  ASSERT_EQ(record.Create(), quindle::kOk);
  EXPECT_THROW(AddThrough(list, list.ButtonItem(CListViewSink::kAdd), *record), uvo::CheckFailedException);
}

}  // namespace
}  // namespace product::ui
