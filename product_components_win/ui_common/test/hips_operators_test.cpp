// The HIPS operators over settings bound to the item or held by the "Product" profile's "Hips"
// child.
#include <ui_common/hips_operators.h>

#include <product/common/hips_settings.h>

#include <gui_runtime/root_trace.h>

#include "item_data_fixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace product::ui::test {
namespace {

// Makes the operator over the arguments; the id operators take none.
template <class Node>
cNode* New(cNode** args, tDWORD /*value*/) {
  // The choice is made at compile time, so an operator without the argument constructor never has
  // to compile that call. The unused value keeps the signature that RunOperator expects.
  if constexpr (std::is_constructible_v<Node, cNode**>) {
    return new Node(args);
  } else {
    return new Node();
  }
}

// Bit 31 is set in all of these ids except kLow, which the lookup by name relies on.
constexpr tDWORD kRoot = 0x80000001u;
constexpr tDWORD kBrowsers = 0x80000010u;
constexpr tDWORD kChromeFamily = 0x80000011u;
constexpr tDWORD kCanary = 0x80000012u;
constexpr tDWORD kLow = 0x00000020u;
constexpr tDWORD kLoopA = 0x80000030u;
constexpr tDWORD kLoopB = 0x80000031u;

// Nesting and ParentId are set separately, so a group can sit under one parent and name another,
// as the loop groups do. The returned pointer refers to an element of the parent's children; null
// means that adding failed.
cApplication* AddGroup(cApplication& parent, tDWORD id, tDWORD parentId, const char16_t* name) {
  cApplication* const group = parent.Children.Add();
  if (group == nullptr) return nullptr;
  group->Id = id;
  group->ParentId = parentId;
  group->Name = cWString(name);
  return group;
}

// Builds one tree of groups in fresh settings for each test. The tests then choose how an operator
// can reach it: bound to the item, through the "Product" profile, both, or not at all.
class HipsOperatorTest : public ItemDataFixture {
 protected:
  void SetUp() override {
    ItemDataFixture::SetUp();
    data_.emplace();
    cApplication& groups = Settings().Groups;
    groups.Id = kRoot;
    // The root names itself as its parent, so a walk up the parent ids must know to stop there.
    groups.ParentId = kRoot;
    // Browsers > Chrome Family > Canary; Low (bit 31 clear); LoopA and LoopB name each other as
    // parents.
    cApplication* const browsers = AddGroup(groups, kBrowsers, kRoot, u"Browsers");
    ASSERT_NE(browsers, nullptr);
    // This branch is finished before the root gets more children, so its pointers are not used
    // after the root's vector has grown.
    cApplication* const family = AddGroup(*browsers, kChromeFamily, kBrowsers, u"Chrome Family");
    ASSERT_NE(family, nullptr);
    ASSERT_NE(AddGroup(*family, kCanary, kChromeFamily, u"Canary"), nullptr);
    ASSERT_NE(AddGroup(groups, kLow, kRoot, u"Low"), nullptr);
    ASSERT_NE(AddGroup(groups, kLoopA, kLoopB, u"LoopA"), nullptr);
    ASSERT_NE(AddGroup(groups, kLoopB, kLoopA, u"LoopB"), nullptr);
  }
  void TearDown() override {
    data_.reset();
    ItemDataFixture::TearDown();
  }

  cHipsSettings& Settings() { return data_->settings; }
  void Bind() { BindData(nullptr, &Settings()); }
  // Clears the unnamed binding; one made by BindOther is cleared under its own name.
  void Unbind() { BindData(nullptr, nullptr); }
  // A fields binder that holds no HIPS settings.
  void BindOther() { BindData("other", &data_->product); }
  // The "Product" profile with a "Hips" child holding a copy of the settings.
  void InstallProductProfile() {
    CProfile* const hips = data_->product.AddChild();
    ASSERT_NE(hips, nullptr);
    hips->Name = cWString(u"Hips");
    // The profile gets the settings as they are now. Later edits to Settings() do not reach it,
    // and the lookup by name depends on that difference.
    ASSERT_EQ(hips->Config.Settings.AssignPtr(&Settings(), false), quindle::kOk);
    SetProductProfile(&data_->product);
  }

  template <class Node>
  cNodeValue Run(std::initializer_list<std::optional<cNodeValue>> arguments, bool execute = true) {
    // An argument given as std::nullopt is one without a value. With execute false, most operators
    // here must answer empty, but the two that make new ids answer all the same.
    return RunOperator(&New<Node>, 0, arguments, execute);
  }

  struct Data {
    cHipsSettings settings;
    CProfile product;
  };
  std::optional<Data> data_;
};

cNodeValue Id(tDWORD id) { return cNodeValue(id); }
std::string TextOf(const cNodeValue& value) {
  std::string text;
  value.ToString(text);
  return text;
}

TEST_F(HipsOperatorTest, OnlyTheGroupIdReadersAnswerQueries) {
  // Only Query is called on these temporaries, so null arguments are enough.
  EXPECT_FALSE(cNodeGetHipsNewResID().Query());
  EXPECT_FALSE(cNodeGetHipsNewRuleID().Query());
  EXPECT_FALSE(cNodeGetHipsRuleState(nullptr).Query());
  EXPECT_TRUE(cNodeHipsGroupID(nullptr).Query());
  EXPECT_TRUE(cNodeHipsGetGroupIdByName(nullptr).Query());
  EXPECT_FALSE(cNodeHipsGetRootGroup(nullptr).Query());
  EXPECT_FALSE(cNodeisAppInHipsGroup(nullptr).Query());
}

TEST_F(HipsOperatorTest, NewResourceIdIsOneMoreThanTheLargestInTheOwnRange) {
  Bind();
  struct Case {
    std::vector<tDWORD> top;
    std::vector<tDWORD> nested;  // under the first top-level resource
    tDWORD expected;
  };
  // Ids from 0x40000000 to 0x4FFFFFFF count, at either level and in any order. So 5 and 0x50000000
  // are passed over and the first id of the range comes back, while 0x4FFFFFFF is the last that
  // counts and gives 0x50000000.
  const Case cases[] = {
      {{5, 0x50000000u}, {}, 0x40000000u},
      {{}, {}, 0x40000000u},
      {{0x40000003u, 0x40000010u}, {}, 0x40000011u},
      {{0x40000010u}, {0x40000003u}, 0x40000011u},
      {{0x40000003u}, {0x40000010u}, 0x40000011u},
      {{0x3FFFFFFFu, 0xC0000005u}, {0x4FFFFFFFu}, 0x50000000u},
  };
  for (const Case& c : cases) {
    cResource& root = Settings().Resources;
    root.Children.Clear();
    for (const tDWORD id : c.top) root.Children.Add()->Id = id;
    // Nested ids need at least one top-level resource, so a case with nested ids must fill both
    // lists.
    for (const tDWORD id : c.nested) root.Children[0].Children.Add()->Id = id;
    // Whatever the execute flag.
    for (const bool execute : {true, false}) {
      const cNodeValue result = Run<cNodeGetHipsNewResID>({}, execute);
      EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
      // Narrowed to 32 bits so that the comparison does not depend on how the value widens to 64.
      EXPECT_EQ(static_cast<tDWORD>(result.ToInt64()), c.expected) << std::hex << c.expected;
    }
    // The walk links every resource to its parent.
    if (!c.nested.empty()) {
      // The test never sets Parent itself, so a correct link here can only come from the
      // operator's walk.
      EXPECT_EQ(static_cast<cResource*>(root.Children[0].Children[0].Parent), &root.Children[0]);
    }
  }
  Unbind();
  // Without settings the answer is empty, not the first id, so a caller can tell the two apart.
  EXPECT_EQ(Run<cNodeGetHipsNewResID>({}).GetKind(), cNodeValue::kEmpty);
}

TEST_F(HipsOperatorTest, NewRuleIdIsOneMoreThanTheLargestFromTheOwnBase) {
  Bind();
  struct Case {
    std::vector<tDWORD> ids;
    tDWORD expected;
  };
  // Ids below 0x40000000 do not count: 3 alone gives the base itself, and next to 0x40000007 it
  // changes nothing, whichever comes first.
  const Case cases[] = {
      {{3, 0x40000007u}, 0x40000008u},
      {{0x40000007u, 3}, 0x40000008u},
      {{}, 0x40000000u},
      {{3}, 0x40000000u},
  };
  for (const Case& c : cases) {
    Settings().Rules.Clear();
    for (const tDWORD id : c.ids) Settings().Rules.Add()->RuleId = id;
    for (const bool execute : {true, false}) {
      EXPECT_EQ(static_cast<tDWORD>(Run<cNodeGetHipsNewRuleID>({}, execute).ToInt64()), c.expected);
    }
  }
  Unbind();
  BindOther();
  EXPECT_EQ(Run<cNodeGetHipsNewRuleID>({}).GetKind(), cNodeValue::kEmpty);
}

TEST_F(HipsOperatorTest, RuleStateIsTheRuleListsState) {
  Bind();
  const cNodeValue known = Run<cNodeGetHipsRuleState>({Id(kCanary), cNodeValue(u"1")});
  // The expected state comes from the rule search itself, so the operator has to pass its answer
  // on unchanged. The second id is given as text, to show that "1" is read as the number 1.
  EXPECT_EQ(static_cast<tDWORD>(known.ToInt64()), hips::FindHipsRuleItem(Settings(), kCanary, 1));
  // An application and resource that are both unknown still give a number, 4; empty is kept for a
  // missing argument or a run without execute.
  EXPECT_EQ(Run<cNodeGetHipsRuleState>({Id(0x12345), Id(0x777)}).ToInt64(), 4);
  EXPECT_EQ(Run<cNodeGetHipsRuleState>({Id(kCanary), std::nullopt}).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Run<cNodeGetHipsRuleState>({Id(kCanary), Id(1)}, false).GetKind(), cNodeValue::kEmpty);
}

// The number starts right after the first colon and may be hexadecimal, so "x:0x10" gives 16. In
// "a:b:7" what follows is "b:7", which does not start with a number and gives 0, as does a text
// with no colon.
TEST_F(HipsOperatorTest, GroupIdIsTheNumberAfterTheFirstColon) {
  const std::pair<const char16_t*, std::int64_t> cases[] = {
      {u"Browsers:1234", 1234}, {u"Browsers", 0}, {u"x:0x10", 16}, {u"a:b:7", 0}, {u"group:", 0},
  };
  for (const auto& [text, expected] : cases) {
    const cNodeValue result = Run<cNodeHipsGroupID>({cNodeValue(text)});
    EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
    EXPECT_EQ(result.ToInt64(), expected);
  }
  EXPECT_EQ(Run<cNodeHipsGroupID>({}).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Run<cNodeHipsGroupID>({cNodeValue(u"a:1")}, false).GetKind(), cNodeValue::kEmpty);
}

TEST_F(HipsOperatorTest, GroupByNameLooksAmongTopBitGroupsOfTheProductProfile) {
  // Without the "Product" profile nothing is found and nothing traced.
  Mark();
  EXPECT_EQ(Run<cNodeHipsGetGroupIdByName>({cNodeValue(u"Browsers")}).GetKind(), cNodeValue::kEmpty);
  EXPECT_TRUE(LinesOn(g_QuindleRoot, 300).empty());

  InstallProductProfile();
  EXPECT_EQ(static_cast<tDWORD>(Run<cNodeHipsGetGroupIdByName>({cNodeValue(u"Canary")}).ToInt64()), kCanary);
  // Exact names only; a group whose id has bit 31 clear is not found by name.
  for (const char16_t* name : {u"Low", u"canary", u""}) {
    // Each name gets its own mark, so that only the one line traced by this lookup is compared.
    Mark();
    EXPECT_EQ(Run<cNodeHipsGetGroupIdByName>({cNodeValue(name)}).GetKind(), cNodeValue::kEmpty);
    std::string narrow;
    cWString(name).ToUtf8String(narrow);
    EXPECT_EQ(LinesOn(g_QuindleRoot, 300), std::vector<std::string>{"gui\tcNodeHipsGetGroupIdByName fail for=" + narrow});
  }
  // The item's binding is not consulted.
  Bind();
  // Only the bound settings are renamed. The profile's copy still says "Browsers", so finding that
  // name shows where the operator looks.
  Settings().Groups.Children[0].Name = cWString(u"Renamed");
  EXPECT_EQ(static_cast<tDWORD>(Run<cNodeHipsGetGroupIdByName>({cNodeValue(u"Browsers")}).ToInt64()), kBrowsers);
}

TEST_F(HipsOperatorTest, RootGroupIsTheTopLevelGroupAbove) {
  Bind();
  // From Canary the parent ids lead through Chrome Family to Browsers, whose parent is the root,
  // so Browsers is the answer. From LoopA the walk reaches LoopB, whose parent was already
  // visited, and ends there.
  const std::pair<tDWORD, const char*> cases[] = {
      {kBrowsers, "Browsers"}, {kChromeFamily, "Browsers"}, {kCanary, "Browsers"}, {kLow, "Low"},
      // A cycle of parent ids ends at the group met before.
      {kLoopA, "LoopB"},
  };
  for (const auto& [id, expected] : cases) {
    const cNodeValue result = Run<cNodeHipsGetRootGroup>({Id(id)});
    EXPECT_EQ(result.GetKind(), cNodeValue::kText);
    EXPECT_EQ(TextOf(result), expected);
  }
  EXPECT_EQ(Run<cNodeHipsGetRootGroup>({Id(0x1234)}).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Run<cNodeHipsGetRootGroup>({Id(kCanary)}, false).GetKind(), cNodeValue::kEmpty);

  // A binder without HIPS settings falls back to the "Product" profile; no binder gives nothing.
  InstallProductProfile();
  // The named binding leaves a binder in place that holds no HIPS settings, which is what sends
  // the operator to the profile.
  Unbind();
  BindOther();
  EXPECT_EQ(TextOf(Run<cNodeHipsGetRootGroup>({Id(kCanary)})), "Browsers");
  // With the last binding gone the answer is empty, although the profile is still installed.
  BindData("other", nullptr);
  EXPECT_EQ(Run<cNodeHipsGetRootGroup>({Id(kCanary)}).GetKind(), cNodeValue::kEmpty);
}

TEST_F(HipsOperatorTest, AppInGroupSearchesTheNamesBelowTheTopLevel) {
  Bind();
  struct Case {
    tDWORD id;
    const char16_t* text;
    bool found;
  };
  // The walk goes up from the given group and compares each name without regard to case, stopping
  // before the top-level group. For Canary that means Canary and Chrome Family but not Browsers,
  // and Browsers does not even match its own name.
  const Case cases[] = {
      {kCanary, u"CHROME", true},    // a parent's name, in another case
      {kCanary, u"nary", true},      // its own name
      {kChromeFamily, u"family", true},
      {kCanary, u"Brows", false},    // the top-level group is never searched
      {kBrowsers, u"Browsers", false},
      {kLoopA, u"zzz", false},       // a cycle of parent ids ends
      {kLoopA, u"loopb", true},
      {0x1234, u"a", false},
  };
  for (const Case& c : cases) {
    const cNodeValue result = Run<cNodeisAppInHipsGroup>({Id(c.id), cNodeValue(c.text)});
    // A miss gives an empty value, not 0, so the kind alone tells the two apart.
    EXPECT_EQ(result.GetKind(), c.found ? cNodeValue::kInteger : cNodeValue::kEmpty) << std::hex << c.id;
    if (c.found) {
      EXPECT_EQ(result.ToInt64(), 1);
    }
  }
  EXPECT_EQ(Run<cNodeisAppInHipsGroup>({Id(kCanary), std::nullopt}).GetKind(), cNodeValue::kEmpty);
  EXPECT_EQ(Run<cNodeisAppInHipsGroup>({Id(kCanary), cNodeValue(u"chrome")}, false).GetKind(), cNodeValue::kEmpty);

  // Without a binder the "Product" profile's settings are searched; with one, only the binder's.
  Unbind();
  EXPECT_EQ(Run<cNodeisAppInHipsGroup>({Id(kCanary), cNodeValue(u"chrome")}).GetKind(), cNodeValue::kEmpty);
  InstallProductProfile();
  EXPECT_EQ(Run<cNodeisAppInHipsGroup>({Id(kCanary), cNodeValue(u"chrome")}).ToInt64(), 1);
  // This is the reverse of the root group operator: a binder without HIPS settings blocks the
  // fallback to the profile, and having no binder at all allows it.
  BindOther();
  EXPECT_EQ(Run<cNodeisAppInHipsGroup>({Id(kCanary), cNodeValue(u"chrome")}).GetKind(), cNodeValue::kEmpty);
}

}  // namespace
}  // namespace product::ui::test
