// A policy configurator's pages through the console host, as an administrator's console shows
// them: a policy stored by the defaults provider, a page over it, a value edited through the GUI
// automation server as test scripts drive it, the page applied, and the stored section read back.
#include <plugin/app_control_acl.h>

#include "console_host_run.h"
#include "console_scripts.h"
#include "profile_adm_fixture.h"
#include "support/scoped_environment.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace plugin::test {
namespace {

using quindle::kOk;

// The policy page's dialog: the firewall's settings under a settings view, one of them editable.
constexpr char kPageSections[] =
    "[QW_PolicyProtection_QW_PolicyProtection]\n"
    "dialog QW_PolicyProtection\n"
    "  group settingsview - | ns(Firewall)\n"
    "    edit flags - | field(TaskFlags)\n";

// jq over a storage file, the typed containers unwrapped.
std::string JqPlain(const std::string& filter, const std::string& file) {
  return Jq(std::string(kPlain) + filter, file);
}

// A field of the firewall's profile beside its settings.
constexpr char kOnBattery[] = ".DRUMO.\"5.2.0.0\".Firewall.QNPRSS_Val.smode.QNPRSS_Val.OnBattery.QNPRSS_Val";

class ConsolePagesTest : public ProfileAdmTest {
 protected:
  // The product's tree for the host's task manager.
  void StoreProductTree() {
    CProfileAdm* const product = NewPolicyTree();
    CProfileAdm* const control = AddStore(*product, u"EntAppControl", u"appctrl");
    ASSERT_EQ(control->Config.Settings.Create(cEntAppControlSettings::kSerId), kOk);
    MarkChildrenRun(*product);
    StoreTaskProfiles(*product, "Product", profiles_);
    Free(product);
  }

  // A new policy stored by the defaults provider into `file`, as the console makes one; the
  // host's transcript.
  std::string StoreNewPolicy(const std::string& file) {
    return RunConsoleHost(temp_, "task_profiles " + profiles_ +
                                     "\n"
                                     "init\n"
                                     "query QNPlugin::IDefaultsProvider d\n"
                                     "set_interfaces d\n"
                                     "apply_policy d 2\n"
                                     "storage_save POLICY_SETTINGS " +
                                     file +
                                     "\n"
                                     "release d\n"
                                     "deinit\n");
  }

  // The policy stored in `file` loaded, the policy's configurator C, its first page P, the automation
  // server's controller G and root R, and the settings view's item `item` as F.
  std::string OpenStoredPolicy(const std::string& file, const std::string& item) const {
    return "task_profiles " + profiles_ + "\ninit\nstorage_load POLICY_SETTINGS " + file + "\n" + Configurator() +
           "create_page C 0 P\n" + kController + kAutomationRoot +
           "dispatch_get R GetItem F QW_PolicyProtection.settingsview." + item + "\n";
  }

  // The firewall section's value of a field, as jq prints it.
  static std::string FirewallField(const std::string& file, const std::string& field) {
    return JqPlain(".DRUMO.\"5.2.0.0\".Firewall.QNPRSS_Val.settings.QNPRSS_Val." + field, file);
  }

  const uvo::test::TempDirectory temp_;
  const std::string profiles_ = temp_.File("profiles.xml");
};

TEST_F(ConsolePagesTest, AnEditOnAPolicyPageIsStoredInItsSection) {
  ASSERT_NO_FATAL_FAILURE(StoreProductTree());
  const std::string seed = temp_.File("seed.json");
  const std::string stored = temp_.File("stored.json");
  { std::ofstream(temp_.File("sections")) << kPageSections; }
  const uvo::test::ScopedEnvironmentVariable sections("ORNWICK_SECTIONS", temp_.File("sections").c_str());

  // The console's storage holds a new policy, made as the console makes one.
  const std::string made = StoreNewPolicy(seed);
  ASSERT_EQ(FirewallField(seed, "TaskFlags.QNPRSS_Val"), "1") << made;
  ASSERT_EQ(JqPlain(kOnBattery, seed), "0");
  // The administrator's earlier change to another field of the section, which the page keeps.
  const std::string edited = temp_.File("seed-edited.json");
  ASSERT_EQ(std::system(("jq '.DRUMO.\"5.2.0.0\".Firewall.QNPRSS_Val.value.smode.value.QNPRSS_Val.value.OnBattery."
                         "value.QNPRSS_Val = 1' '" +
                         seed + "' > '" + edited + "'")
                            .c_str()),
            0);

  const std::string transcript =
      RunConsoleHost(temp_, OpenStoredPolicy(edited, "flags") +
                                // The edit as a GUI test script makes it, read back from the field.
                                "dispatch_call F SetValueInteger 5\n"
                                "dispatch_call F ValueInteger\n"
                                "dispatch_call F Check\n"
                                "release F\n"
                                "release R\n"
                                "release G\n"
                                "apply P\n"
                                "storage_save POLICY_SETTINGS " +
                                stored +
                                "\n"
                                "release P\n"
                                "release C\n"
                                "deinit\n");
  ExpectTranscriptHolds(transcript,
                        {"C.CreatePage(host window, 0) = P\n", "create \"ZORIZARERUV.Ndp10Controller\" = 0x00000000, G\n",
                         "R.GetItem(\"QW_PolicyProtection.settingsview.flags\") = 0x00000000, F\n",
                         "F.SetValueInteger(5) = 0x00000000\n", "F.ValueInteger() = 0x00000000, 5\n",
                         "F.Check() = 0x00000000, 1\n", "P.Release() = 0\n", "C.Release() = 0\n"});
  EXPECT_EQ(FirewallField(stored, "TaskFlags"), R"({"QNPRSS_Val":5,"QNPRSS_Mnd":false})") << transcript;
  EXPECT_EQ(JqPlain(kOnBattery, stored), "1");
  // The rest of the policy is stored as it was loaded.
  EXPECT_EQ(JqPlain(".DRUMO.\"5.2.0.0\" | keys", stored), JqPlain(".DRUMO.\"5.2.0.0\" | keys", edited));
}

// Edits the GUI refuses: the automation server answers each as made (a posted action), the host
// names the edit and the reason, the run fails, and the page stores the field as it was.
TEST_F(ConsolePagesTest, ARefusedEditIsNamedAndFailsTheRun) {
  ASSERT_NO_FATAL_FAILURE(StoreProductTree());
  { std::ofstream(temp_.File("sections")) << std::string(kPageSections) + "    edit ghost - | field(NoSuchField)\n"; }
  const uvo::test::ScopedEnvironmentVariable sections("ORNWICK_SECTIONS", temp_.File("sections").c_str());
  const std::string seed = temp_.File("seed.json");
  StoreNewPolicy(seed);
  ASSERT_EQ(FirewallField(seed, "TaskFlags.QNPRSS_Val"), "1");

  struct Case {
    const char* item;
    const char* edit;
    const char* refusal;
  };
  const Case cases[] = {
      {"flags", "SetValueString \"five\"",
       "edit of \"TaskFlags\" refused: the value does not fit the field's type or range"},
      {"ghost", "SetValueInteger 5", "edit of \"NoSuchField\" refused: no bound object has the field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    const std::string stored = temp_.File("stored.json");
    int status = -1;
    const std::string transcript =
        RunConsoleHostForStatus(temp_,
                                OpenStoredPolicy(seed, c.item) + "dispatch_call F " + c.edit +
                                    "\nrelease F\nrelease R\nrelease G\napply P\nstorage_save POLICY_SETTINGS " +
                                    stored + "\nrelease P\nrelease C\ndeinit\n",
                                status);
    EXPECT_EQ(status, 1) << transcript;
    EXPECT_NE(transcript.find(std::string(") = 0x00000000\n  gui: ") + c.refusal + "\n"), std::string::npos)
        << transcript;
    EXPECT_EQ(FirewallField(stored, "TaskFlags.QNPRSS_Val"), "1") << transcript;
  }
}

// What a console holds of a policy page, released before, after and around DeinitPlugin: each run
// ends without a sanitizer report, with status 0 unless the script edits through an item after the
// plug-in has gone. A page keeps its configurator; once the plug-in has gone, items and the
// controller answer S_OK and do nothing (an edit says so in the thread's error object, which fails
// the run), and a page cannot apply.
struct ReleaseOrder {
  const char* name;
  const char* script;  // after the page, the controller, two items and the groupings were made
  std::vector<const char*> lines;
  int status = 0;

  friend void PrintTo(const ReleaseOrder& order, std::ostream* out) { *out << order.name; }
};

class ConsoleReleaseOrderTest : public ConsolePagesTest, public ::testing::WithParamInterface<ReleaseOrder> {};

TEST_P(ConsoleReleaseOrderTest, EndsCleanly) {
  ASSERT_NO_FATAL_FAILURE(StoreProductTree());
  { std::ofstream(temp_.File("sections")) << kPageSections; }
  const uvo::test::ScopedEnvironmentVariable sections("ORNWICK_SECTIONS", temp_.File("sections").c_str());
  const std::string seed = temp_.File("seed.json");
  StoreNewPolicy(seed);

  int status = -1;
  const std::string transcript = RunConsoleHostForStatus(
      temp_,
      OpenStoredPolicy(seed, "flags") + "query QNPlugin::IPropGrouping Q\nquery QNPlugin::INHTaskpadLinkGrouping T\n" +
          GetParam().script,
      status);
  EXPECT_EQ(status, GetParam().status) << transcript;
  std::vector<const char*> lines = GetParam().lines;
  lines.insert(lines.begin(), {"C.CreatePage(host window, 0) = P\n",
                               "R.GetItem(\"QW_PolicyProtection.settingsview.flags\") = 0x00000000, F\n"});
  ExpectTranscriptHolds(transcript, lines);
}

INSTANTIATE_TEST_SUITE_P(
    , ConsoleReleaseOrderTest,
    ::testing::Values(
        ReleaseOrder{"AllBeforeDeinit",
                     "release F\nrelease R\nrelease G\nrelease P\nrelease C\nrelease Q\nrelease T\ndeinit\n",
                     {"F.Release() = 0\n", "P.Release() = 0\n", "C.Release() = 0\n"}},
        // The host releases what it holds at the end, by name.
        ReleaseOrder{"DeinitFirst", "deinit\n", {"DeinitPlugin()\n", "release F = 0\n", "release P = 0\n"}},
        ReleaseOrder{"ItemsFirstAfterDeinit",
                     "deinit\nrelease F\nrelease R\nrelease G\nrelease P\nrelease C\nrelease Q\nrelease T\n",
                     {"F.Release() = 0\n", "R.Release() = 0\n", "G.Release() = 0\n", "P.Release() = 0\n",
                      "C.Release() = 0\n", "T.Release() = 0\n"}},
        ReleaseOrder{"ConfiguratorBeforeItsPageAfterDeinit",
                     "deinit\nrelease C\nrelease P\nrelease Q\nrelease G\nrelease T\nrelease R\nrelease F\n",
                     {"C.Release() = 1\n", "P.Release() = 0\n", "F.Release() = 0\n"}},
        ReleaseOrder{"ConfiguratorBeforeItsPage",
                     "release C\ndispatch_call F SetValueInteger 5\napply P\nrelease P\nrelease F\nrelease R\n"
                     "release G\ndeinit\n",
                     // The page keeps its configurator, whose stores it edits and applies.
                     {"C.Release() = 1\n", "F.SetValueInteger(5) = 0x00000000\n", "P.Apply()\n",
                      "P.Release() = 0\n"}},
        ReleaseOrder{"Interleaved",
                     "release R\nrelease Q\ndeinit\nrelease P\nrelease G\nrelease C\nrelease F\nrelease T\n",
                     {"P.Release() = 0\n", "C.Release() = 0\n", "F.Release() = 0\n"}},
        ReleaseOrder{"UsedAfterDeinit",
                     "deinit\n"
                     "apply P\ncan_leave P\nset_active P\nkill_active P\npage_window P\n"
                     "dispatch_call F SetValueInteger 5\n"
                     "dispatch_get R GetItem Y QW_PolicyProtection.settingsview.flags\n"
                     "dispatch_get G GetObject Z \"\"\n"
                     "release F\nrelease R\n",
                     // The page has nothing left to store.
                     {"P.Apply()\n  error QNSTD 1192", "P.CanLeave() = true\n",
                      "F.SetValueInteger(5) = 0x00000000\n  automation: an edit went nowhere: the accessor has no GUI "
                      "any more: the plug-in was unloaded\n",
                      "  failed: R has no item \"QW_PolicyProtection.settingsview.flags\" (GetItem answers S_FALSE)\n",
                      "F.Release() = 0\n", "R.Release() = 0\n"},
                     1},
        ReleaseOrder{"ItemsOfAnEarlierLoadAfterANewInit",
                     "deinit\ninit\n"
                     "dispatch_call F SetValueInteger 5\n"
                     "release F\nrelease R\nrelease P\nrelease C\ndeinit\nrelease G\n",
                     {"F.SetValueInteger(5) = 0x00000000\n  automation: an edit went nowhere: the accessor has no "
                      "GUI any more: the plug-in was unloaded\n",
                      "P.Release() = 0\n", "C.Release() = 0\n", "G.Release() = 0\n"},
                     1}),
    [](const ::testing::TestParamInfo<ReleaseOrder>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plugin::test
