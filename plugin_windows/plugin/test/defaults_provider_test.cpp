// The product's defaults for a new policy, task and package: which steps each kind runs, the
// switches written into file, mail and scan settings, the default scan scope, the migration of a
// previous version's task and the package record.
#include <plugin/admin_ui.h>
#include <plugin/csifacesimpl.h>
#include <plugin/default_scan_scope.h>
#include <plugin/installpackagehelper.h>
#include <plugin/qvnotifyhelper.h>
#include <ui_common/helpers.h>

#include <product/common/scan_settings.h>
#include <product/common/task_type_settings.h>

#include <QNPlugin/updates_files.h>

#include <component/uvo/rtl/error_handling/exceptions.h>

#include "admin_dialogs_fixture.h"
#include "console_host_run.h"
#include "files.h"
#include "install_package.h"
#include "library_test_support.h"
#include "support/scoped_environment.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace plugin::test {
namespace {

using quindle::kOk;

// A task's scan scope through jq, and the default scope in that form.
constexpr char kScopeFilter[] = "[.settings.ScanObjects[] | [.Type, .Path, .Option1, .Option3]]";
constexpr char kDefaultScope[] =
    R"([[4,"",1,0],[5,"",1,0],[11,"",1,0],[2,"%systemroot%\\",0,0],[2,"%systemroot%\\system\\",0,0],)"
    R"([2,"%systemroot%\\system32\\",0,0],[2,"%systemroot%\\system32\\drivers\\",0,0],)"
    R"([2,"%systemroot%\\syswow64\\",0,0],[2,"%systemroot%\\syswow64\\drivers\\",0,0]])";

struct Released {
  void operator()(QNSTD::QNBase* object) const { object->Release(); }
};
using ProviderPtr = std::unique_ptr<CDefaultsProvider, Released>;

// The fixture's set, with "PACKAGE_SETTINGS" as an installation package.
class PackageConsole final : public QNPlugin::IQNInterfaceSet {
 public:
  PackageConsole(ConsoleSet& base, console::InstallPackage* package) : base_(base), package_(package) {}
  std::int32_t GetInterface(const char16_t* name, void* out) override {
    if (std::u16string_view(name) != u"PACKAGE_SETTINGS") return base_.GetInterface(name, out);
    if (!give) return 0;
    package_->AddRef();
    *static_cast<QNPlugin::IInstallPackage**>(out) = package_;
    return 1;
  }
  bool give = true;

 private:
  ConsoleSet& base_;
  console::InstallPackage* package_;
};

class DefaultsProviderTest : public AdminDialogsTest {
 protected:
  void SetUp() override {
    AdminDialogsTest::SetUp();
    product_ = NewStore(u"Product");
    files_ = AddStore(*product_, u"File_Monitoring", u"fm");
    ASSERT_EQ(files_->Config.Settings.Create(cFileMonitoringSettings::kSerId), kOk);
    scan_ = AddStore(*product_, u"Group_Scan", u"ods", 1);
    ASSERT_EQ(scan_->Config.Settings.Create(cScanObjectsSettings::kSerId), kOk);
    ScanSettings().ScanObjects.AddCopy(cScanObject(3, u"D:\\"));
    // A task the default policy never holds, though marked for policies.
    AddStore(*product_, u"Updater", u"updater", 9);
    g_ProductProfile = product_;
    provider_ = MakeProvider();
  }
  void TearDown() override {
    provider_.reset();
    g_ProductProfile = nullptr;
    Free(product_);
    AdminDialogsTest::TearDown();
  }

  static ProviderPtr MakeProvider() {
    void* made = nullptr;
    EXPECT_EQ(QueryPluginInterface("QNPlugin::IDefaultsProvider2", &made), 1);
    return ProviderPtr(static_cast<CDefaultsProvider*>(static_cast<QNPlugin::IDefaultsProvider2*>(made)));
  }

  cFileMonitoringSettings& FileSettings() { return *static_cast<cFileMonitoringSettings*>(files_->Config.Settings.Get()); }
  cScanObjectsSettings& ScanSettings() { return *static_cast<cScanObjectsSettings*>(scan_->Config.Settings.Get()); }

  mostrel::MemorySettingsStorage& Storage(const char16_t* name) { return *set_.Storage(name); }
  bool Asked(const char16_t* name) const {
    return std::find(set_.asked.begin(), set_.asked.end(), name) != set_.asked.end();
  }
  static bool Called(const mostrel::MemorySettingsStorage& storage, const char* operation, const char16_t* version,
                     const char16_t* section) {
    for (const mostrel::StorageCall& call : storage.GetCalls()) {
      if (call.operation == operation && call.version == version && call.section == section) return true;
    }
    return false;
  }
  static bool Written(const mostrel::MemorySettingsStorage& storage, const char16_t* section) {
    return Called(storage, "WriteSection", CProfileAdm::kVersion, section);
  }

  // A container as the console host saves it, through jq.
  std::string Saved(const QNPAR::Params& params, const std::string& filter) {
    const std::string file = folder_.File("saved.json");
    console::SaveParamsFile(params, file);
    return Jq(R"(walk(if type == "object" and .type == "params" then .value else . end) | )" + filter, file);
  }
  std::string Task(const std::string& filter) { return Saved(*set_.taskParams, filter); }
  // A section of the stored policy; empty when it was not written.
  // A filter over the settings of a profile in the stored policy, by the profile's type.
  std::string Settings(const std::string& type, const std::string& filter) {
    return Section(u"QNPRSS_TASKS_POLICY", ".QNPRSS_Val." + type + ".QNPRSS_Val.settings.QNPRSS_Val | " + filter);
  }
  std::string Section(const char16_t* section, const std::string& filter) {
    std::string answer;
    Storage(u"POLICY_SETTINGS").ForEachKey([&](const mostrel::SectionKey& key, const QNPAR::Params* params) {
      if (key.section == section && params != nullptr) answer = Saved(*params, filter);
    });
    return answer;
  }

  uvo::test::TempDirectory folder_;
  CProfileAdm* product_ = nullptr;
  CProfileAdm* files_ = nullptr;
  CProfileAdm* scan_ = nullptr;
  ProviderPtr provider_;
};

// Each policy kind runs its own steps on the product's tree and stores the policy.
TEST_F(DefaultsProviderTest, EachPolicyKindRunsItsSteps) {
  const struct {
    std::int32_t kind;
    bool updateFiles;
    bool notifications;
    bool templateApplied;
    bool upgraded;
  } kCases[] = {
      {4, true, false, false, false},   // the defaults' own storage: update files only
      {5, false, false, true, true},    // no notification defaults
      {1, true, true, true, true},      // merged and upgraded
      {2, false, true, true, false},    // the new policy's switches instead
      {3, false, true, true, true},
      {7, false, true, true, false},    // any other kind: nothing more
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    set_.asked.clear();
    for (const char16_t* name : {u"POLICY_SETTINGS", u"TEMPL_POLICY_SETTINGS"}) {
      Storage(name).ClearCalls();
      Storage(name).ClearKeys();
    }
    provider_->SetInterfaces(&set_);
    provider_->ApplyDefaultPolicySettings(c.kind);

    const mostrel::MemorySettingsStorage& policy = Storage(u"POLICY_SETTINGS");
    EXPECT_TRUE(Written(policy, u"Product"));
    EXPECT_EQ(Asked(QNPlugin::kUpdatesFilesBridgeName), c.updateFiles);
    EXPECT_EQ(Written(policy, kNotificationSection), c.notifications);
    // The template's step drops the tasks a policy never holds.
    EXPECT_EQ(Section(u"QNPRSS_TASKS_POLICY", ".QNPRSS_Val | has(\"updater\")"), c.templateApplied ? "false" : "true");
    EXPECT_EQ(Called(Storage(u"TEMPL_POLICY_SETTINGS"), "ReadSection", u"5.1.0.0", u"QNPRSS_TASKS_POLICY"), c.upgraded);
  }
}

// A new policy's switches in file and mail protection, by their fields; other fields and other
// kinds leave the loaded values. Without mail protection file protection still gets its switches.
TEST_F(DefaultsProviderTest, NewPolicySwitchesFileAndMailProtection) {
  const struct {
    const char* field;
    tDWORD cFileMonitoringSettings::*member;
    tDWORD newPolicy;
  } kFileFields[] = {
      {"Scan3", &cFileMonitoringSettings::Scan3, 1},     {"Scan4", &cFileMonitoringSettings::Scan4, 1},
      {"Field1", &cFileMonitoringSettings::Field1, 1},   {"Field4", &cFileMonitoringSettings::Field4, 0},
      {"Field5", &cFileMonitoringSettings::Field5, 0},   {"Field9", &cFileMonitoringSettings::Field9, 0},
      {"Field10", &cFileMonitoringSettings::Field10, 0}, {"Field27", &cFileMonitoringSettings::Field27, 1},
      {"Field75", &cFileMonitoringSettings::Field75, 1},
  };
  constexpr tDWORD kLoaded = 7;
  for (const auto& field : kFileFields) FileSettings().*field.member = kLoaded;
  FileSettings().Field2 = kLoaded;

  std::string fileFields = "[";
  std::string newPolicy = "[";
  std::string loaded = "[";
  for (const auto& field : kFileFields) {
    const char* const separator = fileFields.size() > 1 ? "," : "";
    fileFields += separator + std::string(".") + field.field + ".QNPRSS_Val";
    newPolicy += separator + std::to_string(field.newPolicy);
    loaded += separator + std::to_string(kLoaded);
  }
  fileFields += ",.Field2.QNPRSS_Val]";
  newPolicy += ",7]";
  loaded += ",7]";
  constexpr char kMailFields[] = "[.Field1.QNPRSS_Val,.Field9.QNPRSS_Val,.Field10.QNPRSS_Val,.Field2.QNPRSS_Val]";

  for (const bool withMail : {false, true}) {
    SCOPED_TRACE(withMail);
    if (withMail) {
      CProfileAdm* const mail = AddStore(*product_, u"Mail_Monitoring", u"mm");
      ASSERT_EQ(mail->Config.Settings.Create(cMailMonitoringSettings::kSerId), kOk);
      auto& settings = *static_cast<cMailMonitoringSettings*>(mail->Config.Settings.Get());
      settings.Field1 = settings.Field9 = settings.Field10 = settings.Field2 = kLoaded;
    }
    for (const std::int32_t kind : {2, 7}) {
      SCOPED_TRACE(kind);
      Storage(u"POLICY_SETTINGS").ClearKeys();
      provider_->SetInterfaces(&set_);
      provider_->ApplyDefaultPolicySettings(kind);
      EXPECT_EQ(Settings("fm", fileFields), kind == 2 ? newPolicy : loaded);
      if (withMail) {
        EXPECT_EQ(Settings("mm", kMailFields), kind == 2 ? "[1,0,0,7]" : "[7,7,7,7]");
      }
    }
  }
  // The product's own tree keeps what it had.
  EXPECT_EQ(FileSettings().Field75, kLoaded);
}

// The scan task's scope and switches by kind; other kinds and types leave the scope as loaded.
TEST_F(DefaultsProviderTest, ScanTaskDefaultsByKind) {
  constexpr char kSwitches[] = "[.settings | .Field1, .Field4, .Field5, .Field9, .Field10, .Field31]";
  const struct {
    std::int32_t kind;
    const char* scope;
    const char* switches;
  } kCases[] = {
      {0, kDefaultScope, "[4,1,1,1,1,0]"},
      {1, R"([[3,"D:\\",1,1]])", "[4,1,1,1,1,0]"},
      {2, kDefaultScope, "[1,0,0,0,0,5]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    set_.taskParams = mostrel::test::NewParams();
    provider_->SetInterfaces(&set_);
    provider_->ApplyDefaultTaskSettings(c.kind, u"ods");
    EXPECT_EQ(Task(kScopeFilter), c.scope);
    EXPECT_EQ(Task(kSwitches), c.switches);
  }
  // The product's own tree keeps its scope.
  ASSERT_EQ(ScanSettings().ScanObjects.Count(), 1u);
}

// The heap refusing each of its calls in turn while a scan task's defaults are made: the task is
// stored with every default object or not at all, never with a scope the heap cut short. The
// operation makes fewer heap calls than the loop refuses.
TEST_F(DefaultsProviderTest, AScanScopeTheHeapCutShortIsNeverStored) {
  provider_->SetInterfaces(&set_);
  int scopeFailures = 0;
  for (tDWORD refused = 1; refused <= 60; ++refused) {
    SCOPED_TRACE(refused);
    set_.taskParams = mostrel::test::NewParams();
    QuindleTestHooks()->FailHeapCall(refused);
    try {
      provider_->ApplyDefaultTaskSettings(0, u"ods");
    } catch (const uvo::CheckFailedException&) {
      ++scopeFailures;
    } catch (QNERR::Error* error) {
      error->Release();
    }
    QuindleTestHooks()->FailHeapCall(0);
    if (Task(".settings.ScanObjects") != "null") {
      EXPECT_EQ(Task(".settings.ScanObjects | length"), "9");
    }
  }
  EXPECT_GT(scopeFailures, 0);
}

// The default scope made while the heap refuses each call in turn: the heap's code, or every object
// with its path; never an object the heap left without one.
TEST_F(DefaultsProviderTest, DefaultScanScopeFailsRatherThanLoseAPath) {
  const std::vector<std::u16string> paths = {u"",
                                             u"",
                                             u"",
                                             u"%systemroot%\\",
                                             u"%systemroot%\\system\\",
                                             u"%systemroot%\\system32\\",
                                             u"%systemroot%\\system32\\drivers\\",
                                             u"%systemroot%\\syswow64\\",
                                             u"%systemroot%\\syswow64\\drivers\\"};
  int failures = 0;
  for (tDWORD refused = 1;; ++refused) {
    SCOPED_TRACE(refused);
    ASSERT_LT(refused, 100u);
    decltype(cScanObjectsSettings::ScanObjects) objects;
    ASSERT_NE(objects.AddCopy(cScanObject(3, u"D:\\")), nullptr);
    QuindleTestHooks()->FailHeapCall(refused);
    const tERROR filled = FillDefaultScanScope(objects);
    QuindleTestHooks()->FailHeapCall(0);
    if (filled < 0) {
      EXPECT_EQ(filled, quindle::kErrOutOfMemory);
      ++failures;
      continue;
    }
    ASSERT_EQ(objects.Count(), kDefaultScanObjectCount);
    for (tDWORD i = 0; i < objects.Count(); ++i) EXPECT_EQ(objects[i].Path.ToStdString(), paths[i]) << i;
    break;
  }
  // The list's block and six paths.
  EXPECT_GE(failures, 7);
}

TEST_F(DefaultsProviderTest, OtherTaskTypesKeepTheirSettings) {
  provider_->SetInterfaces(&set_);
  provider_->ApplyDefaultTaskSettings(2, u"updater");
  EXPECT_EQ(Task(".settings.ScanObjects"), "null");
  EXPECT_EQ(Task(".type"), R"("updater")");
}

TEST_F(DefaultsProviderTest, TaskTypeWithoutProfileRaises1192) {
  provider_->SetInterfaces(&set_);
  for (const char16_t* type : {u"backup", u"Group_Scan"}) {
    try {
      provider_->ApplyDefaultTaskSettings(0, type);
      ADD_FAILURE() << "no error";
    } catch (QNERR::Error* error) {
      EXPECT_EQ(error->GetId(), 1192);
      error->Release();
    }
  }
  EXPECT_TRUE(Traced("ADM\t[CDefaultsProvider::ApplyDefaultTaskSettings]. Can't find apropriate profile (TaskType = backup)"));
}

// A store that cannot be loaded changes nothing: no section and no task parameters are written,
// and the console learns that nothing was stored.
TEST_F(DefaultsProviderTest, UnloadableStoreChangesNothing) {
  set_.absent = {u"POLICY_SETTINGS", u"TASK_PARAMS"};
  provider_->SetInterfaces(&set_);
  const auto raises1192 = [](auto&& apply) {
    const Ref<QNERR::Error> error = mostrel::test::CaughtError(apply);
    return error != nullptr && error->GetId() == 1192;
  };
  for (std::int32_t kind : {0, 1, 2, 4, 5}) {
    EXPECT_TRUE(raises1192([&] { provider_->ApplyDefaultPolicySettings(kind); })) << kind;
  }
  EXPECT_TRUE(raises1192([&] { provider_->ApplyDefaultTaskSettings(2, u"ods"); }));
  EXPECT_TRUE(Traced("ADM\tCDefaultsProvider::ApplyDefaultTaskSettings. no storage to store the defaults in"));
  EXPECT_TRUE(Storage(u"POLICY_SETTINGS").GetCalls().empty());
  EXPECT_EQ(Task("."), "{}");
  EXPECT_FALSE(Asked(QNPlugin::kUpdatesFilesBridgeName));
}

// Kind 3 migrates the previous version's task; its failure is traced, nothing raised.
TEST_F(DefaultsProviderTest, MigrationOfThePreviousTaskIsTracedWhenItFails) {
  provider_->SetInterfaces(&set_);
  provider_->ApplyDefaultTaskSettings(3, u"ods");
  EXPECT_TRUE(Traced("ADM\t[CDefaultsProvider::ApplyDefaultTaskSettings]. Can't migrate task settings. (TaskType = ods)"));

  Ref<QNPAR::Params> old = mostrel::test::NewParams();
  set_.containers[u"TEMPL_SETTINGS"] = old;
  const std::string file = folder_.File("old.json");
  std::ofstream(file) << R"({"level": 3, "settings": {"type": "params", "value": {"ScanFilter": 2}}})";
  console::LoadParamsFile(file, *old);
  provider_->ApplyDefaultTaskSettings(3, u"ods");
  EXPECT_EQ(Task("[.type, .level, .settings.ScanFilter]"), R"(["ods",3,2])");
}

// The package's record: the default component flags, empty texts and the removal flag; nothing is
// written without "PACKAGE_SETTINGS".
TEST_F(DefaultsProviderTest, PackageGetsTheDefaultRecord) {
  console::InstallPackage* const package = console::InstallPackage::Create();
  PackageConsole console(set_, package);
  provider_->SetInterfaces(&console);
  provider_->ApplyDefaultPackageSettings(nullptr);
  cGuiInstallPackage record;
  ASSERT_TRUE(CInstallPackageHelper(package).LoadFromPackage(record));
  EXPECT_EQ(record.WorkstationComponentFlags, 0x075FF7BFu);
  EXPECT_EQ(record.ServerComponentFlags, 0x075C8007u);
  EXPECT_TRUE(record.CfgFile.IsEmpty());
  EXPECT_TRUE(record.Location.IsEmpty());
  EXPECT_EQ(record.RemoveIncompApp, 1u);

  console::InstallPackage* const untouched = console::InstallPackage::Create();
  PackageConsole without(set_, untouched);
  without.give = false;
  provider_->SetInterfaces(&without);
  provider_->ApplyDefaultPackageSettings(nullptr);
  EXPECT_TRUE(untouched->Calls().empty());
  // Without any set the package is not asked for.
  ProviderPtr fresh = MakeProvider();
  fresh->ApplyDefaultPackageSettings(nullptr);
  package->Release();
  untouched->Release();
}

// The configurator's task defaults fold in the update files before the task is stored.
TEST_F(DefaultsProviderTest, ConfiguratorTaskDefaultsMergeTheUpdateFiles) {
  QNPlugin::IQNConfigurator* const configurator = GetAccessor()->CreateConfigurator(2, 0, u"ods");
  ASSERT_NE(configurator, nullptr);
  configurator->SetInterfaces(&set_);
  configurator->ApplyDefaultData();
  configurator->Release();
  EXPECT_TRUE(Asked(QNPlugin::kUpdatesFilesBridgeName));
  EXPECT_EQ(Task("[.type, (.settings.ScanObjects | length)]"), R"(["ods",1])");
}

// Defaults that went nowhere are an error, as a page's apply reports them: a storage that refuses
// (read-only, one write or one key creation failing), the product's tree gone with the unload, or
// no interfaces to bind to. Each call leaves the storages as they were, or stores all it was given
// where the fault is not on its road (a task is stored into its parameters, not a storage). The
// storages hold a policy and a task stored before.
TEST_F(DefaultsProviderTest, DefaultsThatWentNowhereRaiseAndLeaveTheStoragesWhole) {
  enum class Fault { kReadOnly, kFailedWrite, kFailedCreate, kAfterDeinit, kNoInterfaces };
  enum class Target { kPolicy, kTask, kDefaultData };
  struct Case {
    Fault fault;
    Target target;
    const char* module;  // the error's; null: none, all was stored
    std::int32_t id;
  };
  const Case cases[] = {
      {Fault::kReadOnly, Target::kPolicy, "QNSTD", 1192},
      {Fault::kFailedWrite, Target::kPolicy, "QNSTD", 1192},
      {Fault::kFailedCreate, Target::kPolicy, "QNPRSS", 1183},
      {Fault::kAfterDeinit, Target::kPolicy, "QNSTD", 1192},
      {Fault::kNoInterfaces, Target::kPolicy, "QNSTD", 1192},
      {Fault::kReadOnly, Target::kTask, nullptr, 0},
      {Fault::kFailedWrite, Target::kTask, nullptr, 0},
      {Fault::kFailedCreate, Target::kTask, nullptr, 0},
      {Fault::kAfterDeinit, Target::kTask, "QNSTD", 1192},
      {Fault::kNoInterfaces, Target::kTask, "QNSTD", 1192},
      {Fault::kReadOnly, Target::kDefaultData, nullptr, 0},
      {Fault::kFailedWrite, Target::kDefaultData, nullptr, 0},
      {Fault::kFailedCreate, Target::kDefaultData, nullptr, 0},
      {Fault::kAfterDeinit, Target::kDefaultData, "QNSTD", 1192},
      {Fault::kNoInterfaces, Target::kDefaultData, "QNSTD", 1192},
  };
  static constexpr const char* kFaults[] = {"read-only", "failed write", "failed create", "after deinit",
                                            "no interfaces"};
  static constexpr const char* kTargets[] = {"policy", "task", "default data"};
  mostrel::MemorySettingsStorage& storage = Storage(u"POLICY_SETTINGS");
  // Every key of the policy storage and the task's parameters, as text.
  const auto stored = [&] {
    std::string text = Task(".") + "\n";
    storage.ForEachKey([&](const mostrel::SectionKey& key, const QNPAR::Params* params) {
      text += WideToUtf8(key.version.c_str()) + "/" + WideToUtf8(key.section.c_str()) + " " +
              (params != nullptr ? Saved(*params, ".") : "-") + "\n";
    });
    return text;
  };
  const auto apply = [&](Target target, QNPlugin::IQNInterfaceSet* set) {
    ProviderPtr provider = MakeProvider();
    if (set != nullptr) provider->SetInterfaces(set);
    if (target == Target::kPolicy) provider->ApplyDefaultPolicySettings(2);
    if (target == Target::kTask) provider->ApplyDefaultTaskSettings(2, u"ods");
    if (target != Target::kDefaultData) return;
    const std::unique_ptr<QNPlugin::IQNConfigurator, Released> configurator(
        GetAccessor()->CreateConfigurator(2, 0, u"ods"));
    ASSERT_NE(configurator, nullptr);
    if (set != nullptr) configurator->SetInterfaces(set);
    configurator->ApplyDefaultData();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kFaults[static_cast<int>(c.fault)]) + ", " + kTargets[static_cast<int>(c.target)]);
    storage.SetReadOnly(false);
    storage.ClearKeys();
    QNPAR_CreateParams(set_.taskParams.put());
    apply(Target::kPolicy, &set_);
    apply(Target::kTask, &set_);
    // A task stored anew shows in its parameters.
    set_.taskParams->DeleteValue(u"settings");
    const std::string before = stored();

    QNPlugin::IQNInterfaceSet* set = &set_;
    switch (c.fault) {
      case Fault::kReadOnly:
        storage.SetReadOnly(true);
        break;
      case Fault::kFailedWrite:
        storage.FailNextCall("WriteSection", 1183);
        break;
      case Fault::kFailedCreate:
        storage.FailNextCall("CreateSection", 1183);
        break;
      case Fault::kAfterDeinit:
        g_ProductProfile = nullptr;
        break;
      case Fault::kNoInterfaces:
        set = nullptr;
        break;
    }
    const Ref<QNERR::Error> error = mostrel::test::CaughtError([&] { apply(c.target, set); });
    g_ProductProfile = product_;
    storage.SetReadOnly(false);
    if (c.module == nullptr) {
      EXPECT_EQ(error, nullptr) << WideToUtf8(error->GetMsg());
      EXPECT_EQ(Task("[.type, .settings != null]"), R"(["ods",true])");
    } else if (error == nullptr) {
      ADD_FAILURE() << "no error";
    } else {
      EXPECT_EQ(std::string(error->GetModuleName()), c.module);
      EXPECT_EQ(error->GetId(), c.id);
      EXPECT_EQ(stored(), before);
    }
    // A failure the call did not reach is spent here, not on the next case.
    const Ref<QNPAR::Params> spare = mostrel::test::NewParams();
    mostrel::test::CaughtError([&] { storage.WriteSection(u"SPARE", u"1", u"s", spare.get()); });
    mostrel::test::CaughtError([&] { storage.CreateSection(u"SPARE", u"", u""); });
  }
}

// The same through the console host on the sample installation, its storage empty before: each
// call answers the error and leaves the policy storage and the task's parameters empty, no section
// key made for a write the storage refused.
TEST(DefaultsProviderConsoleTest, DefaultsThatWentNowhereAnswerTheErrorAndLeaveNothing) {
  struct Answer {
    const char* call;  // the call's line in the transcript
    const char* line;  // a line among those below it, before the next command
  };
  struct Case {
    const char* name;
    bool interfaces;  // D and C are given the console's interfaces first
    const char* steps;
    std::vector<Answer> answers;
  };
  constexpr char kError[] = "\n  error QNSTD 1192";
  const Case cases[] = {
      {"read-only storage", true, "storage_readonly POLICY_SETTINGS on\napply_policy D 2\n",
       {{"D.ApplyDefaultPolicySettings(2)", kError},
        {"D.ApplyDefaultPolicySettings(2)", "trace: ADM\tCProfileAdm::SavePolicySection. QNPRSS error 1184"}}},
      {"one failed write", true, "storage_fail POLICY_SETTINGS WriteSection 1183\napply_policy D 2\n",
       {{"D.ApplyDefaultPolicySettings(2)", kError}}},
      {"no interfaces", false, "apply_policy D 2\napply_task D 2 ods\napply_default_data C\n",
       {{"D.ApplyDefaultPolicySettings(2)", kError},
        {"D.ApplyDefaultPolicySettings(2)", "trace: ADM\tCDefaultsProvider::ApplyDefaultPolicySettings. no interfaces set"},
        {"D.ApplyDefaultTaskSettings(2, \"ods\")", kError},
        {"C.ApplyDefaultData()", kError}}},
      {"after deinit", true, "deinit\napply_policy D 2\napply_task D 2 ods\n",
       {{"D.ApplyDefaultPolicySettings(2)", kError}, {"D.ApplyDefaultTaskSettings(2, \"ods\")", kError}}},
  };
  const uvo::test::TempDirectory folder;
  // The sample installation's task profiles, whatever the caller's environment names.
  const uvo::test::ScopedEnvironmentVariable noProfiles{"QUINDLE_TASK_PROFILES", nullptr};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string policy = folder.File("policy.json");
    const std::string task = folder.File("task.json");
    std::string script = "init\nquery QNPlugin::IDefaultsProvider D\naccessor A\ncreate_configurator A 2 0 ods C\n";
    if (c.interfaces) script += "set_interfaces D\nset_interfaces C\n";
    script += std::string(c.steps) + "storage_readonly POLICY_SETTINGS off\nstorage_save POLICY_SETTINGS " + policy +
              "\nparams_save TASK_PARAMS " + task + "\nrelease C\nrelease D\n";
    const std::string transcript = RunConsoleHost(folder, script);
    ExpectTranscriptHolds(transcript, {});
    for (const Answer& answer : c.answers) {
      const std::size_t call = transcript.find(std::string("\n") + answer.call + "\n");
      ASSERT_NE(call, std::string::npos) << answer.call << transcript;
      const std::string below = transcript.substr(call, transcript.find("\n> ", call) - call);
      EXPECT_NE(below.find(answer.line), std::string::npos) << answer.call << ": " << answer.line << transcript;
    }
    EXPECT_EQ(Jq(".", policy), "{}") << transcript;
    EXPECT_EQ(Jq(".", task), "{}") << transcript;
  }
}

TEST_F(DefaultsProviderTest, ModeIsKeptAndChangesNothing) {
  provider_->SetMode(7);
  EXPECT_EQ(provider_->Mode(), 7);
  EXPECT_EQ(provider_->Interfaces(), nullptr);
  provider_->SetInterfaces(&set_);
  EXPECT_EQ(provider_->Interfaces(), &set_);
}

}  // namespace
}  // namespace plugin::test
