/*
 * Runs the settings pages that the console shows: builds a page's dialog from a named section,
 * passes the console's page events on to it and reports edits back by registered window messages.
 * CreatePage comes first, as it stores the page's type, names and console window that the later
 * calls use, and it stops at the first step that fails. The dialog reads and writes a few page
 * flags through bindings, and the wizard buttons follow one of them. Once ReleaseQuindleObjects
 * has run, the page object may live on, but it refuses to apply and no longer touches its dialog.
 */
#include <plugin/settings_pages.h>

#include <gui_runtime/root_trace.h>
#include <plugin/gui_roots.h>

#include <mostrel/qnerr.h>

#include <ornwick/items.h>
#include <quindle/type_ids.h>

#include <array>
#include <cstring>
#include <exception>
#include <string_view>

namespace {

// The console's file name for errors of the page interface.
constexpr char kPageInterfaceSource[] = "plugin_windows/plugin/csifacesimpl";

// Mode flags of the GUI root that pages set: 1 and 2 always, 4 for policy pages (policy mode).
constexpr tDWORD kRootModePages = 0x1 | 0x2;
constexpr tDWORD kRootModePolicy = 0x4;

constexpr WPARAM kWizardNextEnabled = 3;
constexpr WPARAM kWizardNextDisabled = 1;

}  // namespace

// The match is exact and case-sensitive. CreateDialogItem uses it to decide whether a policy page
// gets its own "_Policy" section.
bool HasPolicyDialog(std::string_view pageName) {
  static constexpr std::array<std::string_view, 6> kNames = {"Protection", "EntAppControl", "DeviceControl",
                                                             "Firewall",   "SW2",           "RemovableDrives"};
  for (std::string_view name : kNames) {
    if (name == pageName) return true;
  }
  return false;
}

// Apply returns nothing, so a refusal can reach the console only as this error; the line tells
// which caller raised it.
void RaiseNotStored(std::int32_t line) {
  QNERR_throwError("QNSTD", kPageApplyFailed, kPageInterfaceSource, line);
}

void SendRegisteredMessage(HWND window, const char* name, WPARAM wParam) {
  // Registering the same string gives the same message number in every process of the session, so
  // the name is all that both sides have to share. SendMessage returns only after the window has
  // handled the message.
  SendMessageA(window, RegisterWindowMessageA(name), wParam, 0);
}

template <class TSink>
void CPageConfigurator<TSink>::Apply() {
  if (!this->OnApply()) RaiseNotStored(__LINE__);
}

template <class TSink>
void CPageConfigurator<TSink>::OnItemChanged(CItemBase*) {
  SendRegisteredMessage(m_hConsoleWindow, kPageModifiedMessage, 0);
}

// The member bodies above are visible only here, so this instantiation is what other translation
// units link against for CDialogSink.
template class CPageConfigurator<CDialogSink>;

// A failure while the page goes must not end the console: it is traced.
CPageBase::~CPageBase() {
  Unlist();
  try {
    // After ReleaseQuindleObjects the pointer is null and nothing is destroyed here.
    if (CItemBase* const item = m_pItem) item->Destroy();
  } catch (const std::exception& error) {
    RootTrace(nullptr, 300, "ADM\tCPageBase::~CPageBase. Exception: %s", error.what());
  } catch (...) {
    RootTrace(nullptr, 300, "ADM\tCPageBase::~CPageBase. Unknown exception");
  }
  // The thread's root stays with the GUI stub, which destroys it.
  m_pGuiRoot = nullptr;
}

void CPageBase::Apply() {
  // Saving may ask the user in a modal run (why a task stops), in which the console may release the
  // page or deinitialise the plug-in: the page stays until the apply is over, the older framework
  // until the console's outermost call is (the page's operations are the console's entries).
  if (m_bUnloaded) RaiseNotStored(__LINE__);
  const uvo::iface_ptr_t<QNPlugin::IQNConfiguratorPage> self(this);
  CPageConfigurator<CDialogSink>::Apply();
}

bool CPageBase::CanLeave() {
  // An unloaded page has no dialog left to ask, so it never holds the user back.
  return m_bUnloaded || CPageConfigurator<CDialogSink>::CanLeave();
}

void CPageBase::ReleaseQuindleObjects() noexcept {
  // Nothing is destroyed here, the pointers are only dropped. The flag makes Apply fail and
  // CanLeave succeed, while the null pointers make GetBinding, ShowSubPage and the destructor pass
  // over their work.
  m_bUnloaded = true;
  m_pItem = nullptr;
  m_pGuiRoot = nullptr;
}

bool CPageBase::CreatePage(std::int32_t cfgType, std::int32_t pageType, const char* taskType, const char* pageName,
                           QNPlugin::IQNInterfaceSet* interfaces, HWND consoleWindow) {
  const char* const task = taskType != nullptr ? taskType : "";
  RootTrace(nullptr, 400, "ADM\tCPageBase::CreatePage. creating page: task type %s, cfg type %d, page type %d", task,
            cfgType, pageType);
  if (m_pGuiRoot == nullptr) {
    m_pGuiRoot = GetGuiRoot();
    if (m_pGuiRoot == nullptr) {
      RootTrace(nullptr, 300, "ADM\tCPageBase::CreatePage. Failed to get gui root object");
      return false;
    }
  }
  // The fields are filled before OnLoadSettings so that an override can rely on them. The root's
  // mode flags are set after it, so a page whose settings do not load leaves them alone, and
  // before the dialog is loaded.
  m_hConsoleWindow = consoleWindow;
  m_nCfgType = cfgType;
  m_nPageType = pageType;
  m_strPageName = pageName != nullptr ? pageName : "";
  m_strTaskType = task;
  m_bPolicyPage = IsPolicyConfiguration(cfgType) ? 1 : 0;
  if (!OnLoadSettings(task, interfaces)) return false;
  m_pGuiRoot->m_nFlags |= kRootModePages | (m_bPolicyPage != 0 ? kRootModePolicy : 0);
  return CreateDialogItem();
}

// The default has nothing to load; true lets CreatePage go on.
bool CPageBase::OnLoadSettings(const char*, QNPlugin::IQNInterfaceSet*) { return true; }

bool CPageBase::HandlesTaskType(const char*) { return false; }

bool CPageBase::CreateDialogItem() {
  if (m_pItem != nullptr) return true;
  std::string section = m_strSection;
  std::string itemName;
  // With m_strSection "S", page "Firewall" and a policy configuration, page type 0 loads item
  // "Firewall" from section "S_Firewall_Policy". Any other page type loads item "S_Firewall" from
  // section "S" itself.
  if (m_nPageType == 0) {
    section += "_" + m_strPageName;
    if (IsPolicyConfiguration(m_nCfgType) && HasPolicyDialog(m_strPageName)) section += "_Policy";
    itemName = m_strPageName;
  } else {
    itemName = m_strSection + "_" + m_strPageName;
  }
  CItemBase* item = nullptr;
  const bool loaded = m_pGuiRoot->LoadItem(this, &item, section.c_str(), itemName.c_str(), 0, 0, 0, 0);
  // m_pItem is not assigned in this method: the load gets this page as its first argument, and the
  // page counts as created only if m_pItem is set by the time the load returns.
  if (m_pItem != nullptr) m_hPageWindow = static_cast<HWND>(m_pItem->GetItemWindowHandle());
  return loaded && m_pItem != nullptr;
}

void* CPageBase::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr || m_pGuiRoot == nullptr) return nullptr;
  std::int32_t* field = nullptr;
  if (std::strcmp(name, "IsPolicyPage") == 0) {
    field = &m_bPolicyPage;
  } else if (std::strcmp(name, "EnableNextButton") == 0) {
    field = &m_bNextEnabled;
  } else if (std::strcmp(name, "PageIsReadOnly") == 0) {
    field = &m_bReadOnly;
  } else {
    return nullptr;
  }
  // The binding holds the address of the member itself, so a bound field must stay a 32-bit
  // integer to match the type id.
  return m_pGuiRoot->CreateBinding(field, quindle::kTypeBool32, 0);
}

void CPageBase::SendWizardButtons() {
  SendRegisteredMessage(m_hConsoleWindow, kSetWizardButtonsMessage,
                        m_bNextEnabled != 0 ? kWizardNextEnabled : kWizardNextDisabled);
}

void CPageBase::OnSetActive() {
  if (m_pItem != nullptr) {
    // OnKillActive cleared the window handle, so it is fetched again each time the page is shown.
    m_hPageWindow = static_cast<HWND>(m_pItem->GetItemWindowHandle());
    m_pItem->ShowItem();
  }
  SendWizardButtons();
}

bool CPageBase::OnKillActive() {
  m_hPageWindow = nullptr;
  if (m_pItem != nullptr) m_pItem->HideItem();
  return true;
}

void CPageBase::OnItemChanged(CItemBase* item) {
  // The edit may have changed m_bNextEnabled through its binding, so the buttons are brought up to
  // date before the console hears of the change.
  SendWizardButtons();
  CPageConfigurator<CDialogSink>::OnItemChanged(item);
}

bool CPageBase::ShowSubPage(const char* name, const char* alternative) {
  if (m_pItem == nullptr || name == nullptr) return false;
  // A non-empty alternative replaces the name for the lookup and for the loaded child, but the
  // section is still built from name. With name "A", alternative "B" and configuration type 0, the
  // item sought is "B", and if it is absent it is loaded from "QW_SettingsPage_A_Policy". Only
  // page type 1 loads missing sub-pages.
  const char* const wanted = alternative != nullptr && *alternative != 0 ? alternative : name;
  CItemBase* subPage = m_pItem->FindByPath(wanted, 0, true);
  if (subPage == nullptr) {
    if (m_nPageType != 1) return false;
    std::string section = std::string("QW_SettingsPage_") + name;
    if (m_nCfgType == 0 || m_nCfgType == 1) section += "_Policy";
    subPage = m_pItem->LoadChildItem(section.c_str(), wanted, 0);
    if (subPage == nullptr) return false;
  }
  subPage->ShowItem();
  return true;
}

void CTaskSettingsNotifier::NotifyModified() { SendRegisteredMessage(m_consoleWindow, kPageModifiedMessage, 0); }
