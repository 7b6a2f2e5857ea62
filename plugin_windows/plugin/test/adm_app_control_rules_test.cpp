// The application-control rule list: the rules of the settings' mode, the server's categories, who
// may edit or delete which rule, new and edited rules, and the checks the page and the script ask.
#include <plugin/adm_app_control_rules.h>

#include <plugin/gui_stub.h>
#include <plugin/profile_adm.h>

#include <component/uvo/rtl/ref.h>
#include <mostrel/console_objects.h>
#include <mostrel/qnerr.h>

#include <ornwick/test_api.h>
#include <quindle/exports.h>
#include <quindle/root.h>
#include <quindle/test_hooks.h>

#include "admin_dialogs_fixture.h"
#include "custom_category_rows.h"
#include "support/temp_directory.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using uvo::Ref;
using tgbgui::test::TestNode;

// A category the server knows: its bytes and their text.
constexpr std::array<std::uint8_t, 16> kKnownBytes{0x0A, 0x1B, 0x2C, 0x3D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F};
// The text follows the byte order as it stands, with no swapping of the leading fields: 0A 1B 2C
// 3D prints as 0A1B2C3D, and the sixteenth byte, 0x0F, ends the text as 0F.
constexpr char16_t kKnown[] = u"0A1B2C3D-0000-0000-0000-00000000000F";

// Builds a rule from the three fields these tests vary. The account lists and the category name
// stay as the type makes them, so a test that needs accounts adds them itself.
cEntAppRule Rule(tDWORD status, const char16_t* category, tDWORD predefined = 0) {
  cEntAppRule rule;
  rule.Status = status;
  rule.CategoryId = category;
  rule.Predefined = predefined;
  return rule;
}

// Hosts the rule list in a small dialog built from script text. A test fills the settings, calls
// Open, and then asks the sink directly or runs a script operator through Run. Settings passed to
// Open must outlive the dialog, because the dialog and the list keep pointing into them.
class AdmAppControlRulesTest : public plugin::test::AdminDialogsTest {
 protected:
  // The base fixture comes first, since the stub and the root item used here are its own. The
  // server views are given to the stub before a list opens, so the category query of OnInit finds
  // them.
  void SetUp() override {
    AdminDialogsTest::SetUp();
    mostrel::CreateServerViews(views_.put());
    stub_->SetServerViews(views_.get());
    // The type size function is a process-wide pointer, so it is resolved once and later tests
    // reuse it. A negative result from ResolveExport stops the setup before the pointer is cast.
    if (g_QlTypeSizeFunction == nullptr) {
      QlFunction typeSize = nullptr;
      ASSERT_GE(g_QuindleRoot->ResolveExport(&typeSize, quindle::kExportKindCore, quindle::kExportTypeSize, 0), 0);
      g_QlTypeSizeFunction = reinterpret_cast<QlTypeSizeFunction>(typeSize);
    }
    // Adds the dialog's description to the root item. Open later builds "AppControl" from it and
    // looks up the list by the name "rules", so both names must match the ones used there.
    ASSERT_TRUE(ornwick::test::AddSection(root_item_, "AppControl", "dialog AppControl\n  list rules\n  button Add\n"));
  }
  // Close runs first because the dialog holds a pointer to settings_ and the list shows
  // settings_.rules. The containers are emptied after that, then the views and the store go, and
  // the base fixture is taken down last.
  void TearDown() override {
    Close();
    for (auto* rules : {&settings_.rules, &settings_.AllowModeRules, &settings_.DenyModeRules}) rules->Clear();
    settings_.CustomCategories.Clear();
    views_.reset();
    if (store_ != nullptr) Free(store_);
    AdminDialogsTest::TearDown();
  }

  // The console's interfaces reach the lists opened from now on through their dialog's store.
  void UseConsole() {
    // Has to run before Open, which binds the store only when there is one. set_ supplies the
    // interfaces that the store hands out, so a test can withhold one through set_.absent.
    store_ = NewStore(u"Product");
    ASSERT_TRUE(store_->Load(2, &set_));
  }
  // A null uuid serves a record without an id, which the loading test uses to show that such a
  // record is skipped.
  void Serve(const plugin::test::CategoryBytes* uuid, const char16_t* name, std::int32_t version) {
    plugin::test::ServeCategory(*views_, uuid, name, version);
  }
  // The sink is detached before it is freed, so the list is not left with a dangling pointer, and
  // the list is used before its dialog is destroyed. The null checks let Open and TearDown call
  // this when nothing is open.
  void Close() {
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    sink_.reset();
    if (dialog_ != nullptr) dialog_->Destroy();
    dialog_ = nullptr;
    list_ = nullptr;
  }
  // A new dialog whose list shows the settings (none: unbound), initialised.
  CAdmAppControlRules& Open(cEntAppControlSettings* settings) {
    // Lets one test open several dialogs in turn: the previous sink and dialog are gone before new
    // ones take their place in the members.
    Close();
    dialog_ = ornwick::test::Build(root_item_, "AppControl");
    EXPECT_NE(dialog_, nullptr);
    list_ = dynamic_cast<CListItem*>(ornwick::test::FindItem(dialog_, "rules"));
    EXPECT_NE(list_, nullptr);
    // The settings and the store are attached before OnInit, so they can be found during
    // initialisation. With null settings the dialog has no such data, which is the unbound case.
    if (settings != nullptr) dialog_->AddNamedData(nullptr, settings);
    if (store_ != nullptr) ornwick::test::BindFieldObject(dialog_, CProfileAdm::kSerId, store_);
    sink_ = std::make_unique<CAdmAppControlRules>();
    // The fixture keeps the sink in sink_ and frees it in Close, after taking it off the list.
    list_->SetSink(sink_.get(), false);
    sink_->OnInit();
    if (settings != nullptr) {
      EXPECT_TRUE(sink_->OnSetType(cEntAppRule::kSerId));
      cNodeValue value;
      // The list is bound to the working container, rules, and not to AllowModeRules or
      // DenyModeRules. OnInit has by then filled it from the list of the current mode, so the
      // reload below shows those rules.
      value.SetDataRef(cNodeDataRef{&settings->rules, cEntAppRule::kSerId, 0});
      EXPECT_TRUE(sink_->OnSetValue(value));
      list_->ReloadRows();
    }
    return *sink_;
  }
  // Row nodes count from 1 while rules count from 0: Row(0) names node 1, which shows rules[0].
  CListRow Row(tDWORD index) const { return CListRow{list_->GetRootRowNode(), index + 1}; }
  // Runs a script operator of the sink in the list's context and returns its result. The result
  // starts as "untouched", so a caller can tell an operator that wrote nothing from one that
  // emptied the value. An absent argument is passed as a null slot, as when a script leaves it
  // out.
  cNodeValue Run(const char* name, std::optional<cNodeValue> argument, bool execute = true) {
    cNode* args[1] = {argument ? new TestNode(*argument) : nullptr};
    cNode* const node = sink_->CreateOperator(name, args, nullptr);
    cNodeValue result("untouched");
    EXPECT_NE(node, nullptr) << name;
    if (node == nullptr) return result;
    cNodeContext context{root_item_, list_, nullptr, 0};
    node->Exec(result, &context, execute);
    node->Destroy();
    return result;
  }

  Ref<mostrel::ServerViews> views_;
  // Null until UseConsole runs, which lets a test open the list without a console.
  CProfileAdm* store_ = nullptr;
  uvo::test::TempDirectory folder_;
  // Outlives the list that shows it.
  cEntAppControlSettings settings_;
  CItemBase* dialog_ = nullptr;
  // Found inside dialog_ and not owned here, so Close clears both pointers together.
  CListItem* list_ = nullptr;
  std::unique_ptr<CAdmAppControlRules> sink_;
};

// AllowMode decides which stored list is copied into rules: 1 takes the "allow" rule, 0 the "deny"
// rule. The categories are read from the server on opening and replace those the settings came
// with.
TEST_F(AdmAppControlRulesTest, OpeningShowsTheModesRulesAndTheCategoriesTheEditorReads) {
  // The bytes after 0xEE are zero, so the id reads EE000000-0000-0000-0000-000000000000 below.
  const std::array<std::uint8_t, 16> other{0xEE};
  Serve(&kKnownBytes, u"Browsers", 0x10000);
  // Versions 0x10000 and 0x20000 are accepted and 0x30000 is not. With the record that has no id
  // also skipped, the four served records give two categories.
  Serve(&other, u"Second", 0x20000);
  Serve(&other, u"Too new", 0x30000);
  Serve(nullptr, u"No id", 0x10000);
  for (const tDWORD allowMode : {0u, 1u}) {
    SCOPED_TRACE(allowMode);
    cEntAppControlSettings settings;
    settings.AllowMode = allowMode;
    settings.AllowModeRules.AddCopy(Rule(1, u"allow"));
    settings.DenyModeRules.AddCopy(Rule(1, u"deny"));
    settings.CustomCategories.AddCopy(cEntAppCustomCategory{});  // stale: reloaded
    Open(&settings);
    ASSERT_EQ(settings.rules.Count(), 1u);
    EXPECT_EQ(settings.rules[0].CategoryId.ToStdString(), allowMode != 0 ? u"allow" : u"deny");
    std::vector<std::pair<std::u16string, std::u16string>> categories;
    for (const cEntAppCustomCategory& c : settings.CustomCategories)
      categories.emplace_back(c.Id.ToStdString(), c.Name.ToStdString());
    // Exactly the two accepted records in served order. If the reload only appended, the stale
    // empty entry would be a third.
    EXPECT_EQ(categories, (std::vector<std::pair<std::u16string, std::u16string>>{
                              {kKnown, u"Browsers"}, {u"EE000000-0000-0000-0000-000000000000", u"Second"}}));
    // The views collect queries across both passes of the loop, so the last one belongs to this
    // opening.
    const mostrel::SrvViewQuery query = views_->GetQueries().back();
    EXPECT_EQ(query.view, u"customcategories");
    EXPECT_EQ(query.fields, (std::vector<std::u16string>{u"uuid", u"name", u"version", u"Md5WithoutSha256Exists"}));
    // The settings are local to the loop body, so the dialog that points to them must be gone
    // before the pass ends. TearDown would be too late.
    Close();
  }
}

// Two separate rules are at work. Editing needs a predefined rule or a category the server knows;
// deleting needs a rule that is not predefined. Moving is allowed in the four cases. The first
// case also shows that category ids are compared without regard to case.
TEST_F(AdmAppControlRulesTest, PredefinedRulesStayAndRulesOfUnknownCategoriesAreNotEdited) {
  Serve(&kKnownBytes, u"Browsers", 0x10000);
  struct Case {
    const char16_t* category;
    tDWORD predefined;
    bool edit;
    bool remove;
  };
  const Case cases[] = {
      {u"0a1b2c3d-0000-0000-0000-00000000000f", 0, true, true},  // known, in lower case
      {u"unknown", 0, false, true},
      {u"unknown", 1, true, false},
      {u"", 1, true, false},
  };
  // The fixture's settings are used because the dialog stays open until TearDown, after the locals
  // of this test are gone.
  cEntAppControlSettings& settings = settings_;
  for (const Case& c : cases) settings.DenyModeRules.AddCopy(Rule(1, c.category, c.predefined));
  CAdmAppControlRules& list = Open(&settings);
  for (tDWORD i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const CListRow row = Row(i);
    // The row must hand back the address of the rule inside settings.rules. This makes sure that
    // the permissions checked next belong to case i.
    ASSERT_EQ(list_->GetRowData(&row), &settings.rules[i]);
    EXPECT_EQ(list.CanOperateItem(row, product::ui::kListOpEdit), cases[i].edit);
    EXPECT_EQ(list.CanOperateItem(row, product::ui::kListOpDelete), cases[i].remove);
    EXPECT_TRUE(list.CanOperateItem(row, product::ui::kListOpMove));
  }
}

// A new rule gets the well-known SID of Everyone, S-1-1-0, in one of its two account lists. Allow
// mode puts it among the allowed accounts, the other mode among the denied ones.
TEST_F(AdmAppControlRulesTest, NewRulesNameEveryoneByMode) {
  for (const tDWORD allowMode : {0u, 1u}) {
    SCOPED_TRACE(allowMode);
    cEntAppControlSettings settings;
    settings.AllowMode = allowMode;
    CAdmAppControlRules& list = Open(&settings);
    // Takes the place of the edit dialog: its value 1 means accepted, so AddItem keeps the new
    // rule.
    TestNode accept(cNodeValue(tDWORD{1}));
    ASSERT_EQ(list.AddItem(nullptr, &accept), 0);
    ASSERT_EQ(settings.rules.Count(), 1u);
    const cEntAppRule& added = settings.rules[0];
    // The mode's own number serves as the expected count. With allowMode 1 there is one allowed
    // and no denied account; with 0 there are none allowed and one denied.
    EXPECT_EQ(added.AllowedPrincipals.Count(), allowMode);
    EXPECT_EQ(added.DeniedPrincipals.Count(), 1u - allowMode);
    const auto& everyone = allowMode != 0 ? added.AllowedPrincipals : added.DeniedPrincipals;
    EXPECT_EQ(everyone[0].ToStdString(), u"S-1-1-0");
    Close();
  }
}

// The argument of active_rules_exist says whether active predefined rules count. At first the one
// active rule is predefined, so the answer follows the argument; the inactive rule does not help
// in either case.
TEST_F(AdmAppControlRulesTest, ActiveRulesAndKnownCategoriesForTheScript) {
  Serve(&kKnownBytes, u"Browsers", 0x10000);
  cEntAppControlSettings& settings = settings_;
  settings.DenyModeRules.AddCopy(Rule(0, u"inactive"));
  settings.DenyModeRules.AddCopy(Rule(1, u"predefined", 1));
  Open(&settings);
  struct Case {
    std::optional<cNodeValue> argument;
    bool exists;
  };
  const Case cases[] = {
      {cNodeValue("0"), false}, {cNodeValue("1"), true}, {cNodeValue(0u), false}, {cNodeValue(3u), true},
      {std::nullopt, false},  // without its argument: no
  };
  // Text and numbers are both understood, and a number other than zero means yes: 3 gives the same
  // answer as "1".
  for (const Case& c : cases) EXPECT_EQ(Run("active_rules_exist", c.argument).ToBool(), c.exists);
  // A rule of the page's own counts without the argument's consent.
  settings.DenyModeRules.AddCopy(Rule(1, u"own"));
  // The new rule went into DenyModeRules after the list was opened, so the answer follows the
  // mode's list as it is at the time of the call.
  EXPECT_TRUE(Run("active_rules_exist", cNodeValue("0")).ToBool());

  // The lower-case id matches kKnown, which the server gave in upper case. The EE id was not
  // served in this test and is therefore unknown.
  EXPECT_TRUE(Run("have_category_by_uid", cNodeValue(u"0a1b2c3d-0000-0000-0000-00000000000f")).ToBool());
  EXPECT_FALSE(Run("have_category_by_uid", cNodeValue(u"EE000000-0000-0000-0000-000000000000")).ToBool());
  std::string text;
  // A missing argument leaves the result alone here, while active_rules_exist answers no in that
  // case. Without the execute flag both operators empty the result instead.
  EXPECT_EQ(Run("have_category_by_uid", std::nullopt).ToString(text), "untouched");
  EXPECT_EQ(Run("have_category_by_uid", cNodeValue(kKnown), false).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Run("active_rules_exist", cNodeValue("1"), false).GetKind(), cNodeValue::kEmpty);
}

// The analyzer gets the denied accounts of the active rules outside the built-in categories, under
// the window of the dialog that hosts the list, and the container's address is traced first.
TEST_F(AdmAppControlRulesTest, AnalyzingHandsThePlainDeniedAclToTheConsolesAnalyzer) {
  // Must precede Open, or the list would be opened with no store and could not reach the analyzer.
  UseConsole();
  // The three rules differ so that each filter shows. The allowed account of this one, the denied
  // account of the inactive rule and that of the built-in category all carry S-1-5-21-255. If one
  // filter failed, that account would appear in the result.
  cEntAppRule denying = Rule(1, kKnown);
  denying.CategoryName = u"Browsers";
  denying.DeniedPrincipals.AddCopy(cWString(u"S-1-1-0"));
  denying.AllowedPrincipals.AddCopy(cWString(u"S-1-5-21-255"));
  cEntAppRule inactive = Rule(0, kKnown);
  inactive.DeniedPrincipals.AddCopy(cWString(u"S-1-5-21-255"));
  cEntAppRule builtIn = Rule(1, u"EAC00200-0000-0000-0000-000000000000");
  builtIn.DeniedPrincipals.AddCopy(cWString(u"S-1-5-21-255"));
  for (const cEntAppRule* rule : {&denying, &inactive, &builtIn}) settings_.DenyModeRules.AddCopy(*rule);
  Open(&settings_);
  // The dialog needs a real window, because its handle is what the analyzer must receive.
  CItemWindow* const window = ornwick::test::OpenItemWindow(dialog_);
  ASSERT_NE(window, nullptr);

  Run("analyze_eac_rules", std::nullopt);
  const auto& analyses = set_.aclAnalyzer->Analyses();
  ASSERT_EQ(analyses.size(), 1u);
  EXPECT_EQ(analyses[0].window, window->m_hWnd);
  // The ACL is written to a file because the Jq helper reads its input from one.
  const std::string file = folder_.File("acl.json");
  std::ofstream(file) << analyses[0].acl;
  EXPECT_EQ(plugin::test::Jq("keys", file), R"(["denied"])");
  // The account id is the binary SID in hex. S-1-1-0 gives revision 01, one sub-authority 01,
  // authority 000000000001 and sub-authority 00000000, together 010100000000000100000000. The 1
  // after it is the number of permissions, one for the single rule that passed.
  EXPECT_EQ(plugin::test::Jq("[.denied[].value | [.account.value.id, (.permissions | length)]]", file),
            R"([["WIN-SID-010100000000000100000000",1]])");
  // The permission is named after the rule's CategoryName, not after its category id.
  EXPECT_EQ(plugin::test::Jq(".denied[0].value.permissions[0].value.dn", file), R"("Browsers")");

  char address[32];
  // The # flag adds the 0x prefix, so the address has the form expected right after the function
  // name in the traced line.
  std::snprintf(address, sizeof address, "%#llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(analyses[0].container)));
  const std::string expected = std::string("CAdmAppControlRules::AnalyzeEacRules") + address;
  bool traced = false;
  for (const auto& line : tracer_.Lines()) traced = traced || (line.level == 700 && line.text.find(expected) != std::string::npos);
  EXPECT_TRUE(traced) << expected;
}

// Takes away one requirement at a time. The block without a store has to come first, since
// UseConsole sets store_ for the rest of the test.
TEST_F(AdmAppControlRulesTest, WithoutTheAnalyzerTheRulesOrTheStoreNothingIsAnalyzed) {
  const auto analyze = [this] {
    // Remembers where the trace stood, so lines from an earlier block or from opening the dialog
    // are not searched.
    const std::size_t tracesBefore = tracer_.Texts().size();
    Run("analyze_eac_rules", std::nullopt);
    // Runs the operator again without the execute flag, which must not reach the analyzer either.
    Run("analyze_eac_rules", std::nullopt, false);
    EXPECT_TRUE(set_.aclAnalyzer->Analyses().empty());
    for (std::size_t i = tracesBefore; i < tracer_.Texts().size(); ++i)
      EXPECT_EQ(tracer_.Texts()[i].find("AnalyzeEacRules"), std::string::npos);
  };
  settings_.DenyModeRules.AddCopy(Rule(1, kKnown));
  {
    SCOPED_TRACE("no store");
    Open(&settings_);
    analyze();
  }
  UseConsole();
  {
    SCOPED_TRACE("no rules");
    // The store is bound but the dialog has no settings, so the missing rules are the sole reason
    // why nothing is analyzed.
    Open(nullptr);
    analyze();
  }
  {
    SCOPED_TRACE("no analyzer");
    // Withholds the interface while the store and a matching rule are present. The set must be
    // emptied again before the last block, or that block would pass for the wrong reason.
    set_.absent.insert(u"PRODUCT_ACL_ANALIZER");
    Open(&settings_);
    analyze();
  }
  {
    SCOPED_TRACE("not executed");
    set_.absent.clear();
    Open(&settings_);
    // Store, analyzer and rules are in place here, so the cleared execute flag alone holds the
    // analysis back.
    Run("analyze_eac_rules", std::nullopt, false);
    EXPECT_TRUE(set_.aclAnalyzer->Analyses().empty());
  }
}

// Asks the sink through the interface the page uses. Enabled and TestMode are read when asked: the
// change of TestMode below shows at once, without opening the dialog again.
TEST_F(AdmAppControlRulesTest, ThePageRefusesAnEnforcingPolicyWithoutActiveRules) {
  cEntAppControlSettings& settings = settings_;
  settings.Enabled = 1;
  settings.DenyModeRules.AddCopy(Rule(0, u"x"));
  CAdmAppControlRules& list = Open(&settings);
  const plugin::IAppControlRulesState& state = list;
  EXPECT_TRUE(state.IsAppControlEnabled());
  EXPECT_FALSE(state.IsSecondModeSet());
  ASSERT_EQ(state.RuleCount(), 1u);
  EXPECT_EQ(state.RuleState(0), 0u);
  // An index past the end answers 0, the same as an inactive rule, so a caller cannot tell the two
  // apart by RuleState and has to respect RuleCount.
  EXPECT_EQ(state.RuleState(5), 0u);
  settings.TestMode = 1;
  EXPECT_TRUE(state.IsSecondModeSet());
}

TEST_F(AdmAppControlRulesTest, WithoutSettingsNothingIsLoadedAndNewRulesDenyEveryone) {
  // Comparing the count before and after shows that opening an unbound list sends no category
  // query to the server.
  const std::size_t before = views_->GetQueries().size();
  CAdmAppControlRules& list = Open(nullptr);
  EXPECT_EQ(list.Settings(), nullptr);
  EXPECT_EQ(views_->GetQueries().size(), before);
  // Even with predefined rules allowed to count, missing settings mean no active rules and a
  // control that is not enabled.
  EXPECT_FALSE(list.ActiveRulesExist(1));
  EXPECT_FALSE(list.IsAppControlEnabled());
}

}  // namespace

namespace {

// Opens the category dialog on a working copy of one rule. The settings hold three categories and
// two stored rules: one is the original of the edited rule, the other occupies Beta.
class QvCategoriesDlgTest : public plugin::test::AdminDialogsTest {
 protected:
  void SetUp() override {
    AdminDialogsTest::SetUp();
    for (const auto& [id, name] : {std::pair{u"AAAAAAAA-0000-0000-0000-000000000000", u"Alpha"},
                                   std::pair{u"BBBBBBBB-0000-0000-0000-000000000000", u"Beta"},
                                   std::pair{u"CCCCCCCC-0000-0000-0000-000000000000", u"Gamma"}}) {
      cEntAppCustomCategory category;
      category.Id = id;
      category.Name = name;
      settings_.CustomCategories.AddCopy(category);
    }
    // The edited rule's stored original and another rule.
    settings_.DenyModeRules.AddCopy(Rule(1, u"AAAAAAAA-0000-0000-0000-000000000000"));
    // Written in lower case on purpose: Beta is upper case in the category list, so hiding it from
    // the offer needs a comparison that ignores case.
    settings_.DenyModeRules.AddCopy(Rule(1, u"bbbbbbbb-0000-0000-0000-000000000000"));
    rule_.emplace(Rule(1, u"AAAAAAAA-0000-0000-0000-000000000000"));
    // Two allowed accounts and one denied give three rows in the dialog, enough to change the
    // order within one kind and across kinds.
    for (const char16_t* account : {u"S-1-5-21-1", u"S-1-5-21-2"}) rule_->AllowedPrincipals.AddCopy(cWString(account));
    rule_->DeniedPrincipals.AddCopy(cWString(u"S-1-1-0"));
    mostrel::CreateServerViews(views_.put());
    stub_->SetServerViews(views_.get());
    // The store is loaded but not yet bound to the dialog, so tests start without the console's
    // category editor. RunEditor binds it for the moment it is needed.
    store_ = NewStore(u"Product");
    ASSERT_TRUE(store_->Load(2, &set_));
    ASSERT_TRUE(ornwick::test::AddSection(root_item_, "QvCategories", "dialog QvCategories\n  list ui_principals\n"));
    dialog_ = ornwick::test::Build(root_item_, "QvCategories");
    ASSERT_NE(dialog_, nullptr);
    // The sink works on the settings and the rule by pointer, so both are attached before OnInit
    // reads them.
    dialog_->AddNamedData(nullptr, &settings_);
    dialog_->AddNamedData(nullptr, &*rule_);
    sink_ = std::make_unique<CQvCategoriesDlgSink>(nullptr, dialog_);
    dialog_->SetSink(sink_.get(), false);
    sink_->OnInit();
  }
  // The dialog refers to the rule and the settings, so it is destroyed before rule_ is reset and
  // the containers are cleared. The sink is taken off the dialog first, as the fixture frees it.
  void TearDown() override {
    if (dialog_ != nullptr) {
      dialog_->SetSink(nullptr, false);
      dialog_->Destroy();
    }
    sink_.reset();
    rule_.reset();
    for (auto* rules : {&settings_.rules, &settings_.AllowModeRules, &settings_.DenyModeRules}) rules->Clear();
    settings_.CustomCategories.Clear();
    if (store_ != nullptr) Free(store_);
    views_.reset();
    AdminDialogsTest::TearDown();
  }
  bool Valid(std::optional<cNodeValue> argument) {
    cNode* args[1] = {argument ? new TestNode(*argument) : nullptr};
    cNode* const node = sink_->CreateOperator("isCategoryValidByUID", args, nullptr);
    EXPECT_NE(node, nullptr);
    if (node == nullptr) return false;
    // Starts with a value that reads as true, so a false answer shows that the operator really
    // wrote its result. It has to do so although Exec is called with the flag off.
    cNodeValue result(7u);
    cNodeContext context{root_item_, dialog_, nullptr, 0};
    node->Exec(result, &context, false);
    node->Destroy();
    return result.ToBool();
  }

  // Runs the operator of the console's category editor with the dialog's store bound (the store
  // gives none without it); false when no operator was made.
  bool RunEditor(const char* name, std::optional<cNodeValue> argument) {
    ornwick::test::BindFieldObject(dialog_, CProfileAdm::kSerId, store_);
    cNode* args[1] = {argument ? new TestNode(*argument) : nullptr};
    cNode* const node = sink_->CreateOperator(name, args, nullptr);
    // A slot that still holds the node was not taken over by an operator, so the node is freed
    // here.
    if (args[0] != nullptr) args[0]->Destroy();
    // The binding is needed only while the operator is created. It is removed before Exec, so the
    // operator has to work with what it obtained at creation.
    ornwick::test::BindFieldObject(dialog_, CProfileAdm::kSerId, nullptr);
    if (node == nullptr) return false;
    cNodeValue result;
    cNodeContext context{root_item_, dialog_, nullptr, 0};
    node->Exec(result, &context, false);
    node->Destroy();
    return true;
  }
  // The server's categories from now on.
  void ServeOnly(std::initializer_list<std::pair<plugin::test::CategoryBytes, const char16_t*>> categories) {
    // Earlier records are dropped first, so the next reload sees just the given categories. They
    // get version 0x10000, which the loading accepts.
    views_->ClearRecords();
    for (const auto& [bytes, name] : categories) plugin::test::ServeCategory(*views_, &bytes, name, 0x10000);
  }
  std::vector<std::pair<std::u16string, std::u16string>> Rows() {
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    for (const cEntAppCustomRuleCategoryGUI& row : sink_->Categories()) rows.emplace_back(row.Id.ToStdString(), row.Name.ToStdString());
    return rows;
  }
  // Order matters: an UpdateView counts only after the dialog was marked as changed.
  // SetDataChanged then UpdateView gives true, the reverse order false. Calls on other items are
  // skipped, and callers clear the recorded calls first.
  bool Refreshed() const {
    bool changed = false, shown = false;
    for (const ornwick::test::ItemCall& call : ornwick::test::ItemCalls()) {
      if (call.item != dialog_) continue;
      changed = changed || call.op == "SetDataChanged";
      shown = shown || (changed && call.op == "UpdateView");
    }
    return shown;
  }

  Ref<mostrel::ServerViews> views_;
  CProfileAdm* store_ = nullptr;
  cEntAppControlSettings settings_;
  // The dialog's working copy of the edited rule.
  std::optional<cEntAppRule> rule_;
  CItemBase* dialog_ = nullptr;
  std::unique_ptr<CQvCategoriesDlgSink> sink_;
};

// Alpha is used by a stored rule too, but that is the edited rule's own original, so it stays and
// comes first. Beta belongs to the other rule and is left out; Gamma is free.
TEST_F(QvCategoriesDlgTest, TheRulesCategoryComesFirstAndCategoriesOfOtherRulesAreNotOffered) {
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  for (const cEntAppCustomRuleCategoryGUI& row : sink_->Categories()) rows.emplace_back(row.Id.ToStdString(), row.Name.ToStdString());
  EXPECT_EQ(rows, (std::vector<std::pair<std::u16string, std::u16string>>{
                      {u"AAAAAAAA-0000-0000-0000-000000000000", u"Alpha"}, {u"CCCCCCCC-0000-0000-0000-000000000000", u"Gamma"}}));
  // The rule was built without a category name, so this text was looked up in the category list by
  // the rule's id.
  EXPECT_EQ(rule_->CategoryName.ToStdString(), u"Alpha");
  EXPECT_NE(sink_->GetBinding("QvCategories", 0, 0), nullptr);
  EXPECT_EQ(sink_->GetBinding("Other", 0, 0), nullptr);
}

TEST_F(QvCategoriesDlgTest, AccountRowsByKindAreWrittenBackInRowOrder) {
  auto& rows = sink_->Principals();
  std::vector<std::pair<std::u16string, tDWORD>> shown;
  for (const cEntAppRulePrincipalGUI& row : rows) shown.emplace_back(row.Principal.ToStdString(), row.Kind);
  EXPECT_EQ(shown, (std::vector<std::pair<std::u16string, tDWORD>>{{u"S-1-5-21-1", 0}, {u"S-1-5-21-2", 0}, {u"S-1-1-0", 1}}));
  // The user moves the first allowed account to the end.
  const cEntAppRulePrincipalGUI first = rows[0];
  rows[0] = rows[1];
  rows[1] = rows[2];
  rows[2] = first;
  // Applying splits the rows by kind and keeps their order within each kind. The rows are now
  // account 2, Everyone, account 1, which gives allowed {2, 1} and denied {Everyone}.
  EXPECT_TRUE(sink_->OnApply());
  std::vector<std::u16string> allowed, denied;
  for (const cWString& text : rule_->AllowedPrincipals) allowed.push_back(text.ToStdString());
  for (const cWString& text : rule_->DeniedPrincipals) denied.push_back(text.ToStdString());
  EXPECT_EQ(allowed, (std::vector<std::u16string>{u"S-1-5-21-2", u"S-1-5-21-1"}));
  EXPECT_EQ(denied, (std::vector<std::u16string>{u"S-1-1-0"}));
}

TEST_F(QvCategoriesDlgTest, CategoryIdsAreCheckedIgnoringCaseAndTheEditorsNeedTheConsole) {
  EXPECT_TRUE(Valid(cNodeValue(u"cccccccc-0000-0000-0000-000000000000")));
  EXPECT_FALSE(Valid(cNodeValue(u"DDDDDDDD-0000-0000-0000-000000000000")));
  // A number is not taken for an id, and neither is a missing argument: both are answered with
  // false.
  EXPECT_FALSE(Valid(cNodeValue(5u)));
  EXPECT_FALSE(Valid(std::nullopt));
  // Without the console's category editor neither operator exists, and the lookup says why.
  for (const char* name : {"addCategory", "editCategory"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(sink_->CreateOperator(name, nullptr, nullptr), nullptr);  // no store
    // Now the store is bound but withholds the editor. The operator is still not created, and this
    // time a trace line is left.
    set_.absent.insert(u"APP_CATEGORIES");
    const std::size_t before = QuindleTestHooks()->TraceCount();
    EXPECT_FALSE(RunEditor(name, std::nullopt));
    ASSERT_GT(QuindleTestHooks()->TraceCount(), before);
    // rfind with position 0 tests the beginning of the text, so the newest trace line must start
    // with the ADM prefix.
    EXPECT_EQ(std::string(QuindleTestHooks()->TraceLine(QuindleTestHooks()->TraceCount() - 1, nullptr, nullptr)).rfind("ADM\t", 0), 0u);
    set_.absent.clear();
    EXPECT_TRUE(RunEditor(name, std::nullopt));
  }
}

// A created category becomes the rule's, and the dialog shows the server's categories again.
TEST_F(QvCategoriesDlgTest, AddingACategoryMakesItTheRulesAndReloadsTheServersCategories) {
  const plugin::test::CategoryBytes alpha{0xAA, 0xAA, 0xAA, 0xAA}, beta{0xBB, 0xBB, 0xBB, 0xBB}, delta{0xDD, 0xDD, 0xDD, 0xDD};
  ServeOnly({{alpha, u"Alpha"}, {beta, u"Beta"}, {delta, u"Delta"}});
  // The editor will report a created category with the id of delta, which the server already
  // serves, so the reload can find its name.
  set_.appCategories->SetAddAnswer(true, delta);
  ornwick::test::ClearItemCalls();
  ASSERT_TRUE(RunEditor("addCategory", std::nullopt));
  EXPECT_EQ(set_.appCategories->Calls(), std::vector<std::string>{"add"});
  EXPECT_EQ(rule_->CategoryId.ToStdString(), u"DDDDDDDD-0000-0000-0000-000000000000");
  // The count is three as before, but the content is new: Delta has come in and Gamma has gone.
  EXPECT_EQ(settings_.CustomCategories.Count(), 3u);
  // The rule's new category first; Alpha stays the stored rule's until the dialog is applied,
  // Beta is another rule's, Gamma the server no longer serves.
  EXPECT_EQ(Rows(), (std::vector<std::pair<std::u16string, std::u16string>>{
                        {u"DDDDDDDD-0000-0000-0000-000000000000", u"Delta"}}));
  EXPECT_TRUE(Refreshed());
}

TEST_F(QvCategoriesDlgTest, AnAddThatCreatesNothingOrNoIdChangesNothing) {
  // With an empty server a reload would bring the three categories down to none, so the unchanged
  // count below shows that no reload took place.
  ServeOnly({});
  const auto rowsBefore = Rows();
  for (const bool created : {false, true}) {
    SCOPED_TRACE(created);
    // Neither answer carries an id. The first reports nothing created, the second a created
    // category whose id is missing.
    set_.appCategories->SetAddAnswer(created, std::nullopt);
    ornwick::test::ClearItemCalls();
    const std::size_t before = QuindleTestHooks()->TraceCount();
    ASSERT_TRUE(RunEditor("addCategory", std::nullopt));
    EXPECT_EQ(rule_->CategoryId.ToStdString(), u"AAAAAAAA-0000-0000-0000-000000000000");
    EXPECT_EQ(settings_.CustomCategories.Count(), 3u);
    EXPECT_EQ(Rows(), rowsBefore);
    EXPECT_FALSE(Refreshed());
    // A created category without an id is reported.
    const bool traced = QuindleTestHooks()->TraceCount() > before &&
                        std::string(QuindleTestHooks()->TraceLine(QuindleTestHooks()->TraceCount() - 1, nullptr, nullptr)).rfind("ADM\t", 0) == 0;
    EXPECT_EQ(traced, created);
  }
}

// The editor gets the 16 bytes of the id text in either case; a changed category is read again and
// its new name becomes the rule's.
TEST_F(QvCategoriesDlgTest, EditingHandsOverTheIdBytesAndRenamesTheRulesCategory) {
  const plugin::test::CategoryBytes alpha{0xAA, 0xAA, 0xAA, 0xAA};
  ServeOnly({{alpha, u"Alpha renamed"}});
  // The unchanged case runs first, while the three original categories are still there. The second
  // pass replaces them with the single one the server has.
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    set_.appCategories->SetEditAnswer(changed);
    set_.appCategories->ClearCalls();
    ornwick::test::ClearItemCalls();
    ASSERT_TRUE(RunEditor("editCategory", cNodeValue(u"aaaaaaaa-0000-0000-0000-00000000000f")));
    // The text becomes 16 bytes in reading order, shown here as 32 hex digits: the final 0f of the
    // text is the last byte.
    EXPECT_EQ(set_.appCategories->Calls(), std::vector<std::string>{"edit AAAAAAAA00000000000000000000000F"});
    EXPECT_EQ(rule_->CategoryName.ToStdString(), changed ? u"Alpha renamed" : u"Alpha");
    EXPECT_EQ(settings_.CustomCategories.Count(), changed ? 1u : 3u);
    EXPECT_EQ(Refreshed(), changed);
  }
  // A reload that fails after the first row keeps the categories the dialog had.
  settings_.CustomCategories.Clear();
  for (const char16_t* name : {u"Alpha", u"Beta"}) {
    cEntAppCustomCategory category;
    category.Id = u"AAAAAAAA-0000-0000-0000-000000000000";
    category.Name = name;
    settings_.CustomCategories.AddCopy(category);
  }
  // With one record to a page, the first is read successfully and the second page throws. The
  // reload thus fails halfway, after it already has a row in hand.
  ServeOnly({{alpha, u"Alpha renamed"}, {alpha, u"Again"}});
  views_->SetPageLimit(1);
  views_->FailPage(2, [] { QNERR_throwError("QNSRVVIEW", 1190, __FILE__, __LINE__, u"page lost", 0); });
  EXPECT_FALSE(sink_->ReloadFromServer());
  // Both old entries must survive. Had the reload written straight into the settings, "Alpha
  // renamed" would now stand there alone.
  EXPECT_EQ(settings_.CustomCategories.Count(), 2u);
  EXPECT_EQ(settings_.CustomCategories[1].Name.ToStdString(), u"Beta");

  // An id that is no GUID text gives zero bytes.
  set_.appCategories->ClearCalls();
  // Eight digits are not taken as the start of an id: the bytes are zero throughout, and the
  // editor is still called.
  ASSERT_TRUE(RunEditor("editCategory", cNodeValue(u"AAAAAAAA")));
  EXPECT_EQ(set_.appCategories->Calls(), std::vector<std::string>{"edit 00000000000000000000000000000000"});
}

}  // namespace
