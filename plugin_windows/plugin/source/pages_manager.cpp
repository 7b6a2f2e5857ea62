/*
 * Builds page tables from the localized grouping sections, keeps the latest one for policies and
 * for local settings, and renders them as parameter trees for the page grouping and the taskpad
 * links. It also resolves the help topic of a page. The stored layouts and the control group flag
 * share one mutex. The flag is read when a table is built, so it has to be set before
 * LayOutGrouping to have an effect. Tables are handed out as shared pointers, so a reader may go
 * on using one after it has been replaced.
 */
#include <plugin/pages_manager.h>

#include <gui_runtime/root_trace.h>
#include <plugin/gui_roots.h>
#include <plugin/gui_stub.h>
#include <ui_common/helpers.h>
#include <plugin/settings_pages.h>

#include <ornwick/items.h>
#include <product/common/converter.h>
#include <tgbgui/item_props.h>
#include <tgbgui/root_exception_trace.h>

#include <pal/debug.h>

#include <thread_safety/thread_safety.h>

#include <atomic>
#include <string_view>
#include <utility>

namespace {

constexpr char kGroupTaskType[] = "QW_GroupSettingsItem";
constexpr char kSettingsPage[] = "QW_SettingsPage";
constexpr tDWORD kLoadGrouping = 0x40;
constexpr std::uint32_t kControlGroupEnabled = 0x20;

// The groupings' latest layouts: the policies' (0 and 13) and the local settings' (1).
enum GroupingSlot : std::size_t { kPolicyGrouping, kLocalGrouping, kGroupingSlots };

// Held only to copy or assign the state below. Loading sections and asking the console happen
// outside it, so a slow call there blocks no reader.
tsa::Mutex g_layoutsMutex;
CPageLayout g_groupings[kGroupingSlots] TSA_GUARDED_BY(g_layoutsMutex);
// The whole group is shown until the console says otherwise.
bool g_wholeControlGroup TSA_GUARDED_BY(g_layoutsMutex) = true;

std::atomic<std::uint64_t> g_lastStamp{0};

// The grouping slot of a configuration type; false for a type without grouping.
bool GroupingSlotOf(std::int32_t cfgType, std::size_t& slot) noexcept {
  // The slot is written only when the answer is true; for any other type the caller's value is
  // left as it was.
  if (IsPolicyConfiguration(cfgType)) {
    slot = kPolicyGrouping;
  } else if (cfgType == 1) {
    slot = kLocalGrouping;
  } else {
    return false;
  }
  return true;
}

// New values with the caller's reference.
QNPAR::Value* NewString(const std::u16string& text) {
  QNPAR::StringValue* value = nullptr;
  QNPAR::CreateValue(text.c_str(), &value);
  return value;
}
QNPAR::Value* NewBool(bool flag) {
  QNPAR::BoolValue* value = nullptr;
  QNPAR::CreateValue(flag, &value);
  return value;
}
QNPAR::Value* NewInt(std::int32_t number) {
  QNPAR::IntValue* value = nullptr;
  QNPAR::CreateValue(number, &value);
  return value;
}

// Puts the value (null: a null value) under the name and gives up the caller's reference.
void Put(QNPAR::Params* params, const char16_t* name, QNPAR::Value* value) {
  // Adopting the value releases the caller's reference at the end of the scope, even if
  // ReplaceValue throws.
  const uvo::iface_ptr_t<QNPAR::Value> held = uvo::adopt_iface(value);
  params->ReplaceValue(name, value);
}

// The links go to the debug dump under "groups" of a container of their own; the dump never
// fails the caller.
void DumpTaskpadLinks(QNPAR::ArrayValue* links) noexcept {
  uvo::iface_ptr_t<QNPAR::Params> holder;
  try {
    QNPAR_CreateParams(holder.put());
    // The smart pointer is built from the raw one to add a reference, and detach passes that one
    // to Put, which consumes it. The caller's own reference to the links is untouched, so they can
    // still be returned after the dump.
    Put(holder.get(), u"groups", uvo::iface_ptr_t<QNPAR::ArrayValue>(links).detach());
    QNParams::Trace(u"Grouping", u"Links", holder.get());
  } catch (QNERR::Error* error) {
    // These errors are thrown as pointers with a reference, so adopting the pointer is what
    // releases it.
    const uvo::iface_ptr_t<QNERR::Error> dropped = uvo::adopt_iface(error);
  } catch (...) {
    ManageCurrentExceptionWithRootTrace("DumpTaskpadLinks");
  }
}

QNPAR::ArrayValue* NewArray(QNPAR::ValuesFactory& factory, std::size_t size) {
  QNPAR::ArrayValue* array = nullptr;
  factory.CreateArrayValue(&array);
  // Sized at once because SetItem stores by index and does not append.
  array->SetSize(size);
  return array;
}

// Sets the item and gives up the caller's reference.
void SetItem(QNPAR::ArrayValue* array, std::size_t index, QNPAR::Value* value) {
  const uvo::iface_ptr_t<QNPAR::Value> held = uvo::adopt_iface(value);
  array->SetAt(index, value);
}

QNPAR::ParamsValue* WrapParams(QNPAR::Params* params) {
  // Consumes the caller's reference, so afterwards the parameters live only through the returned
  // value. A caller that goes on filling them through the raw pointer must first store that value
  // somewhere that keeps it.
  const uvo::iface_ptr_t<QNPAR::Params> held = uvo::adopt_iface(params);
  QNPAR::ParamsValue* value = nullptr;
  QNPAR::CreateValue(params, &value);
  return value;
}

// The help section of a page by its name.
std::string HelpSection(const std::string& name, std::int32_t cfgType, std::int32_t pageType) {
  // The suffix applies only to Protection and to the final fallback; the other branches fix their
  // own ending. Hips with configuration type 0 falls through to QW_GroupSettingsItem_Hips_Policy,
  // while Updater_WZ gets no suffix even for a policy.
  const std::string suffix = IsPolicyConfiguration(cfgType) ? "_Policy" : "";
  if (name == "Prepare" || name == "Password" || name == "TrustedZone") {
    return std::string(kSettingsPage) + "_" + name + "_Policy";
  }
  if (name == "Protection") {
    // Page type 1 selects the settings page: type 1 under configuration type 0 gives
    // QW_SettingsPage_Protection_Policy, and type 0 under configuration type 1 gives
    // QW_GroupSettingsItem_Protection.
    return std::string(pageType == 1 ? kSettingsPage : kGroupTaskType) + "_" + name + suffix;
  }
  if (name == "Interface") {
    // Only configuration type 0 with page type 0 uses the group item. Every other combination,
    // local settings included, shares the settings page's policy section.
    if (cfgType == 0 && pageType == 0) return std::string(kGroupTaskType) + "_" + name + "_Policy";
    return std::string(kSettingsPage) + "_Interface_Policy";
  }
  if (name == "RNHConnection") {
    if (pageType != 0) return std::string(kSettingsPage) + "_RNHConnection_Policy";
    return std::string(kGroupTaskType) + "_RNHConnection";
  }
  if (name == "Inventory_WZ" || name == "Updater_WZ" || name == "Ods_WZ" || name == "ModifyInstallation_WZ") {
    return std::string(kGroupTaskType) + "_" + name;
  }
  return std::string(kGroupTaskType) + "_" + name + suffix;
}

// The property "h" of an item property list as a number; 0 without it.
std::int32_t HelpTopicOf(const std::string& properties) {
  CItemProps props;
  props.Parse(properties.c_str(), nullptr, nullptr, CItemProps::kBareNames);
  const auto topic = static_cast<std::int32_t>(props.Get("h", false).GetNumber(0));
  props.Clear();
  return topic;
}

// The section's items as a new table; null when the section cannot be loaded.
CPageTablePtr BuildGroupingTable(std::size_t slot, bool wholeControlGroup) {
  CRootItem* const root = CreateLocalizationRoot();
  if (root == nullptr) return nullptr;
  const char* const section = slot == kPolicyGrouping ? "QW_PolicyPageGrouping" : "QW_LocalPolicyPageGrouping";
  CItemBase* grouping = nullptr;
  if (!root->LoadItem(nullptr, &grouping, section, nullptr, kLoadGrouping, 0, 0, 0) || grouping == nullptr) {
    return nullptr;
  }
  auto table = std::make_shared<CPageTable>();
  for (tDWORD g = 0; g < grouping->GetChildCount(); ++g) {
    CItemBase* const group = grouping->GetChild(g);
    // The restriction concerns only the policy section's Control group, and only while the flag is
    // off. Of that group just the Hips page is then kept.
    const bool restricted = slot == kPolicyGrouping && group->m_strItemId == "Control" && !wholeControlGroup;
    std::string groupText;
    group->GetItemText(groupText);
    for (tDWORD p = 0; p < group->GetChildCount(); ++p) {
      CItemBase* const page = group->GetChild(p);
      if (restricted && page->m_strItemId != "Hips") continue;
      std::string value;
      // A page without this property takes no index, so indexes count the table's entries and not
      // the section's children. If the second of three pages lacks it, the first and third get 0
      // and 1.
      if (!page->GetItemProperty("v", value)) continue;
      CPageEntry entry;
      entry.taskType = kGroupTaskType;
      root->FormatText(entry.pageName, value.c_str(), nullptr, 0);
      std::string title;
      page->GetItemText(title);
      entry.title = Utf8ToWide(title.c_str());
      entry.group = Utf8ToWide(groupText.c_str());
      table->AddPage(std::move(entry));
    }
  }
  // The table holds only copied strings, so it outlives the loaded section. A section that loads
  // but yields no page gives an empty table, not null.
  grouping->Destroy();
  return table;
}

}  // namespace

void CPageTable::AddPage(CPageEntry entry) {
  const auto index = static_cast<std::int32_t>(m_Pages.size());
  // The group name is copied before the entry is moved into the list, because the search below
  // still needs it.
  const std::u16string group = entry.group;
  m_Pages.push_back(std::move(entry));
  // A page without a group still takes an index but is listed under no group.
  if (group.empty()) return;
  // Pages of one group are gathered even when they are not adjacent, and groups keep the order in
  // which they first appear. Pages in groups A, B, A give A the indexes 0 and 2 and B the index 1.
  for (CPageGroup& existing : m_Groups) {
    if (existing.name == group) {
      existing.indexes.push_back(index);
      return;
    }
  }
  m_Groups.push_back(CPageGroup{group, {index}});
}

std::uint64_t CPagesManager::NextLayoutStamp() noexcept {
  // The addition returns the old value, so the first stamp is 1. Relaxed order is enough because
  // only distinct numbers are needed; the layouts themselves are protected by the mutex.
  return g_lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

CPageTablePtr CPagesManager::LayOutGrouping(std::int32_t cfgType) {
  std::size_t slot = 0;
  if (!GroupingSlotOf(cfgType, slot)) return nullptr;
  // Built before the lock is taken: ShowsWholeControlGroup locks the same mutex, and loading the
  // section may be slow. If the build fails, the slot keeps its previous layout.
  CPageTablePtr table = BuildGroupingTable(slot, ShowsWholeControlGroup());
  if (table == nullptr) return nullptr;
  tsa::Lock lock(g_layoutsMutex);
  g_groupings[slot] = CPageLayout{table, NextLayoutStamp()};
  return table;
}

CPageLayout CPagesManager::GroupingLayout(std::int32_t cfgType) {
  std::size_t slot = 0;
  if (!GroupingSlotOf(cfgType, slot)) return {};
  tsa::Lock lock(g_layoutsMutex);
  // The copy shares ownership of the table, so it stays usable after a new layout or
  // ClearPageTables. The layout is empty until LayOutGrouping has filled the slot.
  return g_groupings[slot];
}

void CPagesManager::ClearPageTables() {
  tsa::Lock lock(g_layoutsMutex);
  for (CPageLayout& layout : g_groupings) layout = CPageLayout{};
}

// The caller receives the reference to the result. A table without groups gives null, not an empty
// container.
QNPAR::Params* CPagesManager::GetGrouping(const CPageTable& table) {
  const std::vector<CPageGroup>& groupList = table.Groups();
  if (groupList.empty()) return nullptr;
  uvo::iface_ptr_t<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  uvo::iface_ptr_t<QNPAR::Params> result;
  QNPAR_CreateParams(result.put());
  uvo::iface_ptr_t<QNPAR::ArrayValue> groups = uvo::adopt_iface(NewArray(*factory, groupList.size()));
  for (std::size_t g = 0; g < groupList.size(); ++g) {
    const CPageGroup& group = groupList[g];
    QNPAR::Params* entry = nullptr;
    QNPAR_CreateParams(&entry);
    QNPAR::ParamsValue* const wrapped = WrapParams(entry);
    // The array now holds the wrapper and the wrapper holds the entry, which is what keeps the raw
    // pointer usable for the Put calls that follow.
    SetItem(groups.get(), g, wrapped);
    Put(entry, u"name", NewString(group.name));
    Put(entry, u"bold", NewBool(false));
    Put(entry, u"bold_pages", NewBool(false));
    Put(entry, u"expanded", NewBool(true));
    QNPAR::ArrayValue* const indexes = NewArray(*factory, group.indexes.size());
    for (std::size_t i = 0; i < group.indexes.size(); ++i) SetItem(indexes, i, NewInt(group.indexes[i]));
    Put(entry, u"indexes", indexes);
  }
  Put(result.get(), u"groups", groups.detach());
  factory.reset();
  QNParams::Trace(u"Grouping", u"Groups", result.get());
  return result.detach();
}

QNPAR::ArrayValue* CPagesManager::GetTaskpadLinks() {
  CPageTablePtr table = LayOutGrouping(0);
  // A fresh policy layout is preferred. If it cannot be built, the last one stored is used, and
  // with neither there are no links.
  if (table == nullptr) table = GroupingLayout(0).table;
  if (table == nullptr || table->Groups().empty()) return nullptr;
  const std::vector<CPageGroup>& groupList = table->Groups();
  uvo::iface_ptr_t<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  uvo::iface_ptr_t<QNPAR::ArrayValue> links = uvo::adopt_iface(NewArray(*factory, groupList.size()));
  std::int32_t firstNumber = 1;
  for (std::size_t g = 0; g < groupList.size(); ++g) {
    const CPageGroup& group = groupList[g];
    QNPAR::Params* node = nullptr;
    QNPAR_CreateParams(&node);
    SetItem(links.get(), g, WrapParams(node));
    Put(node, u"ISGROUP", NewBool(true));
    Put(node, u"NAME", NewString(group.name));
    QNPAR::ArrayValue* const nested = NewArray(*factory, group.indexes.size());
    Put(node, u"NESTED", nested);
    for (std::size_t i = 0; i < group.indexes.size(); ++i) {
      QNPAR::Params* page = nullptr;
      QNPAR_CreateParams(&page);
      SetItem(nested, i, WrapParams(page));
      Put(page, u"ISGROUP", NewBool(false));
      // An index without a page still yields a node, with a null name, so the nested array has no
      // gap and the numbering stays in step.
      if (const CPageEntry* const entry = table->PageAt(static_cast<std::size_t>(group.indexes[i]))) {
        Put(page, u"NAME", NewString(entry->title));
      } else {
        Put(page, u"NAME", nullptr);
      }
      Put(page, u"PAGE", NewInt(firstNumber + static_cast<std::int32_t>(i)));
    }
    // Each group uses up one number beyond its pages. With groups of three and two pages, the
    // first has pages 1 to 3, then 1 + 3 + 1 makes the second start at 5, and 4 is left out.
    firstNumber += static_cast<std::int32_t>(group.indexes.size()) + 1;
  }
  factory.reset();
  DumpTaskpadLinks(links.get());
  return links.detach();
}

bool CPagesManager::ReadWholeControlGroup(QNPlugin::IQNInterfaceSet* functionality) {
  if (functionality == nullptr) return true;
  try {
    std::uint32_t value = 0;
    // Only bit 0x20 decides: a value of 0x60 shows the whole group and 0x1F does not. A null set,
    // an interface that is not provided or an error all fall back to true.
    if (functionality->GetInterface(u"CUSTOM_FUNCTIONALITY", &value) != 0) return (value & kControlGroupEnabled) != 0;
  } catch (QNERR::Error* error) {
    const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
    RootTrace(nullptr, 300,
              "ADM\t[CPagesManager::SetQvCustomFunctionalityFlags]. Falied to get ZOL_INTERFACE_CUSTOM_FUNCTIONALITY. "
              "Exception: %ws",
              error != nullptr ? error->GetMsg() : nullptr);
  }
  return true;
}

bool CPagesManager::SetQvCustomFunctionalityFlags(QNPlugin::IQNInterfaceSet* functionality) {
  // The console is asked without the lock held.
  const bool whole = ReadWholeControlGroup(functionality);
  tsa::Lock lock(g_layoutsMutex);
  // Layouts already stored are not rebuilt; the new flag takes effect at the next LayOutGrouping.
  g_wholeControlGroup = whole;
  return whole;
}

bool CPagesManager::ShowsWholeControlGroup() {
  tsa::Lock lock(g_layoutsMutex);
  return g_wholeControlGroup;
}

std::int32_t CPagesManager::GetHelpTopic(const CPageTable& table, std::uint32_t index, std::int32_t cfgType,
                                         std::int32_t pageType) {
  const CPageEntry* const entry = table.PageAt(index);
  // An index without a page answers 0, the same value as a page without a help topic.
  return entry != nullptr ? GetPageHelpTopic(entry->pageName, cfgType, pageType) : 0;
}

std::int32_t CPagesManager::GetPageHelpTopic(const std::string& name, std::int32_t cfgType, std::int32_t pageType) {
  const std::string section = HelpSection(name, cfgType, pageType);
  if (section.empty() || g_GuiStub == nullptr) return 0;
  CRootItem* const root = CreateLocalizationRoot();
  if (root == nullptr) return 0;
  std::string properties;
  // The empty default makes a section without such a string parse to no properties, so the topic
  // becomes 0.
  root->GetLocString(properties, kItemTableScopeDescription, section.c_str(), "@", "", 0, 0, 0);
  const std::int32_t topic = HelpTopicOf(properties);
  const std::string text = "Resolving section: " + section + "Help topic requested: " + std::to_string(topic);
  OutputDebugStringA(text.c_str());
  RootTrace(nullptr, 500, "ADM\t%s", text.c_str());
  return topic;
}
