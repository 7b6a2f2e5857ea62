// A list of a policy page through the console host, as a GUI test script drives it: the sample
// installation's rows shown, a row added, edited, moved and removed through the automation
// server's list accessors and the list's buttons, the page applied, and exactly that change in the
// stored policy.
#include "console_host_run.h"
#include "profile_adm_fixture.h"
#include "support/scoped_environment.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

namespace plugin::test {
namespace {

// The protection page's HIPS rules as a list bound to their vector, with the buttons its sink
// looks for; "accept" stands for the edit dialog a user closes with OK.
constexpr char kSections[] =
    "[QW_PolicyProtection_QW_PolicyProtection]\n"
    "dialog QW_PolicyProtection\n"
    "  group Hips settingsview | ns(Hips)\n"
    "    list Rules vector | field(Rules)\n"
    "      column RuleId - | field(RuleId)\n"
    "      column AppGroupId - | field(AppGroupId)\n"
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

class ConsoleListsTest : public ProfileAdmTest {
 protected:
  // The sample installation's tree with its rows.
  void StoreSampleTree() {
    CProfileAdm* const product = plugin::sample::BuildSampleProduct();
    ASSERT_NE(product, nullptr);
    StoreTaskProfiles(*product, "Product", profiles_);
    Free(product);
  }

  const uvo::test::TempDirectory temp_;
  const std::string profiles_ = temp_.File("profiles.xml");
};

TEST_F(ConsoleListsTest, RowsAddedEditedMovedAndRemovedThroughAutomationAreStoredExactly) {
  ASSERT_NO_FATAL_FAILURE(StoreSampleTree());
  { std::ofstream(temp_.File("sections")) << kSections; }
  const uvo::test::ScopedEnvironmentVariable sections("ORNWICK_SECTIONS", temp_.File("sections").c_str());
  const std::string seed = temp_.File("seed.json");
  const std::string stored = temp_.File("stored.json");

  const std::string transcript = RunConsoleHost(
      temp_, "task_profiles " + profiles_ +
                 "\n"
                 "init\n"
                 // A new policy, made as the console makes one.
                 "query QNPlugin::IDefaultsProvider D\n"
                 "set_interfaces D\n"
                 "apply_policy D 2\n"
                 "release D\n"
                 "storage_save POLICY_SETTINGS " +
                 seed +
                 "\n"
                 "accessor A\n"
                 "create_configurator A 0 0 null C\n"
                 "set_interfaces C\n"
                 "create_page C 0 P\n"
                 "dispatch_create G ZORIZARERUV.Ndp10Controller\n"
                 "dispatch_get G GetObject R \"\"\n"
                 "dispatch_get R GetItem L QW_PolicyProtection.Hips.Rules\n"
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
                 "release ADD\nrelease UP\nrelease DEL\nrelease L\nrelease R\nrelease G\n"
                 "apply P\n"
                 "storage_save POLICY_SETTINGS " +
                 stored +
                 "\n"
                 "release P\n"
                 "release C\n"
                 "deinit\n");
  for (const char* line : {"C.CreatePage(host window, 0) = P\n", "ROWS.GetCount() = 0x00000000, 3\n",
                           "COLS.GetCount() = 0x00000000, 2\n", "FIRST.Text() = 0x00000000, \"RuleId\"\n",
                           "CELL2.Text() = 0x00000000, \"2\"\n", "CELL2.ValueInteger() = 0x00000000, 2\n",
                           "ROWS.GetItemByIdx(99) = 0x00000000, null\n", "ROWS.GetItemByIdx(-1) = 0x00000000, null\n",
                           "ADD.Click() = 0x00000000\n", "ROWS.GetCount() = 0x00000000, 4\n",
                           "ROW4.Selected() = 0x00000000, true\n", "CELL4.Text() = 0x00000000, \"9\"\n",
                           "CELL3.Text() = 0x00000000, \"9\"\n", "DEL.Click() = 0x00000000\n> dispatch_call ROWS GetCount\nROWS.GetCount() = 0x00000000, 3\n",
                           "TOPCELL.Text() = 0x00000000, \"2\"\n", "P.Apply()"}) {
    EXPECT_NE(transcript.find(line), std::string::npos) << line << transcript;
  }
  EXPECT_EQ(transcript.find("  gui: "), std::string::npos) << transcript;

  // The rules: the first removed, the new one (the class's defaults but its id) before the last.
  EXPECT_EQ(StoredRules(seed), "\"1/1/11 2/2/12 3/3/13\"") << transcript;
  EXPECT_EQ(StoredRules(stored), "\"2/2/12 9/0/0 3/3/13\"") << transcript;
  // Nothing else of the policy changed.
  EXPECT_EQ(AllButRules(stored), AllButRules(seed));
}

}  // namespace
}  // namespace plugin::test
