// What a console hears of its pages and what it tells them, through the console host on the sample
// installation as a GUI test script drives the pages: the page-modified message after every kind of
// edit, the page's window and its read-only message, and the fields an item reads back.
#include "console_host_run.h"
#include "console_scripts.h"
#include "profile_adm_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace plugin::test {
namespace {

// What the host window logged at each `window_log` of the transcript, in order.
std::vector<std::string> WindowLogs(const std::string& transcript) {
  std::vector<std::string> logs;
  constexpr std::string_view kCommand = "> window_log\n";
  for (std::size_t at = transcript.find(kCommand); at != std::string::npos; at = transcript.find(kCommand, at)) {
    at += kCommand.size();
    const std::size_t next = transcript.find("\n> ", at - 1);
    logs.push_back(transcript.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at));
  }
  return logs;
}

// How many lines of the transcript start with the text.
std::size_t LinesStartingWith(const std::string& transcript, std::string_view start) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < transcript.size();) {
    if (transcript.compare(at, start.size(), start) == 0) ++count;
    const std::size_t end = transcript.find('\n', at);
    at = end == std::string::npos ? transcript.size() : end + 1;
  }
  return count;
}

class ConsolePageMessagesTest : public SampleConsoleTest {
 protected:
  // The host's transcript of the script and its exit status, after a new policy and a new scan task
  // made by the defaults provider, the policy's configurator and the automation server's
  // controller.
  std::string Run(const std::string& script, int& status) const {
    return RunConsoleHostForStatus(
        temp_, "init\n" + NewPolicy("ods") + Configurator() + kController + script + "release G\ndeinit\n", status);
  }
};

constexpr char kModified[] =
    "  window RWM_PPN_PAGE_SET_WIZBUTTON 3 0\n"
    "  window RWM_QNQWCON_PPN_PAGE_MODIFIED 0 0\n";

// Each edit the page takes (a field, a list's cell, a row added, moved, edited in its editor or
// removed) tells the console once, in the page's order: the wizard's buttons, then the page-modified
// message; an edit the GUI refuses tells it nothing.
TEST_F(ConsolePageMessagesTest, EveryEditThePageTakesTellsTheConsoleThePageChanged) {
  struct Case {
    const char* name;
    const char* steps;  // ending with the edit
    const char* heard;
  };
  const Case cases[] = {
      {"a number",
       "dispatch_get R GetItem F QW_PolicyProtection.File_Monitoring.Field16 0 true\n"
       "dispatch_call F SetValueInteger 5\n",
       kModified},
      {"a text",
       "dispatch_get R GetItem T QW_PolicyProtection.File_Monitoring.Field37 0 true\n"
       "dispatch_call T SetValueString \"C:\\\\Data\\\\*.tmp\"\n",
       kModified},
      // The editor that Add opens closes with OK, nothing queued.
      {"a list row added",
       "dispatch_get R GetItem ADD QW_PolicyProtection.Firewall.NetworkList.Add 0 true\n"
       "dispatch_call ADD Click 0\n",
       kModified},
      {"a list cell edited",
       "dispatch_get R GetItem L QW_PolicyProtection.Firewall.NetworkList 0 true\n"
       "dispatch_get L GetItem H \"cols\"\n"
       "dispatch_get H GetItem X \"Flags\"\n"
       "dispatch_get L Children I\n"
       "dispatch_get I GetItemByIdx W 0\n"
       "dispatch_get W Cell Y X\n"
       "dispatch_call Y SetValueInteger 1\n",
       kModified},
      {"a list row moved",
       "dispatch_get I GetItemByIdx SECOND 1\n"
       "dispatch_call SECOND Select true\n"
       "dispatch_get R GetItem UP QW_PolicyProtection.Firewall.NetworkList.MoveUp 0 true\n"
       "dispatch_call UP Click 0\n",
       kModified},
      {"a list row edited in its editor",
       "dispatch_get R GetItem E QW_PolicyProtection.Firewall.NetworkList.Edit 0 true\n"
       "modal_begin\n"
       "dispatch_get R GetItem V Editor.cNetZone.Options 0 true\n"
       "dispatch_call V SetValueInteger 3\n"
       "release V\n"
       "modal_end ok\n"
       "dispatch_call E Click 0\n",
       kModified},
      {"a list row removed",
       "dispatch_get R GetItem DEL QW_PolicyProtection.Firewall.NetworkList.Delete 0 true\n"
       "dispatch_call DEL Click 0\n",
       kModified},
      {"a refused edit", "dispatch_call F SetValueString \"five\"\n", ""},
  };
  std::string script =
      "create_page C 0 P\n"
      "set_active P\n"
      "dispatch_get G GetObject R \"\"\n"
      "window_log\n";
  for (const Case& c : cases) script += std::string(c.steps) + "window_log\n";
  int status = -1;
  const std::string transcript = Run(script, status);

  const std::vector<std::string> logs = WindowLogs(transcript);
  ASSERT_EQ(logs.size(), std::size(cases) + 1) << transcript;
  // Activation alone sets the buttons.
  EXPECT_EQ(logs[0], "  window RWM_PPN_PAGE_SET_WIZBUTTON 3 0\n") << transcript;
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(logs[i + 1], cases[i].heard) << cases[i].name;
  // The refused edit is the run's only failure.
  EXPECT_EQ(status, 1) << transcript;
  ExpectTranscriptHolds(transcript, {"F.SetValueString(\"five\") = 0x00000000\n  gui: edit of \"Field16\" refused: the "
                                     "value does not fit the field's type or range\n"});
  EXPECT_EQ(LinesStartingWith(transcript, "  gui: "), 1u) << transcript;
}

// The scan task's page has a window while it is shown; the console's read-only message makes it
// refuse edits (the number and a row added), so that applying stores the task as it was, and once
// the console makes it editable again the same edit is taken and stored.
TEST_F(ConsolePageMessagesTest, AReadOnlyPageRefusesEditsUntilTheConsoleMakesItEditable) {
  const std::string before = temp_.File("before.json");
  const std::string readOnly = temp_.File("readonly.json");
  const std::string editable = temp_.File("editable.json");
  int status = -1;
  const std::string transcript = Run(
      "params_save TASK_PARAMS " + before +
          "\n"
          "create_configurator A 2 0 ods S\n"
          "set_interfaces S\n"
          "create_page S 0 Q\n"
          "set_active Q\n"
          "page_window Q\n"
          "kill_active Q\n"
          "page_window Q\n"
          "set_active Q\n"
          "window_log\n"
          "set_readonly Q 1\n"
          "dispatch_get G GetObject R \"\"\n"
          "dispatch_get R GetItem N Group_Scan_Objects.settings.Field45 0 true\n"
          "dispatch_call N SetValueInteger 2500\n"
          "dispatch_get R GetItem B Group_Scan_Objects.settings.ScanObjects.Add 0 true\n"
          "dispatch_call B Click 0\n"
          "window_log\n"
          "apply Q\n"
          "params_save TASK_PARAMS " +
          readOnly +
          "\n"
          "set_readonly Q 0\n"
          "dispatch_call N SetValueInteger 2500\n"
          "window_log\n"
          "apply Q\n"
          "params_save TASK_PARAMS " +
          editable + "\n",
      status);

  // Two refusals, each naming the edit and why.
  EXPECT_EQ(status, 1) << transcript;
  ExpectTranscriptHolds(
      transcript,
      {"Q.GetPageWindow() = window\n> kill_active Q\nQ.OnKillActive() = true\n> page_window Q\nQ.GetPageWindow() = null\n",
       "Q: RWM_QNQWCON_PPN_SET_READONLY 1 to window = 0\n",
       "N.SetValueInteger(2500) = 0x00000000\n  gui: edit of \"Field45\" refused: the item is disabled while "
       "\"PageIsReadOnly\" is set\n",
       "B.Click(0) = 0x00000000\n  gui: click of \"Add\" refused: the item is disabled while \"PageIsReadOnly\" is set\n",
       "Q: RWM_QNQWCON_PPN_SET_READONLY 0 to window = 0\n",
       "N.SetValueInteger(2500) = 0x00000000\n> window_log\n"});
  EXPECT_EQ(LinesStartingWith(transcript, "  gui: "), 2u) << transcript;
  const std::vector<std::string> logs = WindowLogs(transcript);
  ASSERT_EQ(logs.size(), 3u) << transcript;
  EXPECT_EQ(logs[1], "");
  EXPECT_EQ(logs[2], kModified);

  const std::string field = std::string(kPlain) + ".settings.Field45";
  const std::string rows = std::string(kPlain) + ".settings.ScanObjects | length";
  ASSERT_NE(Jq(field, before), "2500");
  EXPECT_EQ(Jq(field, readOnly), Jq(field, before)) << transcript;
  EXPECT_EQ(Jq(rows, readOnly), Jq(rows, before));
  EXPECT_EQ(Jq(field, editable), "2500") << transcript;
  EXPECT_EQ(Jq(rows, editable), Jq(rows, before));
}

// An item over a field reads what the field holds, a number's as its decimal text, before and
// after an edit.
TEST_F(ConsolePageMessagesTest, ItemsReadBackWhatTheirFieldsHold) {
  struct Case {
    const char* page;  // the policy configurator's page index
    const char* path;
    const char* edit;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"0", "QW_PolicyProtection.File_Monitoring.Field16", "SetValueInteger 80", "\"100\"", "\"80\""},
      {"2", "QW_PolicySettings.Product.Setting79", "SetValueString \"abc\"", "\"0\"", "\"abc\""},
  };
  std::string script;
  for (const Case& c : cases) {
    script += std::string("create_page C ") + c.page +
              " P\n"
              "dispatch_get G GetObject R \"\"\n"
              "dispatch_get R GetItem F " +
              c.path +
              " 0 true\n"
              "dispatch_call F Text\n"
              "dispatch_call F " +
              c.edit +
              "\n"
              "dispatch_call F Text\n"
              "release F\nrelease R\nrelease P\n";
  }
  int status = -1;
  const std::string transcript = Run(script, status);
  EXPECT_EQ(status, 0) << transcript;
  std::size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const char* read : {c.before, c.after}) {
      const std::string line = std::string("F.Text() = 0x00000000, ") + read + "\n";
      at = transcript.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << transcript;
      ++at;
    }
  }
}

}  // namespace
}  // namespace plugin::test
