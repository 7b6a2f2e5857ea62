// Account-name operators over the headless GUI library's name resolution; the per-user items
// against the task manager's accounts, profile configurations, the desktop and new folders.
#include <ui_common/account_nodes.h>
#include <ui_common/profile.h>
#include <ui_common/profile_operators.h>

#include <product/common/per_user_settings.h>
#include <product/common/script_node_records.h>
#include <product/common/ser_obj.h>
#include <product/common/vector.h>

#include <quindle/connector_messages.h>
#include <quindle/task_manager.h>
#include <quindle/test_hooks.h>
#include <quindle/type_ids.h>

#include <pal/scoped_environment.h>
#include <pal/windows.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include "misc_nodes_fixture.h"
#include "support/temp_directory.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace product::ui {
namespace {

using tgbgui::test::TestNode;

// Holds the names the account operators work on and runs one-argument nodes over them. NamesRef
// points at names_ and does not copy it, so a value made earlier sees later changes to the vector.
class AccountNodesTest : public test::MiscNodesFixture {
 protected:
  // A value referring to a vector of texts of the given type.
  cNodeValue NamesRef(tDWORD typeId = quindle::kTypeWString) {
    cNodeValue value;
    value.SetDataRef(cNodeDataRef{&names_, typeId, 0});
    return value;
  }
  void SetNames(std::initializer_list<const char16_t*> names) {
    names_.Clear();
    for (const char16_t* name : names) *names_.Add() = name;
  }
  template <class Node>
  cNodeValue Run(const cNodeValue& argument, bool execute = true) {
    cNode* args[1] = {new TestNode(argument)};
    Node node(args);
    // The result starts as "before", so a test can tell a node that left it alone from one that
    // cleared or replaced it.
    cNodeValue result("before");
    node.Exec(result, &context_, execute);
    return result;
  }
  void TearDown() override {
    // The names are released before the base fixture is torn down.
    names_.Clear();
    MiscNodesFixture::TearDown();
  }

  cVector<cWString> names_;
};

// A name with a registered display form is replaced by it, and another stays as it is. The
// separator stands only between names, and an empty vector gives an empty text, not a missing one.
TEST_F(AccountNodesTest, UserNameFormatJoinsDisplayFormsOrNames) {
  ornwick::test::SetObjectInfo(gui_, "S-1-5-32-544", "BUILTIN\\Administrators");
  struct Case {
    std::vector<const char16_t*> names;
    const char* joined;
  } const cases[] = {
      {{u"a", u"b", u"c"}, "a;b;c"},
      {{u"S-1-5-32-544", u"x"}, "BUILTIN\\Administrators;x"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    names_.Clear();
    for (const char16_t* name : c.names) *names_.Add() = name;
    const cNodeValue result = Run<cNodeUserNameFormat>(NamesRef());
    ASSERT_NE(result.GetText(), nullptr) << c.joined;
    EXPECT_STREQ(result.GetText(), c.joined);
  }
}

TEST_F(AccountNodesTest, UserNameFormatLeavesOtherValuesAsEvaluated) {
  SetNames({u"a"});
  // A vector of another element type is not joined: the argument's reference comes through as it
  // was evaluated.
  EXPECT_EQ(Run<cNodeUserNameFormat>(NamesRef(quindle::kTypeWString + 1)).GetKind(), cNodeValue::kDataRef);
  EXPECT_STREQ(Run<cNodeUserNameFormat>(cNodeValue("text")).GetText(), "text");
  // Without execution the result is not even cleared.
  EXPECT_STREQ(Run<cNodeUserNameFormat>(NamesRef(), false).GetText(), "before");
}

// S-1-1-0 is the well-known SID of Everyone. The third case holds near misses, one longer, one
// with a trailing letter and one cut short, so a prefix comparison would fail the test.
TEST_F(AccountNodesTest, IsHaveEveryoneFindsTheWorldSid) {
  struct Case {
    std::vector<const char16_t*> sids;
    std::int64_t answer;
  } const cases[] = {
      {{u"S-1-5-32-544", u"S-1-1-0"}, 1},
      {{u"S-1-1-0"}, 1},
      {{u"S-1-1-00", u"s-1-1-0x", u"S-1-1"}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) {
    names_.Clear();
    for (const char16_t* sid : c.sids) *names_.Add() = sid;
    const cNodeValue result = Run<cNodeIsHaveEveryone>(NamesRef());
    EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
    EXPECT_EQ(result.ToInt64(), c.answer);
  }
  SetNames({u"S-1-1-0"});
  EXPECT_EQ(Run<cNodeIsHaveEveryone>(cNodeValue("S-1-1-0")).ToInt64(), 0) << "a text is no vector";
  // Here a run without execution empties the result, unlike cNodeUserNameFormat, which leaves it.
  EXPECT_EQ(Run<cNodeIsHaveEveryone>(NamesRef(), false).GetKind(), cNodeValue::kEmpty);
  // With a null argument the node must report through Query that it cannot be used.
  cNode* args[1] = {nullptr};
  cNodeIsHaveEveryone node(args);
  EXPECT_FALSE(node.Query());
}

TEST_F(AccountNodesTest, UserNameFormatFromStringResolvesOrKeepsTheName) {
  ornwick::test::SetObjectInfo(gui_, "S-1-5-18", "NT AUTHORITY\\SYSTEM");
  EXPECT_STREQ(Run<cNodeUserNameFormatFromString>(cNodeValue("S-1-5-18")).GetText(), "NT AUTHORITY\\SYSTEM");
  EXPECT_STREQ(Run<cNodeUserNameFormatFromString>(cNodeValue("unknown")).GetText(), "unknown");
  // The single-name operator insists on a text: a number raises the check exception and is not
  // converted.
  EXPECT_THROW(Run<cNodeUserNameFormatFromString>(cNodeValue(7u)), uvo::CheckFailedException);

  cNode* none[1] = {nullptr};
  cNodeUserNameFormatFromString missing(none);
  cNodeValue result;
  EXPECT_THROW(missing.Exec(result, &context_, true), uvo::CheckFailedException);
  // A context made by default has no root item to resolve names with, and that raises as well,
  // even though the argument is valid.
  cNodeContext withoutRoot;
  cNode* args[1] = {new TestNode(cNodeValue("x"))};
  cNodeUserNameFormatFromString node(args);
  EXPECT_THROW(node.Exec(result, &withoutRoot, true), uvo::CheckFailedException);
}

// The first run shows that this node answers even without execution, and that ".DEFAULT" comes
// back unchanged while no display form is registered. Registering one under that very name then
// proves which account is asked for.
TEST_F(AccountNodesTest, GetUserNameAsksForTheConsoleUser) {
  cNodeGetUserName node;
  cNodeValue result;
  node.Exec(result, &context_, false);
  EXPECT_STREQ(result.GetText(), ".DEFAULT");
  ornwick::test::SetObjectInfo(gui_, ".DEFAULT", "Default user");
  node.Exec(result, &context_, true);
  EXPECT_STREQ(result.GetText(), "Default user");
}

TEST_F(AccountNodesTest, BuiltWithoutArgumentsHoldsNone) {
  // A null argument array is allowed: the node then holds no argument, and Exec leaves the result
  // as it was.
  cNodeUserNameFormat format(nullptr);
  EXPECT_EQ(format.Argument(0), nullptr);
  cNodeValue result("kept");
  format.Exec(result, &context_, true);
  EXPECT_STREQ(result.GetText(), "kept");
}

TEST_F(AccountNodesTest, FindSettingsUserAccountAddsOnlyForANonEmptyName) {
  cSerObj<cTaskSettingsPerUser> container;
  ASSERT_EQ(container.Create(), 0);
  cTaskSettingsPerUserItemCell* const defaults = container->Items.Add();
  ASSERT_NE(defaults, nullptr);
  ASSERT_EQ(defaults->Create(), 0);
  (*defaults)->UserName = cWString(u".DEFAULT");
  cHash16 digest;
  // The 7 is only a marker. Finding it later in the new item shows that the settings came from the
  // ".DEFAULT" item.
  digest.Digest[0] = 7;
  ASSERT_EQ((*defaults)->Settings.AssignPtr(&digest, false), 0);
  cNodeValue settings;
  settings.SetObject(container.Get());

  // Each call builds a new node, so an item found again comes from the container and not from
  // something a node remembered.
  const auto find = [&](const char* name) {
    cNode* args[2] = {new TestNode(settings), new TestNode(cNodeValue(name))};
    cNodeFindSettingsUserAccount node(args);
    cNodeValue result;
    node.Exec(result, &context_, true);
    EXPECT_EQ(result.GetKind(), cNodeValue::kObject);
    return static_cast<cTaskSettingsPerUserItem*>(result.GetObject(cTaskSettingsPerUserItem::kSerId));
  };
  // An empty name answers the ".DEFAULT" item itself, not a copy.
  EXPECT_EQ(find(""), defaults->Get());
  EXPECT_EQ(container->Items.Count(), 1u) << "an empty name never adds";
  cTaskSettingsPerUserItem* const alice = find("alice");
  ASSERT_NE(alice, nullptr);
  EXPECT_EQ(alice->UserName.ToStdString(), u"alice");
  ASSERT_FALSE(alice->Settings.IsEmpty());
  EXPECT_EQ(static_cast<const cHash16*>(alice->Settings.Get())->Digest[0], 7) << "copied from the default user";
  // Asking again for the same name must give the same object, so the second call finds the item
  // added by the first.
  EXPECT_EQ(find("alice"), alice);

  // A text in place of the settings container clears the result, so "before" must not survive.
  cNode* wrong[2] = {new TestNode(cNodeValue("text")), new TestNode(cNodeValue("bob"))};
  cNodeFindSettingsUserAccount node(wrong);
  cNodeValue result("before");
  node.Exec(result, &context_, true);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
}

TEST_F(AccountNodesTest, SetProfileSettingsDirtyMarksOnlyAProfile) {
  ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, g_ProfileClasses), quindle::kOk);
  cSerObj<CProfile> profile;
  ASSERT_EQ(profile.Create(), 0);
  // The profile must start unchanged, or the check after the run would prove nothing about the
  // node.
  ASSERT_FALSE(profile->IsChanged());
  cNodeValue value;
  value.SetObject(profile.Get());
  const cNodeValue marked = Run<cNodeSetProfileSettingsDirty>(value);
  EXPECT_EQ(marked.GetKind(), cNodeValue::kInteger);
  EXPECT_TRUE(marked.ToBool());
  EXPECT_TRUE(profile->IsChanged());
  // The value still refers to the profile and is cleared before the profile goes.
  value.Clear();
  profile.Clear();

  // An object of another class and a plain text both give an empty result, so a caller can tell
  // "no profile" from an integer answer.
  cSerObj<cHash16> notProfile;
  ASSERT_EQ(notProfile.Create(), 0);
  cNodeValue other;
  other.SetObject(notProfile.Get());
  EXPECT_EQ(Run<cNodeSetProfileSettingsDirty>(other).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Run<cNodeSetProfileSettingsDirty>(cNodeValue("x")).GetKind(), cNodeValue::kEmpty);
}

// ---- Through the task manager: the product's accounts and a profile's configuration ----

// The "Product" profile, whose owner is the runtime's task manager.
class OwnedProduct final : public CProfile {
 public:
  // Answers the borrowed pointer that the fixture sets. The fixture closes the task manager
  // itself, after this profile is gone.
  IQuindleTaskManager* GetOwner() override { return owner; }
  IQuindleTaskManager* owner = nullptr;
};

// Adds a task manager and a product profile owned by it. The global product profile and the
// account hook hold plain pointers to the fixture's objects, which fixes the order of the
// teardown.
class TaskManagerNodesTest : public AccountNodesTest {
 protected:
  void SetUp() override {
    AccountNodesTest::SetUp();
    ASSERT_EQ(RegisterDescriptors(*g_QuindleRoot, g_ProfileClasses), quindle::kOk);
    ASSERT_EQ(RootSystem().CreateObjectQuick(&manager_, quindle::kIidTaskManager, quindle::kPidTaskManager, 0),
              quindle::kOk);
    product_ = std::make_unique<OwnedProduct>();
    product_->owner = reinterpret_cast<IQuindleTaskManager*>(manager_);
    product_->Name = cWString(u"Product");
    SetProductProfile(product_.get());
  }
  void TearDown() override {
    // The global pointer is reset before the profile it names is destroyed, and the hook before
    // accounts_ is cleared. The manager is closed after the profile that refers to it.
    SetProductProfile(nullptr);
    product_.reset();
    QuindleTestHooks()->SetProfile(kAccountsName.c_str(), nullptr);
    accounts_.Clear();
    // TearDown also runs after a failed assertion in SetUp, when the manager may not have been
    // created.
    if (manager_ != nullptr) {
      EXPECT_EQ(QlSystemOf(manager_)->CloseObject(), quindle::kOk);
    }
    AccountNodesTest::TearDown();
  }
  // The accounts the task manager fills in from now on.
  void SetAccounts(std::initializer_list<const char16_t*> names) {
    accounts_.Clear();
    ASSERT_EQ(accounts_.Create(), 0);
    for (const char16_t* name : names) *accounts_->Accounts.Add() = name;
    QuindleTestHooks()->SetProfile(kAccountsName.c_str(), accounts_.Get());
  }
  void SetItems(cTaskSettingsPerUser& container, std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names) {
      cTaskSettingsPerUserItemCell* const cell = container.Items.Add();
      ASSERT_NE(cell, nullptr);
      ASSERT_EQ(cell->Create(), 0);
      (*cell)->UserName = cWString(name);
    }
  }
  // Keeps the container's order, so a comparison with the result also checks where items were
  // added.
  static std::vector<std::u16string> Names(const cTaskSettingsPerUser& container) {
    std::vector<std::u16string> names;
    for (const auto& item : container.Items) names.push_back(item->UserName.ToStdString());
    return names;
  }

  // The hook finds the account list by a text name, which is the request's number written in
  // decimal.
  static inline const std::string kAccountsName = std::to_string(quindle::kRequestAccountList);
  hOBJECT manager_ = nullptr;
  std::unique_ptr<OwnedProduct> product_;
  cSerObj<cAccountList> accounts_;
};

TEST_F(TaskManagerNodesTest, RepopulateAddsAccountsAndDropsStaleItemsInOnePass) {
  cSerObj<cTaskSettingsPerUser> container;
  ASSERT_EQ(container.Create(), 0);
  // The two stale items stand side by side, so a loop that skips the next item after a removal
  // would leave "stale2". The names starting with a dot and the empty one are no accounts either,
  // yet they must stay.
  SetItems(*container, {u".DEFAULT", u"alice", u"stale1", u"stale2", u".service", u""});
  SetAccounts({u"alice", u"carol"});
  // With the answer 1 for operation 21 the accounts can be had. The answer 0 further down makes
  // the same request fail.
  QuindleTestHooks()->SetTaskManagerAnswer(21, 1);
  cNodeValue value;
  value.SetObject(container.Get());

  // Cleared first, so the flag checked after the run can only come from that run.
  context_.changeFlags = 0;
  const cNodeValue changed = Run<cNodeRepopulateSettingsUserAccounts>(value);
  EXPECT_EQ(changed.GetKind(), cNodeValue::kInteger);
  EXPECT_TRUE(changed.ToBool());
  EXPECT_NE(context_.changeFlags & ornwick::kContextDataChanged, 0u);
  // Of six items two are dropped and "carol" is added at the end, which leaves five. "alice" is in
  // both lists and is neither removed nor added twice.
  EXPECT_EQ(Names(*container),
            (std::vector<std::u16string>{u".DEFAULT", u"alice", u".service", u"", u"carol"}));

  // The flag is still set from the first run and the test does not reset it, so a run that changes
  // nothing has to turn it off.
  const cNodeValue again = Run<cNodeRepopulateSettingsUserAccounts>(value);
  EXPECT_EQ(again.GetKind(), cNodeValue::kInteger);
  EXPECT_FALSE(again.ToBool()) << "nothing added or removed";
  EXPECT_EQ(context_.changeFlags & ornwick::kContextDataChanged, 0u);

  // When the accounts cannot be had, the node must not treat every user as stale: the result is
  // empty and all five items remain.
  QuindleTestHooks()->SetTaskManagerAnswer(21, 0);
  SetAccounts({});
  EXPECT_EQ(Run<cNodeRepopulateSettingsUserAccounts>(value).GetKind(), cNodeValue::kEmpty)
      << "the accounts could not be had";
  EXPECT_EQ(container->Items.Count(), 5u);
  cNode* args[1] = {nullptr};
  cNodeRepopulateSettingsUserAccounts node(args);
  EXPECT_FALSE(node.Query());
}

TEST_F(TaskManagerNodesTest, ProfileDefHandsOutTheConfigurationTheTaskManagerTook) {
  CProfile* const child = product_->AddChild();
  ASSERT_NE(child, nullptr);
  // The profile is stored with capitals and asked for in lower case, so the lookup must ignore
  // case. The task manager is later given the stored spelling.
  child->Name = cWString(u"Scan_My_Computer");
  // This id decides the class of the settings object in the configuration, which the test checks
  // through GetSerId.
  child->SettingsId = static_cast<std::int32_t>(cHash16::kSerId);
  cNode* args[1] = {new TestNode(cNodeValue("scan_my_computer"))};
  cNodeProfileDef node(args);

  cNodeValue result;
  node.Exec(result, &context_, true);
  ASSERT_EQ(result.GetKind(), cNodeValue::kObject);
  auto* const config = static_cast<cCfg*>(result.GetObject(cCfg::kSerId));
  ASSERT_NE(config, nullptr);
  ASSERT_FALSE(config->Settings.IsEmpty());
  EXPECT_EQ(config->Settings->GetSerId(), cHash16::kSerId);
  QlTaskManagerCall call{};
  // Exactly one call is expected, and it must have been given the same configuration object that
  // the node hands out.
  ASSERT_EQ(QuindleTestHooks()->TaskManagerCalls(&call, 1), 1u);
  EXPECT_EQ(call.operation, 10u);
  EXPECT_STREQ(call.name, "Scan_My_Computer");
  EXPECT_EQ(call.words[0], static_cast<tDWORD>(-2));
  EXPECT_EQ(call.object, config);

  // A second run of the same node gives the same object again and does not build another
  // configuration.
  node.Exec(result, &context_, true);
  EXPECT_EQ(result.GetObject(cCfg::kSerId), config) << "one configuration a node";
  result.Clear();

  // The node already holds a configuration from the earlier runs. A refusal must still give an
  // empty result and not that object.
  QuindleTestHooks()->SetTaskManagerAnswer(10, static_cast<tERROR>(0x80000046u));
  node.Exec(result, &context_, true);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty) << "refused";
  // No profile has this name, so there is no configuration to hand out.
  cNode* unknown[1] = {new TestNode(cNodeValue("nothing"))};
  cNodeProfileDef other(unknown);
  other.Exec(result, &context_, true);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
}

TEST_F(AccountNodesTest, DesktopPathFollowsTheDesktopVariableElseHome) {
  const auto desktop = [&] { return Run<cNodeGetDesktopPath>(cNodeValue("unused")); };
  {
    // The block limits the variable's lifetime, so each case starts from its own environment. The
    // path comes back with backslashes, and only its end is compared.
    const pal::test::ScopedEnvironmentVariable variable("XDG_DESKTOP_DIR", "/tmp/g8d-desk");
    const cNodeValue path = desktop();
    ASSERT_NE(path.GetText(), nullptr);
    EXPECT_TRUE(std::string(path.GetText()).ends_with("\\g8d-desk")) << path.GetText();
  }
  {
    // A relative path in the variable is not used. The answer falls back to the home directory
    // with "Desktop" added.
    const pal::test::ScopedEnvironmentVariable variable("XDG_DESKTOP_DIR", "relative");
    const pal::test::ScopedEnvironmentVariable home("HOME", "/home/someone");
    const cNodeValue path = desktop();
    ASSERT_NE(path.GetText(), nullptr);
    EXPECT_TRUE(std::string(path.GetText()).ends_with("\\someone\\Desktop")) << path.GetText();
  }
  // With neither variable set there is nothing to build a path from, and the result is empty, not
  // a guessed folder.
  const pal::test::ScopedEnvironmentVariable variable("XDG_DESKTOP_DIR", nullptr);
  const pal::test::ScopedEnvironmentVariable home("HOME", nullptr);
  EXPECT_EQ(desktop().GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Run<cNodeGetDesktopPath>(cNodeValue("unused"), false).GetKind(), cNodeValue::kEmpty);
}

TEST_F(AccountNodesTest, CreateDirAnswersTheFrameworkCode) {
  const uvo::test::TempDirectory dir;
  const std::string folder = dir.File("created");
  // The second round finds the folder already there and must answer 0 too, so creating is
  // repeatable.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const cNodeValue made = Run<cNodeCreateDir>(cNodeValue(folder.c_str()));
    EXPECT_EQ(made.GetKind(), cNodeValue::kInteger);
    EXPECT_EQ(made.ToInt64(), 0) << "made, then there already";
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("created")));
  // Only the last folder of a path is made. With the parent "no" missing, the call fails and must
  // not leave "no" behind.
  const cNodeValue missing = Run<cNodeCreateDir>(cNodeValue(dir.File("no/such").c_str()));
  // The expected code is a positive 64-bit number, so the node must widen it without carrying the
  // sign bit over.
  EXPECT_EQ(missing.ToInt64(), 0x800000C5) << "the parent is missing";
  EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
}

}  // namespace
}  // namespace product::ui
