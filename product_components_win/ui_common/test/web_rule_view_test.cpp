// The web-control rule view's rows (mapped rows, then own rules) and the search operators over a
// test list.
#include <ui_common/find_op_nodes.h>
#include <ui_common/web_rule_view.h>

#include <quindle/exports.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks that the rule view lists its mapped rows ahead of its own, and that the search nodes
// reach their list only when executed. SetUp resolves the root's type-size export into the global
// g_QlTypeSizeFunction once the base fixture is up, and TearDown undoes this in reverse. It clears
// mapped_ first, because a member outlives TearDown and would otherwise be destroyed with the
// function already null and the base fixture torn down.
class WebRuleViewTest : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    QlFunction typeSize = nullptr;
    ASSERT_EQ(g_QuindleRoot->ResolveExport(&typeSize, quindle::kExportKindCore, quindle::kExportTypeSize, 0),
              quindle::kOk);
    g_QlTypeSizeFunction = reinterpret_cast<QlTypeSizeFunction>(typeSize);
  }
  void TearDown() override {
    mapped_.Clear();
    g_QlTypeSizeFunction = nullptr;
    SettingsCatalogueFixture::TearDown();
  }

  // A failed ASSERT returns from this helper alone, so the calling test still goes on after it.
  static void AddRules(cVector<cQlWebCtrlRule>& rules, int count) {
    for (int i = 0; i < count; ++i) ASSERT_NE(rules.Add(), nullptr);
  }
  // Passes the vector's address, so the vector has to outlive the binding; the row test compares
  // addresses and would notice a copy.
  static void Bind(CSerVectorViewMapped<cQlWebCtrlRule>& view, cVector<cQlWebCtrlRule>& rules) {
    cNodeValue value;
    value.SetDataRef(cNodeDataRef{&rules, cQlWebCtrlRule::kSerId, 0});
    ASSERT_TRUE(view.OnSetValue(value));
  }

  cVector<cQlWebCtrlRule> mapped_;
};

TEST_F(WebRuleViewTest, MappedRowsComeFirstThenTheOwnRules) {
  struct Case {
    const char* what;
    int mapped;  // -1: no mapped source
    int own;
  };
  const Case cases[] = {{"no mapped source", -1, 3}, {"two mapped rows", 2, 3}, {"nothing", -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous round's view is already destroyed here, so no bound view sees the vector being
    // emptied.
    mapped_.Clear();
    auto view = std::make_unique<CSerVectorViewMapped<cQlWebCtrlRule>>();
    if (c.mapped >= 0) {
      AddRules(mapped_, c.mapped);
      Bind(*view, mapped_);
    }
    AddRules(view->OwnRules(), c.own);
    // Both -1 and 0 mean no mapped rows. With two mapped and three own rules the count is 5: rows
    // 0 and 1 are the mapped rules, rows 2 to 4 the own rules 0 to 2, and row 5 is null.
    const tDWORD mapped = c.mapped > 0 ? static_cast<tDWORD>(c.mapped) : 0;
    const tDWORD count = mapped + static_cast<tDWORD>(c.own);
    EXPECT_EQ(view->GetItemCount(), count);
    for (tDWORD i = 0; i < mapped; ++i) EXPECT_EQ(view->GetItem(i), &mapped_[i]) << i;
    for (tDWORD i = 0; i < static_cast<tDWORD>(c.own); ++i) {
      EXPECT_EQ(view->GetItem(mapped + i), &view->OwnRules()[i]) << i;
    }
    EXPECT_EQ(view->GetItem(count), nullptr);
  }
}

// A list that records what its search is asked.
struct SearchList {
  void FindData(cNodeValue& value) {
    std::string text;
    calls.push_back("FindData " + value.ToString(text));
  }
  void FindNext(tDWORD forward) { calls.push_back("FindNext " + std::to_string(forward)); }
  std::vector<std::string> calls;
};

using Nodes = product::ui::CFindOpNodes<SearchList>;

TEST_F(WebRuleViewTest, TheSearchOperatorsCallTheListOnlyWhenExecuted) {
  struct Case {
    const char* name;
    bool execute;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"find_data", true, {"FindData needle"}}, {"next_item", true, {"FindNext 1"}}, {"prev_item", true, {"FindNext 0"}},
      {"find_data", false, {}},                 {"next_item", false, {}},             {"prev_item", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.execute ? " executed" : " evaluated"));
    SearchList list;
    cNode* node = Nodes::Create(c.name, &list);
    ASSERT_NE(node, nullptr);
    cNodeValue value("needle");
    // Exec answers true in both modes, so only the recorded calls tell an executed node from an
    // evaluated one.
    EXPECT_TRUE(node->Exec(value, nullptr, c.execute));
    EXPECT_EQ(list.calls, c.calls);
    // No value of its own.
    EXPECT_STREQ(value.GetText(), "needle");
    node->Destroy();
  }
  SearchList list;
  EXPECT_EQ(Nodes::Create("isDefSrc", &list), nullptr);
  EXPECT_EQ(Nodes::Create(nullptr, &list), nullptr);
  // A node without its list, and an unknown step, call nothing.
  Nodes::cNodeFindOperation orphan(&list, nullptr, product::ui::kFindNextItem);
  Nodes::cNodeFindOperation unknown(&list, &list, 3);
  cNodeValue value;
  orphan.Exec(value, nullptr, true);
  unknown.Exec(value, nullptr, true);
  EXPECT_TRUE(list.calls.empty());
}

}  // namespace
