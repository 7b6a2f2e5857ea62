// Pages over settings they could not read, or that no page of theirs read, through the console host
// on the sample installation: such a page does not open, or reads the settings from the storage
// afresh and stores what is edited on it; never a page whose edits and apply store nothing.
#include "console_host_run.h"
#include "console_scripts.h"
#include "jq.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace plugin::test {
namespace {

using console::test::Jq;
using console::test::kPlain;

// A page of a configurator and a number field on it, as a console opens them.
struct SettingsPage {
  const char* name;
  const char* configurator;  // kind, mode and task type as create_configurator takes them
  const char* grouping;      // the kind of the grouping asked for before the page; null: none
  const char* storage;       // the storage the page reads and writes
  const char* field;         // automation path of the field
  const char* stored;        // jq path of the field in the saved storage
  const char* productName;   // jq path of the "Product" section's name in the saved storage
  const char* rename;        // the same in the file's typed form
};

constexpr SettingsPage kLocalPage{"local settings' page",
                                  "1 0 null",
                                  nullptr,
                                  "LOCAL_SETTINGS",
                                  "QW_ProductSettings.Product.Setting2",
                                  R"(.DRUMO."5.2.0.0".Product.settings.Setting2)",
                                  R"(.DRUMO."5.2.0.0".Product.name)",
                                  R"(.DRUMO."5.2.0.0".Product.name)"};
constexpr SettingsPage kLocalGroupingPage{"local grouping's page",
                                          "1 0 null",
                                          "1",
                                          "LOCAL_SETTINGS",
                                          "Product.Product.Setting2",
                                          R"(.DRUMO."5.2.0.0".Product.settings.Setting2)",
                                          R"(.DRUMO."5.2.0.0".Product.name)",
                                          R"(.DRUMO."5.2.0.0".Product.name)"};
constexpr SettingsPage kPolicyPage{
    "policy's page",
    "0 0 null",
    nullptr,
    "POLICY_SETTINGS",
    "QW_PolicyProtection.File_Monitoring.Field16",
    R"(.DRUMO."5.2.0.0".QNPRSS_TASKS_POLICY.QNPRSS_Val.oas.QNPRSS_Val.settings.QNPRSS_Val.Field16.QNPRSS_Val)",
    R"(.DRUMO."5.2.0.0".Product.QNPRSS_Val.name.QNPRSS_Val)",
    R"(.DRUMO."5.2.0.0".Product.QNPRSS_Val.value.name.value.QNPRSS_Val)"};

class ConsoleUnreadSettingsTest : public SampleConsoleTest {
 protected:
  // The storages a console holds beside a new policy: the new policy and the sample host's local
  // settings, saved into the test's folder.
  void SaveStorages() {
    RunConsoleHost(temp_, "init\n" + NewPolicy() + "storage_save POLICY_SETTINGS " + File("POLICY_SETTINGS") +
                              "\nstorage_save LOCAL_SETTINGS " + File("LOCAL_SETTINGS") + "\ndeinit\n");
  }
  std::string File(const std::string& storage) const { return temp_.File(storage + ".json"); }

  // The storage's file with the "Product" section naming another profile.
  std::string Renamed(const SettingsPage& page) const {
    const std::string renamed = temp_.File(std::string("renamed-") + page.storage + ".json");
    std::ofstream(renamed) << Jq(std::string(page.rename) + " = \"Other\"", File(page.storage)) << "\n";
    return renamed;
  }
};

// A page over a storage whose settings could not be read: a section naming another profile stays
// unreadable for every page (none opens, the storage keeps what it held); a read that failed once
// is read afresh by the next page, which stores its edit.
TEST_F(ConsoleUnreadSettingsTest, APageOpensOnlyOverSettingsItRead) {
  SaveStorages();
  struct Fault {
    const char* name;
    bool opens;  // whether the second page opens
  };
  const Fault faults[] = {{"a section naming another profile", false}, {"one failed read", true}};
  int run = 0;
  for (const SettingsPage* page : {&kLocalPage, &kLocalGroupingPage, &kPolicyPage}) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(std::string(page->name) + ", " + fault.name);
      const std::string given = fault.opens ? File(page->storage) : Renamed(*page);
      ASSERT_NE(Jq(std::string(kPlain) + page->productName, given), "") << "no such path in " << given;
      const std::string stored = temp_.File("stored" + std::to_string(++run) + ".json");
      std::string script = "init\nstorage_load POLICY_SETTINGS " + File("POLICY_SETTINGS") + "\nstorage_load " +
                           page->storage + " " + given + "\n";
      if (fault.opens) script += std::string("storage_fail ") + page->storage + " ReadSection 1183\n";
      script += "accessor A\ncreate_configurator A " + std::string(page->configurator) + " C\nset_interfaces C\n";
      if (page->grouping != nullptr)
        script += std::string("query QNPlugin::IPropGrouping Q\ngrouping Q ") + page->grouping + " O\n";
      // The console opens the page a second time after the first did not open.
      script += "create_page C 0 P1\ncreate_page C 0 P2\nset_active P2\n" + std::string(kController) + kAutomationRoot +
                Item("F", page->field) + "dispatch_call F SetValueInteger 4242\ncan_leave P2\napply P2\n" +
                "storage_save " + page->storage + " " + stored + "\ndeinit\n";
      int status = -1;
      const std::string transcript = RunConsoleHostForStatus(temp_, script, status);
      ExpectTranscriptHolds(transcript, {});
      EXPECT_EQ(transcript.find("error QNSTD"), std::string::npos) << transcript;
      if (!fault.opens) {
        EXPECT_EQ(transcript.find("C.CreatePage(host window, 0) = P"), std::string::npos) << transcript;
        EXPECT_NE(transcript.find("the values name another profile, \"Other\""), std::string::npos) << transcript;
        EXPECT_EQ(Jq(std::string(kPlain) + page->stored, stored), Jq(std::string(kPlain) + page->stored, given))
            << transcript;
        EXPECT_EQ(Jq(std::string(kPlain) + page->productName, stored), "\"Other\"") << transcript;
        continue;
      }
      EXPECT_NE(transcript.find("C.CreatePage(host window, 0) = P2\n"), std::string::npos) << transcript;
      EXPECT_NE(transcript.find("P2.CanLeave() = true\n"), std::string::npos) << transcript;
      EXPECT_EQ(Jq(std::string(kPlain) + page->stored, stored), "4242") << transcript;
    }
  }
}

// A wizard's steps made in any order, the first maybe never: the step edited stores its edit
// through the last step's apply, as when the console makes the steps first to last.
TEST_F(ConsoleUnreadSettingsTest, AWizardStepMadeBeforeTheFirstStoresItsEdit) {
  struct Wizard {
    const char* name;
    const char* configurator;
    const char* task;  // the task the defaults provider makes beside the policy; null: none
    int last;          // the index of the last step, which stores
    const char* field;
    const char* save;    // the command that saves what the wizard stores
    const char* stored;  // jq path of the field in the saved file
  };
  const Wizard local{"local settings' wizard",
                     "1 1 null",
                     nullptr,
                     6,
                     "WizardPagesQW_Password.Product.PasswordProtection.AllOperations",
                     "storage_save LOCAL_SETTINGS",
                     R"(.DRUMO."5.2.0.0".Product.settings.PasswordProtection.AllOperations)"};
  const Wizard policy{
      "policy's wizard",
      "0 1 null",
      nullptr,
      6,
      "WizardPagesQW_Password.Product.PasswordProtection.AllOperations",
      "storage_save POLICY_SETTINGS",
      R"(.DRUMO."5.2.0.0".Product.QNPRSS_Val.settings.QNPRSS_Val.PasswordProtection.QNPRSS_Val.AllOperations.QNPRSS_Val)"};
  const Wizard scan{
      "scan task's wizard",      "2 1 ods",          "ods", 1, "WizardPagesQW_Scan_Objects_Scope.settings.Field45",
      "params_save TASK_PARAMS", ".settings.Field45"};
  struct Order {
    const Wizard* wizard;
    const char* name;
    std::vector<int> steps;  // the steps in the order the console makes them; the last one is edited
  };
  const Order orders[] = {
      {&local, "the last step alone", {6}},     {&local, "last to first", {6, 5, 4, 3, 2, 1, 0}},
      {&local, "first, then the last", {0, 6}}, {&policy, "the last step alone", {6}},
      {&scan, "the last step alone", {1}},      {&scan, "last to first", {1, 0}},
  };
  int run = 0;
  for (const Order& order : orders) {
    const Wizard& wizard = *order.wizard;
    SCOPED_TRACE(std::string(wizard.name) + ", " + order.name);
    const std::string stored = temp_.File("wizard" + std::to_string(++run) + ".json");
    std::string script = "init\n" + NewPolicy(wizard.task != nullptr ? wizard.task : "") + "accessor A\n" +
                         "create_configurator A " + wizard.configurator + " C\nset_interfaces C\n";
    for (const int step : order.steps)
      script += "create_page C " + std::to_string(step) + " P" + std::to_string(step) + "\n";
    const std::string last = "P" + std::to_string(wizard.last);
    script += "set_active " + last + "\n" + kController + kAutomationRoot + Item("F", wizard.field) +
              "dispatch_call F SetValueInteger 80\ncan_leave " + last + "\n";
    for (const int step : order.steps) script += "apply P" + std::to_string(step) + "\n";
    script += std::string(wizard.save) + " " + stored + "\ndeinit\n";
    const std::string transcript = RunConsoleHost(temp_, script);
    ExpectTranscriptHolds(transcript, {"F.SetValueInteger(80) = 0x00000000\n"});
    EXPECT_EQ(transcript.find("error QNSTD"), std::string::npos) << transcript;
    for (const int step : order.steps) {
      const std::string index = std::to_string(step);
      EXPECT_NE(transcript.find("C.CreatePage(host window, " + index + ") = P" + index + "\n"), std::string::npos)
          << transcript;
    }
    EXPECT_EQ(Jq(std::string(kPlain) + wizard.stored, stored), "80") << transcript;
  }
}

// A scan task's parameters that name another profile (or none by an empty name) are refused as
// parameters of another type are: no page, the parameters stay as given. Without a name they are
// the task's own: the page shows them and stores its edit.
TEST_F(ConsoleUnreadSettingsTest, AScanTaskPageOpensOnlyParametersOfItsOwnTask) {
  const std::string made = temp_.File("made.json");
  RunConsoleHost(temp_, "init\n" + NewPolicy("ods") + "params_save TASK_PARAMS " + made + "\ndeinit\n");
  ASSERT_EQ(Jq("[.name, .settings.value.Field45, (.settings.value.ScanObjects | length)]", made),
            R"(["Group_Scan",1000,9])");
  struct Case {
    const char* name;
    const char* edit;  // the jq edit of the made parameters
    bool opens;
  };
  const Case cases[] = {
      {"another scan task", R"(.name = "Scan_My_Computer")", false},
      {"no such profile", R"(.name = "Nonexistent")", false},
      {"another type's profile", R"(.name = "Updater")", false},
      {"an empty name", R"(.name = "")", false},
      {"no name", "del(.name)", true},
      {"its own name", ".", true},
  };
  constexpr char kEveryValue[] = "[paths(scalars) as $p | [$p, getpath($p)]] | sort";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string given = temp_.File("given.json");
    std::ofstream(given) << Jq(c.edit, made) << "\n";
    const std::string stored = temp_.File("stored.json");
    const std::string script = "init\n" + NewPolicy() + "params_load TASK_PARAMS " + given + "\n" +
                               Configurator("2 0 ods") + ActivePage() + kController + kAutomationRoot +
                               Item("F", "Group_Scan_Objects.settings.Field45") +
                               "dispatch_call F ValueInteger\ndispatch_call F SetValueInteger 777\napply P\n"
                               "params_save TASK_PARAMS " +
                               stored + "\ndeinit\n";
    int status = -1;
    const std::string transcript = RunConsoleHostForStatus(temp_, script, status);
    ExpectTranscriptHolds(transcript, {});
    EXPECT_EQ(transcript.find("error QNSTD"), std::string::npos) << transcript;
    if (!c.opens) {
      ExpectTranscriptHolds(transcript, {"C.CreatePage(host window, 0) = null\n",
                                         "CProfileAdm::LoadTaskSett. Group_Scan: the values name another profile"});
      EXPECT_NE(Jq(kEveryValue, given), "");
      EXPECT_EQ(Jq(kEveryValue, stored), Jq(kEveryValue, given)) << transcript;
      continue;
    }
    EXPECT_EQ(status, 0) << transcript;
    ExpectTranscriptHolds(transcript, {"C.CreatePage(host window, 0) = P\n", "F.ValueInteger() = 0x00000000, 1000\n"});
    EXPECT_EQ(Jq(std::string(kPlain) + "[.name, .type, .settings.Field45, (.settings.ScanObjects | length)]", stored),
              R"(["Group_Scan","ods",777,9])")
        << transcript;
  }
}

}  // namespace
}  // namespace plugin::test
