// The administration lists of application groups and HIPS resource groups.
#include <component/uvo/tracer/tracer.h>
#include <plugin/adm_app_group_lists.h>

#include <tgbgui/bound_object.h>

#include <gui_runtime/root_trace.h>
#include <plugin/profile_adm.h>
#include <plugin/updatefileshelper.h>

#include <product/common/app_control_records.h>
#include <product/common/app_control_groups.h>
#include <product/common/ser_obj.h>
#include <product/common/settings_tree_helpers.h>
#include <product/common/tree_walk.h>
#include <quindle/exports.h>

#include <atomic>
#include <cstring>
#include <set>

using namespace product::ui;
using product::hips::BaseNode;
using product::hips::FindHipsGroupById;

namespace {

// The sign bit of the id tells the two kinds of node apart: 0x80000007 reads as negative and is a
// group, 7 is an application. AddAdmItem sets that bit on each group it creates.
bool IsApplication(const cApplication& node) noexcept { return static_cast<std::int32_t>(node.Id) >= 0; }

// Shared by all lists. While it is null, MergeHipsDb falls back to CUpdateFilesHelper.
std::atomic<CQvResourceGroupList::tHipsDbMerge> g_hipsDbMerge{nullptr};

}  // namespace

// ---- CAdmAppGroupRuleList ----

cNode* CAdmAppGroupRuleList::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr && std::strcmp(name, "addAdmItem") == 0) return new cNodeAddAdmItemOp(args, this);
  return CAppGroupRuleList::CreateOperator(name, args, allocator);
}

// Only deletion is restricted. An application may be deleted wherever it stands, a group only if
// it is not directly under the root group; a row without a node refuses.
bool CAdmAppGroupRuleList::CanOperateItem(const CListRow& row, tDWORD operation) {
  if (operation != kListOpDelete) return true;
  const cApplication* const node = RowApplication(row);
  if (node == nullptr) return false;
  return IsApplication(*node) || node->ParentId != product::hips::kGroupRootId;
}

bool CAdmAppGroupRuleList::OnPostOperateItem(const CListRow& row, tDWORD operation, void* object) {
  auto* const record = static_cast<cSerializable*>(object);
  // The class check has to come before the cast to cApplication below, since `object` arrives
  // untyped and may be some other record.
  if (operation == kListOpAdd && row.node != nullptr && record != nullptr && record->IsBasedOn(cApplication::kSerId)) {
    // A row of its node receives the record itself; the node's own row hands it to its parent.
    const CListRow receiver = row.number != 0 ? row : CListRow{row.node->GetParentNode(), 0};
    if (const cApplication* const data = receiver.node != nullptr ? RowApplication(receiver) : nullptr) {
      auto& added = *static_cast<cApplication*>(record);
      // The parent id is set before the base class answers, so the record already names its group
      // when it is handed on.
      added.ParentId = data->Id;
      added.SetMark();
    }
  }
  // The list view's own answer, past the group tree's.
  return CListViewSink::OnPostOperateItem(row, operation, object);
}

// Without an item of its own the edit opens through the Add button, or through the Edit button if
// there is no Add. The row passed is empty because the new record is not in the list yet.
tERROR CAdmAppGroupRuleList::EditNew(CItemBase* item, cNode* dialog, void* object) {
  CItemBase* const editor = item != nullptr ? item : ButtonItem(kAdd) != nullptr ? ButtonItem(kAdd) : ButtonItem(kEdit);
  return EditItemData(editor, object, CListRow{}, dialog);
}

// Creates a group below the selected group. With no selection, or with an application selected, it
// answers kErrNotSupported before any dialog opens.
tERROR CAdmAppGroupRuleList::AddAdmItem(CItemBase* item, cNode* dialog) {
  cSerObj<cApplication> added;
  if (const tERROR created = added.Create(); created < 0) return created;
  CListRow row;
  cApplication* selected = nullptr;
  cApplication* const tree = GroupTree();
  if (!SelectedApplication(row, selected) || IsApplication(*selected) || tree == nullptr) return kErrNotSupported;
  // Copied before the dialog runs, so that nothing after it has to go through `selected`.
  const tDWORD parentId = selected->Id;
  const tERROR edited = EditNew(item, dialog, added.Get());
  // A merged answer redraws the rows but still leaves by the next line, so no group is inserted
  // for it.
  if (edited == kMerged) RefreshListRows(List());
  if (edited != quindle::kOk) return edited;
  added->SetMark();
  // With 7 as the next free number the id becomes 0x80000007, which IsApplication takes for a
  // group. Without the top bit the new node would pass for an application.
  added->Id = product::hips::NextFreeGroupId(*tree) | 0x80000000u;
  added->ParentId = parentId;
  if (InsertItem(row, added.Get())) RefreshListRows(List());
  return quindle::kOk;
}

// Adds the applications picked in the dialog to trust groups. The selection only sets a default
// target: a selected group gives its own code, a selected application that of its parent group,
// and otherwise -1 lets each entry go to the group it names itself.
tERROR CAdmAppGroupRuleList::AddNewItem(CItemBase* item, cNode* dialog) {
  cSerObj<cQvApplications> picked;
  if (const tERROR created = picked.Create(); created < 0) return created;
  picked->TargetCode = -1;
  CListRow row;
  cApplication* selected = nullptr;
  if (SelectedApplication(row, selected)) {
    if (!IsApplication(*selected)) {
      picked->TargetCode = product::hips::TrustGroupCodeById(selected->Id);
    } else if (static_cast<std::int32_t>(selected->ParentId) < 0) {
      picked->TargetCode = product::hips::TrustGroupCodeById(selected->ParentId);
    }
  }
  const tERROR edited = EditNew(item, dialog, picked.Get());
  // Fetched after the dialog has closed, so the ids and searches below work on the tree as it
  // stands then.
  cApplication* const tree = GroupTree();
  if (edited != quindle::kOk || tree == nullptr) return edited;
  // Asked for once and counted up only when an application is really added: if it starts at 12 and
  // the second of three entries is skipped, the others get 12 and 13.
  tDWORD nextId = product::hips::NextApplicationId(*tree);
  for (const cQvAppInfo& entry : picked->Applications) {
    if (entry.Picked == 0) continue;
    const std::int32_t code = picked->TargetCode != -1 ? picked->TargetCode : entry.TrustGroup;
    const tDWORD groupId = product::hips::TrustGroupIdByCode(code);
    const std::uint64_t hash = entry.Module.FileId;
    const cApplication* const known = product::hips::FindTreeNodeByName(*tree, entry.FileName.Text(), false);
    // Only the same name with the same hash counts as already present. A known name with a
    // different hash is added as a further application.
    if (known != nullptr && known->Hash() == hash) continue;
    cApplication* const group = FindHipsGroupById(*tree, groupId);
    if (group == nullptr) continue;
    cApplication* const application = group->Children.Add();
    if (application == nullptr) continue;
    application->Id = nextId++;
    application->Name = entry.FileName;
    application->Text2 = entry.Text2;
    application->ParentId = groupId;
    application->SetHash(hash);
    application->SetMark();
    // Done within each pass, because the next entry's searches by name and by group walk this same
    // tree.
    BaseNode<cApplication>::RelinkChildren(*group);
    // The server's list may lack hashes: the application is kept all the same.
    if (hash == 0) RootTrace(g_QuindleRoot, uvo::trace::LevelError, QL_FORMAT_TAG "?\tZero application hash provided");
  }
  RefreshListRows(List());
  return quindle::kOk;
}

// Deletes through the base class, then removes the rules that refer to the deleted ids. The ids of
// the node and of everything below it are collected first, as the nodes may no longer exist
// afterwards.
void CAdmAppGroupRuleList::DeleteItems() {
  CListItem* const list = List();
  CListSelection* const selection = list != nullptr ? list->GetSelection() : nullptr;
  CListRow first;
  const cApplication* const node =
      selection != nullptr && selection->GetNext(&first) != 0xFFFFFFFFu ? RowApplication(first) : nullptr;
  std::set<tDWORD> doomed;
  if (node != nullptr) {
    doomed.insert(node->Id);
    product::hips::HipsGroupTreeIterator walk(*const_cast<cApplication*>(node));
    while (const cApplication* below = walk.Next()) doomed.insert(below->Id);
  }
  const tDWORD firstId = node != nullptr ? node->Id : 0;
  CAppGroupRuleList::DeleteItems();
  // Rules go only with their node: a refused confirmation or a protected group keeps both.
  cApplication* const tree = GroupTree();
  // If the first id can still be found, the deletion did not take place and the rules stay.
  if (m_pHips == nullptr || doomed.empty() || tree == nullptr || FindHipsGroupById(*tree, firstId) != nullptr) return;
  auto& rules = m_pHips->Rules;
  tDWORD kept = 0;
  for (tDWORD i = 0; i < rules.Count(); ++i) {
    // Kept rules move down over the dropped ones in their old order. With five rules of which 1
    // and 3 are doomed, 2 moves to 1, 4 moves to 2, `kept` ends at 3 and the rest, 3 to 4, is
    // removed.
    if (doomed.count(rules[i].AppGroupId) != 0) continue;
    if (kept != i) rules[kept] = rules[i];
    ++kept;
  }
  // When nothing was dropped, `kept` equals the count and the range would start past its end,
  // hence the test.
  if (kept < rules.Count()) rules.Remove(kept, rules.Count() - 1);
}

bool CAdmAppGroupRuleList::cNodeAddAdmItemOp::Exec(cNodeValue& result, cNodeContext* context, bool get) {
  // The argument is handed over unevaluated, as the dialog node to open. The error AddAdmItem
  // returns is not passed on to the expression.
  if (m_pList != nullptr && get && Argument(0) != nullptr) {
    m_pList->AddAdmItem(context != nullptr ? context->item : nullptr, Argument(0));
  } else {
    result.Clear();
  }
  return true;
}

// ---- CQvResourceGroupList ----

CQvResourceGroupList::tHipsDbMerge CQvResourceGroupList::SetHipsDbMerge(tHipsDbMerge merge) noexcept {
  // The previous function is returned, so a caller can put it back later.
  return g_hipsDbMerge.exchange(merge);
}

tERROR CQvResourceGroupList::MergeHipsDb(CProfileAdm& profile, cHipsSettings& settings) {
  // Loaded once, so the pointer tested is the one called even if SetHipsDbMerge runs in between.
  const tHipsDbMerge merge = g_hipsDbMerge.load();
  return merge != nullptr ? merge(profile, settings) : CUpdateFilesHelper().MergeHipsSettings(&profile, &settings);
}

cNode* CQvResourceGroupList::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr && std::strcmp(name, "update_hips_db") == 0) return new cNodeUpdateHipsFromDb(this);
  return CSerTreeView::CreateOperator(name, args, allocator);
}

bool CQvResourceGroupList::cNodeUpdateHipsFromDb::Exec(cNodeValue& /*result*/, cNodeContext* /*context*/, bool get) {
  CItemBase* const item = m_pList != nullptr ? m_pList->Item() : nullptr;
  if (!get || item == nullptr) return true;
  auto* const profile = BoundObject<CProfileAdm>(item);
  cHipsSettings* const settings = m_pList->HipsSettings();
  if (profile == nullptr || settings == nullptr) return true;
  // The controls are reloaded only after a merge that succeeded; a negative answer leaves the view
  // as it is.
  if (MergeHipsDb(*profile, *settings) >= 0) item->UpdateView(kLoadControls);
  return true;
}

// ---- Creators ----

CItemSink* plugin::CreateAdmAppGroupRuleListSink(CItemBase* /*item*/, void* /*context*/, tDWORD, tDWORD) {
  return new CAdmAppGroupRuleList();
}

CItemSink* plugin::CreateQvResourceGroupListSink(CItemBase* /*item*/, void* /*context*/, tDWORD, tDWORD) {
  return new CQvResourceGroupList();
}
