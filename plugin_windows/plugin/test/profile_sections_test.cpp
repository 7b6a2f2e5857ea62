// A profile tree through the console's storages: where each profile's section lies, what a group
// policy of each kind writes, the application-control seam, task parameters, and the road of a
// group policy saved by one store, kept in the console host's storage file and loaded by another.
#include <plugin/admin_ui.h>
#include <ui_common/helpers.h>
#include <plugin/network_lists_helper.h>
#include <plugin/profile_adm.h>

#include <product/common/converter.h>
#include <product/common/params_access.h>
#include <product/common/service_task_settings.h>
#include <product/common/task_type_settings.h>
#include <quindle/exports.h>

#include "files.h"
#include "profile_adm_fixture.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plugin::test {
namespace {

using quindle::kOk;

// Records the calls the store makes on the application-control seam.
class AppControlDouble final : public plugin::IAppControlSections {
 public:
  AppControlDouble() : previous_(plugin::GetAppControlSections()) { plugin::SetAppControlSections(this); }
  ~AppControlDouble() override { plugin::SetAppControlSections(previous_); }

  void ClearCustomCategories(cSerializable*) override { calls.emplace_back("ClearCustomCategories"); }
  tERROR SaveAclSection(CProfileAdm& product, QNPRSS::SettingsStorage*) override {
    calls.emplace_back("SaveAclSection " + WideToUtf8(product.Name.Text()));
    return kOk;
  }
  tERROR SaveScCustomCategoriesReferences(CProfileAdm& product, QNPRSS::SettingsStorage*) override {
    calls.emplace_back("SaveScCustomCategoriesReferences " + WideToUtf8(product.Name.Text()));
    return kOk;
  }

  std::vector<std::string> calls;

 private:
  plugin::IAppControlSections* previous_;
};

class ProfileSectionsTest : public ProfileAdmTest {
 protected:
  static cBLSettings& ProductSettingsOf(CProfileAdm& product) {
    return *static_cast<cBLSettings*>(product.Config.Settings.Get());
  }
  static cAVServiceSettings& ServiceSettingsOf(CProfileAdm& product) {
    return *static_cast<cAVServiceSettings*>(
        product.FindChildProfile(u"AVService", false, true)->Config.Settings.Get());
  }
  Ref<QNPAR::Params> Section(const char16_t* name) {
    Ref<QNPAR::Params> read;
    EXPECT_EQ(CProfileAdm::ReadSS(set_.Storage(u"POLICY_SETTINGS"), u"DRUMO", u"5.2.0.0", name, read.put()), kOk);
    return read;
  }
  static Ref<QNPAR::Params> At(QNPAR::Params* root, std::vector<std::u16string> path) {
    Ref<QNPAR::Params> found;
    if (root != nullptr) GetParamsByPath(found.put(), path, root, false);
    return found;
  }
  std::vector<std::u16string> StoredSections() {
    std::vector<std::u16string> names;
    set_.Storage(u"POLICY_SETTINGS")->ForEachKey([&](const mostrel::SectionKey& key, const QNPAR::Params*) {
      if (!key.section.empty()) names.push_back(key.section);
    });
    return names;
  }
};

TEST_F(ProfileSectionsTest, AGroupPolicyLaysItsProfilesOut) {
  AppControlDouble appControl;
  CProfileAdm* const product = NewPolicyTree();
  ASSERT_TRUE(product->Load(0, &set_));
  ASSERT_EQ(product->SetSettings(true), kOk);
  EXPECT_EQ(StoredSections(), (std::vector<std::u16string>{u".NETWORKLISTS", u"Firewall", u"Product", u"Protection",
                                                           u"QNPRSS_TASKS_POLICY"}));
  // Protection is stored without its settings.
  const Ref<QNPAR::Params> protection = At(Section(u"Protection").get(), {u"QNPRSS_Val"});
  ASSERT_NE(protection, nullptr);
  EXPECT_FALSE(protection->DoesExist(u"profiles"));
  EXPECT_FALSE(protection->DoesExist(u"settings"));
  // Task profiles live in the tasks' section under their type.
  EXPECT_NE(At(Section(u"QNPRSS_TASKS_POLICY").get(), {u"QNPRSS_Val", u"oas", u"QNPRSS_Val"}), nullptr);
  EXPECT_FALSE(At(Section(u"Firewall").get(), {u"QNPRSS_Val"})->DoesExist(u"profiles"));
  // Protection and Controls are stored enabled, and enabled is enforced.
  EXPECT_EQ(product->FindChildProfile(u"Protection", false, false)->GetEnabled(), 1u);
  EXPECT_EQ(appControl.calls,
            (std::vector<std::string>{"SaveAclSection Product", "SaveScCustomCategoriesReferences Product"}));
  Free(product);
}

TEST_F(ProfileSectionsTest, PolicyDefaultsNeverReachTheApplicationControl) {
  AppControlDouble appControl;
  CProfileAdm* const product = NewPolicyTree();
  AddStore(*product, u"EntAppControl", u"appctrl");
  ASSERT_TRUE(product->Load(13, &set_));
  ASSERT_EQ(product->SetSettings(true), kOk);
  EXPECT_TRUE(appControl.calls.empty());
  EXPECT_EQ(StoredSections(), (std::vector<std::u16string>{u".NETWORKLISTS", u"Firewall", u"Product", u"Protection",
                                                           u"QNPRSS_TASKS_POLICY"}));
  Free(product);
}

TEST_F(ProfileSectionsTest, AnOldServiceLayoutIsWrittenBackAtOnce) {
  CProfileAdm* const saved = NewPolicyTree();
  cAVServiceEntry* const entry = ServiceSettingsOf(*saved).Entries.Add();
  *entry->Names.Add() = cWString(u"bb");
  ASSERT_TRUE(saved->Load(0, &set_));
  ASSERT_EQ(saved->SetSettings(true), kOk);
  Free(saved);

  CProfileAdm* const loaded = NewPolicyTree();
  ASSERT_TRUE(loaded->Load(0, &set_));
  set_.Storage(u"POLICY_SETTINGS")->ClearCalls();
  ASSERT_TRUE(loaded->GetSettings(true));
  ASSERT_EQ(ServiceSettingsOf(*loaded).Entries.Count(), 1u);
  EXPECT_EQ(ServiceSettingsOf(*loaded).Entries[0].Names.Count(), 4u);
  bool written = false;
  for (const mostrel::StorageCall& call : set_.Storage(u"POLICY_SETTINGS")->GetCalls())
    written = written || (call.operation == "WriteSection" && call.section == u"QNPRSS_TASKS_POLICY");
  EXPECT_TRUE(written);
  Free(loaded);
}

TEST_F(ProfileSectionsTest, ATaskIsWrittenIntoItsParametersAndReadBack) {
  CProfileAdm* const task = NewStore(u"Updater", u"updater", 0);
  ASSERT_EQ(task->Config.Settings.Create(cAVServiceSettings::kSerId), kOk);
  *static_cast<cAVServiceSettings*>(task->Config.Settings.Get())->Entries.Add()->Names.Add() = cWString(u"x");
  task->Config.Schedule.Flags = 0x30;
  ASSERT_TRUE(task->Load(2, &set_));
  ASSERT_EQ(task->SaveTaskSett(), kOk);
  EXPECT_EQ(mostrel::test::IntAt(set_.taskParams.get(), u"PRTS_TASK_EXT_SHEDULE_FLAGS"), 0x30);
  Free(task);

  CProfileAdm* const read = NewStore(u"Updater", u"updater", 0);
  ASSERT_TRUE(read->Load(2, &set_));
  ASSERT_EQ(read->LoadTaskSett(false), kOk);
  EXPECT_EQ(read->Config.Schedule.Flags, 0x30u);
  cSerializable* const settings = read->Config.Settings.Get();
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(settings->IsBasedOn(cAVServiceSettings::kSerId));
  EXPECT_EQ(static_cast<cAVServiceSettings*>(settings)->Entries.Count(), 1u);
  Free(read);
}

// Parameters of another task type are not read into a task: the task would become that type and
// its apply would store values its page never showed. The type compares without regard to case.
TEST_F(ProfileSectionsTest, ATaskReadsOnlyParametersOfItsOwnType) {
  CProfileAdm* const written = NewStore(u"File_Monitoring", u"oas", 0);
  ASSERT_EQ(written->Config.Settings.Create(cAVServiceSettings::kSerId), kOk);
  written->Config.Enabled = 0;
  ASSERT_TRUE(written->Load(2, &set_));
  ASSERT_EQ(written->SaveTaskSett(), kOk);
  Free(written);

  struct Case {
    const char16_t* name;
    const char16_t* type;
    tERROR result;
  };
  for (const Case& c : {Case{u"Group_Scan", u"ods", quindle::kErrBadType}, Case{u"File_Monitoring", u"OAS", kOk}}) {
    SCOPED_TRACE(WideToUtf8(c.type));
    CProfileAdm* const read = NewStore(c.name, c.type, 0);
    ASSERT_TRUE(read->Load(2, &set_));
    EXPECT_EQ(read->LoadTaskSett(false), c.result);
    // Compared without regard to case, as the store compares names.
    EXPECT_EQ(read->Type.Compare(c.type, quindle::kStringIgnoreCase), 0);
    EXPECT_EQ(read->Name.Compare(c.name, quindle::kStringIgnoreCase), 0);
    EXPECT_EQ(read->Config.Enabled, c.result == kOk ? 0u : 1u);
    Free(read);
  }
}

// Parameters that name no type are a task's own only when its type reads their settings: another
// type's settings are refused as another type's parameters are, and stay as given; the task's own
// settings and empty parameters (a new task) are read.
TEST_F(ProfileSectionsTest, ParametersWithoutTypeAreReadOnlyWithTheTypesOwnSettings) {
  struct Case {
    const char* name;
    tDWORD writtenSettings;  // 0: the parameters stay empty
    tERROR result;
  };
  const uvo::test::TempDirectory folder;
  const auto readText = [](const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  for (const Case& c : {Case{"another type's settings", cAVServiceSettings::kSerId, quindle::kErrBadType},
                        Case{"the type's own settings", cScanObjectsSettings::kSerId, kOk},
                        Case{"empty", 0, kOk}}) {
    SCOPED_TRACE(c.name);
    QNPAR_CreateParams(set_.taskParams.put());
    if (c.writtenSettings != 0) {
      // The task's own name: parameters that name another profile are refused whatever they hold.
      CProfileAdm* const written = NewStore(u"Group_Scan", u"written", 0);
      ASSERT_EQ(written->Config.Settings.Create(c.writtenSettings), kOk);
      written->Config.Enabled = 0;
      ASSERT_TRUE(written->Load(2, &set_));
      ASSERT_EQ(written->SaveTaskSett(), kOk);
      Free(written);
      set_.taskParams->DeleteValue(u"type");
    }
    const std::string given = folder.File("given.json");
    console::SaveParamsFile(*set_.taskParams, given);

    CProfileAdm* const read = NewStore(u"Group_Scan", u"ods", 0);
    ASSERT_EQ(read->Config.Settings.Create(cScanObjectsSettings::kSerId), kOk);
    ASSERT_TRUE(read->Load(2, &set_));
    EXPECT_EQ(read->LoadTaskSett(false), c.result);
    const std::string after = folder.File("after.json");
    console::SaveParamsFile(*set_.taskParams, after);
    EXPECT_EQ(readText(after), readText(given));
    if (c.result == kOk) {
      // What the page stores is of its own type and class.
      ASSERT_EQ(read->SaveTaskSett(), kOk);
      const char16_t* const type = plugin::ParamsGetStringValue(set_.taskParams.get(), u"type");
      EXPECT_EQ(std::u16string(type != nullptr ? type : u""), u"ods");
      ASSERT_NE(read->Config.Settings.Get(), nullptr);
      EXPECT_TRUE(read->Config.Settings.Get()->IsBasedOn(cScanObjectsSettings::kSerId));
    } else {
      EXPECT_TRUE(Traced("ADM\tCProfileAdm::LoadTaskSett. ods: the parameters name no type and hold settings of "
                         "another type"));
    }
    Free(read);
  }
}

// The HIPS task reads the masks of the policy's "Hips" profile into the policy part its settings
// embed; the task's own masks and the one mask the administration UI fills stay the task's.
class HipsTaskMasksTest : public ProfileSectionsTest {
 protected:
  void SetUp() override {
    ProfileSectionsTest::SetUp();
    g_AdminUi = std::make_unique<product::ui::AdminUi>();
    plugin::ui::SetHipsMandatoryFlagsSetter([](cSerializable* settings) { g_AdminUi->SetAllFieldMaskBits(settings); });
  }
  void TearDown() override {
    EndCase();
    plugin::ui::SetHipsMandatoryFlagsSetter(nullptr);
    g_AdminUi.reset();
    ProfileSectionsTest::TearDown();
  }

  // What a case made given back, and the console's policy emptied.
  void EndCase() {
    g_ProductProfile = nullptr;
    if (product_ != nullptr) Free(std::exchange(product_, nullptr));
    if (read_ != nullptr) Free(std::exchange(read_, nullptr));
    set_.Storage(u"POLICY_SETTINGS")->ClearKeys();
  }

  // The policy tree with "Hips" (a task profile of type "hips") under "Protection".
  CProfileAdm* NewTreeWithHips() {
    CProfileAdm* const product = NewPolicyTree();
    CProfileAdm* const hips = AddStore(*product->FindChildProfile(u"Protection", false, false), u"Hips", u"hips");
    EXPECT_EQ(hips->Config.Settings.Create(cTaskSettings::kSerId), kOk);
    return product;
  }
  static cTaskSettings& HipsSettingsOf(CProfileAdm& product) {
    return *static_cast<cTaskSettings*>(product.FindChildProfile(u"Hips", false, true)->Config.Settings.Get());
  }

  // A group policy whose "Hips" (when it has one) enforces TaskFlags, locked as well when asked.
  void SavePolicy(bool withHips, bool locked) {
    CProfileAdm* const saved = withHips ? NewTreeWithHips() : NewPolicyTree();
    if (withHips) HipsSettingsOf(*saved).Mark("TaskFlags");
    ASSERT_TRUE(saved->Load(0, &set_));
    ASSERT_EQ(saved->SetSettings(true), kOk);
    Free(saved);
    if (!withHips || !locked) return;
    const Ref<QNPAR::Params> tasks = Section(u"QNPRSS_TASKS_POLICY");
    const Ref<QNPAR::Params> entry =
        At(tasks.get(), {u"QNPRSS_Val", u"hips", u"QNPRSS_Val", u"settings", u"QNPRSS_Val", u"TaskFlags"});
    ASSERT_NE(entry, nullptr);
    Ref<QNPAR::BoolValue> lock;
    QNPAR::CreateValue(true, lock.put());
    entry->ReplaceValue(u"QNPRSS_ValLck", lock.get());
    ASSERT_EQ(CProfileAdm::SaveSS(set_.Storage(u"POLICY_SETTINGS"), u"QNPRSS_TASKS_POLICY", tasks.get()), kOk);
  }

  // The task's parameters, written by a HIPS task of that name.
  void SaveTask(const char16_t* name) {
    CProfileAdm* const task = NewStore(name, u"hips_task", 0);
    ASSERT_EQ(task->Config.Settings.Create(cHipsTaskSettings::kSerId), kOk);
    ASSERT_TRUE(task->Load(2, &set_));
    ASSERT_EQ(task->SaveTaskSett(), kOk);
    Free(task);
  }

  // The loaded product tree the task takes "Hips" from; its own masks are clear.
  void UseProductTree() {
    product_ = NewTreeWithHips();
    ASSERT_TRUE(product_->Load(0, &set_));
    g_ProductProfile = product_;
  }

  // The task read from its parameters against the policy; null when its settings are not HIPS ones.
  const cHipsTaskSettings* LoadTask(const char16_t* name) {
    read_ = NewStore(name, u"hips_task", 0);
    EXPECT_TRUE(read_->Load(2, &set_));
    EXPECT_EQ(read_->LoadTaskSett(true), kOk);
    cSerializable* const held = read_->Config.Settings.Get();
    if (held == nullptr || !held->IsBasedOn(cHipsTaskSettings::kSerId)) return nullptr;
    return static_cast<const cHipsTaskSettings*>(held);
  }

  static cFieldMask TaskFlagsMask() {
    cTaskSettings settings;
    settings.Mark("TaskFlags");
    return settings.MandatoriedFields;
  }

  CProfileAdm* product_ = nullptr;
  CProfileAdm* read_ = nullptr;
};

TEST_F(HipsTaskMasksTest, TheHipsPolicyMasksReachThePolicyPartOfTheTask) {
  static const cFieldMask kNone{};
  static const cFieldMask kAll{{~0u, ~0u, ~0u, ~0u}};
  struct Case {
    const char* what;
    bool lockedInPolicy;
    bool readOnlyTask;
    cFieldMask policyLocked;
    cFieldMask ownMandatory;
    cFieldMask hipsMandatory;
  };
  const Case cases[] = {
      {"enforced", false, false, kNone, kNone, kNone},
      {"enforced and locked", true, false, TaskFlagsMask(), kNone, kNone},
      // A read-only task marks everything of its own mandatory, the copied part is left as read.
      {"read-only task", true, true, TaskFlagsMask(), kAll, kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_.rbac->SetTaskReadOnly(c.readOnlyTask);
    SavePolicy(true, c.lockedInPolicy);
    SaveTask(u"HipsTask");
    UseProductTree();

    const cHipsTaskSettings* const settings = LoadTask(u"HipsTask");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->HipsPolicy.MandatoriedFields, TaskFlagsMask());
    EXPECT_EQ(settings->HipsPolicy.LockedFields, c.policyLocked);
    EXPECT_EQ(settings->MandatoriedFields, c.ownMandatory);
    EXPECT_EQ(settings->LockedFields, kNone);
    EXPECT_EQ(settings->HipsMandatoryFields, c.hipsMandatory);
    // The policy was read into a copy: the loaded tree's "Hips" keeps its masks.
    EXPECT_EQ(HipsSettingsOf(*product_).MandatoriedFields, kNone);
    EXPECT_EQ(HipsSettingsOf(*product_).LockedFields, kNone);
    EndCase();
  }
}

TEST_F(HipsTaskMasksTest, OnlyTheHipsTaskWithAHipsProfileAndItsPolicyTakesMasks) {
  struct Case {
    const char* what;
    const char16_t* task;
    bool productTree;
    bool hipsInPolicy;
  };
  const Case cases[] = {
      {"another task", u"HipsTask2", true, true},
      {"no loaded product tree", u"HipsTask", false, true},
      // The task still loads when the policy has no "Hips": only the masks stay unread.
      {"no Hips in the policy", u"HipsTask", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SavePolicy(c.hipsInPolicy, true);
    SaveTask(c.task);
    if (c.productTree) UseProductTree();

    const cHipsTaskSettings* const settings = LoadTask(c.task);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->HipsPolicy.MandatoriedFields, cFieldMask{});
    EXPECT_EQ(settings->HipsPolicy.LockedFields, cFieldMask{});
    EndCase();
  }
}

TEST_F(ProfileSectionsTest, AGroupPolicyKeepsItsValuesThroughTheConsolesStorageFile) {
  uvo::test::TempDirectory folder;
  const std::string file = folder.File("policy.json");

  // One store saves its tree; the console host keeps its storage in a file.
  CProfileAdm* const saved = NewPolicyTree();
  cBLSettings& settings = ProductSettingsOf(*saved);
  settings.crlSingleCheckTimeout = 600;
  settings.NetworkList2 = 7;
  settings.Mark("NetworkList2");
  settings.Setting55 = 5;
  settings.Mark("Setting55");
  *ServiceSettingsOf(*saved).Entries.Add()->Names.Add() = cWString(u"bb2");
  ASSERT_TRUE(saved->Load(0, &set_));
  ASSERT_EQ(saved->SetSettings(true), kOk);
  console::SaveStorageFile(*set_.Storage(u"POLICY_SETTINGS"), file);
  Free(saved);

  // Nested containers are typed values in the file: each step unwraps one.
  const auto at = [&](const std::string& section, const std::vector<std::string>& names) {
    std::string filter =
        R"(def v: if type == "object" and .type == "params" then .value else . end; .DRUMO["5.2.0.0"][")" + section +
        R"("] | v)";
    for (const std::string& name : names) filter += R"( | .[")" + name + R"("] | v)";
    return Jq(filter, file);
  };
  const std::vector<std::string> product = {"QNPRSS_Val", "settings", "QNPRSS_Val"};
  const auto productField = [&](const std::string& name) {
    std::vector<std::string> path = product;
    path.push_back(name);
    return at("Product", path);
  };
  EXPECT_EQ(productField("crlSingleCheckTimeout"), R"({"QNPRSS_Val":600,"QNPRSS_Mnd":true})");
  EXPECT_EQ(productField("Setting55"), R"({"QNPRSS_Val":5,"QNPRSS_Mnd":true})");
  EXPECT_EQ(productField("Setting56"), R"({"QNPRSS_Val":604800,"QNPRSS_Mnd":false})");
  EXPECT_EQ(at(".NETWORKLISTS", {"QNPRSS_Val", "NetworkList2"}), R"({"QNPRSS_Val":7,"QNPRSS_Mnd":true})");
  EXPECT_EQ(at("QNPRSS_TASKS_POLICY", {"QNPRSS_Val", "oas", "QNPRSS_Val", "name", "QNPRSS_Val"}), R"("AVService")");
  // Writing never stores a lock: the console's read-only nodes lock as a policy is read.
  EXPECT_EQ(productField("crlSingleCheckTimeout").find("QNPRSS_ValLck"), std::string::npos);

  // Another store loads the file's policy, the console marking one product setting read-only.
  set_.Storage(u"POLICY_SETTINGS")->ClearKeys();
  console::LoadStorageFile(file, *set_.Storage(u"POLICY_SETTINGS"));
  set_.rbac->SetPolicyNodes(u"Product", {u"settings/crlSingleCheckTimeout"});
  CProfileAdm* const loaded = NewPolicyTree();
  ASSERT_TRUE(loaded->Load(0, &set_));
  ASSERT_TRUE(loaded->GetSettings(true));
  const cBLSettings& read = ProductSettingsOf(*loaded);
  EXPECT_EQ(read.crlSingleCheckTimeout, 600u);
  EXPECT_EQ(read.Setting55, 5u);
  EXPECT_EQ(read.NetworkList2, 7u);
  EXPECT_TRUE(read.IsMandatory("NetworkList2"));
  EXPECT_TRUE(read.IsMandatory("Setting55"));
  EXPECT_TRUE(read.IsMandatory("crlSingleCheckTimeout"));
  EXPECT_FALSE(read.IsMandatory("Setting56"));
  EXPECT_TRUE(read.IsLocked("crlSingleCheckTimeout"));
  EXPECT_FALSE(read.IsLocked("Setting55"));
  ASSERT_EQ(ServiceSettingsOf(*loaded).Entries.Count(), 1u);
  EXPECT_TRUE(ServiceSettingsOf(*loaded).Entries[0].HasName(u"bb2"));
  Free(loaded);
}

// A policy merged over local settings or a task takes only the network lists it enforces; the
// others keep what was stored there. A policy's own page takes them all.
TEST_F(ProfileSectionsTest, AMergedPolicyTakesOnlyTheNetworkListsItEnforces) {
  CProfileAdm* const saved = NewPolicyTree();
  ProductSettingsOf(*saved).NetworkList2 = 7;
  ProductSettingsOf(*saved).Mark("NetworkList2");
  ProductSettingsOf(*saved).NetworkList4 = 9;
  ASSERT_TRUE(saved->Load(0, &set_));
  ASSERT_EQ(saved->SetSettings(true), kOk);
  Free(saved);

  for (const bool merge : {true, false}) {
    SCOPED_TRACE(merge ? "merged" : "the policy's own");
    CProfileAdm* const loaded = NewPolicyTree();
    ASSERT_TRUE(loaded->Load(0, &set_));
    ProductSettingsOf(*loaded).NetworkList2 = 1;
    ProductSettingsOf(*loaded).NetworkList4 = 3;
    ASSERT_EQ(loaded->LoadGroupPolicySett(set_.Storage(u"POLICY_SETTINGS"), u"DRUMO", u"5.2.0.0", merge, nullptr), kOk);
    EXPECT_EQ(ProductSettingsOf(*loaded).NetworkList2, 7u);
    EXPECT_EQ(ProductSettingsOf(*loaded).NetworkList4, merge ? 3u : 9u);
    Free(loaded);
  }
}

}  // namespace
}  // namespace plugin::test
