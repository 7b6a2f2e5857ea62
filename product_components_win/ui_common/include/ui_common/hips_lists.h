// The HIPS pages' resource and rule lists, the firewall rule list of the application dialog and
// the device-control device-type dialog with its one child list.
#pragma once

#include <tgbgui/sink_binding.h>
#include <ui_common/settings_dialog.h>
#include <ui_common/tree_view.h>
#include <ui_common/web_rule_view.h>

#include <product/common/device_control.h>
#include <product/common/hips_settings.h>
#include <product/common/vector.h>

// A vector view of one element type, which it declares to its item whatever the properties say.
template <class T>
class CVectorViewT : public CVectorView {
 public:
  void OnInitProps(CItemProps* /*props*/) override { OnSetType(GetElementType()); }  // 7
  tDWORD GetElementType() override { return T::kSerId; }                           // 64
};

extern template class CVectorViewT<cResource>;


class CResourceList : public CVectorViewT<cResource> {
 public:
  // "parentGroupId", "parentGroupFlags"; every other name none.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;

  tDWORD ParentGroupId() const noexcept { return m_nParentGroupId; }
  tDWORD ParentGroupFlags() const noexcept { return m_nParentGroupFlags; }

 protected:
  tDWORD m_nParentGroupId = 0;
  tDWORD m_nParentGroupFlags = 0;
};

// The HIPS resource group tree. A resource without content is a group.
class CResourceGroupList : public CSerTreeView {
 public:
  static constexpr tDWORD kGroupIdMask = 0xF0000000u;
  static constexpr tDWORD kGroupIdBase = 0x40000000u;

  explicit CResourceGroupList(void* owner = nullptr) noexcept : m_pOwner(owner) {}

  // "parentGroupId", "parentGroupFlags", "groupResource" (the designated resource); the rest as
  // the tree view.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnInitProps(CItemProps* props) override;                                 // 7
  void OnInited() override;                                                    // 13
  bool OnListMasterEvent(tDWORD event, tWord word) override;                   // 60
  bool OnPostOperateItem(const CListRow& row, tDWORD operation, void* object) override;  // 68
  bool InsertItem(const CListRow& row, void* object) override;                 // 71

  static bool IsGroup(const cResource& resource) noexcept { return resource.Description.IsEmpty(); }
  // One more than the largest id of the tree whose top four bits are 4; the first such id for none.
  static tDWORD NewResourceId(cResource& tree);
  // The group whose id is `id`, depth first from the top of the tree; null for none.
  static cResource* FindGroup(cResource& tree, tDWORD id);

  cHipsSettings* HipsSettings() const noexcept { return m_pHips; }
  tDWORD ParentGroupId() const noexcept { return m_nParentGroupId; }
  tDWORD ParentGroupFlags() const noexcept { return m_nParentGroupFlags; }
  cResource* GroupResource() const noexcept { return m_pGroupResource; }
  void SetGroupResource(cResource* resource) noexcept { m_pGroupResource = resource; }
  void* Owner() const noexcept { return m_pOwner; }

 private:
  // The resource tree: the tree's own top when it is a resource, else the HIPS settings'.
  cResource* ResourceTree() const noexcept;
  // Makes the group of the focused resource current; false when there is none.
  bool FindCurrentGroup();

  cHipsSettings* m_pHips = nullptr;
  tDWORD m_nParentGroupId = 0;
  tDWORD m_nParentGroupFlags = 0;
  cResource* m_pGroupResource = nullptr;
  void* m_pOwner = nullptr;
};

// The HIPS resource tree as one group (or application) sees it: a row per resource with the access
// the group really gets. "Rule" is the current row's rule in force, "EditRule" the copy the edit
// controls change; an edit goes into the HIPS settings at once.
class CResRuleList : public CSerTreeView {
 public:
  // The subject: the group or application whose access the rows show (0 from the sink factory).
  explicit CResRuleList(tDWORD subjectId = 0) noexcept : m_nSubjectId(subjectId) {}
  ~CResRuleList() override = default;

  // "Rule", "EditRule"; the rest as the tree view.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  void OnInit() override;                                  // 12
  bool OnChangingData(CItemBase* item) override;           // 21
  void* GetTreeData(tWord path, tWord asTree) override;    // 55

  // The access of the group to the resource as the row shows it: the explicit rule's decided
  // fields over the inherited ones, the explicit rule's inherit bits (all without one) kept. The
  // explicit rule's values go into `rule` too. Throws the check failure without settings or for an
  // unknown group or resource.
  void GetVirtualRule(tDWORD groupId, tDWORD resourceId, CHipsRuleItem& rule);
  // One line at level 800 with the rule's seven fields, headed by the caller's name.
  static void TraceHipsRuleItem(const CHipsRuleItem& rule, const char* caller = "CResRuleList::TraceHipsRuleItem");

  tDWORD SubjectId() const noexcept { return m_nSubjectId; }
  const CHipsRuleItem& Rule() const noexcept { return m_Rule; }
  const CHipsRuleItem& EditedRule() const noexcept { return m_EditedRule; }
  CHipsRuleItem& EditableRule() noexcept { return m_EditedRule; }
  cHipsSettings* HipsSettings() const noexcept { return m_pHips; }

 protected:
  // The HIPS settings the item's fields are bound to.
  void BindHipsSettings();
  // Writes "EditRule" into the settings and marks the stored rule changed, while the item edits.
  void StoreEditedRule();

  tDWORD m_nSubjectId = 0;
  CHipsRuleItem m_Rule;
  CHipsRuleItem m_EditedRule;
  cHipsSettings* m_pHips = nullptr;
};

// The application groups as one resource sees them: a row per group with the rule in force.
class CAppGroupResource : public CResRuleList {
 public:
  static constexpr tDWORD kNoResource = 0xFFFFFFFFu;

  CAppGroupResource() noexcept : CResRuleList(kNoResource) {}

  // "set_resource_id"; the rest as the tree view.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;  // 1
  bool OnChangingData(CItemBase* item) override;                                   // 21
  void* GetTreeData(tWord path, tWord asTree) override;                            // 55

  // The resource whose rows the list shows; the rows are loaded again.
  void SetResourceId(tDWORD id);
};

// "set_resource_id"(id): a decimal text's low 32 bits, or an integer, as the list's resource.
class cNodeSetResourceId : public cNodeArgs<1> {
 public:
  cNodeSetResourceId(cNode** args, CAppGroupResource& owner) noexcept : cNodeArgs<1>(args), m_owner(owner) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;

 private:
  CAppGroupResource& m_owner;
};

// The rule view of a mapped source: the bound vector's rules first, then its extra rules.
template <>
class CSerVectorViewMapped<CHipsRuleItem> : public CSerVectorViewMappedBase {
 public:
  void* GetItem(tDWORD index) override;  // 49: null past the rows
  tDWORD GetItemCount() override;        // 78: bound rules plus extra rules

  cVector<CHipsRuleItem>& ExtraRules() noexcept { return m_ExtraRules; }

 private:
  tDWORD BoundCount() const noexcept { return vector != nullptr ? Count() : 0; }

  cVector<CHipsRuleItem> m_ExtraRules;
};

// An application's firewall rules: the bound rules, then computed rows: the rules its groups give
// it and its access to each network of the HIPS resource tree. An edited network row goes into the
// HIPS settings.
class CAppFwRuleList : public CSerVectorViewMapped<CHipsRuleItem> {
 public:
  // Computed network rows: one application's, or (application id 0) every application's.
  static constexpr tDWORD kKindAppNetwork = 7;
  static constexpr tDWORD kKindAllAppsNetwork = 4;

  explicit CAppFwRuleList(tDWORD applicationId = 0) noexcept : m_nApplicationId(applicationId) {}
  ~CAppFwRuleList() override = default;

  void OnCreate() override;                       // 8
  bool OnChangingData(CItemBase* item) override;  // 21
  bool OnSetValue(cNodeValue& value) override;    // 40

  // The computed rows again from the HIPS settings.
  void RebuildRows();

  tDWORD ApplicationId() const noexcept { return m_nApplicationId; }
  cHipsSettings* HipsSettings() const noexcept { return m_pHips; }

 protected:
  tDWORD m_nApplicationId = 0;
  cHipsSettings* m_pHips = nullptr;

 private:
  void AddInheritedRows(cApplication& application);
  void AddNetworkRows(cApplication& application, const cResource& anyActivity, const cResource& networks);
};

// The device-control device-type dialog: it edits the access rule of one device type and keeps a
// copy of the settings' time intervals for its one child list.
class CSettingsDcDeviceTypeDlg : public product::ui::CSettingsDlg {
 public:
  using TimeIntervalsVector = decltype(cDeviceControlSettings::TimeIntervals);

  static constexpr const char* kIntervalsList = "vector.DcTimeIntervalsSecond";

  // What the device-control editor supplies: the list over the dialog's intervals (a vector view
  // owned by its item), and the write-back of an OK. Without them no list is made and an OK writes
  // nothing back.
  using tIntervalsListCreator = CItemSink* (*)(TimeIntervalsVector* intervals);
  using tOkWriteBack = void (*)(CSettingsDcDeviceTypeDlg& dialog);
  static void SetIntervalsListCreator(tIntervalsListCreator creator) noexcept;
  static void SetOkWriteBack(tOkWriteBack writeBack) noexcept;

  CSettingsDcDeviceTypeDlg(void* context, CItemBase* item, tWord ignored = 0);

  void CreateSink(CItemBase* item, void* context) override;  // 6
  void OnInitProps(CItemProps* props) override;               // 7
  bool OnOk() override;                                       // 49

  TimeIntervalsVector& TimeIntervals() noexcept { return m_TimeIntervals; }
  cDcAccessRule* EditedDeviceType() const noexcept { return m_pEditedDeviceType; }
  cDeviceControlSettings* Settings() const noexcept { return m_pSettings; }
  // 2 once an OK wrote the access rule back, 0 before.
  tDWORD State() const noexcept { return m_nState; }

 private:
  TimeIntervalsVector m_TimeIntervals;
  cDcAccessRule* m_pEditedDeviceType = nullptr;
  cDeviceControlSettings* m_pSettings = nullptr;
  tDWORD m_nState = 0;
};

namespace product::ui {

// The sink factory's creators, each owned by the caller until attached.
CItemSink* CreateResourceListSink(CItemBase* item, void* context);
CItemSink* CreateResourceGroupListSink(CItemBase* item, void* context);
CItemSink* CreateResRuleListSink(CItemBase* item, void* context);
CItemSink* CreateAppGroupResourceSink(CItemBase* item, void* context);
CItemSink* CreateAppFwRuleListSink(CItemBase* item, void* context);
CItemSink* CreateSettingsDcDeviceTypeDlgSink(CItemBase* item, void* context);

}  // namespace product::ui
