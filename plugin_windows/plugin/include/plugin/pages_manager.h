// The process-wide page table that the configurator hands to the console page by page, its groups,
// the two grouping descriptions the console asks for, the switch that hides part of the policies'
// "Control" group, and the help topic of a page. One lock guards the tables and the switch:
// console threads each have their GUI root and may ask at once.
#pragma once

#include <mostrel/qnpar.h>

#include <QNPlugin/console.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CPageEntry {
  std::string taskType;  // "QW_GroupSettingsItem" for the property pages of policies
  std::string pageName;
  std::u16string title;    // the console's page name
  std::u16string caption;  // the console's page title
  std::u16string group;    // empty: in no group
};

class CPagesManager {
 public:
  // Appends the entry; a named group gets the new index (the group is made at the end when new).
  static void AddPage(CPageEntry entry);
  // Clears the tables; they then belong to no configurator and no grouping.
  static void ClearPageTables();
  // Who filled the tables last: the configurator they were built for (its own number, given
  // here), else 0; and the configuration type of the grouping that built them, else -1.
  static void SetPageTableOwner(std::uint64_t owner);
  static std::uint64_t PageTableOwner();
  static std::int32_t PageTableGrouping();
  // Rebuilds the tables from the grouping section of the configuration type (0 and 13 policies,
  // 1 local settings); false, with the tables as they were, when the section cannot be loaded.
  static bool BuildPageTables(std::int32_t cfgType);
  // The groups as a new container (value "groups"); null without a group.
  static QNPAR::Params* GetGrouping();
  // Rebuilt for policies first; the groups as a new array of link nodes; null without a group.
  static QNPAR::ArrayValue* GetTaskpadLinks();
  // The switch from the console's "CUSTOM_FUNCTIONALITY" (bit 5); on without the interface or when
  // reading it fails.
  static void SetQvCustomFunctionalityFlags(QNPlugin::IQNInterfaceSet* functionality);
  // The help topic of page `index`; 0 when there is none.
  static std::int32_t GetHelpTopic(std::uint32_t index, std::int32_t cfgType, std::int32_t pageType);
  // The help topic of a page by its name; 0 when there is none.
  static std::int32_t GetPageHelpTopic(const std::string& name, std::int32_t cfgType, std::int32_t pageType);

  static std::size_t PageCount();
  // A copy of entry `index`; false past the end.
  static bool PageAt(std::size_t index, CPageEntry& entry);
  // The title (caption) of entry `index` inside the table, valid until the table is next cleared;
  // null past the end.
  static const char16_t* PageTitleText(std::size_t index);
  static const char16_t* PageCaptionText(std::size_t index);
  // A copy of the page table, in console order.
  static std::vector<CPageEntry> Pages();
  static bool ShowsWholeControlGroup();
};
