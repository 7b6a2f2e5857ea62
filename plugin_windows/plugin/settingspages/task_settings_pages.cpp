/*
 * Backs the settings pages of a configurator: loads task or policy settings into a profile store,
 * attaches sinks to dialog items, checks what was entered and writes it back. Loading picks either
 * the page's own store or one shared with other pages; a shared store is read once and then held
 * by a lease. The role verdict is recorded during loading, and later events from the console
 * cannot lift it. On OK the sub-pages are asked first. On apply, each policy page runs its own
 * checks, stops at the first refusal, and calls the base class to save only when they all pass.
 */
#include "task_settings_pages.h"

#include "wizard_pages.h"

#include <gui_runtime/root_trace.h>
#include <plugin/admin_ui.h>
#include <plugin/error_text.h>
#include <ui_common/helpers.h>
#include <plugin/plugin_module.h>

#include <product/common/general_settings.h>
#include <product/common/gui_records.h>
#include <product/common/params_access.h>

#include <tgbgui/error_message_box.h>
#include <tgbgui/find_child_item.h>
#include <tgbgui/threats_list.h>

#include <taskview/task_profile_view.h>
#include <ui_common/plugin_tracer.h>

#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <mostrel/qnerr.h>
#include <ornwick/items.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <utility>

namespace {

// These values match the Win32 message box ones: 0x10 is the error icon, 0x24 is the question icon
// 0x20 plus the yes/no buttons 0x04, and 6 is the answer yes.
constexpr tDWORD kStyleError = 0x10;
constexpr tDWORD kStyleYesNoQuestion = 0x24;
constexpr tDWORD kAnswerYes = 6;
constexpr char16_t kFailureComponent[] = u"settingspages";

// Class ids used to test a settings object before it is cast. Each must stay paired with the type
// it is cast to, because the cast itself checks nothing.
constexpr tDWORD kScanObjectsSettings = 0xBF7E5000u;
constexpr tDWORD kFirewallSettings = 0xEE5D5000u;
constexpr tDWORD kRemoteSettings = 0x51C29A42u;
constexpr std::size_t kMaxTagLength = 255;
// The sub-pages whose sinks the page asks before it is left have names that start so.
constexpr char kSettingsSubPagePrefix[] = "QW_SettingsPage";

// Ties an item name to the function that makes its sink. A null creator keeps the name known but
// gives its items no sink.
struct SinkRow {
  const char* name;
  plugin::PageSinkCreator create;
};

// The default role check, used until another one is set.
bool StoreIntegrityMonitorReadOnly(CProfileAdm& store, const char16_t* fieldPath) {
  return store.HasIntegrityMonitorReadOnlyField(fieldPath);
}

// Atomic because the check can be swapped while a page loads; the loading code reads it once and
// uses that copy for both its test and its call.
std::atomic<plugin::IntegrityMonitorReadOnlyCheck> g_integrityMonitorReadOnly{&StoreIntegrityMonitorReadOnly};

// The local-settings pages of the integrity monitor whose role verdict is the "enabled" field's.
bool IsIntegrityMonitorPage(const std::string& name) {
  return name == "IntegrityMonitorEvents" || name == "IntegrityMonitorVrq";
}

// A failure ignored, on the plug-in's framework tracer.
void TracePluginFailure(const char* where, const char* what) noexcept {
  // The function is noexcept, so anything thrown while tracing has to be caught here or the
  // process would terminate.
  try {
    const uvo::iface_ptr_t<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
    uvo::BufferHolder holder;
    if (holder.Init(tracer.get(), uvo::trace::LevelError) == nullptr) return;
    uvo::trace::TraceStream stream(holder);
    stream << where << ": " << what;
    stream.Commit();
  } catch (...) {
    // A trace that fails has nowhere left to be traced.
  }
}

// The page's settings part: a task profile view over the page's profile tree.
CItemSink* CreateSettingsView(CProfileAdm* profile) { return new CTaskProfileView(profile, nullptr); }

// Tried in this order; a name without a creator yet gets no sink.
SinkRow g_sinkRows[] = {
    {"settingsview", &CreateSettingsView},
    {"importcfg", &plugin::CreateImportCfgPage},
    {"policypasswd", &plugin::CreatePasswdProtectionPage},
    {"InstallModify", &plugin::CreateInstallModifyPage},
};

// Adds this file's component and path. The line comes from the caller, since __LINE__ written here
// would give the same number for every failure.
void ReportLibraryError(QNERR::Error* error, std::int32_t line) {
  plugin::ReportLibraryError(error, kFailureComponent, __FILE__, line);
}

// The settings of a loaded profile when they are of that class.
template <class T>
T* SettingsOf(CProfile* profile, tDWORD serId) {
  // Null covers three cases: no profile, no settings loaded, or settings of another class. Callers
  // treat all three as nothing to check or change.
  if (profile == nullptr) return nullptr;
  cSerializable* const settings = profile->Config.Settings.Get();
  return settings != nullptr && settings->IsBasedOn(serId) ? static_cast<T*>(settings) : nullptr;
}

}  // namespace

namespace plugin {

// Replaces the creator of an existing row and returns the previous one, so that a caller can put
// it back. It adds no rows: an unknown name changes nothing and gives null.
PageSinkCreator SetPageSinkCreator(const char* name, PageSinkCreator creator) noexcept {
  if (name == nullptr) return nullptr;
  for (SinkRow& row : g_sinkRows) {
    if (std::strcmp(row.name, name) == 0) return std::exchange(row.create, creator);
  }
  return nullptr;
}

// Null restores the default check, so the stored pointer is never null. Returns the check that was
// in force.
IntegrityMonitorReadOnlyCheck SetIntegrityMonitorReadOnlyCheck(IntegrityMonitorReadOnlyCheck check) noexcept {
  return g_integrityMonitorReadOnly.exchange(check != nullptr ? check : &StoreIntegrityMonitorReadOnly);
}

// A match on the id, the alias or the type is enough, so one row can serve items that have
// different ids but share a type.
bool ItemIsNamed(const CItemBase& item, const char* name) {
  return item.m_strItemId == name || item.m_strItemAlias == name || item.m_strItemType == name;
}

}  // namespace plugin

// ---- CTaskSettingsBase ---------------------------------------------------------------------------

CTaskSettingsBase::CTaskSettingsBase() noexcept : m_pProfile(&m_OwnStore) {}

// The base class claims no task type.
bool CTaskSettingsBase::HandlesTaskType(const char*) {
  return false;
}

// Finds the product's profile for the task type, then fills the page's store from it. False means
// the page has no settings to show: the type is unknown, or the store could not be read.
bool CTaskSettingsBase::OnLoadSettings(const char* taskType, QNPlugin::IQNInterfaceSet* interfaces) {
  const char* const type = taskType != nullptr ? taskType : "";
  if (interfaces != nullptr) {
    uvo::iface_ptr_t<QNPAR::Params> context;
    try {
      // This call reports success as non-zero, unlike the tERROR results elsewhere here, where
      // zero or more is success. Without a context or a HOSTID the host id is left as it was and
      // loading goes on.
      if (interfaces->GetInterface(u"NH_CONTEXT", context.put()) != 0 && context != nullptr) {
        if (const char16_t* host = plugin::ParamsGetStringValue(context.get(), u"HOSTID")) m_HostId = host;
      }
    } catch (QNERR::Error* error) {
      ReportLibraryError(error, __LINE__);
    }
  }

  CProfileAdm* const source = FindTaskProfile(type);
  if (source == nullptr) {
    RootTrace(nullptr, uvo::trace::LevelError, "ADM\tCTaskSettingsBase::OnLoadSettings. wrong task type (%s)", type);
    return false;
  }
  const auto kind = static_cast<tDWORD>(m_nCfgType);
  // The shared path is taken only while the page still points at the shared store; a page on its
  // own store goes on below and reads afresh.
  if (m_pSharedStore != nullptr && m_pProfile == m_pSharedStore) {
    // Another page of the configurator may show the store already: it is not read again under it.
    if (m_nCfgType == kStorageTaskSettings) HandleRbAcTask(interfaces, type);
    try {
      if (!m_pSharedStore->LoadOnceFrom(*source, kind, interfaces)) return false;
    } catch (QNERR::Error* error) {
      ReportLibraryError(error, __LINE__);
      return false;
    }
    // The lease is taken only after a successful load, so a failed page keeps no hold on the
    // shared store.
    m_StoreLease = m_pSharedStore->Hold();
    return true;
  }
  // The store must take its shape from the product's profile before Load fills it with values.
  m_pProfile->Initialize(*source);
  if (m_nCfgType == kStorageTaskSettings) HandleRbAcTask(interfaces, type);
  try {
    // GetSettings runs only if Load succeeded; both must succeed for the page to open.
    return m_pProfile->Load(kind, interfaces) && m_pProfile->GetSettings(true);
  } catch (QNERR::Error* error) {
    ReportLibraryError(error, __LINE__);
    return false;
  }
}

// Looks a task type up in two ways. A type with a known profile name is searched among the
// product's children by that name; any other is searched by the profile's type. Gives null when
// the product is not loaded or nothing suitable is found.
CProfileAdm* CTaskSettingsBase::FindTaskProfile(const char* taskType) {
  CProfileAdm* const product = g_ProductProfile;
  if (product == nullptr) return nullptr;
  const std::u16string wideType = Utf8ToWide(taskType != nullptr ? taskType : "");
  CProfile* found = nullptr;
  if (const char16_t* name = CProfileAdm::GetTaskTypeName(wideType.c_str())) {
    found = product->FindChild(name);
  } else {
    found = product->FindProfileByType(wideType.c_str());
  }
  // The class is tested first because the search returns the base type, and the static cast would
  // accept any profile.
  return found != nullptr && found->IsBasedOn(CProfileAdm::kSerId) ? static_cast<CProfileAdm*>(found) : nullptr;
}

// Asks the console's role control whether the task is read only. Without interfaces or a role
// control, or when the query throws, the page's flags stay as they were.
void CTaskSettingsBase::HandleRbAcTask(QNPlugin::IQNInterfaceSet* interfaces, const char* taskType) {
  if (interfaces == nullptr) return;
  uvo::iface_ptr_t<QNPlugin::IRbacControl> rbac;
  try {
    if (interfaces->GetInterface(u"RBAC_CTRL", rbac.put()) != 0 && rbac != nullptr && rbac->IsTaskReadOnly(0)) {
      RootTrace(nullptr, uvo::trace::LevelDanger, "CTaskSettingsBase::HandleRbAcTask. task id = %s is read only",
                taskType);
      // Two flags are needed: the first is the current state, which OnEvent may change, and the
      // second stops OnEvent from changing it.
      m_bReadOnly = 1;
      m_bLockedByRole = true;
    }
  } catch (QNERR::Error* error) {
    std::ostringstream text;
    plugin::FormatErrorText(text, error);
    ReportLibraryError(error, __LINE__);
    RootTrace(nullptr, uvo::trace::LevelError, "CTaskSettingsBase::HandleRbAcTask. Exception = %s", text.str().c_str());
  }
}

// Gives an item the sink of the first row whose name it matches. An item that already has a sink
// is left alone, so repeated calls do not replace one.
void CTaskSettingsBase::CreateSink(CItemBase* item, void*) {
  if (item == nullptr || item->m_pSink != nullptr) return;
  for (const SinkRow& row : g_sinkRows) {
    if (!plugin::ItemIsNamed(*item, row.name)) continue;
    // A matching row without a creator ends the search; later rows are not tried.
    if (row.create == nullptr) return;
    // The sink is made over the store the page points at now, so m_pProfile must be settled before
    // items get their sinks.
    if (CItemSink* const sink = row.create(m_pProfile)) item->SetSink(sink, true);
    return;
  }
}

// Follows the console's read-only message while the page is open.
void CTaskSettingsBase::OnEvent(tDWORD eventId, void* data) {
  if (eventId != kWindowMessageEvent || data == nullptr) return;
  const auto& message = *static_cast<const WindowMessageEventData*>(data);
  // The test for zero matters: before the message number is set, an ordinary window message 0
  // would otherwise compare equal to it.
  if (message.message != g_SetReadOnlyMessage || g_SetReadOnlyMessage == 0) return;
  // The role's verdict stands whatever the console says later.
  if (m_bLockedByRole) return;
  // Only a wParam of exactly 1 makes the page read only; 0 or 2, for example, makes it editable
  // again.
  m_bReadOnly = message.wParam == 1 ? 1 : 0;
  if (CDialogItem* const dialog = TypedItem()) dialog->UpdateData(0, 0);
}

// Shows the error and returns false, so that a check can refuse and leave in one statement.
bool CTaskSettingsBase::Refuse(const char* key, const char* caption) const {
  ShowGuiMessageBox(m_pItem, key, caption, kStyleError);
  return false;
}

bool CTaskSettingsBase::ShowStoreError(tERROR code) const {
  cGuiErrorInfo info(code);
  ShowErrorMessageBox(m_pItem, info, "SettingsOperationError", 0);
  return false;
}

// Asks before a policy page is accepted with an empty network list. The question appears only if
// the firewall is enabled, its list is empty, and NetworkList is mandatory and not locked. In
// every other case the answer is yes without asking.
bool CTaskSettingsBase::ConfirmApply() {
  // The page's own mode: the root's policy bit stays set once any policy's page opened here.
  if (m_bNetlistConfirmed || m_pGuiRoot == nullptr || m_bPolicyPage == 0) return true;
  CProfile* const firewall = m_pProfile != nullptr ? m_pProfile->FindChild(u"Firewall") : nullptr;
  if (firewall == nullptr) return true;
  auto* const settings = static_cast<cFirewallSettings*>(firewall->GetSettingsPtr(nullptr, kFirewallSettings, false));
  if (settings == nullptr || firewall->Config.Enabled == 0 || !settings->NetworkList.IsEmpty()) return true;
  if (!settings->IsMandatory("NetworkList") || settings->IsLocked("NetworkList")) return true;
  if (ShowGuiMessageBox(m_pItem, "EmptyNetlistQuestion", nullptr, kStyleYesNoQuestion) != kAnswerYes) return false;
  // Remembered so that a later OK on the same page does not ask again. A refusal is not
  // remembered.
  m_bNetlistConfirmed = true;
  return true;
}

// Asks the user first, then the sub-pages in child order. The first refusal ends the loop, so
// later sub-pages are not asked.
bool CTaskSettingsBase::OnOk() {
  bool ok = ConfirmApply();
  if (m_pItem != nullptr) {
    for (tDWORD i = 0; ok && i < m_pItem->GetChildCount(); ++i) {
      CItemBase* const child = m_pItem->GetChild(i);
      if (child == nullptr || child->m_pSink == nullptr) continue;
      // sizeof counts the closing null, hence the minus one: the first 15 characters are compared,
      // and an id such as QW_SettingsPageScan would match.
      if (child->m_strItemId.compare(0, sizeof(kSettingsSubPagePrefix) - 1, kSettingsSubPagePrefix) != 0) continue;
      if (auto* const subPage = dynamic_cast<CDialogSink*>(child->m_pSink)) ok = ok && subPage->OnOk();
    }
  }
  // The installation-modify sub-page alone decides for its page.
  if (auto* const modify = SubSink<CDialogSink>("InstallModify")) return modify->OnOk();
  return ok;
}

// Writes the page's profile back. A page without a profile has nothing to save and succeeds.
bool CTaskSettingsBase::OnApply() {
  if (m_pProfile == nullptr) return true;
  // For these two task types Option5 is reset on every scan object before saving, so a value set
  // on the page does not reach the store.
  if (m_pProfile->Type == u"ods" || m_pProfile->Type == u"inventory") {
    if (auto* const scan = SettingsOf<cScanObjectsSettings>(m_pProfile, kScanObjectsSettings)) {
      for (tDWORD i = 0; i < scan->ScanObjects.Count(); ++i) scan->ScanObjects[i].Option5 = 0;
    }
  }
  const tERROR result = m_pProfile->SetSettings(IsPolicyConfiguration(m_nCfgType));
  return result >= 0 ? true : ShowStoreError(result);
}

// ---- CTaskSettingsPage ---------------------------------------------------------------------------

CTaskSettingsPage::CTaskSettingsPage() noexcept : CTaskSettingsNotifier(m_hConsoleWindow) {
  m_strSection = "QW_GroupSettingsItem";
}

// Opens the sub-page once the dialog exists. The task's display name stands in when no page name
// was given; if the name cannot be converted, it is treated as empty.
void CTaskSettingsPage::OnInited() {
  CTaskSettingsBase::OnInited();
  std::string taskName;
  if (m_pConfiguratorStore != nullptr) {
    cWString display;
    m_pConfiguratorStore->GetTaskDisplayName(display);
    if (display.ToUtf8String(taskName) < 0) taskName.clear();
  }
  if (m_strPageName.empty()) m_strPageName = taskName;
  ShowSubPage(m_strPageName.c_str(), taskName.empty() ? nullptr : taskName.c_str());
}

// ---- Policy pages --------------------------------------------------------------------------------

bool CPolicySettingsPageBase::CreatePage(std::int32_t cfgType, std::int32_t pageType, const char* taskType,
                                         const char* pageName, QNPlugin::IQNInterfaceSet* interfaces,
                                         HWND consoleWindow) {
  // The task type also serves as the section name; null becomes an empty string.
  m_strSection = taskType != nullptr ? taskType : "";
  return CTaskSettingsBase::CreatePage(cfgType, pageType, taskType, pageName, interfaces, consoleWindow);
}

// Loads one of three shared stores, chosen by the configuration type: 0 for a group policy, 1 for
// local settings, 2 for policy defaults. The task type plays no part. OnApply relies on the same
// numbers.
bool CPolicySettingsPageBase::OnLoadSettings(const char*, QNPlugin::IQNInterfaceSet* interfaces) {
  std::size_t index = 0;
  switch (m_nCfgType) {
    case kStorageGroupPolicy:
      index = 0;
      break;
    case kStorageLocalSettings:
      index = 1;
      break;
    case kStoragePolicyDefaults:
      index = 2;
      break;
    default:
      // Other configuration types load nothing here and count as success; the page keeps the store
      // it had.
      return true;
  }
  CProfileAdmHolder* const store = PolicyStore(index);
  if (store == nullptr) return false;
  m_pProfile = store;
  // Only the first page to reach a store shapes it from the product's profile. Doing so again
  // would disturb pages already showing it.
  if (store->GetState() == CProfileAdmHolder::kNew) {
    if (g_ProductProfile == nullptr) return false;
    store->Initialize(*g_ProductProfile);
    store->SetInitialised();
  }
  // The other pages of the configurator may show the store: what they show stays.
  const bool readNow = store->GetState() < CProfileAdmHolder::kRead;
  try {
    if (!store->LoadOnce(static_cast<tDWORD>(m_nCfgType), interfaces)) return false;
  } catch (QNERR::Error* error) {
    ReportLibraryError(error, __LINE__);
    return false;
  }
  m_StoreLease = store->Hold();
  if (m_nCfgType != kStorageLocalSettings) return true;
  // Done only by the page that caused the read, so a store already on show is not restricted a
  // second time.
  if (readNow) store->RestrictLocalProductProfiles();
  const plugin::IntegrityMonitorReadOnlyCheck check = g_integrityMonitorReadOnly.load();
  if (check == nullptr || !IsIntegrityMonitorPage(m_strPageName)) return true;
  try {
    // The verdict sets the same pair of flags as the task role check, so console messages cannot
    // lift it. If the check throws, the failure is traced and the page still loads.
    if (check(*store, u"enabled")) {
      m_bReadOnly = 1;
      m_bLockedByRole = true;
    }
  } catch (const std::exception& error) {
    TracePluginFailure("CPolicySettingsPageBase::OnLoadSettings. IntegrityMonitor role check", error.what());
  } catch (...) {
    TracePluginFailure("CPolicySettingsPageBase::OnLoadSettings. IntegrityMonitor role check", "unknown exception");
  }
  return true;
}

// Policies are saved through the shared store, other configurations through the base class.
bool CPolicySettingsPageBase::OnApply() {
  if (!IsPolicyConfiguration(m_nCfgType)) return CTaskSettingsBase::OnApply();
  CProfileAdmHolder* const store = PolicyStore(m_nCfgType == kStoragePolicyDefaults ? 2 : 0);
  // A store that was never read holds no values from this session, so there is nothing to save and
  // the page succeeds.
  if (store == nullptr || store->GetState() < CProfileAdmHolder::kRead) return true;
  const tERROR result = store->SaveIfLoaded();
  return result >= 0 ? true : ShowStoreError(result);
}

// Null when the profile has no such task or its settings are of another class; the checks below
// then pass, except that a missing result never blocks a page.
product::QuindleRemoteServicesProviderSettings* CTaskSettingsBase::RemoteSettings() const {
  CProfile* const remote = m_pProfile != nullptr ? m_pProfile->FindProfile(u"RemoteServicesProviderTask") : nullptr;
  return SettingsOf<product::QuindleRemoteServicesProviderSettings>(remote, kRemoteSettings);
}

// Validates the connection only in integration server mode, and only when the page has the
// connection item. It shows no message of its own on failure.
bool CTaskSettingsBase::CheckConnection() {
  auto* const connection = SubSink<plugin::IQuorConnectionState>("quorConnection");
  const auto* const settings = RemoteSettings();
  if (connection == nullptr || settings == nullptr ||
      settings->connectionMode != product::QuindleRemoteServicesProviderSettings::kThroughIntegrationServer) {
    return true;
  }
  return connection->ValidateSettings() >= 0;
}

// Unlike CheckConnection, this depends on encryption being enabled and not on the connection mode.
// A failure is traced and blocks the save.
bool CTaskSettingsBase::CheckEncryption() {
  auto* const connection = SubSink<plugin::IQuorConnectionState>("quorConnection");
  const auto* const settings = RemoteSettings();
  if (connection == nullptr || settings == nullptr || settings->encryptionEnabled == 0) return true;
  const tERROR result = connection->ValidateSettings();
  if (result >= 0) return true;
  RootTrace(nullptr, uvo::trace::LevelError, "ADM\tEncryptionPolicySettingsPage. validation failed (%terr)", result);
  return false;
}

// Refuses an empty server list, but only in the mode that uses one.
bool CTaskSettingsBase::CheckProtectionServers() {
  const auto* const settings = RemoteSettings();
  if (settings == nullptr || settings->connectionMode != product::QuindleRemoteServicesProviderSettings::kServerList ||
      !settings->protectionServers.IsEmpty()) {
    return true;
  }
  return Refuse("ErrEmptyRNHList", "ErrEmptyRNHList.caption");
}

// Only the empty-tag test depends on tagging being enabled. The other two apply even when it is
// off, so a tag such as a;b is refused either way.
bool CTaskSettingsBase::CheckTags() {
  const auto* const settings = RemoteSettings();
  if (settings == nullptr) return true;
  const cWString& tag = settings->tag;
  if (settings->taggingEnabled != 0 && tag.IsEmpty()) return Refuse("ErrEmptyTag", "ErrEmptyTag.caption");
  if (std::u16string_view(tag.Text(), tag.Length()).find(u';') != std::u16string_view::npos) {
    return Refuse("ErrInvalidSymbols", "ErrInvalidSymbols.caption");
  }
  // The limit counts UTF-16 units and is inclusive: 255 pass, 256 are refused.
  if (tag.Length() > kMaxTagLength) return Refuse("ErrTagTooLong", "ErrTagTooLong.caption");
  return true;
}

// Applies to the product's own profile only. The state is a set of bits, tested in a fixed order,
// so if several are set the user sees just the first problem.
bool CPolicySettingsPage::CheckPasswordProtection() {
  if (m_pProfile == nullptr || !m_pProfile->NameIs(u"Product")) return true;
  auto* const settings = SettingsOf<cBLSettings>(m_pProfile, cBLSettings::kSerId);
  if (settings == nullptr) return true;
  cPasswordProtectionSettings& protection = settings->PasswordProtection;
  const tDWORD state = protection.GetState();
  if (state & cPasswordProtectionSettings::kNoOperation)
    return Refuse("PasswordSettSelOpEmpty", "PasswordSettSelOpEmpty.caption");
  if (state & cPasswordProtectionSettings::kNoUser) return Refuse("ErrEmptyLogin", "ErrEmptyLogin.caption");
  if (state & cPasswordProtectionSettings::kNoPassword)
    return Refuse("ErrNoPasswordEntered", "ErrNoPasswordEntered.caption");
  // Stale credentials are no reason to refuse. They are cleared in the settings here, before the
  // save that follows.
  if (state & cPasswordProtectionSettings::kStaleCredentials) protection.ClearCredentials();
  return true;
}

// With application control on and the second mode not set, at least one rule must have state 1.
// States 0, 2, 1 pass at the third rule; 0, 0 or an empty list is refused.
bool CPolicySettingsPage::CheckAppControlRules() {
  const auto* const rules = SubSink<plugin::IAppControlRulesState>("vector.AppControlRules");
  if (rules == nullptr || !rules->IsAppControlEnabled() || rules->IsSecondModeSet()) return true;
  for (std::size_t i = 0; i < rules->RuleCount(); ++i) {
    if (rules->RuleState(i) == 1) return true;
  }
  return Refuse("EntAppControlBrickMayOccur", "EntAppControlBrickMayOccur.caption");
}

// The order matters: the password check may clear stale credentials, and that change stays in the
// settings even if a later check refuses.
bool CPolicySettingsPage::OnApply() {
  return CheckPasswordProtection() && CheckTags() && CheckAppControlRules() && CPolicySettingsPageBase::OnApply();
}

// Any item change discards the connection's validated state before the base class handles the
// change, so an earlier validation does not stand for edited settings.
void QuorValidationPolicySettingsPage::OnItemChanged(CItemBase* item) {
  if (auto* const connection = SubSink<plugin::IQuorConnectionState>("quorConnection");
      connection != nullptr && RemoteSettings() != nullptr) {
    connection->ClearValidated();
  }
  CPolicySettingsPageBase::OnItemChanged(item);
}

// The two checks apply to different connection modes, so at most one of them has anything to test
// on a given page.
bool QuorPolicySettingsPage::OnApply() {
  return CheckConnection() && CheckProtectionServers() && CPolicySettingsPageBase::OnApply();
}

bool EncryptionPolicySettingsPage::OnApply() {
  return CheckEncryption() && CPolicySettingsPageBase::OnApply();
}
