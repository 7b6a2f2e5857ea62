// The task profile view over a policy tree: component groups kept consistent when "enabled"
// changes, the deleted task's dialog closed only in view mode, statistics refreshed every fourth
// tick, and the save road (nothing to store, the stop reason asked once and sent to the agent, a
// failed store keeping the work, a re-entered apply, the schedule brought to today, the HIPS rule
// order) with the script operators over it.
#include <taskview/stop_reason_dialog.h>
#include <taskview/task_profile_view.h>
#include <taskview/task_report_sink.h>
#include <taskview/threat_statistics.h>

#include <ui_common/profile_operators.h>

#include <product/common/app_control_groups.h>
#include <product/common/general_settings.h>
#include <product/common/hips_settings.h>
#include <product/common/profile_records.h>

#include <agent/task_services_stand_ins.h>
#include <component/uvo/types/basic_string.h>
#include <gui_runtime/loader_tracer.h>
#include <gui_runtime/task_manager_object.h>
#include <pal/test_hooks.h>

#include "bound_field.h"
#include "remote_agent_fixture.h"
#include "report_calls.h"
#include "owned_profile.h"
#include "traced_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using quindle::kOk;

using product::ui::test::OwnedProfile;

// The change an edit of an "enabled" field reports, in the profile the record names.
class EnabledChange final : public CDataChange {
 public:
  tDWORD GetType() override { return 0x21; }
  const char* GetFieldName() override { return field; }
  bool GetValue(cNodeValue& out) override {
    out.SetInt64(value);
    return true;
  }
  cSerializable* GetSource() override { return nullptr; }
  bool IsSourceIn(CItemDataRoot*) override { return false; }
  // Answers for kind 36 alone; a lookup of another kind finds nothing.
  cSerializable* FindRecord(tDWORD kind, tDWORD) override { return kind == 36 ? record : nullptr; }

  // Defaults to the field the group logic reacts to; one case replaces it to show that other
  // fields are ignored.
  const char* field = "enabled";
  std::int64_t value = 0;
  // Borrowed from the view's profile tree, so the change must not outlive the view.
  cSerializable* record = nullptr;
};

// The order matters: BuildTree adds the members in it, and switching an empty group on is expected
// to enable the first one.
const char* const kProtection[] = {"File_Monitoring", "Mail_Monitoring", "Web_Monitoring", "ids",
                                   "Firewall",        "SW2",             "AmsiTask"};
// Here too the first entry, "HipsTask", is the one an empty group switches on.
const char* const kControls[] = {"HipsTask", "EntAppControl", "DeviceControl", "WebControl",
                                 "IntegrityMonitorOnAccessTask"};

// Widens char by char, which is right for ASCII names but does not decode UTF-8.
std::u16string Wide(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// Holds two sets of profiles that must not be confused: the master tree the gui is bound to,
// reached by Master, and the view's working copies, reached by Own. Edits go to the copies, and
// most checks ask whether and when a save carries them to the masters.
class TaskProfileViewTest : public tgbgui::test::RemoteAgentFixture {
 protected:
  // Descriptors are registered before BuildTree because it creates objects by their type ids, and
  // the dialog sections must exist before Open builds an item. The recorded item calls are cleared
  // last so that tests start from an empty list.
  void SetUp() override {
    RemoteAgentFixture::SetUp();
    ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, product::ui::g_ProfileClasses), kOk);
    ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, taskview::g_TaskViewClasses), kOk);
    ASSERT_EQ(g_QuindleRoot->RegisterDescriptor(&OwnedProfile::Descriptor()), kOk);
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "TaskDlg", "dialog task\n"));
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "AskStopReasonDialog", "dialog reason\n"));
    BuildTree();
    ornwick::test::ClearItemCalls();
  }
  // The item refers to the view as its sink, so it is destroyed first. The product profile is
  // unregistered before it is destroyed, and the answer for operation 3 is put back to success
  // because the hooks are shared between tests. The null checks cover a set-up or test that
  // stopped early.
  void TearDown() override {
    if (item_ != nullptr) item_->Destroy();
    item_ = nullptr;
    view_.reset();
    product::ui::SetProductProfile(nullptr);
    QuindleTestHooks()->SetTaskManagerAnswer(3, kOk);
    if (product_ != nullptr) g_QuindleRoot->DestroySerializable(product_);
    if (tree_ != nullptr) g_QuindleRoot->DestroySerializable(tree_);
    ornwick::test::ClearItemCalls();
    // A test that traced through the loader's tracer leaves none behind, also when it stopped early.
    plugin::InstallLoaderTracer(nullptr);
    RemoteAgentFixture::TearDown();
  }

  // The policy tree: "Protection" and "Controls" with their members (all off), "Firewall" with
  // task id 7, and a "Product" profile with product settings.
  void BuildTree() {
    cSerializable* made = nullptr;
    ASSERT_EQ(g_QuindleRoot->CreateSerializable(OwnedProfile::kSerId, &made), kOk);
    tree_ = static_cast<OwnedProfile*>(made);
    // Gives the tree its way to the task manager, where the stores recorded by the hooks arrive.
    tree_->owner = reinterpret_cast<IQuindleTaskManager*>(taskManager_);
    // Adds a group profile and its members in list order, with the members switched off.
    auto group = [&](const char* name, const auto& members) {
      CProfile* const g = tree_->AddChild();
      g->Name = cWString(Wide(name).c_str());
      for (const char* member : members) {
        CProfile* const m = g->AddChild();
        m->Name = cWString(Wide(member).c_str());
        m->Config.Enabled = 0;
      }
    };
    group("Protection", kProtection);
    group("Controls", kControls);
    // Only possible once the groups exist. Id 7 is what the statistics and report tests expect to
    // see passed on.
    tree_->FindProfile(u"Firewall")->Id = 7;
    CProfile* const product = tree_->AddChild();
    product->Name = cWString(u"Product");
    ASSERT_EQ(product->Config.Settings.Create(cBLSettings::kSerId), kOk);

    ASSERT_EQ(g_QuindleRoot->CreateSerializable(CProfile::kSerId, &made), kOk);
    // A second "Product" profile, apart from the one in the tree: this one is registered as the
    // product's profile and carries the stop reason mode, while the password test works on the one
    // in the tree.
    product_ = static_cast<CProfile*>(made);
    product_->Name = cWString(u"Product");
    ASSERT_EQ(product_->Config.Settings.Create(cBLSettings::kSerId), kOk);
    product::ui::SetProductProfile(product_);
    gui_->BindNamedData("_profiles", tree_);
  }

  // A view of the mode on a dialog item of its own.
  void Open(tDWORD mode) {
    // The view has to exist before the item, which takes it as its sink. The dialog's id in the
    // section picks the profile: with "dialog Firewall" the view's Profile() is the Firewall copy.
    view_ = std::make_unique<CTaskProfileView>(mode, gui_);
    item_ = gui_->CreateItem("TaskDlg", view_.get(), nullptr);
    ASSERT_NE(item_, nullptr);
  }
  // Finds the view's working copy, which is valid only while the view lives.
  CProfile* Own(const char* name) { return view_->Data().FindProfile(Wide(name).c_str()); }
  // Finds the stored profile, which outlives the views opened over it.
  CProfile* Master(const char* name) { return tree_->FindProfile(Wide(name).c_str()); }

  // The edit reported through the item: the field of the named profile became `value`.
  void Edit(const char* name, std::int64_t value) {
    CProfile* const own = Own(name);
    ASSERT_NE(own, nullptr);
    // The value is written before the change is reported, so the view sees the profile as it is
    // after the edit.
    own->Config.Enabled = static_cast<tDWORD>(value);
    EnabledChange change;
    change.value = value;
    change.record = own;
    // The change lives on this stack frame, so the item may point to it only for the length of the
    // call and is reset right after.
    ornwick::test::DataOf(item_).change = &change;
    view_->OnChangedData(item_);
    ornwick::test::DataOf(item_).change = nullptr;
  }
  // Reads the view's copies, not the masters, and returns the enabled names in the order of the
  // given list.
  std::vector<std::string> EnabledOf(const char* const* names, std::size_t count) {
    std::vector<std::string> on;
    for (std::size_t i = 0; i < count; ++i) {
      if (Own(names[i])->Config.Enabled != 0) on.emplace_back(names[i]);
    }
    return on;
  }
  // Formats a recorded call as item id and first argument, so ending the dialog "Firewall" with 2
  // reads "Firewall 2".
  std::vector<std::string> Ops(const char* op) {
    std::vector<std::string> found;
    for (const auto& call : ornwick::test::ItemCalls()) {
      if (call.op == op) found.push_back(call.itemId + " " + std::to_string(call.first));
    }
    return found;
  }
  static std::vector<QlTaskManagerCall> Stores() {
    std::vector<QlTaskManagerCall> calls(32);
    // The buffer holds 32 calls, so the reported count is capped there and the resize cannot grow
    // past the filled entries.
    calls.resize(std::min<std::size_t>(QuindleTestHooks()->TaskManagerCalls(calls.data(), calls.size()), 32));
    // Keeps operation 3, the same one whose answer the tests set through SetTaskManagerAnswer.
    std::erase_if(calls, [](const QlTaskManagerCall& call) { return call.operation != 3; });
    return calls;
  }
  // Writes to the separately registered product profile; the "Product" in the tree is left as it
  // is.
  void SetStopReasonMode(tDWORD mode) { static_cast<cBLSettings*>(product_->Config.Settings.Get())->StopReasonMode = mode; }

  OwnedProfile* tree_ = nullptr;
  CProfile* product_ = nullptr;
  std::unique_ptr<CTaskProfileView> view_;
  // Not a smart pointer: the item is released through Destroy and the pointer set to null, so that
  // TearDown does not destroy it twice.
  CItemBase* item_ = nullptr;
};

TEST_F(TaskProfileViewTest, EnabledChangesKeepGroupsAndMembersConsistent) {
  struct Case {
    const char* name;
    std::vector<const char*> onBefore;  // masters switched on first
    const char* edited;
    std::int64_t value;
    std::vector<std::string> protectionOn;
    std::vector<std::string> controlsOn;
    bool protectionGroupOn;
  };
  // Covers both directions. Switching a group on with no member enables its first member;
  // switching a member off takes the group along only when no other member is left. With
  // File_Monitoring and Firewall on, Firewall off leaves File_Monitoring and so the group.
  const Case cases[] = {
      {"protection on, no member: the first member only", {}, "Protection", 1, {"File_Monitoring"}, {}, true},
      {"controls on, no member: the first member only", {}, "Controls", 1, {}, {"HipsTask"}, false},
      {"one of two members off: the group stays", {"Protection", "File_Monitoring", "Firewall"}, "Firewall", 0,
       {"File_Monitoring"}, {}, true},
      {"the last member off: the group goes", {"Protection", "Firewall"}, "Firewall", 0, {}, {}, false},
      {"another field: nothing", {}, "Protection", 1, {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting state is set on the masters before Open, because the view works on its own
    // copies from then on.
    for (const char* name : {"Protection", "Controls"}) Master(name)->Config.Enabled = 0;
    for (const char* name : kProtection) Master(name)->Config.Enabled = 0;
    for (const char* name : kControls) Master(name)->Config.Enabled = 0;
    for (const char* name : c.onBefore) Master(name)->Config.Enabled = 1;
    Open(2);
    // This row is recognised by its text, so renaming it here or in the table alone would send it
    // through Edit.
    if (std::strcmp(c.name, "another field: nothing") == 0) {
      EnabledChange change;
      change.field = "enabled2";
      change.value = 1;
      change.record = Own("Protection");
      // The group is switched on directly and a different field reported, so an enabled group
      // without members is the expected end state.
      Own("Protection")->Config.Enabled = 1;
      ornwick::test::DataOf(item_).change = &change;
      view_->OnChangedData(item_);
      ornwick::test::DataOf(item_).change = nullptr;
    } else {
      Edit(c.edited, c.value);
    }
    EXPECT_EQ(EnabledOf(kProtection, std::size(kProtection)), c.protectionOn);
    EXPECT_EQ(EnabledOf(kControls, std::size(kControls)), c.controlsOn);
    EXPECT_EQ(Own("Protection")->Config.Enabled != 0, c.protectionGroupOn);
    // Nothing reaches the master tree before a save.
    EXPECT_EQ(Master("HipsTask")->Config.Enabled, 0u);
    // The item goes before its sink, and both pointers are cleared so that the next case opens a
    // fresh pair.
    item_->Destroy();
    item_ = nullptr;
    view_.reset();
  }
}

TEST_F(TaskProfileViewTest, DeletedTaskClosesOnlyAViewWithTheViewBitAndOrigin4) {
  struct Case {
    tDWORD mode;
    tDWORD origin;
    const char* deleted;
    bool closes;
  };
  // Modes 1 and 3 share the lowest bit and close; 0 and 2 lack it and stay open. The last two rows
  // keep mode 1 but vary one other condition: the origin, or the name of the deleted profile.
  const Case cases[] = {
      {1, 4, "Firewall", true},  {3, 4, "Firewall", true}, {0, 4, "Firewall", false},
      {2, 4, "Firewall", false}, {1, 3, "Firewall", false}, {1, 4, "ids", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " origin " << c.origin << " " << c.deleted);
    // Set on the master before opening, so that the view's copy carries the origin under test.
    Master("Firewall")->Origin = c.origin;
    // Replaces the set-up's "dialog task", whose id matches no profile, so that the view stands on
    // Firewall.
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "TaskDlg", "dialog Firewall\n"));
    Open(c.mode);
    ASSERT_NE(view_->Profile(), nullptr);
    Own("ids");
    cProfileBase event;
    event.Name = cWString(Wide(c.deleted).c_str());
    // Drops the calls made while opening, so that the check sees the event's effect alone.
    ornwick::test::ClearItemCalls();
    view_->OnEvent(taskview::pmPROFILE_DELETE, &event);
    // Closing shows as one EndDialog call with the value 2 on the dialog named after the task.
    EXPECT_EQ(Ops("EndDialog"), c.closes ? std::vector<std::string>{"Firewall 2"} : std::vector<std::string>{});
    item_->Destroy();
    item_ = nullptr;
    view_.reset();
  }
}

TEST_F(TaskProfileViewTest, StatisticsAskedEveryFourthTickAndNeverInMode0) {
  agent::ThreatsInfoProviderStandIn threats;
  // Task id 7 is the one BuildTree gave to Firewall.
  threats.answers[7] = uvo::sOk;
  agent_.Add(antimalware::IThreatsInfoProvider::Iid, 0, threats);
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "TaskDlg", "dialog Firewall\n"));

  Open(0);
  for (tDWORD tick = 0; tick <= 8; ++tick) view_->OnTimer(tick);
  EXPECT_TRUE(threats.calls.empty());
  // Stricter than the check above: in mode 0 the view does not even ask the agent for the
  // provider.
  for (const auto& request : agent_.Requests()) EXPECT_NE(request.iid, antimalware::IThreatsInfoProvider::Iid);
  EXPECT_EQ(view_->Statistics(), nullptr);
  item_->Destroy();
  item_ = nullptr;
  view_.reset();

  Open(1);
  // Outside mode 0 the statistics object exists before the first tick.
  ASSERT_NE(view_->Statistics(), nullptr);
  EXPECT_TRUE(view_->Statistics()->IsBasedOn(taskview::kThreatStatisticsSerId));
  std::vector<tDWORD> asked;
  for (tDWORD tick = 0; tick <= 9; ++tick) {
    // Comparing the number of calls around a tick tells whether that tick asked.
    const std::size_t before = threats.calls.size();
    view_->OnTimer(tick);
    if (threats.calls.size() != before) asked.push_back(tick);
  }
  // Ticks 0 to 9 ask at multiples of four, including the very first.
  EXPECT_EQ(asked, (std::vector<tDWORD>{0, 4, 8}));
  EXPECT_EQ(threats.calls.front().taskId, 7);
  // The provider is handed the view's own statistics object, so the numbers arrive where the view
  // shows them.
  EXPECT_EQ(threats.calls.front().statistics, view_->Statistics());
  item_->Destroy();
  item_ = nullptr;
  view_.reset();
  EXPECT_EQ(threats.References(), 1);
}

TEST_F(TaskProfileViewTest, ChildrenEqualToTheirMastersStoreNothing) {
  Open(2);
  // Sets the changed bits without changing a value, as an edit that was undone by hand would leave
  // them.
  Own("Firewall")->SetChanged(true);
  Own("ids")->SetChanged(true);
  EXPECT_EQ(view_->SaveSettings(true), taskview::kNothingToStore);
  // The save compares with the masters and clears the bits of equal profiles, although it stores
  // nothing.
  EXPECT_FALSE(Own("Firewall")->IsChanged());
  EXPECT_FALSE(Own("ids")->IsChanged());
  EXPECT_TRUE(Stores().empty());
  // For Apply, having nothing to store counts as success.
  EXPECT_TRUE(view_->Apply());
}

TEST_F(TaskProfileViewTest, SwitchingFirewallOffAsksOneReasonAndSendsItToTheAgentsTask) {
  agent::TaskControlStandIn control;
  control.AddTask("Firewall");
  agent::ReasonServiceStandIn reasons;
  // Wider than 32 bits, so a value cut short on its way to the task would be noticed.
  reasons.value = 0x1122334455ull;
  agent_.Add(agent::ITaskControlService::Iid, 0, control);
  agent_.Add(agent::IReasonService::Iid, 0, reasons);
  plugin::InstallLoaderTracer(&tracer_);
  SetStopReasonMode(0x10);
  // Both masters start enabled, so switching the copies off is a real difference to save.
  Master("Protection")->Config.Enabled = 1;
  Master("Firewall")->Config.Enabled = 1;

  struct Case {
    const char* name;
    tDWORD ends;
    tERROR result;
  };
  // The cancelled case must run first: it leaves the masters enabled and the recorded calls empty,
  // which the confirmed case and the checks on Stores and control.requests rely on.
  for (const Case& c : {Case{"cancelled", 2, quindle::kErrReadOnly}, Case{"confirmed", 1, 0}}) {
    SCOPED_TRACE(c.name);
    Open(2);
    Own("Firewall")->Config.Enabled = 0;
    Own("Firewall")->SetChanged(true);
    // The group is switched off together with its member, so two changed profiles meet in one
    // save, and still a single question is expected.
    Own("Protection")->Config.Enabled = 0;
    Own("Protection")->SetChanged(true);
    ornwick::test::ClearItemCalls();
    bool reentered = false;
    // The action runs in place of the modal loop, in the middle of SaveSettings, which is what
    // allows the nested Apply to be tested.
    ornwick::test::PushModalAction([&](CDialogItem* dialog) {
      auto* const reason = dynamic_cast<product::ui::AskStopReasonDialog*>(dialog->m_pSink);
      ASSERT_NE(reason, nullptr);
      // The dialog's edit writes the text through the variable, as its binding's type id says.
      void* const binding = reason->GetBinding("StopReason", 0, 0);
      ASSERT_TRUE(tgbgui::test::BindsField(binding, reason->Reason()));
      *static_cast<uvo::types::u16string_t*>(static_cast<const CItemBinding*>(binding)->address) =
          uvo::types::u16string_t(u"Wartung f\u00fcr \u00c4rzte");
      // An apply while the save runs answers at once.
      reentered = view_->Apply();
      // Ending with 2 cancels the save and ending with 1 confirms it.
      dialog->EndDialog(c.ends);
    });
    EXPECT_EQ(view_->SaveSettings(true), c.result);
    // The nested Apply reports success without opening a second dialog, as the single RunModal
    // below confirms.
    EXPECT_TRUE(reentered);
    EXPECT_EQ(Ops("RunModal"), (std::vector<std::string>{"reason 0"}));
    if (c.ends == 2) {
      // A cancelled question leaves the edits marked and sends nothing, so the user can save again
      // later.
      EXPECT_TRUE(Own("Firewall")->IsChanged());
      EXPECT_TRUE(Own("Protection")->IsChanged());
      EXPECT_TRUE(Stores().empty());
      EXPECT_TRUE(control.requests.empty());
    } else {
      // One request goes out, for the Firewall task, although the Protection group was switched
      // off as well.
      ASSERT_EQ(control.requests.size(), 1u);
      EXPECT_EQ(control.requests[0].task, "Firewall");
      EXPECT_EQ(control.requests[0].record.kind, 1u);
      EXPECT_EQ(control.requests[0].record.reserved, 0u);
      // The task receives the number the reason service returned for the text, not the text
      // itself.
      EXPECT_EQ(control.requests[0].record.reason, 0x1122334455ull);
      EXPECT_EQ(reasons.texts, (std::vector<std::u16string>{u"Wartung f\u00fcr \u00c4rzte"}));
      const std::vector<std::string> traced = tracer_.Texts();
      const std::string line = "CTaskProfileView::SaveSettings stopReason = Wartung f\u00fcr \u00c4rzte";
      EXPECT_NE(std::find(traced.begin(), traced.end(), line), traced.end());
      EXPECT_FALSE(Own("Firewall")->IsChanged());
      EXPECT_EQ(Master("Firewall")->Config.Enabled, 0u);
      EXPECT_FALSE(Stores().empty());
    }
    item_->Destroy();
    item_ = nullptr;
    view_.reset();
  }
  // What the saves took from the agent's services has been given back after both runs.
  EXPECT_TRUE(control.AllReleased());
  EXPECT_EQ(reasons.References(), 1);
}

// A save that checks the password: an edited protection that differs from the master's and is
// switched off with its password left behind is stored without hash and salt; an untouched or an
// enabled one keeps them, and so does every protection when the password is not checked.
TEST_F(TaskProfileViewTest, AProtectionSwitchedOffLosesItsPasswordWhenThePasswordIsChecked) {
  // The reference in the return type is needed: without it the lambda would return a copy, and the
  // writes below would miss the profile.
  const auto protection = [](CProfile* profile) -> cPasswordProtectionSettings& {
    return static_cast<cBLSettings*>(profile->Config.Settings.Get())->PasswordProtection;
  };
  struct Case {
    const char* what;
    tDWORD masterEnabled;
    tDWORD editedEnabled;
    const char16_t* editedUser;
    bool checkPassword;
    bool cleared;
  };
  // The first row differs from the master in Enabled alone and the second in the user name too.
  // The fourth equals the master, so its stale password stays; the last differs but is still
  // enabled.
  const Case cases[] = {
      {"switched off, password left: cleared", 1, 0, u"admin", true, true},
      {"switched off and renamed: cleared", 1, 0, u"other", true, true},
      {"switched off, no check: kept", 1, 0, u"admin", false, false},
      {"untouched, stale in the master too: kept", 0, 0, u"admin", true, false},
      {"changed but enabled: kept", 1, 1, u"other", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cPasswordProtectionSettings& master = protection(Master("Product"));
    master.Enabled = c.masterEnabled;
    master.AllOperations = 1;
    // Set again for each case, because a preceding case may have cleared hash and salt in this
    // same master.
    master.PasswordHash = u"hash";
    master.Salt = u"salt";
    master.UserName = u"admin";
    Master("Firewall")->Config.Enabled = 0;
    Open(2);
    // The view was opened after the master was filled, so this copy starts with its hash and salt.
    cPasswordProtectionSettings& edited = protection(Own("Product"));
    edited.Enabled = c.editedEnabled;
    edited.UserName = c.editedUser;
    Own("Product")->SetChanged(true);
    // Something else to store, so that an untouched protection still meets the check.
    Own("Firewall")->Config.Enabled = 1;
    Own("Firewall")->SetChanged(true);

    EXPECT_EQ(view_->SaveSettings(c.checkPassword), kOk);
    // Fetched anew from the master tree, since the result counts there and not in the view's copy.
    const cPasswordProtectionSettings& stored = protection(Master("Product"));
    EXPECT_EQ(stored.PasswordHash.IsEmpty(), c.cleared);
    EXPECT_EQ(stored.Salt.IsEmpty(), c.cleared);
    EXPECT_EQ(stored.Enabled, c.editedEnabled);
    EXPECT_EQ(stored.UserName.ToStdString(), c.editedUser);
    // Proves that the save really stored something, also in the cases where the password was kept.
    EXPECT_EQ(Master("Firewall")->Config.Enabled, 1u);
    item_->Destroy();
    item_ = nullptr;
    view_.reset();
  }
}

TEST_F(TaskProfileViewTest, FailedStoreKeepsEveryChangedBit) {
  Open(2);
  Own("Firewall")->Config.Enabled = 1;
  Own("Firewall")->SetChanged(true);
  // From here on the task manager answers stores with an error, until the answer is set back
  // below.
  QuindleTestHooks()->SetTaskManagerAnswer(3, static_cast<tERROR>(0x80000041u));
  // Remembers the trace position so that only lines written by the failing saves are searched.
  const std::size_t from = QuindleTestHooks()->TraceCount();
  EXPECT_LT(view_->SaveSettings(false), 0);
  // The changed bit marks the work still to be saved; clearing it after a failure would make the
  // next save skip the edit.
  EXPECT_TRUE(Own("Firewall")->IsChanged());
  // Apply tries again, fails in the same way and turns the error into false.
  EXPECT_FALSE(view_->Apply());
  const auto lines = tgbgui::test::GuiTracesSince(from);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.find("gui\tSetInfo failed! Error") != std::string::npos; }),
            lines.end());

  // The next apply retries and stores.
  QuindleTestHooks()->SetTaskManagerAnswer(3, kOk);
  EXPECT_TRUE(view_->Apply());
  EXPECT_FALSE(Own("Firewall")->IsChanged());
  EXPECT_EQ(Master("Firewall")->Config.Enabled, 1u);
}

TEST_F(TaskProfileViewTest, AFieldEditedThroughItsItemMarksTheProfileAndAViewOfTheTopLevelMasterAppliesIt) {
  // Adds an edit item bound to the field "enabled", so that the change travels through the item
  // instead of being written by the test.
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "TaskDlg", "dialog Firewall\n  edit x - | field(enabled)\n"));
  struct Case {
    const char* name;
    tDWORD mode;
    bool changedAfter;
    tDWORD masterAfter;
  };
  // The row that stores nothing has to come first, because the recorded stores are not cleared
  // between the cases.
  const Case cases[] = {
      {"edit mode: marked until saved", 2, true, 0},
      {"view mode over the top-level master: applied at once", 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Master("Firewall")->Config.Enabled = 0;
    Open(c.mode);
    CItemBase* const edit = ornwick::test::FindItem(item_, "x");
    ASSERT_NE(edit, nullptr);
    // Nothing else marks the profile here; the changed bit checked below has to come from the
    // item's own edit.
    edit->SetValueInt(1, 0, 0);
    EXPECT_EQ(Own("Firewall")->Config.Enabled, 1u);
    // In view mode the edit was already applied, so the bit is clear again and the master holds
    // the new value.
    EXPECT_EQ(Own("Firewall")->IsChanged(), c.changedAfter);
    EXPECT_EQ(Master("Firewall")->Config.Enabled, c.masterAfter);
    EXPECT_EQ(Stores().empty(), c.masterAfter == 0);
    item_->Destroy();
    item_ = nullptr;
    view_.reset();
  }
}

TEST_F(TaskProfileViewTest, AdjustScheduleKeepsTheStartTimeOfDayOnToday) {
  // 2026-12-16 06:00:00 UTC as a file time.
  constexpr std::uint64_t kUnixNow = 1797400800;
  // Converts Unix seconds to a file time: 11644473600 seconds lie between 1601 and 1970, and the
  // unit is 100 nanoseconds. The scope object fixes the clock until the test ends.
  pal::test::ScopedSystemClock clock((kUnixNow + 11644473600ull) * 10000000ull);
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "TaskDlg", "dialog Firewall\n"));
  Open(2);
  CProfile* const profile = view_->Profile();
  ASSERT_NE(profile, nullptr);
  struct Case {
    tDWORD kind;
    tDWORD startSet;
    bool moved;
  };
  constexpr tDWORD kOldStart = 1000000000 + 3723;  // some day, 01:02:03 past its 02:46:40
  // Type 2 takes both changes, type 4 keeps its old start, and type 6 moves the start but leaves
  // RunMissed at 0.
  for (const Case& c : {Case{2, 1, true}, Case{4, 1, false}, Case{6, 0, true}}) {
    SCOPED_TRACE(c.kind);
    profile->SetChanged(true);
    // The cases share one profile, so the fields that AdjustSchedule writes are reset first.
    profile->Config.Schedule.Type = c.kind;
    profile->Config.Schedule.RunMissed = 0;
    profile->Config.Schedule.FirstRun = kOldStart;
    view_->AdjustSchedule(nullptr, 0);
    EXPECT_EQ(profile->Config.Schedule.RunMissed, c.startSet);
    // Today's midnight plus the old time of day: 1797379200 + 10123 = 1797389323. Integer division
    // drops the hours of today, and the remainder drops the old date.
    const tDWORD expected = c.moved ? static_cast<tDWORD>(kUnixNow / 86400 * 86400 + kOldStart % 86400) : kOldStart;
    EXPECT_EQ(profile->Config.Schedule.FirstRun, expected);
  }
}

TEST_F(TaskProfileViewTest, OperatorsAnswerTheSaveProtocol) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "TaskDlg", "dialog Firewall\n  group inner\n    button first\n    button second\n"));
  Open(2);
  CProfile* const firewall = view_->Profile();
  ASSERT_NE(firewall, nullptr);
  // Runs a node without a context, so the operators used here have to work on the view alone.
  auto run = [](cNode* node) {
    cNodeValue result;
    node->Exec(result, nullptr, true);
    return result.ToInt64();
  };

  // "isSettingsDirty" keeps the profile of its creation.
  cNode* noArgs[1] = {nullptr};
  // Created while Firewall is selected; the selection moves to "ids" next, so the answers show
  // which profile the operator is tied to.
  cNode* const dirty = view_->CreateOperator("isSettingsDirty", noArgs, nullptr);
  ASSERT_NE(dirty, nullptr);
  ASSERT_TRUE(view_->SelectProfile(u"ids"));
  firewall->SetChanged(true);
  EXPECT_EQ(run(dirty), 1);
  EXPECT_EQ(run(view_->CreateOperator("isDataChanged", nullptr, nullptr)), 1);
  // Reverting drops the change on Firewall although "ids" is selected, as the next answer of the
  // dirty operator shows.
  EXPECT_EQ(run(view_->CreateOperator("revertsettings", nullptr, nullptr)), 1);
  EXPECT_EQ(run(dirty), 0);
  // Reverting with nothing changed succeeds as well.
  EXPECT_EQ(run(view_->CreateOperator("revertsettings", nullptr, nullptr)), 1);
  dirty->Destroy();
  // Operator names are case-sensitive: this spelling is unknown and yields null, while
  // "savesettings" works further down.
  EXPECT_EQ(view_->CreateOperator("SaveSettings", nullptr, nullptr), nullptr);

  // An item below the view that answers query 15 with 0 refuses the apply; the first one is named.
  firewall->Config.Enabled = 1;
  firewall->SetChanged(true);
  CItemBase* const first = ornwick::test::FindItem(item_, "first");
  CItemBase* const second = ornwick::test::FindItem(item_, "second");
  // Both buttons refuse, so that the trace can show that the first one alone is named.
  for (CItemBase* refusing : {first, second}) {
    ornwick::test::DataOf(refusing).eventHandler = [](tDWORD query, cNodeValue& value) {
      // Other queries keep their value; 15 is the one in which an item can object to saving.
      if (query == 15) value.SetInt64(0);
      return true;
    };
  }
  const std::size_t from = QuindleTestHooks()->TraceCount();
  cNode* const apply = view_->CreateOperator("applysettings", nullptr, nullptr);
  EXPECT_EQ(run(apply), 0);
  // A refused apply leaves the edit marked for the next try.
  EXPECT_TRUE(firewall->IsChanged());
  // The comparison covers the complete list, so a line about "second" would fail it.
  EXPECT_EQ(tgbgui::test::GuiTracesSince(from),
            (std::vector<std::string>{"500 gui\tItem \"first\" at section [] reports that settings cannot be saved now.",
                                      "350 gui\tCannot save settings now!"}));
  // Any other answer lets the save go on.
  for (CItemBase* item : {first, second}) {
    ornwick::test::DataOf(item).eventHandler = [](tDWORD, cNodeValue& value) {
      value.SetInt64(1);
      return true;
    };
  }
  // The same operator node runs again and asks the items anew; the earlier refusal is not
  // remembered.
  EXPECT_EQ(run(apply), 1);
  EXPECT_FALSE(firewall->IsChanged());
  // The apply has just stored the change, so a save right after it finds nothing left.
  EXPECT_EQ(run(view_->CreateOperator("savesettings", nullptr, nullptr)), taskview::kNothingToStore);
}

TEST_F(TaskProfileViewTest, HipsRulesOfDeeperGroupsComeFirstInTheirOrder) {
  cHipsSettings settings;
  settings.Groups.Id = 0;
  // Links a group twice, by its place in the tree and by ParentId. The test can set the two
  // independently, which it needs for the cycle.
  auto addGroup = [](cApplication& under, tDWORD id, tDWORD parentId) -> cApplication& {
    cApplication* const group = under.Children.Add();
    group->Id = id;
    group->ParentId = parentId;
    return *group;
  };
  cApplication& one = addGroup(settings.Groups, 1, 0);
  addGroup(one, 2, 1);
  // Parent ids in a cycle end the walk.
  addGroup(settings.Groups, 5, 6);
  // Groups 5 and 6 name each other as parent; a walk up the parent ids that waited for the root
  // would not end.
  addGroup(settings.Groups, 6, 5);
  // Pairs of rule id and group id. Rules 10 and 12 share the deepest group, 11 sits in the root
  // group, and 15 names group 99, which does not exist.
  const std::pair<tDWORD, tDWORD> rules[] = {{10, 2}, {11, 0}, {12, 2}, {13, 1}, {14, 5}, {15, 99}};
  for (const auto& [ruleId, groupId] : rules) {
    CHipsRuleItem* const rule = settings.Rules.Add();
    rule->RuleId = ruleId;
    rule->AppGroupId = groupId;
  }
  taskview::SortHipsRulesByGroupDepth(settings);
  std::vector<tDWORD> order;
  for (tDWORD i = 0; i < settings.Rules.Count(); ++i) order.push_back(settings.Rules[i].RuleId);
  // Rules 10 and 12 (group 2) come first, 13 (group 1) follows later, and 11 and 15 close the
  // list, with equals in their old order. Rule 14 stands before 13 although it was added after it,
  // so its cyclic group ranks deeper than group 1.
  EXPECT_EQ(order, (std::vector<tDWORD>{10, 12, 14, 13, 11, 15}));
}

}  // namespace

namespace {

// The serialized form of a settings object, as the agent's report stores a record.
std::vector<unsigned char> FormOf(const cSerializable& object) {
  // Two calls: the first, without a buffer, reports the size, and the second fills a buffer of
  // exactly that size. The result of the second one is checked.
  std::size_t size = 0;
  QuindleTestHooks()->SerializedForm(&object, nullptr, 0, &size);
  std::vector<unsigned char> form(size);
  EXPECT_EQ(QuindleTestHooks()->SerializedForm(&object, form.data(), form.size(), &size), kOk);
  return form;
}

TEST_F(TaskProfileViewTest, TaskReportItemsReadTheTasksEventLogRowByRow) {
  // Sets the global task manager for the length of the test. The destructor resets it also when an
  // ASSERT leaves the test early, before TearDown runs.
  struct TaskManagerScope {
    explicit TaskManagerScope(hOBJECT manager) { g_TaskManager = manager; }
    ~TaskManagerScope() { g_TaskManager = nullptr; }
  } scope(taskManager_);
  // Rows of the task's log: one short record and one over the first read's 512 bytes.
  cTaskReportDsc shortRow;
  shortRow.ReportName = cWString(u"short");
  cTaskReportDsc longRow;
  // 700 UTF-16 characters take 1400 bytes, well over the 512 of the first read.
  longRow.ReportName = cWString(std::u16string(700, u'x').c_str());
  // Keeps the serialized bytes alive for the whole test, because the hook is given pointers into
  // these vectors.
  const std::vector<unsigned char> forms[] = {FormOf(shortRow), FormOf(longRow)};
  // Checks the premise of the test: with a smaller record the second read would not happen.
  ASSERT_GT(forms[1].size(), 512u);
  const void* records[] = {forms[0].data(), forms[1].data()};
  const tDWORD sizes[] = {static_cast<tDWORD>(forms[0].size()), static_cast<tDWORD>(forms[1].size())};
  QuindleTestHooks()->SetReportRecords(records, sizes, 2);

  // The first "eventlog" description names the record type.
  CProfile* const firewall = Master("Firewall");
  cTaskReportDsc description;
  description.ReportName = cWString(u"statistics");
  // A description with another name and type goes in first, so choosing by position instead of by
  // the name "eventlog" would pick the wrong type.
  description.RecordType = 0x135B00;
  firewall->Reports.AddCopy(description);
  description.ReportName = cWString(u"eventlog");
  description.RecordType = static_cast<std::int32_t>(cTaskReportDsc::kSerId);
  firewall->Reports.AddCopy(description);
  // Two lists of the same kind under different ids, to show that they do not share a report.
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "TaskDlg", "dialog Firewall\n  list taskreport\n  list other taskreport\n"));
  ornwick::test::ClearListCalls();
  Open(0);

  CItemBase* const first = ornwick::test::FindItem(item_, "taskreport");
  CItemBase* const second = ornwick::test::FindItem(item_, "other");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  auto* const sink = dynamic_cast<CTaskProfileView::CReportSink*>(first->m_pSink);
  auto* const otherSink = dynamic_cast<CTaskProfileView::CReportSink*>(second->m_pSink);
  ASSERT_NE(sink, nullptr);
  ASSERT_NE(otherSink, nullptr);
  ASSERT_NE(sink->Report(), nullptr);
  EXPECT_NE(sink->Report(), otherSink->Report());
  // Opened once per list, with Firewall's task id 7 and the report name "eventlog".
  EXPECT_EQ(quindle::test::ReportLines(), (std::vector<std::string>{"open(7, eventlog, 1) -> 0", "open(7, eventlog, 1) -> 0"}));
  bool typed = false;
  for (const ornwick::test::ListCall& call : ornwick::test::ListCalls()) {
    // A later SetDataType on the same list overrides an earlier one here, so the type set last is
    // what counts.
    if (call.op == "SetDataType" && call.list == first) typed = call.value == cTaskReportDsc::kSerId;
  }
  EXPECT_TRUE(typed);

  CVectorViewInfo info;
  ASSERT_TRUE(sink->GetInfo(reinterpret_cast<CItemSink::tWord>(&info)));
  EXPECT_EQ(info.count, 2u);

  // Remembers how many report calls there were, so that the reads made for one row can be singled
  // out.
  const std::size_t before = quindle::test::ReportCalls().size();
  auto* const row = static_cast<cTaskReportDsc*>(sink->GetItem(1));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->ReportName.Equals(longRow.ReportName));
  const std::vector<QlReportCall> calls = quindle::test::ReportCalls();
  const std::vector<QlReportCall> reads(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
  // The long row takes two reads: one with 512 bytes that is answered as too small, and one with
  // the record's exact size.
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].words[3], 512u);
  EXPECT_EQ(reads[0].result, quindle::kErrBufferTooSmall);
  EXPECT_EQ(reads[1].words[3], forms[1].size());
  EXPECT_EQ(reads[1].result, kOk);

  auto* const shortOne = static_cast<cTaskReportDsc*>(sink->GetItem(0));
  ASSERT_NE(shortOne, nullptr);
  EXPECT_TRUE(shortOne->ReportName.Equals(u"short"));
  // The sink hands out the record it keeps itself, so a row pointer should not be used after the
  // next GetItem.
  EXPECT_EQ(sink->Record(), shortOne);
  // With two rows, index 2 is the first one past the end and gives null instead of a read error.
  EXPECT_EQ(sink->GetItem(2), nullptr);

  // The view stays alive here, so the two closes counted below come from destroying the dialog and
  // its lists.
  item_->Destroy();
  item_ = nullptr;
  const std::vector<std::string> lines = quindle::test::ReportLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "close"), 2);
}

TEST_F(TaskProfileViewTest, TaskReportWithoutProfileOrDescriptionShowsNoRows) {
  struct TaskManagerScope {
    explicit TaskManagerScope(hOBJECT manager) { g_TaskManager = manager; }
    ~TaskManagerScope() { g_TaskManager = nullptr; }
  } scope(taskManager_);
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "TaskDlg", "dialog Firewall\n  list taskreport\n"));
  // Makes opening the report fail, while the other two answers stay successful.
  QuindleTestHooks()->SetReportAnswers(quindle::kErrNotFound, kOk, kOk);
  Open(0);
  auto* const sink = dynamic_cast<CTaskProfileView::CReportSink*>(ornwick::test::FindItem(item_, "taskreport")->m_pSink);
  // The list still gets its sink when the report cannot be opened; the sink just has neither
  // report nor record.
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->Report(), nullptr);
  EXPECT_EQ(sink->Record(), nullptr);
  CVectorViewInfo info;
  // GetInfo answers false instead of a count of 0, so a caller must not read the info structure
  // after it.
  EXPECT_FALSE(sink->GetInfo(reinterpret_cast<CItemSink::tWord>(&info)));
  EXPECT_EQ(sink->GetItem(0), nullptr);
  // This test adds no descriptions to Firewall, and -1 stands for no record type found.
  EXPECT_EQ(FindReportRecordType(*Master("Firewall")), -1);
}

}  // namespace
