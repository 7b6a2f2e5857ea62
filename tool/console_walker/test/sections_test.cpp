// What the walker reads of the dialog descriptions: fields, lists with their columns, buttons and
// editor, dialogs inside dialogs (a wizard's steps) with paths of their own.
#include "sections.h"

#include <gtest/gtest.h>

namespace walker {
namespace {

// Parses one in-memory description and checks the resulting map, keyed by dialog name. Indentation
// sets the nesting, and each expected path joins the dialog name, the group's ns and the field
// name with dots.
TEST(ParseSections, ReadsFieldsListsAndNestedDialogs) {
  const Dialogs dialogs = ParseSections(
      "# made by the sample\n"
      "[QW_PolicyProtection_QW_PolicyProtection]\n"
      "dialog QW_PolicyProtection - | disabled(PageIsReadOnly)\n"
      "  group Firewall settingsview | ns(Firewall)\n"
      "    edit TaskFlags - | field(TaskFlags)\n"
      "    list NetworkList vector | field(NetworkList)\n"
      "      button Add - | accept editor(Editor.cNetZone)\n"
      "      button Delete\n"
      "      column Id - | field(Id)\n"
      "    check Shown - | var(Shown)\n"
      "  list threats taskunthreat\n"
      "[WizardPagesQW]\n"
      "dialog WizardPagesQW\n"
      "  dialog WizardPagesQW_Password - | disabled(PageIsReadOnly)\n"
      "    group Product settingsview | ns(Product)\n"
      "      check Enabled - | field(PasswordProtection.Enabled)\n"
      "  edit After - | field(After)\n"
      "[texts EventTypes]\n"
      "dialog Nothing = here\n");
  // ASSERT rather than EXPECT, so a missing dialog ends the test before at() throws.
  ASSERT_EQ(dialogs.count("QW_PolicyProtection"), 1u);
  const DialogDescription& page = dialogs.at("QW_PolicyProtection");
  // Shown is bound by var, not field, so it gives no path; the list and its column stay out too.
  EXPECT_EQ(page.fields, std::vector<std::string>{"QW_PolicyProtection.Firewall.TaskFlags"});
  // The threats list names no field and is not counted.
  ASSERT_EQ(page.lists.size(), 1u);
  EXPECT_EQ(page.lists[0].path, "QW_PolicyProtection.Firewall.NetworkList");
  EXPECT_EQ(page.lists[0].columns, std::vector<std::string>{"Id"});
  EXPECT_EQ(page.lists[0].buttons, (std::vector<std::string>{"Add", "Delete"}));
  EXPECT_EQ(page.lists[0].editor, "Editor.cNetZone");
  ASSERT_EQ(dialogs.count("WizardPagesQW_Password"), 1u);
  // Only the last part of PasswordProtection.Enabled enters the path.
  EXPECT_EQ(dialogs.at("WizardPagesQW_Password").fields,
            std::vector<std::string>{"WizardPagesQW_Password.Product.Enabled"});
  ASSERT_EQ(dialogs.count("WizardPagesQW"), 1u);
  // After follows the nested dialog at the outer indentation, so its path starts from
  // WizardPagesQW again.
  EXPECT_EQ(dialogs.at("WizardPagesQW").fields, std::vector<std::string>{"WizardPagesQW.After"});
  // A dialog line under a texts section creates no entry.
  EXPECT_EQ(dialogs.count("Nothing"), 0u);
}

}  // namespace
}  // namespace walker
