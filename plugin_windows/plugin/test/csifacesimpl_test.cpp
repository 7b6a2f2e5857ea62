// The console's objects over the loaded runtime, the thread's GUI root and a console window: the
// accessor, the configurators' page tables and pages, the groupings, the context-menu command and
// the compatibility answer.
#include <plugin/csifacesimpl.h>

#include <plugin/access_rights_dialogs.h>
#include <plugin/admin_ui.h>
#include <plugin/pages_manager.h>
#include <plugin/plugin_module.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include "console_objects_fixture.h"
#include "files.h"
#include "support/temp_directory.h"
#include "wizard_pages.h"
#include <product/common/converter.h>
#include <product/common/params_access.h>

#include <component/uvo/text/base64.h>
#include <gui_runtime/task_manager_object.h>
#include <plugin/console_structures.h>
#include <ui_common/helpers.h>
#include <plugin/quindleloader.h>
#include <product/common/gui_records.h>
#include <product/common/task_settings.h>
#include <product/common/threat_records.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <array>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using mostrel::test::Ref;
using plugin::test::ConfiguratorPtr;
using plugin::test::Pages;

// Base of every test here, LocalizerTest's included. What the tests use without declaring it, such
// as console_, stub_, window_, set_, Configure and Table, comes from ConsoleObjectsFixture. The
// class itself only adds a grouping section that more than one test needs.
class ConsoleObjectsTest : public plugin::test::ConsoleObjectsFixture {
 protected:
  // A policy grouping of one page, "Protection", in the localization root.
  static bool AddPolicyGrouping() {
    // Returns false when there is no localization root or the section is refused, so callers
    // assert on the result before they rely on the grouping.
    CRootItem* const localization = CreateLocalizationRoot();
    // The section is an indented outline: a root group, the group Protect in it and the page Av in
    // that. The tests that ask for the grouping expect one row, {"QW_GroupSettingsItem",
    // "Protection"}, whose second name is the page's v value, not its name Av or its text.
    return localization != nullptr && ornwick::test::AddSection(localization, "QW_PolicyPageGrouping",
                                                                "group root\n"
                                                                "  group Protect | text(Prot)\n"
                                                                "    page Av | v(Protection) text(AvTitle)\n");
  }
};

TEST_F(ConsoleObjectsTest, AccessorNamesTheProductAndLeadsToItsLocalizer) {
  QNPlugin::IQNAccessor* const accessor = Accessor();
  EXPECT_EQ(std::u16string(accessor->GetProductName()), u"DRUMO");
  EXPECT_EQ(std::u16string(accessor->GetProductVersion()), u"5.2.0.0");
  // The accessor object is its own localizer. The cast to the CLocalizer base yields the address
  // of that base part, so the comparison holds wherever the part lies within the object.
  EXPECT_EQ(accessor->GetThisInterface(), static_cast<CLocalizer*>(&TheAccessorObject()));
  // One object for every caller, also for threads that ask at the same time.
  QNPlugin::IQNAccessor* seen[2] = {};
  // Each thread writes its own element of seen, so the two need no lock between them. The joins
  // below must stay ahead of the comparisons, because they make both writes visible to this
  // thread.
  std::thread first([&] { seen[0] = GetAccessor(); });
  std::thread second([&] { seen[1] = GetAccessor(); });
  first.join();
  second.join();
  EXPECT_EQ(seen[0], accessor);
  EXPECT_EQ(seen[1], accessor);
}

TEST_F(ConsoleObjectsTest, EventsAreListedUnlocalizedWithoutTheGuiStub) {
  for (const bool withStub : {true, false}) {
    // Clears the global pointer only; stub_ keeps the stub itself. The round with the stub runs
    // first, so the second round shows what changes when the pointer is gone.
    if (!withStub) g_GuiStub = nullptr;
    Ref<QNPAR::Params> events;
    QNPAR_CreateParams(events.put());
    Accessor()->GetEvents(events.get());
    Ref<QNPAR::ArrayValue> list;
    list.attach(plugin::ParamsGetArrayEntry(events.get(), u"Events"));
    ASSERT_NE(list, nullptr) << withStub;
    // The list exists in both rounds, as asserted above, and only its size differs: it has entries
    // with the stub and is empty without it. A caller may therefore walk it either way.
    EXPECT_EQ(list->GetSize() != 0, withStub);
  }
  // Later code reads the global again, so it gets back the stub that stub_ has held all along.
  g_GuiStub = stub_.get();
}

TEST_F(ConsoleObjectsTest, PageTableFollowsKindModeAndTaskType) {
  const Pages policy = {{"QW_PolicyProtection", "QW_PolicyProtection"},
                        {"QW_PolicyControl", "QW_PolicyControl"},
                        {"QW_PolicySettings", "QW_PolicySettings"}};
  const Pages wizard = {{"Product", "Prepare"},       {"Control", "Control"},       {"Protection", "Protection"},
                        {"Product", "RNHConnection"}, {"Product", "TrustedZone"},   {"Product", "Interface"},
                        {"Product", "Password"}};
  // The expected wizard without its second row, {"Control", "Control"}. The seven rows become six
  // and those behind move up by one, so "RNHConnection" goes from index 3 to index 2.
  Pages wizardWithoutControl = wizard;
  wizardWithoutControl.erase(wizardWithoutControl.begin() + 1);
  struct Case {
    std::int32_t kind;
    std::int32_t mode;
    const char16_t* type;
    std::uint32_t custom;
    Pages pages;
  };
  // Columns are kind, mode, task type, the console's custom value and the expected rows. The
  // custom value decides the wizard's Control row: 0x20 and 0x21 keep it, 0x1F drops it, while a
  // policy's property pages appear even with 0. Task types count only for kind 2 and are compared
  // with letter case, so "ods" in mode 1 gives two rows and "Ods" none. An unsuited combination,
  // such as kind 13 in mode 1, gives an empty table and no error.
  const Case cases[] = {
      {0, 0, nullptr, 0x20, policy},
      {13, 0, u"ods", 0, policy},
      {0, 1, nullptr, 0x20, wizard},
      {1, 1, nullptr, 0x21, wizard},
      {0, 1, nullptr, 0x1F, wizardWithoutControl},
      {13, 1, nullptr, 0x20, {}},
      {1, 0, nullptr, 0x20, {{"QW_ProductSettings", "QW_ProductSettings"}}},
      {2, 0, u"ods", 0x20, {{"ods", "Group_Scan_Objects"}}},
      {2, 0, u"IntegrityMonitorVerificationTaskType", 0x20,
       {{"IntegrityMonitorVerificationTaskType", "IntegrityMonitorVerificationTask"}}},
      {2, 0, u"rollback", 0x20, {}},
      {2, 0, u"updater", 0x20, {{"updater", "Updater"}}},
      {2, 1, u"ods", 0x20, {{"ods", "Ods_WZ"}, {"Scan_Objects_Scope", "Scan_Objects_Scope"}}},
      {2, 1, u"Ods", 0x20, {}},
      {2, 1, u"rollback", 0x20, {}},
      {3, 0, nullptr, 0x20, {{"InstallPrepare", "InstallPrepare"}}},
      {3, 1, nullptr, 0x20, {{"InstallPackage_WZ", "InstallPackage_WZ"}}},
      {7, 0, u"ods", 0x20, {}},
  };
  for (const Case& c : cases) {
    // Must be set before Configure, since the table is complete when Configure returns and is not
    // rebuilt for a later change here.
    console_.custom = c.custom;
    // Remembers how many traces there were, so that the search below starts behind them. Without
    // this the success line of an earlier case would satisfy the check for a case that never
    // reached it.
    const std::size_t tracesBefore = RootTraces().size();
    const ConfiguratorPtr configurator = Configure(c.kind, c.mode, c.type);
    ASSERT_NE(configurator, nullptr);
    EXPECT_EQ(Table(configurator.get()), c.pages) << c.kind << " " << c.mode;
    EXPECT_EQ(configurator->GetPageCount(), static_cast<std::int32_t>(c.pages.size()));
    // Also an empty table is a successful build.
    const std::vector<std::string> traces = RootTraces();
    EXPECT_NE(std::find(traces.begin() + static_cast<std::ptrdiff_t>(tracesBefore), traces.end(),
                        "ADM\tCConfigurator::Init. successfully initialized"),
              traces.end());
  }
}

TEST_F(ConsoleObjectsTest, TaskWithoutProfileHasNoPropertyPage) {
  // A task type without a property page still gives a usable configurator: its count is 0, and the
  // trace names the task type that was looked up.
  const ConfiguratorPtr configurator = Configure(2, 0, u"backup");
  EXPECT_EQ(configurator->GetPageCount(), 0);
  EXPECT_TRUE(Traced("ADM\tCConfigurator::Init. Failed to add TASK_CONFIGURATOR page. Can't find apropriate "
                     "profile (taskid=backup)"));
}

TEST_F(ConsoleObjectsTest, PageTextsAreLocalizedKeysAndNullPastTheTable) {
  const ConfiguratorPtr configurator = Configure(2, 1, u"ods");
  ASSERT_EQ(configurator->GetPageCount(), 2);
  // Index 1 is the second and last row, "Scan_Objects_Scope". This test adds no localization
  // texts, so the key itself comes back. Index 2, equal to the page count, is the first that must
  // answer null.
  EXPECT_EQ(std::u16string(configurator->GetPageName(1)), u"QwWizardOdsActionCapt");
  EXPECT_EQ(std::u16string(configurator->GetPageTitle(1)), u"QwWizardOdsAction");
  EXPECT_EQ(configurator->GetPageName(2), nullptr);
  EXPECT_EQ(configurator->GetPageTitle(2), nullptr);
  EXPECT_EQ(configurator->GetPageFlags(0), 0);
}

// The console keeps several configurators at once (a property window each): each one's page
// operations read its own table, whichever configurator or grouping was made or asked last.
TEST_F(ConsoleObjectsTest, InterleavedConfiguratorsEachReadTheirOwnPages) {
  // What Configure needs to make one configurator, together with the rows that this configurator
  // must go on showing whatever is made beside it.
  struct Kind {
    std::int32_t kind;
    std::int32_t mode;
    const char16_t* type;
    Pages pages;
  };
  const Kind policy{0, 0, nullptr, {{"QW_PolicyProtection", "QW_PolicyProtection"},
                                    {"QW_PolicyControl", "QW_PolicyControl"},
                                    {"QW_PolicySettings", "QW_PolicySettings"}}};
  const Kind local{1, 0, nullptr, {{"QW_ProductSettings", "QW_ProductSettings"}}};
  const Kind scanWizard{2, 1, u"ods", {{"ods", "Ods_WZ"}, {"Scan_Objects_Scope", "Scan_Objects_Scope"}}};
  const Kind updaterTask{2, 0, u"updater", {{"updater", "Updater"}}};
  const Kind policyWizard{0, 1, nullptr, {{"Product", "Prepare"},
                                          {"Control", "Control"},
                                          {"Protection", "Protection"},
                                          {"Product", "RNHConnection"},
                                          {"Product", "TrustedZone"},
                                          {"Product", "Interface"},
                                          {"Product", "Password"}}};
  struct Case {
    const char* name;
    // Points at the Kind constants above, which live until the test ends, so the cases can share
    // them without copies.
    std::vector<const Kind*> kinds;  // made and given the interfaces in this order
  };
  const Case cases[] = {
      {"policy, scan wizard", {&policy, &scanWizard}},
      {"scan wizard, local settings, policy", {&scanWizard, &local, &policy}},
      {"local settings, updater task, policy", {&local, &updaterTask, &policy}},
      {"policy, its wizard", {&policy, &policyWizard}},
  };
  // The section is there from the start, yet the first loops expect the policy's three plain rows.
  // Its mere presence changes nothing; the layout happens only when the grouping is asked for
  // further down.
  ASSERT_TRUE(AddPolicyGrouping());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ConfiguratorPtr> made;
    // All configurators of a case are made before one is asked, and made keeps them alive
    // together. A table shared between them would show the rows of the last one made.
    for (const Kind* kind : c.kinds) made.push_back(Configure(kind->kind, kind->mode, kind->type));
    // Asked last made first, then first made first: each answer comes from the asker's rows.
    for (const bool backwards : {true, false}) {
      for (std::size_t n = 0; n < made.size(); ++n) {
        // Maps the step to an index. With three configurators the backward round asks 2, 1, 0 and
        // the forward round 0, 1, 2.
        const std::size_t i = backwards ? made.size() - 1 - n : n;
        const Kind& kind = *c.kinds[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i]->GetPageCount(), static_cast<std::int32_t>(kind.pages.size()));
        EXPECT_EQ(Table(made[i].get()), kind.pages);
        const char16_t* const name = made[i]->GetPageName(0);
        ASSERT_NE(name, nullptr);
        // Both sides are pointers, so this compares addresses and not text: the name must be the
        // very string held in this configurator's own row. An equal text from another table would
        // fail.
        EXPECT_EQ(name, TableOf(made[i].get())->PageAt(0)->title.c_str());
        EXPECT_EQ(made[i]->GetPageName(static_cast<std::uint32_t>(kind.pages.size())), nullptr);
      }
    }
  }

  // A policy grouping lays out the property pages that the console then creates through a policy's
  // configurator; the other configurators still read their own rows.
  const Pages grouped{{"QW_GroupSettingsItem", "Protection"}};
  // These four exist before a grouping is asked for, so the loop below proves that a grouping
  // reaches tables which are already built.
  const ConfiguratorPtr policyPages = Configure(policy.kind, policy.mode, policy.type);
  const ConfiguratorPtr defaultsPages = Configure(13, 0, nullptr);
  const ConfiguratorPtr wizardPages = Configure(policyWizard.kind, policyWizard.mode, policyWizard.type);
  const ConfiguratorPtr localPages = Configure(local.kind, local.mode, local.type);
  struct AfterGrouping {
    const char* name;
    std::int32_t groupingKind;
    QNPlugin::IQNConfigurator* configurator;
    // A reference, so the lists named in the loop have to outlive it. They do: grouped,
    // policyWizard.pages and local.pages are all locals of the test.
    const Pages& pages;
  };
  // The first two rows ask for the grouping of their own kind and expect the single grouped row.
  // The last two ask for the policy's grouping and expect no change: a policy wizard shares kind 0
  // with the policy but keeps its seven rows because its mode differs.
  for (const AfterGrouping& a : {AfterGrouping{"policy", 0, policyPages.get(), grouped},
                                 AfterGrouping{"policy defaults", 13, defaultsPages.get(), grouped},
                                 AfterGrouping{"policy wizard", 0, wizardPages.get(), policyWizard.pages},
                                 AfterGrouping{"local settings", 0, localPages.get(), local.pages}}) {
    SCOPED_TRACE(a.name);
    // Asked before the table is read, because asking is what lays the pages out. A null answer
    // stops the test here, since the rows would then say nothing about the grouping.
    ASSERT_NE(AskGrouping(a.groupingKind), nullptr);
    EXPECT_EQ(a.configurator->GetPageCount(), static_cast<std::int32_t>(a.pages.size()));
    EXPECT_EQ(Table(a.configurator), a.pages);
  }
}

TEST_F(ConsoleObjectsTest, ServerViewsAndGuiCallsGoToTheGuiStub) {
  const ConfiguratorPtr policy = Configure(0, 0, nullptr);
  EXPECT_EQ(stub_->ServerViews(), console_.views.get());
  // The stub holds one reference of its own beside the test's.
  EXPECT_EQ(console_.views->AddRef(), 3u);
  console_.views->Release();

  // Missing server views are only traced, and Configure still returns. The GUI calls, tried next
  // with local settings, are required and their absence throws.
  console_.giveViews = false;
  Configure(0, 0, nullptr);
  EXPECT_TRUE(Traced("ADM\tCConfigurator::SetInterfaces. Failed to get QNSRVVIEW::SrvViewProxy interface"));

  // Local settings need the GUI calls: without them no table is built.
  console_.giveCalls = false;
  // Made through the accessor and not through Configure, so that the test itself calls
  // SetInterfaces and can catch what it throws.
  ConfiguratorPtr local(Accessor()->CreateConfigurator(1, 0, nullptr));
  const std::size_t tracesBefore = RootTraces().size();
  EXPECT_THROW(local->SetInterfaces(&console_), uvo::CheckFailedException);
  const std::vector<std::string> traces = RootTraces();
  EXPECT_EQ(std::find(traces.begin() + static_cast<std::ptrdiff_t>(tracesBefore), traces.end(),
                      "ADM\tCConfigurator::Init. successfully initialized"),
            traces.end());
  // The failure of one configurator leaves the others alone: the policy made at the start still
  // has its three rows.
  EXPECT_EQ(Table(policy.get()).size(), 3u);
  console_.giveCalls = true;
  // The same object is given the console again after the exception. A failed SetInterfaces must
  // therefore leave a configurator that can be set up later.
  local->SetInterfaces(&console_);
  EXPECT_EQ(stub_->GuiCalls(), static_cast<QNSTD::QNBaseQI*>(set_.rbac));
}

TEST_F(ConsoleObjectsTest, OnlyTasksHaveDefaultData) {
  // Both pairs end in the same error for different reasons: kind 0 is a policy and no task, while
  // kind 2 with "backup" is a task for which no profile is found. The trace at the end belongs to
  // the second.
  for (const auto& [kind, type] : {std::pair{0, u"updater"}, std::pair{2, u"backup"}}) {
    const ConfiguratorPtr configurator = Configure(kind, 0, type);
    try {
      configurator->ApplyDefaultData();
      ADD_FAILURE() << "no error for kind " << kind;
    } catch (QNERR::Error* error) {
      // The library throws a pointer to a counted object, so the catcher has to release it. The id
      // is read first, because the object may go with that release.
      EXPECT_EQ(error->GetId(), 1192);
      error->Release();
    }
  }
  EXPECT_TRUE(Traced("ADM\tCConfigurator::ApplyDefaultData. can't find apropriate profile (taskid=backup)"));
}

// What the console may pass to the accessor and a configurator that points nowhere or past their
// tables is answered or refused without being touched.
TEST_F(ConsoleObjectsTest, NullAndOutOfRangeArgumentsAreAnsweredOrRefused) {
  QNPlugin::IQNAccessor* const accessor = Accessor();
  const ConfiguratorPtr configurator = Configure(0, 0, nullptr);
  const HWND window = window_->handle();
  struct Case {
    const char* name;
    // The calls capture this test's locals by reference, which is sound because they run in the
    // loop below, before the function returns.
    std::function<void()> call;
    const char* traced;  // the reason's line; null: none
  };
  const Case cases[] = {
      {"events into no container", [&] { accessor->GetEvents(nullptr); },
       "ADM\t[CAccessor::GetEvents]: no container to fill"},
      {"a task configurator of no type", [&] { EXPECT_NE(ConfiguratorPtr(accessor->CreateConfigurator(2, 0, nullptr)), nullptr); }, nullptr},
      {"a configurator of an unknown kind", [&] { EXPECT_NE(ConfiguratorPtr(accessor->CreateConfigurator(-1, 7, u"")), nullptr); }, nullptr},
      {"a page into no out pointer", [&] { configurator->CreatePage(nullptr, window, 0); }, nullptr},
      {"pages at a negative index and past the table",
       [&] {
         // The policy table has rows 0 to 2. Index 3 is the first one past it, and -1 and
         // INT32_MAX catch a check that looks at one end only or overflows when it adds to the
         // index.
         for (const std::int32_t index : {-1, 3, INT32_MAX}) {
           // The out pointer starts with a value that is neither null nor a page and is never
           // followed. Finding null afterwards proves that CreatePage cleared it and did not just
           // return early.
           QNPlugin::IQNConfiguratorPage* page = reinterpret_cast<QNPlugin::IQNConfiguratorPage*>(&console_);
           configurator->CreatePage(&page, window, index);
           EXPECT_EQ(page, nullptr) << index;
         }
       },
       nullptr},
      {"a page under no window",
       [&] {
         QNPlugin::IQNConfiguratorPage* page = nullptr;
         configurator->CreatePage(&page, nullptr, 0);
         EXPECT_EQ(page, nullptr);
       },
       nullptr},
      {"names and titles past the table",
       [&] {
         // Names and titles take an unsigned index, so the negative case is replaced by the
         // largest value, which a conversion to a signed index would turn into -1.
         for (const std::uint32_t index : {3u, UINT32_MAX}) {
           EXPECT_EQ(configurator->GetPageName(index), nullptr) << index;
           EXPECT_EQ(configurator->GetPageTitle(index), nullptr) << index;
         }
       },
       nullptr},
      {"help of no page into no outs",
       [&] {
         // First the page name is null as well as both outs, then the name is a real one with
         // nowhere to put the answer. FindPage must get through both without writing.
         configurator->FindPage(nullptr, nullptr, nullptr);
         configurator->FindPage("QW_PolicyProtection", nullptr, nullptr);
       },
       nullptr},
      {"no interface set", [&] { configurator->SetInterfaces(nullptr); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For cases whose call holds no expectation, returning normally is the check: an exception
    // that escapes would fail the test under the name given to SCOPED_TRACE.
    c.call();
    if (c.traced != nullptr) {
      EXPECT_TRUE(Traced(c.traced));
    }
  }
}

TEST_F(ConsoleObjectsTest, PagesNeedAnEntryAndAWindow) {
  const ConfiguratorPtr configurator = Configure(0, 0, nullptr);
  QNPlugin::IQNConfiguratorPage* page = reinterpret_cast<QNPlugin::IQNConfiguratorPage*>(&console_);
  // One requirement is broken at a time: here the window is real and index 3 is past the three
  // rows. Next, index 0 is good and the handle is not that of a window.
  configurator->CreatePage(&page, window_->handle(), 3);
  EXPECT_EQ(page, nullptr);
  configurator->CreatePage(&page, reinterpret_cast<HWND>(0x1234), 0);
  EXPECT_EQ(page, nullptr);
  // A page without help changes neither out.
  const char16_t* helpFile = u"unchanged";
  std::int32_t topic = -1;
  configurator->FindPage("QW_PolicyProtection", &helpFile, &topic);
  EXPECT_EQ(std::u16string(helpFile), u"unchanged");
  EXPECT_EQ(topic, -1);
}

// The wizard's "RNHConnection" row at index 3 is a wizard page; a policy configurator made beside
// it has no row 3 of its own and opens nothing there, though a policy page of that section would be
// the integration-server page. Both from the loader's product tree, which no console bound.
TEST_F(ConsoleObjectsTest, RnhConnectionRowMakesThePageOfTheConfiguratorsKind) {
  // Gives both candidates a dialog section, the policy's page and the wizard's. The type of page
  // that results then depends on the configurator's kind and not on which section happens to
  // exist.
  ASSERT_TRUE(ornwick::test::AddSection(root_item_, "Product_RNHConnection", "dialog RNHConnection\n"));
  ASSERT_TRUE(ornwick::test::AddSection(root_item_, "WizardPagesQW", "dialog WizardPagesQW_RNHConnection\n"));
  // Made alone, the wizard's step loads the product's profile, found by its type, as the first does.
  product_->Type = cWString(u"Product");
  {
    // The console's policy as a copy of the tree stored it.
    CProfileAdm writer(*product_);
    // Load comes before SetSettings, so that what is stored is the console's policy. The block
    // ends the writer's life before the configurators are made.
    ASSERT_TRUE(writer.Load(kStorageGroupPolicy, &set_));
    ASSERT_EQ(writer.SetSettings(true), quindle::kOk);
  }
  const ConfiguratorPtr policy = Configure(0, 0, nullptr);
  const ConfiguratorPtr wizard = Configure(0, 1, nullptr);
  // Secures the index used below: the rows before it are Prepare, Control and Protection. at()
  // throws on a shorter table, so a missing row fails the test and does not read past the end.
  ASSERT_EQ(Table(wizard.get()).at(3), (std::pair<std::string, std::string>{"Product", "RNHConnection"}));
  QNPlugin::IQNConfiguratorPage* page = nullptr;
  wizard->CreatePage(&page, window_->handle(), 3);
  ASSERT_NE(page, nullptr);
  // CreatePage hands out only the interface, so the cast tells which class was made behind it. The
  // page belongs to the caller and is released next.
  EXPECT_NE(dynamic_cast<CWizardPage*>(page), nullptr);
  page->Release();
  page = nullptr;
  policy->CreatePage(&page, window_->handle(), 3);
  EXPECT_EQ(page, nullptr);
  // Made directly, because no row of the policy's table leads to this page. It shows that the
  // section name does have a policy page of its own, which makes the null above a matter of the
  // table and not of a missing page.
  const uvo::iface_ptr_t<CPageBase> integration = uvo::adopt_iface(plugin::CreateSettingsPage(0, 0, "RNHConnection"));
  EXPECT_NE(dynamic_cast<QuorPolicySettingsPage*>(integration.get()), nullptr);
}

TEST_F(ConsoleObjectsTest, CompatibleOnlyWithThePreviousVersionOfThisProduct) {
  CCompatibilityInfo* const info = new CCompatibilityInfo();
  struct Case {
    std::int32_t kind;
    const char16_t* product;
    const char16_t* version;
    bool compatible;
  };
  for (const Case& c : {Case{0, u"DRUMO", u"5.1.0.0", true}, Case{0, u"DRUMO", u"5.2.0.0", false},
                        Case{0, u"drumo", u"5.1.0.0", false}, Case{1, u"DRUMO", u"5.1.0.0", false},
                        Case{0, u"DRUMO", u"5.1.0.0 ", false}, Case{0, nullptr, u"5.1.0.0", false}}) {
    EXPECT_EQ(info->IsCompatible(c.kind, c.product, c.version, nullptr), c.compatible) << c.kind;
  }
  info->Release();
}

TEST_F(ConsoleObjectsTest, QueryPluginInterfaceMakesANewObjectPerCall) {
  for (const char* name : {"QNPlugin::IPropGrouping", "QNPlugin::INHTaskpadLinkGrouping",
                           "QNPlugin::ICompatibilityInfo", "QNPlugin::IContextMenuExtender"}) {
    void* objects[2] = {};
    for (void*& object : objects) {
      ASSERT_EQ(QueryPluginInterface(name, &object), 1) << name;
      ASSERT_NE(object, nullptr);
    }
    // Compared while both objects are alive. Had the first been released before the second was
    // made, the new one could lie at the same address and look like a shared object.
    EXPECT_NE(objects[0], objects[1]) << name;
    for (void* object : objects) {
      auto* const counted = static_cast<QNSTD::QNBaseQI*>(object);
      void* asked = nullptr;
      // Asking an object for the name it was made under returns the same pointer and adds a
      // reference, which is why two releases follow: the count goes from 2 to 1 and then to 0.
      EXPECT_TRUE(counted->QueryInterface(name, &asked)) << name;
      EXPECT_EQ(asked, object);
      // The query's reference, then the creator's: the object goes with the last.
      EXPECT_EQ(counted->Release(), 1u);
      EXPECT_EQ(counted->Release(), 0u);
    }
  }
}

// The policy grouping lays out the policies' property pages; a grouping without its section (local
// settings here, tasks never have one) answers null and lays out nothing.
TEST_F(ConsoleObjectsTest, PropertyGroupingLaysOutThePagesOfItsKind) {
  ASSERT_TRUE(AddPolicyGrouping());
  const ConfiguratorPtr policy = Configure(0, 0, nullptr);
  const ConfiguratorPtr local = Configure(1, 0, nullptr);
  const ConfiguratorPtr scan = Configure(2, 1, u"ods");
  ASSERT_NE(AskGrouping(0), nullptr);
  const Pages grouped{{"QW_GroupSettingsItem", "Protection"}};
  // Asked after the policy's grouping has succeeded. The policy must keep its grouped row, so a
  // null answer neither undoes an earlier layout nor puts rows into the local or scan tables.
  for (const std::int32_t kind : {1, 2}) {
    EXPECT_EQ(AskGrouping(kind), nullptr) << kind;
    EXPECT_EQ(Table(policy.get()), grouped) << kind;
    EXPECT_EQ(Table(local.get()), (Pages{{"QW_ProductSettings", "QW_ProductSettings"}})) << kind;
    EXPECT_EQ(Table(scan.get()), (Pages{{"ods", "Ods_WZ"}, {"Scan_Objects_Scope", "Scan_Objects_Scope"}})) << kind;
  }
}

TEST_F(ConsoleObjectsTest, OfflineDataAccessShowsTheAccessRightsManager) {
  ASSERT_TRUE(ornwick::test::AddSection(root_item_, "QW.AccessRightsManager", "dialog AccessMgr\n"));
  CContextMenuExtender* const extender = new CContextMenuExtender();
  int shown = 0;
  std::u16string boundTo;
  // Starts as true although false is expected, so the last check cannot pass unless the queued
  // action has run and read the sink.
  bool loaded = true;
  // The action stands in for the user while the dialog is modal. It copies what the checks need
  // into the test's locals and then closes the dialog, so that RunCommand can return.
  ornwick::test::PushModalAction([&](CDialogItem* dialog) {
    ++shown;
    auto* const sink = dynamic_cast<CAccessRightsManagerDlgSink*>(dialog->m_pSink);
    ASSERT_NE(sink, nullptr);
    boundTo = sink->Profile().Name.Text();
    // True only with both settings and a host. The test expects false: the command opens the
    // dialog bound to the profile "Product" but without both of these at hand.
    loaded = sink->Profile().Config.Settings.Get() != nullptr && sink->Host() != nullptr;
    sink->Close(2);
  });
  // Other letter case: nothing is shown and the queued action stays.
  extender->RunCommand(nullptr, u"offline_data_access");
  EXPECT_EQ(shown, 0);
  extender->RunCommand(nullptr, u"Offline_Data_Access");
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(boundTo, u"Product");
  EXPECT_FALSE(loaded);
  extender->Release();
}

// ---- the localizer -------------------------------------------------------------------------------

// The product's localization service: the three texts of a notification by its text, or a failure.
struct LocalizationService {
  // The key is the notification's text. The three values are, in order, the description, the event
  // type's name and the extra text, as Answer copies them.
  std::map<std::u16string, std::array<std::u16string, 3>> texts;
  int asked = 0;

  // Static because the hook takes a plain function with a context pointer; SetUp passes service_
  // as that context and it is cast back here.
  static tERROR Answer(void* context, hOBJECT, tDWORD, tDWORD, hOBJECT, void* buffer, tDWORD* length) {
    auto& self = *static_cast<LocalizationService*>(context);
    ++self.asked;
    // Here length is compared as a pointer: this particular address says that buffer is a
    // serializable object and not raw bytes. Only after this check is the cast to a notification
    // justified.
    if (length != quindle::SerializableLengthWord() || buffer == nullptr) return quindle::kErrInvalidArgument;
    auto& notification = *static_cast<cBLLocalizedNotification*>(buffer);
    // A notification without text is looked up under the empty key and so not read through null.
    // An unknown text returns before the three results are written.
    const auto found = self.texts.find(notification.Text.Text() != nullptr ? notification.Text.Text() : u"");
    if (found == self.texts.end()) return quindle::kErrNotFound;
    notification.Description = cWString(found->second[0].c_str());
    notification.EventTypeName = cWString(found->second[1].c_str());
    notification.Extra = cWString(found->second[2].c_str());
    return quindle::kOk;
  }
};

class LocalizerTest : public ConsoleObjectsTest {
 protected:
  // The base goes first, since root_ creates the task manager here. The global must point at that
  // object before a test calls the localizer, whose request the hook then answers from service_.
  void SetUp() override {
    ConsoleObjectsTest::SetUp();
    ASSERT_EQ(root_->CreateObjectQuick(&taskManager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0),
              quindle::kOk);
    g_TaskManager = taskManager_;
    QuindleTestHooks()->SetMessageHandler(0x54C1EC56, 0x7EA80F1E, &LocalizationService::Answer, &service_);
    service_.texts[u"found"] = {u"A virus", u"Virus found", u"extra"};
    for (Ref<QNPAR::Params>* params : {&event_, &description_, &type_}) QNPAR_CreateParams(params->put());
  }
  // Undoes SetUp backwards. The handler goes first because it points at service_, a member of this
  // test; the global is cleared before the object behind it is closed; the base comes last because
  // it owns what the others were made from.
  void TearDown() override {
    QuindleTestHooks()->SetMessageHandler(0x54C1EC56, 0x7EA80F1E, nullptr, nullptr);
    TheQuindleLoader().CloseBase64Decoder();
    g_TaskManager = nullptr;
    QlSystemOf(taskManager_)->CloseObject();
    ConsoleObjectsTest::TearDown();
  }

  static QNPlugin::IQNLocalizer* Localizer() { return GetAccessor()->GetThisInterface(); }

  // The object's stored form as base64.
  static std::string Encoded(const cSerializable* object) {
    // Serializes in two calls: without a buffer the first only reports the size, and the second
    // fills a buffer of that size.
    std::size_t size = 0;
    EXPECT_EQ(QuindleTestHooks()->SerializedForm(object, nullptr, 0, &size), quindle::kOk);
    std::vector<unsigned char> form(size);
    EXPECT_EQ(QuindleTestHooks()->SerializedForm(object, form.data(), form.size(), &size), quindle::kOk);
    const auto text = uvo::text::EncodeBase64(form.data(), form.size());
    return std::string(text.data(), text.size());
  }
  // A notification of that text, with a detected object of that name when given.
  static std::string EncodedNotification(const char16_t* text, const char16_t* objectName = nullptr) {
    cSerializable* made = nullptr;
    EXPECT_EQ(g_QuindleRoot->CreateSerializable(cBLNotification::kSerId, &made), quindle::kOk);
    auto& notification = *static_cast<cBLNotification*>(made);
    notification.Text = cWString(text);
    if (objectName != nullptr) {
      EXPECT_EQ(notification.Object.Create(cDetectObjectInfo::kSerId), quindle::kOk);
      static_cast<cDetectObjectInfo*>(notification.Object.Get())->Object5 = cWString(objectName);
    }
    // The text is taken before the object is destroyed and owns its characters, so it can be
    // returned safely afterwards.
    std::string encoded = Encoded(made);
    g_QuindleRoot->DestroySerializable(made);
    return encoded;
  }

  void Put(const char16_t* name, const std::string& text) {
    StorePlain(event_.get(), name, Utf8ToWide(text.c_str()));
  }
  static void StorePlain(QNPAR::Params* params, const char16_t* name, const std::u16string& text) {
    QNPAR::StringValue* value = nullptr;
    QNPAR::CreateValue(text.c_str(), &value);
    // Replaces a value of the same name, so tests can fill one container again and again in a
    // loop. The reference from CreateValue is the caller's own and is dropped afterwards.
    params->ReplaceValue(name, value);
    value->Release();
  }
  // The pieces in the parameters of that order, the rest of the text split evenly.
  void PutPieces(const std::string& encoded, std::initializer_list<int> order) {
    // Length divided by the number of pieces, rounded up. Ten characters in four pieces give (10 +
    // 3) / 4 = 3, so the pieces hold 3, 3, 3 and 1.
    const std::size_t piece = (encoded.size() + order.size() - 1) / order.size();
    std::size_t at = 0;
    for (const int number : order) {
      // Short texts run out before the parameters do. "AAAA" in nine pieces has one character each
      // in the first four and none in the rest. substr throws when it starts past the end, which
      // min prevents, and the empty pieces still overwrite what an earlier case left.
      Put(ParamName(number).c_str(), encoded.substr(std::min(at, encoded.size()), piece));
      at += piece;
    }
  }
  static std::u16string ParamName(int number) {
    // Appends a single digit, so number has to lie between 0 and 9; the tests use 1 to 9.
    return u"GNRL_EA_PARAM_" + std::u16string(1, static_cast<char16_t>(u'0' + number));
  }

  // Turns the outcome into a number: the id of the library's error, or 0 when the call returned.
  // The default resource is the one the localizer accepts. Since 0 also comes back for a refused
  // resource, tests check the outputs as well.
  std::int32_t LocalizeErrorId(std::uint32_t resource = 0x71B5BC3D) {
    try {
      Localizer()->LocalizeEvent(resource, event_.get(), description_.get(), type_.get());
    } catch (QNERR::Error* error) {
      const std::int32_t id = error->GetId();
      error->Release();
      return id;
    }
    return 0;
  }
  static std::u16string Text(const QNPAR::Params* params, const char16_t* name) {
    const char16_t* const text = plugin::ParamsGetStringValue(params, name);
    // Keeps a missing entry apart from one that is present with no text, a difference the
    // statistics tests depend on.
    return text != nullptr ? text : u"<none>";
  }

  hOBJECT taskManager_ = nullptr;
  LocalizationService service_;
  Ref<QNPAR::Params> event_;
  Ref<QNPAR::Params> description_;
  Ref<QNPAR::Params> type_;
};

TEST_F(LocalizerTest, OtherResourcesAreRefusedQuietly) {
  Put(u"event_type", "QNPRCI_TaskState");
  // A foreign resource id is no error for the caller: nothing is thrown, both outputs stay empty
  // and only the trace tells, with the id as eight hexadecimal digits.
  EXPECT_EQ(LocalizeErrorId(0), 0);
  EXPECT_EQ(description_->GetSize(), 0u);
  EXPECT_EQ(type_->GetSize(), 0u);
  EXPECT_TRUE(Traced("ADM\tCLocalizer::LocalizeEvent. wrong resource id 00000000"));
}

TEST_F(LocalizerTest, TaskStateIsTheScriptsTextForCodeAndComponent) {
  CRootItem* const localization = CreateLocalizationRoot();
  ASSERT_NE(localization, nullptr);
  tERROR seenCode = 0;
  std::u16string seenComponent;
  // Replaces the section's script expression with a function. It receives the record that the
  // localizer has filled, so the test sees the parsed code and component, and the text it sets
  // becomes the event's description.
  ornwick::test::SetExpression(localization, "s_ProfileError(Component, ErrorCode)",
                               [&](cSerializable* data, std::string& text) {
                                 auto* const record = static_cast<cGuiErrorInfo*>(data);
                                 seenCode = record->ErrorCode;
                                 seenComponent = record->ErrorText.Text();
                                 text = "Task failed";
                                 return true;
                               });
  Put(u"event_type", "QNPRCI_TaskState");
  // The code arrives as hexadecimal text without a prefix: "1f" is 1 * 16 + 15 = 31, the value
  // expected below. Read as decimal it would stop after the 1.
  Put(u"GNRL_EA_PARAM_1", "1f");
  Put(u"GNRL_EA_PARAM_2", "Updater");
  EXPECT_EQ(LocalizeErrorId(), 0);
  EXPECT_EQ(seenCode, 31);
  EXPECT_EQ(seenComponent, u"Updater");
  EXPECT_EQ(Text(description_.get(), u"GNRL_EA_DESCRIPTION_DISP_NAME"), u"Task failed");
  // This path writes only the description; the event type's display name is left to the
  // notification path.
  EXPECT_EQ(type_->GetSize(), 0u);
}

TEST_F(LocalizerTest, NotificationPiecesAreJoinedByEventType) {
  struct Case {
    const char* type;
    std::initializer_list<int> order;
  } const cases[] = {
      {"GNRL_EV_VIRUS_FOUND", {9, 4, 3, 1}},
      {"GNRL_EV_ATTACK_DETECTED", {9, 8, 7, 6}},
      {"GNRL_EV_APP_LAUNCH_TESTED_DENIED", {9, 8, 7, 6, 5, 4}},
      {"GNRL_EV_DEVCTRL_DEV_UNPLUGGED", {9, 8, 7, 6, 5, 4, 3}},
      {"SOMETHING_ELSE", {9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  const std::string encoded = EncodedNotification(u"found");
  for (const Case& c : cases) {
    // Fills all nine parameters first. "GNRL_EV_VIRUS_FOUND" then overwrites 9, 4, 3 and 1, so
    // joining one of the others or using another order would spoil the encoded text and the lookup
    // would fail.
    for (int number = 1; number <= 9; ++number) Put(ParamName(number).c_str(), "junk");
    Put(u"event_type", c.type);
    PutPieces(encoded, c.order);
    EXPECT_EQ(LocalizeErrorId(), 0) << c.type;
    EXPECT_EQ(Text(description_.get(), u"GNRL_EA_DESCRIPTION_DISP_NAME"), u"A virus") << c.type;
    EXPECT_EQ(Text(type_.get(), u"event_type_display_name"), u"Virus found") << c.type;
  }
  // The trace lists the three texts in reverse of the service's array: extra, then type name, then
  // description.
  EXPECT_TRUE(Traced("ADM\tCLocalizer::LocalizeEvent. successed. extra -- Virus found -- A virus"));
}

TEST_F(LocalizerTest, FailuresRaiseTheLibraryErrorAndWriteNothing) {
  cSerializable* other = nullptr;
  ASSERT_EQ(g_QuindleRoot->CreateSerializable(cTaskStatistics::kSerId, &other), quindle::kOk);
  // A well-formed stored object of another class. It passes decoding and deserializing and is
  // stopped only by the check of its type.
  const std::string notANotification = Encoded(other);
  g_QuindleRoot->DestroySerializable(other);
  struct Case {
    std::string encoded;
    const char* trace;
  } const cases[] = {
      {"not base64!", "ADM\tCLocalizer::LocalizeEvent. can't decode base64 string"},
      {"AAAA", "ADM\tCLocalizer::LocalizeEvent. can't deserialize bl notification struct"},
      {notANotification, "ADM\tCLocalizer::LocalizeEvent. event isn't based on cBLNotification struct"},
      {EncodedNotification(u"unknown"), "ADM\tCLocalizer::LocalizeEvent. pm_LOCALIZE_NOTIFICATION failed"},
  };
  // Each case gets one step further than the one before: decoding, deserializing, the type check,
  // the service's answer. "AAAA" is proper base64 but only three zero bytes, and "unknown" is not
  // among the service's texts. The error id is the same for all, so the trace is what tells the
  // steps apart.
  for (const Case& c : cases) {
    // A type with no rule of its own takes all nine parameters from 9 down to 1, which is the
    // order the pieces are stored in.
    Put(u"event_type", "OTHER");
    PutPieces(c.encoded, {9, 8, 7, 6, 5, 4, 3, 2, 1});
    EXPECT_EQ(LocalizeErrorId(), 1187) << c.trace;
    EXPECT_TRUE(Traced(c.trace)) << c.trace;
    EXPECT_EQ(description_->GetSize(), 0u);
    EXPECT_EQ(type_->GetSize(), 0u);
  }
  try {
    Localizer()->NotImplemented();
    ADD_FAILURE() << "returned";
  } catch (QNERR::Error* error) {
    EXPECT_EQ(error->GetId(), 1187);
    error->Release();
  }
}

TEST_F(LocalizerTest, StatisticsWithoutConnectorStillRunTheSection) {
  CRootItem* const localization = CreateLocalizationRoot();
  ASSERT_NE(localization, nullptr);
  ASSERT_TRUE(ornwick::test::AddSection(localization, "QwStatistics",
                                        "group stats\n"
                                        "  item Count | text(Scanned)\n"
                                        "  item Nameless\n"
                                        "  group Details | text(Details)\n"
                                        "    item Inner | text(Inner)\n"));
  Ref<QNPAR::Params> source;
  Ref<QNPAR::Params> target;
  QNPAR_CreateParams(source.put());
  QNPAR_CreateParams(target.put());
  Localizer()->LocalizeStatistic(source.get(), target.get());
  EXPECT_EQ(Text(target.get(), u"Scanned"), u"");
  // The item without a text has no name to be stored under and goes under this fixed key.
  EXPECT_EQ(Text(target.get(), u"_no_skin_localization"), u"");
  // A group with a text becomes a container of its own under that text, and its items go inside.
  // The root group has no text, so its items land directly in the target.
  const QNPAR::Params* const details = plugin::ParamsGetParamsValue(target.get(), u"Details");
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(Text(details, u"Inner"), u"");
  std::vector<std::string> created;
  for (const auto& call : ornwick::test::ItemCalls()) {
    if (call.op == "CreateChild") created.push_back(call.text);
  }
  // With no scan statistics to show, the "QwStatistics.ScanObjects" section is not created; the
  // next test covers the case where it is.
  EXPECT_EQ(created, std::vector<std::string>{"QwStatistics"});
}

// Each scan task that ran gets the "QwStatistics.ScanObjects" section with its profile bound under
// the empty name and the section's item written whole; a scan that never ran and other tasks get none.
TEST_F(LocalizerTest, ARunScanTaskAddsItsScanObjectsAsOneItem) {
  CRootItem* const localization = CreateLocalizationRoot();
  ASSERT_NE(localization, nullptr);
  ASSERT_TRUE(ornwick::test::AddSection(localization, "QwStatistics", "group stats\n  item Count | text(Scanned)\n"));
  ASSERT_TRUE(ornwick::test::AddSection(localization, "QwStatistics.ScanObjects",
                                        "group scan | text(ScanObjects)\n  item Done | text(Done)\n"));
  // The connector's statistics of the host: a scan that ran, one that never ran, an update.
  CProfileAdm* const host = NewStore(u"Product");
  struct Task {
    const char16_t* name;
    const char16_t* type;
    tDWORD started;
  };
  // Three tasks that differ in one point each: the first has the scan type and a start time, the
  // second has the start value of a scan that never ran, and the third ran but is not a scan. Only
  // the first may produce scan objects.
  for (const Task& task :
       {Task{u"Scan_Run", u"ods", 100}, Task{u"Scan_Never", u"ods", 0xFFFFFFFFu}, Task{u"Update", u"updater", 100}}) {
    CProfileAdm* const child = AddStore(*host, task.name, task.type);
    // The statistics object has to be created before its start time can be set, since Get returns
    // what Create has made.
    ASSERT_EQ(child->ExtraSettings.Create(cTaskStatistics::kSerId), quindle::kOk);
    static_cast<cTaskStatistics*>(child->ExtraSettings.Get())->TimeStart = task.started;
  }
  QNParams statistics(nullptr, QNParams::kWithStatistics | QNParams::kKeepProductChildren);
  const tERROR serialized = statistics.Serialize(host, cProfileEx::kSerId);
  // The tree is freed as soon as it has been serialized and before the result is asserted, because
  // a failing assertion leaves the function and would leak it.
  Free(host);
  ASSERT_EQ(serialized, quindle::kOk);
  const uvo::test::TempDirectory folder;
  const std::string file = folder.File("source.json");
  // The unnamed stream is destroyed at the end of this statement, so the file is written out and
  // closed before LoadParamsFile opens it.
  std::ofstream(file) << R"({"qnhst-rt-InstInfo": {"type": "params", "value": {"DRUMO": {"type": "params", "value": {
      "qnhst-rt-InstInfoArray": [{"type": "params", "value": {"qnhst-ComponentName": "Connector"}}]}}}}})";
  Ref<QNPAR::Params> source;
  QNPAR_CreateParams(source.put());
  console::LoadParamsFile(file, *source);
  const char16_t* const path[] = {u"qnhst-rt-InstInfo", u"DRUMO"};
  Ref<QNPAR::ArrayValue> components;
  components.attach(
      plugin::ParamsGetArrayEntry(plugin::ParamsGetByPath(source.get(), 2, path), u"qnhst-rt-InstInfoArray"));
  ASSERT_NE(components, nullptr);
  Ref<QNPAR::ParamsValue> wrapped;
  QNPAR::CreateValue(statistics.GetParams(), wrapped.put());
  // Hangs the serialized statistics on the first component, the one named "Connector" in the file.
  // This completes the source, which the JSON gives only in outline.
  plugin::ArrayGetParamsValue(components.get(), 0)->ReplaceValue(u"instStatistics", wrapped.get());

  Ref<QNPAR::Params> target;
  QNPAR_CreateParams(target.put());
  // Drops the calls recorded while the sections and the source were set up, so the lists below
  // hold only what LocalizeStatistic does.
  ornwick::test::ClearItemCalls();
  Localizer()->LocalizeStatistic(source.get(), target.get());

  std::vector<std::string> created;
  std::vector<std::string> boundNames;
  for (const auto& call : ornwick::test::ItemCalls()) {
    if (call.op == "CreateChild") created.push_back(call.text);
    if (call.op == "BindNamedData") boundNames.push_back(call.text);
  }
  // Exactly two sections in this order. Had the scan that never ran or the update been taken as
  // well, "QwStatistics.ScanObjects" would appear more than once.
  EXPECT_EQ(created, (std::vector<std::string>{"QwStatistics", "QwStatistics.ScanObjects"}));
  // The tree under the task names, then the run scan alone under the empty name.
  EXPECT_NE(std::find(boundNames.begin(), boundNames.end(), "Scan_Never"), boundNames.end());
  EXPECT_NE(std::find(boundNames.begin(), boundNames.end(), ""), boundNames.end());
  EXPECT_EQ(Text(target.get(), u"Scanned"), u"");
  const QNPAR::Params* const scanObjects = plugin::ParamsGetParamsValue(target.get(), u"ScanObjects");
  ASSERT_NE(scanObjects, nullptr);
  EXPECT_EQ(Text(scanObjects, u"Done"), u"");
  // The scan's item is found only inside "ScanObjects". Written straight into the target, it could
  // collide with an item of the same name from the main section.
  EXPECT_EQ(Text(target.get(), u"Done"), u"<none>");
}

}  // namespace
