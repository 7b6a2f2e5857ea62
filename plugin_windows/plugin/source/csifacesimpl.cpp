/*
 * Implements the objects that the administration console calls: the accessor, the configurator
 * with its pages, the providers of default settings, the groupings, the context menu and the
 * compatibility test. The configurator describes its pages in a table built from constant rows,
 * and the console then asks for counts, texts and pages by index. The defaults providers share one
 * path: copy a profile into a local store, bind it to the console's interface set, adjust it and
 * write it back. Most entry points first make sure that the quindle is loaded, and SetInterfaces
 * supplies the set that the storing calls need.
 */
#include <plugin/csifacesimpl.h>

#include <gui_runtime/root_trace.h>
#include <plugin/access_rights_dialogs.h>
#include <plugin/admin_ui.h>
#include <plugin/console_entries.h>
#include <plugin/default_policy.h>
#include <plugin/default_scan_scope.h>
#include <plugin/group_task_converter.h>
#include <plugin/gui_roots.h>
#include <plugin/gui_stub.h>
#include <ui_common/helpers.h>
#include <plugin/installpackagehelper.h>
#include <plugin/pages_manager.h>
#include <plugin/plugin_module.h>
#include <plugin/quindleloader.h>
#include <plugin/qvnotifyhelper.h>
#include <plugin/updatefileshelper.h>

#include "wizard_pages.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/tracer/tracer.h>
#include <mostrel/qnerr.h>
#include <mostrel/qnsrvview.h>
#include <ornwick/items.h>
#include <tgbgui/root_exception_trace.h>
#include <product/common/scan_settings.h>
#include <product/common/task_type_settings.h>

#include <pal/user.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>

namespace {

// Asks for the load on each call; a negative result means failure.
bool Loaded() noexcept { return TheQuindleLoader().LoadQuindle() >= 0; }

// The localized text of a key: formatted and then localized by the localization root; empty
// without one.
std::u16string LocalizedText(const char* key) {
  // Without a root the text stays empty, so a page table can still be built, with blank captions.
  CRootItem* const root = CreateLocalizationRoot();
  if (root == nullptr) return {};
  std::string formatted;
  root->FormatText(formatted, key, nullptr, 0);
  std::u16string wide;
  root->GuiTextToWide(formatted.c_str(), wide);
  return wide;
}

// Appends a configurator page; an empty section stands for the page id.
void PageTableAdd(CPageTable& table, const char* pageId, const char* captionKey, const char* descriptionKey,
                  const char* section) {
  CPageEntry entry;
  entry.taskType = pageId;
  // The section must not be null, since its first character is read to decide.
  entry.pageName = *section != '\0' ? section : pageId;
  entry.title = LocalizedText(captionKey);
  entry.caption = LocalizedText(descriptionKey);
  entry.group = LocalizedText("");
  table.AddPage(std::move(entry));
}

// One page as constant data. AddRow turns it into a CPageEntry, where captionKey supplies the
// title and descriptionKey the caption.
struct PageRow {
  const char* pageId;  // null: the task type
  const char* captionKey;
  const char* descriptionKey;
  const char* section;
};

// A task type's own rows.
struct TaskPages {
  // Only the first count rows are used, so count has to match the rows given, and more than two
  // pages need a larger array. A count of 0 is meaningful: the type is found but has no page,
  // which keeps AddTaskPropertyPage from falling back to the profile's name.
  const char* taskType;
  PageRow rows[2];
  std::size_t count;
};

// Property pages of the tasks whose section is not their profile's name.
constexpr TaskPages kTaskPropertyPages[] = {
    {"ods", {{nullptr, "QwPropertiesNode", "", "Group_Scan_Objects"}}, 1},
    {"inventory", {{nullptr, "QwPropertiesNode", "", "Inventory_Objects"}}, 1},
    {"IntegrityMonitorCreateSnapshotTaskType",
     {{nullptr, "QwPropertiesNode", "", "IntegrityMonitorCreateSnapshotTask"}},
     1},
    {"IntegrityMonitorVerificationTaskType", {{nullptr, "QwPropertiesNode", "", "IntegrityMonitorVerificationTask"}}, 1},
    {"rollback", {}, 0},
    {"ResetIntegrityMonitorHostStatusTaskType", {}, 0},
};

// Unlike the property pages, a task type not listed here has no fallback and gets an empty wizard.
constexpr TaskPages kTaskWizardPages[] = {
    {"updater", {{nullptr, "QwWizardUpdaterCapt", "QwWizardUpdater", "Updater_WZ"}}, 1},
    {"ods",
     {{nullptr, "QwWizardOdsAreaCapt", "QwWizardOdsArea", "Ods_WZ"},
      {"Scan_Objects_Scope", "QwWizardOdsActionCapt", "QwWizardOdsAction", ""}},
     2},
    {"inventory", {{nullptr, "QwWizardInventoryAreaCapt", "QwWizardInventoryArea", "Inventory_WZ"}}, 1},
    {"modifyinst",
     {{nullptr, "QwWizardModifyInstallationCapt", "QwWizardModifyInstallationArea", "ModifyInstallation_WZ"}},
     1},
};

// The wizard of a policy or of local settings; the "Control" row only while the control pages
// are shown.
constexpr PageRow kPolicyWizardPages[] = {
    {"Product", "QwWizardImportCapt", "QwWizardImport", "Prepare"},
    {"Control", "QwWizardControlCapt", "QwWizardControl", ""},
    {"Protection", "QwWizardProtectionCapt", "QwWizardProtection", ""},
    {"Product", "QwWizardRNHConnectionCapt", "QwWizardRNHConnection", "RNHConnection"},
    {"Product", "QwWizardTrustedCapt", "QwWizardTrusted", "TrustedZone"},
    {"Product", "QwWizardInterfaceCapt", "QwWizardInterface", "Interface"},
    {"Product", "QwWizardPasswordCapt", "QwWizardPassword", "Password"},
};

constexpr PageRow kPolicyPropertyPages[] = {
    {"QW_PolicyProtection", "QwProtectionNode", "", ""},
    {"QW_PolicyControl", "QwControlNode", "", ""},
    {"QW_PolicySettings", "QwSettingsNode", "", ""},
};

void AddRow(CPageTable& table, const PageRow& row, const std::string& taskType) {
  PageTableAdd(table, row.pageId != nullptr ? row.pageId : taskType.c_str(), row.captionKey, row.descriptionKey,
               row.section);
}

// Returns a pointer into the constant table, or null for a type it does not list.
const TaskPages* FindTaskPages(std::span<const TaskPages> table, const std::string& taskType) {
  for (const TaskPages& pages : table) {
    if (taskType == pages.taskType) return &pages;
  }
  return nullptr;
}

// The caller passes its own __LINE__, so the error points at the place that failed and not at this
// helper. Callers rely on it not returning: they use the pointer they tested without a further
// check.
[[noreturn]] void ThrowLibraryError(std::int32_t code, std::int32_t line) {
  QNERR_throwError("QNSTD", code, __FILE__, line);
}

// Defaults bound to no storage would go nowhere: the console learns it as from a page's apply.
void LoadOrRaise(CProfileAdm& store, tDWORD kind, QNPlugin::IQNInterfaceSet* interfaces, const char* operation) {
  // A null set is rejected before Load is tried; the trace below then tells the two causes apart.
  if (interfaces != nullptr && store.Load(kind, interfaces)) return;
  RootTrace(nullptr, 300, "ADM\t%s. %s (cfg type %d)", operation,
            interfaces == nullptr ? "no interfaces set" : "no storage to store the defaults in", static_cast<int>(kind));
  RaiseNotStored(__LINE__);
}

// A write the storage refused reaches the console as a page's apply reports it; SetSettings has
// traced why.
void StoreOrRaise(CProfileAdm& store, std::int32_t line) {
  if (store.SetSettings(true) < 0) RaiseNotStored(line);
}

constexpr std::int32_t kErrNotLoaded = 1185;
constexpr std::int32_t kErrNoDefaultData = 1192;

}  // namespace

// ---- the accessor --------------------------------------------------------------------------------

CAccessorObject& TheAccessorObject() {
  // Created on the first call and shared from then on; GetAccessor hands out the address of this
  // same object.
  static plugin::ConsoleObject<CAccessorObject> object;
  return object;
}

// Returns a new configurator, or null on any failure. No C++ exception leaves this method: both
// handlers end at the final return.
QNPlugin::IQNConfigurator* CAccessor::CreateConfigurator(std::int32_t kind, std::int32_t mode,
                                                         const char16_t* taskType) {
  try {
    if (!Loaded()) {
      RootTrace(nullptr, 300, "ADM\tCAccessor::CreateConfigurator(): LoadQuindle() failed");
      return nullptr;
    }
    return new plugin::ConsoleObject<CConfigurator>(kind, mode, taskType);
  } catch (QNERR::Error* error) {
    // The library throws its errors by pointer. Adopting the pointer makes the local variable
    // release the error at the end of the handler.
    const uvo::iface_ptr_t<QNERR::Error> dropped = uvo::adopt_iface(error);
  } catch (...) {
    ManageCurrentExceptionWithRootTrace("CAccessor::CreateConfigurator");
  }
  return nullptr;
}

QNPlugin::IQNLocalizer* CAccessor::GetThisInterface() {
  // The two interfaces are separate bases of CAccessorObject, and static_cast cannot go from one
  // to the other directly. It goes down to the full object first, which is valid as long as this
  // accessor is part of a CAccessorObject.
  return static_cast<CLocalizer*>(static_cast<CAccessorObject*>(this));
}

void CAccessor::GetEvents(QNPAR::Params* events) {
  // If there is nothing to fill or the load fails, the reason is traced and the container is left
  // as it was.
  if (events == nullptr) {
    RootTrace(nullptr, 300, "ADM\t[CAccessor::GetEvents]: no container to fill");
    return;
  }
  if (!Loaded()) {
    RootTrace(nullptr, 300, "ADM\t[CAccessor::GetEvents]: LoadQuindle() failed");
    return;
  }
  CQVNotifyHelper helper;
  helper.NotifySettingsMerge();
  // Without the GUI stub the list is still filled, but with no localization root.
  helper.FillEventList(events, g_GuiStub != nullptr ? CreateLocalizationRoot() : nullptr);
}

// ---- the configurator ----------------------------------------------------------------------------

CConfigurator::CConfigurator(std::int32_t kind, std::int32_t mode, const char16_t* taskType)
    : m_nKind(kind),
      m_nMode(mode),
      m_strTaskType(taskType != nullptr ? QNSTD_W2AHelper(taskType) : std::string()),
      m_PolicyStores{&m_PolicyProfiles[0], &m_PolicyProfiles[1], &m_PolicyProfiles[2]} {
  // Without the GUI stub the help file's name stays empty, and FindPage hands out that empty text.
  if (g_GuiStub != nullptr) m_strHelpFile = g_GuiStub->ExpandRootMacro(u"%HelpFile%");
}

CConfigurator::~CConfigurator() {
  UnlistAndRelease();
}

namespace {

// A store made anew in its place. The destructor is named, as the store's exact type is known
// and its class has no virtual destructor.
template <class Store>
void Renew(Store& store) noexcept {
  // Between these two statements no object exists at the address. Should the constructor throw,
  // noexcept ends the program instead of leaving a destroyed store that would be destroyed again
  // later.
  store.Store::~Store();
  std::construct_at(&store);
}

}  // namespace

// Replaces the four stores with fresh ones, so whatever the old ones held is released while the
// configurator itself lives on. Pointers to the stores stay valid, but not pointers to anything
// inside them.
void CConfigurator::ReleaseQuindleObjects() noexcept {
  Renew(m_PageProfile);
  // The pages' view of the stores keeps their places.
  for (CProfileAdmHolder& store : m_PolicyProfiles) Renew(store);
}

// Chooses the table that the index-based calls work with: the configurator's own, or in property
// mode the grouping's if that was laid out later. The table is returned as a shared pointer, so it
// stays alive for the caller even if another thread replaces the member meanwhile.
CPageTablePtr CConfigurator::PageTable() {
  CPageLayout own;
  {
    tsa::Lock lock(m_TableMutex);
    own = m_OwnTable;
  }
  if (own.table == nullptr) {
    // No SetInterfaces built it (not called yet, or refused): the pages of the set as it is.
    CPageTablePtr built = Init(CPagesManager::ReadWholeControlGroup(m_pInterfaces));
    tsa::Lock lock(m_TableMutex);
    // Init ran without the lock, so another thread may have stored a table in the meantime. That
    // one is kept, and the one built here is dropped.
    if (m_OwnTable.table == nullptr) m_OwnTable.table = std::move(built);
    own = m_OwnTable;
  }
  // A console's property window lays out a policy's or the local settings' pages by that kind's
  // grouping and then creates them by the grouping's indexes.
  if (m_nMode == 0) {
    CPageLayout grouping = CPagesManager::GroupingLayout(m_nKind);
    // The later layout wins. If SetInterfaces took stamp 4 and the grouping has 5, the grouping's
    // table is returned; after another SetInterfaces with stamp 6 the configurator's own table is
    // used again.
    if (grouping.table != nullptr && grouping.stamp > own.stamp) return std::move(grouping.table);
  }
  return std::move(own.table);
}

// The console receives a bare pointer to the text, so the table it points into must not go away.
// Each table from which a text was handed out is therefore kept in m_HandedOut, once, even after a
// newer layout has taken its place. An index outside the table gives null.
const char16_t* CConfigurator::HandOutText(std::uint32_t index, std::u16string CPageEntry::*text) {
  CPageTablePtr table = PageTable();
  const CPageEntry* const entry = table->PageAt(index);
  if (entry == nullptr) return nullptr;
  // Taken before the shared pointer is moved below. The move does not relocate the table, so the
  // pointer stays good.
  const char16_t* const handed = (entry->*text).c_str();
  tsa::Lock lock(m_TableMutex);
  if (std::find(m_HandedOut.begin(), m_HandedOut.end(), table) == m_HandedOut.end()) {
    m_HandedOut.push_back(std::move(table));
  }
  return handed;
}

std::int32_t CConfigurator::GetPageCount() {
  // Counts the pages of the table chosen at this moment.
  return static_cast<std::int32_t>(PageTable()->PageCount());
}

const char16_t* CConfigurator::GetPageName(std::uint32_t index) {
  // The console's page name is the entry's title, made from the row's captionKey; it is not the
  // entry's pageName, which holds the section.
  return HandOutText(index, &CPageEntry::title);
}

const char16_t* CConfigurator::GetPageTitle(std::uint32_t index) {
  // The console's page title is the entry's caption, made from the row's descriptionKey.
  return HandOutText(index, &CPageEntry::caption);
}

// Stores the set, passes its services on to the GUI stub and rebuilds the page table. Server views
// are looked up for every kind but the policy defaults, and their absence is only traced. For
// local settings the GUI calls are required.
void CConfigurator::SetInterfaces(QNPlugin::IQNInterfaceSet* set) {
  m_pInterfaces = set;
  if (m_nKind != kStoragePolicyDefaults) {
    uvo::iface_ptr_t<QNSRVVIEW::SrvViewProxy> views;
    if (set != nullptr) set->GetInterface(u"SRV_VIEWS", views.put());
    if (views == nullptr) {
      RootTrace(nullptr, 400, "ADM\tCConfigurator::SetInterfaces. Failed to get QNSRVVIEW::SrvViewProxy interface");
    } else {
      if (g_GuiStub != nullptr) g_GuiStub->SetServerViews(views.get());
    }
  }
  if (m_nKind == kStorageLocalSettings) {
    uvo::iface_ptr_t<QNSTD::QNBaseQI> calls;
    const bool given = set != nullptr && set->GetInterface(u"GUI_CALLS", calls.put()) != 0;
    // A pointer counts only if the call also reported success, so whatever a failed call left
    // behind is dropped before the check.
    if (!given) calls.reset();
    // Stands before the table is rebuilt, so a set without GUI calls leaves the earlier table in
    // place, although m_pInterfaces already refers to the new set.
    UVO_CHECK(calls != nullptr);
    if (g_GuiStub != nullptr) g_GuiStub->SetGuiCalls(calls.get());
  }
  // The groupings laid out later follow the console's switch as this set gives it.
  CPageTablePtr table = Init(CPagesManager::SetQvCustomFunctionalityFlags(set));
  // The table is built before the lock is taken, which keeps the locked part short. The stamp is
  // drawn under the lock, together with the assignment, so table and stamp always match.
  tsa::Lock lock(m_TableMutex);
  m_OwnTable = CPageLayout{std::move(table), CPagesManager::NextLayoutStamp()};
}

// Builds the page table from mode and kind: mode 0 gives property pages, mode 1 wizard pages.
// Example: for the task type "ods", mode 0 gives one page with the section "Group_Scan_Objects",
// while mode 1 gives two pages, the first with the section "Ods_WZ". A combination not handled
// here gives an empty table and not null, so callers can use the result without testing it.
CPageTablePtr CConfigurator::Init(bool wholeControlGroup) const {
  auto table = std::make_shared<CPageTable>();
  const bool policy = m_nKind == kStorageGroupPolicy || m_nKind == kStoragePolicyDefaults;
  if (m_nMode == 0) {
    if (policy) {
      for (const PageRow& row : kPolicyPropertyPages) AddRow(*table, row, m_strTaskType);
    } else if (m_nKind == kStorageLocalSettings) {
      PageTableAdd(*table, "QW_ProductSettings", "QwPropertiesNode", "", "");
    } else if (m_nKind == kStorageTaskSettings) {
      AddTaskPropertyPage(*table);
    } else if (m_nKind == 3) {
      PageTableAdd(*table, "InstallPrepare", "QwPropertiesNode", "", "");
    }
  } else if (m_nMode == 1) {
    if (m_nKind == kStorageGroupPolicy || m_nKind == kStorageLocalSettings) {
      // Five of the seven rows share the page id "Product" and are told apart by their sections,
      // so neither the id nor the order should be changed on its own.
      for (const PageRow& row : kPolicyWizardPages) {
        // The flag affects this one row, so the wizard has seven pages with it and six without.
        if (std::string_view(row.pageId) == "Control" && !wholeControlGroup) continue;
        AddRow(*table, row, m_strTaskType);
      }
    } else if (m_nKind == kStorageTaskSettings) {
      // An unlisted task type adds no row and is not an error.
      if (const TaskPages* pages = FindTaskPages(kTaskWizardPages, m_strTaskType)) {
        for (std::size_t i = 0; i < pages->count; ++i) AddRow(*table, pages->rows[i], m_strTaskType);
      }
    } else if (m_nKind == 3) {
      PageTableAdd(*table, "InstallPackage_WZ", "QwWizardInstallPackageCapt", "QwWizardInstallPackage",
                   "InstallPackage_WZ");
    }
  }
  RootTrace(nullptr, 400, "ADM\tCConfigurator::Init. successfully initialized");
  return table;
}

// Looks for the type in the constant table first and otherwise uses the name of the task's profile
// as the section. If neither knows the type, the failure is traced and the table gets no page.
void CConfigurator::AddTaskPropertyPage(CPageTable& table) const {
  if (const TaskPages* pages = FindTaskPages(kTaskPropertyPages, m_strTaskType)) {
    for (std::size_t i = 0; i < pages->count; ++i) AddRow(table, pages->rows[i], m_strTaskType);
    return;
  }
  // Reached only by types without an entry in the constant table, so tasks whose section equals
  // their profile's name need no row there.
  CProfileAdm* const profile = CTaskSettingsBase::FindTaskProfile(m_strTaskType.c_str());
  if (profile == nullptr) {
    RootTrace(nullptr, 300,
              "ADM\tCConfigurator::Init. Failed to add TASK_CONFIGURATOR page. Can't find apropriate profile "
              "(taskid=%s)",
              m_strTaskType.c_str());
    return;
  }
  const std::string section = WideToUtf8(profile->Name.Text());
  PageTableAdd(table, m_strTaskType.c_str(), "QwPropertiesNode", "", section.c_str());
}

// Creates the page at index and passes it to the caller. The out pointer is cleared first, so it
// is null after every early return that follows. A page is connected to its stores and position
// before its own CreatePage runs, so that it can already use them there.
void CConfigurator::CreatePage(QNPlugin::IQNConfiguratorPage** page, HWND parent, std::int32_t index) {
  if (page == nullptr) return;
  *page = nullptr;
  // One table for the entry and the wizard's page count, whatever is laid out meanwhile.
  const CPageTablePtr table = PageTable();
  // A negative index is caught before the cast, which would turn it into a huge position.
  const CPageEntry* const found = index >= 0 ? table->PageAt(static_cast<std::size_t>(index)) : nullptr;
  if (found == nullptr) return;
  const CPageEntry& entry = *found;
  // An entry without a page id, or a parent that is no longer a window, gives no page.
  if (entry.taskType.empty() || !IsWindow(parent)) return;
  // Policy property pages are chosen by their section, all others by their page id.
  const bool byPolicySection = m_nMode == 0 && (m_nKind == kStorageGroupPolicy || m_nKind == kStorageLocalSettings ||
                                                m_nKind == kStoragePolicyDefaults);
  uvo::iface_ptr_t<CPageBase> made = uvo::adopt_iface(
      plugin::CreateSettingsPage(m_nKind, m_nMode, byPolicySection ? entry.pageName.c_str() : entry.taskType.c_str()));
  if (made == nullptr) return;
  // The calls below give the page addresses of this configurator's members, so the page must not
  // be used after the configurator is gone.
  made->KeepConfigurator(this);
  // Each dynamic_cast asks what kind of page was made and supplies just what that kind needs; a
  // page that fits none of them is still created.
  if (auto* const policyPage = dynamic_cast<CPolicySettingsPageBase*>(made.get()))
    policyPage->SetPolicyStores(&m_PolicyStores);
  if (auto* const wizardPage = dynamic_cast<CWizardPage*>(made.get())) {
    // The position counts from 0, and the total comes from the same table as the entry, so the two
    // agree.
    wizardPage->SetPagePosition(index, static_cast<std::int32_t>(table->PageCount()));
  }
  if (auto* const settingsPage = dynamic_cast<CTaskSettingsBase*>(made.get()))
    settingsPage->SetConfiguratorStore(&m_PageProfile);
  // The page gets both the id and the section, whichever of them was used to choose its class. If
  // it refuses, the smart pointer releases it and the caller's pointer stays null.
  if (!made->CreatePage(m_nKind, m_nMode, entry.taskType.c_str(), entry.pageName.c_str(), m_pInterfaces, parent)) {
    return;
  }
  *page = made.detach();
}

// A page without a help topic leaves both out parameters untouched, so callers have to initialize
// them. Either one may be null if it is not wanted. The returned file name points into
// m_strHelpFile and is valid as long as the configurator is.
void CConfigurator::FindPage(const char* name, const char16_t** helpFile, std::int32_t* topic) {
  const std::int32_t found = CPagesManager::GetPageHelpTopic(name != nullptr ? name : "", m_nKind, m_nMode);
  if (found == 0) return;
  if (helpFile != nullptr) *helpFile = m_strHelpFile.c_str();
  if (topic != nullptr) *topic = found;
}

// Stores the defaults of this configurator's task type. Other kinds have no profile to start from
// and end in the same error as an unknown type.
void CConfigurator::ApplyDefaultData() {
  CProfileAdm* const profile =
      m_nKind == kStorageTaskSettings ? CTaskSettingsBase::FindTaskProfile(m_strTaskType.c_str()) : nullptr;
  if (profile == nullptr) {
    RootTrace(nullptr, 300, "ADM\tCConfigurator::ApplyDefaultData. can't find apropriate profile (taskid=%s)",
              m_strTaskType.c_str());
    ThrowLibraryError(kErrNoDefaultData, __LINE__);
  }
  // A working copy bound to the console's set: the product's tree is bound to none.
  CProfileAdm store;
  // The copy comes first and the binding second: LoadOrRaise works on the filled store and ends
  // the call if there is nowhere to write it.
  store.CopyFrom(profile, true);
  LoadOrRaise(store, kStorageTaskSettings, m_pInterfaces, "CConfigurator::ApplyDefaultData");
  // Only the result matters: a tree without the update files keeps its defaults.
  CUpdateFilesHelper().UpdateDefaultProfileSettings(&store);
  StoreOrRaise(store, __LINE__);
}

// ---- the defaults provider -----------------------------------------------------------------------

namespace {

// The kinds differ in the steps that ApplyDefaultPolicySettings takes. Updated runs the update
// files, notifications, preparation and upgrade; New runs notifications, preparation and the new
// policy's switches; Upgraded runs notifications, preparation and upgrade; Defaults runs the
// update files alone; WithoutNotifications runs preparation and upgrade.
enum PolicyKind : std::int32_t {
  kPolicyUpdated = 1,
  kPolicyNew = 2,
  kPolicyUpgraded = 3,
  kPolicyDefaults = 4,
  kPolicyWithoutNotifications = 5,
};
// In ApplyDefaultTaskSettings a migrated task goes to the converter and nothing else happens. For
// scan tasks, created and new ones get the default scope, and new ones also get the switches. Any
// other value stores the profile's defaults as they are.
constexpr std::int32_t kTaskMigrated = 3;
constexpr std::int32_t kTaskNew = 2;
constexpr std::int32_t kTaskCreated = 0;

// The switches a new policy starts with in file and mail protection, each only where its
// profile's settings are of that class.
void WriteNewPolicySwitches(CProfileAdm& store) {
  // The lookup asks for this class by its id, which is what makes the cast valid; null means that
  // the policy has no such settings, and the block is skipped.
  if (auto* const files = static_cast<cFileMonitoringSettings*>(
          GetStoreSettings(&store, u"File_Monitoring", cFileMonitoringSettings::kSerId))) {
    files->Scan3 = 1;
    files->Scan4 = 1;
    files->Field1 = 1;
    files->Field4 = 0;
    files->Field5 = 0;
    files->Field9 = 0;
    files->Field10 = 0;
    files->Field27 = 1;
    files->Field75 = 1;
  }
  if (cMailMonitoringSettings* const mail = GetMailMonitoringSettings(&store)) {
    mail->Field1 = 1;
    mail->Field9 = 0;
    mail->Field10 = 0;
  }
}

// Changes two places: the scan settings and the task result in the store's own configuration. Both
// belong to the caller's working copy and take effect when that is stored.
void WriteNewScanTaskSwitches(CProfileAdm& store, cScanObjectsSettings& scan) {
  scan.Field1 = 1;
  scan.Field4 = 0;
  scan.Field5 = 0;
  scan.Field9 = 0;
  scan.Field10 = 0;
  scan.Field31 = 5;
  store.Config.TaskResult = 1;
}

}  // namespace

void CDefaultsProvider::SetInterfaces(QNPlugin::IQNInterfaceSet* set) {
  // Checked before the assignment, so after a failed load the provider keeps the set it had.
  if (!Loaded()) {
    RootTrace(nullptr, uvo::trace::LevelError, "ADM\tCDefaultsProvider::SetInterfaces(): LoadQuindle() failed");
    ThrowLibraryError(kErrNotLoaded, __LINE__);
  }
  m_pInterfaces = set;
}

// Builds a policy from the product's tree in a local store and writes it once at the end. An error
// on the way ends the call before that write, so a half-prepared policy is not stored.
void CDefaultsProvider::ApplyDefaultPolicySettings(std::int32_t kind) {
  // Without the product's tree (never loaded, or unloaded) there is no policy to store.
  if (g_ProductProfile == nullptr) {
    RootTrace(nullptr, 300, "ADM\tCDefaultsProvider::ApplyDefaultPolicySettings. no product profile (kind=%d)", kind);
    RaiseNotStored(__LINE__);
  }
  CProfileAdm store;
  store.CopyFrom(g_ProductProfile, true);
  // Chooses where the store is bound: the policy defaults have their own storage, and every other
  // kind goes to the group policy.
  LoadOrRaise(store, kind == kPolicyDefaults ? kStoragePolicyDefaults : kStorageGroupPolicy, m_pInterfaces,
              "CDefaultsProvider::ApplyDefaultPolicySettings");
  // Comes before the notifications and the preparation, so those steps work on the updated
  // defaults.
  if (kind == kPolicyUpdated || kind == kPolicyDefaults) CUpdateFilesHelper().UpdateDefaultProfileSettings(&store);
  if (kind != kPolicyDefaults) {
    // A refused notification section ends the call: the policy is not stored without it.
    if (kind != kPolicyWithoutNotifications && plugin::WriteDefaultNotificationSettings(store) < 0) {
      RaiseNotStored(__LINE__);
    }
    plugin::PrepareDefaultPolicy(store);
  }
  // Runs on the prepared store. New policies get their switches where the three older kinds are
  // upgraded; the defaults, like an unknown kind, need neither.
  switch (kind) {
    case kPolicyUpdated:
    case kPolicyUpgraded:
    case kPolicyWithoutNotifications:
      store.UpgradePolicy();
      break;
    case kPolicyNew:
      WriteNewPolicySwitches(store);
      break;
    default:
      break;
  }
  StoreOrRaise(store, __LINE__);
}

// Stores the default settings of one task type. Migration is a separate path through the
// converter; all other kinds start from a copy of the type's profile.
void CDefaultsProvider::ApplyDefaultTaskSettings(std::int32_t kind, const char16_t* taskType) {
  const std::string narrowType = taskType != nullptr ? QNSTD_W2AHelper(taskType) : std::string();
  if (kind == kTaskMigrated) {
    // The converter works on the interface set directly, so no store is made here. A failed
    // migration is traced and not reported to the caller.
    if (!group_task_converter::GroupTaskSettingsConverter(taskType, m_pInterfaces).convert()) {
      RootTrace(nullptr, uvo::trace::LevelError,
                "ADM\t[CDefaultsProvider::ApplyDefaultTaskSettings]. Can't migrate task settings. (TaskType = %s)",
                narrowType.c_str());
    }
    return;
  }
  CProfileAdm* const profile = CTaskSettingsBase::FindTaskProfile(narrowType.c_str());
  if (profile == nullptr) {
    RootTrace(nullptr, uvo::trace::LevelError,
              "ADM\t[CDefaultsProvider::ApplyDefaultTaskSettings]. Can't find apropriate profile (TaskType = %s)",
              narrowType.c_str());
    ThrowLibraryError(kErrNoDefaultData, __LINE__);
  }
  CProfileAdm store;
  store.CopyFrom(profile, true);
  LoadOrRaise(store, kStorageTaskSettings, m_pInterfaces, "CDefaultsProvider::ApplyDefaultTaskSettings");
  // Other task types skip this block and are stored with their profile's defaults.
  if (narrowType == "ods") {
    // The scope and switches are the scan task's fields: settings of another class keep theirs.
    cSerializable* const settings = store.GetSettingsPtr(nullptr, cScanObjectsSettings::kSerId, false);
    if (settings != nullptr) {
      // The settings were requested by this class's id, so the cast is valid once they are not
      // null.
      auto& scan = *static_cast<cScanObjectsSettings*>(settings);
      // A scope cut short by the heap is never stored as the task's.
      if (kind == kTaskCreated || kind == kTaskNew) UVO_CHECK(plugin::FillDefaultScanScope(scan.ScanObjects) >= 0);
      if (kind == kTaskNew) WriteNewScanTaskSwitches(store, scan);
    }
  }
  StoreOrRaise(store, __LINE__);
}

// Builds a package from the default workstation and server components and saves it through the
// helper. Without an interface set the helper is not attached, but the save is still made.
void CDefaultsProvider::ApplyDefaultPackageSettings(const void*) {
  cGuiInstallPackage package(plugin::kDefaultWorkstationComponents, plugin::kDefaultServerComponents);
  CInstallPackageHelper helper;
  if (m_pInterfaces != nullptr) helper.Attach(m_pInterfaces);
  helper.SaveToPackage(package);
}

// ---- groupings, the context menu and compatibility -----------------------------------------------

QNPAR::Params* CPropGrouping::GetGrouping(std::int32_t kind, const void*) {
  // The console asks only after loading through the accessor; the grouping does not load.
  if (g_QuindleRoot == nullptr) ThrowLibraryError(kErrNotLoaded, __LINE__);
  // The groups of the layout made here, whatever another thread lays out meanwhile; a section that
  // cannot be loaded lays out nothing.
  const CPageTablePtr table = CPagesManager::LayOutGrouping(kind);
  // The table is held here while its groups are read. Null tells the console that there is no
  // grouping.
  return table != nullptr ? CPagesManager::GetGrouping(*table) : nullptr;
}

// Returns {"groups": links} in a new container that then belongs to the caller, or null if the
// load fails or there are no links.
QNPAR::Params* CTaskpadLinkGrouping::GetGrouping(QNPlugin::IQNInterfaceSet* set) {
  if (!Loaded()) {
    RootTrace(nullptr, 300, "ADM\t[CTaskpadLinkGrouping::GetGrouping]. Failed to load remote quindle.");
    return nullptr;
  }
  // Has to precede GetTaskpadLinks, so that the links are made with the flags of this set and not
  // with those of an earlier one.
  CPagesManager::SetQvCustomFunctionalityFlags(set);
  // Adopted at once, so the array is released on every way out of the method.
  const uvo::iface_ptr_t<QNPAR::ArrayValue> links = uvo::adopt_iface(CPagesManager::GetTaskpadLinks());
  if (links == nullptr) return nullptr;
  uvo::iface_ptr_t<QNPAR::Params> result;
  QNPAR_CreateParams(result.put());
  result->ReplaceValue(u"groups", links.get());
  return result.detach();
}

void CContextMenuExtender::RunCommand(const void*, const char16_t* command) {
  // A deinitialisation asked inside the dialog's run waits until the sink, which holds the older
  // framework's objects, has gone too: until this call, a console entry, returns.
  if (!Loaded()) {
    RootTrace(nullptr, 300, "ADM\t[CContextMenuExtender::RunCommand]. Failed to load remote quindle.");
    return;
  }
  // Without the GUI stub or its root no dialog can be shown, and the command is dropped silently.
  if (g_GuiStub == nullptr) return;
  CRootItem* const root = GetGuiRoot();
  if (root == nullptr) return;
  // The one command handled here, compared character for character; null is tested first because a
  // string_view cannot be made from it.
  if (command == nullptr || std::u16string_view(command) != u"Offline_Data_Access") return;
  // Lives on the stack, which is enough because DoModal returns after the dialog has ended.
  CAccessRightsManagerDlgSink sink(m_pContext);
  sink.DoModal(root, "QW.AccessRightsManager", 0, 3, false, 0);
}

bool CCompatibilityInfo::IsCompatible(std::int32_t kind, const char16_t* product, const char16_t* version,
                                      const void*) {
  // Needs kind 0 and exact matches of product code and version; a newer or older version is not
  // compatible. The null tests come first because the string views read the texts.
  return kind == 0 && product != nullptr && version != nullptr && std::u16string_view(product) == kProductCode &&
         std::u16string_view(version) == kCompatibleProductVersion;
}

// ---- the exports' creators -----------------------------------------------------------------------

QNPlugin::IQNAccessor* GetAccessor() {
  // Gives the accessor part of the shared static object. Repeated calls return the same pointer,
  // and the caller must not delete it.
  return static_cast<CAccessor*>(&TheAccessorObject());
}
