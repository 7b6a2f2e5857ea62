// The web-control access test over the agent's test-access service stand-in.
#include <ui_common/wc_test_access.h>

#include <quindle/web_control_test_access_service.h>
#include <tgbgui/item_props.h>
#include <tgbgui/node_value.h>

#include "dc_service_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kServiceName[] = "WebControlTestAccessService";

// The rules the service reports: value and name (empty: the default rule).
using Applied = std::vector<std::pair<tDWORD, std::u16string>>;

// Plays the service's answer. The context must point to an Applied, as the cast is unchecked.
// Rules are appended without clearing the output, so leftovers of an earlier run would show up in
// the lists compared below.
tERROR FillApplied(const cSerializable* /*input*/, cSerializable* output, void* context) {
  auto& out = *static_cast<cWebControlTestAccessOutput*>(output);
  for (const auto& [value, name] : *static_cast<const Applied*>(context)) {
    cWebControlTestAccessAppliedRule* const rule = out.AppliedRules.Add();
    rule->Applied1 = value;
    rule->RuleName = cWString(name.c_str());
  }
  return quindle::kOk;
}

class WcTestAccessTest : public tgbgui::test::DcServiceFixture {
 protected:
  void SetUp() override {
    DcServiceFixture::SetUp();
    ASSERT_EQ(RootSystem().CreateObjectQuick(&service_, quindle::kIidWebControlTestAccessService, 0, 0), quindle::kOk);
    stub_.services[kServiceName] = service_;
    stub_.serviceResults[kServiceName] = quindle::kOk;
    // The service gets the address of applied_, so a test changes the answer just by assigning the
    // member before it calls Check.
    Service().SetFill(&FillApplied, &applied_);
    ASSERT_TRUE(ornwick::test::AddSection(gui_, "s", "dialog d\n"));
    ornwick::test::SetSectionText(gui_, "", "DefRuleText", "Default rule");
    dialog_ = ornwick::test::Build(gui_, "s");
    ASSERT_NE(dialog_, nullptr);
    dialog_->SetSink(&sink_, false);
    // Maps the default rule to the text key set above, so a rule reported without a name is shown
    // as "Default rule".
    CItemProps props("defRulesNames(Default,DefRuleText)");
    sink_.OnInitProps(&props);
  }
  void TearDown() override {
    // The sink is a member of the fixture, so the dialog has to let go of it first. The null
    // checks cover a SetUp that stopped at a failed assertion.
    if (dialog_ != nullptr) dialog_->SetSink(nullptr, false);
    // The stub forgets the handle before the object behind it is closed.
    stub_.services.erase(kServiceName);
    if (service_ != nullptr) {
      EXPECT_EQ(QlSystemOf(service_)->CloseObject(), quindle::kOk);
    }
    DcServiceFixture::TearDown();
  }

  IQuindleWebControlTestAccessService& Service() {
    // The cast fits because SetUp created the object under this very interface identifier.
    return *reinterpret_cast<IQuindleWebControlTestAccessService*>(service_);
  }
  void Check() {
    cNode* const node = sink_.CreateOperator("check_rule", nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    cNodeValue result;
    // The operator does its check even with the execute flag off; the tests rely on that.
    node->Exec(result, &context_, false);
    node->Destroy();
  }
  // Gives only the rules after the first one, which the sink keeps apart in FirstRule.
  Applied Listed() const {
    Applied listed;
    for (const cWebControlTestAccessAppliedRule& rule : sink_.Output().AppliedRules) {
      listed.emplace_back(rule.Applied1, rule.RuleName.ToStdString());
    }
    return listed;
  }

  hOBJECT service_ = nullptr;
  Applied applied_;
  CItemBase* dialog_ = nullptr;
  CWebCOntrolTestAccess sink_;
};

TEST_F(WcTestAccessTest, FirstAppliedRuleIsShownApartAndTheDefaultRuleNamed) {
  struct Case {
    const char* what;
    Applied applied;
    std::pair<tDWORD, std::u16string> first;
    Applied listed;
  };
  // With three rules, 1 moves to the first place, 2 and 3 stay in the list, and the nameless 3
  // takes the default text. A single rule leaves the list empty.
  const Case cases[] = {
      {"only the default rule", {{7, u""}}, {7, u"Default rule"}, {}},
      {"three rules", {{1, u"a"}, {2, u"b"}, {3, u""}}, {1, u"a"}, {{2, u"b"}, {3, u"Default rule"}}},
  };
  for (const Case& c : cases) {
    applied_ = c.applied;
    // Twice: the second run does not add to the first.
    for (int run = 0; run < 2; ++run) {
      Check();
      EXPECT_EQ(sink_.CheckState(), quindle::kOk) << c.what;
      EXPECT_EQ(sink_.FirstRule().Applied1, c.first.first) << c.what;
      EXPECT_EQ(sink_.FirstRule().RuleName.ToStdString(), c.first.second) << c.what;
      EXPECT_EQ(Listed(), c.listed) << c.what;
    }
  }
}

TEST_F(WcTestAccessTest, TheRulesBeingEditedAreTheOnesTested) {
  cQlWebCtrlSettings settings;
  settings.Rules.Add()->Name = cWString(u"edited");
  // Bound before OnInit, which takes the settings from the dialog, and unbound again before the
  // local object goes. The checks then read the sink's own input.
  dialog_->BindNamedData(nullptr, &settings);
  sink_.OnInit();
  dialog_->BindNamedData(nullptr, nullptr);
  ASSERT_EQ(sink_.Input().Settings.Rules.Count(), 1u);
  EXPECT_EQ(sink_.Input().Settings.Rules[0].Name.ToStdString(), u"edited");
}

TEST_F(WcTestAccessTest, WithoutTheServiceTheOutputIsKeptAndTheFailureTraced) {
  // The first check leaves rule 2 in the list, so the failing one below has something it could
  // wrongly clear.
  applied_ = {{1, u"a"}, {2, u"b"}};
  Check();
  ASSERT_EQ(Listed(), (Applied{{2, u"b"}}));
  stub_.services.erase(kServiceName);
  stub_.serviceResults[kServiceName] = static_cast<tERROR>(0x8000004Cu);
  Check();
  // The state is the sink's own error, not the 0x8000004C that the stub returned.
  EXPECT_EQ(sink_.CheckState(), quindle::kErrUnexpected);
  EXPECT_EQ(Listed(), (Applied{{2, u"b"}}));
  const std::vector<std::string> lines = StubLines(200);
  ASSERT_FALSE(lines.empty());
  // A search from position 0 that finds position 0 means "starts with"; the rest of the line is
  // left open.
  EXPECT_EQ(lines.back().rfind("gui\tGUI::Can't get Web Control Test Access service: ", 0), 0u) << lines.back();
}

}  // namespace
