// The sample installation: its tree holds each settings class's defaults beside the sample rows,
// and the console host reads it from the plug-in folder with no command.
#include "sample_product.h"

#include <plugin/profile_adm.h>

#include <quindle/file_storage.h>

#include <product/common/app_control_records.h>
#include <product/common/device_control.h>
#include <product/common/general_settings.h>
#include <product/common/hips_settings.h>
#include <product/common/integrity_monitoring.h>
#include <product/common/object_handle.h>
#include <product/common/scan_settings.h>
#include <product/common/task_type_settings.h>
#include <product/common/web_control.h>

#include "console_host_run.h"
#include "jq.h"
#include "root_fixture.h"
#include "support/temp_directory.h"
#include "type_sizes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace plugin::sample {
namespace {

using quindle::kOk;

// Empties a list; the rows it held.
template <class V>
tDWORD Take(V& list) {
  const tDWORD rows = list.Count();
  list.Clear();
  return rows;
}

class SampleProductTest : public product::test::SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    ASSERT_EQ(RegisterSampleDescriptors(*g_QuindleRoot), kOk);
    ASSERT_TRUE(product::test::UseRuntimeTypeSizes());
    blocksAtStart_ = LiveBlocks();
  }
  void TearDown() override {
    if (product_ != nullptr) g_QuindleRoot->DestroySerializable(product_);
    g_QlTypeSizeFunction = nullptr;
    SettingsCatalogueFixture::TearDown();
  }

  CProfileAdm* product_ = nullptr;
};

// Each profile's settings, with its sample rows taken out, equal a default object of its class made
// by the root: a default changed in the catalogue reaches the sample, a value written into the
// sample by hand does not pass.
TEST_F(SampleProductTest, EachProfileHoldsItsClassDefaultsBesideTheSampleRows) {
  product_ = BuildSampleProduct();
  ASSERT_NE(product_, nullptr);
  // The lists that carry sample rows, emptied on a copy before the comparison.
  const std::map<std::u16string, std::function<tDWORD(cSerializable&)>> lists = {
      {u"Product", [](cSerializable& s) { return Take(static_cast<cBLSettings&>(s).DetectExclude.Children); }},
      {u"Mail_Monitoring", [](cSerializable& s) { return Take(static_cast<cMailMonitoringSettings&>(s).MaskList); }},
      {u"Hips", [](cSerializable& s) { return Take(static_cast<cHipsSettings&>(s).Rules); }},
      {u"Firewall", [](cSerializable& s) { return Take(static_cast<cFirewallSettings&>(s).NetworkList); }},
      {u"EntAppControl", [](cSerializable& s) { return Take(static_cast<cEntAppControlSettings&>(s).rules); }},
      {u"DeviceControl", [](cSerializable& s) { return Take(static_cast<cDeviceControlSettings&>(s).AccessRules); }},
      {u"WebControl", [](cSerializable& s) { return Take(static_cast<cQlWebCtrlSettings&>(s).Rules); }},
      {u"Group_Scan", [](cSerializable& s) { return Take(static_cast<cScanObjectsSettings&>(s).ScanObjects); }},
      {u"Scan_Objects", [](cSerializable& s) { return Take(static_cast<cScanObjectsSettings&>(s).ScanObjects); }},
      {u"Scan_My_Computer", [](cSerializable& s) { return Take(static_cast<cScanObjectsSettings&>(s).ScanObjects); }},
      {u"Scan_Startup", [](cSerializable& s) { return Take(static_cast<cScanObjectsSettings&>(s).ScanObjects); }},
      {u"Inventory_Scan", [](cSerializable& s) { return Take(static_cast<cScanObjectsSettings&>(s).ScanObjects); }},
      {u"IntegrityMonitorCreateSnapshotTask",
       [](cSerializable& s) {
         return Take(static_cast<QuindleIntegrityMonitorScope&>(s).FileAndRegistryMonitoring.Rules);
       }},
      {u"IntegrityMonitorVerificationTask",
       [](cSerializable& s) {
         return Take(static_cast<QuindleIntegrityMonitorScope&>(s).FileAndRegistryMonitoring.Rules);
       }},
  };
  std::size_t count = 0;
  const SampleProfile* const profiles = SampleProfiles(count);
  std::vector<SampleProfile> all(profiles, profiles + count);
  all.insert(all.begin(), SampleProfile{nullptr, u"Product", u"Product", cBLSettings::kSerId});
  for (const SampleProfile& entry : all) {
    const std::u16string name(entry.name);
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    CProfile* const profile = product_->FindProfile(entry.name);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->Type.ToStdString(), entry.type);
    if (profile != product_) {
      EXPECT_EQ(profile->Flags & 1, 1u) << "a child the task manager's loader keeps";
    }
    cSerializable* const settings = profile->Config.Settings.Get();
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(settings->GetSerId(), entry.settingsId);
    cSerializable* copy = nullptr;
    ASSERT_EQ(g_QuindleRoot->CopySerializable(&copy, settings), kOk);
    if (const auto list = lists.find(name); list != lists.end()) {
      EXPECT_GE(list->second(*copy), 2u) << "sample rows";
    }
    cSerializable* defaults = nullptr;
    ASSERT_EQ(g_QuindleRoot->CreateSerializable(entry.settingsId, &defaults), kOk);
    EXPECT_TRUE(Equal(*copy, *defaults));
    g_QuindleRoot->DestroySerializable(defaults);
    g_QuindleRoot->DestroySerializable(copy);
  }
}

// The file the build wrote into the plug-in folder holds the tree the catalogue makes today: a stale
// or hand-edited sample differs.
TEST_F(SampleProductTest, TheBuiltSampleHoldsTheTreeTheCatalogueMakes) {
  product_ = BuildSampleProduct();
  ASSERT_NE(product_, nullptr);
  const std::u16string file = std::filesystem::path(PLUGIN_FOLDER "/sample/profiles.xml").u16string();
  cOwnedObject storage;
  ASSERT_EQ(g_QuindleRoot->CreateObject(storage.Put(), quindle::kIidRegistry, quindle::kPidXmlStorage, 0), kOk);
  ASSERT_EQ(cWString(file.c_str()).CopyTo(storage.Get(), quindle::kPropStorageFileName), kOk);
  ASSERT_EQ(storage.Get()->system->CreateObjectDone(), kOk);
  cSerializable* stored = nullptr;
  ASSERT_EQ(g_QuindleRoot->LoadSerializable(&stored, storage.Get(), "Product", quindle::kAnyClass), kOk);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetSerId(), CProfileAdm::kSerId);
  EXPECT_TRUE(Equal(*stored, *product_));
  g_QuindleRoot->DestroySerializable(stored);
}

// The host's local settings in the build's plug-in folder are what the generator writes from the
// tree today: a section for each section profile, plain values, the sample rows in them.
TEST_F(SampleProductTest, TheBuiltLocalSettingsAreTheTreesSections) {
  using console::test::Jq;
  using console::test::kPlain;
  const uvo::test::TempDirectory temp;
  const std::string built = PLUGIN_FOLDER "/sample/local_settings.json";
  ASSERT_EQ(StoreSampleLocalSettings(temp.File("local.json")), kOk);
  EXPECT_EQ(plugin::test::ReadFile(temp.File("local.json")), plugin::test::ReadFile(built))
      << "the build's sample/local_settings.json is stale";
  EXPECT_EQ(Jq(R"(.DRUMO."5.2.0.0" | keys)", built),
            R"(["Controls","DeviceControl","EntAppControl","Firewall","Product","Protection","WebControl"])");
  EXPECT_EQ(
      Jq(std::string(kPlain) +
             R"(.DRUMO."5.2.0.0".Product | [has("profiles"), .name, .settings.DetectExclude.Children[0].Exclude3])",
         built),
      R"([false,"Product","C:\\Temp\\*.tmp"])");
}

// A few rows as the list pages show them: the row classes' own defaults beside the sample's texts.
TEST_F(SampleProductTest, SampleRowsKeepTheirClassDefaults) {
  product_ = BuildSampleProduct();
  ASSERT_NE(product_, nullptr);
  const auto& scan = *static_cast<cScanObjectsSettings*>(product_->FindProfile(u"Group_Scan")->Config.Settings.Get());
  ASSERT_EQ(scan.ScanObjects.Count(), 2u);
  const cScanObject defaults;
  EXPECT_EQ(scan.ScanObjects[1].Option1, defaults.Option1);
  EXPECT_EQ(scan.ScanObjects[1].Option9, defaults.Option9);
  EXPECT_EQ(scan.ScanObjects[1].Path.ToStdString(), u"C:\\Users\\Public\\Documents");
  const auto& hips = *static_cast<cHipsSettings*>(product_->FindProfile(u"Hips")->Config.Settings.Get());
  ASSERT_EQ(hips.Rules.Count(), 3u);
  EXPECT_EQ(hips.Rules[0].Flags, CHipsRuleItem().Flags);
}

// The console host over the build's plug-in folder finds the sample installation by itself: the
// default policy holds the sections and tasks of the sample's profiles, and the first-time setup
// makes its scan task from the sample's "Group_Scan".
TEST(SampleInstallation, ConsoleHostLoadsTheProductTreeWithoutACommand) {
  using console::test::Jq;
  const uvo::test::TempDirectory temp;
  const std::string json = temp.File("policy.json");
  const std::string task = temp.File("task.json");
  const std::string transcript = plugin::test::RunConsoleHost(temp, "init\n"
                                                                    "export_string \"" + json + "\"\n"
                                                                    "query QNPlugin::IFirstTimeProductSetup f\n"
                                                                    "create_object f 2\n"
                                                                    "params_save TASK_PARAMS " + task + "\n"
                                                                    "release f\n"
                                                                    "deinit\n");
  EXPECT_NE(transcript.find("InitPlugin() = 0x00000000\n"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("error"), std::string::npos) << transcript;
  EXPECT_EQ(Jq(R"([has("Product"), has("Protection"), has("Controls"), has("Firewall"), has("EntAppControl"),
                   has("DeviceControl"), has("WebControl"), has("QNPRSS_TASKS_POLICY")] | all)",
               json),
            "true")
      << Jq("keys", json);
  EXPECT_EQ(Jq(".QNPRSS_TASKS_POLICY.value.QNPRSS_Val.value | keys", json),
            R"(["IntegrityMonitorCreateSnapshotTaskType","IntegrityMonitorOnAccessTaskType",)"
            R"("IntegrityMonitorVerificationTaskType","gui","hips","hipstask","mc","oas","ods"])");
  EXPECT_EQ(Jq("[.type, .name]", task), R"(["ods","Group_Scan"])");
}

// The default policy's event list names every event as a user reads it: the base GUI answers the
// names the sample's sections file gives (the text table of the script function that names event
// types, the integrity alarm's localized string), not the script's text.
TEST(SampleInstallation, TheExportNamesEveryEvent) {
  using console::test::Jq;
  const uvo::test::TempDirectory temp;
  const std::string json = temp.File("policy.json");
  plugin::test::RunConsoleHost(temp, "init\nexport_string \"" + json + "\"\ndeinit\n");
  const std::string events = std::string(console::test::kPlain) + "[.QNEVP_NF_SECTION.Events[]]";
  EXPECT_EQ(Jq(events + " | length", json), "130");
  // No name is empty or a script call.
  EXPECT_EQ(Jq(events + R"jq( | map(select(.LocalizedEventIDName | . == "" or test("^f_|\\(")) | .EventID))jq", json),
            "[]");
  struct Named {
    const char* type;
    const char* name;
  };
  const Named named[] = {
      {"GNRL_EV_VIRUS_FOUND", "Virus found"},
      {"GNRL_EV_VIRUS_FOUND_BY_GWO", "Virus found by GWO"},
      {"GNRL_EV_WEB_URL_WARNING_BY_GWO", "Web URL warning by GWO"},
      {"GNRL_EV_AC_USER_REQUEST", "AC user request"},
      {"GNRL_EV_FIM_ALARM", "Integrity monitor change event"},
      {"000000d4", "Event 212"},
  };
  for (const Named& event : named) {
    EXPECT_EQ(Jq(events + " | map(select(.EventID == \"" + event.type + "\") | .LocalizedEventIDName) | unique", json),
              std::string("[\"") + event.name + "\"]")
        << event.type;
  }
}

// console_host keeps the registry store and the host's data folder in its working folder, or
// where PAL_REGISTRY_DIR and UVO_HOST_DATA_DIR say, and writes nothing under the user's home.
TEST(SampleInstallation, ConsoleHostKeepsItsDataOutOfTheUsersHome) {
  struct Case {
    const char* name;
    const char* settings;  // set for the run, beside HOME
    const char* store;     // where the registry store is, under the temporary folder
    const char* data;      // where the host's data folder is
  };
  const Case cases[] = {
      {"nothing set", "", "work", "work/jyvex-host"},
      {"a store named", "PAL_REGISTRY_DIR=\"$T/store\"", "store", "store/jyvex-host"},
      {"a data folder named", "UVO_HOST_DATA_DIR=\"$T/data\"", "work", "data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uvo::test::TempDirectory temp;
    std::filesystem::create_directories(temp.File("home"));
    std::filesystem::create_directories(temp.File("work"));
    { std::ofstream(temp.File("host.script")) << "init\ndeinit\n"; }
    const std::string run = std::string("env -u PAL_REGISTRY_DIR -u UVO_HOST_DATA_DIR -u XDG_DATA_HOME -u XDG_STATE_HOME ") +
                            "HOME=\"$T/home\" " + c.settings + " '" + CONSOLE_HOST + "' '" + PLUGIN_FOLDER +
                            "' \"$T/host.script\" > \"$T/transcript\" 2>&1";
    const std::string command = "T='" + temp.Path() + "' && cd \"$T/work\" && " + run;
    const int waited = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(waited) && WEXITSTATUS(waited) == 0) << plugin::test::ReadFile(temp.File("transcript"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.File("home"))) {
      ADD_FAILURE() << "written under HOME: " << entry.path();
    }
    EXPECT_TRUE(std::filesystem::exists(temp.File(c.store) + "/registry.db"));
    EXPECT_TRUE(std::filesystem::is_directory(temp.File(c.data)));
  }
}

}  // namespace
}  // namespace plugin::sample
