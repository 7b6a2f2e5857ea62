// The walker's judgement on transcripts written as console_host writes them: each rule that fails a
// walk, and the orders it must leave unjudged so that a walk never fails without a fault.
#include "judge.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace walker {
namespace {

// The dialogs the transcripts below use, as the sample describes them.
// `saved`: the transcript ends with the storages saved for the check run, as every walk's does.
Judgement Judge(const std::string& transcript, bool saved = true) {
  // Parsed once and shared by the calls. The paths used throughout the tests come out of this
  // text: the field QW_PolicyProtection.File_Monitoring.Field16, and the list
  // QW_PolicyProtection.Firewall.NetworkList with five buttons, the column Id and the editor
  // Editor.cNetZone. The second dialog, Firewall, is named like a group of the first one, which
  // the layout cases further down rely on.
  static const Dialogs dialogs = ParseSections(
      "[QW_PolicyProtection_QW_PolicyProtection]\n"
      "dialog QW_PolicyProtection - | disabled(PageIsReadOnly)\n"
      "  group File_Monitoring settingsview | ns(File_Monitoring)\n"
      "    edit Field16 - | field(Field16)\n"
      "  group Firewall settingsview | ns(Firewall)\n"
      "    list NetworkList vector | field(NetworkList)\n"
      "      button Add - | accept editor(Editor.cNetZone)\n"
      "      button Edit - | accept editor(Editor.cNetZone)\n"
      "      button Delete\n"
      "      button MoveUp\n"
      "      button MoveDown\n"
      "      column Id - | field(Id)\n"
      "[QW_GroupSettingsItem_Firewall]\n"
      "dialog Firewall - | disabled(PageIsReadOnly)\n"
      "  group Firewall settingsview | ns(Firewall)\n"
      "    list NetworkList vector | field(NetworkList)\n"
      "[Editor.cNetZone]\n"
      "dialog Editor.cNetZone - | size(3)\n"
      "  edit Flags - | field(Flags)\n"
      "  edit Id - | field(Id)\n");
  // Each save command is followed by the host's answer, because an unanswered or failed save
  // leaves nothing to read back. Appending the block here puts the saves after the last write of
  // whatever steps a case holds; a case that passes false writes its own ending.
  const std::string epilogue =
      "> storage_save POLICY_SETTINGS storage-POLICY_SETTINGS.json\n"
      "saved POLICY_SETTINGS to \"storage-POLICY_SETTINGS.json\"\n"
      "> storage_save LOCAL_SETTINGS storage-LOCAL_SETTINGS.json\n"
      "saved LOCAL_SETTINGS to \"storage-LOCAL_SETTINGS.json\"\n"
      "> params_save TASK_PARAMS storage-TASK_PARAMS.json\n"
      "saved TASK_PARAMS to \"storage-TASK_PARAMS.json\"\n";
  return JudgeTranscript(transcript + (saved ? epilogue : ""), dialogs);
}

// A policy page shown, the GUI's root and a number field of the page at hand.
constexpr char kOpened[] =
    "> init\nInitPlugin() = 0x00000000\n"
    "> accessor A\nGetAccessor() = A\n"
    "> create_configurator A 0 0 null C\nA.CreateConfigurator(0, 0, null) = C\n"
    "> set_interfaces C\nC.SetInterfaces(set)\n"
    "> create_page C 0 P\nC.CreatePage(host window, 0) = P\n"
    "> dispatch_create G ZORIZARERUV.Ndp10Controller\ncreate \"ZORIZARERUV.Ndp10Controller\" = 0x00000000, G\n"
    "> dispatch_get G GetObject R \"\"\nG.GetObject(\"\") = 0x00000000, R\n";
// Needs R from kOpened and must come before kEdit, which names F. The item is found by its full
// path, so the judge can tell which described field an edit through F belongs to.
constexpr char kField[] =
    "> dispatch_get R GetItem F QW_PolicyProtection.File_Monitoring.Field16 0 true\n"
    "R.GetItem(\"QW_PolicyProtection.File_Monitoring.Field16\", 0, true) = 0x00000000, F\n";
// The read-back test expects this same 1000 and takes 100 as the old value, so the numbers have to
// change together.
constexpr char kEdit[] = "> dispatch_call F SetValueInteger 1000\nF.SetValueInteger(1000) = 0x00000000\n";
// Applies P, the page kOpened makes. Cases that open a second page apply Q by their own lines
// instead.
constexpr char kApply[] = "> apply P\nP.Apply()\n";

// A failure that starts as expected; none at all when none is expected.
void ExpectFailure(const std::string& failure, const char* expected) {
  // The empty expectation is compared in full, because each string starts with an empty one and a
  // prefix test would pass on an unexpected failure. Otherwise only the beginning has to agree,
  // which lets a case name the kind of failure without its details.
  if (*expected == '\0') EXPECT_EQ(failure, "");
  else EXPECT_EQ(failure.substr(0, std::string(expected).size()), expected) << failure;
}

// One row of a table: the steps are put after kOpened and the whole is judged afresh, so rows do
// not influence one another. The count in judged is looked at only when no failure is expected;
// rows that expect one carry 0 there.
struct Case {
  const char* name;
  std::string steps;  // after the page is open
  const char* failure;  // what the judgement starts with; empty: none
  std::size_t judged;   // edits expected in the stored policy
};

void ExpectJudgement(const Case& c) {
  SCOPED_TRACE(c.name);
  const Judgement judgement = Judge(std::string(kOpened) + c.steps);
  ExpectFailure(judgement.failure, c.failure);
  if (*c.failure != '\0') return;
  // Expected edits are grouped by stored page, so the sum over the pages is what a case states,
  // not the number of pages.
  std::size_t judged = 0;
  for (const StoredPage& stored : judgement.stored) judged += stored.expected.size();
  EXPECT_EQ(judged, c.judged);
}

// The first row is the plain case: one edit, applied, judged once. Most other rows add one
// disturbance to it. A disturbance that makes the stored value uncertain must lower the count to 0
// without a failure, while one that leaves P's edit alone, such as a page of another dialog or a
// refused create_page, keeps it at 1. Failures are reserved for calls that answered S_OK and did
// nothing, and for read-only pages that behave as editable.
TEST(JudgeTranscript, FailsOnWhatWentNowhereAndJudgesOnlyWhatItKnows) {
  const std::string field = kField;
  // The two modal rows turn on the number of inits. kOpened makes it 1; in the first, the queued
  // lines take it to 2, 1, 0 and back to 1, so the plug-in is still there when the click returns
  // and the next click is no failure. In the second, it stays at 0 after the queued deinit. The
  // edit inside the run still belongs to a living plug-in, and the same edit after the click's
  // answer is the silent one.
  const Case cases[] = {
      {"an edit stored by its page's apply", field + kEdit + kApply, "", 1},
      {"an edit the GUI refused",
       field + "> dispatch_call F SetValueInteger 1000\nF.SetValueInteger(1000) = 0x00000000\n"
               "  gui: edit of \"Field16\" refused: the value does not fit the field's type or range\n" +
           kApply,
       "", 0},
      {"the storage loaded after the apply",
       field + kEdit + kApply + "> storage_load POLICY_SETTINGS x.json\nloaded POLICY_SETTINGS from \"x.json\"\n", "",
       0},
      {"the defaults applied between the edit and the apply",
       field + kEdit + "> apply_policy D 2\nD.ApplyDefaultPolicySettings(2)\n" + kApply, "", 0},
      {"a second page showing the same dialog",
       "> create_page C 0 Q\nC.CreatePage(host window, 0) = Q\n" + field + kEdit + "> apply Q\nQ.Apply()\n",
       "", 0},
      {"a page of the other dialog beside it",
       "> create_page C 1 Q\nC.CreatePage(host window, 1) = Q\n" + field + kEdit + kApply, "", 1},
      {"the page made read-only after the edit",
       field + kEdit + "> set_readonly P 1\nP: RWM_QNQWCON_PPN_SET_READONLY 1 to window = 0\n" + kApply, "", 0},
      {"the field edited later on another configurator's page",
       field + kEdit + kApply +
           "> create_configurator A 0 0 null C2\nA.CreateConfigurator(0, 0, null) = C2\n"
           "> release P\nP.Release() = 0\n"
           "> create_page C2 0 P2\nC2.CreatePage(host window, 0) = P2\n"
           "> dispatch_get R GetItem F2 QW_PolicyProtection.File_Monitoring.Field16 0 true\n"
           "R.GetItem(\"QW_PolicyProtection.File_Monitoring.Field16\", 0, true) = 0x00000000, F2\n"
           "> dispatch_call F2 SetValueInteger 5\nF2.SetValueInteger(5) = 0x00000000\n",
       "", 0},
      {"an edit answered S_OK without a word after deinit", field + "> deinit\nDeinitPlugin()\n" + kEdit,
       "silent edit", 0},
      {"an edit after deinit that says where it went",
       field + "> deinit\nDeinitPlugin()\n" + kEdit +
           "  automation: edit of \"Field16\" went nowhere: the plug-in was deinitialised\n",
       "", 0},
      {"a click answered S_OK without a word after its page's release",
       "> dispatch_get R GetItem B QW_PolicyProtection.Firewall.NetworkList.Add 0 true\n"
       "R.GetItem(\"QW_PolicyProtection.Firewall.NetworkList.Add\", 0, true) = 0x00000000, B\n"
       "> release P\nP.Release() = 0\n> dispatch_call B Click 0\nB.Click(0) = 0x00000000\n",
       "silent edit", 0},
      {"an item of a read-only page that answers it is enabled",
       field + "> set_readonly P 1\nP: RWM_QNQWCON_PPN_SET_READONLY 1 to window = 0\n"
               "> dispatch_call F Enable\nF.Enable() = 0x00000000, true\n",
       "enabled while read-only", 0},
      {"a read-only message that reached no window",
       field + "> set_readonly P 1\nP: RWM_QNQWCON_PPN_SET_READONLY 1 to null = 0\n"
               "> dispatch_call F Enable\nF.Enable() = 0x00000000, true\n",
       "", 0},
      {"the page-modified message while every page was read-only",
       "> set_readonly P 1\nP: RWM_QNQWCON_PPN_SET_READONLY 1 to window = 0\n> window_log\n"
       "> dispatch_call B Click 0\nB.Click(0) = 0x00000000\n"
       "> window_log\n  window RWM_QNQWCON_PPN_PAGE_MODIFIED 0 0\n",
       "read-only bypassed", 0},
      {"a line the host refused names a page it never made",
       field + "> create_page X 1 P\nline 9: no such name: X\n" + kEdit + kApply, "", 1},
      {"a deinit inside a modal run, undone by an init in the same run",
       "> dispatch_get R GetItem B QW_PolicyProtection.Firewall.NetworkList.Add 0 true\n"
       "R.GetItem(\"QW_PolicyProtection.Firewall.NetworkList.Add\", 0, true) = 0x00000000, B\n"
       "> modal_begin\n> modal_end ok\n  queued 3 lines for the next modal run, which closes with OK\n"
       "> dispatch_call B Click 0\n  modal run of \"Editor.cNetZone\": 3 queued lines\n"
       "> init\nInitPlugin() = 0x00000000\n> deinit\nDeinitPlugin()\n> deinit\nDeinitPlugin()\n"
       "> init\nInitPlugin() = 0x00000000\n"
       "  modal run of \"Editor.cNetZone\" closes with OK\nB.Click(0) = 0x00000000\n"
       "> dispatch_call B Click 0\nB.Click(0) = 0x00000000\n",
       "", 0},
      {"a deinit inside a modal run that no init undid: the plug-in goes when the click returns",
       field + "> dispatch_get R GetItem B QW_PolicyProtection.Firewall.NetworkList.Add 0 true\n"
               "R.GetItem(\"QW_PolicyProtection.Firewall.NetworkList.Add\", 0, true) = 0x00000000, B\n"
               "> modal_begin\n> modal_end ok\n  queued 2 lines for the next modal run, which closes with OK\n"
               "> dispatch_call B Click 0\n  modal run of \"Editor.cNetZone\": 2 queued lines\n"
               "> deinit\nDeinitPlugin()\n" + kEdit +
               "  modal run of \"Editor.cNetZone\" closes with OK\nB.Click(0) = 0x00000000\n" + kEdit,
       "silent edit: F.SetValueInteger answered S_OK without a word after deinit", 0},
      {"the page-modified message of an edit before the page became read-only",
       field + kEdit + "> set_readonly P 1\nP: RWM_QNQWCON_PPN_SET_READONLY 1 to window = 0\n"
                       "> window_log\n  window RWM_QNQWCON_PPN_PAGE_MODIFIED 0 0\n",
       "", 0},
  };
  for (const Case& c : cases) ExpectJudgement(c);
}

// The check run reads the files the walk's last lines save: a modal block left open keeps them
// from running, and a save that failed leaves no file.
TEST(JudgeTranscript, ReadsBackOnlyStoragesSavedAfterTheirLastWrite) {
  // With the usual ending, this walk yields one stored page. The variants below keep its edit and
  // apply and change only how or when the storage is saved, so an empty result can be put down to
  // the save.
  const std::string walk = std::string(kOpened) + kField + kEdit + kApply;
  EXPECT_EQ(Judge(walk).stored.size(), 1u);
  // The open block swallows the lines that would follow it, so the transcript stops at the host's
  // complaint. That is a walk with nothing to read back, not a failed one.
  const Judgement swallowed =
      Judge(walk + "> modal_begin\nline 18: modal_begin without modal_end: the lines after it are not run\n", false);
  EXPECT_EQ(swallowed.failure, "");
  EXPECT_TRUE(swallowed.stored.empty());
  // The save command is present but its answer is a failure, so the command alone must not count
  // as a saved storage.
  const Judgement failed = Judge(walk +
                                     "> storage_save POLICY_SETTINGS storage-POLICY_SETTINGS.json\n"
                                     "  failed: cannot write storage-POLICY_SETTINGS.json\n",
                                 false);
  EXPECT_TRUE(failed.stored.empty());
  // Here the save succeeds but comes before the edit and the apply. The file would hold the old
  // value, and reading it back would report a lost edit where none was lost.
  const Judgement early = Judge(std::string(kOpened) + kField +
                                    "> storage_save POLICY_SETTINGS storage-POLICY_SETTINGS.json\n"
                                    "saved POLICY_SETTINGS to \"storage-POLICY_SETTINGS.json\"\n" +
                                    kEdit + kApply,
                                false);
  EXPECT_TRUE(early.stored.empty());
}

// Follows one edit through the three stages: JudgeTranscript says what the storage must hold,
// CheckScript turns that into a script for a second run, and JudgeCheck compares that run's
// transcript with the expectation. The names C0, P0 and F0_0 are made by CheckScript, so the
// transcripts written by hand below must use the same ones.
TEST(JudgeTranscript, ReadsTheEditBackOnTheSamePageOfAFreshConfigurator) {
  const Judgement judgement = Judge(std::string(kOpened) + kField + kEdit + kApply);
  ASSERT_EQ(judgement.stored.size(), 1u);
  const StoredPage& stored = judgement.stored[0];
  EXPECT_EQ(stored.storage, "POLICY_SETTINGS");
  // These are the arguments of create_configurator between the accessor and the new name. Together
  // with the page index they are enough to make the same page again in a fresh host.
  EXPECT_EQ(stored.configuration, "0 0 null");
  EXPECT_EQ(stored.index, 0);
  ASSERT_EQ(stored.expected.size(), 1u);
  // The path comes from the GetItem that produced F, not from the name F, which means nothing in
  // the second run. The member is the one that reads what SetValueInteger wrote.
  EXPECT_EQ(stored.expected[0].item, "QW_PolicyProtection.File_Monitoring.Field16");
  EXPECT_EQ(stored.expected[0].member, "ValueInteger");
  EXPECT_EQ(stored.expected[0].value, "1000");

  // Only the lines that matter are searched for, so the script may gain others without breaking
  // the test. The whole script is printed when one is not found.
  const std::string script = CheckScript(judgement.stored);
  EXPECT_NE(script.find("storage_load POLICY_SETTINGS storage-POLICY_SETTINGS.json\n"), std::string::npos) << script;
  EXPECT_NE(script.find("create_page C0 0 P0\n"), std::string::npos) << script;
  EXPECT_NE(script.find("dispatch_call F0_0 ValueInteger\n"), std::string::npos) << script;

  // The opening of a check run that went well. The first three checks add the value's read to it;
  // the last two write their own opening, because there the page or the storage is what fails.
  const std::string loaded =
      "> storage_load POLICY_SETTINGS storage-POLICY_SETTINGS.json\nloaded\n"
      "> create_page C0 0 P0\nC0.CreatePage(host window, 0) = P0\n";
  struct Check {
    const char* name;
    std::string transcript;
    const char* failure;
  };
  // The edit wrote 1000, so an answer of 1000 passes and 100 is a lost edit. An item that is not
  // found counts as lost too. When the storage or the page does not open, no single edit can be
  // blamed, and the failure is worded for the stored settings instead.
  const Check checks[] = {
      {"the value stored", loaded + "> dispatch_call F0_0 ValueInteger\nF0_0.ValueInteger() = 0x00000000, 1000\n", ""},
      {"the old value stored", loaded + "> dispatch_call F0_0 ValueInteger\nF0_0.ValueInteger() = 0x00000000, 100\n",
       "lost edit"},
      {"the item not found",
       loaded + "> dispatch_call F0_0 ValueInteger\nline 12: no such name: F0_0\n", "lost edit"},
      {"the page not opening",
       "> storage_load POLICY_SETTINGS storage-POLICY_SETTINGS.json\nloaded\n"
       "> create_page C0 0 P0\nC0.CreatePage(host window, 0) = null\n",
       "stored settings do not load again"},
      {"the storage refused",
       "> storage_load POLICY_SETTINGS storage-POLICY_SETTINGS.json\n  failed: storage-POLICY_SETTINGS.json: bad\n",
       "stored settings do not load again"},
  };
  for (const Check& check : checks) {
    SCOPED_TRACE(check.name);
    const std::string failure = JudgeCheck(judgement.stored, check.transcript);
    ExpectFailure(failure, check.failure);
  }
}

// A value read back in another form than it was written is the same value: four bytes of -1 are
// 4294967295, a check box reads true, a number set as text reads back as its decimal.
TEST(JudgeCheck, TakesAValueInEachFormTheFieldReadsItBack) {
  // The edit is written as in a script, member first and then its argument. The last field says
  // whether the answer must be taken as the written value.
  struct Read {
    const char* edit;    // the member and its argument
    const char* member;  // what reads it back
    const char* answer;
    bool same;
  };
  // In 32 bits -1 and 2^32 - 1 = 4294967295 are the same pattern, and both directions are tried.
  // The rows marked false keep the comparison from becoming too generous: 0 is not -1, a cleared
  // box does not read true, and texts that are not numbers must agree exactly. Text answers carry
  // quotes, which are not part of the value.
  const Read reads[] = {
      {"SetValueInteger -1", "ValueInteger", "4294967295", true},
      {"SetValueInteger 4294967295", "ValueInteger", "-1", true},
      {"SetValueInteger 4294967295", "ValueInteger", "0", false},
      {"SetCheck true", "Check", "true", true},
      {"SetCheck true", "Check", "1", true},
      {"SetCheck false", "Check", "true", false},
      {"SetValueString \"7\"", "Text", "\"7\"", true},
      {"SetValueString \"-1\"", "Text", "\"4294967295\"", true},
      {"SetValueString \"abc\"", "Text", "\"abd\"", false},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.edit);
    // For "SetValueInteger -1" this gives the command line and the answer "F.SetValueInteger(x) =
    // 0x00000000", the member being cut off at the first space. The x stands where the host would
    // repeat the argument, so the expected value has to be taken from the command line.
    const std::string edit = std::string("> dispatch_call F ") + read.edit + "\nF." +
                             std::string(read.edit).substr(0, std::string(read.edit).find(' ')) +
                             "(x) = 0x00000000\n";
    const Judgement judgement = Judge(std::string(kOpened) + kField + edit + kApply);
    // The lines below index the first element, so an empty vector must end the test here and not
    // merely be noted.
    ASSERT_EQ(judgement.stored.size(), 1u);
    ASSERT_EQ(judgement.stored[0].expected.size(), 1u);
    EXPECT_EQ(judgement.stored[0].expected[0].member, read.member);
    // This transcript holds nothing but the one read: without any storage_load or create_page
    // line, the judge still has to weigh the value it finds.
    const std::string failure = JudgeCheck(
        judgement.stored, std::string("> dispatch_call F0_0 ") + read.member + "\nF0_0." + read.member +
                              "() = 0x00000000, " + read.answer + "\n");
    EXPECT_EQ(failure.empty(), read.same) << failure;
  }
}

// The firewall's network list of the policy page: two rows (the count read), its Id column, the
// first row selected, and the list's buttons.
std::string Get(const std::string& from, const std::string& member, const std::string& out, const std::string& arg) {
  // Writes a dispatch_get as the host would echo and answer it, with success and the new name.
  // Get("L", "Children", "ROWS", "") gives the answer "L.Children() = 0x00000000, ROWS". The
  // output name becomes usable for later calls, so the order of the Get calls in a case matters.
  return "> dispatch_get " + from + " " + member + " " + out + " " + arg + "\n" + from + "." + member + "(" + arg +
         ") = 0x00000000, " + out + "\n";
}
// The answer carries success but no value. Calls whose answer is itself evidence, such as
// GetCount, are therefore written out by hand.
std::string Call(const std::string& object, const std::string& member, const std::string& arg = "") {
  return "> dispatch_call " + object + " " + member + (arg.empty() ? "" : " " + arg) + "\n" + object + "." + member +
         "(" + arg + ") = 0x00000000\n";
}
// The order follows what each line needs: L before its rows and columns, the column IDC before the
// cell C0 that uses it. Selecting R0 makes row 0 the one that Edit, Delete and the move buttons
// act on, and the count of 2 is what lets the judge work out where a row ends up.
const std::string kList =
    Get("R", "GetItem", "L", "QW_PolicyProtection.Firewall.NetworkList 0 true") + Get("L", "Children", "ROWS", "") +
    Get("L", "GetItem", "COLS", "\"cols\"") + Get("COLS", "GetItem", "IDC", "\"Id\"") +
    "> dispatch_call ROWS GetCount\nROWS.GetCount() = 0x00000000, 2\n" + Get("ROWS", "GetItemByIdx", "R0", "0") +
    Get("ROWS", "GetItemByIdx", "R1", "1") + Get("R0", "Cell", "C0", "IDC") + Call("R0", "Select", "true") +
    Get("R", "GetItem", "ADD", "QW_PolicyProtection.Firewall.NetworkList.Add 0 true") +
    Get("R", "GetItem", "EDIT", "QW_PolicyProtection.Firewall.NetworkList.Edit 0 true") +
    Get("R", "GetItem", "DEL", "QW_PolicyProtection.Firewall.NetworkList.Delete 0 true") +
    Get("R", "GetItem", "UP", "QW_PolicyProtection.Firewall.NetworkList.MoveUp 0 true") +
    Get("R", "GetItem", "DOWN", "QW_PolicyProtection.Firewall.NetworkList.MoveDown 0 true");
// Finds the editor's Id by path and sets it to 777. It is meant for the inside of an EditorRun,
// since the editor is on show only while its modal run lasts.
const std::string kSetId = Get("R", "GetItem", "EID", "Editor.cNetZone.Id 0 true") + Call("EID", "SetValueInteger", "777");

// A click on `button` whose editor runs `inside` and closes as `closes` says; `after`: lines under
// the click once the run closed.
std::string EditorRun(const std::string& button, const std::string& inside, const std::string& closes,
                      const std::string& after = "") {
  // The order of the lines carries the meaning. The queued lines appear under the click, before
  // the line that closes the run, and the click's own answer comes last. A refusal of the editor's
  // OK is therefore passed as `after`. The number 3 is fixed text and does not depend on what
  // `inside` holds.
  return "> modal_begin\n> modal_end ok\n  queued 3 lines for the next modal run, which closes with OK\n"
         "> dispatch_call " + button + " Click 0\n  modal run of \"Editor.cNetZone\": 3 queued lines\n" + inside +
         "  modal run of \"Editor.cNetZone\" closes with " + closes + "\n" + button + ".Click(0) = 0x00000000\n" + after;
}

// The rows the stored policy must hold, "COUNT: ROW.COLUMN=VALUE ...", or "unjudged".
std::string ExpectedRows(const Judgement& judgement) {
  // Takes the first list of the first page that has one; the cases here concern a single list. A
  // count of 2 with 777 in row 1 becomes "2: 1.Id=777". "2:" means that the count is known but no
  // cell is, which differs from "unjudged", where there is no expectation for a list at all.
  for (const StoredPage& stored : judgement.stored) {
    for (const ExpectedList& list : stored.lists) {
      std::string text = std::to_string(list.count) + ":";
      for (const ExpectedCell& cell : list.cells)
        text += " " + std::to_string(cell.row) + "." + cell.column + "=" + cell.value;
      return text;
    }
  }
  return "unjudged";
}

// The expected rows come from moving rows about by hand. With row 0 selected, Edit opens for row
// 0; a MoveDown inside the run takes that row to 1, and OK must write there: "2: 1.Id=777". Add
// puts a new row at index 2, making 3 rows, and MoveUp then brings it to 1: "3: 1.Id=777". An
// editor closed with cancel changes neither count nor cells.
TEST(JudgeTranscript, FollowsTheRowsOfAListThroughItsButtonsCellsAndEditors) {
  // Passed as the lines after a click, this is the GUI saying that the editor's OK was not carried
  // out. It turns the deleted row from a failure into an accepted outcome.
  const std::string refused = "  gui: edit of \"NetworkList\" refused: the row changed while its editor was open\n";
  struct Rows {
    const char* name;
    std::string steps;    // after the list is at hand, before the page's apply
    const char* failure;  // empty: none
    const char* rows;     // what the stored list must hold
  };
  // A loss counts as a failure only when nobody spoke of it: the deleted row's OK without a word
  // is a lost row, and with the refusal it leaves "1:". Rows reading "unjudged" have lost a
  // certainty the calculation needs, such as which row is selected, which row a cell found before
  // a move belongs to, or which item an index led to. Merely reading such an item costs nothing,
  // so the last row keeps 777.
  const Rows cases[] = {
      {"the edited row moved down while its editor was open", EditorRun("EDIT", Call("DOWN", "Click", "0") + kSetId, "OK"),
       "", "2: 1.Id=777"},
      {"a row added by its editor's OK, then moved up", EditorRun("ADD", kSetId, "OK") + Call("UP", "Click", "0"), "",
       "3: 1.Id=777"},
      {"a row added by an editor closed with cancel", EditorRun("ADD", kSetId, "cancel"), "", "2:"},
      {"the edited row deleted while its editor was open, its OK answered without a word",
       EditorRun("EDIT", Call("DEL", "Click", "0") + kSetId, "OK"), "lost row", ""},
      {"the edited row deleted while its editor was open, its OK refused",
       EditorRun("EDIT", Call("DEL", "Click", "0") + kSetId, "OK", refused), "", "1:"},
      {"the edited row moved, its OK refused", EditorRun("EDIT", Call("DOWN", "Click", "0") + kSetId, "OK", refused), "",
       "2:"},
      {"another row deleted while the editor was open",
       EditorRun("EDIT", Call("R1", "Select", "true") + Call("DEL", "Click", "0") + kSetId, "OK"), "", "1: 0.Id=777"},
      {"an editor closed with cancel after a queued line failed",
       EditorRun("EDIT", kSetId + "> dispatch_call X Text\nline 40: no such name: X\n",
                 "cancel: a queued line failed"),
       "", "2:"},
      {"a cell edited, then its row moved down", Call("C0", "SetValueInteger", "5") + Call("DOWN", "Click", "0"), "",
       "2: 1.Id=5"},
      {"a cell edited through a row found before a move", Call("DOWN", "Click", "0") + Call("C0", "SetValueInteger", "5"),
       "", "unjudged"},
      {"a cell edit refused", "> dispatch_call C0 SetValueInteger 5\nC0.SetValueInteger(5) = 0x00000000\n"
                              "  gui: edit of \"Id\" refused: the item is disabled\n",
       "", "unjudged"},
      {"the editor's field set, then checked", EditorRun("EDIT", kSetId + Call("EID", "SetCheck", "true"), "OK"), "",
       "2:"},
      {"a cell checked", Call("C0", "SetCheck", "true"), "", "unjudged"},
      {"a row deleted with none selected after an earlier delete",
       Call("DEL", "Click", "0") + Call("DEL", "Click", "0"), "", "unjudged"},
      {"a button found while a second page shows the same dialog",
       Call("DOWN", "Click", "0") + "> create_page C 0 Q\nC.CreatePage(host window, 0) = Q\n" +
           Get("R", "GetItem", "UP2", "QW_PolicyProtection.Firewall.NetworkList.MoveUp 0 true") + Call("UP2", "Click", "0"),
       "", "unjudged"},
      {"the page shown anew before the edit", "> set_active P\n" + Call("C0", "SetValueInteger", "5"), "", "unjudged"},
      {"a row selected through the list found by index of its group",
       Get("R", "GetItem", "FW", "QW_PolicyProtection.Firewall 0 true") + Get("FW", "GetItemByIdx", "NL", "1") +
           Get("NL", "Children", "NR", "") + Get("NR", "GetItemByIdx", "N1", "1") + Call("N1", "Select", "true") +
           Call("DEL", "Click", "0"),
       "", "unjudged"},
      {"an editor's item found by index of the editor's dialog, edited after the row's field",
       EditorRun("EDIT", kSetId + Get("R", "GetItem", "ED", "Editor.cNetZone 0 true") + Get("ED", "GetItemByIdx", "EF", "0") +
                             Call("EF", "SetValueInteger", "5"),
                 "OK"),
       "", "unjudged"},
      {"the editor's dialog item itself edited", EditorRun("EDIT", kSetId + Get("R", "GetItem", "ED", "Editor.cNetZone 0 true") +
                                                                Call("ED", "SetValueInteger", "5"), "OK"),
       "", "unjudged"},
      {"an editor's item found by index only read", EditorRun("EDIT", kSetId + Get("R", "GetItem", "ED", "Editor.cNetZone 0 true") +
                                                                   Get("ED", "GetItemByIdx", "EF", "0") + Call("EF", "Text"), "OK"),
       "", "2: 0.Id=777"},
  };
  for (const Rows& c : cases) {
    SCOPED_TRACE(c.name);
    // The apply is added here and not in the rows, so the list as the steps left it is what gets
    // stored.
    const Judgement judgement = Judge(std::string(kOpened) + kList + c.steps + kApply);
    ExpectFailure(judgement.failure, c.failure);
    // The row that expects a failure leaves its rows text empty, and nothing is compared for it.
    if (*c.failure == '\0') {
      EXPECT_EQ(ExpectedRows(judgement), c.rows);
    }
  }
  // Without a count the loaded rows are not known.
  std::string uncounted = kList;
  // Takes the question and its answer out of the list's opening. The text has to stay the same as
  // in kList: if it were not found, erase would throw, and the removed length is measured from
  // this copy.
  uncounted.erase(uncounted.find("> dispatch_call ROWS GetCount"), std::string("> dispatch_call ROWS GetCount\nROWS.GetCount() = 0x00000000, 2\n").size());
  EXPECT_EQ(ExpectedRows(Judge(std::string(kOpened) + uncounted + Call("DOWN", "Click", "0") + kApply)),
            "unjudged");
}

// Items found through another item's tree (by index, as a parent or a clone) belong to the page of
// the item they came from while they stay below its dialog; their path is not known, so their edits
// are never judged as lost, and they leave unjudged what they may have changed.
TEST(JudgeTranscript, JudgesItemsFoundThroughTheTreeByTheirPage) {
  const std::string field = kField;
  // D is found by its path, so its page is known. The items reached from it by index keep that
  // page but lose the path.
  const std::string dialog = Get("R", "GetItem", "D", "QW_PolicyProtection 0 true");
  // Two steps by index lead to U. Nothing tells the judge which field U is, so U might be Field16
  // and might not, and the cases below are built on that doubt.
  const std::string child = dialog + Get("D", "GetItemByIdx", "T", "1") + Get("T", "GetItemByIdx", "U", "15");
  const std::string released = "> release P\nP.Release() = 0\n";
  const std::string readonly = "> set_readonly P 1\nP: RWM_QNQWCON_PPN_SET_READONLY 1 to window = 0\n";
  const std::string enabled = "> dispatch_call V Enable\nV.Enable() = 0x00000000, true\n";
  // Put after an edit, this line makes an edit that changed nothing a spoken one, which is no
  // failure.
  const std::string wentNowhere =
      "  automation: edit of \"Field16\" went nowhere: its item is no longer shown: its page was released or its dialog closed\n";
  // Found by path like a field, but the sections describe it as a group without a field of its
  // own. An edit of it is therefore not expected back, though it may have touched the fields
  // below.
  const std::string group = Get("R", "GetItem", "GRP", "QW_PolicyProtection.File_Monitoring 0 true");
  const std::string otherPage = "> create_page C 1 Q\nC.CreatePage(host window, 1) = Q\n";
  // The order decides between 0 and 1. An edit or click through U after the field's edit may have
  // changed Field16, so the earlier edit is dropped: 0. When the field is edited last, or its edit
  // was applied before U was touched, the value is certain: 1. A read through U changes nothing,
  // and a clone of F keeps F's path, so both give 1. Above the dialog the page is unknown, as the
  // dialogs share that parent, and such items raise no failure after a release or on a read-only
  // page.
  const Case cases[] = {
      {"a child found by index edited after its page's release, S_OK without a word",
       child + released + Call("U", "SetValueInteger", "5"), "silent edit", 0},
      {"the same edit saying where it went", child + released + Call("U", "SetValueInteger", "5") + wentNowhere, "", 0},
      {"a child's child clicked after deinit", child + "> deinit\nDeinitPlugin()\n" + Call("U", "Click", "0"),
       "silent edit", 0},
      {"a clone of a child's parent edited after its page's release",
       child + Get("U", "GetParent", "UP", "") + Get("UP", "Clone", "V", "") + released + Call("V", "SetCheck", "true"),
       "silent edit", 0},
      {"a child's edit stored by its page's apply", child + Call("U", "SetValueInteger", "5") + kApply, "", 0},
      {"a field's edit, then an edit through a child that may be that field",
       field + kEdit + child + Call("U", "SetValueInteger", "5") + kApply, "", 0},
      {"a field's edit, then a click on a child", field + kEdit + child + Call("U", "Click", "0") + kApply, "", 0},
      {"an edit through a child, then the field's edit", child + Call("U", "SetValueInteger", "5") + field + kEdit + kApply,
       "", 1},
      {"an edit through a child after the page's apply", field + kEdit + kApply + child + Call("U", "SetValueInteger", "5"),
       "", 1},
      {"a field's edit, then a read through a child", field + kEdit + child + Call("U", "ValueInteger") + kApply, "", 1},
      {"a clone of a field edited: the field's own path", field + Get("F", "Clone", "F2", "") +
                                                              Call("F2", "SetValueInteger", "1000") + kApply,
       "", 1},
      {"a clone of a field of a read-only page that answers it is enabled",
       field + Get("F", "Clone", "V", "") + readonly + enabled, "enabled while read-only", 0},
      {"a child of a read-only page that answers it is enabled",
       child + Get("U", "Clone", "V", "") + readonly + enabled, "enabled while read-only", 0},
      {"the dialogs' shared parent that answers it is enabled on a read-only page",
       dialog + Get("D", "GetParent", "V", "") + readonly + enabled, "", 0},
      {"another page's dialog reached through the dialogs' parent, edited after the first page's release",
       otherPage + dialog + Get("D", "GetParent", "TOP", "") + Get("TOP", "GetItemByIdx", "V", "1") + released +
           Call("V", "SetValueInteger", "5"),
       "", 0},
      {"an item found by index from the GUI's root, edited after the page's release",
       Get("R", "GetItemByIdx", "TOP", "0") + Get("TOP", "GetItemByIdx", "V", "0") + released +
           Call("V", "SetValueInteger", "5"),
       "", 0},
      {"a group found by its path and edited, which binds no field",
       group + Call("GRP", "SetValueInteger", "3") + kApply, "", 0},
      {"a field's edit, then an edit of its group", field + kEdit + group + Call("GRP", "SetValueInteger", "3") + kApply,
       "", 0},
      {"an edit of a group, then a field's edit", group + Call("GRP", "SetValueInteger", "3") + field + kEdit + kApply, "",
       1},
      {"a field found through a clone of the GUI's root, edited after the page's release",
       Get("R", "Clone", "R2", "") + Get("R2", "GetItem", "V", "QW_PolicyProtection.File_Monitoring.Field16 0 true") +
           released + Call("V", "SetValueInteger", "5"),
       "silent edit", 0},
  };
  for (const Case& c : cases) ExpectJudgement(c);
}

TEST(JudgeCheck, ReadsTheListBackByItsCountAndCells) {
  // The edited row is moved from 0 to 1 while its editor is open, so the check must look at row 1.
  // A check that used the row's old place would read the wrong one.
  const Judgement judgement = Judge(std::string(kOpened) + kList +
                                              EditorRun("EDIT", Call("DOWN", "Click", "0") + kSetId, "OK") + kApply);
  // The transcripts below are written for exactly this expectation, so the test stops here when it
  // is another.
  ASSERT_EQ(ExpectedRows(judgement), "2: 1.Id=777");
  const std::string script = CheckScript(judgement.stored);
  EXPECT_NE(script.find("dispatch_call W0_0 GetCount\n"), std::string::npos) << script;
  // The index asked for is 1, the place the row moved to, and not 0, where it was when the editor
  // opened.
  EXPECT_NE(script.find("dispatch_get W0_0 GetItemByIdx I0_0_0 1\n"), std::string::npos) << script;
  // Writes the three answers a list is judged by: the count, the finding of the column and the
  // text of the cell. The column's answer is passed as a whole line so that a case can replace
  // success by an error.
  const auto read = [](const char* count, const char* column, const char* text) {
    return std::string("> dispatch_call W0_0 GetCount\nW0_0.GetCount() = 0x00000000, ") + count + "\n" +
           "> dispatch_get H0_0 GetItem K0_0_0 \"Id\"\n" + column + "\n" +
           "> dispatch_call X0_0_0 Text\nX0_0_0.Text() = 0x00000000, " + text + "\n";
  };
  const std::string column = "H0_0.GetItem(\"Id\") = 0x00000000, K0_0_0";
  struct Check {
    const char* name;
    std::string transcript;
    const char* failure;
  };
  // Two rows with 777 in row 1 are expected. A count of 1 is a lost row whatever the cell says,
  // while the right count with another text is an overwritten one. In the last case the list has
  // no column named like the editor's field, so the cell cannot be compared: its differing text
  // must not count, and the count alone is judged.
  const Check checks[] = {
      {"the rows stored", read("2", column.c_str(), "\"777\""), ""},
      {"another row written over", read("2", column.c_str(), "\"1\""), "overwritten row"},
      {"a row lost", read("1", column.c_str(), "\"777\""), "lost row"},
      {"no column of the editor's field's name", read("2", "H0_0.GetItem(\"Id\") = 0x80070057", "\"1\""), ""},
  };
  for (const Check& check : checks) {
    SCOPED_TRACE(check.name);
    const std::string failure = JudgeCheck(judgement.stored, check.transcript);
    ExpectFailure(failure, check.failure);
  }
}

TEST(SanitizerReport, NamesTheReportsFirstLine) {
  // The report is cut to its own first line, without the script's echo before it or the details
  // after it.
  EXPECT_EQ(SanitizerReport("> x\n==1==ERROR: AddressSanitizer: heap-use-after-free on 0x1\nmore\n"),
            "==1==ERROR: AddressSanitizer: heap-use-after-free on 0x1");
  EXPECT_EQ(SanitizerReport("a.cpp:3:1: runtime error: signed integer overflow\n"),
            "a.cpp:3:1: runtime error: signed integer overflow");
  // The word ERROR inside a value that the host printed is no report, so searching for that word
  // alone would not do.
  EXPECT_EQ(SanitizerReport("> dispatch_call F Text\nF.Text() = 0x00000000, \"ERROR\"\n"), "");
}

// A host that did not run the script: it did not start, refused the script or the plug-in, or the
// plug-in did not initialise. Any other status is the script's own.
TEST(HostNotRun, TellsARunThatRanNothingFromOneThatRan) {
  // The status alone does not decide. Status 1 appears for a script whose step failed, which is a
  // run, and for an init that failed, which is not; the answer below "> init" tells them apart. A
  // script without init is accepted as run. Status 127 is kNotStarted, given by the child when it
  // could not become the host.
  const struct {
    const char* name;
    int status;
    std::string transcript;
    const char* expected;
  } cases[] = {
      {"a run that ran", 0, kOpened, ""},
      {"a run whose step failed", 1, std::string(kOpened) + kField + "  failed: R has no item\n", ""},
      {"a run without init", 0, "> accessor A\nGetAccessor() = A\n", ""},
      {"a plug-in that did not load", 2, "console_host: cannot load /x/plugin.so: no such file\n",
       "status 2: console_host: cannot load /x/plugin.so"},
      {"a host that did not start", 127, "console_walker: cannot run /x/console_host: No such file or directory\n",
       "status 127: console_walker: cannot run"},
      {"an init that failed", 1, "> init\nInitPlugin() = 0x80004005\n> accessor A\n",
       "init answered InitPlugin() = 0x80004005"},
      {"an init the host refused", 1, "> init\nline 1: missing export InitPlugin\n",
       "init answered line 1: missing export InitPlugin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(HostNotRun(c.status, c.transcript), c.expected);
  }
}

// A seed's claims hold only where its run shows what they name.
TEST(UnmetClaims, HoldOnlyWhereTheRunShowsWhatTheyName) {
  // Stops while the modal run is still open. The two transcripts built on it close the run in
  // different ways, and the claim about a queued block is tested with this open form.
  const std::string run = std::string(kOpened) +
                          "> dispatch_get R GetItem B QW_PolicyProtection.Firewall.NetworkList.Add 0 true\n"
                          "R.GetItem(\"QW_PolicyProtection.Firewall.NetworkList.Add\", 0, true) = 0x00000000, B\n"
                          "> modal_begin\n> modal_end ok\n  queued 1 line for the next modal run, which closes with OK\n"
                          "> dispatch_call B Click 0\n  modal run of \"Editor.cNetZone\": 1 queued line\n";
  // The deinit comes before the line that closes the run, which is what puts it inside.
  const std::string inside = run + "> deinit\nDeinitPlugin()\n"
                                   "  modal run of \"Editor.cNetZone\" closes with OK\nB.Click(0) = 0x00000000\n";
  // The queued line is a harmless one, and the deinit follows the click's answer. Both transcripts
  // contain a run and a deinit, so only their order separates this one from the one above.
  const std::string outside = run + "> tracer\nGetTracer() = tracer\n"
                                    "  modal run of \"Editor.cNetZone\" closes with OK\nB.Click(0) = 0x00000000\n"
                                    "> deinit\nDeinitPlugin()\n";
  // Edited and applied, so the field is among those a check run would read back, as a judges claim
  // demands.
  const std::string stored = std::string(kOpened) + kField + kEdit + kApply;
  // The lookup answers S_FALSE, 0x00000001, which is a success code for COM, so the refusal shows
  // in the missing item and the line below, not in an error code.
  const std::string missing = "> dispatch_get R GetItem F QW_PolicySettings.Gui.Config.Day 0 true\n"
                              "R.GetItem(\"QW_PolicySettings.Gui.Config.Day\", 0, true) = 0x00000001\n"
                              "  failed: R has no item \"QW_PolicySettings.Gui.Config.Day\" (GetItem answers S_FALSE)\n";
  const std::string found = "> dispatch_get R GetItem F QW_PolicySettings.Gui.Config.Day 0 true\n"
                            "R.GetItem(\"QW_PolicySettings.Gui.Config.Day\", 0, true) = 0x00000000, F\n";
  // Makes a page at index 2, beside the one from kOpened. A refusal counts only while the field's
  // dialog is on show; without this page the same lookup fails for want of the page and proves
  // nothing about the field.
  const std::string settings = "> create_page C 2 S\nC.CreatePage(host window, 2) = S\n";
  // regressions/task_page_group_edited_by_path.script with its page released before the edit and
  // no apply.
  const std::string groupAfterRelease =
      "> init\nInitPlugin() = 0x00000000\n> accessor A2\nGetAccessor() = A2\n"
      "> create_configurator A2 2 0 ods C3\nA2.CreateConfigurator(2, 0, \"ods\") = C3\n"
      "> set_interfaces C3\nC3.SetInterfaces(set)\n> create_page C3 0 P4\nC3.CreatePage(host window, 0) = P4\n"
      "> dispatch_create G6 ZORIZARERUV.Ndp10Controller\n"
      "create \"ZORIZARERUV.Ndp10Controller\" = 0x00000000, G6\n"
      "> dispatch_get G6 GetObject R7 \"\"\nG6.GetObject(\"\") = 0x00000000, R7\n"
      "> dispatch_get R7 GetItem N8 Group_Scan_Objects.settings 0 true\n"
      "R7.GetItem(\"Group_Scan_Objects.settings\", 0, true) = 0x00000000, N8\n"
      "> release P4\nP4.Release() = 0\n"
      "> dispatch_call N8 SetValueInteger 3\nN8.SetValueInteger(3) = 0x00000000\n"
      "  automation: edit of \"settings\" went nowhere: its item is no longer shown: its page was released or "
      "its dialog closed\n"
      "> dispatch_get R7 GetItem F9 Group_Scan_Objects.settings.Field45 0 true\n"
      "R7.GetItem(\"Group_Scan_Objects.settings.Field45\", 0, true) = 0x00000001\n"
      "  failed: R7 has no item \"Group_Scan_Objects.settings.Field45\" (GetItem answers S_FALSE)\n"
      "> dispatch_call F9 SetValueInteger 1000\nline 17: no such name: F9\n";
  // Claims are comment lines of the script, and each kind needs other evidence. For reaches the
  // text must come from the host's answers: "F.Enable() = 0x00000000, false" holds since it
  // includes the result, while "F.SetValueInteger(1000)" only repeats the script's words. For
  // judges a stored page must expect the field, by its last name or its whole path. For refuses
  // the item must be missing while its dialog is shown. A script without claims, or a queued block
  // that never ran, is unmet in itself.
  const struct {
    const char* name;
    std::string script, transcript;
    const char* expected;
  } cases[] = {
      {"a run it reaches", "# reaches: modal run of \"Editor.cNetZone\" closes with OK\n", inside, ""},
      {"a run it does not reach", "# reaches: modal run of \"Editor.cNetZone\"\n", kOpened,
       "unreached: the script reaches modal run of \"Editor.cNetZone\""},
      {"a text only its own command line holds", "# reaches: dispatch_call B Click\n", inside, "unreached"},
      {"a deinit inside a run", "# reaches: deinit inside a run\n", inside, ""},
      {"a deinit after the run", "# reaches: deinit inside a run\n", outside,
       "unreached: the script reaches deinit inside a run"},
      {"a field read back", "# judges: Field16\n", stored, ""},
      {"a field read back, by its whole path", "# judges: QW_PolicyProtection.File_Monitoring.Field16\n", stored, ""},
      {"a field edited, never applied", "# judges: Field16\n", std::string(kOpened) + kField + kEdit,
       "unreached: the script judges Field16"},
      {"a field the page no longer shows", "# refuses: QW_PolicySettings.Gui.Config.Day\n",
       std::string(kOpened) + settings + missing, ""},
      {"a field that came back", "# refuses: QW_PolicySettings.Gui.Config.Day\n",
       std::string(kOpened) + settings + found, "unreached: the script refuses QW_PolicySettings.Gui.Config.Day"},
      {"a field looked for while no page shows its dialog", "# refuses: QW_PolicySettings.Gui.Config.Day\n",
       std::string(kOpened) + missing, "unreached: the script refuses QW_PolicySettings.Gui.Config.Day"},
      {"a call's answer, named with its call", "# reaches: F.Enable() = 0x00000000, false\n",
       std::string(kOpened) + kField + "> dispatch_call F Enable\nF.Enable() = 0x00000000, false\n", ""},
      {"a call's own arguments", "# reaches: F.SetValueInteger(1000)\n", std::string(kOpened) + kField + kEdit,
       "unreached: the script reaches F.SetValueInteger(1000)"},
      {"the host restating a queued block", "# reaches: which closes with OK\n", run,
       "unreached: the script reaches which closes with OK"},
      // The group's edit after its page's release, nothing applied: the edit went nowhere.
      {"a group's edit after its page's release, by its call", "# reaches: N8.SetValueInteger(3)\n",
       groupAfterRelease, "unreached: the script reaches N8.SetValueInteger(3)"},
      {"a group's edit after its page's release, by the field after it",
       "# judges: Group_Scan_Objects.settings.Field45\n", groupAfterRelease, "unreached: the script judges"},
      {"a script that claims nothing", "# A seed.\ninit\n", stored, "unreached: the script states nothing"},
      {"a queued block that ran in no run", "# reaches: deinit inside a run\n",
       inside + "  failed: 1 queued block of lines ran in no modal run\n", "unreached: a block of lines queued"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Judge adds the lines that save the storages to its own copy, so an applied edit can count as
    // read back, while UnmetClaims searches the transcript as the case wrote it.
    ExpectFailure(UnmetClaims(c.script, c.transcript, Judge(c.transcript)), c.expected);
  }
}

// Where the host's answer begins in a line: what comes before it is the script's own words.
TEST(AnswerStart, LeavesOutTheCallAndItsArguments) {
  // The second line has both " = " and an opening bracket inside a quoted argument, so the split
  // must not stop within quotes. A call that returns nothing has an empty answer. Indented lines
  // are the host's own and are kept whole, even the one shaped like a call; the exception is the
  // queued line, which only restates what the script asked for.
  const struct {
    std::string line;
    std::string answer;  // what follows the start
  } lines[] = {
      {"N8.SetValueInteger(3) = 0x00000000", "0x00000000"},
      {"R.GetItem(\"a = b (c\", 0, true) = 0x00000001", "0x00000001"},
      {"C.CreatePage(host window, 1) = Q", "Q"},
      {"P: RWM_QNQWCON_PPN_SET_READONLY 1 to window = 0", "0"},
      {"P.Apply()", ""},
      {"DeinitPlugin()", ""},
      {"  queued 2 lines for the next modal run, which closes with OK", ""},
      {"  automation: edit of \"Field16\" went nowhere: its item is no longer shown",
       "  automation: edit of \"Field16\" went nowhere: its item is no longer shown"},
      {"  set.GetInterface(\"PACKAGE_SETTINGS\") = 0", "  set.GetInterface(\"PACKAGE_SETTINGS\") = 0"},
      {"line 9: no such name: C", "line 9: no such name: C"},
  };
  // Where there is no answer the start equals the line's length, for which substr gives an empty
  // text. A start beyond the length would throw.
  for (const auto& l : lines) EXPECT_EQ(l.line.substr(AnswerStart(l.line)), l.answer) << l.line;
}

// Each configurator's pages come from its layout: its own table from its set_interfaces, or a
// grouping of its kind made after that. The count, names and titles it answers and the page each
// index makes are that layout's, whatever other configurators and groupings did meanwhile.
TEST(JudgeTranscript, JudgesEachPageByItsConfiguratorsLayout) {
  // Like kOpened but without a page and the GUI's root, because several cases only ask C about its
  // pages. C's own table, taken at this set_interfaces, has 3 pages.
  const std::string start = "> init\nInitPlugin() = 0x00000000\n> accessor A\nGetAccessor() = A\n"
                            "> create_configurator A 0 0 null C\nA.CreateConfigurator(0, 0, null) = C\n"
                            "> set_interfaces C\nC.SetInterfaces(set)\n";
  // The kind serves as the argument and as part of the names: kind 0 gives Q0 and O0, so two
  // groupings in one case do not collide. With false the plug-in answers null, which leaves the
  // judge without a layout to hold C to.
  const auto grouping = [](int kind, bool answered) {
    const std::string k = std::to_string(kind);
    return "> query QNPlugin::IPropGrouping Q" + k + "\nQueryPluginInterface(\"QNPlugin::IPropGrouping\") = 1, Q" + k +
           "\n> grouping Q" + k + " " + k + " O" + k + "\nQ" + k + ".GetGrouping(" + k + ") = " +
           (answered ? "O" + k : "null") + "\n";
  };
  const auto count = [](const std::string& c, int n) {
    return "> page_count " + c + "\n" + c + ".GetPageCount() = " + std::to_string(n) + "\n";
  };
  // The text is put in as it stands, so a name has to bring its quotes and a null goes without
  // them.
  const auto name = [](const std::string& c, int i, const std::string& text) {
    return "> page_name " + c + " " + std::to_string(i) + "\n" + c + ".GetPageName(" + std::to_string(i) + ") = " +
           text + "\n";
  };
  // A configurator with another kind of table, of one page. Made after C's grouping, its
  // set_interfaces is the call that must not disturb C's layout.
  const std::string ods = "> create_configurator A 2 0 ods T\nA.CreateConfigurator(2, 0, \"ods\") = T\n"
                          "> set_interfaces T\nT.SetInterfaces(set)\n";
  // This table has 7 pages, 0 to 6, and is asked for titles as well as names.
  const std::string wizard = "> create_configurator A 1 1 null W\nA.CreateConfigurator(1, 1, null) = W\n"
                             "> set_interfaces W\nW.SetInterfaces(set)\n";
  // Index 5 is within the 15 pages of the policy's grouping and past the 3 of C's own table, so
  // the same line is right or wrong depending on what came before it.
  const std::string page5 = "> create_page C 5 P\nC.CreatePage(host window, 5) = P\n";
  // Gives P and the root R, on which the lookups made by `missing` depend.
  const std::string root = "> create_page C 0 P\nC.CreatePage(host window, 0) = P\n"
                           "> dispatch_create G ZORIZARERUV.Ndp10Controller\n"
                           "create \"ZORIZARERUV.Ndp10Controller\" = 0x00000000, G\n"
                           "> dispatch_get G GetObject R \"\"\nG.GetObject(\"\") = 0x00000000, R\n";
  // A lookup that found nothing. Whether this is a fault depends on the path: only an item that
  // the sections describe for the page's dialog should have been there.
  const auto missing = [](const std::string& path) {
    return "> dispatch_get R GetItem F " + path + " 0 true\nR.GetItem(\"" + path +
           "\", 0, true) = 0x00000001\n  failed: R has no item \"" + path + "\" (GetItem answers S_FALSE)\n";
  };
  // The judge has to remember which layout C has and when it got it. C starts with 3 pages, the
  // policy's grouping makes it 15, and the local settings' grouping does not touch it. Another
  // set_interfaces on C brings back the 3. D, given its interfaces after the grouping, has 3 while
  // C keeps 15. When T's calls come between and C then answers 3, the expected 15 shows that the
  // layouts were mixed up.
  const struct {
    const char* name;
    std::string steps;
    // Empty where an odd answer has another explanation than a mixed-up page: the layout is not
    // known, the item is not described, the GUI is gone, or another page's group has the same
    // first name and is found before the dialog. The texts name the configurator, the index and
    // the layout, which is why most of them are given at length.
    const char* failure;
  } cases[] = {
      {"one window, its own table", count("C", 3) + name("C", 1, "\"QwControlNode\"") + name("C", 3, "null"), ""},
      {"one window, the policy's grouping",
       grouping(0, true) + count("C", 15) + name("C", 1, "\"File_Monitoring\"") + page5, ""},
      {"the local settings' grouping leaves the policy's table", grouping(1, true) + count("C", 3), ""},
      {"its set_interfaces after the grouping: its own table again",
       grouping(0, true) + "> set_interfaces C\nC.SetInterfaces(set)\n" + count("C", 3), ""},
      {"a configurator given its interfaces after the grouping keeps its own",
       grouping(0, true) + "> create_configurator A 0 0 null D\nA.CreateConfigurator(0, 0, null) = D\n"
                           "> set_interfaces D\nD.SetInterfaces(set)\n" +
           count("D", 3) + count("C", 15),
       ""},
      {"a grouping that answered nothing: the layout is not known", grouping(0, false) + count("C", 0), ""},
      {"a wizard beside the grouping, its names and titles",
       wizard + grouping(1, true) + count("W", 7) + name("W", 6, "\"QwWizardPasswordCapt\"") +
           "> page_title W 6\nW.GetPageTitle(6) = \"QwWizardPassword\"\n",
       ""},
      {"an item the sections do not describe", root + missing("QW_PolicyProtection.Nothing"), ""},
      {"a grouping's page that shows another dialog",
       grouping(0, true) + "> create_page C 3 P\nC.CreatePage(host window, 3) = P\n"
                           "> dispatch_create G ZORIZARERUV.Ndp10Controller\n"
                           "create \"ZORIZARERUV.Ndp10Controller\" = 0x00000000, G\n"
                           "> dispatch_get G GetObject R \"\"\nG.GetObject(\"\") = 0x00000000, R\n" +
           missing("Firewall.Firewall.NetworkList"),
       "page mix-up: the page made as index 3 of a 0 0 null configurator (its layout grouping 0) shows no Firewall"},
      {"an item after the plug-in's GUI went",
       root + missing("QW_PolicyProtection.File_Monitoring.Field16") +
           "  automation: GetItem of an item found nothing: the accessor has no GUI any more: the plug-in was "
           "unloaded\n",
       ""},
      // The root takes a path's first name wherever it finds it first: the policy's grouping's
      // "Firewall" page beside a page whose dialog holds a group of that name.
      {"a dialog's name that another page's group has",
       grouping(0, true) + "> create_configurator A 0 0 null D\nA.CreateConfigurator(0, 0, null) = D\n"
                           "> set_interfaces D\nD.SetInterfaces(set)\n> create_page D 0 X\nD.CreatePage(host window, 0) = X\n"
                           "> create_page C 3 P\nC.CreatePage(host window, 3) = P\n"
           "> dispatch_create G ZORIZARERUV.Ndp10Controller\n"
           "create \"ZORIZARERUV.Ndp10Controller\" = 0x00000000, G\n"
           "> dispatch_get G GetObject R \"\"\nG.GetObject(\"\") = 0x00000000, R\n" +
           missing("Firewall.Firewall.NetworkList"),
       ""},
      {"the grouping's layout lost to another window's call", grouping(0, true) + ods + count("T", 1) + count("C", 3),
       "page mix-up: C.GetPageCount() answered 3, not 15 as C's layout (grouping 0) names"},
      {"another page's name at the grouping's index", grouping(0, true) + ods + name("C", 1, "\"QwControlNode\""),
       "page mix-up: C.GetPageName(1) answered \"QwControlNode\", not \"File_Monitoring\""},
      {"a title of another wizard", wizard + ods + "> page_title W 1\nW.GetPageTitle(1) = \"QwWizardOdsAction\"\n",
       "page mix-up: W.GetPageTitle(1) answered"},
      {"a page made past its layout's pages", page5,
       "page mix-up: C.CreatePage(5) made a page where C's layout (0 0 null) has 3 pages"},
      {"the page made shows another dialog", root + missing("QW_PolicyProtection.File_Monitoring.Field16"),
       "page mix-up: the page made as index 0 of a 0 0 null configurator (its layout 0 0 null) shows no "
       "QW_PolicyProtection"},
      {"a page name that changed while its configurator was held",
       name("C", 1, "\"QwControlNode\"") + "> release C\n  failed: C.GetPageName(1) handed out \"QwControlNode\", "
                                            "which reads \"QwPropertiesNode\" while C is held\nC.Release() = 0\n",
       "changed page text: C.GetPageName(1) handed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(Judge(start + c.steps).failure, c.failure);
  }
}

// The walker's totals: lines the host refused, pages that did not open and the edits it could not
// read back, each with its reason.
TEST(JudgeTranscript, CountsWhatItCouldNotJudge) {
  // The message reached a window, so the page counts as read-only from here on. The same line with
  // null in place of window would leave it editable.
  const std::string readonly = "> set_readonly P 1\nP: RWM_QNQWCON_PPN_SET_READONLY 1 to window = 0\n";
  // Each row gives the totals its steps must produce on top of kOpened, which itself adds nothing
  // to them.
  const struct {
    const char* name;
    std::string steps;
    // A page that answers null is counted once as not opened. Its name is then never made, so the
    // apply that uses it is refused and counted separately: 1 and 1 in the last row, with no edit
    // to explain.
    int refused, notOpened;
    // The number of edits for each reason. An edit has one reason at most here, and one that is
    // read back has none, so the first row expects an empty map. An edit through a page of X has
    // its page unknown because the transcript never shows X being made, even though P shows the
    // same dialog.
    std::map<std::string, int> unjudged;
  } cases[] = {
      {"an edit read back", std::string(kField) + kEdit + kApply, 0, 0, {}},
      {"an edit never applied", std::string(kField) + kEdit, 0, 0, {{"not stored after it", 1}}},
      {"an edit before the page became read-only", std::string(kField) + kEdit + readonly + kApply, 0, 0,
       {{"its page made read-only", 1}}},
      {"an edit overwritten by the defaults",
       std::string(kField) + kEdit + kApply + "> apply_policy D 2\nD.ApplyDefaultPolicySettings(2)\n", 0, 0,
       {{"its storage written last by another", 1}}},
      {"an edit through a page of an unknown table",
       "> create_page X 0 Q\nX.CreatePage(host window, 0) = Q\n" + std::string(kField) + kEdit + kApply, 0, 0,
       {{"its page is not known", 1}}},
      {"a page that did not open and a line naming it",
       "> create_page C 0 Q\nC.CreatePage(host window, 0) = null\n> apply Q\nline 9: no such name: Q\n", 1, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Judgement judgement = Judge(std::string(kOpened) + c.steps);
    // The figures are about walks that passed. A failure here ends the whole test, leaving the
    // remaining rows unrun.
    ASSERT_EQ(judgement.failure, "");
    EXPECT_EQ(judgement.figures.refusedLines, c.refused);
    EXPECT_EQ(judgement.figures.pagesNotOpened, c.notOpened);
    // The maps are compared whole, so a reason that was not expected fails the row just as a wrong
    // number does.
    EXPECT_EQ(judgement.figures.unjudged, c.unjudged);
  }
}

}  // namespace
}  // namespace walker
