// The HIPS resource and rule lists and the device-type dialog.
#include <ui_common/hips_lists.h>

#include <product/common/catalogue.h>
#include <product/common/tree_walk.h>
#include <quindle/type_ids.h>

#include <atomic>

// Explicit instantiation: the template's members for cResource are generated in this source file.
template class CVectorViewT<cResource>;

namespace {

using product::catalogue::SameName;

// The object the parent item's fields are bound to for the id; null for none.
cSerializable* FromParent(CItemBase* item, tDWORD serId) {
  // Each link may be missing: no item, no parent, no binder. Callers cast the result to the class
  // whose kSerId they asked for, so id and cast must match.
  CItemBase* const parent = item != nullptr ? item->GetParent() : nullptr;
  CFieldsBinder* const binder = parent != nullptr ? parent->GetFieldsBinder() : nullptr;
  return binder != nullptr ? binder->GetBoundObject(serId) : nullptr;
}

}  // namespace

// ---- CResourceList ----

void* CResourceList::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr) return nullptr;
  if (SameName(name, "parentGroupId")) return BindSinkField(m_pItem, &m_nParentGroupId, quindle::kTypeUInt32);
  if (SameName(name, "parentGroupFlags")) return BindSinkField(m_pItem, &m_nParentGroupFlags, quindle::kTypeUInt32);
  // Other names end here with null, whereas CResourceGroupList passes them on to its base class.
  return nullptr;
}

// ---- CResourceGroupList ----

void* CResourceGroupList::GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) {
  if (name == nullptr) return nullptr;
  if (SameName(name, "parentGroupId")) return BindSinkField(m_pItem, &m_nParentGroupId, quindle::kTypeUInt32);
  if (SameName(name, "parentGroupFlags")) return BindSinkField(m_pItem, &m_nParentGroupFlags, quindle::kTypeUInt32);
  if (SameName(name, "groupResource")) {
    CRootItem* const root = m_pItem != nullptr ? m_pItem->GetRoot() : nullptr;
    // Binds the group object itself rather than a number, so it goes through the root's
    // CreateBinding. m_pGroupResource is the pointer FindCurrentGroup sets.
    return root != nullptr ? root->CreateBinding(m_pGroupResource, cResource::kSerId, 0) : nullptr;
  }
  return CSerTreeView::GetBinding(name, reserved1, reserved2);
}

void CResourceGroupList::OnInitProps(CItemProps* /*props*/) {
  // Announces cResource as the type of the rows' data.
  if (CListItem* const list = List()) list->SetDataType(cResource::kSerId);
}

void CResourceGroupList::OnInited() {
  // Fetched before the base class runs, so ResourceTree already has its fallback if the base
  // initialisation needs the tree.
  m_pHips = static_cast<cHipsSettings*>(FromParent(m_pItem, cHipsSettings::kSerId));
  CSerTreeView::OnInited();
}

// Prefers the bound root object when it is a cResource; otherwise uses the resource tree in the
// parent's HIPS settings. Null when neither exists, which callers must check.
cResource* CResourceGroupList::ResourceTree() const noexcept {
  cSerializable* const top = Root();
  if (top != nullptr && top->IsBasedOn(cResource::kSerId)) return static_cast<cResource*>(top);
  return m_pHips != nullptr ? &m_pHips->Resources : nullptr;
}

// Gives one more than the largest id in the group range, or kGroupIdBase if no node lies in that
// range. With kGroupIdBase and kGroupIdBase + 3 in use the result is kGroupIdBase + 4: gaps aren't
// filled.
tDWORD CResourceGroupList::NewResourceId(cResource& tree) {
  bool found = false;
  tDWORD largest = 0;
  const auto consider = [&](const cResource& node) {
    // Ids outside the range are ignored, so a large id of another kind can't push the new one out
    // of it.
    if ((node.Id & kGroupIdMask) != kGroupIdBase) return;
    if (!found || node.Id > largest) largest = node.Id;
    found = true;
  };
  consider(tree);
  product::hips::TreeWalk<cResource> walk(tree);
  while (const cResource* node = walk.Next()) consider(*node);
  return found ? largest + 1 : kGroupIdBase;
}

// Tests the top node, then walks the tree. A node with the right id that isn't a group doesn't
// count.
cResource* CResourceGroupList::FindGroup(cResource& tree, tDWORD id) {
  if (IsGroup(tree) && tree.Id == id) return &tree;
  product::hips::TreeWalk<cResource> walk(tree);
  while (cResource* node = walk.Next()) {
    if (IsGroup(*node) && node->Id == id) return node;
  }
  return nullptr;
}

// Works out the group that the focused row belongs to: the row itself if it is a group, otherwise
// the group named by its ParentId. On failure the three members keep their previous values.
bool CResourceGroupList::FindCurrentGroup() {
  CListItem* const list = List();
  cResource* const tree = ResourceTree();
  CListRow focused;
  if (list == nullptr || tree == nullptr || !list->GetFocusedRow(&focused)) return false;
  auto* const data = static_cast<cSerializable*>(list->GetRowData(&focused));
  if (data == nullptr || !data->IsBasedOn(cResource::kSerId)) return false;
  auto* resource = static_cast<cResource*>(data);
  cResource* const group = IsGroup(*resource) ? resource : FindGroup(*tree, resource->ParentId);
  if (group == nullptr) return false;
  // Id, pointer and flags are set together, so the bindings and the code for added items see one
  // and the same group.
  m_nParentGroupId = group->Id;
  m_pGroupResource = group;
  m_nParentGroupFlags = group->KindFlags;
  return true;
}

bool CResourceGroupList::OnListMasterEvent(tDWORD event, tWord word) {
  // The current group is brought up to date before the base class handles the event. A failed
  // lookup is ignored and leaves the last group in force.
  if (event == 0 || event == 1) FindCurrentGroup();
  return CSerTreeView::OnListMasterEvent(event, word);
}

bool CResourceGroupList::OnPostOperateItem(const CListRow& row, tDWORD operation, void* object) {
  cResource* const tree = ResourceTree();
  auto* const added = static_cast<cSerializable*>(object);
  CListItem* const list = List();
  CListRow current;
  // Operation 0 with a cResource object is treated as an addition. It needs a focused row and a
  // group found earlier, since the new resource takes its parent id from that group; otherwise the
  // object goes to the base class unchanged.
  if (operation == 0 && list != nullptr && list->GetFocusedRow(&current) && m_pGroupResource != nullptr &&
      tree != nullptr && added != nullptr && added->IsBasedOn(cResource::kSerId)) {
    auto& resource = *static_cast<cResource*>(added);
    resource.Id = NewResourceId(*tree);
    resource.ParentId = m_nParentGroupId;
    // The mark is added when the parent group doesn't carry it; under a marked group the new
    // resource's flags stay as they are.
    if ((m_nParentGroupFlags & cResource::kAddedByList) == 0) resource.KindFlags |= cResource::kAddedByList;
  }
  return CSerTreeView::OnPostOperateItem(row, operation, object);
}

bool CResourceGroupList::InsertItem(const CListRow& row, void* object) {
  CListItem* const list = List();
  // Row numbers other than 0 are refused, as is an insertion without a list.
  if (list == nullptr || row.number != 0) return false;
  auto* const data = static_cast<cSerializable*>(list->GetRowData(&row));
  if (data != nullptr && data->IsBasedOn(cResource::kSerId) && IsGroup(*static_cast<cResource*>(data))) {
    return CSerTreeView::InsertItem(row, object);
  }
  cResource* const tree = ResourceTree();
  // The row isn't a group, so the remembered group must still exist in the tree before anything is
  // inserted next to the row.
  if (tree == nullptr || FindGroup(*tree, m_nParentGroupId) == nullptr) return false;
  // Moves the insertion up to the parent node of the row. If there is none, the list's root row is
  // used when the root is shown; with a hidden root the original row is kept.
  CListRow position{row.node != nullptr ? row.node->GetParentNode() : nullptr, 0};
  if (position.node == nullptr) {
    if ((Flags() & kShowRoot) != 0) {
      position.node = list->GetRootRowNode();
      if (position.node == nullptr) return false;
    } else {
      position = row;
    }
  }
  return CSerTreeView::InsertItem(position, object);
}

// ---- The mapped rule view ----

void* CSerVectorViewMapped<CHipsRuleItem>::GetItem(tDWORD index) {
  const tDWORD bound = BoundCount();
  if (index < bound) return Element(index);
  // Extra rules follow the bound ones. With 3 bound and 2 extra, index 4 gives the second extra
  // rule and index 5 gives null. The subtraction can't wrap, because smaller indexes have already
  // returned.
  return index - bound < m_ExtraRules.Count() ? &m_ExtraRules.begin()[index - bound] : nullptr;
}

// Must count in the same way as GetItem, so that each index below this number has an element.
tDWORD CSerVectorViewMapped<CHipsRuleItem>::GetItemCount() { return BoundCount() + m_ExtraRules.Count(); }

// ---- CSettingsDcDeviceTypeDlg ----

namespace {

// Hooks shared by all instances of the dialog, null until a setter is called. Users load them once
// into a local, so the pointer tested is the pointer called even if another thread replaces it.
std::atomic<CSettingsDcDeviceTypeDlg::tIntervalsListCreator> g_intervalsListCreator{nullptr};
std::atomic<CSettingsDcDeviceTypeDlg::tOkWriteBack> g_okWriteBack{nullptr};

}  // namespace

void CSettingsDcDeviceTypeDlg::SetIntervalsListCreator(tIntervalsListCreator creator) noexcept {
  g_intervalsListCreator = creator;
}

void CSettingsDcDeviceTypeDlg::SetOkWriteBack(tOkWriteBack writeBack) noexcept { g_okWriteBack = writeBack; }

CSettingsDcDeviceTypeDlg::CSettingsDcDeviceTypeDlg(void* context, CItemBase* item, tWord /*ignored*/)
    : CSettingsDlg(context, item) {}

void CSettingsDcDeviceTypeDlg::CreateSink(CItemBase* item, void* /*context*/) {
  // An item that already has a sink keeps it.
  if (item == nullptr || item->m_pSink != nullptr) return;
  const bool named = item->m_strItemId == kIntervalsList || item->m_strItemAlias == kIntervalsList ||
                     item->m_strItemType == kIntervalsList;
  if (!named || item->m_strItemType != "list") return;
  const tIntervalsListCreator create = g_intervalsListCreator.load();
  if (create == nullptr) return;
  // The sink is given the dialog's own m_TimeIntervals, not the list inside the settings, so that
  // member must live as long as the sink uses it.
  if (CItemSink* const sink = create(&m_TimeIntervals)) item->SetSink(sink, true);
}

void CSettingsDcDeviceTypeDlg::OnInitProps(CItemProps* props) {
  CSettingsDlg::OnInitProps(props);
  // Both pointers come from the parent's bindings and may be null. The intervals are loaded only
  // if the settings were found, and OnOk depends on the edited rule.
  m_pSettings = static_cast<cDeviceControlSettings*>(FromParent(m_pItem, cDeviceControlSettings::kSerId));
  m_pEditedDeviceType = static_cast<cDcAccessRule*>(FromParent(m_pItem, cDcAccessRule::kSerId));
  if (m_pSettings != nullptr) m_TimeIntervals.Assign(m_pSettings->TimeIntervals);
}

bool CSettingsDcDeviceTypeDlg::OnOk() {
  // Without an edited rule there is nothing to store, so neither the write-back nor the base
  // class's OnOk runs.
  if (m_pEditedDeviceType == nullptr) return true;
  // Runs before the base class's OnOk, while the dialog still holds the edited values. With no
  // hook registered this step is skipped.
  if (const tOkWriteBack writeBack = g_okWriteBack.load()) writeBack(*this);
  m_nState = 2;
  return CSettingsDlg::OnOk();
}

namespace product::ui {

// These factories return a new sink and ignore their arguments, except for the dialog's, which
// passes both on.
CItemSink* CreateResourceListSink(CItemBase* /*item*/, void* /*context*/) { return new CResourceList(); }
CItemSink* CreateResourceGroupListSink(CItemBase* /*item*/, void* /*context*/) { return new CResourceGroupList(); }
CItemSink* CreateResRuleListSink(CItemBase* /*item*/, void* /*context*/) { return new CResRuleList(); }
CItemSink* CreateAppGroupResourceSink(CItemBase* /*item*/, void* /*context*/) { return new CAppGroupResource(); }
CItemSink* CreateAppFwRuleListSink(CItemBase* /*item*/, void* /*context*/) { return new CAppFwRuleList(); }
CItemSink* CreateSettingsDcDeviceTypeDlgSink(CItemBase* item, void* context) {
  // The constructor takes the context first and the item second, the reverse of the factory's
  // order.
  return new CSettingsDcDeviceTypeDlg(context, item);
}

}  // namespace product::ui
