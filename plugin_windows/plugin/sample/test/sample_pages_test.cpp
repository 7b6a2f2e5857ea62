// The sample installation's dialog descriptions: the file in the build's plug-in folder is what the
// generator makes, its items are found by the paths the README gives,
// and through the console host every page the configurator offers opens on the sample with no
// sections file named, while a page whose section is missing says so and fails the run.
#include "sample_test_support.h"

#include "jq.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace plugin::sample {
namespace {

using plugin::test::ReadFile;
using plugin::test::RunConsoleHost;
using test::Bound;
using test::EditorNamed;
using test::MakeSamplePolicy;

const std::string kSectionsFile = std::string(PLUGIN_FOLDER) + "/sample/sections";

using SampleSectionsTest = test::SampleSectionsFixture;

// The build wrote what the generator makes from the classes as they are. (The base GUI takes a
// sections file whole or not at all: the pages below open only when it read every section.)
TEST_F(SampleSectionsTest, TheBuiltFileIsTheGenerators) {
  EXPECT_EQ(ReadFile(kSectionsFile), SectionsFileText(sections_, SampleTextTables()))
      << "the build's sample/sections is stale";
}

// The item that a path's names match as the base GUI's GetItem matches them: each name the start
// of an identifier, found depth first below the item before it.
const DescribedItem* FindBelow(const DescribedItem& from, const std::string& name) {
  for (const DescribedItem& child : from.children) {
    if (child.id.starts_with(name)) return &child;
    if (const DescribedItem* found = FindBelow(child, name)) return found;
  }
  return nullptr;
}

// Every item bound to a field is named after the field's last name, and the path of the names
// from the page's dialog down finds it even by prefix; a list's columns bind their row's fields.
TEST_F(SampleSectionsTest, EachFieldsPathFindsItsOwnItem) {
  std::size_t fields = 0;
  for (const DescribedSection& section : sections_) {
    const std::string& name = section.first;
    const DescribedItem& top = section.second;
    SCOPED_TRACE(name);
    const auto walk = [&](const auto& self, const DescribedItem& item, std::vector<std::string> path) -> void {
      for (const DescribedItem& child : item.children) {
        std::vector<std::string> names = path;
        if (!child.id.empty()) names.push_back(child.id);
        if (child.props.starts_with("field(") && child.type != "column") {
          ++fields;
          const std::string bound = Bound(child);
          EXPECT_TRUE(bound == child.id || bound.ends_with("." + child.id)) << bound;
          const DescribedItem* at = &top;
          for (const std::string& part : names) at = at != nullptr ? FindBelow(*at, part) : nullptr;
          EXPECT_EQ(at, &child) << bound;
        }
        self(self, child, names);
      }
    };
    walk(walk, top, {});
  }
  EXPECT_GT(fields, 1000u);
}

// The sections that name a page are those the pages load; no section is written twice.
TEST_F(SampleSectionsTest, SectionsAreNamedOnce) {
  std::vector<std::string> names;
  for (const auto& [name, item] : sections_) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// Every list of rows opens an editor from Add and Edit, one for both, described as a dialog of the
// section's name with OK and cancel, in which each field that the list's columns show is an item
// bound to it; only a list without columns (plain values) may have none, and no editor is left
// that no list opens.
TEST_F(SampleSectionsTest, EveryListOfRowsOpensAnEditorOfItsColumns) {
  std::map<std::string, const DescribedItem*> editors;
  for (const auto& [name, top] : sections_) {
    if (name.starts_with("Editor.")) editors.emplace(name, &top);
  }
  std::set<std::string> opened;
  std::size_t lists = 0;
  for (const DescribedSection& section : sections_) {
    const std::string& name = section.first;
    const DescribedItem& top = section.second;
    const auto walk = [&](const auto& self, const DescribedItem& item) -> void {
      for (const DescribedItem& child : item.children) {
        self(self, child);
        if (child.type != "list" || !child.props.starts_with("field(")) continue;
        SCOPED_TRACE(name + ": " + child.id);
        ++lists;
        std::map<std::string, std::string> named;  // button: the editor it names
        std::vector<std::string> columns;
        for (const DescribedItem& inner : child.children) {
          if (inner.type == "button") named[inner.id] = EditorNamed(inner);
          if (inner.type == "column") columns.push_back(inner.props);
        }
        EXPECT_EQ(named["Add"], named["Edit"]);
        if (named["Add"].empty()) {
          EXPECT_TRUE(columns.empty()) << "a list of rows without an editor";
          continue;
        }
        const auto editor = editors.find(named["Add"]);
        ASSERT_NE(editor, editors.end()) << "no section " << named["Add"];
        opened.insert(editor->first);
        const DescribedItem& dialog = *editor->second;
        EXPECT_EQ(dialog.type, "dialog");
        EXPECT_EQ(dialog.id, editor->first);
        std::set<std::string> bound;
        std::set<std::string> buttons;
        const auto collect = [&](const auto& again, const DescribedItem& at) -> void {
          for (const DescribedItem& field : at.children) {
            if (field.type == "edit" || field.type == "check") bound.insert(field.props);
            if (field.type == "button") buttons.insert(field.id);
            if (field.type == "group") again(again, field);
          }
        };
        collect(collect, dialog);
        EXPECT_EQ(buttons, (std::set<std::string>{"cancel", "ok"}));
        for (const std::string& column : columns) EXPECT_EQ(bound.count(column), 1u) << column;
      }
    };
    walk(walk, top);
  }
  EXPECT_GT(lists, 100u);
  for (const auto& [name, dialog] : editors) EXPECT_EQ(opened.count(name), 1u) << name << " is opened by no list";
}

// ---- the console host over the sample installation -----------------------------------------------

// The host's run of a script that may fail: its exit status and transcript.
int RunHost(const uvo::test::TempDirectory& temp, const std::string& script, std::string& transcript,
            const std::string& folder = PLUGIN_FOLDER) {
  { std::ofstream(temp.File("run.script")) << script; }
  const std::string command = "PAL_REGISTRY_DIR='" + temp.File("registry") + "' '" + CONSOLE_HOST + "' '" + folder +
                              "' '" + temp.File("run.script") + "' > '" + temp.File("run.out") + "' 2>&1";
  const int status = std::system(command.c_str());
  transcript = ReadFile(temp.File("run.out"));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A configurator the console opens: its kind, mode, task type, how many pages it offers, and what
// the console does first.
struct Configuration {
  const char* name;
  int kind;
  int mode;
  const char* task;
  int pages;
  const char* before = "";         // script lines before the configurator
  const char* grouping = nullptr;  // the grouping asked for, which fills the page table anew
  int first = 0;                   // the first page to open
};

void PrintTo(const Configuration& c, std::ostream* out) {
  *out << c.name;
}

class SamplePagesTest : public ::testing::TestWithParam<Configuration> {
 protected:
  static void SetUpTestSuite() {
    temp_ = new uvo::test::TempDirectory();
    // The console's storage holds a policy the defaults provider made over the sample.
    MakeSamplePolicy(*temp_, Policy());
  }
  static void TearDownTestSuite() {
    delete temp_;
    temp_ = nullptr;
  }
  static std::string Policy() { return temp_->File("policy.json"); }

  // The script that opens every page of the configuration.
  static std::string Script(const Configuration& c) {
    std::string script = "init\nstorage_load POLICY_SETTINGS " + Policy() + "\nstorage_load TEMPL_POLICY_SETTINGS " +
                         Policy() + "\n" + c.before + "accessor A\ncreate_configurator A " + std::to_string(c.kind) +
                         " " + std::to_string(c.mode) + " " + c.task + " C\nset_interfaces C\n";
    if (c.grouping != nullptr)
      script += "query QNPlugin::IPropGrouping Q\ngrouping Q " + std::string(c.grouping) + " O\n";
    script += "page_count C\n";
    for (int i = c.first; i < c.pages; ++i)
      script += "create_page C " + std::to_string(i) + " P" + std::to_string(i) + "\n";
    return script + "deinit\n";
  }

  static uvo::test::TempDirectory* temp_;
  // Whatever a caller's environment names, the host takes the plug-in folder's own sections.
  const uvo::test::ScopedEnvironmentVariable noSections_{"ORNWICK_SECTIONS", nullptr};
};

uvo::test::TempDirectory* SamplePagesTest::temp_ = nullptr;

TEST_P(SamplePagesTest, EveryPageOpens) {
  const Configuration& c = GetParam();
  std::string transcript;
  EXPECT_EQ(RunHost(*temp_, Script(c), transcript), 0) << transcript;
  EXPECT_NE(transcript.find("C.GetPageCount() = " + std::to_string(c.pages) + "\n"), std::string::npos) << transcript;
  for (int i = c.first; i < c.pages; ++i) {
    const std::string index = std::to_string(i);
    EXPECT_NE(transcript.find("C.CreatePage(host window, " + index + ") = P" + index + "\n"), std::string::npos)
        << "page " << i << "\n"
        << transcript;
  }
  EXPECT_EQ(transcript.find("  gui: "), std::string::npos) << transcript;
}

// Task types of kind 2: each profile type of the sample opens its task's page (the section is the
// profile's name), "ods" and "updater" with their own sections and wizards.
INSTANTIATE_TEST_SUITE_P(
    , SamplePagesTest,
    ::testing::Values(
        Configuration{"Policy", 0, 0, "null", 3}, Configuration{"PolicyDefaults", 13, 0, "null", 3},
        Configuration{"PolicyGrouping", 0, 0, "null", 15, "", "0"}, Configuration{"PolicyWizard", 0, 1, "null", 7},
        // Local settings load the host's, which the sample's console storage holds.
        Configuration{"LocalSettings", 1, 0, "null", 1},
        Configuration{"LocalSettingsGrouping", 1, 0, "null", 3, "", "1"},
        Configuration{"LocalSettingsWizard", 1, 1, "null", 7}, Configuration{"ScanTask", 2, 0, "ods", 1},
        Configuration{"ScanTaskWizard", 2, 1, "ods", 2}, Configuration{"UpdaterTask", 2, 0, "updater", 1},
        Configuration{"UpdaterTaskWizard", 2, 1, "updater", 1}, Configuration{"InventoryTask", 2, 0, "inventory", 1},
        Configuration{"InventoryTaskWizard", 2, 1, "inventory", 1},
        Configuration{"ModifyInstallationTask", 2, 0, "modifyinst", 1},
        Configuration{"ModifyInstallationTaskWizard", 2, 1, "modifyinst", 1},
        Configuration{"RetranslationTask", 2, 0, "retran", 1},
        Configuration{"SnapshotTask", 2, 0, "IntegrityMonitorCreateSnapshotTaskType", 1},
        Configuration{"VerificationTask", 2, 0, "IntegrityMonitorVerificationTaskType", 1},
        // A rollback has no page.
        Configuration{"RollbackTask", 2, 0, "rollback", 0}, Configuration{"ProductTask", 2, 0, "Product", 1},
        Configuration{"GuiTask", 2, 0, "gui", 1}, Configuration{"ProtectionTask", 2, 0, "Protection", 1},
        Configuration{"FileMonitorTask", 2, 0, "oas", 1}, Configuration{"MailMonitorTask", 2, 0, "mc", 1},
        Configuration{"FirewallTask", 2, 0, "firewall", 1}, Configuration{"HipsTask", 2, 0, "hips", 1},
        Configuration{"ControlsTask", 2, 0, "Controls", 1}, Configuration{"HipsControlTask", 2, 0, "hipstask", 1},
        Configuration{"AppControlTask", 2, 0, "appctl", 1}, Configuration{"DeviceControlTask", 2, 0, "devctl", 1},
        Configuration{"WebControlTask", 2, 0, "webctl", 1},
        Configuration{"IntegrityMonitorTask", 2, 0, "IntegrityMonitorOnAccessTaskType", 1},
        Configuration{"InstallPackage", 3, 0, "null", 1, "package_use\n"},
        Configuration{"InstallPackageWizard", 3, 1, "null", 1, "package_use\n"}),
    [](const ::testing::TestParamInfo<Configuration>& info) { return std::string(info.param.name); });

// A page whose description is missing: the base GUI names the page and the section it looked in,
// the host writes that line and the run fails; the other pages still open.
TEST(SamplePagesMissing, APageWithoutItsSectionSaysSoAndFailsTheRun) {
  const uvo::test::TempDirectory temp;
  MakeSamplePolicy(temp, temp.File("policy.json"));
  // The sample's sections without the policy's control page.
  const std::string all = ReadFile(kSectionsFile);
  const std::size_t start = all.find("\n[QW_PolicyControl_QW_PolicyControl]\n");
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = all.find("\n[", start + 1);
  ASSERT_NE(end, std::string::npos);
  { std::ofstream(temp.File("sections")) << all.substr(0, start) + all.substr(end); }
  const uvo::test::ScopedEnvironmentVariable sections("ORNWICK_SECTIONS", temp.File("sections"));

  std::string transcript;
  EXPECT_EQ(RunHost(temp,
                    "init\nstorage_load POLICY_SETTINGS " + temp.File("policy.json") +
                        "\naccessor A\ncreate_configurator A 0 0 null C\nset_interfaces C\n"
                        "create_page C 0 P0\ncreate_page C 1 P1\ncreate_page C 2 P2\ndeinit\n",
                    transcript),
            1)
      << transcript;
  EXPECT_NE(transcript.find("C.CreatePage(host window, 1) = null\n"
                            "  gui: no description of \"QW_PolicyControl\" in section "
                            "\"QW_PolicyControl_QW_PolicyControl\"\n"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("C.CreatePage(host window, 0) = P0\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("C.CreatePage(host window, 2) = P2\n"), std::string::npos) << transcript;
}

// Local settings come from the host: over a copy of the plug-in folder whose sample lacks the host's
// local settings, the console storage holds none and the local settings' page does not open.
TEST(SampleLocalSettings, APageOfLocalSettingsOpensOnTheHostsSettingsOnly) {
  namespace fs = std::filesystem;
  const uvo::test::TempDirectory temp;
  const uvo::test::ScopedEnvironmentVariable noSections("ORNWICK_SECTIONS", nullptr);
  RunConsoleHost(temp,
                 "init\nquery QNPlugin::IDefaultsProvider d\nset_interfaces d\napply_policy d 2\n"
                 "storage_save POLICY_SETTINGS " +
                     temp.File("policy.json") + "\nrelease d\ndeinit\n");
  const fs::path bare = temp.File("bare_folder");
  fs::create_directories(bare / "sample");
  for (const fs::directory_entry& entry : fs::directory_iterator(PLUGIN_FOLDER)) {
    if (entry.path().filename() != "sample")
      fs::create_symlink(fs::canonical(entry.path()), bare / entry.path().filename());
  }
  for (const char* file : {"profiles.xml", "sections"}) {
    fs::create_symlink(fs::canonical(fs::path(PLUGIN_FOLDER) / "sample" / file), bare / "sample" / file);
  }
  const std::string script = "init\nstorage_load POLICY_SETTINGS " + temp.File("policy.json") +
                             "\naccessor A\ncreate_configurator A 1 0 null C\nset_interfaces C\ncreate_page C 0 P\n"
                             "deinit\n";
  for (const auto& [folder, page] : {std::pair<std::string, const char*>{PLUGIN_FOLDER, "P"},
                                     std::pair<std::string, const char*>{bare.string(), "null"}}) {
    SCOPED_TRACE(folder);
    std::string transcript;
    RunHost(temp, script, transcript, folder);
    EXPECT_NE(transcript.find("C.CreatePage(host window, 0) = " + std::string(page) + "\n"), std::string::npos)
        << transcript;
  }
}

// A local setting edited by its path is applied into the console's local settings: the product's
// section changes in that field, its sample rows and the other sections stay as the host gave them.
TEST(SampleLocalSettings, AnEditedLocalSettingIsStoredBack) {
  using console::test::Jq;
  using console::test::kPlain;
  const uvo::test::TempDirectory temp;
  const uvo::test::ScopedEnvironmentVariable noSections("ORNWICK_SECTIONS", nullptr);
  RunConsoleHost(temp,
                 "init\nquery QNPlugin::IDefaultsProvider d\nset_interfaces d\napply_policy d 2\n"
                 "storage_save POLICY_SETTINGS " +
                     temp.File("policy.json") + "\nrelease d\ndeinit\n");
  const std::string local = temp.File("local.json");
  const std::string transcript =
      RunConsoleHost(temp, "init\nstorage_load POLICY_SETTINGS " + temp.File("policy.json") +
                               "\naccessor A\ncreate_configurator A 1 0 null C\nset_interfaces C\ncreate_page C 0 P\n"
                               "dispatch_create G ZORIZARERUV.Ndp10Controller\ndispatch_get G GetObject R \"\"\n"
                               "dispatch_get R GetItem F QW_ProductSettings.Product.Setting1 0 true\n"
                               "dispatch_call F SetValueInteger 7\napply P\nstorage_save LOCAL_SETTINGS " +
                               local + "\nrelease F\nrelease R\nrelease G\nrelease P\nrelease C\ndeinit\n");
  EXPECT_NE(transcript.find("F.SetValueInteger(7) = 0x00000000\n> apply P\nP.Apply()\n"), std::string::npos)
      << transcript;
  const std::string sample = kSectionsFile.substr(0, kSectionsFile.rfind('/')) + "/local_settings.json";
  const std::string product = std::string(kPlain) + R"(.DRUMO."5.2.0.0".Product.settings | )";
  EXPECT_EQ(Jq(product + "[.Setting1, (.DetectExclude.Children | length)]", sample), "[1,2]");
  EXPECT_EQ(Jq(product + "[.Setting1, (.DetectExclude.Children | length)]", local), "[7,2]");
  const std::string others = R"(.DRUMO."5.2.0.0" | del(.Product))";
  EXPECT_EQ(Jq(others, local), Jq(others, sample));
  EXPECT_EQ(Jq(R"(.DRUMO."5.2.0.0".Product | del(.settings.value.Setting1))", local),
            Jq(R"(.DRUMO."5.2.0.0".Product | del(.settings.value.Setting1))", sample));
}

// Edits through the automation server by the README's paths, on a policy page and a task page.
TEST(SamplePagesPaths, FieldsAreEditedByTheirPaths) {
  const uvo::test::TempDirectory temp;
  const uvo::test::ScopedEnvironmentVariable noSections("ORNWICK_SECTIONS", nullptr);
  MakeSamplePolicy(temp, temp.File("policy.json"));
  struct Case {
    const char* configurator;
    int page;
    const char* path;
    const char* before;
  };
  for (const Case& c : {Case{"0 0 null", 0, "QW_PolicyProtection.Firewall.TaskFlags", "1"},
                        Case{"0 0 null", 1, "QW_PolicyControl.HipsTask.Config.enabled", "1"},
                        Case{"2 0 ods", 0, "Group_Scan_Objects.settings.Config.Schedule.Flags", "0"},
                        Case{"2 0 updater", 0, "Updater.Updater.Config.enabled", nullptr},
                        Case{"2 0 inventory", 0, "Inventory_Objects.settings.Config.Schedule.Flags", "0"},
                        Case{"2 0 modifyinst", 0, "ModifyInstallation.ModifyInstallation.RemoveIncompApp", "0"},
                        Case{"2 0 IntegrityMonitorCreateSnapshotTaskType", 0,
                             "IntegrityMonitorCreateSnapshotTask.IntegrityMonitorCreateSnapshotTask."
                             "FileAndRegistryMonitoring.Flags",
                             "0"}}) {
    SCOPED_TRACE(c.path);
    const std::string transcript = RunConsoleHost(
        temp, "init\nstorage_load POLICY_SETTINGS " + temp.File("policy.json") +
                  "\naccessor A\ncreate_configurator A " + c.configurator + " C\nset_interfaces C\ncreate_page C " +
                  std::to_string(c.page) +
                  " P\n"
                  "dispatch_create G ZORIZARERUV.Ndp10Controller\ndispatch_get G GetObject R \"\"\n"
                  "dispatch_get R GetItem F " +
                  c.path +
                  " 0 true\n"
                  "dispatch_call F ValueInteger\ndispatch_call F SetValueInteger 7\ndispatch_call F ValueInteger\n"
                  "release F\nrelease R\nrelease G\nrelease P\nrelease C\ndeinit\n");
    EXPECT_NE(transcript.find("R.GetItem(\"" + std::string(c.path) + "\", 0, true) = 0x00000000, F\n"),
              std::string::npos)
        << transcript;
    if (c.before != nullptr) {
      EXPECT_NE(transcript.find(std::string("F.ValueInteger() = 0x00000000, ") + c.before + "\n"), std::string::npos)
          << transcript;
    }
    EXPECT_NE(
        transcript.find(
            "F.SetValueInteger(7) = 0x00000000\n> dispatch_call F ValueInteger\nF.ValueInteger() = 0x00000000, 7\n"),
        std::string::npos)
        << transcript;
    EXPECT_EQ(transcript.find("  gui: "), std::string::npos) << transcript;
  }
}

}  // namespace
}  // namespace plugin::sample
