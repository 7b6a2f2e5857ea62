// The deep search for an item by name and type: depth first in the order of the children, never
// the item itself.
#include <tgbgui/find_child_item.h>

#include <ornwick/items.h>
#include <ornwick/test_api.h>

#include "gui_root_fixture.h"

#include <gtest/gtest.h>

namespace {

using FindChildItemTest = tgbgui::test::GuiRootFixture;

TEST_F(FindChildItemTest, FirstMatchDepthFirstBelowTheItem) {
  ASSERT_TRUE(ornwick::test::AddSection(gui_, "Page",
                                        "dialog Value\n"
                                        "  group first\n"
                                        "    group nested\n"
                                        "      edit Value\n"
                                        "    progress Progress\n"
                                        "  edit Value\n"
                                        "  progress Value\n"));
  CItemBase* const page = ornwick::test::Build(gui_, "Page");
  ASSERT_NE(page, nullptr);
  CItemBase* const first = page->GetChild(0);
  ASSERT_NE(first, nullptr);
  CItemBase* const deepValue = first->GetChild(0)->GetChild(0);
  const struct {
    const char* name;
    const char* type;
    CItemBase* found;
  } kCases[] = {
      {"Value", nullptr, deepValue},         // the first child's subtree comes before the second child
      {"Value", "edit", deepValue},
      {"Value", "progress", page->GetChild(2)},
      {"Progress", "progress", first->GetChild(1)},
      {"Progress", "edit", nullptr},
      {"nested", nullptr, first->GetChild(0)},
      {"missing", nullptr, nullptr},
      {"Value", "dialog", nullptr},  // the page itself is not a candidate
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + "/" + (c.type != nullptr ? c.type : "any"));
    EXPECT_EQ(FindChildItem(page, c.name, c.type), c.found);
  }
  EXPECT_EQ(FindChildItem(nullptr, "Value"), nullptr);
  EXPECT_EQ(FindChildItem(page, nullptr), nullptr);
}

}  // namespace
