// The list sinks of the feature editors: vector views with at most one element vector or a few
// records of their own. What they do with those members beyond binding and destruction belongs to
// the editors that use them.
#pragma once

#include <ui_common/list_view.h>
#include <ui_common/url_list_text.h>

#include <product/common/device_control.h>
#include <product/common/device_info.h>
#include <product/common/exclusions.h>
#include <product/common/general_settings.h>
#include <product/common/integrity_monitoring.h>
#include <product/common/scan_settings.h>
#include <product/common/vector.h>
#include <product/common/web_control.h>
#include <product/common/wstring.h>

#include <string>
#include <vector>

// The hosts the agent excluded from SSL scanning by itself, each shown enabled; filled from the
// agent when the dialog's controls are built (empty when the agent fails, traced).
class CSslAutoExclusionsList : public CVectorView {
 public:
  ~CSslAutoExclusionsList() override;
  void OnInited() override;  // 13
  // "SslAutoExclusions": the list's own vector; other names none.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  const cVector<cEnabledStrItem>& Exclusions() const noexcept { return m_Exclusions; }

 protected:
  cVector<cEnabledStrItem> m_Exclusions;
};

// The agent's global exclusions from traffic decoding, filled as the SSL list is.
class CTrafficDecodingGlobalExclusionsList : public CVectorView {
 public:
  ~CTrafficDecodingGlobalExclusionsList() override;
  void OnInited() override;  // 13
  // "TrafficDecodingGlobalExclusions": the list's own vector; other names none.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  const cVector<cTrafficDecodingGlobalExclusion>& Exclusions() const noexcept { return m_Exclusions; }

 protected:
  cVector<cTrafficDecodingGlobalExclusion> m_Exclusions;
};

// The tasks an exclusion covers, as a check list of the tasks the description offers ("prm": task
// name and condition text id, pair after pair; a pair whose text is empty is not offered). Read
// back, each checked task brings the names of its task descendants along.
class CExceptsTasksList : public CVectorView {
 public:
  // The task-type alias table of the administration profile: the profile name a task type maps
  // to, or null. Until it is set, no name is mapped.
  using tTaskTypeAlias = const char16_t* (*)(const char16_t* type);
  static void SetTaskTypeAliases(tTaskTypeAlias alias) noexcept;

  ~CExceptsTasksList() override;

  void OnInitProps(CItemProps* props) override;  // 7
  bool OnSetType(tDWORD typeId) override;        // 39
  bool OnSetValue(cNodeValue& value) override;   // 40
  bool OnGetValue(cNodeValue& value) override;   // 41

  cVector<cEnabledStrItem>& Tasks() noexcept { return m_Tasks; }

 protected:
  cVector<cEnabledStrItem> m_Tasks;
};

// The networks: the Edit button runs its own script over the current row.
class CNetworkList : public CVectorView {
 public:
  bool OnClicked(CItemBase* item, tWord point, tWord event) override;  // 18
};

// A field of 32-bit identifiers edited as a check list: the "reference" property names the
// entries (identifier name, text id); the field gets the identifiers of the checked ones.
class CReferenceList : public CVectorView {
 public:
  ~CReferenceList() override;

  void OnInitProps(CItemProps* props) override;  // 7
  bool OnSetType(tDWORD typeId) override;        // 39
  bool OnSetValue(cNodeValue& value) override;   // 40
  bool OnGetValue(cNodeValue& value) override;   // 41

  cVector<cEnabledStrItem>& References() noexcept { return m_References; }
  const cVector<tDWORD>& Identifiers() const noexcept { return m_Identifiers; }

 protected:
  cVector<cEnabledStrItem> m_References;
  cVector<tDWORD> m_Identifiers;  // parallel to the records
};

// A field of texts (a vector of cWString, type 56) edited as rows of enabled texts; the texts go
// back on read, the enabled flags stay in the dialog.
class CStringItemsList : public CVectorView {
 public:
  ~CStringItemsList() override;

  bool OnSetType(tDWORD typeId) override;       // 39
  bool OnSetValue(cNodeValue& value) override;  // 40
  bool OnGetValue(cNodeValue& value) override;  // 41

  cVector<cEnabledStrItem>& Items() noexcept { return m_Items; }

 protected:
  // The index of every selected row in the list control's order.
  std::vector<tDWORD> SelectedIndexes();
  // An equal text among the records as they are now.
  bool HasText(const cWString& text) const;

  cVector<cEnabledStrItem> m_Items;
};

// Every text inserted is split at each CR and each LF; host names and IPv4 addresses become rows
// (one already listed is skipped silently), and the refused pieces are shown in one message.
class CIpAddresses : public CStringItemsList {
 public:
  bool InsertItem(const CListRow& row, void* object) override;  // 71
};

// The string list with the address text: files and clipboard.
class CUrlItemsList : public CStringItemsList, public IListViewIE {
 public:
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  // The texts into the address list; groups stay empty.
  tERROR Export(cUrlVector& urls, cVector<UrlListGroup>& groups, bool selectedOnly) override;
  // The addresses as records; groups are ignored.
  tERROR Import(const cUrlVector& urls, const cVector<UrlListGroup>& groups, bool merge) override;
};

// The settings' URL categories with a mark on each one the edited rule refers to. The records are
// built from the first value; later values only move the marks to the rule's references.
class CUrlCategoriesSelectList : public CVectorView {
 public:
  ~CUrlCategoriesSelectList() override;

  bool OnSetType(tDWORD typeId) override;       // 39
  bool OnSetValue(cNodeValue& value) override;  // 40
  bool OnGetValue(cNodeValue& value) override;  // 41

  cVector<cQlWebCtrlUrlCategoryForUI>& Categories() noexcept { return m_Categories; }

 protected:
  cVector<cQlWebCtrlUrlCategoryForUI> m_Categories;
  cQlWebCtrlRule* m_pRule = nullptr;
};

// A rule's own addresses and the categories it refers to, each category with its addresses, in one
// list. Storing writes the rule and the shared categories (a renamed category is renamed in every
// rule).
class CGroupUrlsListSink : public CVectorView, public IListViewIE {
 public:
  ~CGroupUrlsListSink() override;

  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  void OnInit() override;                                                          // 12
  bool OnSetType(tDWORD typeId) override;                                          // 39
  bool OnSetValue(cNodeValue& value) override;                                     // 40
  bool OnGetValue(cNodeValue& value) override;                                     // 41

  tERROR Export(cUrlVector& urls, cVector<UrlListGroup>& groups, bool selectedOnly) override;
  tERROR Import(const cUrlVector& urls, const cVector<UrlListGroup>& groups, bool merge) override;

  // The records from the rule and the settings (cleared without both).
  void LoadGroupUrls();
  // The records into the rule and the settings' categories (nothing without a rule).
  void StoreGroupUrls();
  // "add_2": a new entry through the editor; "edit_2": the focused entry through the editor of its
  // kind.
  tERROR AddGroupUrlItem(CItemBase* item, cNode* editor, cNode* position, cNodeContext* context);
  tERROR EditGroupUrlItem(CItemBase* item, cNode* urlEditor, cNode* categoryEditor);

  cVector<cQlWebCtrlUrlAndUrlCategoryForUI>& Records() noexcept { return m_Records; }

 protected:
  cVector<cQlWebCtrlUrlAndUrlCategoryForUI> m_Records;
  cQlWebCtrlRule* m_pRule = nullptr;
  cQlWebCtrlSettings* m_pSettings = nullptr;
};

// The settings' trusted-device rules; adding opens a device-selection dialog over a copy of them.
class CDcTrustedDevice : public CVectorView {
 public:
  using Rules = decltype(cDeviceControlSettings::TrustedDevices);

  // The dialog over temporary settings holding copies of the rules: 0 replaces the rules by the
  // dialog's, 0 and 0x48 refresh the view.
  tERROR AddItem(CItemBase* item, cNode* argument) override;  // 74

 private:
  // The bound vector when it holds trusted-device rules by value; else null.
  Rules* BoundRules() const noexcept;
};

// Devices the device-control service reports, ticked where a trusted-device rule names them.
class CConnectedDevicesListSink : public CVectorView {
 public:
  class cNodeGetDevice;
  class cNodeEmergencyAccess;
  using Rules = decltype(cDeviceControlSettings::TrustedDevices);

  ~CConnectedDevicesListSink() override;

  // "get_AllDevice", "get_ConnectedDevice", "create", "apply"; other names the vector view's.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  // The view shows its own devices.
  bool OnSetType(tDWORD typeId) override;  // 39
  // A vector of trusted-device rules: kept, and the devices ticked after it.
  bool OnSetValue(cNodeValue& value) override;  // 40
  // The ticked devices as rules into the given vector.
  bool OnGetValue(cNodeValue& value) override;  // 41

  // The service's devices (all, or the connected ones) become the shown ones, ticked after the
  // kept rules; false when nothing was fetched.
  bool FetchDevices(bool connectedOnly);

  const cDcDeviceInfoRequest& Request() const noexcept { return m_Request; }
  const cVector<cDcDeviceInfoForUI>& Devices() const noexcept { return m_Devices; }
  cVector<cDcDeviceInfoForUI>& Devices() noexcept { return m_Devices; }
  const Rules& TrustedRules() const noexcept { return m_TrustedRules; }

 protected:
  void MarkTrustedDevices();

  cDcDeviceInfoRequest m_Request;
  cVector<cDcDeviceInfoForUI> m_Devices;
  Rules m_TrustedRules;
  tDWORD m_nState = 0;
};

class IntegrityMonitoringRulesView : public CVectorView {
 public:
  class cNodeImportExport;
  // What makes the rules-file node: the arguments, the direction (1 export, 0 import), the list
  // item and the view. Until the integrity-monitoring editor installs one, the operators are not
  // made.
  using tFileNodeCreator = cNode* (*)(cNode** args, tDWORD exporting, CItemBase* item,
                                      IntegrityMonitoringRulesView& view);
  static void SetFileNodeCreator(tFileNodeCreator creator) noexcept;

  // "exportRules", "importRules"; other names the vector view's.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
};

class IntegrityMonitoringRuleTemplatesManager : public CVectorView {
 public:
  class cNodeTemplateImport;
  // What makes the template node: the arguments, the mode (1 export the selected templates, 0
  // import), the item and the manager. Until the integrity-monitoring editor installs one, the
  // operators are not made.
  using tTemplateNodeCreator = cNode* (*)(cNode** args, tDWORD mode, CItemBase* item,
                                          IntegrityMonitoringRuleTemplatesManager& manager);
  static void SetTemplateNodeCreator(tTemplateNodeCreator creator) noexcept;

  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  // "templates": the templates vector as the root item binds it; every other name none.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;

  cVector<QuindleFileAndRegistryMonitorRule>& Templates() noexcept { return m_Templates; }

 protected:
  cVector<QuindleFileAndRegistryMonitorRule> m_Templates;
};

// The support customization's own links, as they were when the dialog opened; never written back.
class CVectorSupport : public CListViewSink {
 public:
  ~CVectorSupport() override;

  void OnInitProps(CItemProps* props) override;  // 7
  void OnInit() override;                        // 12
  bool OnSetValue(cNodeValue& value) override;   // 40
  bool GetInfo(tWord record) override;           // 48
  void* GetItem(tDWORD index) override;          // 49

  const cVector<cBLSupportCustomLink>& Links() const noexcept { return m_Links; }

 protected:
  cVector<cBLSupportCustomLink> m_Links;
  cBLSupportCustomization* m_pCustomization = nullptr;
};

namespace product::ui {

// The GUI text of a text id as the item's root gives it (the description's texts outside any
// section), in UTF-16; an id the description does not hold stands for itself.
std::u16string GuiTextById(CItemBase* item, const char* id);

// The sink factory's creators of these lists, each owned by the caller until attached.
CItemSink* CreateSslAutoExclusionsListSink(CItemBase* item, void* context);
CItemSink* CreateTrafficDecodingGlobalExclusionsListSink(CItemBase* item, void* context);
CItemSink* CreateExceptsTasksListSink(CItemBase* item, void* context);
CItemSink* CreateNetworkListSink(CItemBase* item, void* context);
CItemSink* CreateReferenceListSink(CItemBase* item, void* context);
CItemSink* CreateStringItemsListSink(CItemBase* item, void* context);
CItemSink* CreateIpAddressesSink(CItemBase* item, void* context);
CItemSink* CreateUrlItemsListSink(CItemBase* item, void* context);
CItemSink* CreateUrlCategoriesSelectListSink(CItemBase* item, void* context);
CItemSink* CreateDcTrustedDeviceSink(CItemBase* item, void* context);
CItemSink* CreateConnectedDevicesListSink(CItemBase* item, void* context);
CItemSink* CreateIntegrityMonitoringRulesViewSink(CItemBase* item, void* context);
CItemSink* CreateIntegrityMonitoringRuleTemplatesManagerSink(CItemBase* item, void* context);
CItemSink* CreateVectorSupportSink(CItemBase* item, void* context);
CItemSink* CreateGroupUrlsListSink(CItemBase* item, void* context);

}  // namespace product::ui
