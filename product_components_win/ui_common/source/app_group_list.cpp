// The application lists and the application group tree.
#include <ui_common/app_group_list.h>

#include <ui_common/hips_lists.h>
#include <ui_common/profile_operators.h>

#include <gui_runtime/root_trace.h>
#include <gui_runtime/task_manager_object.h>
#include <tgbgui/agent_providers.h>
#include <tgbgui/bound_object.h>
#include <tgbgui/node_args_ex.h>
#include <tgbgui/settings/reset_cfg_item.h>
#include <tgbgui/sink_binding.h>

#include <product/common/app_control_groups.h>
#include <product/common/catalogue.h>
#include <product/common/date_time_value.h>
#include <product/common/hips_asks.h>
#include <product/common/settings_tree_helpers.h>
#include <product/common/task_schedule_wrapper.h>

#include <quindle/type_ids.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/tracer/tracer.h>

#include <cstring>
#include <iterator>
#include <map>
#include <utility>

using namespace product::ui;

namespace {

using product::catalogue::SameName;

constexpr tDWORD kPeriodKindMonths = 3;
// The state shown when there are no HIPS settings. It lies outside the three states
// SetGroupResourceRule accepts.
constexpr tDWORD kStateNoSettings = 4;
constexpr std::uintptr_t kInventoryTicks = 17;

void UpdateControls(CItemBase* item, tDWORD direction) {
  if (item != nullptr) item->UpdateView(direction);
}

// A provider that the list holds by one reference while it runs; null when it could not start.
template <class Provider>
uvo::iface_ptr_t<Provider> StartHeld(Provider* made) {
  // Takes over the reference the object was created with, so resetting the pointer after a failed
  // start destroys a provider nobody else holds.
  uvo::iface_ptr_t<Provider> provider = uvo::adopt_iface(made);
  if (!provider->Start()) provider.reset();
  return provider;
}

// The top bit of an id tells the kinds apart: 5 is an application, 0x80000005 is a group. Read as
// signed, a group's id is negative.
bool IsApplication(const cApplication& node) noexcept { return static_cast<std::int32_t>(node.Id) >= 0; }

// The pair's own rule takes the rights of the state the rule lists show (0 denied, 1 allowed, 2
// asked, in every field), made when the pair has none; 0x800000C5 when the group or the resource
// is not in its tree, 0x8000004B for another state.
tERROR SetGroupResourceRule(cHipsSettings& settings, tDWORD groupId, tDWORD resourceId, tDWORD state) {
  static constexpr tDWORD kRightsOfState[] = {0x3333, 0x0000, 0x1111};
  const cResource* const resource = product::hips::FindResourceNodeById(settings.Resources, resourceId);
  if (product::hips::FindHipsGroupById(settings.Groups, groupId) == nullptr || resource == nullptr) {
    return quindle::kErrNotFound;
  }
  // Checked after the lookups, so an unknown group or resource is reported first. The check also
  // guards the table index used below.
  if (state >= std::size(kRightsOfState)) return quindle::kErrUnexpected;
  // An active rule is changed in place; a new one is made only if the pair has none, taking its
  // kind from the resource.
  if (CHipsRuleItem* const rule = product::hips::FindActiveRule(settings.Rules, groupId, resourceId)) {
    rule->AccessRights = kRightsOfState[state];
    return quindle::kOk;
  }
  return product::hips::AddOrUpdateRule(settings.Rules, resource->Kind(), groupId, resourceId, kRightsOfState[state], 0,
                                        false);
}

// "resetGroupRules" (a group id) and "resetGroupEntriesRules" (a group record and every group
// below it): the group's rules on the resource and below it back to their delivered state, then the
// asks decided.
class cNodeResetGroupRules final : public cNodeArgsEx<2> {
 public:
  // The settings are borrowed, not owned, and must outlive the node.
  cNodeResetGroupRules(cNode** args, cHipsSettings* hips, bool wholeSubtree) noexcept
      : cNodeArgsEx<2>(args), m_pHips(hips), m_bWholeSubtree(wholeSubtree) {}

  tERROR ExecImpl(const cExecFrame& frame) override {
    cExecFrame::CheckPointer(m_pHips);
    cResource* const resource = frame.GetSerializableArg<cResource>(1);
    // The flag decides how argument 0 is read: as a group record for the whole subtree, or as a
    // plain id for one group.
    const tERROR reset =
        m_bWholeSubtree
            ? product::hips::ResetRulesOfGroupTree(*m_pHips, frame.GetSerializableArg<cApplication>(0), resource)
            : product::hips::ResetRulesOfGroup(*m_pHips, frame.GetIntArgText(0), resource);
    if (reset < 0) return reset;
    // Asks are decided only after the rules are back in their delivered state. If this fails, the
    // rules have been reset already, but neither the result nor the changed flag is set.
    if (const tERROR resolved = app_ctrl::hips::ResolveHipsSettingsAsks(*m_pHips); resolved < 0) return resolved;
    frame.result->SetBool(true);
    if (frame.context != nullptr) frame.context->changeFlags |= ornwick::kContextDataChanged;
    for (const CHipsRuleItem& rule : m_pHips->Rules) CResRuleList::TraceHipsRuleItem(rule, "cNodeResetGroupRules::ExecImpl");
    return quindle::kOk;
  }

 private:
  cHipsSettings* m_pHips;
  bool m_bWholeSubtree;
};

// "appGroup": the trust level (0 to 3) of the top-level group above a group or application, -1
// for any other group.
class cNodeAppGroup final : public cNodeArgsEx<2> {
 public:
  using cNodeArgsEx<2>::cNodeArgsEx;

  tERROR ExecImpl(const cExecFrame& frame) override {
    cNodeValue ignored;
    // Argument 0 is evaluated, but its value takes no part in the answer; the level comes from
    // argument 1.
    EvalArg(Argument(0), frame.context, ignored);
    cApplication* const record = frame.GetSerializableArg<cApplication>(1);
    frame.result->SetInt64(product::hips::TrustGroupCode(product::hips::GetTopGroupName(record)));
    return quindle::kOk;
  }
};

// "hasAppCustomRules": whether an active rule of the id is the administrator's own or changed.
class cNodeHasAppCustomRules final : public cNodeArgsEx<2> {
 public:
  using cNodeArgsEx<2>::cNodeArgsEx;

  tERROR ExecImpl(const cExecFrame& frame) override {
    const cHipsSettings* const hips = frame.GetSerializableArg<cHipsSettings>(0);
    const tDWORD id = frame.GetIntArgText(1);
    bool custom = false;
    for (const CHipsRuleItem& rule : hips->Rules) {
      // Three conditions must meet in one rule: it is in force, it belongs to the id, and it
      // either has an own-rule id or carries the changed flag. A delivered, unchanged rule does
      // not count.
      custom |= (rule.Flags & product::hips::kRuleInForce) != 0 &&
                ((rule.RuleId & product::hips::kFirstOwnRuleId) != 0 || (rule.Flags & product::hips::kRuleChanged) != 0) &&
                rule.AppGroupId == id;
    }
    frame.result->SetBool(custom);
    return quindle::kOk;
  }
};

}  // namespace

// Rows are reloaded before the content change is announced, so whoever reacts to it finds the new
// rows. A null list is ignored.
void product::ui::RefreshListRows(CListItem* list) {
  if (list == nullptr) return;
  list->ReloadRows();
  list->ContentChanged();
}

// ---- CApplicationList<T> ----

template <class T>
CApplicationList<T>::~CApplicationList() {
  ForgetListProvider();
  ForgetReputationProvider();
}

// The two names served here are bound to this object's own fields; anything else goes to the base
// view T.
template <class T>
void* CApplicationList<T>::GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) {
  if (name != nullptr && SameName(name, "Applications")) {
    return BindSinkField(this->m_pItem, &m_Applications.Applications, cApplicationInfo::kSerId, kBindingVector);
  }
  if (name != nullptr && SameName(name, "apps_loading_complete")) {
    return BindSinkField(this->m_pItem, &m_bAppsLoadingComplete, quindle::kTypeBool32, 0);
  }
  return T::GetBinding(name, reserved1, reserved2);
}

// Both names give the same node class; the flag selects the argument layout and the reading of the
// answer in cNodeProgramListSetStatus::Exec.
template <class T>
cNode* CApplicationList<T>::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr && SameName(name, "SetAppStatus")) return new cNodeProgramListSetStatus(args, false);
  if (name != nullptr && SameName(name, "SetProcessStatus")) return new cNodeProgramListSetStatus(args, true);
  return T::CreateOperator(name, args, allocator);
}

template <class T>
void CApplicationList<T>::OnTimer(typename T::tWord tick) {
  // While some application still lacks details, a new inventory is tried on every 17th tick.
  // StartListProvider does nothing if one is still running, so a slow provider is not doubled.
  if (!m_bAllComplete && tick % kInventoryTicks == 0) StartListProvider();
  T::OnTimer(tick);
}

template <class T>
void CApplicationList<T>::OnInited() {
  T::OnInited();
  StartListProvider();
}

template <class T>
void CApplicationList<T>::StartListProvider() {
  // A non-null provider means an inventory is under way, so at most one runs. A failed start
  // leaves the pointer null, and a later tick can try again.
  if (m_pListProvider != nullptr || this->m_pItem == nullptr || this->m_pItem->GetRoot() == nullptr) return;
  m_pListProvider = StartHeld(new CApplicationListProvider(this->m_pItem));
}

template <class T>
void CApplicationList<T>::ForgetListProvider() noexcept {
  m_pListProvider.reset();
}

template <class T>
void CApplicationList<T>::ForgetReputationProvider() noexcept {
  m_pReputationProvider.reset();
}

template <class T>
void CApplicationList<T>::OnEvent(tDWORD eventId, void* data) {
  RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\tCApplicationList::OnEvent 0x%x", eventId);
  // The event's data is taken as a serializable object before anything is known about it; the
  // IsBasedOn checks below must precede each cast to a concrete type.
  auto* const object = static_cast<cSerializable*>(data);
  switch (eventId) {
    case kEventApplicationsLoaded:
      if (object != nullptr && object->IsBasedOn(cApplications::kSerId)) {
        TakeInventory(*static_cast<cApplications*>(object));
      }
      break;
    case kEventSettingsModified:
      // A change of the HIPS settings asks for a new inventory even when the present one is
      // complete.
      if (IsHipsProfile(object)) StartListProvider();
      break;
    case kEventApplicationReputation:
      // Data of another type is passed on as null, and still counts as one of the awaited answers.
      TakeReputation(object != nullptr && object->IsBasedOn(cApplicationInfo::kSerId)
                         ? static_cast<const cApplicationInfo*>(object)
                         : nullptr);
      break;
    case kEventReputationMissing:
      // No more answers are expected, so the count is dropped and a later inventory starts from
      // zero.
      m_nPendingAnswers = 0;
      ForgetReputationProvider();
      break;
    default:
      break;
  }
}

template <class T>
void CApplicationList<T>::TakeInventory(const cApplications& inventory) {
  // The assignment below replaces the whole list, so the user counts already learned are saved by
  // application id and put back afterwards. Applications that are new start with 0.
  std::map<std::uint64_t, tDWORD> users;
  for (const cApplicationInfo& known : m_Applications.Applications) users[known.ApplicationId] = known.Reputation.UsersCount;
  if (m_Applications.Assign(&inventory, false, false) < 0) return;
  m_bAllComplete = true;
  for (cApplicationInfo& application : m_Applications.Applications) {
    const auto found = users.find(application.ApplicationId);
    application.Reputation.UsersCount = found != users.end() ? found->second : 0;
    // A single entry with a zero Info7 keeps the inventory incomplete, which makes OnTimer ask for
    // it again.
    if (application.Info7 == 0) m_bAllComplete = false;
  }
  ++this->m_nChangeCounter;
  m_bAppsLoadingComplete = 1;
  UpdateControls(this->m_pItem, kLoadControls);
  RefreshListRows(this->List());
  CreateGwoInfoProvider();
  // Frees the slot; while it is held, StartListProvider would refuse to start another inventory.
  ForgetListProvider();
}

template <class T>
void CApplicationList<T>::CreateGwoInfoProvider() {
  CRootItem* const root = this->m_pItem != nullptr ? this->m_pItem->GetRoot() : nullptr;
  if (m_Applications.Applications.IsEmpty() || root == nullptr) return;
  // The earlier provider goes before a new one is started, so one reputation request is held at a
  // time.
  ForgetReputationProvider();
  m_pReputationProvider = StartHeld(new CGwoInfoProvider(this->m_pItem, m_Applications));
  // One answer per application is expected: three applications add 3, and TakeReputation counts
  // them down.
  if (m_pReputationProvider != nullptr) m_nPendingAnswers += m_Applications.Applications.Count();
}

template <class T>
void CApplicationList<T>::TakeReputation(const cApplicationInfo* answer) {
  if (answer != nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\tgot wocInfo for app=%d",
              static_cast<int>(answer->ApplicationId));
    // Ids are taken as unique, so the search ends at the first match. An answer for an application
    // no longer listed changes no row but is still counted.
    for (cApplicationInfo& application : m_Applications.Applications) {
      if (application.ApplicationId != answer->ApplicationId) continue;
      application.Reputation.Assign(&answer->Reputation, false, false);
      break;
    }
    if (answer->Reputation.UsersCount == 0)
      RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\twocInfo.UsersCount==0");
  }
  // The count is unsigned: an answer arriving after it was reset to 0 must not wrap it round.
  if (m_nPendingAnswers != 0) --m_nPendingAnswers;
  // The view is redrawn once the last answer is in, not for each one, and the provider is released
  // at the same moment.
  if (m_nPendingAnswers == 0) {
    UpdateControls(this->m_pItem, kLoadControls);
    RefreshListRows(this->List());
    ForgetReputationProvider();
  }
}

// The member templates are defined in this source file, so each base class in use needs its
// instantiation here; a further base without one would fail at link time.
template class CApplicationList<CSerTreeView>;
template class CApplicationList<CVectorView>;

// ---- CProgramList ----

CProgramList::CProgramList(bool processMode)
    : m_bProcessMode(processMode), m_pSampler(std::make_shared<CpuUsageCalculator>()) {}

CProgramList::~CProgramList() { m_pProcessProvider.reset(); }

// A closed set of names: unlike the base list, an unknown name gives null and is not passed on to
// the view.
void* CProgramList::GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) {
  if (name == nullptr) return nullptr;
  if (SameName(name, "Programs")) return BindSinkField(m_pItem, &m_Programs, cProgramInfo::kSerId, kBindingVector);
  if (SameName(name, "Applications") || SameName(name, "apps_loading_complete")) {
    return CApplicationList<CVectorView>::GetBinding(name, reserved1, reserved2);
  }
  return nullptr;
}

// The process provider belongs to process mode; the list of all programs shows the inventory
// alone.
void CProgramList::OnInited() {
  CApplicationList<CVectorView>::OnInited();
  if (m_bProcessMode) StartProcessProvider();
}

void CProgramList::OnTimer(tWord tick) {
  CApplicationList<CVectorView>::OnTimer(tick);
  if (!m_bProcessMode) return;
  // The slot is cleared after each answer, so this starts the next process snapshot, on every
  // fourth tick at the earliest.
  if (tick % 4 == 0) StartProcessProvider();
  // Reputation is asked again on every 200th tick, unless a request is still waiting for answers.
  if (tick % 200 == 0 && m_pReputationProvider == nullptr) CreateGwoInfoProvider();
}

void CProgramList::StartProcessProvider() {
  if (m_pProcessProvider != nullptr || m_pItem == nullptr || m_pItem->GetRoot() == nullptr) return;
  // Each provider gets the same sampler, so its state carries over from one snapshot to the next
  // although the provider itself is replaced.
  m_pProcessProvider = StartHeld(new CProcessListProvider(m_pItem, m_pSampler));
}

void CProgramList::OnEvent(tDWORD eventId, void* data) {
  ScopedGuiTrace scope("CProgramList::OnEvent");
  CApplicationList<CVectorView>::OnEvent(eventId, data);
  if (eventId != kRunningInfoEvent) return;
  auto* const object = static_cast<cSerializable*>(data);
  // A snapshot that comes before the inventory is dropped, since its rows could not be given any
  // application data.
  if (!m_Applications.Applications.IsEmpty()) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelDanger, "gui\tCProgramList::OnEvent EVENTID_UPDATE_RUNNING_INFO");
    if (object != nullptr && object->IsBasedOn(cRunningAppsInfo::kSerId)) TakeRunningInfo(*static_cast<cRunningAppsInfo*>(object));
  }
  // Cleared for every answer: a slot left set would keep the next provider from starting.
  m_pProcessProvider.reset();
}

// Builds fresh rows by joining each running process with its application, merges them into the
// shown programs, then redraws. A process without a matching application still gets a row.
void CProgramList::TakeRunningInfo(cRunningAppsInfo& running) {
  cVector<cProgramInfo> fresh;
  for (cRunningAppInfo& process : running.Running) {
    cProgramInfo* const entry = fresh.Add();
    // Leaves before the merge, so the shown programs stay as they were; merging a partial list
    // would mark the rest as gone.
    if (entry == nullptr) return;
    entry->Running = process;
    for (const cApplicationInfo& application : m_Applications.Applications) {
      if (static_cast<tDWORD>(application.ApplicationId) != process.ApplicationId()) continue;
      // Assigns the application part of the row only, so the running data copied just before
      // survives.
      static_cast<cApplicationInfo&>(*entry) = application;
      break;
    }
    entry->Running.Disappeared() = 0;
  }
  std::vector<tDWORD> removed;
  MergePrograms(fresh, CurrentDateTime(), removed);
  // The sampler drops the processes whose rows were removed, so its records do not pile up for
  // dead ones.
  m_pSampler->Forget(removed);
  ++m_nChangeCounter;
  UpdateControls(m_pItem, kLoadControls);
  RefreshListRows(List());
}

// Marks and sweeps. Every shown program is first marked as gone, those in the fresh list are then
// unmarked, and the rows left marked are removed once their time is up. If A and B are shown and
// the snapshot holds B and C, A is marked, B is updated and C is added.
void CProgramList::MergePrograms(cVector<cProgramInfo>& fresh, tDATETIME now, std::vector<tDWORD>& removed) {
  for (cProgramInfo& program : m_Programs) {
    // An existing mark is kept, so the waiting time runs from the first snapshot that missed the
    // program.
    if (program.Running.Disappeared() == 0) program.Running.Disappeared() = now;
  }
  for (cProgramInfo& entry : fresh) {
    cProgramInfo* known = nullptr;
    for (cProgramInfo& program : m_Programs) {
      if (program.Running.UniqueId() != entry.Running.UniqueId()) continue;
      known = &program;
      break;
    }
    if (known == nullptr) {
      // The pointer to a known row is looked up afresh for each entry, as adding a row may move
      // the others.
      if (m_Programs.AddCopy(entry) == nullptr) continue;
      RootTrace(g_QuindleRoot, uvo::trace::LevelDanger, "gui\tNew program appId=0x%08x, uniqueId=0x%016I64x",
                entry.Running.ApplicationId(), entry.Running.UniqueId());
      continue;
    }
    *known = entry;
    known->Running.Disappeared() = 0;
  }
  // Runs backwards so that a removal shifts only rows already visited.
  for (tDWORD i = m_Programs.Count(); i-- > 0;) {
    cRunningAppInfo& program = m_Programs[i].Running;
    if (program.Disappeared() == 0) continue;
    RootTrace(g_QuindleRoot, uvo::trace::LevelDanger, "gui\tDead program appId=0x%08x, uniqueId=0x%016I64x",
              program.ApplicationId(), program.UniqueId());
    cDateTime expiry(program.Disappeared());
    expiry.Advance();
    // The row goes only when its disappearance time, after Advance, lies strictly before now;
    // until then a dead program stays listed.
    if (!(expiry < cDateTime(now))) continue;
    removed.push_back(program.ProcessKey());
    m_Programs.Remove(i);
  }
}

// ---- cNodeProgramListSetStatus ----

bool cNodeProgramListSetStatus::Exec(cNodeValue& /*result*/, cNodeContext* context, bool execute) {
  if (!execute || g_TaskManager == nullptr) return true;
  // The value is local to each call, so it lives until the number has been read from it, and
  // arguments are evaluated one at a time, in the order of the calls below.
  const auto argument = [&](std::size_t index) {
    cNodeValue value;
    return static_cast<tDWORD>(ScanNumberArgument(EvalArg(Argument(index), context, value)));
  };
  CHipsChangeAppGroup change;
  // Process mode takes two arguments, application mode three, and they fill different fields;
  // Second is always the last argument.
  if (m_bProcessMode) {
    change.First = argument(0);
    change.Second = argument(1);
  } else {
    change.Fourth = argument(0);
    change.Third = argument(1);
    change.Second = argument(2);
  }
  const tERROR answer = QlSystemOf(g_TaskManager)->SendMessage(kMsgClassHipsChangeAppGroup, kMsgIdHipsChangeAppGroup,
                                                               nullptr, &change, quindle::SerializableLengthWord());
  // The modes read the answer differently: application mode stops only at "not decided", while
  // process mode goes on only at "decided". In both, stopping leaves the context's changed flag
  // alone.
  if (!m_bProcessMode && answer == kChangeAppGroupNotDecided) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              "gui\tpmc_HIPS_CHANGE_APP_GROUP was not processed because of no decided");
    return true;
  }
  if (m_bProcessMode && answer != kChangeAppGroupDecided) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\tpmc_HIPS_CHANGE_APP_GROUP was not decided");
    return true;
  }
  if (context != nullptr) context->changeFlags |= ornwick::kContextDataChanged;
  return true;
}

// ---- CAppGroupRuleList ----

cNode* CAppGroupRuleList::CreateOperator(const char* name, cNode** args, void* allocator) {
  if (name != nullptr) {
    // The node receives the settings pointer as it stands at this moment; a later change of
    // m_pHips does not reach nodes already made.
    if (SameName(name, "resetGroupRules")) return new cNodeResetGroupRules(args, m_pHips, false);
    if (SameName(name, "resetGroupEntriesRules")) return new cNodeResetGroupRules(args, m_pHips, true);
    if (SameName(name, "appGroup")) return new cNodeAppGroup(args);
    if (SameName(name, "hasAppCustomRules")) return new cNodeHasAppCustomRules(args);
  }
  return CApplicationList<CSerTreeView>::CreateOperator(name, args, allocator);
}

// Own names are tried first; the application bindings stay reachable through the base class.
void* CAppGroupRuleList::GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) {
  if (name != nullptr) {
    if (SameName(name, "State")) return BindSinkField(m_pItem, &m_nState, quindle::kTypeUInt32, 0);
    if (SameName(name, "EditState")) return BindSinkField(m_pItem, &m_nEditState, quindle::kTypeUInt32, 0);
    if (SameName(name, "EditResID")) return BindSinkField(m_pItem, &m_nEditResId, quindle::kTypeUInt32, 0);
    if (SameName(name, "TrafficStat")) return BindSinkField(m_pItem, &m_TrafficStat, cTrafficReportStatistics::kSerId, 0);
    if (SameName(name, "CurentAppInfo")) return BindSinkField(m_pItem, &m_CurentAppInfo, cApplicationInfo::kSerId, 0);
  }
  return CApplicationList<CSerTreeView>::GetBinding(name, reserved1, reserved2);
}

void CAppGroupRuleList::OnInit() {
  std::int64_t fwRules = 0;
  if (m_pItem != nullptr) {
    cNodeValue value;
    m_pItem->GetPropertyValue("fwRules", value);
    if (value.GetKind() == cNodeValue::kText || value.IsNumeric()) fwRules = value.ToInt64();
    m_pHips = BoundObject<cHipsSettings>(m_pItem);
  }
  // Only the lowest bit of fwRules matters: 3 turns firewall mode on, 2 turns it off, and a
  // missing or unreadable property counts as 0.
  m_nOptions = (fwRules & 1) != 0 ? (m_nOptions | kFirewallMode) : (m_nOptions & ~kFirewallMode);
  CApplicationList<CSerTreeView>::OnInit();
}

void CAppGroupRuleList::OnInited() {
  // The statistics come first, so the children updated below already find them filled.
  if (FirewallMode()) RefreshStatistics();
  if (m_pItem != nullptr) {
    for (tDWORD i = 0; i < m_pItem->GetChildCount(); ++i) {
      CItemBase* const child = m_pItem->GetChild(i);
      if (child != nullptr && child->m_pSink != nullptr) m_pItem->UpdateChild(child);
    }
  }
  CApplicationList<CSerTreeView>::OnInited();
}

// Writes the edited state into the rule of the remembered group and resource, and does so only
// while the item is being edited. The change itself is never refused.
bool CAppGroupRuleList::OnChangingData(CItemBase* /*item*/) {
  if (m_pItem != nullptr && m_pItem->IsEditing() && m_pHips != nullptr) {
    SetGroupResourceRule(*m_pHips, m_nEditGroupId, m_nEditResId, m_nEditState);
    // Looked up again because the rule may have just been created. The changed flag makes it count
    // as custom in "hasAppCustomRules".
    if (CHipsRuleItem* const rule = product::hips::FindActiveRule(m_pHips->Rules, m_nEditGroupId, m_nEditResId)) {
      rule->Flags |= product::hips::kRuleChanged;
    }
  }
  return true;
}

void CAppGroupRuleList::OnTimer(tWord tick) {
  CApplicationList<CSerTreeView>::OnTimer(tick);
  // Tick 0 is left out, as OnInited has already fetched the statistics; after that they are
  // renewed on every fourth tick, in firewall mode only.
  if (tick == 0 || tick % 4 != 0 || !FirewallMode()) return;
  RefreshStatistics();
  UpdateControls(m_pItem, kSaveControls);
  RefreshListRows(List());
}

void CAppGroupRuleList::OnRowSelected(const cApplication* group, const cResource* resource) {
  if (group == nullptr || resource == nullptr) return;
  m_nState = m_pHips != nullptr ? product::hips::FindHipsRuleItem(*m_pHips, group->Id, resource->Id) : kStateNoSettings;
  // During an edit the remembered group, resource and state stay frozen, so OnChangingData writes
  // to the pair the edit began with, even if the selection moves. The shown state follows the
  // selection regardless.
  if (m_pItem != nullptr && m_pItem->IsEditing()) return;
  m_nEditState = m_nState;
  m_nEditGroupId = group->Id;
  m_nEditResId = resource->Id;
}

// The tree shown by the view wins; the settings' own groups serve when the view's root is not an
// application node. Null if there is neither.
cApplication* CAppGroupRuleList::GroupTree() const noexcept {
  cSerializable* const top = Root();
  if (top != nullptr && top->IsBasedOn(cApplication::kSerId)) return static_cast<cApplication*>(top);
  return m_pHips != nullptr ? &m_pHips->Groups : nullptr;
}

// Rows may carry other serializable data, so null means either no data or a row that is not a
// group or application.
cApplication* CAppGroupRuleList::RowApplication(const CListRow& row) {
  CListItem* const list = List();
  auto* const data = list != nullptr ? static_cast<cSerializable*>(list->GetRowData(&row)) : nullptr;
  return data != nullptr && data->IsBasedOn(cApplication::kSerId) ? static_cast<cApplication*>(data) : nullptr;
}

bool CAppGroupRuleList::SelectedApplication(CListRow& row, cApplication*& data) {
  data = SelectedRow(row) ? RowApplication(row) : nullptr;
  return data != nullptr;
}

bool CAppGroupRuleList::OnListMasterEvent(tDWORD event, tWord word) {
  CListRow row;
  cApplication* selected = nullptr;
  // The search runs only for an application other than the current one. Selecting a group, or an
  // application missing from the inventory, leaves the current information as it was, and the base
  // class gets the event in each case.
  if ((event == 0 || event == 1) && SelectedApplication(row, selected) && IsApplication(*selected) &&
      selected->Id != m_CurentAppInfo.ApplicationId) {
    for (const cApplicationInfo& application : m_Applications.Applications) {
      if (application.ApplicationId != selected->Id) continue;
      m_CurentAppInfo.Assign(&application, false, false);
      break;
    }
  }
  return CApplicationList<CSerTreeView>::OnListMasterEvent(event, word);
}

// With perform false it only answers whether the drop looks possible and changes nothing; with
// perform true it checks further and then moves the application.
bool CAppGroupRuleList::MoveItem(const CListRow& source, const CListRow& target, bool perform) {
  if (source.node == target.node && source.number == target.number) return false;
  cApplication* const moved = RowApplication(source);
  cApplication* group = RowApplication(target);
  cApplication* const tree = GroupTree();
  if (group == nullptr || moved == nullptr || tree == nullptr) return false;
  // Dropping on an application means dropping into its group.
  if (IsApplication(*group)) group = product::hips::FindHipsGroupById(*tree, group->ParentId);
  // A move into the group that already holds the item is refused.
  if (group == nullptr || group->Id == moved->ParentId) return false;
  if (!perform) return true;
  cApplication* const from = product::hips::FindHipsGroupById(*tree, moved->ParentId);
  // Only an application without children may move, and both ends must be groups, so whole groups
  // cannot be dragged.
  if (IsApplication(*group) || from == nullptr || IsApplication(*from) || !IsApplication(*moved) ||
      !moved->Children.IsEmpty()) {
    return false;
  }
  // The copy is taken before the target's children grow: they may hold the source's group.
  cApplication copy(*moved);
  copy.SetMark();
  copy.ParentId = group->Id;
  // The ids are kept because adding the child may move nodes in memory; from and moved must not be
  // used after that.
  const tDWORD fromId = from->Id;
  const tDWORD movedId = moved->Id;
  if (product::hips::BaseNode<cApplication>::AddChild(*group, copy) == nullptr) return false;
  // The old group is found again by id for the same reason. The copy is already in the new group
  // at this point, so a failed add has lost nothing.
  cApplication* const oldGroup = product::hips::FindHipsGroupById(*tree, fromId);
  if (oldGroup != nullptr) {
    for (tDWORD i = 0; i < oldGroup->Children.Count(); ++i) {
      if (oldGroup->Children[i].Id != movedId) continue;
      oldGroup->Children.Remove(i);
      // Removal shifts the later children, so their links are rebuilt right after it.
      product::hips::BaseNode<cApplication>::RelinkChildren(*oldGroup);
      break;
    }
  }
  RefreshListRows(List());
  return true;
}

bool CAppGroupRuleList::OnPostOperateItemPath(const std::vector<tDWORD>& path, tDWORD operation, void* object) {
  auto* const record = static_cast<cSerializable*>(object);
  if (operation == kListOpAdd && path.size() >= 2 && record != nullptr && record->IsBasedOn(cApplication::kSerId)) {
    // The parent is the path without its last step: for {0, 3, 2} it is {0, 3}. A path of one step
    // has no parent here, hence the minimum of two.
    const tPath parentPath(path.begin(), path.end() - 1);
    cSerializable* const parent = ItemFromPath(parentPath, true);
    if (parent != nullptr && parent->IsBasedOn(cApplication::kSerId)) {
      auto& added = *static_cast<cApplication*>(record);
      added.ParentId = static_cast<cApplication*>(parent)->Id;
      added.SetMark();
    }
  }
  return CApplicationList<CSerTreeView>::OnPostOperateItemPath(path, operation, object);
}

// Fills in the id and hash of an application named by its path. A failed hash is only traced, but
// without an id the method answers false and the record must not be added.
bool CAppGroupRuleList::IdentifyNewApplication(cApplication& record) {
  const char16_t* const path = record.Name.Text();
  std::int64_t id = 0;
  const uvo::iface_ptr_t<app_ctrl::facade::IApplicationInfoByIdProvider> applications = tgbgui::GuiAppInfoByIdProvider();
  if (applications == nullptr || UVO_FAILED(applications->GetApplicationIdByPath(path, &id))) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\tGetApplicationIdByPath fail");
    // Resets whatever a failed call may have written, so that the zero test below catches it.
    id = 0;
  }
  const uvo::iface_ptr_t<app_ctrl::facade::IModuleInfoProvider> modules = tgbgui::GuiModuleInfoProvider();
  UVO_CHECK(modules != nullptr);
  app_ctrl::facade::ModuleHash hash{};
  if (const uvo::result_t hashed = modules->GetModuleHashByPath(path, &hash); hashed == uvo::sOk) {
    std::uint32_t words[4] = {};
    std::memcpy(words, hash.data(), sizeof words);
    // Folds the first 16 bytes of the hash into 64 bits: words 1, 2, 4, 8 give 2^8 = 10 above and
    // 1^4 = 5 below, thus 0x0000000A00000005. The cast comes before the shift, which would
    // otherwise be lost in 32 bits.
    record.SetHash(static_cast<std::uint64_t>(words[1] ^ words[3]) << 32 | (words[0] ^ words[2]));
  } else {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\tGetModuleHashByPath fail: err = 0x%08x",
              static_cast<tDWORD>(hashed));
  }
  RootTrace(g_QuindleRoot, uvo::trace::LevelDanger, "gui\tNewAppID = %d", static_cast<int>(id));
  if (id == 0) return false;
  record.Id = static_cast<tDWORD>(id);
  return true;
}

// Completes a record before it is added: its id, its parent and its mark. Operations other than
// adding go straight to the base class.
bool CAppGroupRuleList::OnPostOperateItem(const CListRow& row, tDWORD operation, void* object) {
  if (operation != kListOpAdd) return CApplicationList<CSerTreeView>::OnPostOperateItem(row, operation, object);
  CListRow selectedRow;
  cApplication* selected = nullptr;
  auto* const data = static_cast<cSerializable*>(object);
  // The new record needs a selected group to go into. Without one the method returns true and the
  // base class is not called.
  if (!SelectedApplication(selectedRow, selected) || IsApplication(*selected) || data == nullptr ||
      !data->IsBasedOn(cApplication::kSerId)) {
    return true;
  }
  auto& record = *static_cast<cApplication*>(data);
  // The Add and Edit buttons bring in an application, identified by its path; any other source
  // makes a new group.
  if (m_pEditItem != nullptr && (m_pEditItem == ButtonItem(kAdd) || m_pEditItem == ButtonItem(kEdit))) {
    if (!IdentifyNewApplication(record)) return true;
  } else {
    cApplication* const tree = m_pHips != nullptr ? &m_pHips->Groups : GroupTree();
    if (tree == nullptr) return true;
    // The top bit marks the id as a group's, which is what IsApplication tests: a free number 7
    // becomes 0x80000007.
    record.Id = 0x80000000u | product::hips::NextFreeGroupId(*tree);
  }
  record.ParentId = selected->Id;
  record.SetMark();
  return CApplicationList<CSerTreeView>::OnPostOperateItem(row, operation, object);
}

// Gives the local-time span from the first of this month a year ago to the first of next month. On
// 15 March 2024 that is 1 March 2023 to 1 April 2024, thirteen calendar months. Both ends are 0 if
// the local time cannot be had.
void CAppGroupRuleList::StatisticsWindow(std::time_t now, tDWORD& from, tDWORD& to) {
  std::tm local{};
  from = to = 0;
  if (localtime_r(&now, &local) == nullptr) return;
  local.tm_year -= 1;
  local.tm_mday = 1;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  // Lets mktime work out whether daylight saving applies on that date, which may differ from
  // today.
  local.tm_isdst = -1;
  from = static_cast<tDWORD>(std::mktime(&local));
  // mktime carries a thirteenth month into January of the next year.
  local.tm_year += 1;
  local.tm_mon += 1;
  // Set again because the first mktime call stored its own answer for the earlier date.
  local.tm_isdst = -1;
  to = static_cast<tDWORD>(std::mktime(&local));
}

// Sends a request carrying one empty statistics object and takes the answer from the same request.
// Any failure on the way leaves the last statistics in place.
void CAppGroupRuleList::RefreshStatistics() {
  CProfile* const product = GetProductProfile();
  if (product == nullptr) return;
  cBLAggStatistics request;
  request.Kind = kPeriodKindMonths;
  StatisticsWindow(std::time(nullptr), request.WindowStart, request.WindowEnd);
  cBLAggStatisticsProfile* const profile = request.Profiles.Add();
  if (profile == nullptr) return;
  cSerObj<cSerializable>* const statistics = profile->Statistics.Add();
  if (statistics == nullptr || statistics->Create(cTrafficReportStatistics::kSerId) < 0) return;
  if (product->SendProfileMessage(&request) < 0) return;
  // The answer is read through the request again and its type is checked anew, since the receiver
  // may have replaced the object put there.
  const auto& answers = request.Profiles[0].Statistics;
  if (!answers.IsEmpty() && !answers[0].IsEmpty() && answers[0]->IsBasedOn(cTrafficReportStatistics::kSerId)) {
    m_TrafficStat.Assign(answers[0].Get(), false, false);
  }
}

CItemSink* product::ui::CreateAppGroupRuleListSink(CItemBase* /*item*/, void* /*context*/) {
  return new CAppGroupRuleList();
}

// Process mode: rows come from snapshots of the running processes, joined with the inventory.
CItemSink* product::ui::CreateRunningProgramListSink(CItemBase* /*item*/, void* /*context*/) {
  return new CProgramList(true);
}

// Without process mode no snapshots are taken; the dialog works from the "Applications" binding,
// as "Programs" stays empty.
CItemSink* product::ui::CreateAllProgramListSink(CItemBase* /*item*/, void* /*context*/) {
  return new CProgramList(false);
}
