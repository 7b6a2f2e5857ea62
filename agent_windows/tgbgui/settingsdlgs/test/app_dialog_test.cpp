// The application properties dialog: the application found by path or process, the processes
// that started it, the group path, the trust group of a rating, the trusted-application entry and
// its write-back, and the child rule lists.
#include <settingsdlgs/app_dialog.h>

#include <tgbgui/security_rating_calculator.h>

#include <agent/information_provider_stand_ins.h>
#include <tgbgui/module_info.h>

#include <product/common/app_control_groups.h>
#include <product/common/general_settings.h>
#include <product/common/hips_settings.h>
#include <product/common/ser_obj.h>
#include <ui_common/hips_lists.h>
#include <ui_common/profile.h>

#include "gui_stub_double.h"
#include "remote_agent_fixture.h"
#include "traced_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using plugin::GuiProvider;

// Groups and applications are records of the same class in one tree and are looked up by id alone,
// so these ids must all differ.
constexpr tDWORD kGroupA = 0x40000001u;
constexpr tDWORD kGroupB = 0x40000002u;
constexpr tDWORD kApp = 5;           // in B below A
constexpr tDWORD kTopLevelApp = 6;   // directly below the root
constexpr tDWORD kExplorerApp = 7;   // in A
constexpr tDWORD kServiceApp = 8;    // in no group
constexpr char kImage[] = "C:\\Tools\\app.exe";

// Returns the new record, so that calls can be nested to build a branch. ParentId must match the
// real parent, as the dialog's climb to the top goes by these links.
cApplication& AddGroup(cApplication& parent, tDWORD id, const char16_t* name) {
  cApplication* const group = parent.Children.Add();
  group->Id = id;
  group->ParentId = parent.Id;
  group->Name = name;
  return *group;
}

// The tests give parent 0 to the process at which a chain starts.
tgbgui::ProcessInfoRecord Process(std::uint64_t id, std::uint64_t parent, std::int64_t application) {
  tgbgui::ProcessInfoRecord record;
  record.processId = id;
  record.parentProcessId = parent;
  record.applicationId = application;
  return record;
}

// Reduces tree items to id and text, so that a whole list can be compared in one check, order
// included.
std::vector<std::pair<tDWORD, std::u16string>> Entries(const CAppDialog::TreeItems& items) {
  std::vector<std::pair<tDWORD, std::u16string>> entries;
  for (const cTreeItemInfo& item : items) entries.emplace_back(item.Id, item.Text.Text());
  return entries;
}

class AppDialogTest : public tgbgui::test::RemoteAgentFixture {
 protected:
  void SetUp() override {
    RemoteAgentFixture::SetUp();
    ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, product::ui::g_ProfileClasses), quindle::kOk);
    ASSERT_EQ(tree_.Create(), quindle::kOk);
    product_ = tree_->AddChild();
    ASSERT_NE(product_, nullptr);
    product_->Name = cWString(u"Product");
    ASSERT_EQ(product_->Config.Settings.Create(cBLSettings::kSerId), quindle::kOk);
    hips_ = tree_->AddChild();
    ASSERT_NE(hips_, nullptr);
    hips_->Name = cWString(u"Hips");
    ASSERT_EQ(hips_->Config.Settings.Create(cHipsSettings::kSerId), quindle::kOk);
    // The tree is root > A > B > app, with explorer in A and top directly below the root. This
    // gives the paths "A/B", "A" and an empty one; kServiceApp is left out on purpose, to serve as
    // the id without a record.
    cApplication& root = Hips().Groups;
    root.Id = product::hips::kGroupRootId;
    cApplication& a = AddGroup(root, kGroupA, u"A");
    AddGroup(AddGroup(a, kGroupB, u"B"), kApp, u"app");
    AddGroup(a, kExplorerApp, u"explorer");
    AddGroup(root, kTopLevelApp, u"top");
    gui_->BindNamedData("_profiles", tree_.Get());

    // The order of the children matters: a test below takes the rule list as child 0 and the
    // firewall list as child 1. The edit field shows the dialog's pid variable.
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "AppDialog", "dialog app\n  list tree.ResRule\n  list vector.FwRules\n  edit pid - | var(pid)\n"));
    item_ = ornwick::test::Build(gui_, "AppDialog");
    ASSERT_NE(item_, nullptr);
    // The rating provider isn't among these; the test that needs a rating sets it itself.
    stub_.SetProvider(GuiProvider::ProcessInfo, &processes_);
    stub_.SetProvider(GuiProvider::AppInfoById, &applications_);
    stub_.SetProvider(GuiProvider::ModuleInfo, &modules_);
    // Taken last, so that Traced doesn't see lines written while the fixture was being built.
    mark_ = QuindleTestHooks()->TraceCount();
  }
  void TearDown() override {
    // Tasks end first, as they may still work for the dialog. The item then lets go of its sink
    // before the dialog is destroyed, and the tree is unbound before it is cleared; otherwise a
    // pointer to something gone would remain.
    FinishRootTasks();
    if (item_ != nullptr) item_->SetSink(nullptr, false);
    dialog_.reset();
    stub_.providers = {};
    gui_->BindNamedData("_profiles", nullptr);
    tree_.Clear();
    RemoteAgentFixture::TearDown();
  }

  // The cast holds because SetUp created these settings with the matching class id.
  cHipsSettings& Hips() { return *static_cast<cHipsSettings*>(hips_->Config.Settings.Get()); }
  cBLSettings& Product() { return *static_cast<cBLSettings*>(product_->Config.Settings.Get()); }

  // Values stay on the item from one Create to the next, so a test that makes several dialogs sets
  // only what changes.
  void Set(const char* name, const cNodeValue& value) { ornwick::test::SetPropertyValue(item_, name, value); }

  // Replaces the previous dialog, so a reference from an earlier call is dead afterwards. The item
  // is detached from the old sink first, because the assignment below destroys it.
  CAppDialog& Create() {
    if (item_ != nullptr) item_->SetSink(nullptr, false);
    dialog_ = std::make_unique<CAppDialog>(gui_);
    item_->SetSink(dialog_.get(), false);
    dialog_->OnCreate();
    // The rating task a dialog starts has run before the test goes on.
    if (gui_->m_hThreadService != nullptr) FinishRootTasks();
    return *dialog_;
  }

  // Compares whole lines, level and channel included, and looks only at those written since mark_.
  bool Traced(const std::string& line) const {
    const std::vector<std::string> traces = tgbgui::test::GuiTracesSince(mark_);
    return std::find(traces.begin(), traces.end(), line) != traces.end();
  }

  cSerObj<CProfile> tree_;
  // Points into tree_, like hips_, and is valid only until TearDown clears the tree.
  CProfile* product_ = nullptr;
  CProfile* hips_ = nullptr;
  CItemBase* item_ = nullptr;
  agent::ProcessInfoProviderStandIn processes_;
  agent::ApplicationInfoByIdProviderStandIn applications_;
  agent::ModuleInfoProviderStandIn modules_;
  agent::SecurityRatingProviderStandIn ratings_;
  tgbgui::test::GuiStubDouble stub_;
  tgbgui::test::ScopedGuiStub installed_{stub_};
  std::unique_ptr<CAppDialog> dialog_;
  std::size_t mark_ = 0;
};

// The path holds the groups above the application and leaves out the application's own name and
// the root. A direct child of the root and an id without a record both give an empty path.
TEST_F(AppDialogTest, TheGroupPathNamesTheGroupsFromTheTopDown) {
  struct Case {
    tDWORD application;
    std::u16string path;
  };
  const Case cases[] = {
      {kApp, u"A/B"},
      {kTopLevelApp, u""},
      {kServiceApp, u""},  // no record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.application);
    Set("appID", cNodeValue(c.application));
    EXPECT_EQ(std::u16string(Create().GroupPath().Text()), c.path);
  }
}

TEST_F(AppDialogTest, TheMarkOfTheGroupRecordAndAParentCycleOfGroups) {
  cApplication* const app = product::hips::FindHipsGroupById(Hips().Groups, kApp);
  ASSERT_NE(app, nullptr);
  // The mark is set on the application's own record, before the dialog is created, and comes back
  // as a flag of the dialog.
  app->SetMark();
  Set("appID", cNodeValue(kApp));
  EXPECT_EQ(Create().Flags() & CAppDialog::kGroupMarked, CAppDialog::kGroupMarked);

  // A links back to B: the climb ends where it began.
  product::hips::FindHipsGroupById(Hips().Groups, kGroupA)->ParentId = kGroupB;
  // From the application the climb passes B and A and then meets B again. It must stop there
  // without adding B twice, so the path is the same as without the cycle.
  EXPECT_EQ(std::u16string(Create().GroupPath().Text()), u"A/B");
}

TEST_F(AppDialogTest, TheProcessGivesTheApplicationAndTheProcessesThatStartedIt) {
  // service (10) started explorer (20), which started the application's process (30).
  processes_.Set(30, Process(30, 20, kApp));
  processes_.Set(20, Process(20, 10, kExplorerApp));
  processes_.Set(10, Process(10, 0, kServiceApp));
  Set("pid", cNodeValue("30"));
  const CAppDialog& dialog = Create();
  EXPECT_EQ(dialog.ApplicationId(), static_cast<std::int32_t>(kApp));
  // The list runs from the oldest ancestor down and leaves out the process itself. The text is the
  // group path of each one's application: "A" for explorer, empty for the service, which has no
  // record.
  EXPECT_EQ(Entries(dialog.Parents()), (std::vector<std::pair<tDWORD, std::u16string>>{
                                           {kServiceApp, u""}, {kExplorerApp, u"A"}}));
  EXPECT_EQ(std::u16string(dialog.GroupPath().Text()), u"A/B");
}

// Process ids are 64-bit: one above 32 bits finds its process and shows whole in the dialog.
TEST_F(AppDialogTest, AProcessIdAbove32BitsIsFoundAndShownWhole) {
  // This is 4294967296 + 30. An id cut to 32 bits would become 30, for which no process is set, so
  // the lookup would fail.
  constexpr std::uint64_t kHighPid = 0x10000001Eull;
  processes_.Set(kHighPid, Process(kHighPid, 0, kApp));
  Set("pid", cNodeValue("4294967326"));
  const CAppDialog& dialog = Create();
  EXPECT_EQ(dialog.ProcessId(), kHighPid);
  EXPECT_EQ(dialog.ApplicationId(), static_cast<std::int32_t>(kApp));
  std::string shown;
  // Reads the text of the edit field, which covers the way through the bound variable as well as
  // the dialog's own value.
  ornwick::test::FindItem(item_, "pid")->GetText(shown);
  EXPECT_EQ(shown, "4294967326");
}

TEST_F(AppDialogTest, AParentCycleOrAMissingProcessEndsTheWalk) {
  struct Case {
    const char* what;
    std::uint64_t serviceParent;
    bool explorerKnown;
    std::vector<std::pair<tDWORD, std::u16string>> parents;
    std::string trace;
  };
  // In the first case the walk goes 30, 20, 10 and is back at 30; in the second it goes 30, 20, 10
  // and is back at 20. Both stop with the two parents found so far. In the third, process 20 is
  // unknown, so the list stays empty and the failed lookup is traced.
  const Case cases[] = {
      {"cycle back to the process", 30, true, {{kServiceApp, u""}, {kExplorerApp, u"A"}}, ""},
      {"cycle between two parents", 20, true, {{kServiceApp, u""}, {kExplorerApp, u"A"}}, ""},
      {"explorer gone", 0, false, {}, "300 gui\tCan't get process app id: pid = 20,   rc = 0x8000004c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    agent::ProcessInfoProviderStandIn processes;
    stub_.SetProvider(GuiProvider::ProcessInfo, &processes);
    processes.Set(30, Process(30, 20, kApp));
    if (c.explorerKnown) processes.Set(20, Process(20, 10, kExplorerApp));
    processes.Set(10, Process(10, c.serviceParent, kServiceApp));
    // Moved for each case, so that a trace can come only from the dialog made below.
    mark_ = QuindleTestHooks()->TraceCount();
    Set("pid", cNodeValue("30"));
    EXPECT_EQ(Entries(Create().Parents()), c.parents);
    if (!c.trace.empty()) {
      EXPECT_TRUE(Traced(c.trace));
    }
    stub_.SetProvider(GuiProvider::ProcessInfo, nullptr);
  }
}

TEST_F(AppDialogTest, ThePathGivesTheApplicationAndAFailureTracesTheCode) {
  applications_.idsByPath.Set(u"C:\\Tools\\app.exe", kApp);
  Set("image", cNodeValue(kImage));
  EXPECT_EQ(Create().ApplicationId(), static_cast<std::int32_t>(kApp));

  // No id is set for this path. The dialog then has application 0, and the trace names both the
  // path and the code.
  Set("image", cNodeValue("C:\\other.exe"));
  EXPECT_EQ(Create().ApplicationId(), 0);
  EXPECT_TRUE(Traced("300 gui\tCan't get appId by path: path=C:\\other.exe, rc = 0x8000004c"));
}

TEST_F(AppDialogTest, HostDataComesUnlessFlagBit16IsSet) {
  // Two processes run, but only this one belongs to the dialog's application. The dialog must list
  // it alone, under its key 31 and not its process id 30.
  app_ctrl::facade::HostProcessRecord mine;
  mine.process = Process(30, 0, kApp);
  mine.process.imagePath = u"app.exe";
  mine.key = 31;
  app_ctrl::facade::HostProcessRecord other;
  other.process = Process(40, 0, kTopLevelApp);
  other.key = 41;
  processes_.processes.Set(0, {mine, other});
  tgbgui::ApplicationInfoRecord application;
  application.productName = u"App";
  applications_.Set(kApp, application);
  app_ctrl::facade::ModuleSignatureRecord signature;
  signature.signer = u"Signer";
  modules_.signatures.Set(kApp, signature);
  app_ctrl::facade::SecurityRatingInfo rated;
  rated.rating = 77;
  ratings_.Set(kApp, rated);
  stub_.SetProvider(GuiProvider::SecurityRating, &ratings_);
  Set("appID", cNodeValue(kApp));
  Set("image", cNodeValue(kImage));

  {
    const CAppDialog& dialog = Create();
    EXPECT_EQ(Entries(dialog.Processes()), (std::vector<std::pair<tDWORD, std::u16string>>{{31, u"app.exe"}}));
    EXPECT_TRUE(dialog.SecurityRating().Module.ProductName.Equals(u"App"));
    EXPECT_TRUE(dialog.SecurityRating().Signature.Signature3.Equals(u"Signer"));
    EXPECT_TRUE(dialog.ImagePath().Equals(u"C:\\Tools\\app.exe"));
    EXPECT_EQ(dialog.Flags() & CAppDialog::kHasRatingOrPath, CAppDialog::kHasRatingOrPath);
    // The rating task's answer reaches the dialog through its item.
    EXPECT_EQ(dialog.SecurityRating().Rating6, 30u);
    EXPECT_EQ(ornwick::test::PumpEvents(gui_), 1u);
    EXPECT_EQ(dialog.SecurityRating().Rating6, 77u);
    EXPECT_FALSE(Traced("300 gui\tSecurityRatingCalculator not started"));
  }
  {
    // Without the root's thread service the task does not start.
    const auto service = std::exchange(gui_->m_hThreadService, nullptr);
    Create();
    // Put back at once, as the later Create and TearDown work with the service again. Create
    // itself skips the wait for tasks while the service is missing.
    gui_->m_hThreadService = service;
    EXPECT_TRUE(Traced("300 gui\tSecurityRatingCalculator not started"));
  }

  // 65536 is 1 << 16, the bit that turns host data off. appID and image are still set from above,
  // so nothing but the flag accounts for the empty fields.
  Set("flags", cNodeValue("65536"));
  const auto processCalls = processes_.processes.Calls().size();
  const auto applicationCalls = applications_.Calls().size();
  // The block above has left the very line that is checked for below; without a new mark it would
  // be found again.
  mark_ = QuindleTestHooks()->TraceCount();
  const CAppDialog& dialog = Create();
  EXPECT_TRUE(dialog.Processes().IsEmpty());
  EXPECT_TRUE(dialog.SecurityRating().Module.ProductName.IsEmpty());
  EXPECT_TRUE(dialog.ImagePath().IsEmpty());
  // Equal call counts show that the providers weren't asked at all, which empty results alone
  // would not prove.
  EXPECT_EQ(processes_.processes.Calls().size(), processCalls);
  EXPECT_EQ(applications_.Calls().size(), applicationCalls);
  EXPECT_FALSE(Traced("300 gui\tSecurityRatingCalculator not started"));
  // The group path comes from the profile tree and not from the host, so the flag leaves it as it
  // was.
  EXPECT_EQ(std::u16string(dialog.GroupPath().Text()), u"A/B");
}

TEST_F(AppDialogTest, ARatingNamesTheTrustGroupOfItsReputationLevel) {
  struct Case {
    const char* what;
    std::int32_t application;
    tERROR verdict;
    std::vector<std::uint8_t> bytes;
    std::u16string group;
  };
  // The level is in the low bits of the fifth byte: 0xF2 counts as 2, while 5 keeps its third bit
  // and names no group. Fewer bytes mean trusted, whatever their values. The last two cases have
  // no bytes either, so they show that a failed lookup and a negative id are sorted out before
  // that rule applies.
  const Case cases[] = {
      {"fewer than five bytes", kApp, 0, {9, 9, 9}, u"QNAppTrusted"},
      {"level 1", kApp, 0, {0, 0, 0, 0, 1}, u"QNAppRestrictedLow"},
      {"level 2 among high bits", kApp, 0, {0, 0, 0, 0, 0xF2}, u"QNAppRestrictedHi"},
      {"level 3", kApp, 0, {0, 0, 0, 0, 3}, u"QNAppUntrusted"},
      {"level 5 names none", kApp, 0, {0, 0, 0, 0, 5}, u""},
      {"a failed lookup", kApp, static_cast<tERROR>(0x800000C2u), {}, u""},
      {"a group", -3, 0, {}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The id is passed as text, since one of the cases is negative.
    Set("appID", cNodeValue(std::to_string(c.application).c_str()));
    CAppDialog& dialog = Create();
    cSerObj<cSecurityRating> rating;
    ASSERT_EQ(rating.Create(), quindle::kOk);
    rating->Reputation.Result = c.verdict;
    for (const std::uint8_t byte : c.bytes) *rating->Reputation.Record.Add() = byte;
    rating->Rating6 = 77;
    // The event is delivered by hand, so neither the rating task nor a provider plays a part in
    // the result.
    dialog.OnEvent(SecurityRatingCalculator::kRatingEvent, rating.Get());
    EXPECT_EQ(std::u16string(dialog.TrustGroup().Text()), c.group);
    // The rating is taken over and the flag set in every case, also where no trust group is named.
    EXPECT_EQ(dialog.SecurityRating().Rating6, 77u);
    EXPECT_EQ(dialog.Flags() & CAppDialog::kHasRatingOrPath, CAppDialog::kHasRatingOrPath);
  }
}

TEST_F(AppDialogTest, AHipsChangeComputesTheGroupPathAgain) {
  Set("appID", cNodeValue(kApp));
  CAppDialog& dialog = Create();
  // The new name is in the tree before either event. The path still reads "A/B" after the first
  // one, which shows that it is kept and computed again only for a change of the HIPS profile.
  product::hips::FindHipsGroupById(Hips().Groups, kGroupB)->Name = u"C";
  dialog.OnEvent(taskview::pmPROFILE_SETTINGS_MODIFIED, product_);  // another profile: no change
  EXPECT_EQ(std::u16string(dialog.GroupPath().Text()), u"A/B");
  dialog.OnEvent(taskview::pmPROFILE_SETTINGS_MODIFIED, hips_);
  EXPECT_EQ(std::u16string(dialog.GroupPath().Text()), u"A/C");
}

TEST_F(AppDialogTest, ApplyAddsTheApplicationUnderTheStarGroupOrUpdatesItsEntry) {
  Set("appID", cNodeValue(kApp));
  Set("image", cNodeValue(kImage));
  CAppDialog& dialog = Create();
  // Nothing is stored yet, so the entry is a new one, made from the image path and the application
  // id.
  EXPECT_TRUE(dialog.TrustedApp().Trusted3.Equals(u"C:\\Tools\\app.exe"));
  EXPECT_EQ(dialog.TrustedApp().Trusted2, kApp);
  EXPECT_EQ(Product().TrustedApp.UIValue, 1u);
  // Cleared here so that the changed state checked below can come only from OnApply.
  product_->SetChanged(false);
  dialog.TrustedApp().Trusted7 = 4;
  EXPECT_TRUE(dialog.OnApply());
  EXPECT_TRUE(product_->IsChanged());
  // Refers to the stored settings and not to the dialog, so it stays usable when the second Create
  // destroys the first dialog.
  auto& groups = Product().TrustedApp.Children;
  ASSERT_EQ(groups.Count(), 1u);
  EXPECT_TRUE(groups[0].UIText.Equals(u"*"));
  EXPECT_EQ(groups[0].UIValue, 1u);
  ASSERT_EQ(groups[0].Children.Count(), 1u);
  EXPECT_TRUE(groups[0].Children[0].Trusted3.Equals(u"C:\\Tools\\app.exe"));
  EXPECT_EQ(groups[0].Children[0].Trusted7, 4u);

  // A second dialog finds the stored entry (slashes alike) and updates it in place.
  groups[0].Children[0].Trusted3 = u"C:/Tools/app.exe";
  // This value exists only in the stored entry. The second dialog showing 6 proves that it loaded
  // that entry and didn't start a new one.
  groups[0].Children[0].Trusted8 = 6;
  CAppDialog& second = Create();
  EXPECT_EQ(second.TrustedApp().Trusted8, 6u);
  second.TrustedApp().Trusted7 = 9;
  EXPECT_TRUE(second.OnApply());
  // Still one group and one entry: a path that differs only in its slashes must not lead to a
  // duplicate.
  ASSERT_EQ(groups.Count(), 1u);
  ASSERT_EQ(groups[0].Children.Count(), 1u);
  EXPECT_EQ(groups[0].Children[0].Trusted7, 9u);
}

TEST_F(AppDialogTest, WithoutANameOrProductSettingsApplyWritesNothing) {
  Set("appID", cNodeValue(kApp));
  product_->SetChanged(false);
  // Having nothing to write is no failure: OnApply returns true, leaves the profile unchanged and
  // adds no group.
  EXPECT_TRUE(Create().OnApply());  // no image: no name
  EXPECT_FALSE(product_->IsChanged());
  EXPECT_TRUE(Product().TrustedApp.Children.IsEmpty());
}

TEST_F(AppDialogTest, TheChildRuleListsGetTheApplicationId) {
  Set("appID", cNodeValue(kApp));
  CAppDialog& dialog = Create();
  // The numbers follow the order of the lists in the dialog section that SetUp adds.
  CItemBase* const rules = item_->GetChild(0);
  CItemBase* const firewall = item_->GetChild(1);
  ASSERT_NE(rules, nullptr);
  ASSERT_NE(firewall, nullptr);
  dialog.CreateSink(rules, nullptr);
  dialog.CreateSink(firewall, nullptr);
  // The cast also checks that each item got the list class meant for it: a wrong class gives null
  // and ends the test before the ids are read.
  auto* const ruleList = dynamic_cast<CResRuleList*>(rules->m_pSink);
  auto* const fwList = dynamic_cast<CAppFwRuleList*>(firewall->m_pSink);
  ASSERT_NE(ruleList, nullptr);
  ASSERT_NE(fwList, nullptr);
  EXPECT_EQ(ruleList->SubjectId(), kApp);
  EXPECT_EQ(fwList->ApplicationId(), kApp);
  // An item with a sink keeps it.
  dialog.CreateSink(rules, nullptr);
  // The pointer must be the same one, since a list made anew would also carry the right id.
  EXPECT_EQ(rules->m_pSink, ruleList);
}

TEST_F(AppDialogTest, TheVariablesBindTheDialogsFields) {
  CAppDialog& dialog = Create();
  struct Case {
    const char* name;
    const void* field;
    tDWORD type;
  };
  // Where the field is the dialog itself, the address isn't compared and only the type is checked.
  // The pid has another type number than appID, as it needs 64 bits.
  const Case cases[] = {
      {"pid", &dialog, 5},
      {"appID", &dialog, 4},
      {"strGroupPath", &dialog.GroupPath(), 0x38},
      {"strQNSRLGroup", &dialog.TrustGroup(), 0x38},
      {"Processes", &dialog.Processes(), cTreeItemInfo::kSerId},
      {"Parents", &dialog.Parents(), cTreeItemInfo::kSerId},
      {"AppDFlags", &dialog, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* binding = static_cast<const CItemBinding*>(dialog.GetBinding(c.name, 0, 0));
    ASSERT_NE(binding, nullptr);
    if (c.field != &dialog) {
      EXPECT_EQ(binding->address, c.field);
    }
    EXPECT_EQ(binding->typeId, c.type);
  }
  // The image is a property the dialog reads and not a variable it offers, so it has no binding; a
  // null name gives none either.
  EXPECT_EQ(dialog.GetBinding("image", 0, 0), nullptr);
  EXPECT_EQ(dialog.GetBinding(nullptr, 0, 0), nullptr);
}

}  // namespace
