// The property page base over the thread's GUI root: which section and item a page loads, the
// root's mode flags, activation and the wizard's buttons, the scripts' variables, sub-pages,
// applying, and a thread without a GUI root.
#include <plugin/settings_pages.h>

#include "library_test_support.h"
#include "pages_fixture.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using mostrel::test::CaughtError;
using Lines = std::vector<std::string>;

// A page whose settings load and apply as the test says.
// The sink of an item "boom" under a page: its OnDestroy throws.
class ThrowingSink final : public CItemSink {
 public:
  void OnDestroy() override { throw std::runtime_error("sink refuses"); }
  // CreateSink makes this sink with new and keeps no pointer to it, so the sink has to free itself
  // here.
  void Destroy() override { delete this; }
};

// The three flags are the page's answers when it loads, applies and is left. They start as true,
// so a test changes just the one whose refusal it wants. The flag loads must be changed before
// Create, because OnLoadSettings is asked while the page is being created.
class TestPage : public CPageBase {
 public:
  // The base name is the first part of the section name: "Known" with the page name "Page" leads
  // to the section Known_Page. A wizard page uses the base name alone as its section and the
  // joined name, such as Wizard_Step, as the item inside it.
  explicit TestPage(const char* baseName) { m_strSection = baseName; }
  void CreateSink(CItemBase* item, void*) override {
    if (item->m_strItemId == "boom") item->SetSink(new ThrowingSink(), true);
  }
  bool OnLoadSettings(const char*, QNPlugin::IQNInterfaceSet*) override { return loads; }
  bool OnApply() override { return applies; }
  bool OnOk() override { return leaves; }

  bool loads = true;
  bool applies = true;
  bool leaves = true;
};

// The host window plays the console: pages are created with its handle, and the messages they send
// to it are read back as text with TakeLog, which also empties the log.
class SettingsPagesTest : public plugin::test::PagesFixture {
 protected:
  void SetUp() override {
    PagesFixture::SetUp();
    window_ = std::make_unique<console::HostWindow>();
  }
  void TearDown() override {
    // The window goes before the base fixture is torn down, in the reverse order of SetUp.
    window_.reset();
    PagesFixture::TearDown();
  }

  // The thread's root with the sections the pages load.
  CRootItem* RootWith(const std::vector<std::pair<const char*, const char*>>& sections) {
    // The stub has to be installed before the root is asked for. The test without a GUI root skips
    // this helper, and its page then traces that it could not get the root object.
    InstallStub();
    CRootItem* const root = GetGuiRoot();
    EXPECT_NE(root, nullptr);
    // EXPECT is used here and above because gtest's ASSERT macros cannot return from a function
    // that has a result.
    for (const auto& [name, text] : sections) EXPECT_TRUE(ornwick::test::AddSection(root, name, text));
    return root;
  }

  // The caller must Release the page. That also runs its destructor, as the trace from ~CPageBase
  // in the test with the throwing sink shows.
  TestPage* NewPage(const char* baseName) { return new TestPage(baseName); }
  bool Create(TestPage* page, std::int32_t cfgType, std::int32_t pageType, const char* taskType,
              const char* pageName) {
    return page->CreatePage(cfgType, pageType, taskType, pageName, nullptr, window_->handle());
  }

  std::unique_ptr<console::HostWindow> window_;
};

TEST_F(SettingsPagesTest, APageLoadsTheSectionAndItemOfItsKindAndName) {
  CRootItem* const root = RootWith({
      {"QW_GroupSettingsItem_Firewall_Policy", "dialog Firewall"},
      {"QW_GroupSettingsItem_Interface", "dialog Interface"},
      {"QW_GroupSettingsItem_Protection", "dialog Protection"},
      {"WizardPagesQW", "dialog WizardPagesQW\n  dialog WizardPagesQW_Password"},
  });
  // With configuration type 0 the Firewall page loads the section ending in _Policy, while
  // Interface has no such section and loads the plain one. Type 1 loads the plain Protection
  // section. The last case has page type 1, so its section is the base name alone.
  const struct {
    std::int32_t cfgType;
    std::int32_t pageType;
    const char* baseName;
    const char* pageName;
    std::string load;
    const char* itemId;
  } cases[] = {
      {0, 0, "QW_GroupSettingsItem", "Firewall", "QW_GroupSettingsItem_Firewall_Policy/Firewall", "Firewall"},
      {0, 0, "QW_GroupSettingsItem", "Interface", "QW_GroupSettingsItem_Interface/Interface", "Interface"},
      {1, 0, "QW_GroupSettingsItem", "Protection", "QW_GroupSettingsItem_Protection/Protection", "Protection"},
      {0, 1, "WizardPagesQW", "Password", "WizardPagesQW/WizardPagesQW_Password", "WizardPagesQW_Password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.load);
    // Without this the second case would find two LoadItem lines where it expects one.
    ornwick::test::ClearItemCalls();
    TestPage* const page = NewPage(c.baseName);
    EXPECT_TRUE(Create(page, c.cfgType, c.pageType, "QW_GroupSettingsItem", c.pageName));
    EXPECT_EQ(CallTexts("LoadItem"), Lines{c.load});
    ASSERT_NE(page->Item(), nullptr);
    EXPECT_EQ(page->Item()->m_strItemId, c.itemId);
    EXPECT_EQ(page->Item()->m_pSink, static_cast<CItemSink*>(page));
    page->Release();
  }
  // Every page sets flags 1 and 2; the policy pages put the root in policy mode for good.
  EXPECT_EQ(root->m_nFlags & 7u, 7u);
  // The traces are not cleared between the cases, so four pages leave four lines, and the first
  // belongs to the Firewall case.
  EXPECT_EQ(Traces(400).size(), std::size(cases));
  EXPECT_EQ(Traces(400).front(),
            "ADM\tCPageBase::CreatePage. creating page: task type QW_GroupSettingsItem, cfg type 0, page type 0");
}

TEST_F(SettingsPagesTest, APageOfLocalSettingsLeavesTheRootOutOfPolicyMode) {
  CRootItem* const root = RootWith({{"QW_GroupSettingsItem_Protection", "dialog Protection"}});
  TestPage* const page = NewPage("QW_GroupSettingsItem");
  EXPECT_TRUE(Create(page, 1, 0, "QW_GroupSettingsItem", "Protection"));
  // 3 is flags 1 and 2 without the policy flag 4. The test needs a root on which no policy page
  // has been opened, since that flag stays once it is set.
  EXPECT_EQ(root->m_nFlags & 7u, 3u);
  page->Release();
}

TEST_F(SettingsPagesTest, NoPageWithoutSettingsOrDialog) {
  RootWith({{"Known_Page", "dialog Page"}});
  TestPage* const refusing = NewPage("Known");
  // The section Known_Page exists, so the refusal alone stops the page. The empty LoadItem log
  // shows that settings are asked for before a dialog is loaded.
  refusing->loads = false;
  EXPECT_FALSE(Create(refusing, 2, 0, "ods", "Page"));
  EXPECT_TRUE(CallTexts("LoadItem").empty());
  refusing->Release();

  TestPage* const missing = NewPage("Unknown");
  EXPECT_FALSE(Create(missing, 2, 0, "ods", "Page"));
  EXPECT_EQ(missing->Item(), nullptr);
  missing->Release();
}

TEST_F(SettingsPagesTest, WithoutAGuiRootThereIsNoPageAndOneTrace) {
  TestPage* const page = NewPage("QW_GroupSettingsItem");
  EXPECT_FALSE(Create(page, 0, 0, "QW_GroupSettingsItem", "Firewall"));
  // The whole list at level 300 is compared, so a second failure line would also fail the test.
  EXPECT_EQ(Traces(300), Lines{"ADM\tCPageBase::CreatePage. Failed to get gui root object"});
  page->Release();
}

TEST_F(SettingsPagesTest, ActivationShowsThePageAndSetsTheWizardButtons) {
  RootWith({{"Wizard", "dialog Wizard\n  dialog Wizard_Step"}});
  TestPage* const page = NewPage("Wizard");
  ASSERT_TRUE(Create(page, 0, 1, "Product", "Step"));
  // The handle is a made-up number that the test only expects to get back from GetPageWindow. The
  // item window is on the stack, so the page is released before the test returns.
  CItemWindow itemWindow{reinterpret_cast<void*>(0x5150)};
  ornwick::test::DataOf(page->Item()).window = &itemWindow;
  // Drops what creating the page may have logged, so that the next check sees just the messages of
  // OnSetActive.
  window_->TakeLog();

  page->OnSetActive();
  EXPECT_EQ(page->GetPageWindow(), reinterpret_cast<HWND>(0x5150));
  EXPECT_EQ(page->Item()->m_nState & 0x8u, 0u);
  EXPECT_EQ(window_->TakeLog(), Lines{"RWM_PPN_PAGE_SET_WIZBUTTON 3 0"});

  // A script turns the next button off; the next change tells the console both things.
  EXPECT_TRUE(ornwick::test::SetScriptVariable(page->Item(), "EnableNextButton", false));
  ornwick::test::NotifyItemChanged(page->Item());
  // The first number was 3 with both buttons on. Turning off the next button takes away 2 and
  // leaves 1.
  EXPECT_EQ(window_->TakeLog(), (Lines{"RWM_PPN_PAGE_SET_WIZBUTTON 1 0", "RWM_QNQWCON_PPN_PAGE_MODIFIED 0 0"}));

  EXPECT_TRUE(page->OnKillActive());
  EXPECT_EQ(page->GetPageWindow(), nullptr);
  EXPECT_NE(page->Item()->m_nState & 0x8u, 0u);
  // The calls were not cleared after creation, so a single ShowItem also means that creating the
  // page does not show it.
  EXPECT_EQ(CallTexts("ShowItem").size(), 1u);
  EXPECT_EQ(CallTexts("HideItem").size(), 1u);
  page->Release();
}

TEST_F(SettingsPagesTest, ThePageOffersItsThreeVariablesAsBooleans) {
  RootWith({{"Base_Page", "dialog Page"}});
  TestPage* const page = NewPage("Base");
  // Configuration type 13 counts as a policy page too: IsPolicyPage reads 1 below.
  ASSERT_TRUE(Create(page, 13, 0, "Product", "Page"));
  for (const char* name : {"IsPolicyPage", "EnableNextButton", "PageIsReadOnly"}) {
    SCOPED_TRACE(name);
    const auto* binding = static_cast<const CItemBinding*>(page->GetBinding(name, 0, 0));
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->typeId, 6u);
  }
  EXPECT_EQ(*static_cast<const std::int32_t*>(
                static_cast<const CItemBinding*>(page->GetBinding("IsPolicyPage", 0, 0))->address),
            1);
  EXPECT_EQ(page->GetBinding("Other", 0, 0), nullptr);
  EXPECT_FALSE(ornwick::test::SetScriptVariable(page->Item(), "Other", true));
  page->Release();
}

TEST_F(SettingsPagesTest, AWizardLoadsAMissingSubPageAndAPropertyPageDoesNot) {
  RootWith({
      {"Wizard", "dialog Wizard\n  dialog Wizard_Step\n    group Present"},
      {"QW_SettingsPage_Protection_Policy", "group Protection"},
      {"QW_SettingsPage_Protection", "group Protection"},
      {"Base_Page", "dialog Page"},
  });
  TestPage* const wizard = NewPage("Wizard");
  ASSERT_TRUE(Create(wizard, 1, 1, "Product", "Step"));
  // Present is already an item of the wizard step, so it is shown without loading a section.
  EXPECT_TRUE(wizard->ShowSubPage("Present"));
  EXPECT_TRUE(CallTexts("LoadChildItem").empty());
  EXPECT_TRUE(wizard->ShowSubPage("Protection"));
  // Both Protection sections exist and the one ending in _Policy is taken. The section's prefix is
  // QW_SettingsPage, not the page's base name.
  EXPECT_EQ(CallTexts("LoadChildItem"), Lines{"QW_SettingsPage_Protection_Policy"});
  CItemBase* const loaded = ornwick::test::FindItem(wizard->Item(), "Protection");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetParent(), wizard->Item());
  EXPECT_EQ(CallTexts("ShowItem").size(), 2u);
  wizard->Release();

  ornwick::test::ClearItemCalls();
  TestPage* const property = NewPage("Base");
  ASSERT_TRUE(Create(property, 1, 0, "Product", "Page"));
  // The same section is still there, so the refusal comes from page type 0 and not from a missing
  // section.
  EXPECT_FALSE(property->ShowSubPage("Protection"));
  EXPECT_TRUE(CallTexts("LoadChildItem").empty());
  property->Release();
}

TEST_F(SettingsPagesTest, ARefusedApplyThrowsTheLibrarysErrorAndThePageStays) {
  RootWith({{"Base_Page", "dialog Page"}});
  TestPage* const page = NewPage("Base");
  ASSERT_TRUE(Create(page, 2, 0, "ods", "Page"));
  // CaughtError gives null when the call throws nothing, which is how a successful apply is
  // recognised.
  EXPECT_EQ(CaughtError([&] { page->Apply(); }), nullptr);
  page->applies = false;
  const auto error = CaughtError([&] { page->Apply(); });
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->GetModuleName(), "QNSTD");
  EXPECT_EQ(error->GetId(), 1192);
  EXPECT_STREQ(error->GetFileName(), "plugin_windows/plugin/csifacesimpl");
  EXPECT_NE(page->Item(), nullptr);
  page->leaves = false;
  EXPECT_FALSE(page->CanLeave());
  page->Release();
}

// A failure while the page goes is traced; the console goes on, and the page's items are gone.
TEST_F(SettingsPagesTest, DestroyingAPageTracesAFailureInsteadOfEndingTheConsole) {
  // The button named boom makes CreateSink attach the throwing sink. Its exception is raised while
  // the page's destructor runs, where letting it escape would end the process.
  RootWith({{"Base_Page", "dialog Page\n  button boom"}});
  TestPage* const page = NewPage("Base");
  ASSERT_TRUE(Create(page, 2, 0, "ods", "Page"));
  page->Release();
  EXPECT_EQ(Traces(300), Lines{"ADM\tCPageBase::~CPageBase. Exception: sink refuses"});
  CRootItem* const root = GetGuiRoot();
  ASSERT_NE(root, nullptr);
  // The count is 0 although the sink threw, so the failure must not keep the page's dialog in the
  // root.
  EXPECT_EQ(root->m_pTopItem->GetChildCount(), 0u);
}

TEST_F(SettingsPagesTest, TheNotifierTellsTheConsoleWindow) {
  HWND target = window_->handle();
  CTaskSettingsNotifier notifier(target);
  window_->TakeLog();
  notifier.NotifyModified();
  EXPECT_EQ(window_->TakeLog(), Lines{"RWM_QNQWCON_PPN_PAGE_MODIFIED 0 0"});
}

}  // namespace
