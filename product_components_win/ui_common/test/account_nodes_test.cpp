// Account-name operators over the headless GUI library's name resolution.
#include <ui_common/account_nodes.h>
#include <ui_common/profile.h>

#include <product/common/per_user_settings.h>
#include <product/common/script_node_records.h>
#include <product/common/ser_obj.h>
#include <product/common/vector.h>

#include <quindle/type_ids.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include "misc_nodes_fixture.h"

#include <string>
#include <vector>

namespace product::ui {
namespace {

using tgbgui::test::TestNode;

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
    cNodeValue result("before");
    node.Exec(result, &context_, execute);
    return result;
  }
  void TearDown() override {
    names_.Clear();
    MiscNodesFixture::TearDown();
  }

  cVector<cWString> names_;
};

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
  EXPECT_EQ(Run<cNodeUserNameFormat>(NamesRef(quindle::kTypeWString + 1)).GetKind(), cNodeValue::kDataRef);
  EXPECT_STREQ(Run<cNodeUserNameFormat>(cNodeValue("text")).GetText(), "text");
  EXPECT_STREQ(Run<cNodeUserNameFormat>(NamesRef(), false).GetText(), "before");
}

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
  EXPECT_EQ(Run<cNodeIsHaveEveryone>(NamesRef(), false).GetKind(), cNodeValue::kEmpty);
  cNode* args[1] = {nullptr};
  cNodeIsHaveEveryone node(args);
  EXPECT_FALSE(node.Query());
}

TEST_F(AccountNodesTest, UserNameFormatFromStringResolvesOrKeepsTheName) {
  ornwick::test::SetObjectInfo(gui_, "S-1-5-18", "NT AUTHORITY\\SYSTEM");
  EXPECT_STREQ(Run<cNodeUserNameFormatFromString>(cNodeValue("S-1-5-18")).GetText(), "NT AUTHORITY\\SYSTEM");
  EXPECT_STREQ(Run<cNodeUserNameFormatFromString>(cNodeValue("unknown")).GetText(), "unknown");
  EXPECT_THROW(Run<cNodeUserNameFormatFromString>(cNodeValue(7u)), uvo::CheckFailedException);

  cNode* none[1] = {nullptr};
  cNodeUserNameFormatFromString missing(none);
  cNodeValue result;
  EXPECT_THROW(missing.Exec(result, &context_, true), uvo::CheckFailedException);
  cNodeContext withoutRoot;
  cNode* args[1] = {new TestNode(cNodeValue("x"))};
  cNodeUserNameFormatFromString node(args);
  EXPECT_THROW(node.Exec(result, &withoutRoot, true), uvo::CheckFailedException);
}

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
  digest.Digest[0] = 7;
  ASSERT_EQ((*defaults)->Settings.AssignPtr(&digest, false), 0);
  cNodeValue settings;
  settings.SetObject(container.Get());

  const auto find = [&](const char* name) {
    cNode* args[2] = {new TestNode(settings), new TestNode(cNodeValue(name))};
    cNodeFindSettingsUserAccount node(args);
    cNodeValue result;
    node.Exec(result, &context_, true);
    EXPECT_EQ(result.GetKind(), cNodeValue::kObject);
    return static_cast<cTaskSettingsPerUserItem*>(result.GetObject(cTaskSettingsPerUserItem::kSerId));
  };
  EXPECT_EQ(find(""), defaults->Get());
  EXPECT_EQ(container->Items.Count(), 1u) << "an empty name never adds";
  cTaskSettingsPerUserItem* const alice = find("alice");
  ASSERT_NE(alice, nullptr);
  EXPECT_EQ(alice->UserName.ToStdString(), u"alice");
  ASSERT_FALSE(alice->Settings.IsEmpty());
  EXPECT_EQ(static_cast<const cHash16*>(alice->Settings.Get())->Digest[0], 7) << "copied from the default user";
  EXPECT_EQ(find("alice"), alice);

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
  ASSERT_FALSE(profile->IsChanged());
  cNodeValue value;
  value.SetObject(profile.Get());
  const cNodeValue marked = Run<cNodeSetProfileSettingsDirty>(value);
  EXPECT_EQ(marked.GetKind(), cNodeValue::kInteger);
  EXPECT_TRUE(marked.ToBool());
  EXPECT_TRUE(profile->IsChanged());
  value.Clear();
  profile.Clear();

  cSerObj<cHash16> notProfile;
  ASSERT_EQ(notProfile.Create(), 0);
  cNodeValue other;
  other.SetObject(notProfile.Get());
  EXPECT_EQ(Run<cNodeSetProfileSettingsDirty>(other).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Run<cNodeSetProfileSettingsDirty>(cNodeValue("x")).GetKind(), cNodeValue::kEmpty);
}

}  // namespace
}  // namespace product::ui
