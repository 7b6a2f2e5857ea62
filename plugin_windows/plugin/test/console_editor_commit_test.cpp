// What an editor's OK writes into a list through the console host on the sample installation: the
// console changes the firewall's networks (moves, deletes, adds rows) while the editor of one row
// is open, and the page is applied afterwards. The stored networks hold the edit in the row that
// was edited, wherever it is now, or the commit is refused with its reason and the page keeps what
// the changes made of it; no other row is overwritten or lost.
#include "console_host_run.h"
#include "console_scripts.h"

#include <gtest/gtest.h>

#include <string>

namespace plugin::test {
namespace {

// A new policy (networks 1 and 2), its protection page active, the networks' rows and the list's
// buttons at hand.
std::string Opening() {
  return OpenPolicyPage({.saved = "before.json"}) + ListRows(kNetworkList) + ListRow(0) + ListRow(1) +
         ListButtons(kNetworkList, {"ADD", "EDIT", "DEL", "UP", "DOWN"});
}

constexpr char kRefusal[] = "  gui: edit of \"Editor.cNetZone\" refused: the row changed while its editor was open\n";
constexpr char kOpenAlready[] =
    "  gui: editor \"Editor.cNetZone\" of \"Add\" refused: it is open already, the edit is cancelled\n";

class ConsoleEditorCommitTest : public SampleConsoleTest {
 protected:
  std::string Run(const std::string& script, int& status) const {
    return RunConsoleHostForStatus(
        temp_, Opening() + script + "apply P\nstorage_save POLICY_SETTINGS after.json\nrelease G\ndeinit\n", status,
        temp_.Path());
  }
};

TEST_F(ConsoleEditorCommitTest, TheEditLandsInItsOwnRowOrIsRefused) {
  struct Case {
    const char* name;
    const char* edited;  // the row accessor selected before Edit
    const char* inside;  // what the console does in the editor's run before setting the id
    const char* ids;     // the stored networks' ids afterwards
    const char* refusal; // the line that says why a step did nothing, if one did
  };
  const Case cases[] = {
      {"nothing else", "R0", "", "777,2", nullptr},
      {"the row moved down", "R0", "dispatch_call DOWN Click 0\n", "2,777", nullptr},
      {"the row moved up", "R1", "dispatch_call UP Click 0\n", "777,1", nullptr},
      {"the edited row deleted", "R0", "dispatch_call DEL Click 0\n", "2", kRefusal},
      {"another row deleted", "R1", "dispatch_call R0 Select true\ndispatch_call DEL Click 0\n", "777", nullptr},
      // Add opens the editor that is open already: it is refused, and the run whose step failed
      // is cancelled, its edit with it.
      {"a row added", "R0", "dispatch_call ADD Click 0\n", "1,2", kOpenAlready},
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
    ASSERT_EQ(NetworkIds(temp_.File("before.json")), "1,2") << transcript;
    EXPECT_EQ(NetworkIds(temp_.File("after.json")), c.ids) << transcript;
    EXPECT_EQ(status, c.refusal != nullptr ? 1 : 0) << transcript;
    EXPECT_EQ(transcript.find(kRefusal) != std::string::npos, c.refusal == kRefusal) << transcript;
    EXPECT_EQ(transcript.find(kOpenAlready) != std::string::npos, c.refusal == kOpenAlready) << transcript;
    EXPECT_EQ(transcript.find("ERROR: "), std::string::npos) << transcript;
  }
}

}  // namespace
}  // namespace plugin::test
