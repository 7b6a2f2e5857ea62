// The policy editor's own dialogs: the trusted zone of the management server taken into a policy,
// the policy's sections as a tree of enabled values and lock states, and a network zone edited with
// the next zone id.
#pragma once

#include <plugin/admin_dialog_records.h>

#include <taskview/task_profile_view.h>
#include <ui_common/settings_dialog.h>

#include <product/common/scan_settings.h>

#include <string>

class CProfileAdm;
struct cBLSettings;

class CQWPolicyTrustedZoneDlg : public CTaskProfileView {
 public:
  explicit CQWPolicyTrustedZoneDlg(CProfile* profile);
  ~CQWPolicyTrustedZoneDlg() override;

  // "TrustedApps" (a vector of 0x300, flags 0x20), "UseWks", "UseFs", "IsTrustedZoneReadonly".
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // Fills the policy's empty exclusion and trusted-application trees from the chosen groups;
  // false (the dialog stays) when that failed.
  bool OnOk() override;

  // One list element per group name; a name seen enabled enables its element.
  void AddGroupName(const cWString& name, tDWORD enabled);

  cVector<cEnabledStrItem>& Groups() noexcept { return m_Groups; }
  cTrustedZoneSettings* ZoneSettings() const noexcept { return m_pZone; }
  tDWORD m_nUseWks = 1;
  tDWORD m_nUseFs = 1;
  tDWORD m_nReadOnly = 0;

 private:
  bool IsGroupChosen(const cWString& name) const;
  void CopyGroups(cBLSettings& product);

  cVector<cEnabledStrItem> m_Groups;
  cTrustedZoneSettings* m_pZone = nullptr;
};

class CPolicyTreeDlg : public CTaskProfileView {
 public:
  // The description of the tree is the GUI library's item of that name.
  CPolicyTreeDlg(CProfile* profile, const char* treeName);
  ~CPolicyTreeDlg() override;

  // "PolicyTreeItems": the root row (type 0x13CD00).
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnInited() override;
  // Writes the rows' enabled values into their profiles; the profiles are stored by the policy.
  bool OnOk() override;

  void BuildTree();
  cPolicyTreeItem& Root() noexcept { return m_Root; }

 private:
  bool FillItem(cPolicyTreeItem& item, CItemBase& description);
  static void ApplyItemStates(cPolicyTreeItem& item);

  cPolicyTreeItem m_Root;
  CProfile* m_pPolicy = nullptr;
  std::string m_strTreeName;
};

class CNetworkEditDlgQw : public product::ui::CSettingsDlg {
 public:
  CNetworkEditDlgQw(void* parent, CItemBase* item) : product::ui::CSettingsDlg(parent, item) {}

  void* GetBinding(const char*, tDWORD, tDWORD) override { return nullptr; }
  void OnInit() override;
  // Every OK gives the zone the settings' next id; the base then writes it into the zone edited.
  bool OnOk() override;

  cNetworkZoneSettings* NetworkSettings() const noexcept { return m_pSettings; }

 private:
  cNetworkZoneSettings* m_pSettings = nullptr;
};

namespace plugin {
// The root sink's creator for "settings.FwZoneEditDlg".
CItemSink* CreateNetworkEditDlgQwSink(CItemBase* item, void* context, tDWORD first, tDWORD second);
}  // namespace plugin
