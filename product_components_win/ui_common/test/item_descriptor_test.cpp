/*
 * Checks a panel that shows the focused row of a list for editing. The panel finds its list
 * through the dataowner property and works on a copy of the focused row; a change of focus
 * replaces or drops that copy, and OnItemChanged writes it back to the row and refreshes the list.
 * Script operators asked of the panel come from the same list. The fixture plays the GUI library's
 * part, so sinks are bound, initialised and detached by hand.
 */
#include <ui_common/item_descriptor.h>

#include "list_fixture.h"

#include <memory>
#include <string>

namespace product::ui::test {
namespace {

class ItemDescriptorTest : public ListFixture {
 protected:
  // The items point at sinks owned by panels_, so they are detached before the panels are freed
  // and before the base fixture takes the dialog down.
  void TearDown() override {
    for (auto& [item, panel] : panels_) item->SetSink(nullptr, false);
    panels_.clear();
    ListFixture::TearDown();
  }

  // A panel item with the properties built into the list's dialog, its sink bound as the GUI
  // library would.
  CListItemDescr& AddPanel(const std::string& props) {
    // The count of panels makes the section name unique, so a test can build several.
    const std::string name = "panel" + std::to_string(panels_.size());
    const std::string section = "descriptor " + name + " - | " + props + "\n";
    EXPECT_TRUE(ornwick::test::AddSection(gui_, name.c_str(), section.c_str()));
    CItemBase* item = ornwick::test::Build(gui_, name.c_str(), dialog_);
    EXPECT_NE(item, nullptr);
    auto panel = std::make_unique<CListItemDescr>();
    item->SetSink(panel.get(), false);
    // The properties have to be read before OnInit, since dataowner names the list to bind to.
    panel->OnInitProps(item->GetProps());
    panel->OnInit();
    panels_.emplace_back(item, std::move(panel));
    // The panel lives on the heap, so this reference stays valid when panels_ grows.
    return *panels_.back().second;
  }
  // Rows count from 1, so {2} is Row(1), and an empty set means no focus. Selecting alone is not
  // enough: the view is told through the master event.
  void Focus(std::vector<tDWORD> rows) {
    ornwick::test::SelectListRows(list_, std::move(rows));
    view_->OnListMasterEvent(0, 0);
  }
  static std::u16string KeyOf(const cSerializable* row) {
    return row != nullptr ? static_cast<const TestRow*>(row)->key.ToStdString() : u"(none)";
  }

  std::vector<std::pair<CItemBase*, std::unique_ptr<CListItemDescr>>> panels_;
};

TEST_F(ItemDescriptorTest, APanelWithoutAListOfObjectsStaysUnbound) {
  for (const char* props : {"", "dataowner(nothing)", "dataowner(Add)"}) {
    SCOPED_TRACE(props);
    CListItemDescr& panel = AddPanel(props);
    EXPECT_EQ(panel.Owner(), nullptr);
    EXPECT_EQ(panel.Copy(), nullptr);
    EXPECT_EQ(panel.CreateOperator("canAdd", nullptr, nullptr), nullptr);
    EXPECT_EQ(view_->Link(), nullptr);
  }
  AddRow("a");
  Focus({1});
  for (auto& [item, panel] : panels_) EXPECT_EQ(ornwick::test::ShownBy(item).data, nullptr);
}

TEST_F(ItemDescriptorTest, EditsReachTheRowOnlyWhenTheListAsks) {
  AddRow("a");
  AddRow("b");
  CListItemDescr& panel = AddPanel("dataowner(rows)");
  CItemBase* const item = panel.Item();
  ASSERT_EQ(panel.Owner(), view_.get());
  EXPECT_EQ(view_->Link(), &panel);
  EXPECT_NE(ornwick::test::ShownBy(item).descriptor, nullptr);
  EXPECT_NE(item->m_nState & CListItemDescr::kEmptyMark, 0u);

  Focus({1});
  ASSERT_NE(panel.Copy(), nullptr);
  EXPECT_NE(panel.Copy(), Row(0));
  EXPECT_EQ(ornwick::test::ShownBy(item).data, panel.Copy());
  EXPECT_EQ(item->m_nState & CListItemDescr::kEmptyMark, 0u);
  // Zero means that each switching off of the dialog's redraw was matched by switching it on
  // again.
  EXPECT_EQ(ornwick::test::ShownBy(dialog_).redrawOff, 0);
  EXPECT_EQ(KeyOf(panel.Copy()), u"a");

  static_cast<TestRow*>(panel.Copy())->key = "edited";
  EXPECT_EQ(Key(0), u"a");
  panel.OnItemChanged(item);
  EXPECT_EQ(Key(0), u"edited");
  EXPECT_EQ(Key(1), u"b");
  EXPECT_EQ(ornwick::test::ListCallCounts(list_).refreshes, 1u);

  // No focus: empty, text cleared; a new focus brings a fresh copy.
  Focus({});
  EXPECT_EQ(ornwick::test::ShownBy(item).data, nullptr);
  EXPECT_NE(item->m_nState & CListItemDescr::kEmptyMark, 0u);
  EXPECT_EQ(ornwick::test::ShownBy(item).text, "");
  // With no copy to write back, a change must leave the rows alone.
  panel.OnItemChanged(item);
  EXPECT_EQ(Key(0), u"edited");
  Focus({2});
  EXPECT_EQ(KeyOf(panel.Copy()), u"b");
  EXPECT_EQ(ornwick::test::ShownBy(item).data, panel.Copy());
  EXPECT_FALSE(panel.SetInfo(nullptr));
}

TEST_F(ItemDescriptorTest, ScriptNamesAreTheOwnerLists) {
  CListItemDescr& panel = AddPanel("dataowner(rows)");
  cNode* node = panel.CreateOperator("canAdd", nullptr, nullptr);
  ASSERT_NE(node, nullptr);
  node->Destroy();
  EXPECT_EQ(panel.CreateOperator("no such operator", nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace product::ui::test
