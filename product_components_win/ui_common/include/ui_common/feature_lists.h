// The list sinks of the feature editors: vector views with at most one element vector or a few
// records of their own. What they do with those members beyond binding and destruction belongs to
// the editors that use them.
#pragma once

#include <ui_common/list_view.h>
#include <ui_common/url_list_text.h>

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

class CIpAddresses : public CStringItemsList {};

// The string list with the address text: files and clipboard.
class CUrlItemsList : public CStringItemsList, public IListViewIE {
 public:
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  // The texts into the address list; groups stay empty.
  tERROR Export(cVector<cWString>& urls, cVector<UrlListGroup>& groups, bool selectedOnly) override;
  // The addresses as records; groups are ignored.
  tERROR Import(const cVector<cWString>& urls, const cVector<UrlListGroup>& groups, bool merge) override;
};

class CUrlCategoriesSelectList : public CVectorView {
 protected:
  cVector<cQlWebCtrlUrlCategoryForUI> m_Categories;
};

class CDcTrustedDevice : public CVectorView {};

class CConnectedDevicesListSink : public CVectorView {
 public:
  const cDcDeviceInfoRequest& Request() const noexcept { return m_Request; }
  const cVector<cDcDeviceInfoForUI>& Devices() const noexcept { return m_Devices; }
  const cVector<cDcTrustedDeviceRule>& TrustedRules() const noexcept { return m_TrustedRules; }

 protected:
  cDcDeviceInfoRequest m_Request;
  cVector<cDcDeviceInfoForUI> m_Devices;
  cVector<cDcTrustedDeviceRule> m_TrustedRules;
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
