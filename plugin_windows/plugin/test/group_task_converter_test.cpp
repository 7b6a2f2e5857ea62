// A previous version's group task migrated into its type's current defaults: the old parameters and
// the task's parameters seeded from the console host's container files, the product tree's task
// profiles as the defaults, the stored task read back from its file with jq.
#include <plugin/admin_ui.h>
#include <plugin/group_task_converter.h>
#include <plugin/profile_adm.h>

#include <product/common/object_handle.h>
#include <product/common/scan_settings.h>
#include <product/common/task_type_settings.h>
#include <quindle/file_storage.h>

#include "console_host_run.h"
#include "files.h"
#include "profile_adm_fixture.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace plugin::test {
namespace {

using quindle::kOk;

// What a 5.1 scan task held.
constexpr char kOldScanTask[] = R"({
  "level": 3, "qnprts-DelayOnAppTaskStart": 15, "PRTS_TASK_EXT_SHEDULE_FLAGS": 2,
  "qnprts-TaskAccountUser": "scanner", "qnprts-TaskAccountPassword": {"type": "binary", "value": "AQID"},
  "settings": {"type": "params", "value": {
    "ScanFilter": 2, "ScanUnchangedObjects": 0, "UseTimeLimit": 1, "TimeLimit": 60, "UseSizeLimit": 1,
    "SizeLimit": 8, "ScanArchived": 0, "ScanMailBases": 0, "ScanOLE": 0, "ScanPacked": 0, "ScanPlainMail": 0,
    "ScanSFXArchived": 0, "AskPassword": 1,
    "ForUnchangedObjects": {"type": "params", "value": {"ScanFilter": 2, "ScanPacked": 0, "ScanArchived": 0,
      "ScanSFXArchived": 0, "ScanMailBases": 0, "ScanPlainMail": 0, "ScanOLE": 0}},
    "ScanAction": 4, "TryDisinfect": 0, "TryDelete": 1, "ABSNumber": 9, "UseIStreams": 0, "EmulEnable": 1,
    "EmulValue": 30,
    "ScanObjects": [{"type": "params", "value": {"Path": "C:\\", "NoEnvExpand": 1, "DisplayScanObjects": "C:"}},
                    {"type": "params", "value": {"Path": "%windir%"}}, "not a container"],
    "IncludeList": ["*.exe"], "DetectMasksList": [], "ExcludeList": ["*.tmp"]}}
})";

// What the current scan task's defaults hold inside "settings" for the converter's own tests.
constexpr char kNewScanDefaults[] = R"({
  "level": 1,
  "settings": {"type": "params", "value": {
    "ScanFilter": 1, "TimeLimit": 0, "Kept": 77,
    "ForUnchangedObjects": {"type": "params", "value": {"ScanFilter": 1, "ScanPacked": 1, "ScanArchived": 1,
      "ScanSFXArchived": 1, "ScanMailBases": 1, "ScanPlainMail": 1, "ScanOLE": 1}},
    "ScanObjects": []}}
})";

class GroupTaskConverterTest : public ProfileAdmTest {
 protected:
  void SetUp() override {
    ProfileAdmTest::SetUp();
    // "ods" is the product's "Group_Scan"; other types are found by type.
    product_ = NewStore(u"Product");
    CProfileAdm* const scan = AddStore(*product_, u"Group_Scan", u"ods");
    ASSERT_EQ(scan->Config.Settings.Create(cScanObjectsSettings::kSerId), kOk);
    static_cast<cScanObjectsSettings*>(scan->Config.Settings.Get())->ScanObjects.AddCopy(cScanObject(3, u"D:\\"));
    CProfileAdm* const oldScan = AddStore(*product_, u"Group_Scan_51", u"group_ods");
    ASSERT_EQ(oldScan->Config.Settings.Create(cScanObjectsSettings::kSerId), kOk);
    g_ProductProfile = product_;
  }
  void TearDown() override {
    g_ProductProfile = nullptr;
    Free(product_);
    ProfileAdmTest::TearDown();
  }

  // A container with the values of a file in the console host's form.
  Ref<QNPAR::Params> Container(const std::string& json) {
    const std::string file = folder_.File("seed.json");
    std::ofstream(file) << json;
    Ref<QNPAR::Params> params = mostrel::test::NewParams();
    console::LoadParamsFile(file, *params);
    return params;
  }
  void SeedOldTask(const std::string& json) { set_.containers[u"TEMPL_SETTINGS"] = Container(json); }
  void SeedTaskParams(const std::string& json) {
    const Ref<QNPAR::Params> seeded = Container(json);
    set_.taskParams->CopyAll(seeded.get());
  }

  bool Convert(const char16_t* taskType) {
    group_task_converter::GroupTaskSettingsConverter converter(taskType, &set_);
    return converter.convert();
  }

  // jq over a container as the console host saves it.
  std::string Saved(const QNPAR::Params& params, const std::string& filter) {
    return JqContainer(params, folder_.File("saved.json"), filter);
  }
  std::string Task(const std::string& filter) { return Saved(*set_.taskParams, filter); }
  std::string Old(const std::string& filter) { return Saved(*set_.containers.at(u"TEMPL_SETTINGS"), filter); }

  uvo::test::TempDirectory folder_;
  CProfileAdm* product_ = nullptr;
};

TEST_F(GroupTaskConverterTest, AScanTaskKeepsItsScanSettingsFieldByField) {
  SeedOldTask(kOldScanTask);
  SeedTaskParams(R"({"OnlyTheTaskHasIt": 5, "level": 0})");
  ASSERT_TRUE(Convert(u"ods"));

  EXPECT_EQ(Task(R"([.level, ."qnprts-DelayOnAppTaskStart", .PRTS_TASK_EXT_SHEDULE_FLAGS, ."qnprts-TaskAccountUser"])"),
            R"([3,15,2,"scanner"])");
  EXPECT_EQ(Task(R"(."qnprts-TaskAccountPassword")"), R"({"type":"binary","value":"AQID"})");
  EXPECT_EQ(Task(".OnlyTheTaskHasIt"), "5");
  // What the old task lacks keeps the defaults of the type's profile.
  EXPECT_EQ(Task("[.type, .name, .settings.Scan9]"), R"(["ods","Group_Scan",0])");
  EXPECT_EQ(Task(R"(.settings | [.ScanFilter, .TimeLimit, .SizeLimit, .AskPassword, .ScanAction, .EmulValue])"),
            "[2,60,8,1,4,30]");
  EXPECT_EQ(Task(".settings.ForUnchangedObjects"), "null");
  EXPECT_EQ(Task(R"(.settings.ScanObjects | map(if type == "object" then [.Path, .NoEnvExpand, .DisplayScanObjects]
                    else . end))"),
            R"([["C:\\",0,""],["%windir%",0,""],"not a container"])");
  EXPECT_EQ(Task(".settings | [.IncludeList, .DetectMasksList, .ExcludeList]"), R"([["*.exe"],[],["*.tmp"]])");
  // The old parameters are not marked for a scan task.
  EXPECT_EQ(Old(".KITS_CONV_NEW_TASK_TYPE"), "null");
}

TEST_F(GroupTaskConverterTest, AnyOtherTypeTakesTheWholeSettingsSection) {
  SeedOldTask(R"({"level": 2, "settings": {"type": "params", "value": {"Anything": "as it was", "N": 4}}})");
  ASSERT_TRUE(Convert(u"group_ods"));
  EXPECT_EQ(Task(".settings"), R"({"Anything":"as it was","N":4})");
  EXPECT_EQ(Task(".level"), "2");
  EXPECT_EQ(Old(".KITS_CONV_NEW_TASK_TYPE"), R"("ods")");

  // Without a "settings" section of the old task nothing is stored.
  set_.taskParams = mostrel::test::NewParams();
  SeedOldTask(R"({"level": 2})");
  EXPECT_FALSE(Convert(u"group_ods"));
  EXPECT_TRUE(Traced("ADM\t[CopyTaskSettingsConverter::conver]. Failed to get source params."));
  EXPECT_EQ(set_.taskParams->GetSize(), 0u);
}

TEST_F(GroupTaskConverterTest, OnlyABinaryPasswordIsCarried) {
  const struct {
    const char* password;
    const char* stored;
  } cases[] = {
      {R"("secret")", "null"},
      {R"({"type": "binary", "value": "AAE="})", R"({"type":"binary","value":"AAE="})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    set_.taskParams = mostrel::test::NewParams();
    SeedOldTask(std::string(R"({"settings": {"type": "params", "value": {}}, "qnprts-TaskAccountPassword": )") +
                c.password + "}");
    ASSERT_TRUE(Convert(u"group_ods"));
    EXPECT_EQ(Task(R"(."qnprts-TaskAccountPassword")"), c.stored);
  }
}

TEST_F(GroupTaskConverterTest, EachMissingPieceIsTracedAndAnswersFalse) {
  const struct {
    const char* what;
    const char16_t* absent;
    const char16_t* taskType;
    const char* trace;
  } cases[] = {
      {"no old parameters", u"TEMPL_SETTINGS", u"ods",
       "ADM\t[GroupTaskSettingsConverter::GetPreviousVersionTaskSettingsParams]. Cant query interface."},
      {"no task parameters", u"TASK_PARAMS", u"ods",
       "ADM\t[GroupTaskSettingsConverter::SaveSettingsToTaskParams]. Cant query 'ZOL_INTERFACE_TASK_PARAMS' "
       "interface."},
      {"no profile of the type", nullptr, u"unknown",
       "ADM\t[GroupTaskSettingsConverter::CreatDefaultTaskSettingsParams]. Can't get profile with taskType = "
       "'unknown')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SeedOldTask(kOldScanTask);
    set_.absent.clear();
    if (c.absent != nullptr) set_.absent.insert(c.absent);
    set_.taskParams = mostrel::test::NewParams();
    EXPECT_FALSE(Convert(c.taskType));
    EXPECT_TRUE(Traced(c.trace));
    EXPECT_EQ(set_.taskParams->GetSize(), 0u);
  }

  // Without an interface set there is nothing to read from.
  group_task_converter::GroupTaskSettingsConverter orphan(u"ods", nullptr);
  EXPECT_FALSE(orphan.convert());
}

// The scan-task converter on containers: what the new defaults keep when the old task lacks a
// field, and which failures decide the answer.
TEST_F(GroupTaskConverterTest, ScanConverterKeepsDefaultsOfWhatTheOldTaskLacks) {
  group_task_converter::OdsTaskSettingsConverter converter;

  // No "ForUnchangedObjects", no "ScanMailBases", no scan areas: the rest is carried, the answer true.
  const Ref<QNPAR::Params> old = Container(R"({"level": 5, "settings": {"type": "params", "value": {
      "ScanFilter": 3, "TimeLimit": 9, "ScanArchived": 0, "ScanOLE": 0}}})");
  const Ref<QNPAR::Params> defaults = Container(kNewScanDefaults);
  ASSERT_TRUE(converter.convert(old.get(), defaults.get()));
  EXPECT_EQ(Saved(*defaults, ".level"), "5");
  EXPECT_EQ(Saved(*defaults, ".settings | [.ScanFilter, .TimeLimit, .Kept, .ScanArchived, .ScanOLE]"),
            "[3,9,77,0,null]");
  EXPECT_EQ(Saved(*defaults, ".settings.ForUnchangedObjects | [.[]] | unique"), "[1]");
  EXPECT_EQ(Saved(*defaults, ".settings.ScanObjects"), "[]");
  EXPECT_TRUE(Traced("ADM\tOdsTaskSettingsConverter::setCompoundObjectSettings. can't migrate field: ScanMailBases"));
  EXPECT_TRUE(Traced("ADM\tOdsTaskSettingsConverter::copyScanAreas. can't migrate field: ScanObjects"));

  // The old subfields are carried when both tasks have the container.
  const Ref<QNPAR::Params> full = Container(kOldScanTask);
  const Ref<QNPAR::Params> fresh = Container(kNewScanDefaults);
  ASSERT_TRUE(converter.convert(full.get(), fresh.get()));
  EXPECT_EQ(Saved(*fresh, ".settings.ForUnchangedObjects | [.ScanFilter, .ScanOLE]"), "[2,0]");

  // "level" and both "settings" sections decide the answer.
  for (const char* broken : {R"({"settings": {"type": "params", "value": {}}})", R"({"level": 5})",
                             R"({"level": "5", "settings": {"type": "params", "value": {}}})"}) {
    SCOPED_TRACE(broken);
    const Ref<QNPAR::Params> target = Container(kNewScanDefaults);
    EXPECT_FALSE(converter.convert(Container(broken).get(), target.get()));
  }
  EXPECT_TRUE(Traced("ADM\tOdsTaskSettingsConverter::setScanSettings. can't get level: level"));
}

// End to end through the console host: the task manager's "Product" tree read from a storage file,
// the old task and the task's parameters from the host's container files, the defaults provider's
// migration stored back to a file.
TEST_F(GroupTaskConverterTest, MigratesThroughTheConsoleHost) {
  const std::string profiles = folder_.File("profiles.xml");
  {
    CProfileAdm* const product = NewStore(u"Product");
    CProfileAdm* const scan = AddStore(*product, u"Group_Scan", u"ods", 9);
    ASSERT_EQ(scan->Config.Settings.Create(cScanObjectsSettings::kSerId), kOk);
    static_cast<cScanObjectsSettings*>(scan->Config.Settings.Get())->ScanObjects.AddCopy(cScanObject(3, u"D:\\"));
    StoreTaskProfiles(*product, "Product", profiles);
    Free(product);
  }
  std::ofstream(folder_.File("old.json")) << kOldScanTask;
  std::ofstream(folder_.File("task.json")) << R"({"OnlyTheTaskHasIt": 5, "level": 0})";
  const std::string saved = folder_.File("out.json");
  const std::vector<std::string> lines = {"task_profiles " + profiles,
                                          "init",
                                          "params_new old",
                                          "params_load old " + folder_.File("old.json"),
                                          "set_container TEMPL_SETTINGS old",
                                          "params_new TASK_PARAMS",
                                          "params_load TASK_PARAMS " + folder_.File("task.json"),
                                          "query QNPlugin::IDefaultsProvider d",
                                          "set_interfaces d",
                                          "apply_task d 3 ods",
                                          "params_save TASK_PARAMS " + saved,
                                          "release d",
                                          "deinit"};
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  const std::string transcript = RunConsoleHost(folder_, script);
  EXPECT_EQ(transcript.find("ERROR: "), std::string::npos) << transcript;
  const auto task = [&](const std::string& filter) { return Jq(std::string(kPlain) + filter, saved); };
  EXPECT_EQ(task(R"([.type, .name, .level, ."qnprts-DelayOnAppTaskStart", .OnlyTheTaskHasIt])"),
            R"(["ods","Group_Scan",3,15,5])")
      << transcript;
  EXPECT_EQ(task(R"(."qnprts-TaskAccountPassword")"), R"({"type":"binary","value":"AQID"})");
  EXPECT_EQ(task(R"(.settings | [.ScanFilter, .TimeLimit, .SizeLimit, .ScanAction])"), "[2,60,8,4]");
  EXPECT_EQ(task(R"(.settings.ScanObjects | map(if type == "object" then [.Path, .NoEnvExpand, .DisplayScanObjects]
                    else . end))"),
            R"([["C:\\",0,""],["%windir%",0,""],"not a container"])");
}

}  // namespace
}  // namespace plugin::test
