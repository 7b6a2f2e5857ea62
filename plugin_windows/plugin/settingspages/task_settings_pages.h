// The settings pages of policies, of hosts' local settings and of tasks: each loads one profile
// tree from the console's storage, hosts the sub-sinks its dialog asks for, decides whether the
// administrator's role makes it read-only, checks the settings before they are applied and stores
// them.
#pragma once

#include <plugin/profile_adm.h>
#include <plugin/settings_pages.h>

#include <ornwick/window_messages.h>

#include <settingsdlgs/quor_connection_state.h>

#include <product/common/task_type_settings.h>

#include <array>
#include <cstddef>

#include <ornwick/items.h>
#include <tgbgui/find_child_item.h>

class CItemSink;

namespace plugin {

// What the policy pages need of the application-control rules' sink ("vector.AppControlRules"),
// which implements it.
class IAppControlRulesState {
 public:
  virtual ~IAppControlRulesState() = default;
  virtual bool IsAppControlEnabled() const = 0;
  virtual bool IsSecondModeSet() const = 0;
  virtual std::size_t RuleCount() const = 0;
  // The first state field of rule `index`.
  virtual tDWORD RuleState(std::size_t index) const = 0;
};

// The sub-sinks a page creates for its dialog's items ("settingsview", "importcfg", "policypasswd",
// "InstallModify"), by item name, each given the page's profile; null removes one. A name without
// a creator gets no sink; "settingsview" starts with a task profile view over the profile.
// Answers the creator replaced.
using PageSinkCreator = CItemSink* (*)(CProfileAdm* profile);
PageSinkCreator SetPageSinkCreator(const char* name, PageSinkCreator creator) noexcept;

// Whether a field of the "IntegrityMonitor" settings is read-only for the administrator's role; the
// store's own answer (`CProfileAdm::HasIntegrityMonitorReadOnlyField`) unless a test installs
// another (null puts the store's back). Answers the check replaced.
using IntegrityMonitorReadOnlyCheck = bool (*)(CProfileAdm& store, const char16_t* fieldPath);
IntegrityMonitorReadOnlyCheck SetIntegrityMonitorReadOnlyCheck(IntegrityMonitorReadOnlyCheck check) noexcept;

// Whether the item's identifier, alternative name or type is the name.
bool ItemIsNamed(const CItemBase& item, const char* name);

}  // namespace plugin


class CTaskSettingsBase : public CPageBase {
 public:
  CTaskSettingsBase() noexcept;
  ~CTaskSettingsBase() override = default;

  bool OnLoadSettings(const char* taskType, QNPlugin::IQNInterfaceSet* interfaces) override;
  bool HandlesTaskType(const char* taskType) override;
  // The product profile's store for a task type (its task-type name, else the first profile of
  // that type); null when there is none.
  static CProfileAdm* FindTaskProfile(const char* taskType);
  // The page-level question before the sub-pages are checked: the empty network list.
  virtual bool ConfirmApply();

  void CreateSink(CItemBase* item, void* context) override;
  void OnEvent(tDWORD eventId, void* data) override;
  bool OnOk() override;
  bool OnApply() override;

  // The configurator's own store: the page's first profile and the source of the task name. The
  // configurator's pages share it, loaded once.
  void SetConfiguratorStore(CProfileAdmHolder* store) noexcept {
    m_pConfiguratorStore = store;
    m_pSharedStore = store;
    m_pProfile = store;
  }
  CProfileAdm* Profile() const noexcept { return m_pProfile; }
  const cWString& HostId() const noexcept { return m_HostId; }
  bool IsReadOnly() const noexcept { return m_bReadOnly != 0; }
  bool IsLockedByRole() const noexcept { return m_bLockedByRole; }

 protected:
  void HandleRbAcTask(QNPlugin::IQNInterfaceSet* interfaces, const char* taskType);
  // The sink of the first item of that name below the page's item, as the interface; null when
  // there is none or it is of another kind.
  template <class T>
  T* SubSink(const char* name) const {
    CItemBase* const item = FindChildItem(m_pItem, name);
    return item != nullptr ? dynamic_cast<T*>(item->m_pSink) : nullptr;
  }
  // A refused check: the message with its caption (texts that outlive the call) and the error
  // icon; false.
  bool Refuse(const char* key, const char* caption) const;
  // The error of a failed store; false.
  bool ShowStoreError(tERROR code) const;
  // The integration-server checks (policy pages and the wizard's connection step); true when they
  // pass.
  bool CheckConnection();
  bool CheckEncryption();
  bool CheckProtectionServers();
  bool CheckTags();
  // The remote services provider's settings when its profile is loaded; null otherwise.
  product::QuindleRemoteServicesProviderSettings* RemoteSettings() const;

  CProfileAdm* m_pProfile = nullptr;
  CProfileAdm* m_pConfiguratorStore = nullptr;
  CProfileAdmHolder* m_pSharedStore = nullptr;
  // Held while the page shows a shared store's tree, so that no other page reads it anew.
  CProfileAdmHolder::Lease m_StoreLease;
  cWString m_HostId;
  bool m_bLockedByRole = false;
  bool m_bNetlistConfirmed = false;
  CProfileAdm m_OwnStore;
};

// The page of task configurations.
class CTaskSettingsPage : public CTaskSettingsBase, public CTaskSettingsNotifier {
 public:
  CTaskSettingsPage() noexcept;
  void OnInited() override;
};

// The three policy stores a configurator keeps: group policy, local settings, policy defaults.
using PolicyStores = std::array<CProfileAdmHolder*, 3>;

class CPolicySettingsPageBase : public CTaskSettingsBase {
 public:
  bool CreatePage(std::int32_t cfgType, std::int32_t pageType, const char* taskType, const char* pageName,
                  QNPlugin::IQNInterfaceSet* interfaces, HWND consoleWindow) override;
  bool OnLoadSettings(const char* taskType, QNPlugin::IQNInterfaceSet* interfaces) override;
  bool OnApply() override;
  void SetPolicyStores(const PolicyStores* stores) noexcept { m_pPolicyStores = stores; }

 protected:
  CProfileAdmHolder* PolicyStore(std::size_t index) const noexcept {
    return m_pPolicyStores != nullptr ? (*m_pPolicyStores)[index] : nullptr;
  }
  const PolicyStores* m_pPolicyStores = nullptr;
};

class CPolicySettingsPage : public CPolicySettingsPageBase {
 public:
  bool OnApply() override;

 private:
  bool CheckPasswordProtection();
  bool CheckAppControlRules();
};

class QuorValidationPolicySettingsPage : public CPolicySettingsPageBase {
 public:
  void OnItemChanged(CItemBase* item) override;
};

class QuorPolicySettingsPage : public QuorValidationPolicySettingsPage {
 public:
  bool OnApply() override;
};

class EncryptionPolicySettingsPage : public QuorValidationPolicySettingsPage {
 public:
  bool OnApply() override;
};
