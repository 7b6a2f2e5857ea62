// The page tables that the configurators hand to the console page by page, their groups, the two
// grouping descriptions the console asks for, the switch that hides part of the policies'
// "Control" group, and the help topic of a page. A table never changes once built: a configurator
// builds its own, a grouping lays out the pages of its kind as a new one, and console threads read
// them while others are built. The groupings' latest layouts and the switch are under one lock.
#pragma once

#include <mostrel/qnpar.h>

#include <QNPlugin/console.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CPageEntry {
  std::string taskType;  // "QW_GroupSettingsItem" for the property pages of policies
  std::string pageName;
  std::u16string title;    // the console's page name
  std::u16string caption;  // the console's page title
  std::u16string group;    // empty: in no group
};

struct CPageGroup {
  std::u16string name;
  std::vector<std::int32_t> indexes;
};

// Pages in console order (a page's number is its index) and their groups.
class CPageTable {
 public:
  // Appends the entry; a named group gets the new index (the group is made at the end when new).
  void AddPage(CPageEntry entry);

  const std::vector<CPageEntry>& Pages() const noexcept { return m_Pages; }
  const std::vector<CPageGroup>& Groups() const noexcept { return m_Groups; }
  std::size_t PageCount() const noexcept { return m_Pages.size(); }
  // Null past the end.
  const CPageEntry* PageAt(std::size_t index) const noexcept {
    return index < m_Pages.size() ? &m_Pages[index] : nullptr;
  }

 private:
  std::vector<CPageEntry> m_Pages;
  std::vector<CPageGroup> m_Groups;
};

// Shared whole: whoever handed out a text of a table keeps the table.
using CPageTablePtr = std::shared_ptr<const CPageTable>;

// A table as published, with its place in the order of all tables made.
struct CPageLayout {
  CPageTablePtr table;
  std::uint64_t stamp = 0;
};

class CPagesManager {
 public:
  // A number later than every one given before: tables compare by when they were made.
  static std::uint64_t NextLayoutStamp() noexcept;
  // Lays out the grouping section of the configuration type (0 and 13 policies, 1 local settings)
  // under the switch as it is: a new table, published as the latest layout of its grouping. Null,
  // with the layouts as they were, when the section cannot be loaded.
  static CPageTablePtr LayOutGrouping(std::int32_t cfgType);
  // The latest layout of the grouping the configuration type's property pages follow (policies
  // 0 and 13 share one); no table when no grouping of that kind was laid out.
  static CPageLayout GroupingLayout(std::int32_t cfgType);
  // Forgets the groupings' layouts.
  static void ClearPageTables();
  // The table's groups as a new container (value "groups"); null without a group.
  static QNPAR::Params* GetGrouping(const CPageTable& table);
  // The policies' grouping laid out anew (the latest layout when the section cannot be loaded);
  // its groups as a new array of link nodes; null without a group.
  static QNPAR::ArrayValue* GetTaskpadLinks();
  // Whether the console's "CUSTOM_FUNCTIONALITY" (bit 5) shows the whole "Control" group: yes
  // without the interface or when reading it fails. Changes nothing.
  static bool ReadWholeControlGroup(QNPlugin::IQNInterfaceSet* functionality);
  // Sets the switch that the groupings follow from the console's answer; answers the switch.
  static bool SetQvCustomFunctionalityFlags(QNPlugin::IQNInterfaceSet* functionality);
  static bool ShowsWholeControlGroup();
  // The help topic of the table's page `index`; 0 when there is none.
  static std::int32_t GetHelpTopic(const CPageTable& table, std::uint32_t index, std::int32_t cfgType,
                                   std::int32_t pageType);
  // The help topic of a page by its name; 0 when there is none.
  static std::int32_t GetPageHelpTopic(const std::string& name, std::int32_t cfgType, std::int32_t pageType);
};
