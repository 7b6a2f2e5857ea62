// The HIPS pages' resource and rule lists, the firewall rule list of the application dialog and
// the device-control device-type dialog with its one child list.
#pragma once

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

// Binding types of sink variables: a 32-bit number (the parent group's id and flags), a wide text.
inline constexpr tDWORD kBindingDword = 4;
inline constexpr tDWORD kBindingWString = 0x38;

// A variable of the item's root bound to a sink's member; null without a root.
void* BindSinkField(CItemBase* item, void* field, tDWORD typeId, tDWORD flags = 0);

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

class CResRuleList : public CSerTreeView {
 public:
  explicit CResRuleList(void* parentList = nullptr) noexcept : m_pParentList(parentList) {}

  const CHipsRuleItem& Rule() const noexcept { return m_Rule; }
  const CHipsRuleItem& EditedRule() const noexcept { return m_EditedRule; }
  void* ParentList() const noexcept { return m_pParentList; }

 protected:
  void* m_pParentList = nullptr;
  CHipsRuleItem m_Rule;
  CHipsRuleItem m_EditedRule;
  cHipsSettings* m_pHips = nullptr;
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

class CAppFwRuleList : public CSerVectorViewMapped<CHipsRuleItem> {
 public:
  explicit CAppFwRuleList(void* owner = nullptr) noexcept : m_pOwner(owner) {}

  void* Owner() const noexcept { return m_pOwner; }

 protected:
  void* m_pOwner = nullptr;
  cHipsSettings* m_pHips = nullptr;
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
CItemSink* CreateAppFwRuleListSink(CItemBase* item, void* context);
CItemSink* CreateSettingsDcDeviceTypeDlgSink(CItemBase* item, void* context);

}  // namespace product::ui
