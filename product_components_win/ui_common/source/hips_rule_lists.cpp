// The HIPS rule views: the resource tree as one group sees it, the groups as one resource sees
// them, and an application's firewall rules with their computed rows.
#include <ui_common/hips_lists.h>

#include <tgbgui/bound_object.h>

#include <gui_runtime/loader_tracer.h>

#include <product/common/catalogue.h>
#include <product/common/settings_tree_helpers.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <cstdint>
#include <unordered_set>

namespace {

using product::catalogue::SameName;

cHipsSettings* BoundHipsSettings(CItemBase* item) { return BoundObject<cHipsSettings>(item); }

}  // namespace

// ---- CResRuleList ----

void* CResRuleList::GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) {
  // The two slots are kept apart on purpose: one holds the rule computed for the row last asked
  // for, the other the values being edited. Names other than these two go on to the base view.
  if (name != nullptr) {
    if (SameName(name, "Rule")) return BindSinkField(m_pItem, &m_Rule, CHipsRuleItem::kSerId);
    if (SameName(name, "EditRule")) return BindSinkField(m_pItem, &m_EditedRule, CHipsRuleItem::kSerId);
  }
  return CSerTreeView::GetBinding(name, reserved1, reserved2);
}

void CResRuleList::BindHipsSettings() { m_pHips = BoundHipsSettings(m_pItem); }

void CResRuleList::OnInit() {
  // The settings are bound before the base view starts, so a row requested during that start
  // already finds them.
  BindHipsSettings();
  CSerTreeView::OnInit();
}

void CResRuleList::TraceHipsRuleItem(const CHipsRuleItem& rule, const char* caller) {
  UVO_TRACE(GetTracer(), uvo::trace::LevelDebug,
            caller << uvo::trace::hex << " hipsRuleItem.m_RuleId = " << rule.RuleId
                   << " hipsRuleItem.m_RuleState = " << rule.Flags << " hipsRuleItem.m_RuleTypeId = " << rule.Kind
                   << " hipsRuleItem.m_AppIdEx = " << rule.AppGroupId << " hipsRuleItem.m_ResIdEx = " << rule.ResourceId
                   << " hipsRuleItem.m_ResIdEx2 = " << rule.Value
                   << " hipsRuleItem.m_AccessFlag = " << rule.AccessRights);
}

// Computes the rule that applies to a group and resource pair, whether or not one is stored for
// exactly that pair. The settings, the group and the resource must all exist; a failed check
// leaves by exception, which GetTreeData catches.
void CResRuleList::GetVirtualRule(tDWORD groupId, tDWORD resourceId, CHipsRuleItem& rule) {
  UVO_TRACE(GetTracer(), uvo::trace::LevelInfo,
            "CResRuleList::GetVirtualRule" << uvo::trace::hex << " appId = " << groupId << " resId = " << resourceId);
  rule.AppGroupId = groupId;
  rule.ResourceId = resourceId;
  UVO_CHECK(m_pHips != nullptr);
  cApplication* const group = product::hips::FindHipsGroupById(m_pHips->Groups, groupId);
  UVO_CHECK(group != nullptr);
  cResource* const resource = product::hips::FindResourceNodeById(m_pHips->Resources, resourceId);
  UVO_CHECK(resource != nullptr);
  // The explicit rule's values go into `rule`; its inherit bits stay in the answer.
  const tDWORD access = product::hips::EffectiveRights(*m_pHips, group, resource, &rule);
  TraceHipsRuleItem(rule);
  UVO_TRACE(GetTracer(), uvo::trace::LevelDebug,
            "CResRuleList::GetVirtualRule" << uvo::trace::hex << " overriden access flag = " << access);
  // Set last, because the call above may have filled in the explicit rule's own rights, and the
  // row has to show the effective ones.
  rule.AccessRights = access;
}

// Besides returning the node, this refreshes m_Rule, the single slot that the "Rule" binding
// points to. The slot therefore describes the resource asked for last, and its fields must be read
// before the next row is requested.
void* CResRuleList::GetTreeData(tWord path, tWord asTree) {
  UVO_TRACE(GetTracer(), uvo::trace::LevelDebug, "CResRuleList::GetTreeData");
  cSerializable* const node = static_cast<cSerializable*>(CSerTreeView::GetTreeData(path, asTree));
  if (node != nullptr && node->IsBasedOn(cResource::kSerId)) {
    // A failed check must not leave a slot into the GUI library.
    try {
      GetVirtualRule(m_nSubjectId, static_cast<cResource*>(node)->Id, m_Rule);
    } catch (...) {
      // The row then counts as having no data, and m_EditedRule keeps its former values because
      // the copy below is not reached.
      uvo::ManageCurrentException(GetTracer(), "gui\t");
      return nullptr;
    }
  }
  TraceHipsRuleItem(m_Rule);
  // While the item is being edited, m_EditedRule holds the user's unsaved input. A repaint also
  // comes through here, and copying then would overwrite that input with the stored values.
  if (m_pItem == nullptr || !m_pItem->IsEditing()) product::hips::CopyValues(m_Rule, m_EditedRule);
  return node;
}

// Writes the edited rule into the settings, then looks the same pair up again to get a pointer to
// the rule as stored, since the setter gives none back. Only that stored rule can carry the
// changed mark.
void CResRuleList::StoreEditedRule() {
  if (m_pHips == nullptr) return;
  product::hips::SetGroupResourceRuleEx(*m_pHips, m_EditedRule);
  CHipsRuleItem* stored = nullptr;
  CHipsRuleItem found;
  // Only 0 together with a pointer counts as a stored rule here, which is stricter than the row
  // lookup in CAppGroupResource::GetTreeData, where just negative codes are refused.
  if (product::hips::LookupGroupResourceRule(*m_pHips, m_EditedRule.AppGroupId, m_EditedRule.ResourceId, &stored,
                                             found) == 0 &&
      stored != nullptr) {
    stored->Flags |= product::hips::kRuleChanged;
    // The edited copy takes over the stored flags, so that a later store from the same copy does
    // not start from outdated ones.
    m_EditedRule.Flags = stored->Flags;
  }
}

// Stores the edit but does not veto the change: the answer is true in every case, and outside
// editing nothing is written.
bool CResRuleList::OnChangingData(CItemBase* /*item*/) {
  if (m_pItem != nullptr && m_pItem->IsEditing()) {
    UVO_TRACE(GetTracer(), uvo::trace::LevelDebug, "CResRuleList::OnChangingData");
    TraceHipsRuleItem(m_EditedRule);
    StoreEditedRule();
  }
  return true;
}

// ---- CAppGroupResource ----

cNode* CAppGroupResource::CreateOperator(const char* name, cNode** args, void* allocator) {
  // The operator keeps working on this view through the reference passed here, so the view has to
  // outlive it.
  if (name != nullptr && SameName(name, "set_resource_id")) return new cNodeSetResourceId(args, *this);
  return CSerTreeView::CreateOperator(name, args, allocator);
}

void* CAppGroupResource::GetTreeData(tWord path, tWord asTree) {
  // The subject is the fixed side of the pair. Here it is the resource and each row supplies a
  // group, while in CResRuleList it is the group and each row supplies a resource.
  if (m_nSubjectId == kNoResource || m_pHips == nullptr) return nullptr;
  cSerializable* const node = static_cast<cSerializable*>(CSerTreeView::GetTreeData(path, asTree));
  if (node == nullptr || !node->IsBasedOn(cApplication::kSerId)) return nullptr;
  if (product::hips::LookupGroupResourceRule(*m_pHips, static_cast<cApplication*>(node)->Id, m_nSubjectId, nullptr,
                                             m_Rule) < 0) {
    return nullptr;
  }
  if (m_pItem == nullptr || !m_pItem->IsEditing()) product::hips::CopyValues(m_Rule, m_EditedRule);
  return node;
}

bool CAppGroupResource::OnChangingData(CItemBase* /*item*/) {
  if (m_pItem != nullptr && m_pItem->IsEditing()) StoreEditedRule();
  return true;
}

// Each row's rule depends on the subject, so changing it makes the loaded rows outdated and the
// list has to fetch them again.
void CAppGroupResource::SetResourceId(tDWORD id) {
  m_nSubjectId = id;
  if (CListItem* const list = List()) list->ReloadRows();
}

bool cNodeSetResourceId::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  if (!execute || Argument(0) == nullptr) {
    result.Clear();
    return true;
  }
  cNodeValue value;
  EvalArg(Argument(0), context, value);
  const tDWORD kind = value.GetKind();
  // Values of other kinds count as id 0. The cast below keeps the low 32 bits, so -1 becomes
  // 0xFFFFFFFF.
  const std::int64_t id = kind == cNodeValue::kText || kind == cNodeValue::kInteger ? value.ToInt64() : 0;
  m_owner.SetResourceId(static_cast<tDWORD>(static_cast<std::uint64_t>(id)));
  return true;
}

// ---- CAppFwRuleList ----

void CAppFwRuleList::OnCreate() {
  m_pHips = BoundHipsSettings(m_pItem);
  CSerVectorViewMapped<CHipsRuleItem>::OnCreate();
}

// Adds a computed row for each rule of the groups above the application, nearest group first. In
// group A inside group B, the application gets A's rules and then B's. The rows are copies with
// rule id 0 and are filed under the viewed application rather than under the group that owns the
// rule.
void CAppFwRuleList::AddInheritedRows(cApplication& application) {
  cVector<CHipsRuleItem>& rows = ExtraRules();
  // A damaged tree may link a group back to one met before: the climb stops there.
  std::unordered_set<tDWORD> met{application.Id};
  // Inserting the id into the set is part of the loop condition, so a group met a second time ends
  // the climb before its rules are added again.
  for (cApplication* group = product::hips::FindHipsGroupById(m_pHips->Groups, application.ParentId);
       group != nullptr && group->Id != product::hips::kGroupRootId && met.insert(group->Id).second;
       group = product::hips::FindHipsGroupById(m_pHips->Groups, group->ParentId)) {
    for (const CHipsRuleItem& rule : m_pHips->Rules) {
      if (rule.AppGroupId != group->Id) continue;
      CHipsRuleItem* const row = rows.Add();
      if (row == nullptr) return;
      row->RuleId = 0;
      row->Flags = product::hips::kRuleInForce;
      row->Kind = rule.Kind;
      row->AppGroupId = m_nApplicationId;
      row->ResourceId = rule.ResourceId;
      row->Value = rule.Value;
      row->AccessRights = rule.AccessRights | 0x8;
    }
  }
}

// Adds a row for each network that has a rule for this application. The lookup uses the network as
// the resource, but the row swaps the roles: with activity id 3 and network id 7, a rule found for
// resource 7 becomes a row with resource 3 and value 7. OnChangingData relies on this and finds
// the rule again through the row's value.
void CAppFwRuleList::AddNetworkRows(cApplication& application, const cResource& anyActivity,
                                    const cResource& networks) {
  for (const cResource& network : networks.Children) {
    CHipsRuleItem found;
    if (product::hips::LookupGroupResourceRule(*m_pHips, application.Id, network.Id, nullptr, found) != 0) continue;
    found.ResourceId = anyActivity.Id;
    found.Value = network.Id;
    // In the view of one application the rows belong to that application; in the view of all
    // applications (id 0) each row names its own.
    found.AppGroupId = m_nApplicationId != 0 ? m_nApplicationId : application.Id;
    found.Kind = m_nApplicationId != 0 ? kKindAppNetwork : kKindAllAppsNetwork;
    if (ExtraRules().AddCopy(found) == nullptr) return;
  }
}

void CAppFwRuleList::RebuildRows() {
  // Every rebuild starts from no computed rows, or they would pile up at each value change.
  ExtraRules().Clear();
  if (m_pHips == nullptr) return;
  cResource* const anyActivity = product::hips::FindTreeNodeByNameUnchecked(
      m_pHips->Resources, std::u16string_view(u"Any network activity"), false);
  cResource* const networks =
      anyActivity != nullptr ? product::hips::FindTreeNodeByNameEx(m_pHips->Resources, u"QNNetwork", true) : nullptr;
  // Done before the test for networks, so inherited rows appear even when the network resources
  // are missing.
  if (cApplication* const application = product::hips::FindHipsGroupById(m_pHips->Groups, m_nApplicationId)) {
    AddInheritedRows(*application);
  }
  // This also covers anyActivity: networks is looked up only when anyActivity was found, so both
  // may be dereferenced from here on.
  if (networks == nullptr) return;
  if (m_nApplicationId != 0) {
    if (cApplication* const application = product::hips::FindHipsGroupById(m_pHips->Groups, m_nApplicationId)) {
      AddNetworkRows(*application, *anyActivity, *networks);
    }
    return;
  }
  // Every application (ids below the group range), depth first.
  std::vector<cApplication*> applications;
  // Group ids have the top bit set and turn negative as signed numbers: 0x80000001 is left out, 5
  // is kept. Nodes are gathered first, so the walk is over before the rule lookups begin.
  if (static_cast<std::int32_t>(m_pHips->Groups.Id) >= 0) applications.push_back(&m_pHips->Groups);
  product::hips::TreeWalk<cApplication> walk(m_pHips->Groups);
  while (cApplication* node = walk.Next()) {
    if (static_cast<std::int32_t>(node->Id) >= 0) applications.push_back(node);
  }
  for (cApplication* application : applications) AddNetworkRows(*application, *anyActivity, *networks);
}

bool CAppFwRuleList::OnSetValue(cNodeValue& value) {
  // Rebuilt before the base handles the value, so that it already sees the current set of computed
  // rows.
  RebuildRows();
  return CSerVectorViewMapped<CHipsRuleItem>::OnSetValue(value);
}

// Writes an edited computed row back to the rule it was derived from. Only the access rights are
// taken from the row; the other values come from a fresh lookup, because the row's resource and
// value were rearranged for display.
bool CAppFwRuleList::OnChangingData(CItemBase* /*item*/) {
  CListItem* const list = List();
  CListRow current;
  if (m_pHips == nullptr || m_pItem == nullptr || !m_pItem->IsEditing() || list == nullptr ||
      !list->GetFocusedRow(&current) || current.number == 0) {
    return true;
  }
  // Row numbers start at 1, and 0 means no row. The vector's own rows come first and need no
  // writing back here: with three of them, row 4 has index 3 and is the first computed one.
  const tDWORD index = current.number - 1;
  if (vector != nullptr && index < Count()) return true;
  const auto* const row = static_cast<const CHipsRuleItem*>(GetItem(index));
  if (row == nullptr) return true;
  // The row may move when the rules change: its values first.
  const CHipsRuleItem edited(*row);
  CHipsRuleItem rule;
  if (product::hips::LookupGroupResourceRule(*m_pHips, edited.AppGroupId, edited.Value, nullptr, rule) != 0) {
    return true;
  }
  rule.AccessRights = edited.AccessRights;
  product::hips::SetGroupResourceRuleEx(*m_pHips, rule);
  // Looked up anew after the write, since the setter may have added or moved rules and a pointer
  // obtained earlier could be stale.
  CHipsRuleItem* stored = nullptr;
  CHipsRuleItem again;
  if (product::hips::LookupGroupResourceRule(*m_pHips, edited.AppGroupId, edited.Value, &stored, again) == 0 &&
      stored != nullptr) {
    stored->Flags |= product::hips::kRuleChanged;
  }
  return true;
}
