// The default policy built from the product's tree into a container, one member per section.
#include <plugin/admin_ui.h>
#include <plugin/app_control_acl.h>
#include <plugin/default_policy_export.h>
#include <plugin/profile_adm.h>

#include "console_host_run.h"
#include "library_test_support.h"
#include "profile_adm_fixture.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace plugin::test {
namespace {

using mostrel::test::NamesOf;
using quindle::kOk;

class DefaultPolicyExportTest : public ProfileAdmTest {
 protected:
  void TearDown() override {
    g_ProductProfile = nullptr;
    if (product_ != nullptr) Free(product_);
    ProfileAdmTest::TearDown();
  }

  // The loaded product's tree (NewPolicyTree), bound to no console, with the task "Updater" that
  // no policy holds.
  void UseProductTree() {
    product_ = NewPolicyTree();
    CProfileAdm* const updater = AddStore(*product_, u"Updater", u"updater");
    ASSERT_EQ(updater->Config.Settings.Create(cTaskSettings::kSerId), kOk);
    g_ProductProfile = product_;
  }

  CProfileAdm* product_ = nullptr;
};

// The notification section first, then the sections of the group-policy save; the tasks' section
// holds the policy's task but not the updater; the product's own tree is left as it was.
TEST_F(DefaultPolicyExportTest, BuildsOneMemberPerSection) {
  UseProductTree();
  Ref<QNPAR::Params> policy;
  QNPAR_CreateParams(policy.put());
  policy->AddValue(u"stale", mostrel::test::IntOf(1).get());
  ASSERT_TRUE(BuildDefaultPolicyParams(policy));
  ASSERT_NE(policy, nullptr);
  EXPECT_EQ(NamesOf(policy.get()), (std::vector<std::u16string>{u"QNEVP_NF_SECTION", u"Protection", u"Firewall",
                                                                 u"Product", u"QNPRSS_TASKS_POLICY", u".NETWORKLISTS"}));
  Ref<QNPAR::ParamsValue> tasks;
  QNPAR::GetValue(policy.get(), u"QNPRSS_TASKS_POLICY", tasks.put());
  Ref<QNPAR::ParamsValue> listed;
  QNPAR::GetValue(tasks->GetValue(), u"QNPRSS_Val", listed.put());
  EXPECT_TRUE(listed->GetValue()->DoesExist(u"oas"));
  EXPECT_FALSE(listed->GetValue()->DoesExist(u"updater"));
  EXPECT_NE(product_->FindChildProfile(u"Updater", false, false), nullptr);
  EXPECT_TRUE(Traced("UPGR\t(Policy) TEMPLATE_POLICY storage is NULL"));
}

// Without the product's tree nothing is built and the holder keeps what it held.
TEST_F(DefaultPolicyExportTest, NoProductTreeBuildsNothing) {
  Ref<QNPAR::Params> policy = mostrel::test::NewParams();
  QNPAR::Params* const held = policy.get();
  EXPECT_FALSE(BuildDefaultPolicyParams(policy));
  EXPECT_EQ(policy.get(), held);
}

// Through the console host, the product's tree read from a storage file: the string holds the
// notification section and every group-policy section, the tasks' section without the updater;
// the file export answers false and writes nothing.
TEST_F(DefaultPolicyExportTest, ExportsThroughTheConsoleHost) {
  const uvo::test::TempDirectory temp;
  UseProductTree();
  // The host saves the application control's category references, which a product always has.
  CProfileAdm* const control = AddStore(*product_, u"EntAppControl", u"appctrl");
  ASSERT_EQ(control->Config.Settings.Create(cEntAppControlSettings::kSerId), kOk);
  MarkChildrenRun(*product_);
  const std::string profiles = temp.File("profiles.xml");
  StoreTaskProfiles(*product_, "Product", profiles);
  const std::string json = temp.File("policy.json");
  const std::string file = temp.File("file.json");
  const std::string transcript = RunConsoleHost(temp, "task_profiles " + profiles + "\ninit\nexport_string \"" +
                                                          json + "\"\nexport_file \"" + file + "\"\ndeinit\n");
  EXPECT_NE(transcript.find("ExportDefaultPolicyToJsonString() = true, "), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("ExportDefaultPolicyToJsonFile(\"" + file + "\") = false\n"), std::string::npos)
      << transcript;
  EXPECT_EQ(Jq(R"([has("QNEVP_NF_SECTION"), has("Protection"), has("Firewall"), has("Product"),
                    has("QNPRSS_TASKS_POLICY"), has(".NETWORKLISTS"), has(".QNCONN_ACL_SECTION"),
                    has(".QNPOL_CCTG_REFERENCES")] | all)",
               json),
            "true")
      << Jq("keys", json);
  EXPECT_EQ(Jq(R"(.QNEVP_NF_SECTION.value.Events | length > 0)", json), "true");
  EXPECT_EQ(Jq(R"(.QNPRSS_TASKS_POLICY.value.QNPRSS_Val.value | [has("oas"), has("updater")])", json),
            "[true,false]");
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace plugin::test
