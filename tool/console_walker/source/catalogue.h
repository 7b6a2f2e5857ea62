// The configurators a console opens on the sample installation and the dialog each of their pages
// loads. Each configurator's pages come from its layout: its own table, made by its
// set_interfaces, or the table of a grouping of its kind (policy or local settings, mode 0) made
// after that; a page's dialog is the layout's entry at the index it is made with.
#pragma once

#include <string>
#include <vector>

namespace walker {

struct Configuration {
  int kind;
  int mode;
  std::string task;  // "null" when none
};

// A page table: where it comes from (a configuration, or a grouping of kind 0 or 1), its dialogs
// and the name and title the configurator answers for each page (none when not known).
struct PageTable {
  std::string source;  // "K M TASK" or "grouping G"
  std::vector<std::string> dialogs;
  std::vector<std::string> names, titles;
};

const std::vector<Configuration>& Configurations();

std::string SourceOf(const Configuration& configuration);
std::string GroupingSource(int grouping);

// The table of a source, null when the walker knows none.
const PageTable* TableOf(const std::string& source);

// Whether a page's apply sets a list's column itself: the scan and inventory tasks' pages clear the
// first of a scan object's four values, so what an editor set there is not what is stored.
bool SetByApply(const std::string& listPath, const std::string& column);

// The storage a configurator's pages store into: POLICY_SETTINGS, LOCAL_SETTINGS, TASK_PARAMS.
std::string StorageOf(int kind);

}  // namespace walker
