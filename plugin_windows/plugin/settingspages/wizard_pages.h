// The wizards' pages (a new policy, task or installation package): each step is checked before
// the user may go on and only the last one stores; the password step with the hashing of the
// settings password, the import of a configuration file into a new policy, the installation
// package's product location and the choice of the page class for a page-table entry.
#pragma once

#include "task_settings_pages.h"

#include <plugin/admin_dialog_records.h>
#include <plugin/console_structures.h>
#include <plugin/installpackagehelper.h>

#include <product/common/service_task_settings.h>

#include <taskview/task_profile_view.h>

#include <cstdint>

// A configuration file of another settings version.
using quindle::kErrWrongSettingsVersion;
// A configuration file whose stored root profile is not "Product".
using quindle::kErrNotSupported;

class CWizardPage : public CTaskSettingsBase {
 public:
  CWizardPage() noexcept;

  // The page's place in the wizard's page table (from the configurator).
  void SetPagePosition(std::int32_t index, std::int32_t count) noexcept {
    m_nIndex = index;
    m_nCount = count;
  }
  bool IsValidated() const noexcept { return m_bValidated; }

  bool OnLoadSettings(const char* taskType, QNPlugin::IQNInterfaceSet* interfaces) override;
  void OnInited() override;
  void OnItemChanged(CItemBase* item) override;
  void CreateSink(CItemBase* item, void* context) override;
  // The step's check, run once until the next change.
  bool OnOk() override;
  // Only the last page stores.
  bool OnApply() override;

 private:
  bool CheckStep();

  std::int32_t m_nIndex = 0;
  std::int32_t m_nCount = 1;
  bool m_bValidated = false;
};

// The password step's sub-page ("policypasswd").
class CPasswdProtectionPage : public CTaskProfileView {
 public:
  explicit CPasswdProtectionPage(CProfile* profile);

  void OnInited() override;
  bool SelectProfile(const char16_t* name) override;
  // The step's check; the user name, and a changed password as a new salt and hash, go into the
  // protection. A hashing failure is thrown.
  bool CheckAndStore();

  cGuiPswrdProtection& Record() noexcept { return m_Record; }

 private:
  cGuiPswrdProtection m_Record;
};

// The configuration import's sub-page ("importcfg").
class CImportCfgPage : public CTaskProfileView {
 public:
  explicit CImportCfgPage(CProfile* profile);

  // "PathCfg" (an older-framework string, type 56).
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // Imports the chosen file into the page's profile tree; an empty path passes. A failure is shown
  // and answers false.
  bool Import();

  cWString& Path() noexcept { return m_Path; }

 private:
  cWString m_Path;
};

// Imports a configuration file into the profile tree: the "Product" profile stored in it (at
// "Product\settings", whose "SettingsVersion" must be "5.2") and its flagged children give their
// configuration and settings to the profiles of the same names; the password protection stays the
// product's. 0x90022004 for another version, 0x80000042 for another root profile, the storage's
// code for a file it cannot read.
tERROR ImportConfigurationFile(const cWString& path, CProfile& tree);

// The installation package page.
class CInstallPrepareDlg : public CPageBase {
 public:
  CInstallPrepareDlg() noexcept;
  ~CInstallPrepareDlg() override;

  bool OnLoadSettings(const char* taskType, QNPlugin::IQNInterfaceSet* interfaces) override;
  void OnInited() override;
  void CreateSink(CItemBase* item, void* context) override;
  bool OnOk() override { return OnApply(); }
  bool OnApply() override;

  cGuiInstallPackage& Package() noexcept { return m_Package; }
  CInstallPackageHelper& Helper() noexcept { return m_Helper; }

 private:
  cGuiInstallPackage m_Package;
  CInstallPackageHelper m_Helper;
  // The configuration file's path as loaded: only a path the page set afterwards is read.
  std::u16string m_strLoadedCfgFile;
};

// The installation-modify sub-page ("InstallModify") over the task's settings.
class CInstallModifyPage : public CDialogSink {
 public:
  explicit CInstallModifyPage(CProfile* profile);

  // "WorkstationComponentFlags", "ServerComponentFlags" (type 4) and "RemoveIncompatible" (6).
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // Writes the choice back into the task's settings.
  bool OnOk() override;

  cGuiInstallPackage& Package() noexcept { return m_Package; }
  tDWORD m_nRemoveIncompatible = 1;

 private:
  cGuiInstallPackage m_Package;
  cModifyInstallationTaskSettings* m_pSettings = nullptr;
};

// A product location without its last "\", checked: a drive, ":\" and no ? * < > : " |, letters
// of any case. False, the path already shortened, when it is refused; an empty path passes.
bool NormalizeProductLocation(cWString& path);

namespace plugin {

// The seam of the application-control custom categories' update after an import
// (`plugin::UpdateCustomCategories` unless replaced; null: no update). quindle::kErrInvalidArgument from it is
// no failure.
using CustomCategoriesUpdater = tERROR (*)(CProfile& tree);
void SetCustomCategoriesUpdater(CustomCategoriesUpdater updater) noexcept;

// The creators of the sub-sinks "importcfg", "policypasswd" and "InstallModify".
CItemSink* CreateImportCfgPage(CProfileAdm* profile);
CItemSink* CreatePasswdProtectionPage(CProfileAdm* profile);
CItemSink* CreateInstallModifyPage(CProfileAdm* profile);

// The page class of a page-table entry: configuration type (a StorageKind), page type (0 property
// page, 1 wizard) and task type. A new page with one reference; null for an empty task type.
CPageBase* CreateSettingsPage(std::int32_t cfgType, std::int32_t pageType, const char* taskType);

}  // namespace plugin
