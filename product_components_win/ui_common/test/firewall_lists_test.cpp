// The firewall pages' connection list, the networks' Edit button, the network rule dialog and the
// application activity monitor list.
#include <ui_common/app_activity_monitor.h>
#include <ui_common/feature_lists.h>
#include <ui_common/firewall_lists.h>
#include <ui_common/profile_operators.h>

#include <gui_runtime/task_manager_object.h>

#include <quindle/app_activity_monitor_service.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include <ornwick/creation_record.h>
#include <product/common/hips_settings.h>
#include <product/common/network_service.h>
#include <product/common/ser_obj.h>
#include <product/common/settings_helpers.h>
#include <product/common/settings_tree_helpers.h>

#include "list_fixture.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace product::ui::test {
namespace {

// A firewall profile whose statistics a test gives (or refuses).
struct FirewallProfile : CProfile {
  // The counter goes up before the checks, so a refused call counts as asked too. An accepted call
  // needs mode 1 and a target based on cHIPSStatisticsEx, the type the cast below relies on. It
  // appends one application with two connections and one opened port, and clears nothing
  // beforehand.
  bool LoadSettings(cSerializable* target, tDWORD mode) override {
    ++asked;
    if (!answer || mode != 1 || target == nullptr || !target->IsBasedOn(cHIPSStatisticsEx::kSerId)) return false;
    auto& statistics = *static_cast<cHIPSStatisticsEx*>(target);
    cAppStatistics* const app = statistics.Apps.Add();
    app->AppId = 42;
    app->AppName = u"browser";
    app->Connections.Add()->Field4 = 443;
    app->Connections.Add()->Field4 = 80;
    app->OpenedPorts.Add()->Field4 = 8080;
    return true;
  }
  int asked = 0;
  bool answer = true;
};

// Creates the firewall profile but does not publish it: a test that wants one calls
// SetProductProfile itself, so a test that leaves the call out runs with no profile at all.
class ConnectionListTest : public ListDialogFixture {
 protected:
  void SetUp() override {
    ListDialogFixture::SetUp();
    firewallProfile_ = std::make_unique<FirewallProfile>();
    firewallProfile_->Name = u"Firewall";
  }
  void TearDown() override {
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    // The global profile pointer is cleared before the object behind it is freed, so nothing can
    // reach the profile through it in between.
    SetProductProfile(nullptr);
    firewallProfile_.reset();  // its texts live on the root's heap
    ListDialogFixture::TearDown();
  }
  std::unique_ptr<FirewallProfile> firewallProfile_;
};

TEST_F(ConnectionListTest, EvenTicksFillBothListsFromTheFirewallStatistics) {
  SetProductProfile(firewallProfile_.get());
  CConnectionList list;
  list_->SetSink(&list, false);
  ASSERT_EQ(list.FirewallProfile(), firewallProfile_.get());
  // Taken before the first refresh, so that the comparison further down shows the refresh itself
  // raised the counter.
  const std::uint64_t version = list.ChangeCounter();
  // The first tick asks for nothing and the second loads the statistics, so asked goes 0, then 1:
  // a refresh comes on each second tick.
  EXPECT_EQ(ornwick::test::TickTimer(list_), 1u);
  EXPECT_EQ(firewallProfile_->asked, 0);
  EXPECT_EQ(ornwick::test::TickTimer(list_), 2u);
  EXPECT_EQ(firewallProfile_->asked, 1);
  ASSERT_EQ(list.Connections().Count(), 2u);
  EXPECT_EQ(list.Connections()[1].Field4, 80);
  // The row holds its own port data plus the id and name of the application it was found under,
  // here 42 and "browser", since the two lists are flat and have no application level.
  EXPECT_EQ(list.Connections()[0].ActivityValue, 42u);
  EXPECT_EQ(list.Connections()[0].ActivityText.ToStdString(), u"browser");
  ASSERT_EQ(list.OpenedPorts().Count(), 1u);
  EXPECT_EQ(list.OpenedPorts()[0].Field4, 8080);
  EXPECT_GT(list.ChangeCounter(), version);
  // An item that takes no data is not refreshed; a refused answer keeps the last rows.
  ornwick::test::SetAcceptsData(list_, false);
  // Two ticks in a row contain an even one whatever the count stands at, so a refresh would have
  // been due here and asked would have become 2.
  ornwick::test::TickTimer(list_);
  ornwick::test::TickTimer(list_);
  EXPECT_EQ(firewallProfile_->asked, 1);
  ornwick::test::SetAcceptsData(list_, true);
  // The profile now returns false before adding anything. Two rows afterwards mean the refusal
  // neither emptied the list nor doubled it.
  firewallProfile_->answer = false;
  ornwick::test::TickTimer(list_);
  ornwick::test::TickTimer(list_);
  EXPECT_EQ(list.Connections().Count(), 2u);

  // The binding points at the list's own vector rather than at a copy, so it must not be used
  // after the list is gone. A name the list does not bind, such as "showRoot", gives null.
  CItemBinding* binding = static_cast<CItemBinding*>(list.GetBinding("Connections", 0, 0));
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->address, &list.Connections());
  EXPECT_EQ(binding->typeId, 0x131600u);
  EXPECT_EQ(binding->flags, 32u);
  EXPECT_EQ(list.GetBinding("showRoot", 0, 0), nullptr);
}

// No profile is published here, so the list finds none when it is attached. The two ticks include
// an even one, which must pass without a profile to ask and leave the connections empty.
TEST_F(ConnectionListTest, WithoutAFirewallProfileNothingIsAsked) {
  CConnectionList list;
  list_->SetSink(&list, false);
  EXPECT_EQ(list.FirewallProfile(), nullptr);
  ornwick::test::TickTimer(list_);
  ornwick::test::TickTimer(list_);
  EXPECT_TRUE(list.Connections().IsEmpty());
}

// ---- The networks' Edit button ----

TEST_F(ConnectionListTest, TheEditButtonRunsItsScriptOnTheCurrentRow) {
  // The order of the children matters: the list is child 0 and the button child 1, and both are
  // fetched by index below.
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "n", "dialog n\n  list networks\n  button Edit\n"));
  CItemBase* const page = ornwick::test::Build(gui_, "n");
  auto* const networks = dynamic_cast<CListItem*>(page->GetChild(0));
  CItemBase* const edit = page->GetChild(1);
  ASSERT_NE(networks, nullptr);
  CNetworkList list;
  networks->SetSink(&list, false);
  // The list is attached to its item before OnInit, and the Edit button is looked up after it.
  list.OnInit();
  ASSERT_EQ(list.ButtonItem(CListViewSink::kEdit), edit);
  int row = 0;
  // The list gets the address of the local row, so row has to stay alive for as long as the list
  // item is used.
  ornwick::test::SetListRows(networks, {&row});
  const CListRow current{networks->GetRootRowNode(), 1};
  networks->SelectRow(&current);
  // Without a script the click is handled all the same.
  EXPECT_TRUE(list.OnClicked(edit, 0, 1));
  std::vector<void*> seen;
  // The script records what it is handed, which shows that it receives the networks list item and
  // not the button that was clicked.
  ornwick::test::SetItemScript(edit, 10, [&](void* data) {
    seen.push_back(data);
    return true;
  });
  EXPECT_TRUE(list.OnClicked(edit, 0, 1));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], networks);
  // Another command code is not the button's.
  list.OnClicked(edit, 0, 2);
  EXPECT_EQ(seen.size(), 1u);
  // The sink is detached while both it and the item still exist; destroying the page first would
  // leave networks a dangling pointer for this call.
  networks->SetSink(nullptr, false);
  page->Destroy();
}

// ---- The network rule dialog ----

constexpr tDWORD kApp = 5;
constexpr tDWORD kHttp = 100;
constexpr tDWORD kDns = 101;
// The administrator's ids in this file start from 0x40000000, unlike the predefined 100 and 101.
// The highest one in the tree is kMyRange, 0x40000007, and the ids expected for new resources are
// counted on from it.
constexpr tDWORD kMine = 0x40000003u;
constexpr tDWORD kMyRange = 0x40000007u;

// A product profile that records its stores.
struct RecordingProfile : CProfile {
  // Nothing is stored: the argument of each call is kept in order, so a test can check both how
  // often a store was asked for and with which flag.
  tERROR StoreSettings(bool all) override {
    stores.push_back(all);
    return quindle::kOk;
  }
  std::vector<bool> stores;
};

// Holds the three things the dialog works on: the settings tree bound to the dialog item, the rule
// handed over in the creation record, and the dialog object attached as the item's sink. Tests
// change the dialog's copies and then look at the tree and the rule to see what was written back.
class NetworkRuleDialogTest : public ListDialogFixture {
 protected:
  void SetUp() override {
    ListDialogFixture::SetUp();
    BuildHips();
  }
  // The settings: application 5 under the group root; the web services HTTP (TCP), DNS (UDP) and
  // the administrator's "Mine" in group 7, the administrator's range "Office" in group 8.
  void BuildHips() {
    // This also runs in the middle of a test, once for each case, so a dialog left from the case
    // before is detached and destroyed before the settings it was opened on are cleared.
    if (dialog_ != nullptr) dialog_->SetSink(nullptr, false);
    dialog_dlg_.reset();
    hips_.Clear();
    // Default values are copied into the existing rule, so no field changed by an earlier case
    // survives.
    hips::CopyValues(CHipsRuleItem(), rule_);
    ASSERT_EQ(hips_.Create(), quindle::kOk);
    cHipsSettings& hips = *hips_;
    // The root of each tree is its own parent. The groups and their members are then added from
    // the top down, because Add looks its parent up by id.
    hips.Groups.Id = hips.Groups.ParentId = hips::kGroupRootId;
    cApplication* const app = hips.Groups.Children.Add();
    app->Id = kApp;
    app->ParentId = hips::kGroupRootId;
    hips.Resources.Id = hips.Resources.ParentId = 1;
    Add(1, CNetworkRuleEditDlg::kWebServicesGroupId, u"QNWebServices", 0);
    Add(1, CNetworkRuleEditDlg::kIpRangeGroupId, u"QNIpRange", 0);
    // The two sixes differ in meaning: the one passed to Add goes into KindFlags, while the last
    // argument is the IP protocol number, 6 for TCP and 17 for UDP.
    Service(Add(CNetworkRuleEditDlg::kWebServicesGroupId, kHttp, u"HTTP", 6, cNetworkServiceResourceData::kSerId), 6);
    Service(Add(CNetworkRuleEditDlg::kWebServicesGroupId, kDns, u"DNS", 6, cNetworkServiceResourceData::kSerId), 17);
    // The port is the one detail besides name and id in which "Mine" differs from HTTP, so a test
    // can turn it into an exact copy by renaming it and clearing the ports.
    Service(Add(CNetworkRuleEditDlg::kWebServicesGroupId, kMine, u"Mine", 6, cNetworkServiceResourceData::kSerId), 6)
        ->SecondPorts.Add()->First = 8080;
    Add(CNetworkRuleEditDlg::kIpRangeGroupId, kMyRange, u"Office", 7, cIpRangeResourceData::kSerId);
    // Bound again on each build, because Create has just made a new settings object and the dialog
    // must not find the former one.
    ornwick::test::BindFieldObject(dialog_, cHipsSettings::kSerId, hips_.Get());
    rule_.AppGroupId = kApp;
    rule_.AccessRights = 0x0001;
  }
  void TearDown() override {
    if (dialog_ != nullptr) dialog_->SetSink(nullptr, false);
    // The dialog goes first, then the published profile and the settings, and the base fixture
    // with the dialog item last.
    dialog_dlg_.reset();
    SetProductProfile(nullptr);
    hips_.Clear();
    ListDialogFixture::TearDown();
  }

  // The parent must already be in the tree, as the lookup result is used unchecked. The node is
  // searched again by id after relinking instead of returning the pointer from Children.Add();
  // callers use the result at once and do not keep it across another Add.
  cResource* Add(tDWORD parentId, tDWORD id, const char16_t* name, tDWORD flags, tDWORD detailsId = 0) {
    cResource* const parent = hips::FindResourceNodeById(hips_->Resources, parentId);
    cResource* const node = parent->Children.Add();
    node->Id = id;
    node->ParentId = parentId;
    node->Name = name;
    node->KindFlags = flags;
    if (detailsId != 0) {
      EXPECT_EQ(node->Description.Create(detailsId), quindle::kOk);
    }
    hips::BaseNode<cResource>::RelinkChildren(hips_->Resources);
    return hips::FindResourceNodeById(hips_->Resources, id);
  }
  // Valid only for a resource added with cNetworkServiceResourceData::kSerId as its details, since
  // the cast is unchecked. Direction is 1 for all services, so within this tree they differ by
  // protocol, ports and name.
  static cNetworkServiceResourceData* Service(cResource* resource, std::uint8_t protocol) {
    auto* const details = static_cast<cNetworkServiceResourceData*>(resource->Description.Get());
    details->Protocol = protocol;
    details->Flags = kServiceProtocolSet;
    details->Direction = 1;
    return details;
  }
  cResource* Find(tDWORD id) { return hips::FindResourceNodeById(hips_->Resources, id); }

  // Zero for the rule id means a new rule, and zero for service or range means a new resource. The
  // ids are written before the dialog is built, because it takes the rule from the record. The
  // record holds the address of rule_, so what OnOk decides can be read back there.
  CNetworkRuleEditDlg& Open(tDWORD ruleId, tDWORD service, tDWORD range) {
    rule_.RuleId = ruleId;
    rule_.ResourceId = service;
    rule_.Value = range;
    CItemCreationRecord record;
    record.data = &rule_;
    dialog_dlg_ = std::make_unique<CNetworkRuleEditDlg>(&record, dialog_, 0);
    dialog_->SetSink(dialog_dlg_.get(), false);
    // The properties are handed over after the dialog has been attached as the sink; "saveRule"
    // and "netAct" therefore have to be set on the item before Open is called.
    dialog_dlg_->OnInitProps(dialog_->GetProps());
    return *dialog_dlg_;
  }

  cSerObj<cHipsSettings> hips_;
  CHipsRuleItem rule_;
  std::unique_ptr<CNetworkRuleEditDlg> dialog_dlg_;
};

TEST_F(NetworkRuleDialogTest, ANewRuleOpensWithTwoNewResourcesUnderTheirGroups) {
  CNetworkRuleEditDlg& dialog = Open(0, 0, 0);
  ASSERT_NE(dialog.Rule(), nullptr);
  // A new rule counts as changed from the start, while the existing rule opened at the end of this
  // test does not until something is stored.
  EXPECT_EQ(dialog.Rule()->Flags & hips::kRuleChanged, hips::kRuleChanged);
  struct Case {
    cResource* resource;
    tDWORD parent, mask, details;
  };
  for (const Case& c : {Case{&dialog.WebService(), 7, 6, cNetworkServiceResourceData::kSerId},
                        Case{&dialog.IpRange(), 8, 7, cIpRangeResourceData::kSerId}}) {
    // Both new resources carry the same provisional id. Distinct ids are given out on OK, as the
    // next test shows, so this id must not be used to look either of them up.
    EXPECT_EQ(c.resource->Id, 0x40000000u);
    EXPECT_EQ(c.resource->ParentId, c.parent);
    EXPECT_EQ(c.resource->KindFlags & c.mask, c.mask);
    ASSERT_FALSE(c.resource->Description.IsEmpty());
    EXPECT_TRUE(c.resource->Description->IsBasedOn(c.details));
  }
  // A rule of the administrator's opens on copies of its resources, their ids kept.
  dialog_->SetSink(nullptr, false);
  CNetworkRuleEditDlg& mine = Open(0x40000011u, kMine, kMyRange);
  EXPECT_EQ(mine.WebService().Id, kMine);
  EXPECT_EQ(mine.WebService().Name.ToStdString(), u"Mine");
  EXPECT_EQ(mine.IpRange().Id, kMyRange);
  EXPECT_EQ(mine.Rule()->Flags & hips::kRuleChanged, 0u);
}

TEST_F(NetworkRuleDialogTest, OkStoresTheResources) {
  struct Case {
    const char* what;
    tDWORD service, range;
    std::function<void(CNetworkRuleEditDlg&)> edit;
    tDWORD serviceAfter, rangeAfter;
    std::vector<tDWORD> gone, present;
  };
  const Case cases[] = {
      {"an exact copy of a predefined service points at it", kMine, kMyRange,
       [](CNetworkRuleEditDlg& d) {
         // After the rename and the cleared ports, the copy matches HTTP in protocol 6, direction
         // 1 and empty port list. OK then drops kMine from the tree and sets the rule's resource
         // to 100.
         d.WebService().Name = u"HTTP";
         static_cast<cNetworkServiceResourceData*>(d.WebService().Description.Get())->SecondPorts.Clear();
       },
       kHttp, kMyRange, {kMine}, {kHttp, kMyRange}},
      {"new resources take the next ids", 0, 0, [](CNetworkRuleEditDlg& d) { d.WebService().Name = u"Custom"; },
       0x40000008u, 0x40000009u, {}, {0x40000008u, 0x40000009u, kMine}},
      {"an address range of id 0 removes the former one", kMine, kMyRange,
       [](CNetworkRuleEditDlg& d) { d.IpRange().Id = 0; }, kMine, kMyRange, {kMyRange}, {kMine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // OnOk changes the tree, so each case starts from a fresh one; otherwise a removed resource or
    // a used-up id would shift the results of the next case.
    BuildHips();
    CNetworkRuleEditDlg& dialog = Open(c.service != 0 ? 0x40000011u : 0, c.service, c.range);
    c.edit(dialog);
    EXPECT_TRUE(dialog.OnOk());
    // For new resources the numbering goes on from the highest id in use and does not fill gaps:
    // with 0x40000003 and 0x40000007 present, the service gets 0x40000008 and the range
    // 0x40000009.
    EXPECT_EQ(rule_.ResourceId, c.serviceAfter);
    EXPECT_EQ(rule_.Value, c.rangeAfter);
    for (tDWORD id : c.gone) EXPECT_EQ(Find(id), nullptr) << std::hex << id;
    for (tDWORD id : c.present) EXPECT_NE(Find(id), nullptr) << std::hex << id;
    EXPECT_EQ(hips::FindActiveRule(hips_->Rules, kApp, c.serviceAfter), nullptr);  // "saveRule" not set
  }
}

TEST_F(NetworkRuleDialogTest, SaveRuleStoresTheRuleAndTheHipsProfileThroughItsOwner) {
  // The "Hips" profile is the product's here, stored through the profile it hangs under.
  RecordingProfile owner;
  // This profile has settings of its own, separate from the tree the dialog edits, and hangs under
  // owner. A successful save must therefore copy the tree across and arrive as a store on owner.
  RecordingProfile hips;
  hips.Name = u"Hips";
  hips.parent = &owner;
  ASSERT_EQ(hips.Config.Settings.Create(cHipsSettings::kSerId), quindle::kOk);
  CProfile* const hipsProfile = &hips;
  SetProductProfile(hipsProfile);
  RecordingProfile& product = owner;
  struct Case {
    cNodeValue saveRule;
    bool saved;
  };
  // Text and number are judged differently: the text "0" switches saving on, while the number 0
  // leaves it off.
  const Case cases[] = {{cNodeValue("0"), true}, {cNodeValue(tDWORD{0}), false}, {cNodeValue(tDWORD{1}), true},
                        {cNodeValue(""), false}};
  for (const Case& c : cases) {
    // Rules and recorded stores are emptied for each case, so a rule saved by an earlier one
    // cannot pass for a result of this one.
    hips_->Rules.Clear();
    product.stores.clear();
    ornwick::test::SetPropertyValue(dialog_, "saveRule", c.saveRule);
    CNetworkRuleEditDlg& dialog = Open(0x40000011u, kMine, kMyRange);
    EXPECT_TRUE(dialog.OnOk());
    const CHipsRuleItem* stored = hips::FindActiveRule(hips_->Rules, kApp, kMine);
    if (!c.saved) {
      EXPECT_EQ(stored, nullptr);
      EXPECT_TRUE(product.stores.empty());
      continue;
    }
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Flags & hips::kRuleChanged, hips::kRuleChanged);
    EXPECT_EQ(stored->Value, kMyRange);
    EXPECT_EQ(rule_.Flags & hips::kRuleChanged, hips::kRuleChanged);
    // Exactly one store, with the flag true, reached the parent profile. Comparing the whole
    // vector also catches a second store.
    EXPECT_EQ(product.stores, std::vector<bool>{true});
    EXPECT_TRUE(hipsProfile->IsChanged());
    // The whole settings object is compared, so the profile must have received the resources along
    // with the new rule.
    EXPECT_TRUE(IsSerializableEqual(hipsProfile->Config.Settings.Get(), hips_.Get()));
    dialog_->SetSink(nullptr, false);
  }
}

TEST_F(NetworkRuleDialogTest, CancelLeavesTheSettingsAsTheyWere) {
  cSerObj<cHipsSettings> before;
  ASSERT_EQ(before.Create(), quindle::kOk);
  // A full copy is taken before the dialog opens, since the bound tree itself is what could be
  // altered.
  ASSERT_EQ(before->Assign(hips_.Get(), false, false), quindle::kOk);
  CNetworkRuleEditDlg& dialog = Open(0x40000011u, kMine, kMyRange);
  dialog.WebService().Name = u"HTTP";
  dialog.IpRange().Id = 0;
  // Cancelling means detaching and destroying the dialog without calling OnOk. The edits above
  // touched the dialog's own copies, so the tree and the rule must come out unchanged.
  dialog_->SetSink(nullptr, false);
  dialog_dlg_.reset();
  EXPECT_TRUE(IsSerializableEqual(before.Get(), hips_.Get()));
  EXPECT_EQ(rule_.ResourceId, kMine);
}

TEST_F(NetworkRuleDialogTest, BrowseOffersThePredefinedServicesThatFitTheActivity) {
  // The display text comes from this expression and not from the resource's name, which is plain
  // "DNS". That is why the chosen service ends up named "DNS (UDP 53)".
  ornwick::test::SetExpression(gui_, "s_ProtocolsList(Name)", [](cSerializable* data, std::string& text) {
    const auto* resource = static_cast<const cResource*>(data);
    text = resource->Id == kDns ? "DNS (UDP 53)" : "other";
    return true;
  });
  cNetworkActivityRecord activity;
  // Protocol 17 with direction 1 is what DNS was built with; HTTP and "Mine" have protocol 6 and
  // drop out, which leaves one menu entry, 101.
  activity.Protocol = 17;
  activity.Direction = 1;
  // The property refers to the record itself, so the later change of Protocol to 99 takes effect
  // on the next run without setting it again.
  ornwick::test::SetPropertyObject(dialog_, "netAct", &activity);
  CNetworkRuleEditDlg& dialog = Open(0, 0, 0);
  cNode* const browse = dialog.CreateOperator("browsewebservices", nullptr, nullptr);
  ASSERT_NE(browse, nullptr);
  // Operator names are case-sensitive: only the lower-case spelling is known, and another gives
  // null.
  EXPECT_EQ(dialog.CreateOperator("browseWebServices", nullptr, nullptr), nullptr);
  cNodeContext context{};
  const auto run = [&] {
    // The result starts out holding a text, so a false answer has to be written by the operator
    // and cannot be a value nobody touched.
    cNodeValue result(u"before");
    browse->Exec(result, &context, true);
    return result.ToBool();
  };

  ornwick::test::ClearItemCalls();
  // The entry is chosen by its name, which is the resource id as text. The choice is set up before
  // the operator runs, because the menu opens and closes within Exec.
  ornwick::test::ChooseMenuEntry(std::to_string(kDns).c_str());
  EXPECT_TRUE(run());
  std::vector<std::string> made;
  for (const auto& call : ornwick::test::ItemCalls())
    if (call.op == "CreateChildItem") made.push_back(call.text);
  EXPECT_EQ(made, (std::vector<std::string>{"PopupMenu/menu", "MenuItem/101"}));
  // The chosen service's name and details are copied into the dialog's resource, but the
  // provisional id stays; the choice does not yet link the rule to 101.
  EXPECT_EQ(dialog.WebService().Id, 0x40000000u);
  EXPECT_EQ(dialog.WebService().Name.ToStdString(), u"DNS (UDP 53)");
  EXPECT_EQ(static_cast<cNetworkServiceResourceData*>(dialog.WebService().Description.Get())->Protocol, 17);
  EXPECT_EQ(ornwick::test::FindItem(dialog_, "menu"), nullptr);  // the menu is gone

  // Nothing fits: an empty menu chooses nothing.
  activity.Protocol = 99;
  EXPECT_FALSE(run());
  // Without the web-services group nothing is offered and the lack is traced.
  hips::RemoveResourceById(hips_->Resources, CNetworkRuleEditDlg::kWebServicesGroupId);
  // TraceLines returns all lines so far, so the count taken here is the index at which the lines
  // of the next run begin.
  const std::size_t mark = QuindleTestHooks()->TraceCount();
  EXPECT_FALSE(run());
  bool traced = false;
  const auto lines = quindle_plugins::test::TraceLines();
  for (std::size_t i = mark; i < lines.size(); ++i) {
    traced |= lines[i].level == 300 && lines[i].text == "gui\tQNWebServices resource group was not found";
  }
  EXPECT_TRUE(traced);
  // The operator belongs to the caller that created it and has to be destroyed here.
  browse->Destroy();
}

// ---- The application activity monitor list ----

tERROR FillTwo(cSerializable* info, void* /*context*/) {
  // Rows are appended without clearing, so a list that reused its old data would show four rows
  // after a second query instead of two.
  auto& applications = static_cast<cRunningApplicationsInfo*>(info)->Applications;
  applications.Add()->Application1 = u"first";
  applications.Add()->Application1 = u"second";
  return quindle::kOk;
}
tERROR Fail(cSerializable* info, void* /*context*/) {
  // A row is added before the failure is returned, so the test can tell whether a partly filled
  // answer is thrown away.
  static_cast<cRunningApplicationsInfo*>(info)->Applications.Add();
  return static_cast<tERROR>(0x80000040u);
}

// Publishes a real service object under the name the list asks for, with a fill function the test
// can swap. All of this must stand before a list is constructed, because the list obtains its
// service in its constructor.
class AppActivityMonitorTest : public ListDialogFixture {
 protected:
  void SetUp() override {
    ListDialogFixture::SetUp();
    ASSERT_EQ(RootSystem().CreateObjectQuick(&manager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0),
              quindle::kOk);
    ASSERT_EQ(RootSystem().CreateObjectQuick(&service_, quindle::kIidAppActivityMonitorService, 0, 0), quindle::kOk);
    Service().SetFill(&FillTwo, nullptr);
    QuindleTestHooks()->SetService(CAppActivityMonitorList::kServiceName, service_, quindle::kOk);
    g_TaskManager = manager_;
    product_ = std::make_unique<CProfile>();
    SetProductProfile(product_.get());
  }
  void TearDown() override {
    SetProductProfile(nullptr);
    product_.reset();
    g_TaskManager = nullptr;
    QuindleTestHooks()->SetService(CAppActivityMonitorList::kServiceName, nullptr, 0);
    // The service was created last and is closed first, after both global registrations are
    // withdrawn. The null check matters when SetUp stopped at a failed ASSERT, since TearDown runs
    // even then.
    for (hOBJECT object : {service_, manager_}) {
      if (object != nullptr) {
        EXPECT_EQ(QlSystemOf(object)->CloseObject(), quindle::kOk);
      }
    }
    ListDialogFixture::TearDown();
  }
  IQuindleAppActivityMonitorService& Service() {
    return *reinterpret_cast<IQuindleAppActivityMonitorService*>(service_);
  }
  // Returns the texts of exactly this level from index mark on, in order. Comparing the result
  // with a one-element vector thus also proves that nothing else was traced at that level.
  std::vector<std::string> TracedAt(tDWORD level, std::size_t mark) {
    std::vector<std::string> texts;
    const auto lines = quindle_plugins::test::TraceLines();
    for (std::size_t i = mark; i < lines.size(); ++i)
      if (lines[i].level == level) texts.push_back(lines[i].text);
    return texts;
  }

  hOBJECT manager_ = nullptr;
  hOBJECT service_ = nullptr;
  std::unique_ptr<CProfile> product_;
};

TEST_F(AppActivityMonitorTest, RowsComeFromTheServiceAndTheServiceGoesBack) {
  {
    // The list lives in a block of its own so that its destructor has run before the reference
    // count is checked for zero at the end.
    CAppActivityMonitorList list;
    ASSERT_EQ(list.Service(), service_);
    EXPECT_EQ(QuindleTestHooks()->ServiceReferences(CAppActivityMonitorList::kServiceName), 1u);
    CVectorViewInfo first;
    ASSERT_TRUE(list.GetInfo(reinterpret_cast<CItemSink::tWord>(&first)));
    EXPECT_EQ(first.count, 2u);
    CVectorViewInfo second;
    ASSERT_TRUE(list.GetInfo(reinterpret_cast<CItemSink::tWord>(&second)));
    // Each successful query raises the change counter by one, even when the rows are the same as
    // before.
    EXPECT_EQ(second.changeCounter, first.changeCounter + 1);
    EXPECT_EQ(second.count, 2u);  // replaced, not appended
    ASSERT_NE(list.GetItem(1), nullptr);
    EXPECT_EQ(static_cast<cRunningApplicationInfo*>(list.GetItem(1))->Application1.ToStdString(), u"second");
    EXPECT_EQ(list.GetItem(2), nullptr);

    // A failing query clears the rows.
    Service().SetFill(&Fail, nullptr);
    const std::size_t mark = QuindleTestHooks()->TraceCount();
    EXPECT_FALSE(list.GetInfo(reinterpret_cast<CItemSink::tWord>(&second)));
    // Neither the two earlier rows nor the one Fail added before returning its error may remain.
    EXPECT_EQ(list.GetItem(0), nullptr);
    const std::string expected = "gui\tGUI::GetInfo AppActivityMonitorService service: " +
                                 quindle_plugins::test::ResultCodeText(*g_QuindleRoot, static_cast<tERROR>(0x80000040u));
    EXPECT_EQ(TracedAt(200, mark), std::vector<std::string>{expected});
  }
  EXPECT_EQ(QuindleTestHooks()->ServiceReferences(CAppActivityMonitorList::kServiceName), 0u);
}

TEST_F(AppActivityMonitorTest, WithoutTheServiceTheListStaysEmpty) {
  // Replaces the service from SetUp with null and an error code before the list is made, as the
  // lookup happens during construction.
  QuindleTestHooks()->SetService(CAppActivityMonitorList::kServiceName, nullptr, static_cast<tERROR>(0x800000C5u));
  const std::size_t mark = QuindleTestHooks()->TraceCount();
  CAppActivityMonitorList list;
  EXPECT_EQ(list.Service(), nullptr);
  CVectorViewInfo info;
  EXPECT_FALSE(list.GetInfo(reinterpret_cast<CItemSink::tWord>(&info)));
  EXPECT_EQ(list.GetItem(0), nullptr);
  const std::string expected = "gui\tGUI::Can't get AppActivityMonitorService service: " +
                               quindle_plugins::test::ResultCodeText(*g_QuindleRoot, static_cast<tERROR>(0x800000C5u));
  // The range covers the constructor, GetInfo and GetItem, so a single message at level 200 means
  // that GetInfo fails without reporting the missing service again.
  EXPECT_EQ(TracedAt(200, mark), std::vector<std::string>{expected});
  EXPECT_EQ(TracedAt(300, mark), std::vector<std::string>{"gui\t AppActivityMonitorService create service..."});
}

}  // namespace
}  // namespace product::ui::test
