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

#include <string_view>
#include <utility>

namespace {

struct CPageGroup {
  std::u16string name;
  std::vector<std::int32_t> indexes;
};

constexpr char kGroupTaskType[] = "QW_GroupSettingsItem";
constexpr char kSettingsPage[] = "QW_SettingsPage";
constexpr tDWORD kLoadGrouping = 0x40;
constexpr std::uint32_t kControlGroupEnabled = 0x20;

tsa::Mutex g_tablesMutex;
std::vector<CPageEntry> g_pages TSA_GUARDED_BY(g_tablesMutex);
std::vector<CPageGroup> g_groups TSA_GUARDED_BY(g_tablesMutex);
bool g_wholeControlGroup TSA_GUARDED_BY(g_tablesMutex) = true;
std::uint64_t g_tableOwner TSA_GUARDED_BY(g_tablesMutex) = 0;
std::int32_t g_tableGrouping TSA_GUARDED_BY(g_tablesMutex) = -1;

void AddPageLocked(CPageEntry entry) TSA_REQUIRES(g_tablesMutex) {
  const auto index = static_cast<std::int32_t>(g_pages.size());
  const std::u16string group = entry.group;
  g_pages.push_back(std::move(entry));
  if (group.empty()) return;
  for (CPageGroup& existing : g_groups) {
    if (existing.name == group) {
      existing.indexes.push_back(index);
      return;
    }
  }
  g_groups.push_back(CPageGroup{group, {index}});
}

// The section's items as page entries; false when the section cannot be loaded.
bool BuildPageTablesLocked(std::int32_t cfgType) TSA_REQUIRES(g_tablesMutex) {
  CRootItem* const root = CreateLocalizationRoot();
  if (root == nullptr) return false;
  const char* section = nullptr;
  if (IsPolicyConfiguration(cfgType)) {
    section = "QW_PolicyPageGrouping";
  } else if (cfgType == 1) {
    section = "QW_LocalPolicyPageGrouping";
  } else {
    return false;
  }
  CItemBase* grouping = nullptr;
  if (!root->LoadItem(nullptr, &grouping, section, nullptr, kLoadGrouping, 0, 0, 0) || grouping == nullptr) {
    return false;
  }
  g_pages.clear();
  g_groups.clear();
  g_tableOwner = 0;
  g_tableGrouping = cfgType;
  for (tDWORD g = 0; g < grouping->GetChildCount(); ++g) {
    CItemBase* const group = grouping->GetChild(g);
    const bool restricted = IsPolicyConfiguration(cfgType) && group->m_strItemId == "Control" && !g_wholeControlGroup;
    std::string groupText;
    group->GetItemText(groupText);
    for (tDWORD p = 0; p < group->GetChildCount(); ++p) {
      CItemBase* const page = group->GetChild(p);
      if (restricted && page->m_strItemId != "Hips") continue;
      std::string value;
      if (!page->GetItemProperty("v", value)) continue;
      CPageEntry entry;
      entry.taskType = kGroupTaskType;
      root->FormatText(entry.pageName, value.c_str(), nullptr, 0);
      std::string title;
      page->GetItemText(title);
      entry.title = Utf8ToWide(title.c_str());
      entry.group = Utf8ToWide(groupText.c_str());
      AddPageLocked(std::move(entry));
    }
  }
  grouping->Destroy();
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
  const uvo::iface_ptr_t<QNPAR::Value> held = uvo::adopt_iface(value);
  params->ReplaceValue(name, value);
}

// The links go to the debug dump under "groups" of a container of their own; the dump never
// fails the caller.
void DumpTaskpadLinks(QNPAR::ArrayValue* links) noexcept {
  uvo::iface_ptr_t<QNPAR::Params> holder;
  try {
    QNPAR_CreateParams(holder.put());
    Put(holder.get(), u"groups", uvo::iface_ptr_t<QNPAR::ArrayValue>(links).detach());
    QNParams::Trace(u"Grouping", u"Links", holder.get());
  } catch (QNERR::Error* error) {
    const uvo::iface_ptr_t<QNERR::Error> dropped = uvo::adopt_iface(error);
  } catch (...) {
    ManageCurrentExceptionWithRootTrace("DumpTaskpadLinks");
  }
}

QNPAR::ArrayValue* NewArray(QNPAR::ValuesFactory& factory, std::size_t size) {
  QNPAR::ArrayValue* array = nullptr;
  factory.CreateArrayValue(&array);
  array->SetSize(size);
  return array;
}

// Sets the item and gives up the caller's reference.
void SetItem(QNPAR::ArrayValue* array, std::size_t index, QNPAR::Value* value) {
  const uvo::iface_ptr_t<QNPAR::Value> held = uvo::adopt_iface(value);
  array->SetAt(index, value);
}

QNPAR::ParamsValue* WrapParams(QNPAR::Params* params) {
  const uvo::iface_ptr_t<QNPAR::Params> held = uvo::adopt_iface(params);
  QNPAR::ParamsValue* value = nullptr;
  QNPAR::CreateValue(params, &value);
  return value;
}

// The help section of a page by its name.
std::string HelpSection(const std::string& name, std::int32_t cfgType, std::int32_t pageType) {
  const std::string suffix = IsPolicyConfiguration(cfgType) ? "_Policy" : "";
  if (name == "Prepare" || name == "Password" || name == "TrustedZone") {
    return std::string(kSettingsPage) + "_" + name + "_Policy";
  }
  if (name == "Protection") {
    return std::string(pageType == 1 ? kSettingsPage : kGroupTaskType) + "_" + name + suffix;
  }
  if (name == "Interface") {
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

}  // namespace

void CPagesManager::AddPage(CPageEntry entry) {
  tsa::Lock lock(g_tablesMutex);
  AddPageLocked(std::move(entry));
}

void CPagesManager::ClearPageTables() {
  tsa::Lock lock(g_tablesMutex);
  g_pages.clear();
  g_groups.clear();
  g_tableOwner = 0;
  g_tableGrouping = -1;
}

void CPagesManager::SetPageTableOwner(std::uint64_t owner) {
  tsa::Lock lock(g_tablesMutex);
  g_tableOwner = owner;
  g_tableGrouping = -1;
}

std::uint64_t CPagesManager::PageTableOwner() {
  tsa::Lock lock(g_tablesMutex);
  return g_tableOwner;
}

std::int32_t CPagesManager::PageTableGrouping() {
  tsa::Lock lock(g_tablesMutex);
  return g_tableGrouping;
}

bool CPagesManager::BuildPageTables(std::int32_t cfgType) {
  tsa::Lock lock(g_tablesMutex);
  return BuildPageTablesLocked(cfgType);
}

QNPAR::Params* CPagesManager::GetGrouping() {
  tsa::Lock lock(g_tablesMutex);
  if (g_groups.empty()) return nullptr;
  uvo::iface_ptr_t<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  uvo::iface_ptr_t<QNPAR::Params> result;
  QNPAR_CreateParams(result.put());
  uvo::iface_ptr_t<QNPAR::ArrayValue> groups = uvo::adopt_iface(NewArray(*factory, g_groups.size()));
  for (std::size_t g = 0; g < g_groups.size(); ++g) {
    const CPageGroup& group = g_groups[g];
    QNPAR::Params* entry = nullptr;
    QNPAR_CreateParams(&entry);
    QNPAR::ParamsValue* const wrapped = WrapParams(entry);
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
  tsa::Lock lock(g_tablesMutex);
  BuildPageTablesLocked(0);
  if (g_groups.empty()) return nullptr;
  uvo::iface_ptr_t<QNPAR::ValuesFactory> factory;
  QNPAR_CreateValuesFactory(factory.put());
  uvo::iface_ptr_t<QNPAR::ArrayValue> links = uvo::adopt_iface(NewArray(*factory, g_groups.size()));
  std::int32_t firstNumber = 1;
  for (std::size_t g = 0; g < g_groups.size(); ++g) {
    const CPageGroup& group = g_groups[g];
    QNPAR::Params* node = nullptr;
    QNPAR_CreateParams(&node);
    SetItem(links.get(), g, WrapParams(node));
    Put(node, u"ISGROUP", NewBool(true));
    Put(node, u"NAME", NewString(group.name));
    QNPAR::ArrayValue* const nested = NewArray(*factory, group.indexes.size());
    Put(node, u"NESTED", nested);
    for (std::size_t i = 0; i < group.indexes.size(); ++i) {
      const auto index = static_cast<std::size_t>(group.indexes[i]);
      QNPAR::Params* page = nullptr;
      QNPAR_CreateParams(&page);
      SetItem(nested, i, WrapParams(page));
      Put(page, u"ISGROUP", NewBool(false));
      if (index < g_pages.size()) {
        Put(page, u"NAME", NewString(g_pages[index].title));
      } else {
        Put(page, u"NAME", nullptr);
      }
      Put(page, u"PAGE", NewInt(firstNumber + static_cast<std::int32_t>(i)));
    }
    firstNumber += static_cast<std::int32_t>(group.indexes.size()) + 1;
  }
  factory.reset();
  DumpTaskpadLinks(links.get());
  return links.detach();
}

void CPagesManager::SetQvCustomFunctionalityFlags(QNPlugin::IQNInterfaceSet* functionality) {
  tsa::Lock lock(g_tablesMutex);
  g_wholeControlGroup = true;
  if (functionality == nullptr) return;
  try {
    std::uint32_t value = 0;
    if (functionality->GetInterface(u"CUSTOM_FUNCTIONALITY", &value) != 0) {
      g_wholeControlGroup = (value & kControlGroupEnabled) != 0;
    }
  } catch (QNERR::Error* error) {
    const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
    RootTrace(nullptr, 300,
              "ADM\t[CPagesManager::SetQvCustomFunctionalityFlags]. Falied to get ZOL_INTERFACE_CUSTOM_FUNCTIONALITY. "
              "Exception: %ws",
              error != nullptr ? error->GetMsg() : nullptr);
  }
}

std::int32_t CPagesManager::GetHelpTopic(std::uint32_t index, std::int32_t cfgType, std::int32_t pageType) {
  std::string name;
  {
    tsa::Lock lock(g_tablesMutex);
    if (index >= g_pages.size()) return 0;
    name = g_pages[index].pageName;
  }
  return GetPageHelpTopic(name, cfgType, pageType);
}

std::int32_t CPagesManager::GetPageHelpTopic(const std::string& name, std::int32_t cfgType, std::int32_t pageType) {
  const std::string section = HelpSection(name, cfgType, pageType);
  if (section.empty() || g_GuiStub == nullptr) return 0;
  CRootItem* const root = CreateLocalizationRoot();
  if (root == nullptr) return 0;
  std::string properties;
  root->GetLocString(properties, kItemTableScopeDescription, section.c_str(), "@", "", 0, 0, 0);
  const std::int32_t topic = HelpTopicOf(properties);
  const std::string text = "Resolving section: " + section + "Help topic requested: " + std::to_string(topic);
  OutputDebugStringA(text.c_str());
  RootTrace(nullptr, 500, "ADM\t%s", text.c_str());
  return topic;
}

std::size_t CPagesManager::PageCount() {
  tsa::Lock lock(g_tablesMutex);
  return g_pages.size();
}

bool CPagesManager::PageAt(std::size_t index, CPageEntry& entry) {
  tsa::Lock lock(g_tablesMutex);
  if (index >= g_pages.size()) return false;
  entry = g_pages[index];
  return true;
}

const char16_t* CPagesManager::PageTitleText(std::size_t index) {
  tsa::Lock lock(g_tablesMutex);
  return index < g_pages.size() ? g_pages[index].title.c_str() : nullptr;
}

const char16_t* CPagesManager::PageCaptionText(std::size_t index) {
  tsa::Lock lock(g_tablesMutex);
  return index < g_pages.size() ? g_pages[index].caption.c_str() : nullptr;
}

std::vector<CPageEntry> CPagesManager::Pages() {
  tsa::Lock lock(g_tablesMutex);
  return g_pages;
}

bool CPagesManager::ShowsWholeControlGroup() {
  tsa::Lock lock(g_tablesMutex);
  return g_wholeControlGroup;
}
