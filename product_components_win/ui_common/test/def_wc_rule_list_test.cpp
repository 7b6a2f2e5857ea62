// The web-control rule list: the default row after the rules, and the search over the list.
#include <ui_common/def_wc_rule_list.h>

#include <ornwick/test_api.h>
#include <tgbgui/item_props.h>
#include <tgbgui/node_value.h>

#include "bound_field.h"
#include "list_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace product::ui {
namespace {

// The settings sit in an optional so that TearDown can destroy them at a chosen point: after the
// sink that refers to them and before the base fixture goes.
class DefWcRuleListTest : public test::ListDialogFixture {
 protected:
  void SetUp() override {
    ListDialogFixture::SetUp();
    settings_.emplace();
    // The values 7, 8 and 3 all differ, so a check shows which rule or default a value came from.
    settings_->Rules.Add()->RuleValue = 7;
    settings_->Rules.Add()->RuleValue = 8;
    settings_->DefaultRuleValue = 3;
    // The value set in Open covers the rules alone, so this named binding is how the list reaches
    // DefaultRuleValue.
    dialog_->BindNamedData("settings", &*settings_);
  }
  void TearDown() override {
    if (list_ != nullptr) list_->SetSink(nullptr, false);
    sink_.reset();
    settings_.reset();
    ListDialogFixture::TearDown();
  }
  // Brings the list to life in the order properties, init, type, value. The rows are reloaded last
  // so that list_ counts the default row too. The returned reference is good until the next Open
  // or TearDown.
  CDefWcRuleList& Open(const char* props) {
    sink_ = std::make_unique<CDefWcRuleList>();
    list_->SetSink(sink_.get(), false);
    CItemProps bag(props);
    sink_->OnInitProps(&bag);
    sink_->OnInit();
    EXPECT_TRUE(sink_->OnSetType(cQlWebCtrlRule::kSerId));
    cNodeValue value;
    value.SetDataRef(cNodeDataRef{&settings_->Rules, cQlWebCtrlRule::kSerId, 0});
    EXPECT_TRUE(sink_->OnSetValue(value));
    list_->ReloadRows();
    return *sink_;
  }
  // The operator of that name executed once.
  void Run(const char* name) {
    // The sink creates the operator node and the caller destroys it after running it. Null means
    // that the sink has no operator of that name.
    cNode* node = sink_->CreateOperator(name, nullptr, nullptr);
    ASSERT_NE(node, nullptr) << name;
    cNodeValue value;
    node->Exec(value, nullptr, true);
    node->Destroy();
  }
  // Row numbers start at 1, so 0 can stand for no focused row.
  tDWORD FocusedNumber() {
    CListRow row;
    return list_->GetFocusedRow(&row) ? row.number : 0;
  }

  std::unique_ptr<CDefWcRuleList> sink_;
  std::optional<cQlWebCtrlSettings> settings_;
};

TEST_F(DefWcRuleListTest, TheDefaultRowFollowsTheRulesAndMirrorsTheDefaultAction) {
  // The four words form two pairs, and the row shows the second word of the first pair.
  CDefWcRuleList& list = Open("defRulesNames(first, Default rule, second, other)");
  // Two rules plus the default row make three, with the default row at index 2 and list row number
  // 3.
  ASSERT_EQ(list.GetItemCount(), 3u);
  auto* shown = static_cast<cQlWebCtrlRule*>(list.GetItem(2));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->RuleValue, 3u);
  EXPECT_EQ(shown->Name.ToStdString(), u"Default rule");
  // Rules are handed out in place and not copied, so an edit of such a row changes the settings
  // directly.
  EXPECT_EQ(static_cast<cQlWebCtrlRule*>(list.GetItem(0)), &settings_->Rules[0]);
  // Only the rules can be operated on; the default row is read-only.
  CListRow rule{list_->GetRootRowNode(), 2};
  CListRow defaultRow{list_->GetRootRowNode(), 3};
  EXPECT_TRUE(list.CanOperateItem(rule, kListOpEdit));
  EXPECT_FALSE(list.CanOperateItem(defaultRow, kListOpEdit));

  // A change of the default row in place reaches the settings' default action only.
  list_->m_nState |= 1;
  // This changes the list's own default row. The settings still hold 3 until OnChangingData runs
  // with that row selected and carries the 5 over.
  shown->RuleValue = 5;
  list_->SelectRow(&defaultRow);
  EXPECT_TRUE(list.OnChangingData(list_));
  EXPECT_EQ(settings_->DefaultRuleValue, 5u);
  EXPECT_EQ(settings_->Rules[0].RuleValue, 7u);
  EXPECT_EQ(settings_->Rules[1].RuleValue, 8u);
  settings_->Rules[1].RuleValue = 9;
  // With a rule row selected, the same call must leave the default action at 5.
  list_->SelectRow(&rule);
  EXPECT_TRUE(list.OnChangingData(list_));
  EXPECT_EQ(settings_->DefaultRuleValue, 5u);
}

TEST_F(DefWcRuleListTest, NoPairsGiveAnUnnamedDefaultRule) {
  CDefWcRuleList& list = Open("defRulesNames()");
  EXPECT_TRUE(list.DefaultRuleNames().empty());
  // The default row exists even without names; it is just shown without one.
  auto* shown = static_cast<cQlWebCtrlRule*>(list.GetItem(2));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->Name.IsEmpty());
}

TEST_F(DefWcRuleListTest, StepsThroughTheHitsBothWays) {
  CDefWcRuleList& list = Open("");
  CRowNode* const root = list_->GetRootRowNode();
  // The search text is still empty, so a search is refused as a bad argument. Stepping has no hits
  // to move through and gives a different error.
  EXPECT_EQ(list.FindData(), quindle::kErrInvalidArgument);
  EXPECT_EQ(list.StepFind(true), quindle::kErrUnexpected);
  EXPECT_EQ(list.FindSize(), 0u);

  // The hits are laid down in advance, so the test covers how the sink uses them and not how the
  // list matches text.
  ornwick::test::SetFindHits(list_, {CListRow{root, 1}, CListRow{root, 2}, CListRow{root, 3}});
  list.ColumnId() = cWString(u"name");
  list.FindValue() = cWString(u"rule");
  Run("find_data");
  // The recorded request shows that column and text are passed on unchanged and that the search
  // starts from row 0.
  const ornwick::test::ListFind asked = ornwick::test::LastFind(list_);
  EXPECT_TRUE(asked.asked);
  EXPECT_EQ(asked.start, 0u);
  EXPECT_EQ(asked.column, u"name");
  EXPECT_EQ(asked.value, u"rule");
  EXPECT_EQ(list.FindSize(), 3u);
  EXPECT_EQ(FocusedNumber(), 1u);

  std::vector<tDWORD> seen;
  for (int i = 0; i < 3; ++i) {
    Run("next_item");
    seen.push_back(FocusedNumber());
  }
  // The search has focused row 1, so three steps visit 2 and 3 and wrap round to 1.
  EXPECT_EQ(seen, (std::vector<tDWORD>{2, 3, 1}));
  // CurrentFindSize is the zero-based position of the current hit: 0 on the first, and 2 once
  // stepping back wraps to the third.
  EXPECT_EQ(list.CurrentFindSize(), 0u);
  Run("prev_item");
  EXPECT_EQ(FocusedNumber(), 3u);
  EXPECT_EQ(list.CurrentFindSize(), 2u);
}

TEST_F(DefWcRuleListTest, ADataChangeEndsTheSearchButKeepsTheColumn) {
  CDefWcRuleList& list = Open("");
  EXPECT_EQ(list.ColumnId().ToStdString(), u"All");
  CRowNode* const root = list_->GetRootRowNode();
  ornwick::test::SetFindHits(list_, {CListRow{root, 1}, CListRow{root, 2}});
  list.ColumnId() = cWString(u"name");
  list.FindValue() = cWString(u"x");
  ASSERT_EQ(list.FindData(), quindle::kOk);

  // A row changing in place keeps the hits.
  list_->m_nState |= 1;
  EXPECT_TRUE(list.OnChangingData(list_));
  EXPECT_EQ(list.FindSize(), 2u);
  // With the bit cleared, the call means that the data itself changed. Hits and search text are
  // dropped because the old row numbers may no longer fit, while the chosen column stays.
  list_->m_nState &= ~1u;
  EXPECT_TRUE(list.OnChangingData(list_));
  EXPECT_EQ(list.FindSize(), 0u);
  EXPECT_TRUE(list.Hits().empty());
  EXPECT_TRUE(list.FindValue().IsEmpty());
  EXPECT_EQ(list.ColumnId().ToStdString(), u"name");
  // Stepping now fails as it does before a first search.
  EXPECT_EQ(list.StepFind(false), quindle::kErrUnexpected);
}

TEST_F(DefWcRuleListTest, TheSearchStateIsBoundByName) {
  CDefWcRuleList& list = Open("");
  // Each binding must lead to the sink's own field, so that bound controls follow the search
  // without further calls.
  EXPECT_TRUE(tgbgui::test::BindsField(list.GetBinding("FindSize", 0, 0), list.FindSize()));
  EXPECT_TRUE(tgbgui::test::BindsField(list.GetBinding("CurrentFindSize", 0, 0), list.CurrentFindSize()));
  EXPECT_TRUE(tgbgui::test::BindsField(list.GetBinding("ColumnId", 0, 0), list.ColumnId()));
  EXPECT_TRUE(tgbgui::test::BindsField(list.GetBinding("FindValue", 0, 0), list.FindValue()));
  EXPECT_EQ(sink_->GetBinding("Other", 0, 0), nullptr);
}

}  // namespace
}  // namespace product::ui
