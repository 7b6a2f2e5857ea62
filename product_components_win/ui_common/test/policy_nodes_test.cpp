// Password strength and the computer name operators.
#include <ui_common/policy_nodes.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <pal/test_hooks.h>

#include "misc_nodes_fixture.h"

#include <string>
#include <vector>

namespace product::ui {
namespace {

using tgbgui::test::TestNode;

class PolicyNodesTest : public test::MiscNodesFixture {
 protected:
  template <class Node>
  cNodeValue Run(const cNodeValue& argument, bool execute = true) {
    cNode* args[1] = {new TestNode(argument)};
    Node node(args);
    cNodeValue result("before");
    node.Exec(result, &context_, execute);
    return result;
  }
};

TEST_F(PolicyNodesTest, PasswordNeedsEightUnitsOfThreeGroups) {
  struct Case {
    const char16_t* password;
    bool strong;
    unsigned groups;
  } const cases[] = {
      {u"abcDEF12", true, 3},  {u"abcd1234", false, 2}, {u"aB1!x", false, 0}, {u"abcdefg", false, 0},
      {u"abc 1234", true, 3},  {u"ABCD12!?", true, 3},  {u"abcdefgh", false, 1}, {u"", false, 0},
      {u"aB1!aB1!", true, 3},  {u"a\u00e9\u00e9\u00e9\u00e9\u00e9\u00e91", false, 2},
  };
  for (const Case& c : cases) {
    unsigned groups = 99;
    EXPECT_EQ(MeetsPasswordRequirements(c.password, groups), c.strong) << std::string(c.password, c.password + 0);
    EXPECT_EQ(groups, c.groups);
    const cNodeValue result = Run<cNodeCheckPasswordRequirements>(cNodeValue(c.password));
    EXPECT_EQ(result.GetKind(), cNodeValue::kInteger);
    EXPECT_EQ(result.ToBool(), c.strong);
  }
}

TEST_F(PolicyNodesTest, WeakPasswordTracesSizeAndGroupsNeverTheText) {
  Run<cNodeCheckPasswordRequirements>(cNodeValue(u"aB1!x"));
  Run<cNodeCheckPasswordRequirements>(cNodeValue(u"secretpw"));
  EXPECT_EQ(LinesAt(500), (std::vector<std::string>{"Password don't meet requirements, size = 5 groups count:0",
                                                     "Password don't meet requirements, size = 8 groups count:1"}));
  for (const auto& line : tracer_.Lines()) {
    EXPECT_EQ(line.text.find("aB1!x"), std::string::npos);
    EXPECT_EQ(line.text.find("secretpw"), std::string::npos);
  }
}

TEST_F(PolicyNodesTest, PasswordWithoutArgumentThrowsOnlyWhenEvaluated) {
  cNode* none[1] = {nullptr};
  cNodeCheckPasswordRequirements node(none);
  cNodeValue result("x");
  node.Exec(result, &context_, false);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
  EXPECT_THROW(node.Exec(result, &context_, true), uvo::CheckFailedException);
}

TEST_F(PolicyNodesTest, HostNameComesFromTheDnsNameElseTheShortName) {
  pal::test::ScopedComputerName name("host.example.org");
  cWString read;
  ASSERT_EQ(GetComputerDnsName(read), 0);
  EXPECT_EQ(read.ToStdString(), u"host.example.org");
  {
    pal::test::ScopedHiddenSystemFunction hidden("kernel32", "GetComputerNameExW");
    cWString fallback;
    EXPECT_EQ(GetComputerDnsName(fallback), 0);
    EXPECT_FALSE(fallback.IsEmpty());
  }
  cNodeGetHostName node;
  cNodeValue result;
  node.Exec(result, &context_, false);
  EXPECT_STREQ(result.GetText(), "host.example.org");
}

TEST_F(PolicyNodesTest, HostNameFailureTracesTheCodeAndLeavesEmpty) {
  pal::test::ScopedFailure ex("GetComputerNameExW", 5);
  pal::test::ScopedFailure plain("GetComputerNameW", 5);
  cNodeGetHostName node;
  cNodeValue result("before");
  node.Exec(result, &context_, true);
  EXPECT_EQ(result.GetKind(), cNodeValue::kEmpty);
  const auto lines = LinesAt(300);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("product::ui::cNodeGetHostName::ExecGetHostname() has failed: -", 0), 0u) << lines[0];

  cNodeContext withoutItem;
  cNodeValue untouched("kept");
  node.Exec(untouched, &withoutItem, true);
  EXPECT_STREQ(untouched.GetText(), "kept");
}

}  // namespace
}  // namespace product::ui
