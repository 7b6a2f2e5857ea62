// The firewall pages' connection list and the dialog that edits a network rule's web service and
// address range.
#pragma once

#include <ui_common/list_view.h>
#include <ui_common/settings_dialog.h>

#include <product/common/gui_records.h>
#include <product/common/hips_settings.h>
#include <product/common/vector.h>

struct CProfile;

// The host's connections and opened ports, refreshed from the "Firewall" profile's statistics
// every second timer tick while the item takes data.
class CConnectionList : public CVectorView {
 public:
  CConnectionList();
  ~CConnectionList() override = default;

  // "Connections", "OpenedPorts"; no other name.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnTimer(tWord tick) override;  // 31

  // Asks the firewall profile for its statistics; false when it gave none.
  bool Refresh();

  cVector<cGuiFwActivity>& Connections() noexcept { return m_Connections; }
  cVector<cGuiFwActivity>& OpenedPorts() noexcept { return m_OpenedPorts; }
  CProfile* FirewallProfile() const noexcept { return m_pFirewall; }

 private:
  cVector<cGuiFwActivity> m_Connections;
  cVector<cGuiFwActivity> m_OpenedPorts;
  CProfile* m_pFirewall = nullptr;
};

// Edits one firewall network rule: its web service (first resource) and address range (second
// resource), as copies until OK. OK stores them into the HIPS resource tree, reusing a predefined
// web service equal to the edited one, and with "saveRule" the rule and the "Hips" profile too.
class CNetworkRuleEditDlg : public product::ui::CSettingsDlg {
 public:
  class cNodeBrowseWebServices;

  static constexpr tDWORD kWebServicesGroupId = 7;
  static constexpr tDWORD kIpRangeGroupId = 8;
  static constexpr tDWORD kWebServiceFlags = 0x6;
  static constexpr tDWORD kIpRangeFlags = 0x7;
  static constexpr tDWORD kOwnResourceBit = 0x40000000u;

  CNetworkRuleEditDlg(void* parent, CItemBase* item, tDWORD value = 0);
  ~CNetworkRuleEditDlg() override = default;

  // "WebService", "IpRange"; no other name.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // "browsewebservices"; no other name.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  void OnInitProps(CItemProps* props) override;  // 7
  bool OnOk() override;                          // 49

  cHipsSettings* HipsSettings() const noexcept { return m_pHips; }
  CHipsRuleItem* Rule() const noexcept { return m_pRule; }
  cResource& WebService() noexcept { return m_WebService; }
  cResource& IpRange() noexcept { return m_IpRange; }
  tDWORD Value() const noexcept { return m_nValue; }

 private:
  // The HIPS settings the item's fields are bound to.
  void BindHipsSettings();
  // The edited resource from the rule's resource of that id (a copy when the tree has it with a
  // flag of the mask), else a new one under the group.
  void PrepareResource(cResource& edited, tDWORD id, tDWORD mask, tDWORD groupId, tDWORD detailsId);
  void StoreWebService();
  void StoreIpRange();
  // The edited resource as a new resource of the administrator under the group.
  void AddResource(cResource& edited, cResource& group);
  bool SaveRuleRequested();
  void SaveRule();

  cHipsSettings* m_pHips = nullptr;
  CHipsRuleItem* m_pRule = nullptr;
  cResource m_WebService;
  cResource m_IpRange;
  tDWORD m_nFormerResId = 0;
  tDWORD m_nFormerResId2 = 0;
  tDWORD m_nValue = 0;
};

// "browsewebservices": a popup menu of the predefined web services that fit "netAct"; the choice
// becomes "WebService" (keeping its own id). True when one was chosen.
class CNetworkRuleEditDlg::cNodeBrowseWebServices : public cNode {
 public:
  explicit cNodeBrowseWebServices(CNetworkRuleEditDlg& owner) noexcept : m_owner(owner) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  CNetworkRuleEditDlg& m_owner;
};

namespace product::ui {

// The sink factory's creators, each owned by the caller until attached.
CItemSink* CreateConnectionListSink(CItemBase* item, void* context);
CItemSink* CreateNetworkRuleEditDlgSink(CItemBase* item, void* context);

}  // namespace product::ui
