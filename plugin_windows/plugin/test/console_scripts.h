// What the console tests share of their scripts through the console host: a new policy or task, a
// configurator and its page, the automation server's root and the items of a list under it, what a
// stored policy holds of the firewall's networks, and the fixture that runs them in a folder of
// their own.
#pragma once

#include "jq.h"
#include "support/scoped_environment.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plugin::test {

// The firewall's networks in a stored policy, its typed containers unwrapped.
inline constexpr char kNetworks[] =
    R"(.DRUMO."5.2.0.0".Firewall.QNPRSS_Val.settings.QNPRSS_Val.NetworkList.QNPRSS_Val)";

// The firewall's networks list on the policy's protection page, by its automation path.
inline constexpr char kNetworkList[] = "QW_PolicyProtection.Firewall.NetworkList";

// The stored networks' ids in order, "1,2"; empty when jq could not read them.
inline std::string NetworkIds(const std::string& file) {
  const std::string quoted = console::test::Jq(
      std::string(console::test::kPlain) + "[" + kNetworks + "[] | .Id] | map(tostring) | join(\",\")", file);
  return quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : quoted;
}

// A new policy from the defaults provider D, and a new task of the type `task` beside it when one is
// named; D released.
inline std::string NewPolicy(const std::string& task = {}) {
  std::string lines = "query QNPlugin::IDefaultsProvider D\nset_interfaces D\napply_policy D 2\n";
  if (!task.empty()) lines += "apply_task D 2 " + task + "\n";
  return lines + "release D\n";
}

// The accessor A and its configurator C (kind, mode and task type as create_configurator takes
// them: the policy's by default), given the console's interfaces.
inline std::string Configurator(const std::string& kind = "0 0 null") {
  return "accessor A\ncreate_configurator A " + kind + " C\nset_interfaces C\n";
}

// The configurator's page `index` as P, made the active one.
inline std::string ActivePage(int index = 0) {
  return "create_page C " + std::to_string(index) + " P\nset_active P\n";
}

// The automation server's controller G.
inline constexpr char kController[] = "dispatch_create G ZORIZARERUV.Ndp10Controller\n";
// The controller's root R, under which the scripts find items by path.
inline constexpr char kAutomationRoot[] = "dispatch_get G GetObject R \"\"\n";

// How a script opens a page of the policy.
struct PolicyPage {
  std::string task = {};            // a new task's type, made beside the policy when named
  std::string saved = {};           // where the new policy is stored, when a file is named
  std::string page = ActivePage();  // what makes the page P active
};

// After init: a new policy (and task) and maybe stored, the policy's configurator C, its page P
// active, the controller G and its root R.
inline std::string OpenPolicyPage(const PolicyPage& opening = {}) {
  std::string lines = "init\n" + NewPolicy(opening.task);
  if (!opening.saved.empty()) lines += "storage_save POLICY_SETTINGS " + opening.saved + "\n";
  return lines + Configurator() + opening.page + kController + kAutomationRoot;
}

// The item at `path` under R, as `name`.
inline std::string Item(const std::string& name, const std::string& path) {
  return "dispatch_get R GetItem " + name + " " + path + " 0 true\n";
}

// The list at `path` as L and its rows as ROWS.
inline std::string ListRows(const std::string& path) {
  return Item("L", path) + "dispatch_get L Children ROWS\n";
}

// L's column named `column` as IDC, through its columns COLS.
inline std::string ListColumn(const std::string& column) {
  return "dispatch_get L GetItem COLS \"cols\"\ndispatch_get COLS GetItem IDC \"" + column + "\"\n";
}

// Row `index` of ROWS as R0, R1..., and with `cell`, its cell in the column IDC as C0, C1...
inline std::string ListRow(int index, bool cell = false) {
  const std::string n = std::to_string(index);
  return "dispatch_get ROWS GetItemByIdx R" + n + " " + n + "\n" +
         (cell ? "dispatch_get R" + n + " Cell C" + n + " IDC\n" : std::string());
}

// The buttons of the list at `path`, each by the name the scripts give it: ADD, EDIT, DEL, UP or
// DOWN.
inline std::string ListButtons(const std::string& path, std::initializer_list<std::string_view> names) {
  struct Button {
    std::string_view name;
    const char* id;
  };
  static constexpr Button kButtons[] = {
      {"ADD", "Add"}, {"EDIT", "Edit"}, {"DEL", "Delete"}, {"UP", "MoveUp"}, {"DOWN", "MoveDown"}};
  std::string lines;
  for (const std::string_view name : names) {
    const Button* button = std::begin(kButtons);
    while (button != std::end(kButtons) && button->name != name) ++button;
    if (button == std::end(kButtons)) throw std::invalid_argument("no list button is named " + std::string(name));
    lines += Item(std::string(name), path + "." + button->id);
  }
  return lines;
}

// Scripts through the console host in a folder of the test's own, on the sample installation's task
// profiles whatever the caller's environment names.
class ConsoleHostTest : public ::testing::Test {
 protected:
  const uvo::test::TempDirectory temp_;
  const uvo::test::ScopedEnvironmentVariable noProfiles_{"QUINDLE_TASK_PROFILES", nullptr};
};

// The same on the sample installation's descriptions too.
class SampleConsoleTest : public ConsoleHostTest {
 protected:
  const uvo::test::ScopedEnvironmentVariable noSections_{"ORNWICK_SECTIONS", nullptr};
};

}  // namespace plugin::test
