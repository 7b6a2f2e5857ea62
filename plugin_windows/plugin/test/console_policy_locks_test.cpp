// Fields a policy enforces, through the console host on the sample installation: on the local
// settings' page and on a task's page, the enforced field (or a cell of an enforced list) answers
// disabled, refuses an edit with the reason and keeps the policy's value; the free field beside it
// takes the edit.
#include "console_host_run.h"
#include "console_scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace plugin::test {
namespace {

using console::test::Jq;
using console::test::kPlain;

// A policy's section of fields, as a storage file holds it; a field is {"QNPRSS_Val", "QNPRSS_Mnd"}.
constexpr char kProductFields[] =
    R"(.DRUMO["5.2.0.0"].Product.QNPRSS_Val.value.settings.value.QNPRSS_Val.value)";
constexpr char kScanTaskFields[] =
    R"(.DRUMO["5.2.0.0"].QNPRSS_TASKS_POLICY.QNPRSS_Val.value.ods.value.QNPRSS_Val.value.settings.value.QNPRSS_Val.value)";

struct Case {
  const char* name;
  const char* fields;      // where the policy holds the page's fields
  const char* opening;     // what makes the page's configurator C after the policy is loaded
  const char* enforced;    // the automation paths of the field the policy enforces
  const char* free;        // and of one it leaves free
  const char* save;        // the command that stores what the page applied
  const char* stored;      // where the stored file holds the fields, unwrapped
  const char* column = nullptr;    // with it, `enforced` is a list and E its first row's cell there
  const char* enforcing = nullptr;  // with the column: the filter, from `fields`, that enforces the list
};

const Case kCases[] = {
    {"local settings", kProductFields, "accessor A\ncreate_configurator A 1 0 null C\n",
     "QW_ProductSettings.Product.Setting1", "QW_ProductSettings.Product.Setting2", "storage_save LOCAL_SETTINGS",
     R"(.DRUMO."5.2.0.0".Product.settings | [.Setting1, .Setting2])"},
    {"scan task", kScanTaskFields,
     "query QNPlugin::IDefaultsProvider D\nset_interfaces D\napply_task D 2 ods\nrelease D\n"
     "accessor A\ncreate_configurator A 2 0 ods C\n",
     "Group_Scan_Objects.settings.Field1", "Group_Scan_Objects.settings.Field2", "params_save TASK_PARAMS",
     ".settings | [.Field1, .Field2]"},
    // The exclusions as a whole are the policy's, every entry under them mandatory as a policy
    // writes them: the list shows the policy's rows, its cells take no edit.
    {"local settings' list", kProductFields, "accessor A\ncreate_configurator A 1 0 null C\n",
     "QW_ProductSettings.Product.DetectExclude.Children", "QW_ProductSettings.Product.Setting2",
     "storage_save LOCAL_SETTINGS",
     R"(.DRUMO."5.2.0.0".Product.settings | [.DetectExclude.Children[0].Exclude1, .Setting2])", "Exclude1",
     R"(.DetectExclude |= (walk(if type == "object" and has("QNPRSS_Mnd") then .QNPRSS_Mnd = true else . end) |)"
     ".value.QNPRSS_Val.value.Children.value.QNPRSS_Val[0].value.Exclude1 = 5)"},
};

// The script lines that make the enforced item (or cell) E and those that let go what they took
// on the way.
std::pair<std::string, std::string> EnforcedItem(const Case& c) {
  if (c.column == nullptr) return {Item("E", c.enforced), ""};
  return {ListRows(c.enforced) + ListColumn(c.column) + "dispatch_get ROWS GetItemByIdx R0 0\n"
          "dispatch_get R0 Cell E IDC\n",
          "release R0\nrelease IDC\nrelease COLS\nrelease ROWS\nrelease L\n"};
}

// A policy's page open on the same thread, before the page under test: its mode is its own and
// does not turn the other pages into policy pages.
constexpr char kPolicyPageOpen[] = "accessor QA\ncreate_configurator QA 0 0 null QC\nset_interfaces QC\n"
                                   "create_page QC 2 QP\n";
constexpr char kPolicyPageClose[] = "release QP\nrelease QC\nrelease QA\n";

// Each case alone, then each beside a policy's page.
std::vector<std::pair<Case, bool>> CasesBesidePolicyPage() {
  std::vector<std::pair<Case, bool>> cases;
  for (const bool beside : {false, true}) {
    for (const Case& c : kCases) cases.emplace_back(c, beside);
  }
  return cases;
}

class ConsolePolicyLocksTest : public SampleConsoleTest {};

TEST_F(ConsolePolicyLocksTest, AnEnforcedFieldIsDisabledAndKeepsThePolicysValue) {
  RunConsoleHost(temp_, "init\n" + NewPolicy() + "storage_save POLICY_SETTINGS " + temp_.File("policy.json") +
                            "\ndeinit\n");
  for (const auto& [c, besidePolicyPage] : CasesBesidePolicyPage()) {
    SCOPED_TRACE(std::string(c.name) + (besidePolicyPage ? " beside a policy's page" : ""));
    const std::string enforced = std::string(c.enforced);
    const std::string name = c.column != nullptr ? c.column : enforced.substr(enforced.rfind('.') + 1);
    const std::string free = std::string(c.free);
    // The policy enforces the first field at 5 and leaves the second free.
    const std::string locked = temp_.File("locked.json");
    {
      const std::string enforcing =
          c.enforcing != nullptr ? c.enforcing : "." + name + R"(.value = {"QNPRSS_Val": 5, "QNPRSS_Mnd": true})";
      std::ofstream(locked) << Jq(std::string(c.fields) + enforcing, temp_.File("policy.json"));
    }
    const auto [makeEnforced, letGo] = EnforcedItem(c);
    const std::string stored = temp_.File("stored.json");
    // The refused edit fails the host's run: it is the one step that failed.
    int status = -1;
    const std::string transcript = RunConsoleHostForStatus(
        temp_, "init\nstorage_load POLICY_SETTINGS " + locked + "\n" + (besidePolicyPage ? kPolicyPageOpen : "") +
                   c.opening + "set_interfaces C\n" +
                   ActivePage() + kController + kAutomationRoot + makeEnforced + Item("F", free) +
                   "dispatch_call E Enable\ndispatch_call F Enable\n"
                   "dispatch_call E SetValueInteger 77\ndispatch_call E SetCheck 1\n"
                   "dispatch_call F SetValueInteger 78\ndispatch_call E ValueInteger\napply P\n" +
                   c.save + " " + stored + "\nrelease E\n" + letGo +
                   "release F\nrelease R\nrelease G\nrelease P\nrelease C\n" +
                   (besidePolicyPage ? kPolicyPageClose : "") + "deinit\n",
        status);
    EXPECT_EQ(status, 1) << transcript;
    ExpectTranscriptHolds(transcript, {"E.Enable() = 0x00000000, false\n", "F.Enable() = 0x00000000, true\n"});
    const std::string refused = " = 0x00000000\n  gui: edit of \"" + name + "\" refused: the policy enforces the field\n";
    EXPECT_NE(transcript.find("E.SetValueInteger(77)" + refused + "> dispatch_call E SetCheck"), std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("E.SetCheck(1)" + refused + "> dispatch_call F"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("F.SetValueInteger(78) = 0x00000000\n> "), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("E.ValueInteger() = 0x00000000, 5\n"), std::string::npos) << transcript;
    EXPECT_EQ(Jq(std::string(kPlain) + c.stored, stored), "[5,78]");
  }
}

}  // namespace
}  // namespace plugin::test
