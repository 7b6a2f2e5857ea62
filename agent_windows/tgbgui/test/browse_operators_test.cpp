// "browseappex", "browseregistry", "browseprincipalsdc" and "eac_browseprincipals" over ornwick's scripted browses.
#include <tgbgui/browse_operators.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>
#include <product/common/app_control_records.h>
#include <product/common/device_control.h>
#include <quindle/corvane_service.h>

#include "gui_root_fixture.h"
#include "gui_stub_double.h"
#include "test_nodes.h"
#include "trace_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using tgbgui::test::MakeOperator;
using tgbgui::test::TestNode;

// A target that copies the device-control principals it is given.
class PrincipalTarget final : public TestNode {
 public:
  // The principals arrive on a call without the execute flag, as a data reference that points into
  // a list held elsewhere. Names and kinds are copied out during the call, so the test can compare
  // them after Exec has returned without holding on to that pointer.
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    if (const cNodeDataRef* reference = result.GetDataRef(); !execute && reference != nullptr) {
      // Type id and flags are recorded before the list is read because the cast below depends on
      // them: the reference carries a bare pointer, and the test compares the recorded id with the
      // one it expects.
      typeId = reference->typeId;
      flags = reference->flags;
      const auto& vector = *static_cast<const cVector<cDcPrincipal, product::catalogue::MoverFor<cDcPrincipal>>*>(reference->data);
      for (const cDcPrincipal& principal : vector) {
        std::string name;
        principal.Account.ToUtf8String(name);
        picked.emplace_back(name, principal.Kind);
      }
    }
    // The base class gets the call in either mode, so what it records, such as Stored(), stays
    // available to the test next to the copies made here.
    return TestNode::Exec(result, context, execute);
  }
  tDWORD typeId = 0;
  tDWORD flags = 0;
  // Grows with each reference received and is not reset between calls.
  std::vector<std::pair<std::string, tDWORD>> picked;
};

// Sets up what the operators need to run: a dialog page with a button as the calling item, a node
// context naming both the GUI root and that item, and a GUI stub that answers with the same root.
// The scripted browses then stand in for the user. Tests that need application ids call AddMonitor
// themselves.
class BrowseOperatorTest : public tgbgui::test::CatalogueGuiRootFixture {
 protected:
  void SetUp() override {
    CatalogueGuiRootFixture::SetUp();
    // The registry and principals tests work on catalogued records, so the browse records'
    // descriptors are registered before a test body runs.
    ASSERT_EQ(product::RegisterDescriptors(*g_QuindleRoot, tgbgui::g_BrowseRecords), quindle::kOk);
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "page", "dialog page\n  button pick\n"));
    page_ = ornwick::test::Build(gui_, "page");
    ASSERT_NE(page_, nullptr);
    pick_ = ornwick::test::FindItem(page_, "pick");
    context_ = cNodeContext{gui_, pick_, nullptr, 0};
    // The stub is already installed by now, as a member of the fixture, but it has no GUI root to
    // give until this assignment.
    stub_.root = gui_;
  }
  void TearDown() override {
    // Tests that never called AddMonitor leave this null. The object is closed before the base
    // fixture's TearDown, which comes last.
    if (monitor_ != nullptr) {
      EXPECT_EQ(QlSystemOf(monitor_)->CloseObject(), quindle::kOk);
    }
    CatalogueGuiRootFixture::TearDown();
  }
  // The process monitor, knowing one application id.
  void AddMonitor(const char16_t* path, std::int64_t id) {
    // The created object is kept in monitor_, which TearDown closes once. Call this at most once
    // per test: a second call would overwrite the pointer and the first object would not be
    // closed.
    ASSERT_EQ(RootSystem().CreateObjectQuick(&monitor_, quindle::kIidCorvaneService, quindle::kPidCorvaneService, 0),
              quindle::kOk);
    ASSERT_EQ(reinterpret_cast<IQuindleCorvaneService*>(monitor_)->SetApplicationId(path, id, 0), quindle::kOk);
    stub_.services["Corvane"] = monitor_;
  }
  // Gives the last value stored in the node as text. A node that was never stored to gives the
  // marker "(nothing)", so a failed comparison shows that apart from a stored empty text.
  static std::u16string StoredText(const TestNode& node) {
    cWString text;
    return node.Stored().empty() ? u"(nothing)" : node.Stored().back().ToWString(text).ToStdString();
  }

  hOBJECT monitor_ = nullptr;
  CItemBase* page_ = nullptr;
  CItemBase* pick_ = nullptr;
  cNodeContext context_;
  tgbgui::test::GuiStubDouble stub_;
  // Declared after stub_ because it is built from it: members are destroyed in reverse order, so
  // the installation ends while the stub still exists.
  tgbgui::test::ScopedGuiStub installed_{stub_};
};

// ---- "browseappex" ----

TEST_F(BrowseOperatorTest, ApplicationBrowseByPage) {
  // The monitor knows the path in both cases. The 0 expected with the administration flag
  // therefore does not come from an unknown path; without the flag the same path gives 77.
  AddMonitor(u"C:\\Tools\\app.exe", 77);
  struct Case {
    bool administration;
    std::int64_t id;
  };
  for (const Case c : {Case{true, 0}, Case{false, 77}}) {
    SCOPED_TRACE(c.administration);
    ornwick::test::ClearItemCalls();
    gui_->m_nFlags = c.administration ? 0x2 : 0;
    // Both browses are scripted to succeed with the same path, so the stored path cannot tell
    // which one ran. The recorded calls checked at the end of the loop do that.
    ornwick::test::SetFileBrowse(true, "C:\\Tools\\app.exe");
    ornwick::test::SetObjectBrowse(true, "C:\\Tools\\app.exe");
    auto* const path = new TestNode(cNodeValue("C:\\Start"));
    auto* const id = new TestNode();
    auto node = MakeOperator<cNodeBrowseObjectEx, 3>({path, id, nullptr});
    EXPECT_EQ(node->Kind(), 1u);
    cNodeValue result;
    ASSERT_TRUE(node->Exec(result, &context_, true));
    EXPECT_EQ(result.ToInt64(), 1);
    EXPECT_EQ(StoredText(*path), u"C:\\Tools\\app.exe");
    // One store is expected in both cases: an id of 0 is written to the node too, not left out.
    ASSERT_EQ(id->Stored().size(), 1u);
    EXPECT_EQ(id->Stored()[0].ToInt64(), c.id);
    if (c.administration) {
      ASSERT_EQ(ornwick::test::FileBrowses().size(), 1u);
      EXPECT_EQ(ornwick::test::FileBrowses()[0].filter, "exe");
      EXPECT_TRUE(ornwick::test::ObjectBrowses().empty());
    } else {
      EXPECT_TRUE(ornwick::test::FileBrowses().empty());
      ASSERT_EQ(ornwick::test::ObjectBrowses().size(), 1u);
      EXPECT_EQ(ornwick::test::ObjectBrowses()[0].section, "BrowseForFile");
    }
  }
}

TEST_F(BrowseOperatorTest, ApplicationBrowseStoresNothingWithoutAChoiceOrAPath) {
  ornwick::test::SetObjectBrowse(false, "");
  auto* const path = new TestNode(cNodeValue("C:\\Start"));
  auto* const id = new TestNode();
  auto cancelled = MakeOperator<cNodeBrowseObjectEx, 3>({path, id, nullptr});
  // The result starts as text, so the kind check below proves that the operator wrote an integer 0
  // and did not just leave a value that converts to 0.
  cNodeValue result("stale");
  ASSERT_TRUE(cancelled->Exec(result, &context_, true));
  EXPECT_EQ(result.ToInt64(), 0);
  EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
  EXPECT_TRUE(path->Stored().empty());
  EXPECT_TRUE(id->Stored().empty());

  // Drops the calls recorded by the cancelled browse; the check for no object browse at the end
  // must see the second run alone.
  ornwick::test::ClearItemCalls();
  ornwick::test::SetObjectBrowse(true, "C:\\x.exe");
  auto* const onlyId = new TestNode();
  // The browse is scripted to succeed, yet without a path argument it is not even opened: the
  // answer is 0 and the id node gets nothing.
  auto withoutPath = MakeOperator<cNodeBrowseObjectEx, 3>({nullptr, onlyId, nullptr});
  ASSERT_TRUE(withoutPath->Exec(result, &context_, true));
  EXPECT_EQ(result.ToInt64(), 0);
  EXPECT_TRUE(onlyId->Stored().empty());
  EXPECT_TRUE(ornwick::test::ObjectBrowses().empty());
}

// ---- "browseregistry" ----

TEST_F(BrowseOperatorTest, RegistryBrowseMovesKeyAndValueBothWays) {
  struct Case {
    bool answer;
    const char* chosen;
    tDWORD kind;
    const char* valueName;
    std::u16string key, value;  // the object afterwards
  };
  // With kind 1 the whole chosen path becomes the key and the value name becomes "*". With kind
  // 256 the path ends in the value name, which is cut off: "HKLM\Software\Vendor\Level" with
  // "Level" leaves the key "HKLM\Software\Vendor". A cancelled browse keeps both old texts.
  const Case cases[] = {
      {true, "HKLM\\Software\\Vendor", 1, "", u"HKLM\\Software\\Vendor", u"*"},
      {true, "HKLM\\Software\\Vendor\\Level", 256, "Level", u"HKLM\\Software\\Vendor", u"Level"},
      {false, "", 1, "", u"HKLM\\Old", u"Before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    ornwick::test::ClearItemCalls();
    ornwick::test::SetObjectBrowse(c.answer, c.chosen);
    ornwick::test::SetObjectBrowseSelection(c.kind, c.valueName);
    // Any settings object whose first two texts are the key path and the value name.
    cSerObj<CPrincipalInfo> registry;
    ASSERT_EQ(registry.Create(), quindle::kOk);
    ASSERT_EQ(registry->Name.Assign(u"HKLM\\Old", quindle::kCodePageUtf16), quindle::kOk);
    ASSERT_EQ(registry->DirectoryType.Assign(u"Before", quindle::kCodePageUtf16), quindle::kOk);
    cNodeValue bound;
    // The node value refers to the object itself, so what the operator writes shows up in registry
    // after the run.
    bound.SetObject(registry.Get());
    // A second argument is supplied just to show that the operator does not evaluate it.
    auto* const neverRun = new TestNode();
    auto node = MakeOperator<cNodeBrowseRegistry, 3>({new TestNode(bound), neverRun, nullptr});
    cNodeValue result;
    ASSERT_TRUE(node->Exec(result, &context_, false));  // runs without the execute flag too
    EXPECT_EQ(result.ToBool(), c.answer);
    EXPECT_EQ(neverRun->Runs(), 0);
    const auto browses = ornwick::test::ObjectBrowses();
    ASSERT_EQ(browses.size(), 1u);
    EXPECT_EQ(browses[0].section, "BrowseForRegistry");
    EXPECT_EQ(browses[0].browseFlags, 0x1c0u);
    EXPECT_EQ(browses[0].item, page_) << "the owner lookup's answer";
    EXPECT_EQ(browses[0].name, u"HKLM\\Old") << "the dialog starts from the object";
    EXPECT_EQ(browses[0].valueName, u"Before");
    EXPECT_EQ(registry->Name.ToStdString(), c.key);
    EXPECT_EQ(registry->DirectoryType.ToStdString(), c.value);
  }
}

// ---- "browseprincipalsdc" ----

TEST_F(BrowseOperatorTest, DeviceControlPrincipalsByKind) {
  // The trace may already hold lines from the set-up, so the count taken here is the index at
  // which this test's own lines begin.
  const std::size_t tracedBefore = QuindleTestHooks()->TraceCount();
  ornwick::test::SetPrincipalsBrowse(true, {{"alice", "User"}, {"Admins", "Group"}});
  auto* const target = new PrincipalTarget();
  auto node = MakeOperator<cNodeBrowsePrincipalsDc, 1>({target});
  cNodeValue result;
  ASSERT_TRUE(node->Exec(result, &context_, true));
  EXPECT_EQ(result.ToInt64(), 1);
  // The directory's type text is turned into a number: "User" gives 1 and "Group" gives 2, in the
  // order picked.
  EXPECT_EQ(target->picked, (std::vector<std::pair<std::string, tDWORD>>{{"alice", 1}, {"Admins", 2}}));
  EXPECT_EQ(target->typeId, 0x3c00b7dfu);
  EXPECT_EQ(target->flags, 0x20u);
  std::vector<std::string> lines;
  const auto traced = quindle_plugins::test::TraceLines();
  for (std::size_t i = tracedBefore; i < traced.size(); ++i) {
    if (traced[i].level == 500 && traced[i].text.find("selected principal") != std::string::npos) lines.push_back(traced[i].text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "gui\tcNodeBrowsePrincipalsDc::Exec: selected principal 'alice' of LDAP type 'User'",
                       "gui\tcNodeBrowsePrincipalsDc::Exec: selected principal 'Admins' of LDAP type 'Group'"}));

  // A cancelled dialog leaves the target alone.
  ornwick::test::SetPrincipalsBrowse(false, {});
  // The same node and target are used again, so the target already holds what the first run left.
  // An unchanged count is the proof that the cancelled run stored nothing.
  const std::size_t stored = target->Stored().size();
  ASSERT_TRUE(node->Exec(result, &context_, true));
  EXPECT_EQ(result.ToInt64(), 0);
  EXPECT_EQ(target->Stored().size(), stored);
}

}  // namespace

// ---- "eac_browseprincipals" ----

TEST_F(BrowseOperatorTest, ApplicationControlPrincipalsAreAddedOnceWithTheirKind) {
  using Rows = std::vector<std::pair<std::u16string, tDWORD>>;
  struct Case {
    const char* name;
    // An absent argument and a given one are separate cases: none passes a null node to the
    // operator, which then behaves as for a denied kind.
    std::optional<cNodeValue> kind;  // none: no second argument
    bool confirmed;
    std::vector<ornwick::test::ScriptedPrincipal> picked;
    // Change flags already in the context before the run. The result reflects them as well as new
    // rows: with 2 here it is true even though no row was added.
    tDWORD changedBefore;
    Rows rows;
    bool result;
  };
  // Just the integer 0 gives new rows kind 0; no argument, the integer 5 and the text "0" all give
  // 1. Accounts are matched by name: picking alice and bob adds alice alone, and bob picked as a
  // "Group" neither adds a row nor alters the kind 0 of the one listed.
  const Case cases[] = {
      {"no kind: denied; a listed account is skipped", std::nullopt, true, {{"alice", "User"}, {"bob", "User"}}, 0,
       {{u"bob", 0}, {u"alice", 1}}, true},
      {"integer 0: allowed", cNodeValue(0u), true, {{"alice", "User"}}, 0, {{u"bob", 0}, {u"alice", 0}}, true},
      {"integer 5: denied", cNodeValue(5u), true, {{"alice", "User"}}, 0, {{u"bob", 0}, {u"alice", 1}}, true},
      {"text 0: denied", cNodeValue("0"), true, {{"alice", "User"}}, 0, {{u"bob", 0}, {u"alice", 1}}, true},
      {"nothing new", std::nullopt, true, {{"bob", "Group"}}, 0, {{u"bob", 0}}, false},
      {"nothing new, changed before", std::nullopt, true, {{"bob", "Group"}}, 2, {{u"bob", 0}}, true},
      {"cancelled", std::nullopt, false, {{"alice", "User"}}, 0, {{u"bob", 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    decltype(cEntAppCustomRuleCategoryGUI::Principals) rows;
    cEntAppRulePrincipalGUI* const listed = rows.Add();
    ASSERT_NE(listed, nullptr);
    listed->Principal = u"bob";
    listed->Kind = 0;
    ornwick::test::SetPrincipalsBrowse(c.confirmed, c.picked);
    cNodeValue reference;
    // The reference points at the local list, so the operator appends to rows directly and the
    // loop below reads the outcome there.
    reference.SetDataRef(cNodeDataRef{&rows, cEntAppRulePrincipalGUI::kSerId, 0x20});
    auto* const target = new TestNode(reference);
    auto node = MakeOperator<cNodeEACBrowsePrincipals, 2>({target, c.kind ? new TestNode(*c.kind) : nullptr});
    // The context is shared by all cases, so the flags are set afresh each time; otherwise a
    // change noted in one case could turn the next result true.
    context_.changeFlags = c.changedBefore;
    cNodeValue result;
    ASSERT_TRUE(node->Exec(result, &context_, true));
    EXPECT_EQ(result.ToBool(), c.result);
    Rows got;
    for (const cEntAppRulePrincipalGUI& row : rows) got.emplace_back(row.Principal.ToStdString(), row.Kind);
    EXPECT_EQ(got, c.rows);
  }
}

TEST_F(BrowseOperatorTest, ApplicationControlPrincipalsNeedAListOfTheirRows) {
  // A reference to other data is left alone and the picker's accounts go nowhere.
  decltype(cDcTrustedDeviceRule::Principals) other;
  ornwick::test::SetPrincipalsBrowse(true, {{"alice", "User"}});
  cNodeValue reference;
  // The reference is valid but carries the type id of the device-control rows, so the operator has
  // to tell the lists apart by that id.
  reference.SetDataRef(cNodeDataRef{&other, cDcPrincipal::kSerId, 0x20});
  auto node = MakeOperator<cNodeEACBrowsePrincipals, 2>({new TestNode(reference), nullptr});
  // Cleared so that a false result means nothing was added, with no earlier change mixed in.
  context_.changeFlags = 0;
  cNodeValue result;
  ASSERT_TRUE(node->Exec(result, &context_, true));
  EXPECT_FALSE(result.ToBool());
  EXPECT_TRUE(other.IsEmpty());
  // Not executed: no pick at all.
  cNodeValue untouched(7u);
  // The 7 must survive: without the execute flag the operator does not even reset the result,
  // unlike "browseregistry", which does its work in that mode too.
  ASSERT_TRUE(node->Exec(untouched, &context_, false));
  EXPECT_EQ(untouched.ToInt64(), 7);
}
