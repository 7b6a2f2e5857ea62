// The firewall pages' lists and the network rule dialog.
#include <ui_common/firewall_lists.h>

#include <tgbgui/bound_object.h>

#include <ui_common/feature_lists.h>
#include <ui_common/hips_lists.h>
#include <ui_common/profile_operators.h>

#include <gui_runtime/root_trace.h>
#include <ornwick/items.h>

#include <product/common/app_statistics.h>
#include <product/common/catalogue.h>
#include <product/common/network_service.h>
#include <product/common/settings_helpers.h>
#include <product/common/settings_tree_helpers.h>

#include <component/uvo/rtl/scope_guard.h>
#include <component/uvo/tracer/tracer.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using product::catalogue::SameName;

constexpr tDWORD kEditScript = 10;
constexpr tDWORD kPopupMenuStyle = 0x20000;

// Tells the administrator's own resources from predefined ones; the store steps overwrite or
// remove only the former.
bool IsOwnResource(const cResource& resource) noexcept {
  return (resource.Id & CNetworkRuleEditDlg::kOwnResourceBit) != 0;
}

cResource* FindResource(cResource& tree, tDWORD id) { return product::hips::FindResourceNodeById(tree, id); }

// Stamps the row with its application's id and name, because the tables filled by Refresh are flat
// and no longer grouped by application.
void AppendActivity(cVector<cGuiFwActivity>& rows, const cFwConnection& connection, const cAppStatistics& app) {
  cGuiFwActivity* const row = rows.Add();
  if (row == nullptr) return;
  row->Assign(&connection, false, false);
  row->ActivityValue = app.AppId;
  row->ActivityText = app.AppName;
}

}  // namespace

// ---- CNetworkList ----

bool CNetworkList::OnClicked(CItemBase* item, tWord point, tWord event) {
  CListItem* const list = List();
  CListRow current;
  // Takes over a click on the edit button only if the focused row lies directly under the root
  // row; other clicks go to the base class.
  if ((event & 0xF) == 1 && item != nullptr && item == ButtonItem(kEdit) && list != nullptr &&
      list->GetFocusedRow(&current) && current.node == list->GetRootRowNode() && current.number != 0) {
    // A button without a script leaves the click handled all the same.
    bool answer = false;
    if (item->RunScript(kEditScript, m_pItem, &answer) && answer) list->RefreshRow(&current);
    return true;
  }
  return CVectorView::OnClicked(item, point, event);
}

// ---- CConnectionList ----

CConnectionList::CConnectionList() {
  // Looked up once. If the profile is missing, Refresh fails and OnTimer does nothing for the life
  // of this object.
  CProfile* const product = product::ui::GetProductProfile();
  m_pFirewall = product != nullptr ? product->FindProfile(u"Firewall") : nullptr;
}

void* CConnectionList::GetBinding(const char* name, tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  if (name == nullptr) return nullptr;
  if (SameName(name, "Connections")) return BindSinkField(m_pItem, &m_Connections, cGuiFwActivity::kSerId, kBindingVector);
  if (SameName(name, "OpenedPorts")) return BindSinkField(m_pItem, &m_OpenedPorts, cGuiFwActivity::kSerId, kBindingVector);
  return nullptr;
}

bool CConnectionList::Refresh() {
  if (m_pFirewall == nullptr) return false;
  cHIPSStatisticsEx statistics;
  // Loaded into a local before the tables are cleared, so a failed load leaves the former rows in
  // place.
  if (!m_pFirewall->LoadSettings(&statistics, 1)) return false;
  m_Connections.Clear();
  m_OpenedPorts.Clear();
  for (const cAppStatistics& app : statistics.Apps) {
    for (const cFwConnection& connection : app.Connections) AppendActivity(m_Connections, connection, app);
    for (const cFwConnection& port : app.OpenedPorts) AppendActivity(m_OpenedPorts, port, app);
  }
  // Counted up after both tables are complete and before the list is told to read them.
  ++m_nChangeCounter;
  if (CListItem* const list = List()) list->ContentChanged();
  return true;
}

void CConnectionList::OnTimer(tWord tick) {
  // Only even ticks refresh: 2 and 4 do, 1 and 3 do not.
  if (m_pFirewall == nullptr || (tick & 1) != 0 || m_pItem == nullptr || !m_pItem->AcceptsData()) return;
  Refresh();
}

// ---- CNetworkRuleEditDlg ----

CNetworkRuleEditDlg::CNetworkRuleEditDlg(void* parent, CItemBase* item, tDWORD value)
    : CSettingsDlg(parent, item), m_nValue(value) {}

// Binds the dialog's working copies and not the settings tree; what the user edits reaches the
// tree through OnOk.
void* CNetworkRuleEditDlg::GetBinding(const char* name, tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  if (name == nullptr) return nullptr;
  if (SameName(name, "WebService")) return BindSinkField(m_pItem, &m_WebService, cResource::kSerId);
  if (SameName(name, "IpRange")) return BindSinkField(m_pItem, &m_IpRange, cResource::kSerId);
  return nullptr;
}

cNode* CNetworkRuleEditDlg::CreateOperator(const char* name, cNode** /*args*/, void* /*allocator*/) {
  // The node works on this dialog through m_owner, so it must not be run after the dialog is gone.
  if (name != nullptr && SameName(name, "browsewebservices")) return new cNodeBrowseWebServices(*this);
  return nullptr;
}

void CNetworkRuleEditDlg::BindHipsSettings() {
  m_pHips = BoundObject<cHipsSettings>(m_pItem);
}

// Fills one working copy. If `id` is found and its kind shares a bit with `mask`, the tree's entry
// is copied; otherwise a blank resource of that kind is set up under the given group, with new
// details of type `detailsId`.
void CNetworkRuleEditDlg::PrepareResource(cResource& edited, tDWORD id, tDWORD mask, tDWORD groupId,
                                          tDWORD detailsId) {
  cResource* const found = id != 0 ? FindResource(m_pHips->Resources, id) : nullptr;
  if (found != nullptr && (found->KindFlags & mask) != 0) {
    edited.Assign(found, false, false);
  } else {
    cResource* const group = FindResource(m_pHips->Resources, groupId);
    edited.ParentId = group != nullptr ? group->Id : 0;
    edited.KindFlags |= mask;
    edited.Description.Create(detailsId);
  }
  // A predefined resource is edited as a new one of the administrator's.
  if ((id & kOwnResourceBit) == 0) edited.Id = kOwnResourceBit;
}

void CNetworkRuleEditDlg::OnInitProps(CItemProps* props) {
  CSettingsDlg::OnInitProps(props);
  cSerializable* const data = Data();
  if (data == nullptr || !data->IsBasedOn(CHipsRuleItem::kSerId)) return;
  BindHipsSettings();
  if (m_pHips == nullptr) return;
  m_pRule = static_cast<CHipsRuleItem*>(data);
  if (m_pRule->RuleId == 0) m_pRule->Flags |= product::hips::kRuleChanged;
  // Kept because OnOk overwrites both ids in the rule, while the store steps still need to find
  // the former resources.
  m_nFormerResId = m_pRule->ResourceId;
  m_nFormerResId2 = m_pRule->Value;
  PrepareResource(m_WebService, m_nFormerResId, kWebServiceFlags, kWebServicesGroupId,
                  cNetworkServiceResourceData::kSerId);
  PrepareResource(m_IpRange, m_nFormerResId2, kIpRangeFlags, kIpRangeGroupId, cIpRangeResourceData::kSerId);
}

// Gives `edited` a new id before merging it into the tree, and leaves that id in `edited` for the
// caller to put into the rule.
void CNetworkRuleEditDlg::AddResource(cResource& edited, cResource& group) {
  cResource& tree = m_pHips->Resources;
  edited.Id = CResourceGroupList::NewResourceId(tree);
  edited.ParentId = group.Id;
  product::hips::MergeResourceIntoGroup(tree, edited);
}

// Has three outcomes, tried in this order: point the rule at a predefined service with the same
// name and details, overwrite the own resource the rule already uses, or add a new one. Trying the
// predefined services first avoids keeping an own duplicate of one.
void CNetworkRuleEditDlg::StoreWebService() {
  cResource& tree = m_pHips->Resources;
  cResource* const original = m_nFormerResId != 0 ? FindResource(tree, m_nFormerResId) : nullptr;
  cResource* const group = FindResource(tree, kWebServicesGroupId);
  if (group == nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\tQNWebServices resource group was not found");
    return;
  }
  const cSerializable* const details = m_WebService.Description.Get();
  for (const cResource& service : group->Children) {
    if (IsOwnResource(service) || !(service.Name == m_WebService.Name)) continue;
    const cSerializable* const known = service.Description.Get();
    // Details missing on one side are a mismatch, missing on both a match. After this test a
    // non-null `known` means that `details` is non-null too.
    if ((known == nullptr) != (details == nullptr)) continue;
    if (known != nullptr && !product::IsSerializableEqual(known, details)) continue;
    m_pRule->ResourceId = service.Id;
    // The rule now uses the predefined service, so its former own resource is taken out of the
    // tree; a former predefined one stays.
    if (original != nullptr && IsOwnResource(*original)) product::hips::RemoveResourceById(tree, original->Id);
    return;
  }
  // Overwritten in place: the rule already points at this resource, so ResourceId needs no update.
  if (original != nullptr && IsOwnResource(*original)) {
    original->Assign(&m_WebService, false, false);
    return;
  }
  AddResource(m_WebService, *group);
  m_pRule->ResourceId = m_WebService.Id;
}

void CNetworkRuleEditDlg::StoreIpRange() {
  cResource& tree = m_pHips->Resources;
  cResource* const original = m_nFormerResId2 != 0 ? FindResource(tree, m_nFormerResId2) : nullptr;
  // With id 0 there is no range to store, and an own range used before is removed.
  if (m_IpRange.Id == 0) {
    if (original != nullptr && IsOwnResource(*original)) product::hips::RemoveResourceById(tree, original->Id);
    return;
  }
  if (original == nullptr || !IsOwnResource(*original)) {
    cResource* const group = FindResource(tree, kIpRangeGroupId);
    if (group == nullptr) {
      RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\tQNIpRange resource group was not found");
      return;
    }
    AddResource(m_IpRange, *group);
  } else {
    original->Assign(&m_IpRange, false, false);
  }
  // Read after AddResource, which replaces the id in m_IpRange; the rule keeps its range id in
  // Value.
  m_pRule->Value = m_IpRange.Id;
}

bool CNetworkRuleEditDlg::SaveRuleRequested() {
  cNodeValue value;
  if (m_pItem != nullptr) m_pItem->GetPropertyValue("saveRule", value);
  // A text asks for saving whatever it says, "0" too.
  if (value.GetKind() == cNodeValue::kText) return value.GetText() != nullptr && value.GetText()[0] != 0;
  return value.IsNumeric() && value.ToInt64() != 0;
}

// Writes the rule into the bound settings, then carries these to the "Hips" profile and has them
// stored.
void CNetworkRuleEditDlg::SaveRule() {
  CHipsRuleItem& rule = *m_pRule;
  product::hips::AddOrUpdateRule(m_pHips->Rules, rule.Kind, rule.AppGroupId, rule.ResourceId, rule.AccessRights,
                                 rule.Value, false);
  CHipsRuleItem* stored = nullptr;
  CHipsRuleItem found;
  // Looked up again to reach the list's own entry, so that both it and the dialog's rule carry the
  // changed flag.
  if (product::hips::LookupGroupResourceRule(*m_pHips, rule.AppGroupId, rule.ResourceId, &stored, found) == 0 &&
      stored != nullptr) {
    stored->Flags |= product::hips::kRuleChanged;
    rule.Flags |= product::hips::kRuleChanged;
  }
  CProfile* const productProfile = product::ui::GetProductProfile();
  CProfile* const hips = productProfile != nullptr ? productProfile->FindProfile(u"Hips") : nullptr;
  if (hips == nullptr) return;
  cSerializable* const settings = hips->GetSettingsPtr(nullptr, cHipsSettings::kSerId, false);
  // If the profile hands out the very object the dialog edits, there is nothing to copy.
  if (settings != nullptr && settings != m_pHips) settings->Assign(m_pHips, false, false);
  hips->stateFlags |= CProfile::kChanged;
  // A parent profile is asked to do the storing; without one this profile stores itself.
  if (hips->parent != nullptr) {
    hips->parent->StoreSettings(true);
  } else {
    hips->StoreSettings(false);
  }
}

bool CNetworkRuleEditDlg::OnOk() {
  // Without a rule, OnInitProps met unsuitable data or no settings, and nothing is stored here.
  // Otherwise the resources go first, because they set the ids in the rule that SaveRule then
  // writes.
  if (m_pRule != nullptr) {
    StoreWebService();
    StoreIpRange();
    if (SaveRuleRequested()) SaveRule();
    SetReportFlag(2);
  }
  return CSettingsDlg::OnOk();
}

// Returns true on all paths and reports through `result`, which becomes true only once a picked
// service has been copied into the dialog. With `execute` false no menu is shown.
bool CNetworkRuleEditDlg::cNodeBrowseWebServices::Exec(cNodeValue& result, cNodeContext* /*context*/,
                                                      bool execute) {
  result.SetBool(false);
  if (!execute) return true;
  // OnInitProps does not bind the settings when the dialog's data is no rule item, so they are
  // bound here as well.
  m_owner.BindHipsSettings();
  cHipsSettings* const hips = m_owner.m_pHips;
  if (hips == nullptr) return true;
  cResource* const group = FindResource(hips->Resources, kWebServicesGroupId);
  if (group == nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\tQNWebServices resource group was not found");
    return true;
  }
  CItemBase* const dialog = m_owner.m_pItem;
  CRootItem* const root = dialog != nullptr ? dialog->GetRoot() : nullptr;
  if (root == nullptr) return true;
  // The guard destroys the menu on the returns that follow, whether or not an entry was picked.
  const uvo::ScopeGuard menu(root->CreateChildItem(dialog, "PopupMenu", "menu", kPopupMenuStyle),
                             [](CItemBase* made) { made->Destroy(); });
  if (menu.Get() == nullptr) return true;

  cSerializable* const activity = dialog->GetPropertyObject("netAct");
  const auto* const netAct = activity != nullptr && activity->IsBasedOn(cNetworkActivityRecord::kSerId)
                                 ? static_cast<const cNetworkActivityRecord*>(activity)
                                 : nullptr;
  // Each entry's name (the service's id in decimal) with its text.
  std::vector<std::pair<std::string, std::string>> entries;
  for (cResource& service : group->Children) {
    const cSerializable* const details = service.Description.Get();
    if (IsOwnResource(service) || details == nullptr || !details->IsBasedOn(cNetworkServiceResourceData::kSerId)) {
      continue;
    }
    // With a network activity at hand only services that match it are offered; without one this
    // filter is skipped.
    if (netAct != nullptr &&
        !product::IsNetworkServiceMatch(*static_cast<const cNetworkServiceResourceData*>(details), netAct->Protocol,
                                        netAct->Direction, netAct->FirstPort, netAct->SecondPort, netAct->IcmpType,
                                        netAct->IcmpCode)) {
      continue;
    }
    std::string text;
    root->FormatText(text, "s_ProtocolsList(Name)", &service, 0);
    // The id serves as the item's name so that the choice can be traced back: service 42 becomes
    // "42", and strtoul turns that into 42 again.
    std::string name = std::to_string(service.Id);
    CItemBase* const entry = root->CreateChildItem(menu.Get(), "MenuItem", name.c_str(), 0);
    if (entry == nullptr) continue;
    entry->SetText(text.c_str());
    entries.emplace_back(std::move(name), std::move(text));
  }

  std::int32_t x = 0;
  std::int32_t y = 0;
  const bool positioned = root->m_pTopItem != nullptr && root->GetPopupPosition(root->m_pTopItem, &x, &y);
  CItemBase* const chosen = menu.Get()->TrackMenu(positioned, x, y);
  if (chosen == nullptr) return true;
  const auto picked = std::find_if(entries.begin(), entries.end(),
                                   [&](const auto& entry) { return entry.first == chosen->m_strItemId; });
  if (picked == entries.end()) return true;
  cResource* const resource =
      FindResource(hips->Resources, static_cast<tDWORD>(std::strtoul(picked->first.c_str(), nullptr, 10)));
  if (resource == nullptr || (resource->KindFlags & kWebServiceFlags) == 0) return true;
  std::u16string wide;
  root->GuiTextToWide(picked->second.c_str(), wide);
  // The tree's entry takes the shown text as its name before it is copied. Both names then agree,
  // and StoreWebService can recognise the predefined service by it.
  resource->Name = wide.c_str();
  cResource& edited = m_owner.m_WebService;
  // Assign would bring in the predefined service's id, so the working copy's own id is put back
  // afterwards.
  const tDWORD ownId = edited.Id;
  edited.Assign(resource, false, false);
  edited.Id = ownId;
  dialog->UpdateView(0);
  result.SetBool(true);
  return true;
}

namespace product::ui {

CItemSink* CreateConnectionListSink(CItemBase* /*item*/, void* /*context*/) { return new CConnectionList(); }
CItemSink* CreateNetworkRuleEditDlgSink(CItemBase* item, void* context) {
  return new CNetworkRuleEditDlg(context, item, 0);
}

}  // namespace product::ui
