// A read-only page through the console host on the sample installation: its items answer that
// they are disabled exactly while they refuse edits and clicks, an editor that was open when the
// page became read-only commits nothing, and a description that disables items by a variable no
// sink publishes is named.
#include "console_host_run.h"
#include "console_scripts.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace plugin::test {
namespace {

class ConsoleReadOnlyTest : public ConsoleHostTest {
 protected:
  // The script on the protection page of a new policy stored as before.json, beside a new scan task.
  std::string Run(const std::string& script, int& status) const {
    return RunConsoleHostForStatus(
        temp_, OpenPolicyPage({.task = "ods", .saved = "before.json"}) + script + "release G\ndeinit\n", status,
        temp_.Path());
  }
};

class ConsoleReadOnlyEnableTest : public ConsoleReadOnlyTest {
 protected:
  const uvo::test::ScopedEnvironmentVariable noSections_{"ORNWICK_SECTIONS", nullptr};
};

// Enable before, while and after the page is read-only, for each kind of item (and a list's cell):
// false exactly while the page refuses its edits and clicks.
TEST_F(ConsoleReadOnlyEnableTest, ItemsAnswerDisabledExactlyWhileThePageIsReadOnly) {
  struct Item {
    const char* page;
    const char* path;
    const char* column = nullptr;  // with it, the cell of the list's first row in that column
  };
  const Item items[] = {
      {"P", "QW_PolicyProtection.File_Monitoring.Field16"},
      {"P", "QW_PolicyProtection.status.connectionStatus"},
      {"P", "QW_PolicyProtection.Firewall.NetworkList.Add"},
      {"P", "QW_PolicyProtection.Firewall.NetworkList.Edit"},
      {"P", "QW_PolicyProtection.Firewall.NetworkList.Delete"},
      {"P", kNetworkList, "Id"},
      {"S", "Group_Scan_Objects.settings.Field45"},
  };
  std::string script = "create_configurator A 2 0 ods T\nset_interfaces T\ncreate_page T 0 S\nset_active S\n";
  for (const Item& item : items) {
    const std::string path = item.path;
    const std::string page = item.page;
    const bool cell = item.column != nullptr;
    script += (cell ? ListRows(path) + ListColumn(item.column) +
                          "dispatch_get ROWS GetItemByIdx R0 0\ndispatch_get R0 Cell I IDC\n"
                    : "dispatch_get R GetItem I " + path + " 0 true\n") +
              "dispatch_call I Enable\n" + "set_readonly " + page + " 1\n" + "dispatch_call I Enable\n" +
              "set_readonly " + page + " 0\n" + "dispatch_call I Enable\n" + "release I\n" +
              (cell ? "release R0\nrelease IDC\nrelease COLS\nrelease ROWS\nrelease L\n" : "");
  }
  int status = -1;
  const std::string transcript = Run(script, status);
  EXPECT_EQ(status, 0) << transcript;
  std::size_t at = 0;
  for (const Item& item : items) {
    SCOPED_TRACE(item.path);
    for (const char* answer : {"true", "false", "true"}) {
      const std::string line = std::string("I.Enable() = 0x00000000, ") + answer + "\n";
      at = transcript.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << transcript;
      ++at;
    }
  }
  EXPECT_EQ(transcript.find("ERROR: "), std::string::npos) << transcript;
}

// The page becomes read-only while the editor that Add or Edit opened is running: its OK commits
// nothing, tells the console nothing, and says why; the stored networks stay as they were.
TEST_F(ConsoleReadOnlyEnableTest, AnEditorOpenWhenThePageBecameReadOnlyCommitsNothing) {
  struct Case {
    const char* name;
    const char* button;
  };
  const Case cases[] = {{"Add", "ADD"}, {"Edit", "EDIT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    const std::string transcript = Run(ListRows(kNetworkList) + ListRow(0) + "dispatch_call R0 Select true\n" +
                                           ListButtons(kNetworkList, {"ADD", "EDIT"}) +
                                           "window_log\n"
                                           "modal_begin\n"
                                           "set_readonly P 1\n"
                                           "dispatch_get R GetItem EID Editor.cNetZone.Id 0 true\n"
                                           "dispatch_call EID SetValueInteger 4242\n"
                                           "release EID\n"
                                           "modal_end ok\n"
                                           "dispatch_call " +
                                           std::string(c.button) +
                                           " Click 0\n"
                                           "window_log\n"
                                           "set_readonly P 0\n"
                                           "apply P\n"
                                           "storage_save POLICY_SETTINGS after.json\n",
                                       status);
    EXPECT_EQ(status, 1) << transcript;
    ExpectTranscriptHolds(transcript, {"  gui: edit of \"Editor.cNetZone\" refused: the item is disabled while "
                                       "\"PageIsReadOnly\" is set\n"});
    EXPECT_EQ(transcript.find("RWM_QNQWCON_PPN_PAGE_MODIFIED"), std::string::npos) << transcript;
    ASSERT_EQ(NetworkIds(temp_.File("before.json")), "1,2") << transcript;
    EXPECT_EQ(NetworkIds(temp_.File("after.json")), "1,2") << transcript;
  }
}

// A page whose description disables its items by a variable that no sink publishes is named when
// it is built, and the run fails: such items could never be disabled.
TEST_F(ConsoleReadOnlyTest, ADisablingVariableNoSinkPublishesIsNamed) {
  std::string sections = ReadFile(std::string(PLUGIN_FOLDER) + "/sample/sections");
  const std::string from = "dialog QW_PolicyProtection - | disabled(PageIsReadOnly)";
  const std::size_t at = sections.find(from);
  ASSERT_NE(at, std::string::npos);
  sections.replace(at, from.size(), "dialog QW_PolicyProtection - | disabled(NoSuchVariable)");
  { std::ofstream(temp_.File("sections")) << sections; }
  const uvo::test::ScopedEnvironmentVariable described{"ORNWICK_SECTIONS", temp_.File("sections").c_str()};
  int status = -1;
  const std::string transcript = Run("", status);
  EXPECT_EQ(status, 1) << transcript;
  ExpectTranscriptHolds(transcript, {"  gui: disabled(NoSuchVariable) of \"QW_PolicyProtection\" refused: no sink "
                                     "from the item up publishes the variable\n"});
}

}  // namespace
}  // namespace plugin::test
