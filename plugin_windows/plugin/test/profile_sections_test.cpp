// A profile tree through the console's storages: where each profile's section lies, what a group
// policy of each kind writes, the application-control seam, task parameters, and the road of a
// group policy saved by one store, kept in the console host's storage file and loaded by another.
#include <plugin/helpers.h>
#include <plugin/network_lists_helper.h>
#include <plugin/profile_adm.h>

#include <product/common/converter.h>

#include "files.h"
#include "profile_adm_fixture.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace plugin::test {
namespace {

using quindle::kOk;

// Records the calls the store makes on the application-control seam.
class AppControlDouble final : public plugin::IAppControlSections {
 public:
  AppControlDouble() { plugin::SetAppControlSections(this); }
  ~AppControlDouble() override { plugin::SetAppControlSections(nullptr); }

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
};

class ProfileSectionsTest : public ProfileAdmTest {
 protected:
  // "Product" with product settings; "Protection" with a task profile of type "oas" holding the
  // service's entries; "Firewall" in a section of its own.
  CProfileAdm* NewPolicyTree() {
    CProfileAdm* const product = NewStore(u"Product");
    EXPECT_EQ(product->Config.Settings.Create(cBLSettings::kSerId), kOk);
    CProfileAdm* const protection = AddStore(*product, u"Protection");
    CProfileAdm* const monitor = AddStore(*protection, u"AVService", u"oas");
    EXPECT_EQ(monitor->Config.Settings.Create(cAVServiceSettings::kSerId), kOk);
    CProfileAdm* const firewall = AddStore(*product, u"Firewall", u"fw");
    firewall->Options = 1;
    EXPECT_EQ(firewall->Config.Settings.Create(cTaskSettings::kSerId), kOk);
    return product;
  }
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

// The text jq prints for a filter over a file; empty when jq fails.
std::string Jq(const std::string& filter, const std::string& file) {
  const std::string command = "jq -c '" + filter + "' '" + file + "' 2>/dev/null";
  std::string output;
  if (FILE* const pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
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

}  // namespace
}  // namespace plugin::test
