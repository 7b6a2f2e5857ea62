// The task and policy settings pages over a profile tree, the thread's GUI root and the console's
// objects: the checks an apply runs (password protection, tags, application-control rules, the
// integration-server connection), the empty network-list question, the read-only message against
// the role's verdict, and what loading reads from the console.
#include "task_settings_pages.h"

#include <gui_runtime/gui_stub_access.h>
#include <plugin/admin_ui.h>
#include <plugin/gui_controller.h>
#include <plugin/gui_roots.h>
#include <plugin/gui_stub.h>
#include <plugin/plugin_module.h>

#include <taskview/task_profile_view.h>
#include <tgbgui/find_child_item.h>

#include <product/common/params_access.h>
#include <product/common/task_type_settings.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include "admin_dialogs_fixture.h"
#include "client_services.h"
#include "support/fake_timer.h"
#include "support/module_library.h"
#include "support/scoped_environment.h"

#include <settingsdlgs/quor_connection.h>

#include <settingsdlgs/encryption_helper.h>
#include <quor_server/server.h>
#include <quorlink/interfaces.h>
#include <selvane/crypto.h>

#include <pal/test_hooks.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using mostrel::test::Ref;
using quindle::kOk;

// A policy page whose profile tree is the test's.
template <class Page>
class TestPage : public Page {
 public:
  // The tree is only remembered here and handed to the page when CreatePage asks it to load its
  // settings. The page borrows it, and the fixture frees it.
  explicit TestPage(CProfileAdm* tree) : tree_(tree) {}
  // Replaces the page's own loading, so nothing is read from the console and the role is not
  // asked. Tests about loading itself use the page classes directly.
  bool OnLoadSettings(const char*, QNPlugin::IQNInterfaceSet*) override {
    this->m_pProfile = tree_;
    return true;
  }
  // Lets a test run the role check that the replaced loading leaves out. The this-> is needed
  // because the base class depends on the template parameter and its members are not found by a
  // plain name.
  void LockByRole(QNPlugin::IQNInterfaceSet* set) { this->HandleRbAcTask(set, "ods"); }

 private:
  CProfileAdm* tree_;
};

// It has two bases because the item takes a CItemSink, while the page's check asks the same object
// for the state of the rules.
class RulesDouble final : public CItemSink, public plugin::IAppControlRulesState {
 public:
  bool IsAppControlEnabled() const override { return enabled; }
  bool IsSecondModeSet() const override { return secondMode; }
  std::size_t RuleCount() const override { return states.size(); }
  // There is no range check, so the index must be below RuleCount.
  tDWORD RuleState(std::size_t index) const override { return states[index]; }
  bool enabled = true;
  bool secondMode = false;
  std::vector<tDWORD> states;
};

// Counts the calls, so a test can tell whether a page asked for a validation at all, and answers
// each one with the result the test has set.
class ConnectionDouble final : public CItemSink, public plugin::IQuorConnectionState {
 public:
  void ClearValidated() override { ++cleared; }
  tERROR ValidateSettings() override {
    ++validations;
    return answer;
  }
  tERROR answer = kOk;
  int validations = 0;
  int cleared = 0;
};

class TaskSettingsPagesTest : public plugin::test::AdminDialogsTest {
 protected:
  void SetUp() override {
    AdminDialogsTest::SetUp();
    // The two groups are the places where tests attach their sinks. The pages of this fixture
    // share this one dialog unless a test adds a section of its own.
    ASSERT_TRUE(ornwick::test::AddSection(root_item_, "QW_GroupSettingsItem_Password",
                                          "dialog Password\n"
                                          "  group vector.AppControlRules\n"
                                          "  group quorConnection\n"));
    tree_ = NewPolicyTree();
    // Windows gives the same number for the same message name, so the value fits any other code
    // that registers this name. It is filled in only when nothing has set it yet.
    if (g_SetReadOnlyMessage == 0) g_SetReadOnlyMessage = RegisterWindowMessageA("RWM_QNQWCON_PPN_SET_READONLY");
  }
  void TearDown() override {
    // The pages point into the profile tree, so they are released before the tree is freed.
    for (CPageBase* page : pages_) page->Release();
    Free(tree_);
    AdminDialogsTest::TearDown();
  }

  // "Product" with product settings, the remote services provider and the firewall.
  CProfileAdm* NewPolicyTree() {
    CProfileAdm* const product = NewStore(u"Product");
    EXPECT_EQ(product->Config.Settings.Create(cBLSettings::kSerId), kOk);
    CProfileAdm* const remote = AddStore(*product, u"RemoteServicesProviderTask");
    EXPECT_EQ(remote->Config.Settings.Create(product::QuindleRemoteServicesProviderSettings::kSerId), kOk);
    CProfileAdm* const firewall = AddStore(*product, u"Firewall", u"fw");
    EXPECT_EQ(firewall->Config.Settings.Create(cFirewallSettings::kSerId), kOk);
    // The child stores hang under the product store, so freeing that one in TearDown is enough.
    return product;
  }
  cBLSettings& Product() { return *static_cast<cBLSettings*>(tree_->Config.Settings.Get()); }
  // The cast relies on NewPolicyTree having created these settings with the matching id. The
  // reference leads into the tree, so a change made through it is seen by the next apply.
  product::QuindleRemoteServicesProviderSettings& Remote() {
    return *static_cast<product::QuindleRemoteServicesProviderSettings*>(
        tree_->FindChild(u"RemoteServicesProviderTask")->Config.Settings.Get());
  }
  CProfile& Firewall() { return *tree_->FindChild(u"Firewall"); }

  // A policy page of the test's tree over the "Password" dialog.
  template <class Page = CPolicySettingsPage>
  // A policy's page, or of the configuration kind given.
  TestPage<Page>* NewPage(std::int32_t cfgType = 0) {
    auto* const page = new TestPage<Page>(tree_);
    // The page is noted before it is created, so TearDown releases it even when CreatePage fails.
    pages_.push_back(page);
    EXPECT_TRUE(page->CreatePage(cfgType, 0, "QW_GroupSettingsItem", "Password", &set_, window_->handle()));
    return page;
  }
  static void Attach(CPageBase* page, const char* name, CItemSink* sink) {
    CItemBase* const item = FindChildItem(page->Item(), name);
    ASSERT_NE(item, nullptr);
    // The sinks are objects on the test's stack, so the item is told with false not to own them. A
    // test must attach null again before its sink goes out of scope, because the page lives on
    // until TearDown.
    item->SetSink(sink, false);
  }
  // The message boxes shown: text key, and the caption key or "-".
  static Lines Shown() {
    Lines shown;
    for (const auto& call : ornwick::test::MessageBoxCalls()) {
      // The box's argument is taken as the caption key. A refused empty tag reads
      // ErrEmptyTag|ErrEmptyTag.caption, and a box without a caption key ends in a dash.
      const char* caption = reinterpret_cast<const char*>(call.argument);
      shown.push_back(call.textId + "|" + (caption != nullptr ? caption : "-"));
    }
    return shown;
  }

  CProfileAdm* tree_ = nullptr;
  std::vector<CPageBase*> pages_;
};

TEST_F(TaskSettingsPagesTest, ApplicationControlNeedsAnActiveRule) {
  // Only state 1 makes a rule active: the states 0 and 2 are refused, 0 and 1 pass. With control
  // off or the second mode set, an empty list passes too.
  const struct {
    const char* name;
    bool enabled;
    bool secondMode;
    std::vector<tDWORD> states;
    bool applies;
  } kCases[] = {
      {"no rule", true, false, {}, false},
      {"no active rule", true, false, {0, 2}, false},
      {"one active rule", true, false, {0, 1}, true},
      {"control off", false, false, {}, true},
      {"second mode", true, true, {}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ornwick::test::ClearMessageBoxCalls();
    RulesDouble rules;
    rules.enabled = c.enabled;
    rules.secondMode = c.secondMode;
    rules.states = c.states;
    auto* const page = NewPage();
    Attach(page, "vector.AppControlRules", &rules);
    EXPECT_EQ(page->OnApply(), c.applies);
    EXPECT_EQ(Shown(), c.applies ? Lines{} : Lines{"EntAppControlBrickMayOccur|EntAppControlBrickMayOccur.caption"});
    // The rules object ends with this round of the loop while the page stays in pages_, so the
    // item must let go of it here.
    Attach(page, "vector.AppControlRules", nullptr);
  }
  // Without the rules' sink the check passes.
  ornwick::test::ClearMessageBoxCalls();
  EXPECT_TRUE(NewPage()->OnApply());
  EXPECT_EQ(Shown(), Lines{});
}

TEST_F(TaskSettingsPagesTest, TagsAreChecked) {
  // 255 characters is the longest tag that is accepted. One more character of any kind makes 256.
  const std::u16string longest(255, u'a');
  // The separator is looked for first and even with tagging off: 255 characters and a semicolon
  // break both rules, yet only ErrInvalidSymbols is shown. An empty tag is refused only while
  // tagging is on.
  const struct {
    const char* name;
    tDWORD tagging;
    std::u16string tag;
    const char* refusal;
  } kCases[] = {
      {"255 characters", 1, longest, nullptr},
      {"256 characters", 1, longest + u"a", "ErrTagTooLong"},
      {"separator with tagging off", 0, u"one;two", "ErrInvalidSymbols"},
      {"separator before length", 0, longest + u";", "ErrInvalidSymbols"},
      {"empty with tagging on", 1, u"", "ErrEmptyTag"},
      {"empty with tagging off", 0, u"", nullptr},
  };
  // One page serves all the cases, because each apply reads the tag from the settings again.
  auto* const page = NewPage();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ornwick::test::ClearMessageBoxCalls();
    Remote().taggingEnabled = c.tagging;
    Remote().tag = c.tag.c_str();
    EXPECT_EQ(page->OnApply(), c.refusal == nullptr);
    EXPECT_EQ(Shown(), c.refusal == nullptr ? Lines{} : Lines{std::string(c.refusal) + "|" + c.refusal + ".caption"});
  }
}

TEST_F(TaskSettingsPagesTest, PasswordProtectionIsChecked) {
  cPasswordProtectionSettings& protection = Product().PasswordProtection;
  auto* const page = NewPage();

  // Enabled without operation and without user: only the first refusal is shown.
  protection.Enabled = 1;
  EXPECT_FALSE(page->OnApply());
  EXPECT_EQ(Shown(), Lines{"PasswordSettSelOpEmpty|PasswordSettSelOpEmpty.caption"});

  const struct {
    const char* user;
    const char* refusal;
  } kRefusals[] = {{"", "ErrEmptyLogin"}, {"admin", "ErrNoPasswordEntered"}};
  // With an operation chosen the first check passes and the next ones are reached: first the empty
  // user name, then, once the name is admin, the missing password.
  protection.OperationMask = 0x2;
  for (const auto& c : kRefusals) {
    SCOPED_TRACE(c.refusal);
    ornwick::test::ClearMessageBoxCalls();
    protection.UserName = c.user;
    EXPECT_FALSE(page->OnApply());
    EXPECT_EQ(Shown(), Lines{std::string(c.refusal) + "|" + c.refusal + ".caption"});
  }

  // Off with a stored hash: the credentials go, the user stays, the apply goes on.
  ornwick::test::ClearMessageBoxCalls();
  protection.Enabled = 0;
  // A stored hash and salt are needed here to see that switching protection off removes them
  // during the apply.
  protection.PasswordHash = u"hash";
  protection.Salt = u"salt";
  EXPECT_TRUE(page->OnApply());
  EXPECT_EQ(Shown(), Lines{});
  EXPECT_TRUE(protection.PasswordHash.IsEmpty());
  EXPECT_TRUE(protection.Salt.IsEmpty());
  EXPECT_EQ(protection.UserName.ToStdString(), u"admin");
  EXPECT_EQ(protection.Enabled, 0u);
}

TEST_F(TaskSettingsPagesTest, EmptyNetworkListQuestion) {
  Firewall().Config.Enabled = 1;
  auto& settings = *static_cast<cFirewallSettings*>(Firewall().Config.Settings.Get());
  // The question needs four things at once: the firewall on, the list empty, its field mandatory
  // and not locked. The quiet cases below take away one of them each.
  ASSERT_TRUE(settings.Mark("NetworkList"));
  auto* const page = NewPage();

  ornwick::test::SetMessageBoxAnswer(root_item_, 7);  // no
  // Answering no keeps the page open and is not remembered, so the second OnOk asks again.
  EXPECT_FALSE(page->OnOk());
  EXPECT_FALSE(page->OnOk());  // asked again
  EXPECT_EQ(Shown(), (Lines{"EmptyNetlistQuestion|-", "EmptyNetlistQuestion|-"}));
  // 0x24 is the Windows question icon, 0x20, together with the yes and no buttons, 0x4.
  EXPECT_EQ(ornwick::test::MessageBoxCalls().back().iconFlags, 0x24u);

  ornwick::test::ClearMessageBoxCalls();
  ornwick::test::SetMessageBoxAnswer(root_item_, 6);  // yes
  EXPECT_TRUE(page->OnOk());
  // The page remembers a yes, so two calls leave one box in the list.
  EXPECT_TRUE(page->OnOk());  // not asked again
  EXPECT_EQ(Shown(), Lines{"EmptyNetlistQuestion|-"});

  // Not asked when the list is locked, not mandatory, not empty or the firewall is off.
  const struct {
    const char* name;
    void (*change)(cFirewallSettings&, CProfile&);
  } kQuiet[] = {
      {"locked", [](cFirewallSettings& s, CProfile&) { s.Lock("NetworkList"); }},
      {"not mandatory", [](cFirewallSettings& s, CProfile&) { s.Unmark("NetworkList"); }},
      {"a network", [](cFirewallSettings& s, CProfile&) { s.NetworkList.AddCopy(cNetZone()); }},
      {"firewall off", [](cFirewallSettings&, CProfile& p) { p.Config.Enabled = 0; }},
  };
  for (const auto& c : kQuiet) {
    SCOPED_TRACE(c.name);
    // The settings are copied and put back after each case, so that the changes do not add up. The
    // enabled value is not part of them and is saved separately.
    cFirewallSettings saved(settings);
    const tDWORD enabled = Firewall().Config.Enabled;
    c.change(settings, Firewall());
    ornwick::test::ClearMessageBoxCalls();
    // A new page is needed because the one above has already had its yes and would stay silent
    // whatever the settings are.
    EXPECT_TRUE(NewPage()->OnOk());
    EXPECT_EQ(Shown(), Lines{});
    settings = saved;
    Firewall().Config.Enabled = enabled;
  }
  // Nor on a local page, though policy pages opened on the same root before it.
  ornwick::test::ClearMessageBoxCalls();
  // Configuration kind 1 is a local page. The root keeps its policy flag from the earlier pages,
  // so the page has to go by its own kind.
  EXPECT_TRUE(NewPage(1)->OnOk());
  EXPECT_EQ(Shown(), Lines{});
}

TEST_F(TaskSettingsPagesTest, ReadOnlyMessageAndTheRolesVerdict) {
  auto* const free = NewPage();
  set_.rbac->SetTaskReadOnly(true);
  auto* const locked = NewPage();
  // The lock has to be in place before the messages are sent, since the test is about a message
  // failing to lift it.
  locked->LockByRole(&set_);
  ASSERT_TRUE(locked->IsReadOnly());

  // Only 1 makes the free page read-only, while 0 and 2 both release it. The list ends with 1, so
  // the page is read-only for the checks after the loop.
  const struct {
    WPARAM wParam;
    bool freeReadOnly;
  } kMessages[] = {{1, true}, {0, false}, {2, false}, {1, true}};
  // The console sends the message to the pages' windows; the GUI library hands it to the pages.
  CItemWindow* const freeWindow = ornwick::test::OpenItemWindow(free->Item());
  CItemWindow* const lockedWindow = ornwick::test::OpenItemWindow(locked->Item());
  ASSERT_NE(freeWindow, nullptr);
  ASSERT_NE(lockedWindow, nullptr);
  for (const auto& m : kMessages) {
    SCOPED_TRACE(m.wParam);
    SendMessageW(static_cast<HWND>(freeWindow->m_hWnd), g_SetReadOnlyMessage, m.wParam, 0);
    SendMessageW(static_cast<HWND>(lockedWindow->m_hWnd), g_SetReadOnlyMessage, m.wParam, 0);
    EXPECT_EQ(free->IsReadOnly(), m.freeReadOnly);
    EXPECT_TRUE(locked->IsReadOnly());
  }
  // Another message number or event leaves the page as it is.
  WindowMessageEventData other{g_SetReadOnlyMessage + 1, 0};
  // Both events carry the value 0, which would release the page if it were taken. The first has
  // the wrong message number, the second the right number under another event id.
  free->OnEvent(kWindowMessageEvent, &other);
  WindowMessageEventData readOnly{g_SetReadOnlyMessage, 0};
  free->OnEvent(0x1234, &readOnly);
  EXPECT_TRUE(free->IsReadOnly());
  EXPECT_TRUE(Traced("CTaskSettingsBase::HandleRbAcTask. task id = ods is read only"));
}

TEST_F(TaskSettingsPagesTest, IntegrationServerChecks) {
  // The Quor page validates the connection in mode 1, and in mode 2 it wants a server in the list
  // instead. The encryption page validates exactly when encryption is on, whatever the mode. A
  // failed validation stops the apply without a message box from the page.
  const struct {
    const char* name;
    tDWORD mode;
    tDWORD encryption;
    bool withServer;
    tERROR validation;
    bool quorApplies;
    int quorValidations;
    bool encryptionApplies;
    int encryptionValidations;
    Lines shown;
  } kCases[] = {
      {"through the integration server", 1, 0, false, kOk, true, 1, true, 0, {}},
      {"validation fails", 1, 1, false, static_cast<tERROR>(0x80000040u), false, 1, false, 1, {}},
      {"server list empty", 2, 0, false, kOk, false, 0, true, 0, {"ErrEmptyRNHList|ErrEmptyRNHList.caption"}},
      {"server list", 2, 1, true, kOk, true, 0, true, 1, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Remote().connectionMode = c.mode;
    Remote().encryptionEnabled = c.encryption;
    // The settings are shared by all the cases, so the server of one case must not stay for the
    // next.
    Remote().protectionServers.Clear();
    if (c.withServer) Remote().protectionServers.AddCopy(cWString(u"ps"));
    ConnectionDouble connection;
    connection.answer = c.validation;
    ornwick::test::ClearMessageBoxCalls();
    auto* const quor = NewPage<QuorPolicySettingsPage>();
    Attach(quor, "quorConnection", &connection);
    EXPECT_EQ(quor->OnApply(), c.quorApplies);
    EXPECT_EQ(connection.validations, c.quorValidations);
    // Compared before the encryption page is made, so the boxes belong to the Quor page alone.
    EXPECT_EQ(Shown(), c.shown);
    Attach(quor, "quorConnection", nullptr);

    // A second double starts its counters at zero and keeps the two pages' validations apart.
    ConnectionDouble encryption;
    encryption.answer = c.validation;
    auto* const encrypted = NewPage<EncryptionPolicySettingsPage>();
    Attach(encrypted, "quorConnection", &encryption);
    EXPECT_EQ(encrypted->OnApply(), c.encryptionApplies);
    EXPECT_EQ(encryption.validations, c.encryptionValidations);
    // A change makes the next apply validate again.
    encrypted->OnItemChanged(encrypted->Item());
    EXPECT_EQ(encryption.cleared, 1);
    Attach(encrypted, "quorConnection", nullptr);
  }
}

TEST_F(TaskSettingsPagesTest, LoadingReadsTheHostAndRefusesAnUnknownTaskType) {
  Ref<QNPAR::Params> context;
  QNPAR_CreateParams(context.put());
  Ref<QNPAR::StringValue> host;
  QNPAR::CreateValue(u"HOST-7", host.put());
  context->AddValue(u"HOSTID", host.get());
  set_.containers[u"NH_CONTEXT"] = context;
  // Loading is not replaced here, so the page takes its profile tree from this global. It is reset
  // right after the call, because the fixture frees the tree later.
  g_ProductProfile = tree_;
  auto* const page = new CTaskSettingsPage();
  pages_.push_back(page);
  EXPECT_FALSE(page->OnLoadSettings("nosuchtype", &set_));
  g_ProductProfile = nullptr;
  // The host id is there although the load was refused, so a refusal does not discard what was
  // read from the console's context.
  EXPECT_EQ(page->HostId().ToStdString(), u"HOST-7");
  EXPECT_TRUE(Traced("ADM\tCTaskSettingsBase::OnLoadSettings. wrong task type (nosuchtype)"));
}

}  // namespace

namespace {

// The page's sub-sinks by item name, each made by its name's creator with the page's profile; a
// name without a creator, and any other name, get none.
TEST_F(TaskSettingsPagesTest, SubSinksByItemName) {
  ASSERT_TRUE(ornwick::test::AddSection(root_item_, "Parts",
                                        "group Parts\n"
                                        "  group settingsview\n"
                                        "  group importcfg\n"
                                        "  group other\n"));
  auto* const page = NewPage();
  CItemBase* parts = ornwick::test::Build(root_item_, "Parts");
  ASSERT_NE(parts, nullptr);

  // The settings part is a task profile view over the page's tree unless replaced.
  page->CreateSink(FindChildItem(parts, "settingsview"), nullptr);
  auto* const view = dynamic_cast<CTaskProfileView*>(FindChildItem(parts, "settingsview")->m_pSink);
  ASSERT_NE(view, nullptr);
  // The view works on the page's own tree and not on a copy of it.
  EXPECT_EQ(view->MasterProfiles(), tree_);
  // The items are built afresh, so the sink from the first part cannot be mistaken for one made by
  // the creators set below.
  parts->Destroy();
  parts = ornwick::test::Build(root_item_, "Parts");
  ASSERT_NE(parts, nullptr);

  // Static, so that the lambda can write to it without a capture.
  static CProfileAdm* given = nullptr;
  // The call returns the creator it replaces, which is kept and put back once the sinks are made.
  const plugin::PageSinkCreator standard = plugin::SetPageSinkCreator("settingsview", [](CProfileAdm* profile) -> CItemSink* {
    given = profile;
    return new RulesDouble();
  });
  EXPECT_NE(standard, nullptr);
  // A null creator leaves the name known but without a sink, which is the first of the two empty
  // cases checked below.
  plugin::SetPageSinkCreator("importcfg", nullptr);
  for (const char* name : {"settingsview", "importcfg", "other"}) page->CreateSink(FindChildItem(parts, name), nullptr);
  plugin::SetPageSinkCreator("settingsview", standard);
  EXPECT_NE(dynamic_cast<RulesDouble*>(FindChildItem(parts, "settingsview")->m_pSink), nullptr);
  EXPECT_EQ(given, tree_);
  EXPECT_EQ(FindChildItem(parts, "importcfg")->m_pSink, nullptr);
  EXPECT_EQ(FindChildItem(parts, "other")->m_pSink, nullptr);
  parts->Destroy();
}

}  // namespace

namespace {

// On the integrity monitor's local-settings pages the role's verdict on the "enabled" field makes
// the page read-only for good; a failing check is traced and changes nothing; other pages never ask.
// The role's verdict as a test sets it, with the fields it was asked about.
struct Verdict {
  // The field is noted before the exception is thrown, so a failing check still shows that the
  // role was asked.
  static bool Check(CProfileAdm&, const char16_t* field) {
    asked.emplace_back(field);
    if (throws) throw std::runtime_error("no role helper");
    return answer;
  }
  // Check is static and gets no test object, so its log and answers are static as well. They
  // outlast a case, and the loop sets all three again each time.
  static inline std::vector<std::u16string> asked;
  static inline bool answer = false;
  static inline bool throws = false;
};

TEST_F(TaskSettingsPagesTest, IntegrityMonitorLocalPagesAskTheRoleAboutEnabled) {
  // The check is shared by the whole process, so the earlier one is kept and restored at the end.
  const plugin::IntegrityMonitorReadOnlyCheck before = plugin::SetIntegrityMonitorReadOnlyCheck(&Verdict::Check);
  struct Case {
    const char* page;
    bool answer;
    bool throws;
    bool asked;
    bool readOnly;
  };
  // The third case both throws and has the answer true, and the page must stay writable, so a
  // failure is not taken for a yes. The Password page would be refused by the same answer but
  // never asks.
  const Case cases[] = {
      {"IntegrityMonitorEvents", true, false, true, true},
      {"IntegrityMonitorVrq", false, false, true, false},
      {"IntegrityMonitorVrq", true, true, true, false},
      {"Password", true, false, false, false},
  };
  // The policy and the host's local settings as the console keeps them, and the plug-in's product
  // tree bound.
  ASSERT_TRUE(tree_->Load(kStorageGroupPolicy, &set_));
  ASSERT_EQ(tree_->SetSettings(true), kOk);
  ASSERT_TRUE(tree_->Load(kStorageLocalSettings, &set_));
  ASSERT_EQ(tree_->SetSettings(true), kOk);
  g_ProductProfile = tree_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    ASSERT_TRUE(ornwick::test::AddSection(root_item_, (std::string("QW_GroupSettingsItem_") + c.page).c_str(),
                                          (std::string("dialog ") + c.page + "\n").c_str()));
    Verdict::asked.clear();
    Verdict::answer = c.answer;
    Verdict::throws = c.throws;
    // Three empty stores with the root's name are the page's places to load into. They belong to
    // this round of the loop.
    CProfileAdmHolder stores[3];
    for (CProfileAdmHolder& store : stores) store.Name = cWString(u"Product");
    const PolicyStores all = {&stores[0], &stores[1], &stores[2]};
    // The plain page class is used, because the replaced loading of TestPage would never reach the
    // role check.
    auto* const page = new CPolicySettingsPage();
    page->SetPolicyStores(&all);
    EXPECT_TRUE(page->CreatePage(kStorageLocalSettings, 0, "QW_GroupSettingsItem", c.page, &set_, window_->handle()));
    EXPECT_EQ(Verdict::asked, c.asked ? std::vector<std::u16string>{u"enabled"} : std::vector<std::u16string>{});
    EXPECT_EQ(page->IsReadOnly(), c.readOnly);
    // Being locked by the role is checked as well, since read-only alone could be lifted again by
    // a console message.
    EXPECT_EQ(page->IsLockedByRole(), c.readOnly);
    // Released here and not through pages_, because the stores the page was given end with this
    // round.
    page->Release();
  }
  g_ProductProfile = nullptr;
  plugin::SetIntegrityMonitorReadOnlyCheck(before);
}

}  // namespace

namespace {

// The road in process: a group-policy page over the console's storage loads the "Firewall" profile,
// its settings part (a task profile view) edits it, and the page's apply writes the section that
// the storage then holds with the value and its mandatory flag.
TEST_F(TaskSettingsPagesTest, APolicyPageStoresAnEditOfItsViewInTheSection) {
  ASSERT_TRUE(ornwick::test::AddSection(root_item_, "QW_GroupSettingsItem_Firewall_Policy",
                                        "dialog Firewall\n  group settingsview\n"));
  // The policy as the console keeps it, "Firewall" in a section of its own.
  Firewall().Options = 1;
  // Stores the test's tree in the console's storage first, so that the page has a "Firewall"
  // section to load and later to overwrite.
  ASSERT_TRUE(tree_->Load(kStorageGroupPolicy, &set_));
  ASSERT_EQ(tree_->SetSettings(true), kOk);
  g_ProductProfile = tree_;
  CProfileAdmHolder stores[3];
  for (CProfileAdmHolder& store : stores) store.Name = cWString(u"Product");
  const PolicyStores all = {&stores[0], &stores[1], &stores[2]};
  auto* const page = new CPolicySettingsPage();
  pages_.push_back(page);
  page->SetPolicyStores(&all);
  ASSERT_TRUE(page->CreatePage(kStorageGroupPolicy, 0, "QW_GroupSettingsItem", "Firewall", &set_, window_->handle()));
  // Only the creation of the page needs the global; from here on the page works on the stores it
  // was given.
  g_ProductProfile = nullptr;
  CItemBase* const part = FindChildItem(page->Item(), "settingsview");
  ASSERT_NE(part, nullptr);
  // The sink is made by a direct call, so the view exists before the test looks for it.
  page->CreateSink(part, nullptr);
  auto* const view = dynamic_cast<CTaskProfileView*>(part->m_pSink);
  ASSERT_NE(view, nullptr);
  // A group-policy page works on the first of the three stores, and its view must edit that same
  // one.
  EXPECT_EQ(view->MasterProfiles(), &stores[0]);

  CProfile* const firewall = view->Data().FindProfile(u"Firewall");
  ASSERT_NE(firewall, nullptr);
  auto* const settings = static_cast<cFirewallSettings*>(firewall->Config.Settings.Get());
  ASSERT_NE(settings, nullptr);
  settings->TaskFlags = 5;
  // The mark makes the field mandatory. It is stored beside the value and is checked at the end
  // through QNPRSS_Mnd.
  settings->Mark("TaskFlags");
  // The order matters: the view's Apply hands the edit to the page's profile, and the page's
  // OnApply then writes that profile to the storage.
  EXPECT_TRUE(view->Apply());
  EXPECT_TRUE(page->OnApply());

  Ref<QNPAR::Params> section;
  // Reads the section from the storage itself, so the check does not depend on what the page or
  // the view still holds in memory.
  ASSERT_EQ(CProfileAdm::ReadSS(set_.Storage(u"POLICY_SETTINGS"), u"DRUMO", u"5.2.0.0", u"Firewall", section.put()), kOk);
  // The content of each level sits under QNPRSS_Val, so the path steps through it before settings
  // and again before the field. The field found there has its own QNPRSS_Val and its flag beside
  // it.
  const char16_t* const path[] = {u"QNPRSS_Val", u"settings", u"QNPRSS_Val", u"TaskFlags"};
  QNPAR::Params* const field = plugin::ParamsGetByPath(section.get(), std::size(path), path);
  ASSERT_NE(field, nullptr);
  Ref<QNPAR::Value> value;
  Ref<QNPAR::Value> mandatory;
  ASSERT_TRUE(field->GetValueNoThrow(u"QNPRSS_Val", value.put()));
  ASSERT_TRUE(field->GetValueNoThrow(u"QNPRSS_Mnd", mandatory.put()));
  auto* const number = dynamic_cast<QNPAR::IntValue*>(value.get());
  auto* const flag = dynamic_cast<QNPAR::BoolValue*>(mandatory.get());
  ASSERT_NE(number, nullptr);
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(number->GetValue(), 5);
  EXPECT_TRUE(flag->GetValue());
}

// ---- The road of an apply on the integration-server page ---------------------------------------

// The page asks the connection sink; its check runs on the timer's thread against a server on
// 127.0.0.1 reached by a host name, through quorlink's objects and the encryption module's crypto
// factory as the plug-in's configuration hands them out; what lands in the settings is enough for
// a client to connect, and pins the server's chain.
class QuorConnectionRoadTest : public TaskSettingsPagesTest {
 protected:
  // One name is used for the stored address, the certificate's DNS name and the resolve map. They
  // have to agree for a connection to reach the local server.
  static constexpr const char* kHost = "quor.test";

  static quor_server::Response Answer(quor_server::HeaderList headers, std::string body) {
    quor_server::Response response;
    response.headers = std::move(headers);
    response.body = std::move(body);
    return response;
  }

  void SetUp() override {
    TaskSettingsPagesTest::SetUp();
    for (const auto& [section, text] : {std::pair{"QuorValidation", "dialog progress\n"},
                                        std::pair{"GetQuorAdminPasswordDialog", "dialog password\n"},
                                        std::pair{"AskToTrustCertificateDialog", "dialog trust\n"}})
      ASSERT_TRUE(ornwick::test::AddSection(root_item_, section, text));
    // The host's services the client takes from the locator.
    locator_.Set(uvo::IMetaInfoProvider::Iid, services_.registry.get());
    locator_.Set(pilvan::IHttpClientFactory::Iid, services_.httpClientFactory.get());
    locator_.Set(tovrin::IEnvironmentExpander::Iid, services_.expander.get());
    locator_.Set(uvo::ITimer::Iid, &timer_);
    // The modules' classes under the interfaces the plug-in's configuration registers them for.
    ASSERT_NO_FATAL_FAILURE(quorlink_.Open(QUORLINK_MODULE_FILE, "_ZN12quor_service13ModuleClassesEv"));
    ASSERT_NO_FATAL_FAILURE(selvane_.Open(SELVANE_MODULE_FILE, "_ZN7selvane13ModuleClassesEv"));
    const struct {
      uvo::test::ModuleLibrary* module;
      uvo::clsid_t classId;
      uvo::iid_t iid;
    } registered[] = {
        {&quorlink_, 0xB5699CAB, quor_service::IQuorClientFactory::Iid},
        {&quorlink_, 0x30B531FE, quor_service::security::IQuorCertificateReceiver::Iid},
        {&quorlink_, 0x74B068AF, quor_service::security::IQuorCertificateValidator::Iid},
        {&quorlink_, 0x1D718E4D, quor_service::security::IQuorCertificateDecoder::Iid},
        {&selvane_, 0xF95DB8BE, encryption::ICryptoFactory::Iid},
    };
    // Each class is made as the host would make it: the module gives a factory for the class id,
    // the factory creates the object, and the locator then offers it under its interface id.
    for (const auto& r : registered) {
      uvo::iface_ptr_t<uvo::IObject> factory;
      ASSERT_EQ(r.module->getFactory(&locator_, r.classId, factory.put()), uvo::sOk) << std::hex << r.classId;
      uvo::iface_ptr_t<uvo::IObject> object;
      ASSERT_EQ(static_cast<uvo::IObjectFactory*>(factory.get())->CreateInstance(&locator_, r.iid, object.put_void()),
                uvo::sOk)
          << std::hex << r.classId;
      locator_.Set(r.iid, object.get());
      // The raw pointer was given to the locator before this move empties the variable. The list
      // keeps a reference to the object until TearDown.
      objects_.push_back({r.iid, std::move(object)});
    }
  }
  void TearDown() override {
    // The locator's entries go first and then the objects. Their code is in the module libraries,
    // which are members and so last longer than TearDown.
    for (auto& [iid, object] : objects_) locator_.Remove(iid);
    objects_.clear();
    for (const uvo::iid_t iid : {uvo::IMetaInfoProvider::Iid, pilvan::IHttpClientFactory::Iid,
                                 tovrin::IEnvironmentExpander::Iid, uvo::ITimer::Iid})
      locator_.Remove(iid);
    TaskSettingsPagesTest::TearDown();
  }

  template <class I>
  uvo::iface_ptr_t<I> Service() {
    // When the interface is not registered the expectation fails and an empty pointer comes back.
    uvo::iface_ptr_t<I> service;
    EXPECT_EQ(locator_.GetInterface(I::Iid, 0, service.put_void()), uvo::sOk);
    return service;
  }
  // Maps the host name to 127.0.0.1 for each server's port.
  static std::string ResolveMap(std::initializer_list<const quor_server::Server*> servers) {
    // A server on port 5000 adds quor.test:5000, the loopback address and a semicolon. The port is
    // part of the entry, so two servers can share the name.
    std::string map;
    for (const quor_server::Server* server : servers)
      map += std::string(kHost) + ":" + std::to_string(server->Port()) + ":127.0.0.1;";
    return map;
  }
  // The user's part of one apply: the progress dialog runs the timer's task on a thread of its own
  // and handles its events until the task is done; the certificate is trusted and the
  // administrator's password typed.
  void QueueTheUser(const char* adminPassword) {
    // The actions are used up in the order in which the dialogs open: progress, trust, password.
    // Queued in another order, they would meet the wrong dialog and the casts below would fail.
    ornwick::test::PushModalAction([this](CDialogItem*) {
      // The flag is written on the worker's thread and read on this one, so it has to be atomic.
      std::atomic<bool> done{false};
      std::thread worker([&] {
        EXPECT_TRUE(timer_.Fire());
        done = true;
      });
      while (!done) ornwick::test::PumpEvents(root_item_, std::chrono::milliseconds(20));
      // The worker uses variables of this function by reference, so it must have ended before they
      // go.
      worker.join();
      // Handles the events that came in after the last round of the loop and before the task was
      // done.
      ornwick::test::PumpEvents(root_item_);
    });
    ornwick::test::PushModalAction([](CDialogItem* dialog) {
      EXPECT_NE(dynamic_cast<CQuorConnection::AskToTrustCertificateDialog*>(dialog->m_pSink), nullptr);
      dialog->EndDialog(1);
    });
    // The pointer alone is captured, so the text must live until the dialog opens. A string
    // literal does.
    ornwick::test::PushModalAction([adminPassword](CDialogItem* dialog) {
      auto* const sink = dynamic_cast<CQuorConnection::CGetQuorAdminPasswordDialog*>(dialog->m_pSink);
      ASSERT_NE(sink, nullptr);
      sink->Password().AssignNarrow(adminPassword);
      dialog->EndDialog(1);
    });
  }
  // A client over the stored settings, pointed at the server's port.
  uvo::iface_ptr_t<quor_service::IQuorClient> ClientOf(const product::QuindleRemoteServicesProviderSettings& stored,
                                                       std::uint16_t port) {
    uvo::iface_ptr_t<quor_service::IQuorClient> client;
    EXPECT_EQ(Service<quor_service::IQuorClientFactory>()->CreateClient(client.put()), uvo::sOk);
    // Without a client the calls below would go through an empty pointer, so the failure is left
    // to the expectation above.
    if (!client) return client;
    quor_service::QuorClientSettings settings;
    settings.serviceAddress = uvo::types::u16string_t(stored.quorAddress.Text(), stored.quorAddress.Length());
    // The port is passed separately and not read from the settings, so the same stored certificate
    // can be tried against another server.
    settings.servicePort = port;
    settings.certificate = uvo::types::byte_vector_t(stored.quorCertificate.begin(), stored.quorCertificate.end());
    uvo::iface_ptr_t<quor_service::IQuorClientConstruct> construct;
    // The settings go in through a second interface of the same object, and this has to happen
    // before a session is created.
    EXPECT_EQ(client->QueryInterface(quor_service::IQuorClientConstruct::Iid, construct.put_void()), uvo::sOk);
    EXPECT_EQ(construct->Construct(&settings), uvo::sOk);
    return client;
  }

  quor_service::test::ClientServices services_;
  uvo::test::FakeTimer timer_;
  pal::test::ScopedRegistryStore registry_;
  uvo::test::ModuleLibrary quorlink_;
  uvo::test::ModuleLibrary selvane_;
  // Declared after the module libraries and therefore destroyed before them, so the objects never
  // outlive the code they run.
  std::vector<std::pair<uvo::iid_t, uvo::iface_ptr_t<uvo::IObject>>> objects_;
};

TEST_F(QuorConnectionRoadTest, AnApplyStoresWhatAClientNeedsAndPinsTheServersChain) {
  const quor_server::TestPki& pki = quor_server::SharedTestPki();
  quor_server::Server server(quor_server::Server::Options{true, {pki.leaf, pki.intermediate, pki.ca}});
  server.SetResponse("/api/1.0/auth/test",
                     Answer({{"Set-Cookie", quor_server::MakeSetCookie("sid", "s1", quor_server::CookieExpiry::Future)}}, ""));
  server.SetResponse("/api/1.0/security/accounts/agent",
                     Answer({}, "<account user=\"agent-7\" role=\"agent\" password=\"agent secret\"/>"));
  // Another leaf before the same intermediate and root.
  quor_server::CertificateOptions foreignOptions;
  // The other server answers under the same host name and sends the same intermediate and root
  // certificates, so its leaf is what sets it apart.
  foreignOptions.commonName = kHost;
  foreignOptions.dnsNames = {kHost};
  foreignOptions.serialNumber = 91;
  const quor_server::Credential foreign = quor_server::MakeCertificate(foreignOptions);
  quor_server::Server impostor(quor_server::Server::Options{true, {foreign, pki.intermediate, pki.ca}});
  impostor.SetResponse("/api/1.0/auth/test", Answer({}, ""));
  // Set before the apply, because the host name resolves to the local servers only through this
  // variable. It covers the ports of both.
  pal::test::ScopedEnvironmentVariable resolve("PILVAN_RESOLVE", ResolveMap({&server, &impostor}));

  Remote().connectionMode = product::QuindleRemoteServicesProviderSettings::kThroughIntegrationServer;
  Remote().quorAddress.AssignNarrow(kHost);
  Remote().quorPort = server.Port();
  CQuorConnection connection(true);
  auto* const page = NewPage<QuorPolicySettingsPage>();
  Attach(page, "quorConnection", &connection);
  CItemBase* const item = FindChildItem(page->Item(), "quorConnection");
  // The connection sink finds the profile to read and fill under this name, so it has to be bound
  // before the apply.
  item->BindNamedData("RemoteServicesProviderTask", tree_->FindChild(u"RemoteServicesProviderTask"));

  // Queued beforehand because OnApply does not return until its dialogs have been answered.
  QueueTheUser("admin secret");
  EXPECT_TRUE(page->OnApply()) << testing::PrintToString(Shown());
  EXPECT_EQ(timer_.Sets(), std::vector<std::uint32_t>{0});
  // Kept as a copy, so that the second apply can be shown to add no request.
  const std::vector<quor_server::LoggedRequest> requests = server.Requests();
  std::vector<std::string> paths;
  for (const auto& request : requests) paths.push_back(request.path);
  // The chain's fetch, the administrator's login, the agent account.
  EXPECT_EQ(paths, (std::vector<std::string>{"/", "/api/1.0/auth/test", "/api/1.0/security/accounts/agent"}));
  // Applied again unchanged: validated already, nobody is asked.
  EXPECT_TRUE(page->OnApply());
  EXPECT_EQ(server.Requests().size(), requests.size());
  // The list still has its one entry, so no new check was started on the timer.
  EXPECT_EQ(timer_.Sets(), std::vector<std::uint32_t>{0});

  const product::QuindleRemoteServicesProviderSettings& stored = Remote();
  // The stored login is the agent account the server returned, not the administrator whose
  // password was typed.
  EXPECT_EQ(stored.quorLogin.ToStdString(), u"agent-7");
  std::string expected;
  // The text "agent secret" has 12 characters. Encrypting it again and comparing works because the
  // same text gives the same stored form.
  ASSERT_EQ(product::encryption::EncryptSettingsText(&locator_, "agent secret", 12, expected), uvo::sOk);
  EXPECT_EQ(std::string(stored.quorPassword.begin(), stored.quorPassword.end()), expected);
  quor_service::security::QuorCertificateChain chain;
  // The chain is fetched again, independently of the apply, and its last certificate must be the
  // one that was stored. This adds a request to the server, so it comes after the counts were
  // compared.
  ASSERT_EQ(Service<quor_service::security::IQuorCertificateReceiver>()->GetCertificateChain(
                u"quor.test", server.Port(), chain),
            uvo::sOk);
  // Taking back() of an empty chain would be undefined, so the test has to stop here.
  ASSERT_FALSE(chain.empty());
  const auto& last = chain.back().certificateInfo;
  EXPECT_EQ(std::vector<std::uint8_t>(stored.quorCertificate.begin(), stored.quorCertificate.end()),
            std::vector<std::uint8_t>(last.begin(), last.end()));

  // The stored settings make a client that connects; the pin refuses a leaf the chain did not issue.
  uvo::iface_ptr_t<quor_service::IQuorClientSession> session;
  EXPECT_EQ(ClientOf(stored, server.Port())->CreateSession("admin", "admin secret", session.put()), uvo::sOk);
  // Emptied, so that the next call starts with no session.
  session.reset();
  const std::size_t impostorRequests = impostor.Requests().size();
  // Login, password and stored certificate are the same as in the successful call and only the
  // port differs. A negative result is a failure, and the test does not insist on a certain code.
  EXPECT_LT(ClientOf(stored, impostor.Port())->CreateSession("admin", "admin secret", session.put()), 0);
  EXPECT_EQ(impostor.Requests().size(), impostorRequests) << "nothing reaches a server the pin refuses";

  // The page and its item live until TearDown while the connection ends with this test, so both
  // the data and the sink are taken off first.
  item->BindNamedData("RemoteServicesProviderTask", nullptr);
  Attach(page, "quorConnection", nullptr);
}

}  // namespace
