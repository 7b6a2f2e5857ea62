// What an editor's OK writes into a list through the console host on the sample installation: the
// console changes the firewall's networks (moves, deletes, adds rows) while the editor of one row
// is open, and the page is applied afterwards. The stored networks hold the edit in the row that
// was edited, wherever it is now, or the commit is refused with its reason and the page keeps what
// the changes made of it; no other row is overwritten or lost.
#include "console_host_run.h"
#include "jq.h"
#include "support/scoped_environment.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <string>

namespace plugin::test {
namespace {

using console::test::Jq;
using console::test::kPlain;

constexpr char kNetworks[] = R"(.DRUMO."5.2.0.0".Firewall.QNPRSS_Val.settings.QNPRSS_Val.NetworkList.QNPRSS_Val)";

// A new policy (networks 1 and 2), its protection page active, the networks' rows, their Id column
// and the list's buttons at hand.
constexpr char kOpening[] =
    "init\n"
    "query QNPlugin::IDefaultsProvider D\nset_interfaces D\napply_policy D 2\nrelease D\n"
    "storage_save POLICY_SETTINGS before.json\n"
    "accessor A\ncreate_configurator A 0 0 null C\nset_interfaces C\n"
    "create_page C 0 P\nset_active P\n"
    "dispatch_create G ZORIZARERUV.Ndp10Controller\n"
    "dispatch_get G GetObject R \"\"\n"
    "dispatch_get R GetItem L QW_PolicyProtection.Firewall.NetworkList 0 true\n"
    "dispatch_get L Children ROWS\n"
    "dispatch_get ROWS GetItemByIdx R0 0\n"
    "dispatch_get ROWS GetItemByIdx R1 1\n"
    "dispatch_get R GetItem ADD QW_PolicyProtection.Firewall.NetworkList.Add 0 true\n"
    "dispatch_get R GetItem EDIT QW_PolicyProtection.Firewall.NetworkList.Edit 0 true\n"
    "dispatch_get R GetItem DEL QW_PolicyProtection.Firewall.NetworkList.Delete 0 true\n"
    "dispatch_get R GetItem UP QW_PolicyProtection.Firewall.NetworkList.MoveUp 0 true\n"
    "dispatch_get R GetItem DOWN QW_PolicyProtection.Firewall.NetworkList.MoveDown 0 true\n";

constexpr char kRefusal[] = "  gui: edit of \"Editor.cNetZone\" refused: the row changed while its editor was open\n";

class ConsoleEditorCommitTest : public ::testing::Test {
 protected:
  std::string Run(const std::string& script, int& status) const {
    return RunConsoleHostForStatus(temp_, kOpening + script + "apply P\nstorage_save POLICY_SETTINGS after.json\n"
                                                             "release G\ndeinit\n",
                                   status, temp_.Path());
  }
  // The networks' ids in order, "1,2".
  std::string Ids(const std::string& file) const {
    const std::string quoted =
        Jq(std::string(kPlain) + "[" + kNetworks + "[] | .Id] | map(tostring) | join(\",\")", temp_.File(file));
    return quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : quoted;
  }

  const uvo::test::TempDirectory temp_;
  const uvo::test::ScopedEnvironmentVariable noSections_{"ORNWICK_SECTIONS", nullptr};
  const uvo::test::ScopedEnvironmentVariable noProfiles_{"QUINDLE_TASK_PROFILES", nullptr};
};

TEST_F(ConsoleEditorCommitTest, TheEditLandsInItsOwnRowOrIsRefused) {
  struct Case {
    const char* name;
    const char* edited;  // the row accessor selected before Edit
    const char* inside;  // what the console does in the editor's run before setting the id
    const char* ids;     // the stored networks' ids afterwards
    bool refused;
  };
  const Case cases[] = {
      {"nothing else", "R0", "", "777,2", false},
      {"the row moved down", "R0", "dispatch_call DOWN Click 0\n", "2,777", false},
      {"the row moved up", "R1", "dispatch_call UP Click 0\n", "777,1", false},
      {"the edited row deleted", "R0", "dispatch_call DEL Click 0\n", "2", true},
      {"another row deleted", "R1", "dispatch_call R0 Select true\ndispatch_call DEL Click 0\n", "777", false},
      // Add opens the editor that is open already: it is cancelled, and the edit goes on.
      {"a row added", "R0", "dispatch_call ADD Click 0\n", "777,2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    const std::string transcript = Run(std::string("dispatch_call ") + c.edited +
                                           " Select true\n"
                                           "modal_begin\n" +
                                           c.inside +
                                           "dispatch_get R GetItem EID Editor.cNetZone.Id 0 true\n"
                                           "dispatch_call EID SetValueInteger 777\n"
                                           "release EID\n"
                                           "modal_end ok\n"
                                           "dispatch_call EDIT Click 0\n",
                                       status);
    ASSERT_EQ(Ids("before.json"), "1,2") << transcript;
    EXPECT_EQ(Ids("after.json"), c.ids) << transcript;
    EXPECT_EQ(status, c.refused ? 1 : 0) << transcript;
    EXPECT_EQ(transcript.find(kRefusal) != std::string::npos, c.refused) << transcript;
    EXPECT_EQ(transcript.find("ERROR: "), std::string::npos) << transcript;
  }
}

}  // namespace
}  // namespace plugin::test
