// A list of a policy page through the console host, as a GUI test script drives it: the sample
// installation's rows shown, a row added, edited, moved and removed through the automation
// server's list accessors and the list's buttons, the page applied, and exactly that change in the
// stored policy.
#include "console_host_run.h"
#include "console_scripts.h"
#include "profile_adm_fixture.h"
#include "support/scoped_environment.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace plugin::test {
namespace {

// The protection page's HIPS rules as a list bound to their vector, and its columns.
constexpr char kRulesList[] =
    "[QW_PolicyProtection_QW_PolicyProtection]\n"
    "dialog QW_PolicyProtection\n"
    "  group Hips settingsview | ns(Hips)\n"
    "    list Rules vector | field(Rules)\n"
    "      column RuleId - | field(RuleId)\n"
    "      column AppGroupId - | field(AppGroupId)\n";

// The list with the buttons its sink looks for; "accept" stands for the edit dialog a user closes
// with OK.
const std::string kSections = std::string(kRulesList) +
                              "      button Add - | accept\n"
                              "      button Delete\n"
                              "      button MoveUp\n"
                              "      button MoveDown\n";

// The HIPS rules in a stored policy (its typed containers unwrapped), and the rest of it.
constexpr char kRulesPath[] =
    ".DRUMO.\"5.2.0.0\".QNPRSS_TASKS_POLICY.QNPRSS_Val.hips.QNPRSS_Val.settings.QNPRSS_Val.Rules";

// Each rule as RuleId/AppGroupId/ResourceId, in order.
std::string StoredRules(const std::string& file) {
  return Jq(std::string(kPlain) + "[" + kRulesPath +
                ".QNPRSS_Val[] | \"\\(.RuleId)/\\(.AppGroupId)/\\(.ResourceId)\"] | join(\" \")",
            file);
}

std::string AllButRules(const std::string& file) {
  return Jq(std::string(kPlain) + "del(" + kRulesPath + ")", file);
}

// The same list whose Add and Edit open an editor over the row, as the user adds and edits rows;
// Edit's description closes it with cancel, Add's with OK.
const std::string kEditorSections = std::string(kRulesList) +
                                    "      button Add - | accept editor(Editor.CHipsRuleItem)\n"
                                    "      button Edit - | editor(Editor.CHipsRuleItem)\n"
                                    "[Editor.CHipsRuleItem]\n"
                                    "dialog Editor.CHipsRuleItem - | size(3)\n"
                                    "  edit RuleId - | field(RuleId)\n"
                                    "  edit AppGroupId - | field(AppGroupId)\n"
                                    "  edit ResourceId - | field(ResourceId)\n"
                                    "  button ok\n"
                                    "  button cancel\n";

class ConsoleListsTest : public ProfileAdmTest {
 protected:
  // A new policy stored as `seed_`; the protection page made and the automation root R at hand
  // for `steps`; the page applied and the policy stored as `stored_`.
  std::string PageScript(const std::string& steps) const {
    return "task_profiles " + profiles_ + "\n" + OpenPolicyPage({.saved = seed_, .page = "create_page C 0 P\n"}) +
           steps +
           "release R\nrelease G\n"
           "apply P\n"
           "storage_save POLICY_SETTINGS " +
           stored_ + "\nrelease P\nrelease C\ndeinit\n";
  }

  // The sample installation's tree with its rows.
  void StoreSampleTree() {
    CProfileAdm* const product = plugin::sample::BuildSampleProduct();
    ASSERT_NE(product, nullptr);
    StoreTaskProfiles(*product, "Product", profiles_);
    Free(product);
  }

  // The descriptions the base GUI reads for this test.
  void UseSections(std::string_view text) const { std::ofstream(temp_.File("sections")) << text; }

  // Every line is in the transcript, and the base GUI refused nothing.
  static void ExpectCleanRun(const std::string& transcript, const std::vector<const char*>& lines) {
    ExpectTranscriptHolds(transcript, lines);
    EXPECT_EQ(transcript.find("  gui: "), std::string::npos) << transcript;
  }

  const uvo::test::TempDirectory temp_;
  const std::string profiles_ = temp_.File("profiles.xml");
  const uvo::test::ScopedEnvironmentVariable sections_{"ORNWICK_SECTIONS", temp_.File("sections").c_str()};
  const std::string seed_ = temp_.File("seed.json");
  const std::string stored_ = temp_.File("stored.json");
};

TEST_F(ConsoleListsTest, RowsAddedEditedMovedAndRemovedThroughAutomationAreStoredExactly) {
  ASSERT_NO_FATAL_FAILURE(StoreSampleTree());
  UseSections(kSections);

  const std::string transcript = RunConsoleHost(
      temp_,
      PageScript("dispatch_get R GetItem L QW_PolicyProtection.Hips.Rules\n"
                 // The sample's rows and the columns.
                 "dispatch_get L Children ROWS\n"
                 "dispatch_call ROWS GetCount\n"
                 "dispatch_get L GetItem COLS \"cols\"\n"
                 "dispatch_call COLS GetCount\n"
                 "dispatch_get COLS GetItemByIdx FIRST 0\n"
                 "dispatch_call FIRST Text\n"
                 "dispatch_get COLS GetItem ID \"RuleId\"\n"
                 "dispatch_get ROWS GetItemByIdx ROW2 1\n"
                 "dispatch_get ROW2 Cell CELL2 ID\n"
                 "dispatch_call CELL2 Text\n"
                 "dispatch_call CELL2 ValueInteger\n"
                 // A row index past the rows gives no row.
                 "dispatch_get ROWS GetItemByIdx NONE 99\n"
                 "dispatch_get ROWS GetItemByIdx NONE -1\n"
                 // Added at the end and selected; its rule id edited.
                 "dispatch_get R GetItem ADD QW_PolicyProtection.Hips.Rules.Add\n"
                 "dispatch_call ADD Click\n"
                 "dispatch_call ROWS GetCount\n"
                 "dispatch_get ROWS GetItemByIdx ROW4 3\n"
                 "dispatch_call ROW4 Selected\n"
                 "dispatch_get ROW4 Cell CELL4 ID\n"
                 "dispatch_call CELL4 SetValueInteger 9\n"
                 "dispatch_call CELL4 Text\n"
                 // Moved up one place: the third row is now the new one.
                 "dispatch_get R GetItem UP QW_PolicyProtection.Hips.Rules.MoveUp\n"
                 "dispatch_call UP Click\n"
                 "dispatch_get ROWS GetItemByIdx ROW3 2\n"
                 "dispatch_get ROW3 Cell CELL3 ID\n"
                 "dispatch_call CELL3 Text\n"
                 // The first row removed.
                 "dispatch_get ROWS GetItemByIdx ROW1 0\n"
                 "dispatch_call ROW1 Select true\n"
                 "dispatch_get R GetItem DEL QW_PolicyProtection.Hips.Rules.Delete\n"
                 "dispatch_call DEL Click\n"
                 "dispatch_call ROWS GetCount\n"
                 "dispatch_get ROWS GetItemByIdx TOP 0\n"
                 "dispatch_get TOP Cell TOPCELL ID\n"
                 "dispatch_call TOPCELL Text\n"
                 "release TOPCELL\nrelease TOP\nrelease CELL3\nrelease ROW3\nrelease CELL4\nrelease ROW4\n"
                 "release CELL2\nrelease ROW2\nrelease ROW1\nrelease FIRST\nrelease ID\nrelease COLS\nrelease ROWS\n"
                 "release ADD\nrelease UP\nrelease DEL\nrelease L\n"));
  ExpectCleanRun(transcript, {"C.CreatePage(host window, 0) = P\n", "ROWS.GetCount() = 0x00000000, 3\n",
                           "COLS.GetCount() = 0x00000000, 2\n", "FIRST.Text() = 0x00000000, \"RuleId\"\n",
                           "CELL2.Text() = 0x00000000, \"2\"\n", "CELL2.ValueInteger() = 0x00000000, 2\n",
                           "ROWS.GetItemByIdx(99) = 0x00000000, null\n", "ROWS.GetItemByIdx(-1) = 0x00000000, null\n",
                           "ADD.Click() = 0x00000000\n", "ROWS.GetCount() = 0x00000000, 4\n",
                           "ROW4.Selected() = 0x00000000, true\n", "CELL4.Text() = 0x00000000, \"9\"\n",
                           "CELL3.Text() = 0x00000000, \"9\"\n", "DEL.Click() = 0x00000000\n> dispatch_call ROWS GetCount\nROWS.GetCount() = 0x00000000, 3\n",
                           "TOPCELL.Text() = 0x00000000, \"2\"\n", "P.Apply()"});

  // The rules: the first removed, the new one (the class's defaults but its id) before the last.
  EXPECT_EQ(StoredRules(seed_), "\"1/1/11 2/2/12 3/3/13\"") << transcript;
  EXPECT_EQ(StoredRules(stored_), "\"2/2/12 9/0/0 3/3/13\"") << transcript;
  // Nothing else of the policy changed.
  EXPECT_EQ(AllButRules(stored_), AllButRules(seed_));
}


// Rows added and edited through the list's editor as a user does: the fields set in the editor,
// found by its identifier, reach the stored policy on OK; a cancelled editor changes nothing.
TEST_F(ConsoleListsTest, RowsAddedAndEditedThroughTheEditorAreStoredExactly) {
  ASSERT_NO_FATAL_FAILURE(StoreSampleTree());
  UseSections(kEditorSections);

  const std::string transcript = RunConsoleHost(
      temp_, PageScript("dispatch_get R GetItem ADD QW_PolicyProtection.Hips.Rules.Add\n"
                        "modal_begin\n"
                        "dispatch_get R GetItem ID Editor.CHipsRuleItem.RuleId\n"
                        "dispatch_call ID SetValueInteger 9\n"
                        "dispatch_get R GetItem GROUP Editor.CHipsRuleItem.AppGroupId\n"
                        "dispatch_call GROUP SetValueInteger 4\n"
                        "release GROUP\nrelease ID\n"
                        "modal_end ok\n"
                        "dispatch_call ADD Click\n"
                        // The second row edited: the editor shows its values.
                        "dispatch_get R GetItem L QW_PolicyProtection.Hips.Rules\n"
                        "dispatch_get L Children ROWS\n"
                        "dispatch_get ROWS GetItemByIdx ROW2 1\n"
                        "dispatch_call ROW2 Select true\n"
                        "dispatch_get R GetItem EDIT QW_PolicyProtection.Hips.Rules.Edit\n"
                        "modal_begin\n"
                        "dispatch_get R GetItem GROUP Editor.CHipsRuleItem.AppGroupId\n"
                        "dispatch_call GROUP ValueInteger\n"
                        "dispatch_call GROUP SetValueInteger 7\n"
                        "release GROUP\n"
                        "modal_end ok\n"
                        "dispatch_call EDIT Click\n"
                        // Edited again, cancelled.
                        "modal_begin\n"
                        "dispatch_get R GetItem RESOURCE Editor.CHipsRuleItem.ResourceId\n"
                        "dispatch_call RESOURCE SetValueInteger 99\n"
                        "release RESOURCE\n"
                        "modal_end cancel\n"
                        "dispatch_call EDIT Click\n"
                        "dispatch_call ROWS GetCount\n"
                        "release ROW2\nrelease ROWS\nrelease L\nrelease EDIT\nrelease ADD\n"));
  ExpectCleanRun(transcript, {"  queued 6 lines for the next modal run, which closes with OK\n",
                           "  modal run of \"Editor.CHipsRuleItem\": 6 queued lines\n",
                           "ID.SetValueInteger(9) = 0x00000000\n",
                           "  modal run of \"Editor.CHipsRuleItem\" closes with OK\nADD.Click() = 0x00000000\n",
                           "GROUP.ValueInteger() = 0x00000000, 2\n",
                           "  modal run of \"Editor.CHipsRuleItem\" closes with cancel\nEDIT.Click() = 0x00000000\n",
                           "ROWS.GetCount() = 0x00000000, 4\n"});

  EXPECT_EQ(StoredRules(seed_), "\"1/1/11 2/2/12 3/3/13\"") << transcript;
  EXPECT_EQ(StoredRules(stored_), "\"1/1/11 2/7/12 3/3/13 9/4/0\"") << transcript;
  EXPECT_EQ(AllButRules(stored_), AllButRules(seed_));
}

// An editor's own list adds rows through an editor of their class, opened inside the first: the
// block queued inside the first run is the nested run's, before one queued earlier for a later run.
TEST_F(ConsoleListsTest, AnEditorsListAddsRowsThroughAnEditorOpenedInsideIt) {
  ASSERT_NO_FATAL_FAILURE(StoreSampleTree());
  UseSections("[QW_PolicyProtection_QW_PolicyProtection]\n"
              "dialog QW_PolicyProtection\n"
              "  group Hips settingsview | ns(Hips)\n"
              "    list Children vector | field(Groups.Children)\n"
              "      column Id - | field(Id)\n"
              "      button Add - | accept editor(Editor.cApplication)\n"
              "[Editor.cApplication]\n"
              "dialog Editor.cApplication - | size(3)\n"
              "  edit Id - | field(Id)\n"
              "  list ChainGroups vector | field(ChainGroups)\n"
              "    column First - | field(First)\n"
              "    button Add - | accept editor(Editor.cApplicationChainGroup)\n"
              "[Editor.cApplicationChainGroup]\n"
              "dialog Editor.cApplicationChainGroup\n"
              "  edit First - | field(First)\n");
  const std::string transcript = RunConsoleHost(
      temp_, PageScript("dispatch_get R GetItem ADD QW_PolicyProtection.Hips.Children.Add\n"
                        "modal_begin\n"
                        "dispatch_get R GetItem ID Editor.cApplication.Id\n"
                        "dispatch_call ID SetValueInteger 41\n"
                        "dispatch_get R GetItem CHAINADD Editor.cApplication.ChainGroups.Add\n"
                        "modal_begin\n"
                        "dispatch_get R GetItem FIRST Editor.cApplicationChainGroup.First\n"
                        "dispatch_call FIRST SetValueInteger 5\n"
                        "release FIRST\n"
                        "modal_end ok\n"
                        "dispatch_call CHAINADD Click\n"
                        "release CHAINADD\nrelease ID\n"
                        "modal_end ok\n"
                        "modal_begin\n"
                        "dispatch_get R GetItem ID Editor.cApplication.Id\n"
                        "dispatch_call ID SetValueInteger 42\n"
                        "release ID\n"
                        "modal_end ok\n"
                        "dispatch_call ADD Click\n"
                        "dispatch_call ADD Click\n"
                        "release ADD\n"));
  ExpectCleanRun(transcript, {"  modal run of \"Editor.cApplicationChainGroup\" closes with OK\n"
                              "CHAINADD.Click() = 0x00000000\n"});
  const std::string groups = std::string(kRulesPath).substr(0, std::string(kRulesPath).rfind(".Rules")) +
                             ".Groups.QNPRSS_Val.Children.QNPRSS_Val";
  const auto children = [&](const std::string& file) {
    return Jq(std::string(kPlain) + "[" + groups + "[] | \"\\(.Id):\\([.ChainGroups[] | .First] | join(\",\"))\"] | join(\" \")",
              file);
  };
  EXPECT_EQ(children(seed_), "\"\"") << transcript;
  EXPECT_EQ(children(stored_), "\"41:5 42:\"") << transcript;
  EXPECT_EQ(Jq(std::string(kPlain) + "del(" + groups + ")", stored_), Jq(std::string(kPlain) + "del(" + groups + ")", seed_));
}

// A queued line that fails fails the run and closes the editor with cancel; with nothing queued the
// editor closes as its button's description says (Add: OK, Edit: cancel); an editor the
// descriptions lack fails the run as a page without description does.
TEST_F(ConsoleListsTest, AnEditorClosesWithCancelWhenALineFailsAndAsDescribedWhenNothingIsQueued) {
  ASSERT_NO_FATAL_FAILURE(StoreSampleTree());
  const std::string withoutEditor = kEditorSections.substr(0, kEditorSections.find("[Editor.CHipsRuleItem]"));
  struct Case {
    const char* name;
    std::string sections;
    const char* steps;
    int status;
    const char* rules;  // stored
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {"a queued line fails", kEditorSections,
       "dispatch_get R GetItem ADD QW_PolicyProtection.Hips.Rules.Add\n"
       "modal_begin\n"
       "dispatch_get R GetItem ID Editor.CHipsRuleItem.RuleId\n"
       "dispatch_call ID SetValueInteger 9\n"
       "dispatch_call ID SetValueString \"twelve\"\n"
       "release ID\n"
       "modal_end ok\n"
       "dispatch_call ADD Click\n"
       "release ADD\n",
       1,
       "\"1/1/11 2/2/12 3/3/13\"",
       {"  gui: edit of \"RuleId\" refused: ",
        "  modal run of \"Editor.CHipsRuleItem\" closes with cancel: a queued line failed\nADD.Click() = 0x00000000\n"}},
      {"nothing queued", kEditorSections,
       "dispatch_get R GetItem ADD QW_PolicyProtection.Hips.Rules.Add\n"
       "dispatch_call ADD Click\n"
       "dispatch_get R GetItem EDIT QW_PolicyProtection.Hips.Rules.Edit\n"
       "dispatch_call EDIT Click\n"
       "release EDIT\nrelease ADD\n",
       0,
       "\"1/1/11 2/2/12 3/3/13 0/0/0\"",
       {"  modal run of \"Editor.CHipsRuleItem\": nothing queued, closes with OK as its description says\n"
        "ADD.Click() = 0x00000000\n",
        "  modal run of \"Editor.CHipsRuleItem\": nothing queued, closes with cancel as its description says\n"
        "EDIT.Click() = 0x00000000\n"}},
      {"no such editor", withoutEditor,
       "dispatch_get R GetItem ADD QW_PolicyProtection.Hips.Rules.Add\n"
       "dispatch_call ADD Click\n"
       "release ADD\n",
       1,
       "\"1/1/11 2/2/12 3/3/13\"",
       {"ADD.Click() = 0x00000000\n  gui: editor \"Editor.CHipsRuleItem\" of \"Add\" refused: there is no such section\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseSections(c.sections);
    int status = -1;
    const std::string transcript = RunConsoleHostForStatus(temp_, PageScript(c.steps), status);
    EXPECT_EQ(status, c.status) << transcript;
    ExpectTranscriptHolds(transcript, c.lines);
    EXPECT_EQ(StoredRules(stored_), c.rules) << transcript;
    EXPECT_EQ(AllButRules(stored_), AllButRules(seed_));
  }
}

}  // namespace
}  // namespace plugin::test
