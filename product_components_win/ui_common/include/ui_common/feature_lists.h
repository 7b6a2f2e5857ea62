// The list sinks of the feature editors: vector views with at most one element vector or a few
// records of their own. What they do with those members beyond binding and destruction belongs to
// the editors that use them.
#pragma once

#include <ui_common/list_view.h>

#include <product/common/device_control.h>
#include <product/common/device_info.h>
#include <product/common/exclusions.h>
#include <product/common/integrity_monitoring.h>
#include <product/common/scan_settings.h>
#include <product/common/vector.h>
#include <product/common/web_control.h>
#include <product/common/wstring.h>

#include <vector>

class CSslAutoExclusionsList : public CVectorView {
 protected:
  cVector<cEnabledStrItem> m_Exclusions;
};

class CTrafficDecodingGlobalExclusionsList : public CVectorView {
 protected:
  cVector<cTrafficDecodingGlobalExclusion> m_Exclusions;
};

class CExceptsTasksList : public CVectorView {
 protected:
  cVector<cEnabledStrItem> m_Tasks;
};

class CNetworkList : public CVectorView {};

class CReferenceList : public CVectorView {
 protected:
  cVector<cEnabledStrItem> m_References;
  std::vector<cWString> m_ReferenceTexts;  // from the item's "reference" property
};

class CStringItemsList : public CVectorView {
 protected:
  cVector<cEnabledStrItem> m_Items;
};

class CIpAddresses : public CStringItemsList {};

// The import and export of a text list.
class IListViewIE {
 public:
  // 0: the list's texts (all rows, or the selected ones) into `texts`.
  virtual bool ReadTexts(std::vector<cWString>& texts, bool selectedOnly) = 0;
  // 1: the texts into the list: replacing its rows, or adding those it does not hold yet.
  virtual bool WriteTexts(const std::vector<cWString>& texts, bool addMissingOnly) = 0;

 protected:
  ~IListViewIE() = default;
};

// Its URL operators reach the list through IListViewIE; until the URL editor answers them, both
// operations do nothing.
class CUrlItemsList : public CStringItemsList, public IListViewIE {
 public:
  bool ReadTexts(std::vector<cWString>& /*texts*/, bool /*selectedOnly*/) override { return false; }
  bool WriteTexts(const std::vector<cWString>& /*texts*/, bool /*addMissingOnly*/) override { return false; }
};

class CUrlCategoriesSelectList : public CVectorView {
 protected:
  cVector<cQlWebCtrlUrlCategoryForUI> m_Categories;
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

class IntegrityMonitoringRulesView : public CVectorView {};

class IntegrityMonitoringRuleTemplatesManager : public CVectorView {
 public:
  class cNodeTemplateImport;
  // What makes the template node: the arguments, the mode (1 export the selected templates, 0
  // import), the item and the manager. Until the integrity-monitoring editor installs one, the
  // operators are not made.
  using tTemplateNodeCreator = cNode* (*)(cNode** args, tDWORD mode, CItemBase* item,
                                          IntegrityMonitoringRuleTemplatesManager& manager);
  static void SetTemplateNodeCreator(tTemplateNodeCreator creator) noexcept;

  static constexpr tDWORD kVectorFlag = 0x20;

  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  // "templates": the templates vector as the root item binds it; every other name none.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;

  cVector<QuindleFileAndRegistryMonitorRule>& Templates() noexcept { return m_Templates; }

 protected:
  cVector<QuindleFileAndRegistryMonitorRule> m_Templates;
};

// A list over a vector binding of its own.
class CVectorSupport : public CListViewSink {
 protected:
  struct {
    void* vector = nullptr;
    tDWORD typeId = 0;
    tDWORD flags = 0;
  } m_Binding;
  tDWORD m_nState = 0;
};

namespace product::ui {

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

}  // namespace product::ui
