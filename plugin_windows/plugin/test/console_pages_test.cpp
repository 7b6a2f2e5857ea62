// A policy configurator's pages through the console host, as an administrator's console shows
// them: a policy stored by the defaults provider, a page over it, a value edited through the GUI
// automation server as test scripts drive it, the page applied, and the stored section read back.
#include <plugin/app_control_acl.h>

#include "console_host_run.h"
#include "profile_adm_fixture.h"
#include "support/scoped_environment.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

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
  const std::string made = RunConsoleHost(temp_, "task_profiles " + profiles_ +
                                                     "\n"
                                                     "init\n"
                                                     "query QNPlugin::IDefaultsProvider d\n"
                                                     "set_interfaces d\n"
                                                     "apply_policy d 2\n"
                                                     "storage_save POLICY_SETTINGS " +
                                                     seed +
                                                     "\n"
                                                     "release d\n"
                                                     "deinit\n");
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
      RunConsoleHost(temp_, "task_profiles " + profiles_ +
                                "\n"
                                "init\n"
                                "storage_load POLICY_SETTINGS " +
                                edited +
                                "\n"
                                "accessor A\n"
                                "create_configurator A 0 0 null C\n"
                                "set_interfaces C\n"
                                "create_page C 0 P\n"
                                // The edit as a GUI test script makes it.
                                "dispatch_create G ZORIZARERUV.Ndp10Controller\n"
                                "dispatch_get G GetObject R \"\"\n"
                                "dispatch_get R GetItem F QW_PolicyProtection.settingsview.flags\n"
                                "dispatch_call F SetValueInteger 5\n"
                                // Read back from the field the edit wrote.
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
  for (const char* line :
       {"C.CreatePage(host window, 0) = P\n", "create \"ZORIZARERUV.Ndp10Controller\" = 0x00000000, G\n",
        "R.GetItem(\"QW_PolicyProtection.settingsview.flags\") = 0x00000000, F\n",
        "F.SetValueInteger(5) = 0x00000000\n", "F.ValueInteger() = 0x00000000, 5\n",
        "F.Check() = 0x00000000, 1\n", "P.Release() = 0\n", "C.Release() = 0\n"}) {
    EXPECT_NE(transcript.find(line), std::string::npos) << line << transcript;
  }
  EXPECT_EQ(transcript.find("ERROR: "), std::string::npos) << transcript;
  EXPECT_EQ(FirewallField(stored, "TaskFlags"), R"({"QNPRSS_Val":5,"QNPRSS_Mnd":false})") << transcript;
  EXPECT_EQ(JqPlain(kOnBattery, stored), "1");
  // The rest of the policy is stored as it was loaded.
  EXPECT_EQ(JqPlain(".DRUMO.\"5.2.0.0\" | keys", stored), JqPlain(".DRUMO.\"5.2.0.0\" | keys", edited));
}

}  // namespace
}  // namespace plugin::test
