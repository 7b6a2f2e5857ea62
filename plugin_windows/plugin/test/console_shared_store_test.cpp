// The pages of one configurator share one loaded copy of its settings, through the console host on
// the sample installation: whatever the console opens meanwhile (another page, the same page again,
// after an apply or before one), a page keeps the objects it shows, takes edits of its fields and
// lists, and stores exactly what was edited.
#include "console_host_run.h"
#include "console_scripts.h"
#include "jq.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace plugin::test {
namespace {

using console::test::Jq;
using console::test::kPlain;

// A configurator of the sample installation, with a number field and (maybe) a list of its first
// page, and where its storage keeps them.
struct PageKind {
  const char* name;
  const char* configurator;  // kind, mode and task type as create_configurator takes them
  const char* task;          // the task the defaults provider makes first; null: none
  int otherPage;             // the index of another page; 0 when the configurator has one page
  const char* save;          // the command that saves what the page stores
  const char* field;         // automation path of a number field
  const char* fieldStored;   // jq path of that field in the saved file
  const char* list;          // automation path of a list with two rows; null: the page has none
  const char* idColumn;      // two number columns of the list, also fields of its editor
  const char* otherColumn;
  const char* editor;
  const char* rowsStored;  // jq path of the list's array in the saved file
  const char* firstId;     // the first row's id column as the cell reads it
};

constexpr PageKind kKinds[] = {
    {"policy", "0 0 null", nullptr, 1, "storage_save POLICY_SETTINGS", "QW_PolicyProtection.File_Monitoring.Field16",
     ".DRUMO.\"5.2.0.0\".QNPRSS_TASKS_POLICY.QNPRSS_Val.oas.QNPRSS_Val.settings.QNPRSS_Val.Field16.QNPRSS_Val",
     kNetworkList, "Id", "Options", "Editor.cNetZone", kNetworks, "1"},
    {"local settings", "1 0 null", nullptr, 0, "storage_save LOCAL_SETTINGS", "QW_ProductSettings.Product.Setting1",
     ".DRUMO.\"5.2.0.0\".Product.settings.Setting1", "QW_ProductSettings.Product.DetectExclude.Children",
     "Exclude8", "Exclude2", "Editor.cDetectExcludeForUI", ".DRUMO.\"5.2.0.0\".Product.settings.DetectExclude.Children",
     "0"},
    {"inventory task", "2 0 inventory", "inventory", 0, "params_save TASK_PARAMS", "Inventory_Objects.settings.Field16",
     ".settings.Field16", "Inventory_Objects.settings.ScanObjects", "Option6", "Option7", "Editor.cScanObject",
     ".settings.ScanObjects", "0"},
    // The updater's wizard step shows no list a task keeps: its fields alone.
    {"updater wizard", "2 1 updater", "updater", 0, "params_save TASK_PARAMS",
     "QW_GroupSettingsItem_Updater_WZ.settings.TaskFlags", ".settings.TaskFlags", nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr},
};

// What the console does around the edits on the first page P: `{edits}` stands for them, `{n}` for
// the other page's index. Each ends before P's last apply.
struct Order {
  const char* name;
  const char* steps;
  bool needsOtherPage;  // left out where the configurator has one page (the same page twice covers it)
};

constexpr Order kOrders[] = {
    {"apply, another page, the edits", "apply P\ncreate_page C {n} Q\n{edits}", false},
    {"apply, the edits, another page", "apply P\n{edits}create_page C {n} Q\n", false},
    {"another page without apply, the edits", "create_page C {n} Q\nset_active P\n{edits}", true},
    {"the edits, another page without apply", "{edits}create_page C {n} Q\n", false},
    {"the same page twice, the edits", "create_page C 0 Q\nset_active P\n{edits}", false},
};

std::string Replaced(std::string text, std::string_view key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// On P, through the items, rows and cells the console took when P was new: the field set, the first
// row's cell read, the second row's id cell set, a row added through the editor, the first row
// deleted, the (new) first row edited in its editor, the last row moved up. Rows "a/x b/y" become
// "4/5 7/3".
std::string Edits(const PageKind& kind) {
  std::string edits = "dispatch_call F SetValueInteger 1000\n";
  if (kind.list == nullptr) return edits;
  const std::string editor = std::string(kind.editor) + ".";
  return edits +
         "dispatch_call C0 Text\n"
         "dispatch_call C1 SetValueInteger 7\n"
         "modal_begin\n"
         "dispatch_get R GetItem EID " +
         editor + kind.idColumn +
         " 0 true\n"
         "dispatch_call EID SetValueInteger 4\n"
         "dispatch_get R GetItem EOTHER " +
         editor + kind.otherColumn +
         " 0 true\n"
         "dispatch_call EOTHER SetValueInteger 5\n"
         "release EID\nrelease EOTHER\n"
         "modal_end ok\n"
         "dispatch_call ADD Click 0\n"
         "dispatch_get ROWS GetItemByIdx S0 0\n"
         "dispatch_call S0 Select true\n"
         "dispatch_call DEL Click 0\n"
         "dispatch_get ROWS GetItemByIdx S1 0\n"
         "dispatch_call S1 Select true\n"
         "modal_begin\n"
         "dispatch_get R GetItem EOTHER " +
         editor + kind.otherColumn +
         " 0 true\n"
         "dispatch_call EOTHER SetValueInteger 3\n"
         "release EOTHER\n"
         "modal_end ok\n"
         "dispatch_call EDIT Click 0\n"
         "dispatch_get ROWS GetItemByIdx S2 1\n"
         "dispatch_call S2 Select true\n"
         "dispatch_call UP Click 0\n";
}

std::string Script(const PageKind& kind, const Order& order, const std::string& stored) {
  std::string script = "init\n" + NewPolicy(kind.task != nullptr ? kind.task : "") + Configurator(kind.configurator) +
                       ActivePage() + kController + kAutomationRoot + Item("F", kind.field);
  if (kind.list != nullptr) {
    script += ListRows(kind.list) + ListColumn(kind.idColumn) + ListRow(0, true) + ListRow(1, true) +
              ListButtons(kind.list, {"ADD", "EDIT", "DEL", "UP"});
  }
  script += Replaced(Replaced(order.steps, "{n}", std::to_string(kind.otherPage)), "{edits}", Edits(kind));
  return script + "apply P\n" + kind.save + " " + stored + "\ndeinit\n";
}

class ConsoleSharedStoreTest : public SampleConsoleTest {};

TEST_F(ConsoleSharedStoreTest, APageKeepsWhatItShowsWhateverPagesTheConsoleOpens) {
  int run = 0;
  for (const PageKind& kind : kKinds) {
    for (const Order& order : kOrders) {
      if (order.needsOtherPage && kind.otherPage == 0) continue;
      SCOPED_TRACE(std::string(kind.name) + ": " + order.name);
      const std::string stored = temp_.File("stored" + std::to_string(++run) + ".json");
      const std::string script = Script(kind, order, stored);
      int status = -1;
      const std::string transcript = RunConsoleHostForStatus(temp_, script, status);
      // No refusal, no edit that went nowhere, no failed apply, no sanitizer report.
      EXPECT_EQ(status, 0) << transcript;
      ExpectTranscriptHolds(transcript, {"C.CreatePage(host window, 0) = P\n", "= Q\n"});
      EXPECT_EQ(transcript.find("error QNSTD"), std::string::npos) << transcript;
      EXPECT_EQ(Jq(std::string(kPlain) + kind.fieldStored, stored), "1000") << transcript;
      if (kind.list == nullptr) continue;
      EXPECT_NE(transcript.find(std::string("C0.Text() = 0x00000000, \"") + kind.firstId + "\"\n"), std::string::npos)
          << transcript;
      EXPECT_EQ(Jq(std::string(kPlain) + "[" + kind.rowsStored + "[] | \"\\(." + kind.idColumn + ")/\\(." +
                       kind.otherColumn + ")\"] | join(\" \")",
                   stored),
                "\"4/5 7/3\"")
          << transcript;
    }
  }
}

// Configurators of several kinds open at once, as property windows a console shows side by side:
// whichever one was given the console's interfaces last, each one's page 0 is its own and stores an
// edit into its own storage alone. Rows name kinds of kKinds, in the order their configurators are
// made; pages are opened in the order `pages` names them.
TEST_F(ConsoleSharedStoreTest, InterleavedConfiguratorsEachStoreTheirOwnPages) {
  struct Interleaving {
    const char* name;
    std::vector<std::size_t> kinds;  // indices into kKinds
    std::vector<std::size_t> pages;  // positions in `kinds`, in the order their pages open
  };
  const Interleaving interleavings[] = {
      {"policy, then local settings", {0, 1}, {0, 1}},
      {"local settings, then policy", {1, 0}, {0, 1}},
      {"policy, task, local settings; pages backwards", {0, 2, 1}, {2, 1, 0}},
      {"task, local settings, policy; policy's page first", {2, 1, 0}, {2, 0, 1}},
  };
  int run = 0;
  for (const Interleaving& interleaving : interleavings) {
    SCOPED_TRACE(interleaving.name);
    std::string task;
    for (const std::size_t kind : interleaving.kinds)
      if (kKinds[kind].task != nullptr) task = kKinds[kind].task;
    std::string script = "init\n" + NewPolicy(task) + "accessor A\n";
    for (std::size_t i = 0; i < interleaving.kinds.size(); ++i) {
      const std::string n = std::to_string(i);
      script += "create_configurator A " + std::string(kKinds[interleaving.kinds[i]].configurator) + " C" + n +
                "\nset_interfaces C" + n + "\n";
    }
    for (const std::size_t i : interleaving.pages) {
      const std::string n = std::to_string(i);
      script += "page_count C" + n + "\ncreate_page C" + n + " 0 P" + n + "\nset_active P" + n + "\n";
      // The thread's GUI root is there once a page is.
      if (i == interleaving.pages.front()) script += std::string(kController) + kAutomationRoot;
      script += Item("F" + n, kKinds[interleaving.kinds[i]].field) + "dispatch_call F" + n + " SetValueInteger " +
                std::to_string(100 + i) + "\napply P" + n + "\n";
    }
    std::vector<std::string> stored;
    for (std::size_t i = 0; i < interleaving.kinds.size(); ++i) {
      stored.push_back(temp_.File("interleaved" + std::to_string(++run) + ".json"));
      script += std::string(kKinds[interleaving.kinds[i]].save) + " " + stored.back() + "\n";
    }
    int status = -1;
    const std::string transcript = RunConsoleHostForStatus(temp_, script + "deinit\n", status);
    EXPECT_EQ(status, 0) << transcript;
    EXPECT_EQ(transcript.find("error QNSTD"), std::string::npos) << transcript;
    ExpectTranscriptHolds(transcript, {});
    for (std::size_t i = 0; i < interleaving.kinds.size(); ++i) {
      const PageKind& kind = kKinds[interleaving.kinds[i]];
      SCOPED_TRACE(kind.name);
      EXPECT_EQ(Jq(std::string(kPlain) + kind.fieldStored, stored[i]), std::to_string(100 + i)) << transcript;
    }
  }
}

// Two pages of one configurator show the same list of the shared settings: a row added through the
// second moves the list's elements, so the first page's selected row no longer is what it was filled
// from. Its edit edits the row it names as the list holds it now, or is refused with the reason;
// nothing reads freed rows, and no other row takes the edit.
TEST_F(ConsoleSharedStoreTest, AnEditAfterAnotherPageAddedToTheSameListTouchesNoOtherRow) {
  const std::string stored = temp_.File("stored.json");
  const std::string script =
      "init\n" + NewPolicy() + Configurator("1 0 null") + ActivePage() + kController + kAutomationRoot +
      Item("EDIT", "QW_ProductSettings.Product.DetectExclude.Children.Edit") +
      ListRows("QW_ProductSettings.Product.DetectExclude.Children") + ListRow(0) +
      "dispatch_call R0 Select true\n"
      "query QNPlugin::IPropGrouping Q\n"
      "grouping Q 1 O\n"
      "create_page C 2 P2\n"
      "set_active P2\n" +
      Item("ADD", "TrustedZone.Product.DetectExclude.Children.Add") +
      "dispatch_call ADD Click 0\n"
      "modal_begin\n" +
      Item("EOTHER", "Editor.cDetectExcludeForUI.Exclude2") +
      "dispatch_call EOTHER SetValueInteger 77\n"
      "release EOTHER\n"
      "modal_end ok\n"
      "dispatch_call EDIT Click 0\n"
      "apply P\n"
      "storage_save LOCAL_SETTINGS " +
      stored + "\ndeinit\n";
  int status = -1;
  const std::string transcript = RunConsoleHostForStatus(temp_, script, status);
  ExpectTranscriptHolds(transcript, {"P2.OnSetActive()\n", "ADD.Click(0) = 0x00000000\n"});
  const bool refused =
      transcript.find("gui\tCListViewSink: the row holds no element of the list now: the edit is refused\n") !=
      std::string::npos;
  // A refused edit opens no editor: the host fails the lines queued for it, and only those.
  EXPECT_EQ(status, refused ? 1 : 0) << transcript;
  if (refused) {
    EXPECT_NE(transcript.find("failed: 1 queued block of lines ran in no modal run\n"), std::string::npos)
        << transcript;
  }
  // The sample's two rows and the one added through the second page.
  EXPECT_EQ(Jq(std::string(kPlain) +
                   "[.DRUMO.\"5.2.0.0\".Product.settings.DetectExclude.Children[] | .Exclude2] | map(tostring) | "
                   "join(\",\")",
               stored),
            refused ? "\"0,0,0\"" : "\"77,0,0\"")
      << transcript;
}

// A scan task's page over task parameters that name no type: another task type's settings are
// refused as another type's parameters are (no page, the parameters stay as given); the scan task's
// own settings, or no parameters (a new task), open the page, whose apply stores a scan task.
TEST_F(ConsoleSharedStoreTest, AScanTaskPageOpensParametersWithoutTypeOnlyOverItsOwnSettings) {
  struct Case {
    const char* name;
    const char* madeAs;  // the task type whose defaults the parameters are; null: none
    bool opens;
  };
  for (const Case& c : {Case{"another type's settings", "oas", false}, Case{"its own settings", "ods", true},
                        Case{"empty", nullptr, true}}) {
    SCOPED_TRACE(c.name);
    const std::string given = temp_.File("given.json");
    if (c.madeAs != nullptr) {
      const std::string made = temp_.File("made.json");
      RunConsoleHost(temp_, "init\n" + NewPolicy(c.madeAs) + "params_save TASK_PARAMS " + made + "\ndeinit\n");
      std::ofstream(given) << Jq("del(.type)", made) << "\n";
    } else {
      std::ofstream(given) << "{}\n";
    }
    const std::string stored = temp_.File("stored.json");
    const std::string script = "init\n" + NewPolicy() + "params_load TASK_PARAMS " + given + "\n" +
                               Configurator("2 0 ods") + "create_page C 0 P\n" + (c.opens ? "apply P\n" : "") +
                               "params_save TASK_PARAMS " + stored + "\ndeinit\n";
    int status = -1;
    const std::string transcript = RunConsoleHostForStatus(temp_, script, status);
    ExpectTranscriptHolds(transcript, {c.opens ? "C.CreatePage(host window, 0) = P\n"
                                               : "C.CreatePage(host window, 0) = null\n"});
    EXPECT_EQ(transcript.find("error QNSTD"), std::string::npos) << transcript;
    if (!c.opens) {
      // The host fails a page that did not open with the reason traced.
      EXPECT_EQ(status, 1) << transcript;
      EXPECT_NE(transcript.find("the parameters name no type and hold settings of another type"), std::string::npos)
          << transcript;
      constexpr char kEveryValue[] = "[paths(scalars) as $p | [$p, getpath($p)]] | sort";
      EXPECT_NE(Jq(kEveryValue, given), "");
      EXPECT_EQ(Jq(kEveryValue, stored), Jq(kEveryValue, given)) << transcript;
      continue;
    }
    EXPECT_EQ(status, 0) << transcript;
    EXPECT_EQ(Jq(std::string(kPlain) + "[.type, (.settings.ScanObjects | type)]", stored), R"(["ods","array"])")
        << transcript;
  }
}

}  // namespace
}  // namespace plugin::test
