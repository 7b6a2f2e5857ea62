/*
 * Shows or edits task profiles through a working tree laid over a master tree. In edit mode a
 * profile is copied into the working tree when first looked up, and in other modes it is shared
 * with the masters. Item changes and product events reach the matching working profile, where
 * changed bits record what has to be stored. Saving compares the changed profiles with their
 * masters, may ask why components are being stopped, merges the edits into the masters and sends
 * them as one batch. A saving flag makes Apply and the revert operator step aside while a save is
 * running.
 */
#include <taskview/task_profile_view.h>

#include <taskview/stop_reason_dialog.h>
#include <taskview/task_report_sink.h>
#include <taskview/threat_statistics.h>

#include <tgbgui/protection_components.h>
#include <tgbgui/ql_uvo_remote.h>

#include <ui_common/per_user_settings.h>
#include <ui_common/profile_operators.h>

#include <product/common/app_control_groups.h>
#include <product/common/date_time_value.h>
#include <product/common/general_settings.h>
#include <product/common/hips_settings.h>
#include <product/common/per_user_settings.h>
#include <product/common/profile_records.h>
#include <product/common/task_settings.h>

#include <agent/task_services.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/loader_tracer.h>
#include <gui_runtime/root_trace.h>
#include <product/common/quindle_result.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/tracer/tracer.h>
#include <component/uvo/trace/trace_stream.h>

#include <ornwick/items.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr char kProfilesName[] = "_profiles";
constexpr tDWORD kChangeFieldValue = 0x21;
constexpr tDWORD kChangeFieldValueEx = 0x22;
constexpr tDWORD kRecordKindProfile = 36;
constexpr tDWORD kProfileSerId = 0x160C00;  // cProfileBase
constexpr tDWORD kStateStatisticsShown = 0x100000;
constexpr std::int32_t kOriginTask = 4;
constexpr tDWORD kBatchFlags = 0x100000;
constexpr tDWORD kBatchEntryFlags = 0x97;
constexpr tDWORD kStopReasonDialogFlags = 0x2001;
constexpr tDWORD kStopRequestKind = 1;


// The components whose switching off needs a reason, in the order they are examined.
struct StopReasonComponent {
  const char* name;
  tDWORD bit;
};
constexpr StopReasonComponent kStopReasonComponents[] = {
    {"File_Monitoring", 0x02}, {"Mail_Monitoring", 0x04}, {"Web_Monitoring", 0x08}, {"Firewall", 0x10},
    {"ids", 0x20},             {"SW2", 0x40},             {"AmsiTask", 0x80},
};

std::u16string Wide(const char* text) {
  std::u16string out;
  // Widens byte by byte, which suits ASCII names. The unsigned cast prevents sign extension: byte
  // 0xE9 becomes 0x00E9 and not 0xFFE9. Null gives an empty string.
  for (; text != nullptr && *text != '\0'; ++text) out.push_back(static_cast<unsigned char>(*text));
  return out;
}

bool NameIs(const cWString& name, const char* wanted) { return name.Compare(wanted, quindle::kStringIgnoreCase) == 0; }

// True when there is exactly one level above: a base profile that has no base of its own.
bool HasTopMaster(const CProfile& data) { return data.baseProfile != nullptr && data.baseProfile->baseProfile == nullptr; }

const char16_t* NameText(const CProfile* profile) { return profile != nullptr ? profile->Name.Text() : u""; }

// Which view an item belongs to: the first sink up from the item that reports the kind "task".
CItemBase* OwningViewItem(CItemBase* item) {
  for (; item != nullptr; item = item->GetParent()) {
    auto* const view = dynamic_cast<CTaskProfileView*>(item->m_pSink);
    if (view != nullptr && std::strcmp(view->GetKind(), "task") == 0) return item;
  }
  return nullptr;
}

template <class Interface>
uvo::iface_ptr_t<Interface> RequireService(uvo::IServiceLocator& locator, int line) {
  void* out = nullptr;
  const uvo::result_t code = locator.GetInterface(Interface::Iid, 0, &out);
  // Failure is reported by exception, so callers use the returned service without a check. The
  // exceptions end in the catch blocks around SaveSettings.
  if (UVO_FAILED(code)) throw uvo::CheckResultFailedException("agent_windows/tgbgui/taskview", line, code);
  uvo::iface_ptr_t<Interface> service;
  service.attach(static_cast<Interface*>(out));
  return service;
}

void Require(uvo::result_t code, int line) {
  if (UVO_FAILED(code)) throw uvo::CheckResultFailedException("agent_windows/tgbgui/taskview", line, code);
}

}  // namespace

// ---- construction ------------------------------------------------------------------------------

CTaskProfileView::CTaskProfileView(tDWORD mode, void* context) : m_nMode(mode & 3), m_Data(*this) {
  auto* root = static_cast<CRootItem*>(context);
  // Without a context the view falls back on the root of the GUI stub.
  if (root == nullptr) root = plugin::GuiStubGuiRoot();
  // Kept in edit mode alone; SaveSettings uses it to refresh the whole tree after a successful
  // store.
  if (IsEditMode()) m_pRoot = root;
  CItemDataRoot* const data = root != nullptr ? root->GetDataRoot() : nullptr;
  CProfile* defaultProfile = nullptr;
  if (data != nullptr) {
    defaultProfile = static_cast<CProfile*>(data->FindObject(nullptr, CProfile::kSerId));
    auto* const named = static_cast<CProfile*>(data->FindObject(kProfilesName, CProfile::kSerId));
    // The object registered as _profiles is preferred, and the unnamed one stands in when it is
    // missing.
    m_pMasterProfiles = named != nullptr ? named : defaultProfile;
  }
  if (m_pMasterProfiles != nullptr) m_Data.SetBaseProfile(m_pMasterProfiles);
  // The lookup has to follow the assignment of m_pMasterProfiles, because FindProfile falls back
  // on that tree.
  if (m_pProfile == nullptr && defaultProfile != nullptr && !defaultProfile->Name.IsEmpty()) {
    m_pProfile = m_Data.FindProfile(defaultProfile->Name.Text());
  }
}

CTaskProfileView::CTaskProfileView(CProfile* master, const char16_t* profileName)
    : m_pMasterProfiles(master), m_Data(*this) {
  if (master != nullptr) m_Data.SetBaseProfile(master);
  m_pProfile = m_Data.FindProfile(profileName);
}

CTaskProfileView::~CTaskProfileView() {
  m_pThreatsProvider.reset();
  m_Statistics.Clear();
}

CItemSink* CreateTaskProfileView(tDWORD mode, void* context) { return new CTaskProfileView(mode, context); }

// ---- the working tree --------------------------------------------------------------------------

CProfile* CTaskProfileView::_Data::FindProfile(const char16_t* name) {
  // The working tree is searched first, so a repeated lookup returns the same profile with its
  // unsaved edits. A miss may add a profile to the tree, which means that even plain queries going
  // through here can make it grow.
  if (CProfile* const own = FindChild(name)) return own;
  CProfile* const masters = m_View.m_pMasterProfiles;
  CProfile* const found = masters != nullptr ? masters->FindProfile(name) : nullptr;
  // The working tree must not be taken in as its own child.
  if (found == nullptr || found == this) return nullptr;
  if (!m_View.IsEditMode()) {
    // Shared with the master tree; a component two levels down brings its members along.
    cProfileExCell* const cell = Children.Profiles.Add();
    if (cell == nullptr || cell->Assign(found, true) < 0) return nullptr;
    const bool secondLevel = found->parent != nullptr && found->parent->parent != nullptr &&
                             found->parent->parent->parent == nullptr;
    // Members that are null or cannot be given a cell are skipped; the component itself is still
    // returned.
    for (tDWORD i = 0; secondLevel && i < found->ChildCount(); ++i) {
      CProfile* const member = found->ChildProfile(i);
      cProfileExCell* const memberCell = member != nullptr ? Children.Profiles.Add() : nullptr;
      if (memberCell != nullptr) memberCell->Assign(member, true);
    }
    return found;
  }
  CProfile* const copy = AddChild();
  if (copy == nullptr) return nullptr;
  // In edit mode the view edits this copy, so the master stays as it is until saving merges the
  // changes into it.
  copy->CopyFrom(found, false);
  return copy;
}

// ---- binding -----------------------------------------------------------------------------------

bool BindProfileSettings(CItemBase* item, CProfile* profile, const char* name, bool withExtra) {
  // Puts several objects under one name, so a script can reach the profile, its settings and its
  // configuration alike. BindNamedData comes first with the profile, and the rest are added to the
  // same name. A null name is allowed and is what the view uses for its own profile.
  if (item == nullptr || profile == nullptr) return false;
  item->BindNamedData(name, profile);
  if (cSerializable* const settings = profile->GetSettingsPtr(nullptr, static_cast<tDWORD>(-1), false)) {
    item->AddNamedData(name, settings);
    // The type has to be tested before each cast, as the settings of a profile may be of another
    // class.
    if (settings->IsBasedOn(kSerIdOf<cTaskSettingsPerUser>)) {
      auto& container = static_cast<cTaskSettingsPerUser&>(*settings);
      if (cSerializable* const user = product::ui::GetUserSettings(container, product::ui::kConsoleUserName, false)) {
        item->AddNamedData(name, user);
      }
    }
    if (settings->IsBasedOn(cTaskSettings::kSerId)) {
      if (cSerializable* const held = static_cast<cTaskSettings*>(settings)->TaskBLSettings.Get()) {
        item->AddNamedData(name, held);
      }
    }
  }
  item->AddNamedData(name, &profile->Config);
  if (withExtra) {
    // The extra settings are optional, and a profile without them is still bound successfully.
    if (cSerializable* const extra = profile->GetExtraSettingsPtr(static_cast<tDWORD>(-1))) item->AddNamedData(name, extra);
  }
  return true;
}

void BindProductProfileToRoot(tDWORD /*flag*/, CRootItem* root, tDWORD /*word*/) {
  BindProfileSettings(root, product::ui::GetProductProfile(), nullptr, true);
}

bool CTaskProfileView::BindProfile(CItemBase* item, CProfile* profile, const char* name, bool withExtra) {
  return BindProfileSettings(item, profile, name, withExtra);
}

void CTaskProfileView::OnCreate() {
  CItemBase* const item = m_pItem;
  if (item == nullptr) return;
  // In edit mode scripts see the working tree with its unsaved edits, otherwise the masters
  // themselves.
  item->BindNamedData(kProfilesName, IsEditMode() ? static_cast<CProfile*>(&m_Data) : m_pMasterProfiles);
  std::string ns;
  // The ns property takes precedence over the item id. An ns that names no profile leaves
  // m_pProfile null, while an id that names none keeps the profile chosen by the constructor.
  if (item->GetItemProperty("ns", ns)) {
    m_pProfile = m_Data.FindProfile(Wide(ns.c_str()).c_str());
  } else if (CProfile* const named = m_Data.FindProfile(Wide(item->m_strItemId.c_str()).c_str())) {
    m_pProfile = named;
  }
  BindProfile(item, m_pProfile, nullptr, IsViewMode());
  // Statistics are an addition: when they cannot be set up, the item still works with the bound
  // profile.
  if (IsViewMode() && InitStatistics() >= 0 && m_Statistics.Get() != nullptr) {
    item->AddNamedData(nullptr, m_Statistics.Get());
  }
}

void CTaskProfileView::OnInit() {}

void CTaskProfileView::OnInited() {
  // The cast below relies on the item type being dialog, so that test must stay in front of it.
  if (!IsEditMode() || m_pItem == nullptr || m_pItem->m_strItemType != "dialog") return;
  static_cast<CDialogItem*>(m_pItem)->SetDialogState(false);
}

// Binds another profile to the item without changing m_pProfile. A null or empty name binds the
// current profile again under the null name; any other name is looked up and also serves as the
// binding name.
bool CTaskProfileView::SelectProfile(const char16_t* name) {
  CProfile* const profile = name != nullptr && *name != u'\0' ? m_Data.FindProfile(name) : m_pProfile;
  if (profile == nullptr || m_pItem == nullptr) return false;
  std::string narrow;
  for (const char16_t* c = name; c != nullptr && *c != u'\0'; ++c) narrow.push_back(static_cast<char>(*c));
  const char* const bindName = narrow.empty() ? nullptr : narrow.c_str();
  BindProfile(m_pItem, profile, bindName, IsViewMode());
  if (IsViewMode() && m_Statistics.Get() != nullptr) m_pItem->AddNamedData(bindName, m_Statistics.Get());
  return true;
}

// OwningViewItem compares this string to find the view that an item belongs to, so the two must
// agree.
const char* CTaskProfileView::GetKind() { return "task"; }

// ---- statistics --------------------------------------------------------------------------------

tERROR CTaskProfileView::InitStatistics() {
  try {
    const uvo::iface_ptr_t<uvo::IServiceLocator> locator = GetRemoteServiceLocator();
    uvo::iface_ptr_t<antimalware::IThreatsInfoProvider> provider;
    const uvo::result_t code = locator->GetInterface(antimalware::IThreatsInfoProvider::Iid, 0, provider.put_void());
    if (UVO_FAILED(code)) {
      RootTrace(g_QuindleRoot, 300, "gui\t[CTaskProfileView]. Failed to get antimalware::IThreatsInfoProvider interface: 0x%x",
                static_cast<tDWORD>(code));
      return code;
    }
    // Stored only after the interface was obtained, so a failed call leaves the earlier provider
    // in place.
    m_pThreatsProvider = std::move(provider);
  } catch (...) {
    return ManageCurrentGuiException("gui\t");
  }
  // Clearing first lets the function run again on a view that already has statistics.
  m_Statistics.Clear();
  const tERROR created = m_Statistics.Create(taskview::kThreatStatisticsSerId);
  if (created < 0) {
    RootTrace(g_QuindleRoot, 300, "gui\t[CTaskProfileView]. Failed to init antimalware statistics: %terr", created);
    // Converted so that this path returns the same kind of code as the failed interface request
    // above.
    return QlErrorToUvoResult(created);
  }
  return 0;
}

void CTaskProfileView::OnTimer(tWord tick) {
  if (!IsViewMode() || m_pItem == nullptr) return;
  // The provider is asked on every fourth tick, that is at ticks 0, 4, 8 and so on, while the loop
  // over the children below runs on each tick.
  if (m_pThreatsProvider != nullptr && m_pProfile != nullptr && m_Statistics.Get() != nullptr && tick % 4 == 0) {
    const uvo::result_t code =
        m_pThreatsProvider->GetTaskStatistics(static_cast<std::int32_t>(m_pProfile->Id), 0, m_Statistics.Get());
    if (UVO_FAILED(code)) {
      RootTrace(g_QuindleRoot, 300, "gui\t[CTaskProfileView]. Failed to get task '%S' treat statistics: 0x%x",
                m_pProfile->Name.Text(), static_cast<tDWORD>(code));
    } else {
      // The item is updated only after a successful query, so a failed one leaves the last values
      // on display.
      cNodeValue value;
      value.SetObject(m_Statistics.Get());
      m_pItem->SetValue(value);
    }
  }
  for (tDWORD i = 0; i < m_Data.ChildCount(); ++i) {
    CProfile* const child = m_Data.ChildProfile(i);
    // Children without the state bit or without extra settings have nothing to show and are passed
    // over.
    if (child == nullptr || (child->State & kStateStatisticsShown) == 0) continue;
    cSerializable* const extra = child->ExtraSettings.Get();
    if (extra == nullptr) continue;
    cNodeValue value;
    value.SetObject(extra);
    m_pItem->SetValue(value);
  }
}

// ---- changes -----------------------------------------------------------------------------------

void CTaskProfileView::RefreshItem() {
  if (m_pItem != nullptr) m_pItem->Refresh();
}

// Tells whether the masters are the topmost profiles. Outside edit mode OnItemChanged then saves
// at once, and Apply passes the answer on to SaveSettings.
bool CTaskProfileView::EditsTopLevel() const noexcept { return HasTopMaster(m_Data); }

// Finds the working profile that a change belongs to and marks it as changed, so a call has an
// effect even when the result is ignored. Null means that the change concerns no profile held
// here.
CProfile* CTaskProfileView::ProfileOfChange(CItemBase* item) {
  CDataChange* const change = item != nullptr ? item->GetDataChange() : nullptr;
  if (change == nullptr) return nullptr;
  // Outside edit mode, directly above the topmost masters, a change that names no field is not
  // taken as an edit. Without this OnItemChanged would find a changed profile and store it.
  if (change->GetFieldName() == nullptr && !IsEditMode() && m_Data.baseProfile != nullptr &&
      m_Data.baseProfile->baseProfile == nullptr) {
    return nullptr;
  }
  CProfile* candidate = nullptr;
  if (change->GetSource() != nullptr && change->IsSourceIn(item->GetDataRoot())) candidate = m_pProfile;
  // A profile record in the change overrides the guess made from its source. It is looked up with
  // FindChild and not FindProfile, so a change never pulls a new profile into the tree; a record
  // of another class gives null.
  if (cSerializable* const record = change->FindRecord(kRecordKindProfile, 0)) {
    candidate = record->IsBasedOn(kProfileSerId) ? m_Data.FindChild(static_cast<cProfileBase*>(record)->Name.Text())
                                                 : nullptr;
  }
  if (candidate != nullptr) candidate->SetChanged(true);
  return candidate;
}

// Returns true only if the switch really flips, and sets the changed bit only then, so repeating a
// state causes no save. Null is accepted, which lets callers pass a lookup result directly.
bool CTaskProfileView::SetProfileEnabled(CProfile* profile, bool value) {
  if (profile == nullptr || (profile->Config.Enabled != 0) == value) return false;
  profile->Config.Enabled = value ? 1 : 0;
  profile->SetChanged(true);
  return true;
}

// A component that cannot be found counts as disabled.
bool CTaskProfileView::IsComponentEnabled(const char* name) {
  CProfile* const profile = m_Data.FindProfile(Wide(name).c_str());
  return profile != nullptr && profile->Config.Enabled != 0;
}

// The list of members comes from the top profile, but their state is read through the working
// tree, so unsaved switches count.
bool CTaskProfileView::AnyMemberEnabled(CProfile* profile) {
  if (profile == nullptr) return false;
  CProfile* const top = profile->GetTopProfile();
  for (tDWORD i = 0; i < top->ChildCount(); ++i) {
    const CProfile* const child = top->ChildProfile(i);
    CProfile* const own = child != nullptr ? m_Data.FindProfile(child->Name.Text()) : nullptr;
    if (own != nullptr && own->Config.Enabled != 0) return true;
  }
  return false;
}

void CTaskProfileView::SetMembersEnabled(CProfile* profile, bool value) {
  if (profile == nullptr) return;
  CProfile* const top = profile->GetTopProfile();
  for (tDWORD i = 0; i < top->ChildCount(); ++i) {
    const CProfile* const child = top->ChildProfile(i);
    // A member that the lookup does not find arrives as null, which SetProfileEnabled ignores.
    if (child != nullptr) SetProfileEnabled(m_Data.FindProfile(child->Name.Text()), value);
  }
}

bool CTaskProfileView::SetComponentEnabled(bool value, const char* name) {
  CProfile* const profile = m_Data.FindProfile(Wide(name).c_str());
  SetProfileEnabled(profile, value);
  // A component switched on while its members are all off would do nothing, so the members are
  // switched on with it. If at least one member is on, the user's choice is kept.
  if (value && profile != nullptr && !AnyMemberEnabled(profile)) SetMembersEnabled(profile, true);
  return true;
}

// Keeps the switches of groups and their components consistent after one of them changed.
// Switching on works downwards to the members and upwards to the parent; switching off works
// upwards only. False means that the change was not an enabled switch of a known profile.
bool CTaskProfileView::ApplyEnabledChange(CProfile* changed, const char* field, std::int64_t value) {
  if (field == nullptr || std::strcmp(field, "enabled") != 0 || changed == nullptr) return false;
  CProfile* const top = changed->GetTopProfile();
  auto enabled = [this](const char* name) { return IsComponentEnabled(name); };
  if (value != 0) {
    if (NameIs(top->Name, "Protection")) {
      // Components are touched only if none is on, so switching the group on keeps an existing
      // selection.
      if (!MatchesAnyProtectionComponent(enabled)) {
        MatchesAnyProtectionComponent([this](const char* name) { return SetComponentEnabled(true, name); });
      }
    } else if (NameIs(top->Name, "Controls")) {
      if (!MatchesAnyProtectionComponentEx(enabled)) {
        MatchesAnyProtectionComponentEx([this](const char* name) { return SetComponentEnabled(true, name); });
      }
    } else {
      // For an ordinary component both directions matter: it needs a running member, and its group
      // must not stay off above it.
      if (!AnyMemberEnabled(top)) SetMembersEnabled(top, true);
      if (top->parent != nullptr) SetProfileEnabled(m_Data.FindProfile(top->parent->Name.Text()), true);
    }
  } else {
    // A profile without a parent has no group to adjust.
    if (top->parent == nullptr) return true;
    CProfile* const group = m_Data.FindProfile(top->parent->Name.Text());
    if (group == nullptr) return true;
    if (NameIs(group->Name, "Protection")) {
      if (!MatchesAnyProtectionComponent(enabled)) SetProfileEnabled(group, false);
    } else if (NameIs(group->Name, "Controls")) {
      if (!MatchesAnyProtectionComponentEx(enabled)) SetProfileEnabled(group, false);
    } else {
      // The group follows its members. With members A and B on, switching A off leaves any true
      // and the group on; switching B off as well makes any false, turns the group off, and then
      // Protection and Controls are worked out again from their own components.
      const bool any = AnyMemberEnabled(group);
      SetProfileEnabled(group, any);
      if (!any) {
        SetProfileEnabled(m_Data.FindProfile(u"Protection"), MatchesAnyProtectionComponent(enabled));
        SetProfileEnabled(m_Data.FindProfile(u"Controls"), MatchesAnyProtectionComponentEx(enabled));
      }
    }
  }
  RefreshItem();
  return true;
}

bool CTaskProfileView::OnChangedData(CItemBase* item) {
  CDataChange* const change = item != nullptr ? item->GetDataChange() : nullptr;
  if (change == nullptr || (change->GetType() != kChangeFieldValue && change->GetType() != kChangeFieldValueEx)) {
    return false;
  }
  // The result tells the caller whether the change belonged to a working profile. The fallback to
  // m_pProfile serves the enabled handling below and does not alter that answer.
  CProfile* const found = ProfileOfChange(item);
  CProfile* const profile = found != nullptr ? found : m_pProfile;
  const char* const field = change->GetFieldName();
  if (field == nullptr || std::strcmp(field, "enabled") != 0) return found != nullptr;
  cNodeValue value;
  change->GetValue(value);
  ApplyEnabledChange(profile, field, value.ToInt64());
  return found != nullptr;
}

void CTaskProfileView::OnItemChanged(CItemBase* item) {
  // An item inside a nested task view is left to that view, as otherwise two views would mark and
  // save the same change.
  if (item == nullptr || OwningViewItem(item) != m_pItem) return;
  // Called for its side effect: it sets the changed bit that Apply looks for.
  ProfileOfChange(item);
  if (IsEditMode() || !EditsTopLevel()) return;
  if (Apply()) return;
  // After a failed save the working profiles go back to their stored settings and lose their
  // changed bits, so the item does not go on showing a value that was not accepted.
  for (tDWORD i = 0; i < m_Data.ChildCount(); ++i) {
    if (CProfile* const child = m_Data.ChildProfile(i)) {
      child->ReloadSettings();
      child->SetChanged(false);
    }
  }
  RefreshItem();
}

// ---- events ------------------------------------------------------------------------------------

void CTaskProfileView::ApplyPolicySettingsModified(CProfile& profile, CProfile& master) {
  // Used for a profile with unsaved edits whose master has new settings. The edits survive as long
  // as the set of mandatory fields is the same. If that set and the settings themselves both
  // differ, the master's settings replace the edits and the changed bit is cleared.
  cSerializable* const mine = profile.Config.Settings.Get();
  cSerializable* const theirs = master.Config.Settings.Get();
  if (mine == nullptr || theirs == nullptr || !mine->IsBasedOn(cPolicySettings::kSerId) ||
      !theirs->IsBasedOn(cPolicySettings::kSerId)) {
    return;
  }
  if (static_cast<cPolicySettings*>(mine)->MandatoriedFields == static_cast<cPolicySettings*>(theirs)->MandatoriedFields) {
    return;
  }
  RootTrace(g_QuindleRoot, 300, "gui\t CTaskProfileView::ApplyPolicySettingsModified - Mandatory fields were changed");
  if (!product::SerObjCell::Equal(mine, theirs)) {
    RootTrace(g_QuindleRoot, 300, "gui\t CTaskProfileView::ApplyPolicySettingsModified - Copy settings");
    profile.CopySettingsFrom(master.Config);
    profile.SetChanged(false);
  }
}

void CTaskProfileView::ApplyPolicySettingsProfileModified(CProfile& profile, CProfile& master) {
  // With the same mandatory fields nothing is taken over, and the edited configuration stays as it
  // is.
  if (profile.Config.MandatoriedFields == master.Config.MandatoriedFields) return;
  RootTrace(g_QuindleRoot, 300, "gui\t CTaskProfileView::ApplyPolicySettingsProfileModified - Mandatory fields were changed");
  if (profile.Config.Settings.Get() == nullptr || master.Config.Settings.Get() == nullptr) return;
  const bool settingsEqual = product::SerObjCell::Equal(profile.Config.Settings.Get(), master.Config.Settings.Get());
  const bool cfgEqual = CProfile::IsSettingsEqual(profile.Config, master.Config, false, true);
  RootTrace(g_QuindleRoot, 300,
            "gui\t CTaskProfileView::ApplyPolicySettingsProfileModified - bSettingsEqual - %d, bCfgEqual - %d",
            settingsEqual ? 1 : 0, cfgEqual ? 1 : 0);
  if (!cfgEqual) {
    RootTrace(g_QuindleRoot, 300, "gui\t CTaskProfileView::OnEvent - pmPROFILE_MODIFIED - SetSettingsDirty");
    profile.SetChanged(false);
  }
  // The profile's own settings object is set aside while the other fields are copied from the
  // master and is put back afterwards, so the edited settings outlive the copy.
  cSerializable* const own = profile.Config.Settings.Detach();
  profile.Config.cCfg::CopyFields(master.Config);
  profile.Config.Settings.Attach(own);
  if (own != nullptr) RootTrace(g_QuindleRoot, 300, "gui\t CTaskProfileView::OnEvent - pmPROFILE_MODIFIED - copy old settings");
}

void CTaskProfileView::OnEvent(tDWORD eventId, void* data) {
  // This event is handled before data is looked at, since a refresh needs no profile record.
  if (eventId == kEventDialogDataChanged) {
    RefreshItem();
    return;
  }
  auto* const object = static_cast<cSerializable*>(data);
  if (object == nullptr || !object->IsBasedOn(kProfileSerId)) return;
  const auto& record = *static_cast<cProfileBase*>(object);
  // FindChild keeps events from adding profiles: an event about a profile that is not in the
  // working tree is dropped.
  CProfile* const profile = m_Data.FindChild(record.Name.Text());
  if (profile == nullptr) return;
  CProfile* const master = profile->baseProfile;
  switch (eventId) {
    case taskview::pmPROFILE_SETTINGS_MODIFIED:
      if (IsEditMode() && master != nullptr) {
        RootTrace(g_QuindleRoot, 300,
                  "gui\t CTaskProfileView::OnEvent - pmPROFILE_SETTINGS_MODIFIED - Original m_nFlags - %d, Profile - %d",
                  master->Config.Version, profile->Config.Version);
        // An unedited copy simply follows its master. With unsaved edits a plain copy would lose
        // them, so the mandatory fields decide.
        if (!profile->IsChanged()) {
          profile->CopySettingsFrom(master->Config);
        } else {
          ApplyPolicySettingsModified(*profile, *master);
        }
      }
      RefreshItem();
      return;
    case taskview::pmPROFILE_DELETE:
      if (m_pProfile == nullptr) return;
      RootTrace(g_QuindleRoot, 400, "gui\t CTaskProfileView::OnEvent - pmPROFILE_DELETE - m_pProfile->m_eOrigin = %d, Name = %S ",
                static_cast<std::int32_t>(m_pProfile->Origin), m_pProfile->Name.Text());
      // The view closes only if it is in view mode and the deleted profile is the very one on
      // display, with the task origin.
      if (static_cast<std::int32_t>(m_pProfile->Origin) == kOriginTask && record.Name.Compare(m_pProfile->Name.Text()) == 0 && IsViewMode()) {
        RootTrace(g_QuindleRoot, 400, "gui\t CTaskProfileView::OnEvent - pmPROFILE_DELETE Close, Profile Name = %S",
                  m_pProfile->Name.Text());
        Close(2);
      }
      return;
    case taskview::pmPROFILE_MODIFIED:
      if (IsEditMode() && master != nullptr) {
        // The status values are taken over even when the profile has unsaved edits, because they
        // are copied before the changed bit is looked at.
        profile->Status0 = master->Status0;
        profile->Status1 = master->Status1;
        profile->Status2 = master->Status2;
        profile->Status3 = master->Status3;
        if (!profile->IsChanged()) {
          profile->CopySettingsFrom(master->Config);
        } else {
          ApplyPolicySettingsProfileModified(*profile, *master);
        }
      }
      RefreshItem();
      return;
    case taskview::kEventExtraSettingsReset: {
      cSerializable* const extra = profile->GetExtraSettingsPtr(static_cast<tDWORD>(-1));
      if (extra == nullptr) return;
      // Outside edit mode the profile is shared with the master tree, so its extra settings are
      // only shown again and not reset from here.
      if (IsEditMode()) extra->Reset();
      cNodeValue value;
      value.SetObject(extra);
      if (m_pItem != nullptr) m_pItem->SetValue(value);
      return;
    }
    case taskview::kEventTaskIdentity:
      if (IsEditMode()) {
        // The identity and state come from the event's record and not from the master; the
        // configuration is not touched, so pending edits remain.
        profile->Id = record.Id;
        profile->RuntimeState = record.RuntimeState;
        profile->State = record.State;
      }
      RefreshItem();
      return;
    default:
      return;
  }
}

// ---- saving ------------------------------------------------------------------------------------

bool CTaskProfileView::OnApply() {
  ScopedGuiTrace trace("CTaskProfileView::OnApply");
  // Other modes do not save on this call. When they sit directly above the topmost masters,
  // OnItemChanged has already saved their changes.
  if (!IsEditMode()) {
    RootTrace(g_QuindleRoot, 500, "gui\t[CTaskProfileView]. OnApply return without save settings");
    return true;
  }
  return Apply();
}

bool CTaskProfileView::Apply() {
  ScopedGuiTrace trace("CTaskProfileView::Apply");
  // SaveSettings sets this flag for its whole run. A dialog opened from it can lead back here, and
  // answering true then avoids a second save inside the first.
  if ((m_nViewFlags & kFlagSaving) != 0) {
    RootTrace(g_QuindleRoot, 500, "gui\t[CTaskProfileView]. Apply return because settings already saving");
    return true;
  }
  tERROR result = 0;
  try {
    result = SaveSettings(EditsTopLevel());
  } catch (...) {
    // No exception reaches the GUI library.
    result = ManageCurrentGuiException("gui\t");
  }
  if (result < 0) {
    RootTrace(g_QuindleRoot, 300, "gui\tSaveSettings failed! Error %terr", result);
    return false;
  }
  return true;
}

void CTaskProfileView::AdjustSchedule(cSerializable* /*settings*/, tDWORD /*flag*/) {
  CProfile* const profile = m_pProfile;
  // Leaves the schedule alone unless the current profile has unsaved changes and its Options are
  // 0.
  if (profile == nullptr || !profile->IsChanged() || profile->Options != 0) return;
  cTaskSchedule& schedule = profile->Config.Schedule;
  // Kind, start time, start-time-set flag (the word after it) and the second flag (the one after that).
  tDWORD& startTimeSet = schedule.RunMissed;
  tDWORD& secondFlag = schedule.Day;
  switch (schedule.Type) {
    case 0:
    case 1:
      secondFlag = 1;
      startTimeSet = 0;
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      startTimeSet = 1;
      break;
    case 7:
      secondFlag = 0;
      startTimeSet = 0;
      break;
    default:
      break;
  }
  // Type 4 keeps its first run exactly as entered; the other types have the date part moved below.
  if (schedule.Type == 4) return;
  const auto now = static_cast<std::int64_t>(product::ToUnixTime(CurrentDateTimeOut()));
  const auto old = static_cast<std::int32_t>(schedule.FirstRun);
  // Moves the first run to the current day and keeps its time of day. With now 1000000 and an old
  // value of 200000, the day starts at 950400, the remainder is 27200 and the result is 977600.
  schedule.FirstRun = static_cast<tDWORD>(now / 86400 * 86400 + old % 86400);
}

// Works in a fixed order: adjust the schedule, find out whether anything differs, ask for a stop
// reason and send the stop requests, then store. Nothing is stored before the question has been
// answered, so a refusal leaves the product's settings alone. Errors come back as codes or as
// exceptions, and the callers handle both.
tERROR CTaskProfileView::SaveSettings(bool checkPassword) {
  ScopedGuiTrace trace("CTaskProfileView::SaveSettings");
  if (m_Data.baseProfile == nullptr) return taskview::kNothingToStore;
  // A dialog or an event handled while this runs may come back here.
  struct SavingFlag {
    tDWORD& flags;
    explicit SavingFlag(tDWORD& f) : flags(f) { flags |= kFlagSaving; }
    ~SavingFlag() { flags &= ~kFlagSaving; }
  } saving(m_nViewFlags);

  // Must come before the comparison below, so that the adjusted times are part of what is compared
  // and stored.
  if (m_pProfile != nullptr) AdjustSchedule(m_pProfile->Config.Settings.Get(), 0);
  bool toStore = false;
  for (tDWORD i = 0; i < m_Data.ChildCount(); ++i) {
    CProfile* const child = m_Data.ChildProfile(i);
    if (child == nullptr || !child->IsChanged()) continue;
    // A master still changed holds what a failed store left; it is stored again.
    if (child->baseProfile != nullptr && !child->baseProfile->IsChanged() &&
        CProfile::IsSettingsEqual(child->Config, child->baseProfile->Config, true, false)) {
      // The user has edited the profile back to its master's values, so the changed bit is dropped
      // and nothing is sent for it.
      child->SetChanged(false);
      continue;
    }
    toStore = true;
    RootTrace(g_QuindleRoot, 500, "gui\tNeed to save \"%ls\" profile settings.", NameText(child));
    if (child->Config.TaskState == 1) continue;
    // The task state is tried out with a copy of the configuration. TaskState goes to 1 only if
    // SetTaskState succeeds and the copy then differs from the child's configuration.
    cCfg copy(child->Config.Version);
    copy.cCfg::CopyFields(child->Config);
    if (child->SetTaskState(child->Config.TaskState, &copy) && !CProfile::IsSettingsEqual(copy, child->Config, false, false)) {
      child->Config.TaskState = 1;
      CProfile* const top = child->GetTopProfile();
      if (top->parent != nullptr && !NameIs(top->parent->Name, "Product")) {
        // The group is marked as well, so that it is stored together with its component. The
        // lookup may add the group to the tree, which is fine here because the loop reads
        // ChildCount again on each pass.
        if (CProfile* const group = m_Data.FindProfile(top->parent->Name.Text())) {
          group->SetChanged(true);
          group->Config.TaskState = 1;
        }
      }
    }
  }
  // Returning here spares the user a question about stopped components when there is nothing to
  // store.
  if (!toStore) return taskview::kNothingToStore;

  if (checkPassword) {
    RootTrace(g_QuindleRoot, 500, "gui\tChecking password...");
    auto* const master = static_cast<cBLSettings*>(
        m_Data.baseProfile->GetSettingsPtr(u"Product", cBLSettings::kSerId, false));
    auto* const edited = static_cast<cBLSettings*>(m_Data.GetSettingsPtr(u"Product", cBLSettings::kSerId, false));
    if (master != nullptr && edited != nullptr && master->PasswordProtection != edited->PasswordProtection &&
        (edited->PasswordProtection.GetState() & cPasswordProtectionSettings::kStaleCredentials) != 0) {
      edited->PasswordProtection.ClearCredentials();
    }
  }

  CProfile* const product = product::ui::GetProductProfile();
  auto* const productSettings = product != nullptr ? static_cast<cBLSettings*>(product->GetSettingsPtr(
                                                         nullptr, cBLSettings::kSerId, false))
                                                   : nullptr;
  // Without the product settings it is unknown which components need a reason, so the save is
  // abandoned. Apply and the savesettings operator turn the exception into an error code.
  if (productSettings == nullptr) throw uvo::CheckFailedException("agent_windows/tgbgui/taskview", __LINE__);
  // A bit mask matched against the component table: a mode of 0x12 is 0x02 plus 0x10 and asks for
  // a reason for File_Monitoring and Firewall.
  const tDWORD mode = productSettings->StopReasonMode;
  {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", mode);
    UVO_TRACE(GetTracer(), 700, "CTaskProfileView::SaveSettings stopReasonMode = " << hex);
  }
  std::vector<std::string> stopped;
  for (const StopReasonComponent& component : kStopReasonComponents) {
    CProfile* const profile = m_Data.FindProfile(Wide(component.name).c_str());
    if (profile == nullptr || profile->Config.Enabled != 0) continue;
    // A component is listed when it is off in the working tree while its top profile is still on,
    // which means that this save switches it off. One that is off in both places raises no
    // question.
    if (profile->GetTopProfile()->Config.Enabled != 0 && (mode & component.bit) != 0) stopped.emplace_back(component.name);
  }
  if (!stopped.empty()) {
    // The console may release the page while the question runs: then nothing is stopped or saved.
    const Keeper keeper(*this);
    product::ui::AskStopReasonDialog dialog;
    // Only the result 1 counts as consent. Released is checked once the modal call has returned,
    // before any member is used again.
    if (dialog.DoModal(m_pItem, "AskStopReasonDialog", kStopReasonDialogFlags, 0, false, 0) != 1 ||
        keeper.Released()) {
      return quindle::kErrReadOnly;
    }
    const std::u16string reason(dialog.Reason().view());
    {
      // The tracer takes UTF-8: a reason in any language reads as typed.
      std::string text;
      uvo::text::Utf16ToUtf8(reason, text);
      UVO_TRACE(GetTracer(), 700, "CTaskProfileView::SaveSettings stopReason = " << text.c_str());
    }
    const uvo::iface_ptr_t<uvo::IServiceLocator> locator = GetRemoteServiceLocator();
    const auto control = RequireService<agent::ITaskControlService>(*locator, __LINE__);
    agent::ITaskCollection* rawTasks = nullptr;
    Require(control->GetTasks(&rawTasks), __LINE__);
    uvo::iface_ptr_t<agent::ITaskCollection> tasks;
    tasks.attach(rawTasks);
    // The requests go out before the settings are stored. A failure in this loop throws, so the
    // store below is reached only after every listed component has accepted its request.
    for (const std::string& name : stopped) {
      agent::ITask* rawTask = nullptr;
      Require(tasks->FindTask(name.c_str(), &rawTask), __LINE__);
      uvo::iface_ptr_t<agent::ITask> task;
      task.attach(rawTask);
      agent::ITaskControlObject* rawObject = nullptr;
      const uvo::result_t got = task->GetControlObject(&rawObject);
      uvo::iface_ptr_t<agent::ITaskControlObject> object;
      // Attached before the code is checked, so that the object is released even if the check
      // throws.
      object.attach(rawObject);
      // An already existing control object is a normal outcome and is used like a new one.
      if (got != agent::kControlObjectExists) Require(got, __LINE__);
      const auto reasons = RequireService<agent::IReasonService>(*locator, __LINE__);
      std::uint64_t value = 0;
      Require(reasons->ConvertReason(reason.c_str(), &value), __LINE__);
      const agent::TaskControlRequest request{kStopRequestKind, 0, value};
      uvo::iface_ptr_t<uvo::IObject> answer;
      const uvo::result_t sent = object->SendRequest(&request, answer.put());
      // The content of the answer is not needed; it is released before the code is checked.
      answer.reset();
      Require(sent, __LINE__);
    }
  }

  // Sorted just before storing, so the rules are saved in order of group depth. This comes after
  // the search for changes, so sorting alone never triggers a save.
  if (CProfile* const hips = m_Data.FindProfile(u"Hips")) {
    if (auto* const settings = static_cast<cHipsSettings*>(hips->GetSettingsPtr(nullptr, cHipsSettings::kSerId, false))) {
      taskview::SortHipsRulesByGroupDepth(*settings);
    }
  }

  const tERROR saved = m_Data.SaveSettings();
  if (saved < 0) {
    RootTrace(g_QuindleRoot, 300, "gui\t_Data::SaveSettings failed! Error %terr", saved);
    return saved;
  }
  if (m_pRoot != nullptr) {
    if (CItemBase* const top = m_pRoot->m_pTopItem) {
      // Reached only after a successful store: the data is refreshed first and the items after it,
      // so that they draw the new values.
      m_pRoot->RefreshData(0, 0);
      top->Refresh();
    }
  }
  return 0;
}

// Merges the changed children into their masters and stores the result. Profiles with kCopiedFlag
// are stored one by one, the rest are collected and sent with a single SetInfo call.
tERROR CTaskProfileView::_Data::SaveSettings() {
  ScopedGuiTrace trace("CTaskProfileView::_Data::SaveSettings");
  cCfgEx batch(kBatchEntryFlags);
  batch.Version = kBatchFlags;
  std::vector<CProfile*> stored;
  // The working copies whose changes their masters took over: a failed store gives them their
  // changed bits back, so that the next apply retries them.
  std::vector<CProfile*> merged;
  tERROR result = 0;
  // The base tree has a base of its own, so it is itself a working tree. The changes then stop at
  // the merge and are left for the owner of that tree to store.
  const bool nestedMaster = baseProfile != nullptr && baseProfile->baseProfile != nullptr;
  for (tDWORD i = 0; i < ChildCount(); ++i) {
    CProfile* const child = ChildProfile(i);
    if (child == nullptr || !child->IsChanged()) continue;
    CProfile* target = child;
    if (child->baseProfile != nullptr) {
      CProfile* const master = child->baseProfile;
      // Merging is meant for a copy and its own master, which share a name; a child based on a
      // differently named profile is passed over.
      if (master->Name.Compare(child->Name.Text()) != 0) continue;
      master->MergeChangesFrom(*child, false);
      if (nestedMaster) continue;
      merged.push_back(child);
      // From here on the master is what gets stored, since it now holds the merged edits.
      target = master;
    }
    RootTrace(g_QuindleRoot, 500, "gui\tSaving \"%ls\" profile settings...", NameText(target));
    if ((target->stateFlags & CProfile::kCopiedFlag) != 0) {
      const tERROR custom = target->StoreSettings(false);
      if (custom < 0) {
        RootTrace(g_QuindleRoot, 300, "gui\tCannot store \"%ls\" custom profile settings. Error %terr", NameText(target),
                  custom);
        // One custom profile that fails does not hold up the others. The last such error is
        // returned if the batch itself succeeds.
        result = custom;
      }
      continue;
    }
    cCfgEx* const entry = batch.Children.AddCopy(cCfgEx(kBatchEntryFlags));
    if (entry == nullptr) return quindle::kErrOutOfMemory;
    cSerializable* const settings = target->Config.Settings.Get();
    // The settings are detached while the plain fields are copied, so that CopyFields does not
    // deal with them; they are then put back and assigned to the entry separately.
    cSerializable* const aside = target->Config.Settings.Detach();
    entry->cCfg::CopyFields(target->Config);
    target->Config.Settings.Attach(aside);
    entry->Settings.Assign(settings, true);
    entry->SecondName.Assign(target->Name);
    stored.push_back(target);
  }
  if (!stored.empty()) {
    const tERROR set = SetInfo(batch);
    if (set < 0) {
      RootTrace(g_QuindleRoot, 300, "gui\tSetInfo failed! Error %terr", set);
      for (CProfile* child : merged) child->SetChanged(true);
      return set;
    }
    // The changed bits are cleared only after SetInfo has succeeded. After a failure the masters
    // keep theirs, and SaveSettings relies on that to store them again even when the copies look
    // equal.
    for (CProfile* profile : stored) profile->SetChanged(false);
  }
  SetChanged(false);
  return result;
}

tERROR CTaskProfileView::RevertSettings() {
  if (m_Data.baseProfile == nullptr) return taskview::kNothingToStore;
  if (m_pProfile != nullptr) {
    // Settings have to be loaded before the schedule is adjusted and compared with the base.
    m_pProfile->LoadSettingsIfNeeded();
    AdjustSchedule(m_pProfile->Config.Settings.Get(), 0);
  }
  auto revert = [](CProfile& profile) {
    if (!profile.IsChanged()) return;
    // Reloading is limited to profiles that really differ from their base. For an equal one,
    // clearing the changed bit is enough.
    if (profile.baseProfile == nullptr ||
        !CProfile::IsSettingsEqual(profile.Config, profile.baseProfile->Config, true, false)) {
      profile.ReloadSettings();
    }
    profile.SetChanged(false);
  };
  for (tDWORD i = 0; i < m_Data.ChildCount(); ++i) {
    if (CProfile* const child = m_Data.ChildProfile(i)) revert(*child);
  }
  // The working tree's own profile is reverted after its children, under the same rule.
  revert(m_Data);
  RefreshItem();
  return 0;
}

// ---- operators ---------------------------------------------------------------------------------

namespace {

// The changed bit of the profile the view showed when the script asked for the operator.
class cNodeisSettingsDirty final : public cNodeArgs<1> {
 public:
  cNodeisSettingsDirty(cNode** args, CProfile* profile) noexcept : cNodeArgs<1>(args), m_pProfile(profile) {}
  bool Exec(cNodeValue& result, cNodeContext* /*context*/, bool execute) override {
    result.Clear();
    if (!execute) return true;
    result.SetInt64(m_pProfile != nullptr && m_pProfile->IsChanged() ? 1 : 0);
    return true;
  }

 private:
  CProfile* m_pProfile;
};

// The first item at or below `item` (pre-order) whose script event handler answers query 15 with
// the integer 0; null when none refuses.
CItemBase* FindRefusingItem(CItemBase* item) {
  if (item == nullptr) return nullptr;
  cNodeValue answer;
  // An item with no handler, or with an answer that is not an integer, does not refuse; the search
  // goes on with its children.
  if (item->QueryEventHandler(15, answer) && answer.GetKind() == cNodeValue::kInteger && answer.ToInt64() == 0) {
    return item;
  }
  for (tDWORD i = 0; i < item->GetChildCount(); ++i) {
    if (CItemBase* const found = FindRefusingItem(item->GetChild(i))) return found;
  }
  return nullptr;
}

std::u16string WideOf(const std::string& text) { return Wide(text.c_str()); }

}  // namespace

cNode* CTaskProfileView::CreateOperator(const char* name, cNode** args, void* /*allocator*/) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "savesettings") == 0) return &m_SaveOperator;
  if (std::strcmp(name, "applysettings") == 0) return &m_ApplyOperator;
  // This operator is allocated anew for each request because it remembers a profile, while the
  // others are members of the view and are handed out by address.
  if (std::strcmp(name, "isSettingsDirty") == 0) return new cNodeisSettingsDirty(args, m_pProfile);
  if (std::strcmp(name, "isDataChanged") == 0) return &m_IsDataChangedOperator;
  if (std::strcmp(name, "revertsettings") == 0) return &m_RevertOperator;
  return nullptr;
}

// Saves directly, without asking the items whether saving is possible now, and gives the script
// the result code itself.
bool CTaskProfileView::cNodeSaveSettings::Exec(cNodeValue& result, cNodeContext* /*context*/, bool execute) {
  if (!execute) return true;
  result.SetInt64(0);
  tERROR code = 0;
  try {
    code = m_View.SaveSettings(false);
  } catch (...) {
    code = ManageCurrentGuiException("gui\t");
  }
  // The cast to unsigned makes a negative error a large positive number in the script: -1 arrives
  // as 4294967295.
  result.SetInt64(static_cast<std::uint32_t>(code));
  return true;
}

// Gives 1 when the save succeeded or one is already running, and 0 when an item refuses or the
// save failed.
bool CTaskProfileView::cNodeApplySettings::Exec(cNodeValue& result, cNodeContext* /*context*/, bool execute) {
  if (!execute) return true;
  result.SetInt64(0);
  if (!m_View.CanSaveNow()) return true;
  result.SetInt64(m_View.Apply() ? 1 : 0);
  return true;
}

bool CTaskProfileView::cNodeIsDataChanged::Exec(cNodeValue& result, cNodeContext* /*context*/, bool execute) {
  if (!execute) return true;
  // Looks at the whole working tree, whereas isSettingsDirty looks at one profile.
  result.SetInt64(m_View.m_Data.IsChangedDeep() ? 1 : 0);
  return true;
}

bool CTaskProfileView::cNodeRevertSettings::Exec(cNodeValue& result, cNodeContext* /*context*/, bool execute) {
  if (!execute) return true;
  // The result starts as 0 and stays so if RevertSettings reports an error.
  result.SetInt64(0);
  // A save in progress keeps what it is storing.
  if ((m_View.m_nViewFlags & kFlagSaving) != 0 || m_View.RevertSettings() >= 0) result.SetInt64(1);
  return true;
}

// A single refusing item anywhere below the view's item blocks the save. Its id and section go to
// the trace, with an empty section if its sink names none.
bool CTaskProfileView::CanSaveNow() {
  CItemBase* const refusing = FindRefusingItem(m_pItem);
  if (refusing == nullptr) return true;
  std::string section;
  if (refusing->m_pSink != nullptr && refusing->m_pSink->GetSectionName() != nullptr) {
    section = refusing->m_pSink->GetSectionName();
  }
  RootTrace(g_QuindleRoot, 500, "gui\tItem \"%ls\" at section [%ls] reports that settings cannot be saved now.",
            WideOf(refusing->m_strItemId).c_str(), WideOf(section).c_str());
  RootTrace(g_QuindleRoot, 350, "gui\tCannot save settings now!");
  return false;
}

void CTaskProfileView::CreateSink(CItemBase* item, void* /*context*/) {
  // An item that already has a sink keeps it.
  if (item == nullptr || item->m_pSink != nullptr) return;
  constexpr char kTaskReport[] = "taskreport";
  // The item may identify itself as a report by type, alias or id; one match is enough.
  if (item->m_strItemType != kTaskReport && item->m_strItemAlias != kTaskReport && item->m_strItemId != kTaskReport) {
    return;
  }
  // The unique pointer frees the sink if Open throws; release hands it over to the item once it is
  // ready. Without a current profile the sink is attached unopened.
  auto sink = std::make_unique<CReportSink>();
  if (m_pProfile != nullptr) sink->Open(*m_pProfile, item);
  item->SetSink(sink.release(), true);
}
