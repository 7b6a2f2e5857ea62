/*
 * Backs three administration dialogs that edit settings held in a profile tree: one copies chosen
 * trusted-zone groups into the product's settings, one shows a policy's child profiles with their
 * enabled and lock states, and one stamps an edited network zone. The first two fill their own
 * members from the profile, expose them to the dialog through GetBinding and write to the profile
 * only in OnOk. The network dialog works on the zone object it was opened with and takes the
 * zone's number from a counter in the surrounding settings.
 */
#include <plugin/settings_dlgs_adm.h>

#include <gui_runtime/root_trace.h>
#include <plugin/gui_roots.h>
#include <plugin/plugin_module.h>
#include <plugin/profile_adm.h>

#include <ui_common/lock_button_holder.h>

#include <product/common/catalogue.h>
#include <product/common/general_settings.h>
#include <product/common/process_monitor_records.h>
#include <product/common/settings_tree_helpers.h>
#include <product/common/task_type_settings.h>

#include <tgbgui/node_value.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/tracer/tracer.h>

#include <ornwick/items.h>
#include <quindle/type_ids.h>

#include <string_view>

namespace {

using product::catalogue::SameName;

// The zone record's marks of an edited zone, in its two flag words.
constexpr tDWORD kZoneEditedFlag = 0x40000;
constexpr tDWORD kZoneEditedOptions = 0x91;
// A description is read for its structure only.
constexpr tDWORD kLoadStructure = 0x40;

void* Bind(CItemBase* item, void* address, tDWORD typeId, tDWORD flags) {
  // The root of the dialog's own item tree makes the binding. Without an item or a root the result
  // is null and the name stays unbound.
  CRootItem* const root = item != nullptr ? item->GetRoot() : nullptr;
  return root != nullptr ? root->CreateBinding(address, typeId, flags) : nullptr;
}

// The view borrows the string's buffer, so it must not outlive the string or a change to it.
std::u16string_view View(const cWString& text) { return {text.Text(), text.Length()}; }

// The settings of the profile of that name in the tree: the profile itself when it is the one (a
// wizard's tree starts at "Product"), else the one found below it.
template <class T>
T* SettingsOfNamed(CProfile& profile, const char16_t* name) {
  // A null name asks for the settings of the profile itself. The cast is unchecked and relies on
  // the lookup by T's own id.
  const bool self = profile.Name.Equals(name);
  return static_cast<T*>(profile.GetSettingsPtr(self ? nullptr : name, T::kSerId, false));
}

// The lock field of a section is the first field of the section's own part.
bool IsTrustedZoneLocked(CProfile& profile, cTrustedZoneSettings* zone) {
  // Either lock is enough to make the dialog read-only, and settings that are missing count as
  // unlocked.
  if (zone != nullptr && zone->IsLocked("TrustedZone")) return true;
  auto* const monitor = SettingsOfNamed<cProcessMonitorSettings>(profile, u"Corvane");
  return monitor != nullptr && monitor->IsLocked("TrustedApps");
}

}  // namespace

// ---- CQWPolicyTrustedZoneDlg ---------------------------------------------------------------------

CQWPolicyTrustedZoneDlg::CQWPolicyTrustedZoneDlg(CProfile* profile) : CTaskProfileView(profile, nullptr) {
  m_pProfile = profile;
  if (m_pProfile == nullptr) return;
  m_pZone = SettingsOfNamed<cTrustedZoneSettings>(*m_pProfile, u"Protection");
  // Exclusion groups and trusted application groups share one list, so a name found in both
  // appears as a single row and one tick covers both.
  if (m_pZone != nullptr) {
    for (const cQvDetectExclude& group : m_pZone->ExclusionGroups) AddGroupName(group.Exclude3, group.Exclude1);
    for (const cBLTrustedAppForUI& group : m_pZone->TrustedAppGroups) AddGroupName(group.UIText, group.Trusted1);
  }
  m_nReadOnly = IsTrustedZoneLocked(*m_pProfile, m_pZone) ? 1 : 0;
}

CQWPolicyTrustedZoneDlg::~CQWPolicyTrustedZoneDlg() = default;

void* CQWPolicyTrustedZoneDlg::GetBinding(const char* name, tDWORD, tDWORD) {
  if (name == nullptr) return nullptr;
  if (SameName(name, "TrustedApps")) return Bind(m_pItem, &m_Groups, cEnabledStrItem::kSerId, kBindingVector);
  if (SameName(name, "UseWks")) return Bind(m_pItem, &m_nUseWks, quindle::kTypeBool32, 0);
  if (SameName(name, "UseFs")) return Bind(m_pItem, &m_nUseFs, quindle::kTypeBool32, 0);
  if (SameName(name, "IsTrustedZoneReadonly")) return Bind(m_pItem, &m_nReadOnly, quindle::kTypeBool32, 0);
  return nullptr;
}

// Keeps the names in the list unique and non-empty. A repeated name keeps its first position and
// is enabled if any of its sources is: "Backup" added with 0 and then with 1 leaves one row that
// is enabled.
void CQWPolicyTrustedZoneDlg::AddGroupName(const cWString& name, tDWORD enabled) {
  if (name.IsEmpty()) return;
  for (cEnabledStrItem& group : m_Groups) {
    if (View(group.Text) != View(name)) continue;
    if (enabled != 0) group.Enabled = 1;
    return;
  }
  m_Groups.AddCopy(cEnabledStrItem(enabled, name));
}

bool CQWPolicyTrustedZoneDlg::IsGroupChosen(const cWString& name) const {
  for (const cEnabledStrItem& group : m_Groups) {
    if (group.Enabled != 0 && View(group.Text) == View(name)) return true;
  }
  return false;
}

void CQWPolicyTrustedZoneDlg::CopyGroups(cBLSettings& product) {
  cDetectExcludeForUI& exclusions = product.DetectExclude;
  // Each of the two target lists is filled only while it is empty, so entries already in the
  // product's settings are kept and not mixed with the template's. The caller must have checked
  // m_pZone.
  if (exclusions.Children.IsEmpty()) {
    exclusions.UIValue = 1;
    for (const cQvDetectExclude& group : m_pZone->ExclusionGroups) {
      if (!IsGroupChosen(group.Exclude3)) continue;
      for (const cQvDetectExclude& member : group.Children) {
        const cQvDetectExclude copy(member);
        // An exclusion is copied when a ticked product kind is also marked on it. With only
        // m_nUseWks set, a member marked for file servers alone is left out; trusted applications
        // further down have no such filter.
        if ((m_nUseWks != 0 && copy.ForWorkstations != 0) || (m_nUseFs != 0 && copy.ForFileServers != 0)) {
          if (product::AddExclusionToGroupTree(exclusions.Children, group.Exclude3.Text(), copy) == nullptr) {
            throw std::bad_alloc();
          }
        }
      }
    }
  }
  cBLTrustedAppForUI& apps = product.TrustedApp;
  if (apps.Children.IsEmpty()) {
    apps.UIValue = 1;
    for (const cBLTrustedAppForUI& group : m_pZone->TrustedAppGroups) {
      if (!IsGroupChosen(group.UIText)) continue;
      for (const cBLTrustedAppForUI& member : group.Children) {
        if (product::FindOrAddTrustedAppForUI(apps.Children, group.UIText.Text(), member) == nullptr) {
          throw std::bad_alloc();
        }
      }
    }
  }
}

bool CQWPolicyTrustedZoneDlg::OnOk() {
  // Without a profile or a zone there is nothing to copy, and the dialog may close.
  if (m_pProfile == nullptr || m_pZone == nullptr) return true;
  // CopyGroups and the check report failure by throwing. The guard stands between them and the
  // dialog, which only learns from the sign of the result whether it may close.
  const tERROR result = uvo::GuardedWithTracer(GetTracer(), "ADM\t", [&] {
    auto* const product = SettingsOfNamed<cBLSettings>(*m_pProfile, u"Product");
    UVO_CHECK(product != nullptr);
    CopyGroups(*product);
    return quindle::kOk;
  });
  return result >= 0;
}

// ---- CPolicyTreeDlg ------------------------------------------------------------------------------

CPolicyTreeDlg::CPolicyTreeDlg(CProfile* profile, const char* treeName)
    : CTaskProfileView(profile, nullptr), m_pPolicy(profile), m_strTreeName(treeName != nullptr ? treeName : "") {
  m_pProfile = profile;
}

CPolicyTreeDlg::~CPolicyTreeDlg() = default;

void* CPolicyTreeDlg::GetBinding(const char* name, tDWORD, tDWORD) {
  // The whole tree is bound through its root row; the other rows hang below it as Children.
  if (name == nullptr || !SameName(name, "PolicyTreeItems")) return nullptr;
  return Bind(m_pItem, &m_Root, cPolicyTreeItem::kSerId, 0);
}

void CPolicyTreeDlg::OnInited() {
  CTaskProfileView::OnInited();
  BuildTree();
  // The tree is filled in place after the base initialisation, so a view that is already bound has
  // to be told to read it again.
  if (m_pItem != nullptr) m_pItem->UpdateView(0);
}

void CPolicyTreeDlg::BuildTree() {
  CRootItem* const root = GetGuiRoot();
  CItemBase* description = nullptr;
  if (root == nullptr ||
      !root->LoadItem(nullptr, &description, m_strTreeName.c_str(), nullptr, kLoadStructure, 0, 0, 0) ||
      description == nullptr) {
    return;
  }
  if (CItemBase* const top = description->GetChildCount() > 0 ? description->GetChild(0) : nullptr) {
    FillItem(m_Root, *top);
    m_Root.Parent = 0;
    for (tDWORD i = 0; i < top->GetChildCount(); ++i) {
      CItemBase* const child = top->GetChild(i);
      if (child == nullptr) continue;
      cPolicyTreeItem row;
      // A child whose profile is not found gets no row, whereas the root row stays even without a
      // profile.
      if (!FillItem(row, *child)) continue;
      row.SetParent(&m_Root);
      m_Root.Children.AddCopy(row);
    }
  }
  // The rows have taken over what they need by now, so the temporary description can go.
  description->Destroy();
}

// The description's item id is the name of the child profile and its value is a comma-separated
// list of field paths. A row is filled even when no profile is found, with State and LockState 0,
// and the result tells whether one was.
bool CPolicyTreeDlg::FillItem(cPolicyTreeItem& item, CItemBase& description) {
  CProfileAdm* profile = nullptr;
  if (m_pPolicy != nullptr && m_pPolicy->IsBasedOn(CProfileAdm::kSerId)) {
    const std::u16string name(description.m_strItemId.begin(), description.m_strItemId.end());
    profile = static_cast<CProfileAdm*>(m_pPolicy)->FindChildProfile(name.c_str(), true, true);
  }
  item.SetProfile(profile);
  item.LockState = 0;
  item.State = profile != nullptr ? profile->GetEnabled() : 0;

  cNodeValue value;
  description.GetValue(value);
  std::string paths;
  value.ToString(paths);
  // Each byte becomes one UTF-16 unit with no code page conversion, which is right for ASCII
  // paths.
  item.FieldPaths = cWString(std::u16string(paths.begin(), paths.end()).c_str());

  if (profile != nullptr) {
    // The holder lives only in this block. The item may be BuildTree's local row, so the address
    // of its LockState must not be kept beyond the copy into the tree.
    product::ui::CLockButtonHolder holder(GetGuiRoot(), false);
    holder.AddFieldPaths(item.FieldPaths, cWString(u","));
    holder.Bind(false, profile, &item.LockState);
  }
  return profile != nullptr;
}

bool CPolicyTreeDlg::OnOk() {
  ApplyItemStates(m_Root);
  return true;
}

void CPolicyTreeDlg::ApplyItemStates(cPolicyTreeItem& item) {
  // A row without a suitable profile is passed over, but its children are still visited. Only
  // State goes back to the profile; LockState is for display.
  if (auto* const profile = item.ProfileAs<CProfile>(); profile != nullptr && profile->IsBasedOn(CProfileAdm::kSerId)) {
    static_cast<CProfileAdm*>(profile)->SetEnabled(item.State);
  }
  for (cPolicyTreeItem& child : item.Children) ApplyItemStates(child);
}

// ---- CNetworkEditDlgQw ---------------------------------------------------------------------------

void CNetworkEditDlgQw::OnInit() {
  product::ui::CSettingsDlg::OnInit();
  cSerializable* const zone = cSerObj<cSerializable>::Get();
  if (zone == nullptr || !zone->IsBasedOn(cNetZone::kSerId)) return;
  // The zone settings are looked up here for the counter that OnOk draws on. If they are missing
  // this is traced, and OnOk then leaves the zone's Id as it is.
  CItemDataRoot* const data = m_pItem != nullptr ? m_pItem->GetDataRoot() : nullptr;
  m_pSettings = data != nullptr ? static_cast<cNetworkZoneSettings*>(data->FindObject(nullptr, cNetworkZoneSettings::kSerId))
                                : nullptr;
  if (m_pSettings == nullptr) RootTrace(nullptr, uvo::trace::LevelError, "ADM\tCNetworkEditDlgQw::OnInit. !m_pSett");
}

bool CNetworkEditDlgQw::OnOk() {
  cSerializable* const copy = cSerObj<cSerializable>::Get();
  if (copy == nullptr || !copy->IsBasedOn(cNetZone::kSerId)) {
    RootTrace(nullptr, uvo::trace::LevelError,
              "ADM\tCNetworkEditDlgQw::OnOk. !m_ser || !m_ser->isBasedOn(cNetZone::eIID)");
  } else {
    auto& zone = static_cast<cNetZone&>(*copy);
    // The marks are added with OR, so other bits in both words survive.
    zone.Flags |= kZoneEditedFlag;
    zone.Options |= kZoneEditedOptions;
    if (m_pSettings != nullptr) {
      // The zone takes the present count and the counter moves on: with 7 in the counter the zone
      // gets Id 7 and the next one gets 8. Each confirmed edit uses up a number.
      zone.Id = m_pSettings->ZoneCounter++;
    } else {
      RootTrace(nullptr, uvo::trace::LevelError, "ADM\tCNetworkEditDlgQw::OnOk. !m_pSett");
    }
  }
  // The base class runs last, so it finds the zone already marked and numbered, and it alone
  // decides whether the dialog closes.
  return product::ui::CSettingsDlg::OnOk();
}

namespace plugin {

CItemSink* CreateNetworkEditDlgQwSink(CItemBase* item, void* context, tDWORD, tDWORD) {
  // The sink is handed out as a raw pointer; nothing here keeps or deletes it.
  return new CNetworkEditDlgQw(context, item);
}

}  // namespace plugin
