/*
 * Builds the pages of the policy, local-settings and task wizards and of the installation package
 * dialog, and picks which page class the console gets for a configuration kind, page kind and task
 * type. A wizard's steps edit one shared profile tree: the first step loads it, later ones reuse
 * it if it was read from the same source, and the last one stores it. Accepting a step runs its
 * check, which may itself change the tree by importing a file or hashing a password. The package
 * page works instead on its own package record, which a helper loads and saves. Sub-pages bind
 * dialog fields to their own members and write them to the profile when the step or dialog is
 * accepted.
 */
#include "wizard_pages.h"

#include <gui_runtime/root_trace.h>
#include <plugin/admin_ui.h>
#include <plugin/console_entries.h>
#include <plugin/csifacesimpl.h>
#include <plugin/default_policy.h>
#include <ui_common/helpers.h>
#include <plugin/plugin_module.h>
#include <plugin/profile_adm.h>
#include <plugin/qv_custom_categories.h>
#include <plugin/set_password_hash.h>
#include <plugin/settings_dlgs_adm.h>

#include <product/common/catalogue.h>
#include <product/common/general_settings.h>
#include <product/common/gui_records.h>
#include <product/common/profile_records.h>

#include <tgbgui/dialog_binding.h>
#include <tgbgui/error_message_box.h>
#include <tgbgui/regex_helper.h>
#include <tgbgui/threats_list.h>

#include <gui_runtime/gui_stub_access.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>

#include <quindle/file_storage.h>
#include <quindle/registry.h>
#include <quindle/type_ids.h>

#include <string>
#include <string_view>

namespace {

using product::catalogue::SameName;

constexpr tDWORD kStyleError = 0x10;
constexpr tDWORD kStyleInformation = 0x40;
constexpr char kSourceFile[] = "plugin_windows\\plugin\\settingspages";
constexpr char kNewPackageTask[] = "InstallPackage_WZ";

constexpr char kConfigurationKey[] = "Product\\settings";
constexpr char kSettingsVersionValue[] = "SettingsVersion";
// Compared as a whole string, so "5.2" is accepted while "5.20" or "5.1" ends the import with
// kErrWrongSettingsVersion.
constexpr char kSettingsVersion[] = "5.2";
constexpr tDWORD kKeyPathLength = 260;
// Children that travel with an imported configuration.
constexpr tDWORD kImportedChildFlag = 0x8;

bool IsOneOf(const std::string& text, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (text == name) return true;
  }
  return false;
}

// Gives the profile's settings as T after checking their serialization class, which is what makes
// the static_cast valid. Null for a null profile, for one without settings and for settings of
// another class. The pointer leads into the profile, so a write through it changes the tree.
template <class T>
T* SettingsOf(CProfile* profile) {
  if (profile == nullptr) return nullptr;
  cSerializable* const settings = profile->Config.Settings.Get();
  return settings != nullptr && settings->IsBasedOn(T::kSerId) ? static_cast<T*>(settings) : nullptr;
}

std::u16string_view View(const cWString& text) { return {text.Text(), text.Length()}; }

// The record and its flagged children, recursively, give their configuration to the profiles of
// the same names in the tree.
tERROR ApplyImportedProfile(const cProfile& record, CProfile& tree, bool top) {
  // The top record is applied whatever its flags. A child without the flag ends its whole branch,
  // flagged descendants included: Flags 0x9 goes on, since 0x9 & 0x8 is 0x8, while 0x6 gives 0 and
  // returns here.
  if (!top && (record.Flags & kImportedChildFlag) == 0) return quindle::kOk;
  // The search covers the whole tree, not just the part below the parent's match. A name the tree
  // lacks is no error: it is passed over and its children are still tried.
  if (CProfile* const target = tree.FindProfile(record.Name.Text())) {
    const tERROR copied = target->Config.CopyFields(record.Config);
    // Stops at the first failed copy; profiles copied before it keep their new configuration, as
    // nothing is rolled back.
    if (copied < 0) return copied;
  }
  // Only the extended record holds children, so this check must come before the cast below.
  if (!record.IsBasedOn(kProfileExSerId)) return quindle::kOk;
  for (const cProfileExCell& cell : static_cast<const cProfileEx&>(record).Children.Profiles) {
    const cSerializable* const child = cell.Get();
    if (child == nullptr || !child->IsBasedOn(cProfile::kSerId)) continue;
    const tERROR applied = ApplyImportedProfile(static_cast<const cProfile&>(*child), tree, false);
    if (applied < 0) return applied;
  }
  return quindle::kOk;
}

plugin::CustomCategoriesUpdater g_customCategoriesUpdater = &plugin::UpdateCustomCategories;

}  // namespace

namespace plugin {

// Null turns the custom categories step of the import off.
void SetCustomCategoriesUpdater(CustomCategoriesUpdater updater) noexcept { g_customCategoriesUpdater = updater; }

}  // namespace plugin

// ---- the configuration import -------------------------------------------------------------------

tERROR ImportConfigurationFile(const cWString& path, CProfile& tree) {
  // Reads the file into a temporary record, checks it and only then touches the tree. A failure
  // before ApplyImportedProfile therefore leaves the tree as it was, while a later one may leave
  // it partly changed.
  IQuindleRoot* const root = g_QuindleRoot;
  cSerializable* record = nullptr;
  const hOBJECT storage = plugin::MakeFileStorage(root);
  tERROR result = plugin::WithStorage(storage, [&](IQuindleSystem& system) -> tERROR {
    auto& keys = *reinterpret_cast<IQuindleRegistry*>(storage);
    // The file name has to be set before CreateObjectDone, which completes the storage object
    // using it.
    tERROR step = path.CopyTo(storage, quindle::kPropStorageFileName);
    if (step >= 0) step = system.CreateObjectDone();
    if (step < 0) return step;
    tDWORD key = 0;
    step = keys.OpenKey(&key, quindle::kRegistryRootKey, kConfigurationKey, 0);
    if (step < 0) return step;
    tDWORD size = 0;
    tDWORD type = 0;
    // Asked first without a buffer to learn the size, then again below once the string has that
    // length. The type is checked in between, so a value that isn't text is refused unread.
    step = keys.GetValue(&size, key, kSettingsVersionValue, nullptr, 0);
    if (step >= 0) step = keys.GetValueType(&type, key, kSettingsVersionValue);
    std::string version(size, '\0');
    if (step >= 0 && type != quindle::kRegistryTextValue) step = kErrWrongSettingsVersion;
    if (step >= 0) step = keys.GetValue(&size, key, kSettingsVersionValue, version.data(), size);
    // The text is stored with its terminator.
    if (step >= 0 && std::string_view(version.c_str()) != kSettingsVersion) step = kErrWrongSettingsVersion;
    // From here a failure is carried in `step` rather than returned, so that CloseKey below is
    // reached on every path once the key is open.
    char keyPath[kKeyPathLength] = {};
    if (step >= 0) step = keys.GetKeyName(&size, key, keyPath, kKeyPathLength, 1);
    if (step >= 0) step = root->LoadSerializable(&record, storage, keyPath, quindle::kAnyClass);
    keys.CloseKey(key);
    return step;
  });
  // A file may load well and still hold something else: only a profile record named "Product" is
  // accepted. The null test comes first because the storage step can succeed without giving a
  // record.
  if (result >= 0 && (record == nullptr || !record->IsBasedOn(cProfile::kSerId) ||
                      !static_cast<cProfile*>(record)->Name.Equals(u"Product"))) {
    result = kErrNotSupported;
  }
  if (result >= 0) result = ApplyImportedProfile(static_cast<cProfile&>(*record), tree, true);
  // Destroyed before the result is looked at, so a refused or half-applied record is released too.
  // Nothing after this may use it.
  if (record != nullptr) root->DestroySerializable(record);
  if (result < 0) return result;

  // An invalid-argument answer from the updater is tolerated and the import goes on; another error
  // is returned although the profiles have already been copied.
  if (g_customCategoriesUpdater != nullptr) {
    const tERROR updated = g_customCategoriesUpdater(tree);
    if (updated < 0 && updated != quindle::kErrInvalidArgument) return updated;
  }
  // The imported file never changes who may change the settings.
  if (auto* const settings = SettingsOf<cBLSettings>(tree.FindProfile(u"Product"))) {
    // Taken from the product profile in use, not from the tree being filled, which by now may hold
    // the file's values. Without a loaded product profile the protection goes back to its
    // default-constructed state.
    const auto* const current = SettingsOf<cBLSettings>(g_ProductProfile);
    settings->PasswordProtection = current != nullptr ? current->PasswordProtection : cPasswordProtectionSettings();
  }
  return quindle::kOk;
}

CImportCfgPage::CImportCfgPage(CProfile* profile) : CTaskProfileView(profile, nullptr) { m_pProfile = profile; }

// Binds the path field straight to m_Path, which Import reads. Another name, or an item without a
// root, gets no binding.
void* CImportCfgPage::GetBinding(const char* name, tDWORD, tDWORD) {
  if (!SameName(name, "PathCfg")) return nullptr;
  CRootItem* const root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
  return root != nullptr ? root->CreateBinding(&m_Path, quindle::kTypeWString, 0) : nullptr;
}

bool CImportCfgPage::Import() {
  // Must precede the test of m_Path, since the path typed in the dialog reaches the member through
  // the binding.
  if (m_pItem != nullptr) m_pItem->UpdateView(1);
  // Choosing no file is allowed: the step passes and the tree stays as it is.
  if (m_Path.IsEmpty() || m_pProfile == nullptr) return true;
  const tERROR result = ImportConfigurationFile(m_Path, *m_pProfile);
  if (result >= 0) return true;
  RootTrace(nullptr, 300, "ADM\tCImportCfgPage. import failed (%terr)", result);
  if (CRootItem* const root = plugin::GuiStubGuiRoot()) {
    cGuiErrorInfo info(result);
    // Static because the message box takes the caption as an address in an integer, and the text
    // has to outlive the call.
    static const char kCaption[] = "ErrWrongCfgFile.caption";
    root->ShowMessageBox(m_pItem, nullptr, reinterpret_cast<std::uintptr_t>(kCaption), ErrorMessageIcon(result), &info,
                         0, 0);
  }
  return false;
}

// ---- the password step ---------------------------------------------------------------------------

CPasswdProtectionPage::CPasswdProtectionPage(CProfile* profile) : CTaskProfileView(profile, nullptr) {
  m_pProfile = profile;
}

// Fills the dialog's record from the profile, then refreshes the view; refreshing earlier would
// show empty fields.
void CPasswdProtectionPage::OnInited() {
  CTaskProfileView::OnInited();
  if (auto* const settings = SettingsOf<cBLSettings>(m_pProfile)) {
    const cPasswordProtectionSettings& protection = settings->PasswordProtection;
    m_Record.UserName = protection.UserName;
    // An unchanged password then compares equal to the salt.
    if (protection.Enabled != 0 && protection.GetState() == 0) {
      // The salt stands in for the password, which is kept only as a hash. Both fields get it, so
      // an untouched dialog passes the empty and mismatch checks in CheckAndStore.
      m_Record.Password = protection.Salt;
      m_Record.Confirmation = protection.Salt;
    }
  }
  if (m_pItem != nullptr) m_pItem->UpdateView(0);
}

// The record is attached to the item before the base selects the profile, so that the dialog's
// fields can find it by then.
bool CPasswdProtectionPage::SelectProfile(const char16_t* name) {
  if (m_pItem != nullptr) m_pItem->AddNamedData(nullptr, &m_Record);
  return CTaskProfileView::SelectProfile(name);
}

// Passes at once when protection is off, leaving the stored name and hash alone. Otherwise the
// checks run in order, the first failure shows its message, and nothing is written until all three
// have passed.
bool CPasswdProtectionPage::CheckAndStore() {
  auto* const settings = SettingsOf<cBLSettings>(m_pProfile);
  if (settings == nullptr || settings->PasswordProtection.Enabled == 0) return true;
  const auto refuse = [&](const char* key, const char* caption) {
    ShowGuiMessageBox(m_pItem, key, caption, kStyleError);
    return false;
  };
  if (m_Record.Password.IsEmpty()) return refuse("ErrNoPasswordEntered", "ErrNoPasswordEntered.caption");
  if (View(m_Record.Password) != View(m_Record.Confirmation)) return refuse("ErrDifferPswrds", "ErrDifferPswrds.caption");
  if (m_Record.UserName.IsEmpty()) return refuse("ErrEmptyLogin", "ErrEmptyLogin.caption");
  cPasswordProtectionSettings& protection = settings->PasswordProtection;
  protection.UserName = m_Record.UserName;
  // Both fields still hold the salt preset by OnInited, so only the user name changes. With salt
  // "k7" and fields "k7", hash and salt stay; with both fields changed to "blue42", a new salt is
  // made and the hash is computed with it.
  if (View(m_Record.Password) == View(protection.Salt)) return true;
  const product::ui::SaltedPasswordHash made =
      product::ui::HashPasswordWithNewSalt(m_Record.Password.Text(), kSourceFile);
  protection.PasswordHash = made.hash.c_str();
  protection.Salt = made.salt.c_str();
  return true;
}

// ---- the wizard page -----------------------------------------------------------------------------

CWizardPage::CWizardPage() noexcept { m_strSection = "WizardPagesQW"; }

// Settles the task type first, then either reuses the shared tree or loads it. Policies and local
// settings always load "Product", whatever type the step was given.
bool CWizardPage::OnLoadSettings(const char* taskType, QNPlugin::IQNInterfaceSet* interfaces) {
  const bool productWide = m_nCfgType == kStorageGroupPolicy || m_nCfgType == kStorageLocalSettings;
  const char* type = productWide ? "Product" : taskType;
  // A task wizard's later step names its own sub-page, not a task: it shows the configurator's.
  const auto* const configurator = dynamic_cast<const CConfigurator*>(m_pConfigurator.get());
  if (!productWide && configurator != nullptr && !configurator->TaskType().empty())
    type = configurator->TaskType().c_str();
  if (m_nIndex != 0 && m_pSharedStore != nullptr && m_pProfile == m_pSharedStore) {
    // A later step shows what an earlier one loaded. The console may make the steps in any order:
    // a step made before any that loaded loads as the first does, or does not open, lest its edits
    // and the last step's apply go to a tree no storage was read into.
    const CProfileAdm* const source = FindTaskProfile(type);
    // Both the source profile and the configuration kind must match what the shared tree was read
    // from; otherwise the load below runs.
    if (source != nullptr && m_pSharedStore->IsReadFrom(*source, static_cast<tDWORD>(m_nCfgType))) {
      // The lease keeps other pages from reading the shared tree anew, which would drop the edits
      // of earlier steps.
      m_StoreLease = m_pSharedStore->Hold();
      return true;
    }
  }
  return CTaskSettingsBase::OnLoadSettings(type, interfaces);
}

void CWizardPage::OnInited() {
  CTaskSettingsBase::OnInited();
  if (m_nCfgType == kStorageGroupPolicy || m_nCfgType == kStorageLocalSettings) {
    std::string name;
    if (CProfileAdm* const profile = FindTaskProfile(m_strTaskType.c_str())) {
      // A name that can't be converted counts as missing, and the sub-page is then shown without a
      // profile name.
      if (profile->Name.ToUtf8String(name) < 0) name.clear();
    }
    ShowSubPage(m_strPageName.c_str(), name.empty() ? nullptr : name.c_str());
    return;
  }
  // True on the step opened under the task's own type, whose sub-page goes by the store's task
  // name. If that name is empty or can't be converted, the task type itself names the sub-page, as
  // it does for steps with other types.
  if (m_pProfile != nullptr && m_pProfile->Type.Equals(m_strTaskType.c_str()) && m_pConfiguratorStore != nullptr) {
    cWString display;
    m_pConfiguratorStore->GetTaskDisplayName(display);
    std::string taskName;
    if (display.ToUtf8String(taskName) >= 0 && !taskName.empty()) {
      ShowSubPage(taskName.c_str());
      return;
    }
  }
  ShowSubPage(m_strTaskType.c_str());
}

void CWizardPage::OnItemChanged(CItemBase* item) {
  // An edit voids the earlier check, so the next OnOk runs CheckStep again. The connection's own
  // validated state is dropped as well, but only while the remote services settings are loaded.
  m_bValidated = false;
  if (auto* const connection = SubSink<plugin::IQuorConnectionState>("quorConnection");
      connection != nullptr && RemoteSettings() != nullptr) {
    connection->ClearValidated();
  }
  CTaskSettingsBase::OnItemChanged(item);
}

// An item that already has a sink isn't given one of these trees. They take m_pProfile as it is at
// this moment, so the settings must be loaded before the dialog's items are created.
void CWizardPage::CreateSink(CItemBase* item, void* context) {
  if (item != nullptr && item->m_pSink == nullptr) {
    CItemSink* sink = nullptr;
    if (plugin::ItemIsNamed(*item, "ProtectionTree")) {
      sink = new CPolicyTreeDlg(m_pProfile, "QW.PolicyProtectionTree");
    } else if (plugin::ItemIsNamed(*item, "ControlTree")) {
      sink = new CPolicyTreeDlg(m_pProfile, "QW.PolicyControlTree");
    } else if (plugin::ItemIsNamed(*item, "QwTrustedZone")) {
      sink = new CQWPolicyTrustedZoneDlg(m_pProfile);
    }
    if (sink != nullptr) {
      item->SetSink(sink, true);
      return;
    }
  }
  CTaskSettingsBase::CreateSink(item, context);
}

// The page name decides the check. A step whose sub-sink is absent or of another class passes, as
// does a page with no check of its own.
bool CWizardPage::CheckStep() {
  const std::string& page = m_strPageName;
  if (page == "Password") {
    auto* const step = SubSink<CPasswdProtectionPage>("policypasswd");
    return step == nullptr || step->CheckAndStore();
  }
  if (page == "Prepare") {
    auto* const step = SubSink<CImportCfgPage>("importcfg");
    return step == nullptr || step->Import();
  }
  // Maps the page to the item holding its tree: "Control" gives "ControlTree", whose sink's OnOk
  // then decides. Other pages give null and go on to the connection test.
  const char* const sub = page == "Protection"    ? "ProtectionTree"
                          : page == "Control"     ? "ControlTree"
                          : page == "TrustedZone" ? "QwTrustedZone"
                                                  : nullptr;
  if (sub != nullptr) {
    auto* const step = SubSink<CDialogSink>(sub);
    return step == nullptr || step->OnOk();
  }
  // Evaluated left to right, so a refused connection keeps the server and tag checks from running
  // and showing further messages.
  if (page == "RNHConnection") return CheckConnection() && CheckProtectionServers() && CheckTags();
  return true;
}

bool CWizardPage::OnOk() {
  // Accepting a step twice without an edit in between doesn't repeat its work, such as importing
  // the file again.
  if (m_bValidated) return true;
  if (!CheckStep()) return false;
  m_bValidated = true;
  return true;
}

bool CWizardPage::OnApply() {
  // Only the last step stores: with m_nCount 4, steps 0 to 2 return true here and their edits wait
  // in the shared tree until step 3 applies.
  if (m_nIndex != m_nCount - 1) return true;
  return CTaskSettingsBase::OnApply();
}

// ---- the installation package page --------------------------------------------------------------

bool NormalizeProductLocation(cWString& path) {
  // An empty location is valid and stays empty. Otherwise one trailing backslash is removed from
  // the caller's path too, even if the rest is then refused: "D:\Ndp\" becomes "D:\Ndp".
  if (path.IsEmpty()) return true;
  std::u16string text(View(path));
  if (text.back() == u'\\') {
    text.pop_back();
    path = cWString(text.c_str());
  }
  if (text.empty()) return true;
  // The stored expression's language without its nested repetition, which backtracks
  // exponentially on a long refused path.
  static const tgbgui::CRegex kLocation(u"^[A-Z]:\\\\[^?*<>:\"|]*$", tgbgui::CRegex::kCaseless);
  // Needs a drive letter of either case, a colon and a backslash, with none of the listed
  // characters after them: "d:\Ndp" passes, "Ndp\bin" and "D:\a?b" don't.
  return kLocation.FullMatch(text);
}

CInstallPrepareDlg::CInstallPrepareDlg() noexcept { m_strSection = "QW_GroupSettingsItem"; }

CInstallPrepareDlg::~CInstallPrepareDlg() = default;

bool CInstallPrepareDlg::OnLoadSettings(const char* taskType, QNPlugin::IQNInterfaceSet* interfaces) {
  // Attached once; a later load keeps the package the helper already has.
  if (m_Helper.Package() == nullptr && interfaces != nullptr) {
    try {
      m_Helper.Attach(interfaces);
    } catch (QNERR::Error* error) {
      // The error is thrown as a raw interface pointer. Adopting it takes over its reference,
      // which is released at the end of the block; the same is done in the other handlers.
      const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
    }
  }
  if (!SameName(taskType, kNewPackageTask)) {
    bool loaded = false;
    try {
      loaded = m_Helper.LoadFromPackage(m_Package);
    } catch (QNERR::Error* error) {
      const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
    }
    // Remembered so that OnApply can tell whether the administrator picked another configuration
    // file.
    m_strLoadedCfgFile = m_Package.CfgFile.ToStdString();
    return loaded;
  }
  m_strSection = "WizardPagesQW";
  // A new package has nothing to load, so it starts from the default component sets. With the
  // remembered file name cleared, any file chosen later counts as a change.
  m_Package = cGuiInstallPackage(plugin::kDefaultWorkstationComponents, plugin::kDefaultServerComponents);
  m_strLoadedCfgFile.clear();
  return true;
}

void CInstallPrepareDlg::OnInited() {
  CPageBase::OnInited();
  if (m_strTaskType == kNewPackageTask) ShowSubPage(m_strPageName.c_str(), kNewPackageTask);
}

void CInstallPrepareDlg::CreateSink(CItemBase* item, void* context) {
  if (item != nullptr && item->m_pSink == nullptr && item->m_strItemId == "NdpInstall") {
    // The view works on m_Package itself, the record OnApply saves, so no copying back is needed.
    item->SetSink(new CDialogBindingViewT<cSerializable>(&m_Package), true);
    return;
  }
  CPageBase::CreateSink(item, context);
}

bool CInstallPrepareDlg::OnApply() {
  if (!NormalizeProductLocation(m_Package.Location)) {
    ShowGuiMessageBox(m_pItem, "InvalidProductLocationPath", nullptr, kStyleInformation);
    return false;
  }
  // Set before saving, as SaveToPackage runs with the choice made here. A package loaded with
  // "a.cfg" and still showing it gives false; "b.cfg" gives true.
  m_Helper.SetConfigurationFileChosen(View(m_Package.CfgFile) != m_strLoadedCfgFile);
  try {
    return m_Helper.SaveToPackage(m_Package);
  } catch (QNERR::Error* error) {
    const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
    return false;
  }
}

// ---- the installation-modify sub-page -----------------------------------------------------------

CInstallModifyPage::CInstallModifyPage(CProfile* profile)
    : m_Package(plugin::kDefaultWorkstationComponents, plugin::kDefaultServerComponents),
      m_pSettings(SettingsOf<cModifyInstallationTaskSettings>(profile)) {
  // Without settings of the right class the page still opens, showing the default components, and
  // OnOk then has nothing to store.
  if (m_pSettings == nullptr) return;
  m_nRemoveIncompatible = m_pSettings->RemoveIncompApp;
  // The stored sets are taken only as a pair: if either is 0, both keep their defaults, so 0x5 and
  // 0 show the default workstation set rather than 0x5.
  if (m_pSettings->WorkstationComponentFlags != 0 && m_pSettings->ServerComponentFlags != 0) {
    m_Package.WorkstationComponentFlags = m_pSettings->WorkstationComponentFlags;
    m_Package.ServerComponentFlags = m_pSettings->ServerComponentFlags;
  }
}

// The fields are bound to the page's copies, not to the task's settings, so edits reach the
// settings only through OnOk.
void* CInstallModifyPage::GetBinding(const char* name, tDWORD, tDWORD) {
  CRootItem* const root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
  if (root == nullptr || name == nullptr) return nullptr;
  if (SameName(name, "WorkstationComponentFlags")) return root->CreateBinding(&m_Package.WorkstationComponentFlags, quindle::kTypeUInt32, 0);
  if (SameName(name, "ServerComponentFlags")) return root->CreateBinding(&m_Package.ServerComponentFlags, quindle::kTypeUInt32, 0);
  if (SameName(name, "RemoveIncompatible")) return root->CreateBinding(&m_nRemoveIncompatible, quindle::kTypeBool32, 0);
  return nullptr;
}

bool CInstallModifyPage::OnOk() {
  if (m_pSettings != nullptr) {
    m_pSettings->RemoveIncompApp = m_nRemoveIncompatible;
    m_pSettings->WorkstationComponentFlags = m_Package.WorkstationComponentFlags;
    m_pSettings->ServerComponentFlags = m_Package.ServerComponentFlags;
  }
  return true;
}

// ---- page selection ------------------------------------------------------------------------------

namespace plugin {

// These three fit PageSinkCreator. CheckStep looks for the import and password sinks by class, so
// a creator giving another class would let its step pass unchecked.
CItemSink* CreateImportCfgPage(CProfileAdm* profile) { return new CImportCfgPage(profile); }
CItemSink* CreatePasswdProtectionPage(CProfileAdm* profile) { return new CPasswdProtectionPage(profile); }
CItemSink* CreateInstallModifyPage(CProfileAdm* profile) { return new CInstallModifyPage(profile); }

CPageBase* CreateSettingsPage(std::int32_t cfgType, std::int32_t pageType, const char* taskType) {
  // Without a task type no page can be chosen, and the caller gets null.
  if (taskType == nullptr || *taskType == '\0') return nullptr;
  const std::string type(taskType);
  const bool policyKind = cfgType == kStorageGroupPolicy || cfgType == kStorageLocalSettings ||
                          cfgType == kStoragePolicyDefaults;
  // The order of the tests matters from here on. Policy pages of kind 0 are settled first,
  // whatever the type, so even "InstallPrepare" gives a policy page here.
  if (pageType == 0 && policyKind) {
    if (IsOneOf(type, {"RNHConnection", "RNHConnectionQUOR"})) return new plugin::ConsoleObject<QuorPolicySettingsPage>();
    if (type == "RNHConnectionEncryption") return new plugin::ConsoleObject<EncryptionPolicySettingsPage>();
    return new plugin::ConsoleObject<CPolicySettingsPage>();
  }
  // Tested before the wizard case: "InstallPackage_WZ" with page kind 1 under group policy would
  // otherwise become a CWizardPage.
  if (IsOneOf(type, {"InstallPrepare", kNewPackageTask})) return new plugin::ConsoleObject<CInstallPrepareDlg>();
  // Policy defaults are not among the wizard's kinds. With page kind 1 and a configuration kind
  // other than these two, "ods" gives a wizard page, while a type outside the list falls through
  // to the plain task page.
  if (pageType == 1 && (cfgType == kStorageGroupPolicy || cfgType == kStorageLocalSettings ||
                        IsOneOf(type, {"ods", "Scan_Objects_Scope", "inventory"}))) {
    return new plugin::ConsoleObject<CWizardPage>();
  }
  return new plugin::ConsoleObject<CTaskSettingsPage>();
}

}  // namespace plugin
