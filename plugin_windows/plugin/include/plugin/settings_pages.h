// The console's property pages: the page object the console holds (its page interface) that is at
// the same time the scripted dialog's sink, the base of every settings and wizard page, and the
// notifier through which a page's parts tell the console about changes.
#pragma once

#include <plugin/qn_base_impl.h>
#include <plugin/quindle_dependent.h>

#include <QNPlugin/console.h>
#include <tgbgui/dialog_sink.h>

#include <component/uvo/rtl/iface_ptr.h>

#include <pal/windows.h>

#include <cstdint>
#include <string>
#include <string_view>

// The registered window messages of the pages.
inline constexpr char kPageModifiedMessage[] = "RWM_QNQWCON_PPN_PAGE_MODIFIED";
inline constexpr char kSetWizardButtonsMessage[] = "RWM_PPN_PAGE_SET_WIZBUTTON";
// The error id the console learns that applying failed by.
inline constexpr std::int32_t kPageApplyFailed = 1192;

// Tells the console that settings it asked to store were not stored: the library's error
// kPageApplyFailed of "QNSTD", raised from the console interface's source unit at `line`.
[[noreturn]] void RaiseNotStored(std::int32_t line);

// Whether a configuration type (a StorageKind) is a policy's: group policy (0) or policy defaults (13).
inline constexpr bool IsPolicyConfiguration(std::int32_t cfgType) noexcept { return cfgType == 0 || cfgType == 13; }

// Whether a policy property page of that name has a dialog of its own for policies (its section
// ends in "_Policy").
bool HasPolicyDialog(std::string_view pageName);

// Sends a window message registered by name (registered at each send) to the window, synchronously.
void SendRegisteredMessage(HWND window, const char* name, WPARAM wParam);

// The console's page over a dialog sink: the console's calls answered by the sink. Counted through
// the library's interlocked operations, from 1 (the configurator's).
template <class TSink>
class CPageConfigurator : public QNSTD::QNBaseImpl<QNPlugin::IQNConfiguratorPage, 1>, public TSink {
 public:
  void Reserved3(std::uint32_t) override {}
  HWND GetPageWindow() override { return m_hPageWindow; }
  std::int32_t Reserved5() override { return 0; }
  // A refusing sink throws the library's error 1192 to the console; the page keeps its state.
  void Apply() override;
  bool CanLeave() override { return this->OnOk(); }
  void Reserved8() override {}
  bool Reserved9() override { return true; }
  void OnSetActive() override {}
  bool OnKillActive() override { return true; }
  void Reserved12() override {}
  // Configuration type, page type, task type, page name, the console's interfaces enumerator and
  // the console window.
  virtual bool CreatePage(std::int32_t cfgType, std::int32_t pageType, const char* taskType, const char* pageName,
                          QNPlugin::IQNInterfaceSet* interfaces, HWND consoleWindow) = 0;

  // The sink's change notification: the console learns that the page's settings changed.
  void OnItemChanged(CItemBase* item) override;

 protected:
  CPageConfigurator() = default;
  ~CPageConfigurator() override = default;

  HWND m_hConsoleWindow = nullptr;  // target of the messages, parent of message boxes
  HWND m_hPageWindow = nullptr;     // the page item's window while the page is active
};

extern template class CPageConfigurator<CDialogSink>;

// The base of the settings and wizard pages: the dialog of the page's section, the variables it
// offers the scripts, activation and the wizard's buttons.
// A page the console keeps past the unload has lost its item and root with the GUI: it then fails
// to apply (1192) and may always be left.
class CPageBase : public CPageConfigurator<CDialogSink>, private CQuindleDependent {
 public:
  CPageBase() = default;
  // Removes the page's item. Never throws: a failure is traced.
  ~CPageBase() override;

  void Apply() override;
  bool CanLeave() override;

  void OnSetActive() override;
  bool OnKillActive() override;
  bool CreatePage(std::int32_t cfgType, std::int32_t pageType, const char* taskType, const char* pageName,
                  QNPlugin::IQNInterfaceSet* interfaces, HWND consoleWindow) override;
  // The settings pages load their profile tree here; the base has nothing to load.
  virtual bool OnLoadSettings(const char* taskType, QNPlugin::IQNInterfaceSet* interfaces);
  virtual bool HandlesTaskType(const char* taskType);

  // "IsPolicyPage", "EnableNextButton" and "PageIsReadOnly" as booleans (binding type 6).
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnItemChanged(CItemBase* item) override;
  HWND GetParentWindow() const noexcept { return m_hConsoleWindow; }

  // Shows the page item's child `alternative` (or `name` without one); a wizard page loads it from
  // "QW_SettingsPage_<name>" first when there is none. False when nothing was shown.
  bool ShowSubPage(const char* name, const char* alternative = nullptr);

  // The configurator that made the page, with a reference the page holds while it lives: the page
  // works on the configurator's stores, and the console may release the configurator first.
  void KeepConfigurator(QNSTD::QNBase* configurator) noexcept {
    m_pConfigurator = uvo::iface_ptr_t<QNSTD::QNBase>(configurator);
  }

 protected:
  bool CreateDialogItem();
  void SendWizardButtons();

  // Declared first: it goes after everything else of the page.
  uvo::iface_ptr_t<QNSTD::QNBase> m_pConfigurator;
  std::int32_t m_nCfgType = 0;   // a StorageKind: 0 group policy, 1 local, 2 task, 13 policy defaults
  std::int32_t m_nPageType = 0;  // 0 property page, 1 wizard page
  std::string m_strTaskType;
  std::string m_strPageName;
  CRootItem* m_pGuiRoot = nullptr;  // the thread's GUI root, taken at creation
  std::int32_t m_bReadOnly = 0;
  std::int32_t m_bPolicyPage = 0;
  std::int32_t m_bNextEnabled = 1;

 private:
  // The item and the thread's root forgotten (the GUI is down): nothing of the page reaches them.
  void ReleaseQuindleObjects() noexcept override;

  bool m_bUnloaded = false;
};

// Tells the console that the page holding it changed (the page-modified message).
class CTaskSettingsNotifier {
 public:
  explicit CTaskSettingsNotifier(const HWND& consoleWindow) noexcept : m_consoleWindow(consoleWindow) {}
  virtual ~CTaskSettingsNotifier() = default;
  virtual void NotifyModified();

 private:
  const HWND& m_consoleWindow;
};
