/*
 * Keeps a tree of profiles in step with the task manager: it loads records and settings, copies
 * them between trees, compares them and sends changed parts back. A profile has two upward links,
 * parent within its own tree and baseProfile to the profile it was last copied from, and GetOwner
 * follows both to reach the task manager. Settings objects are created on first use and then
 * updated in place, so a pointer from GetSettingsPtr keeps showing the current values. Edits set a
 * changed mark, StoreSettings batches the marked profiles, and the marks are cleared once the
 * store succeeds.
 */
#include <ui_common/profile.h>

#include <ui_common/per_user_settings.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>
#include <product/common/date_time_value.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

constexpr tDWORD kBatchFlags = 151;
constexpr tDWORD kAnyClass = quindle::kAnyClass;
// Profile names compare as the string runtime does under these flags.
constexpr tDWORD kNameCompareFlags = 0x6000000;
constexpr tDWORD kSurvivingBits = cProfile::kProfileFlagBits;
constexpr tDWORD kChangeBits = 0x101;
// A store or request without an owner; a request for a profile that is no task.
using quindle::kErrNoTask;

// The profile name as the task manager takes it: narrow, null when empty.
std::string NarrowName(const cWString& name) {
  std::string narrow;
  // A name that fails to convert is dropped whole, so NameOrNull passes it on as null, the same as
  // an empty one.
  if (!name.IsEmpty() && name.ToUtf8String(narrow) < 0) narrow.clear();
  return narrow;
}

// The result points into the string, which must outlive the call it is passed to; callers
// therefore keep the narrow name in a local variable.
const char* NameOrNull(const std::string& name) { return name.empty() ? nullptr : name.c_str(); }

// Both 0 and -1 stand for no class.
bool HasSerId(std::int32_t id) { return id != 0 && id != -1; }

bool NameIs(const cWString& name, const char16_t* wanted) { return name.Compare(wanted, kNameCompareFlags) == 0; }

bool IsPerUser(const cSerializable* settings) {
  return settings != nullptr && settings->IsBasedOn(cTaskSettingsPerUser::kSerId);
}

// The object goes back to the root with the reference the caller held.
void GiveBack(cSerializable* object) noexcept {
  cSerObj<cSerializable> holder;
  holder.Attach(object);
}

bool RootEqual(const cSerializable& first, const cSerializable& second) {
  // Without a root nothing can be compared, and the answer is then "not equal".
  return g_QuindleRoot != nullptr && g_QuindleRoot->CompareSerializables(&first, &second, kAnyClass, 0) >= 0;
}

// Resolves a pending object state: available when the root knows the class, else none.
void ResolvePending(tDWORD& flags, tDWORD pending, tDWORD available, std::int32_t serId) {
  if ((flags & pending) == 0) return;
  // Both bits are cleared before the lookup, so it runs once for each pending mark: a class the
  // root does not know leaves neither bit set, and later calls return at the test above.
  flags &= ~(pending | available);
  const cSerDescriptor* descriptor = nullptr;
  if (HasSerId(serId) && g_QuindleRoot != nullptr &&
      g_QuindleRoot->FindDescriptor(&descriptor, static_cast<tDWORD>(serId), nullptr) >= 0 && descriptor != nullptr) {
    flags |= available;
  }
}

void TraceEnabled(const cCfgEx& node, bool all) {
  RootTrace(g_QuindleRoot, 400, "gui\tprofile \"%S\": enabled(%u)", node.SecondName.Text(), node.Enabled);
  if (!all) return;
  for (const cCfgEx& child : node.Children) TraceEnabled(child, all);
}

}  // namespace

PRODUCT_DESCRIBE_SETTINGS_CLASS(CProfile, product_catalogue_NoPart)
PRODUCT_DESCRIBE_SETTINGS_CLASS(CTaskProfile, product_catalogue_NoPart)

CProfile::CProfile(const CProfile& source) noexcept
    : cProfileEx(source),
      NextStartTime(source.NextStartTime),
      sharedContext(source.sharedContext),
      parent(source.parent),
      reserved(source.reserved),
      stateFlags(source.stateFlags & kCopiedFlagBits),
      word1(source.word1) {
  // Goes through the setter so that the copy takes its own reference on the base, matching the one
  // the destructor gives back.
  SetBaseProfile(source.baseProfile);
}

CProfile::~CProfile() { SetBaseProfile(nullptr); }

void CProfile::SetBaseProfile(CProfile* base) noexcept {
  if (base == baseProfile) return;
  CProfile* const previous = baseProfile;
  // The new base is linked and referenced before the old one is released, so releasing the old one
  // cannot destroy a new base that only it kept alive.
  baseProfile = base;
  // A profile the root did not make is linked without a reference, and given back none.
  if (base != nullptr && g_QuindleRoot != nullptr) g_QuindleRoot->AddRefSerializable(base);
  if (previous != nullptr && g_QuindleRoot != nullptr) g_QuindleRoot->DestroySerializable(previous);
}

// Tries the closest match first. A source of class ownSerId is copied through CopyFrom; any other
// is refused when strict is set, and otherwise tried again as a plain CProfile and last through
// cProfileEx::Assign. The retry passes CProfile::kSerId, which ends the recursion after one step.
// With checkOnly nothing is changed and only the verdict is returned.
tERROR CProfile::AssignProfile(const cSerializable* source, tDWORD ownSerId, bool strict, bool checkOnly) {
  if (source != nullptr && source->IsBasedOn(ownSerId)) {
    if (checkOnly) return quindle::kOk;
    return CopyFrom(static_cast<const CProfile*>(source), false) ? quindle::kOk : quindle::kErrOutOfMemory;
  }
  if (strict) return quindle::kErrTypeMismatch;
  if (checkOnly) return quindle::kOk;
  if (ownSerId != CProfile::kSerId) return AssignProfile(source, CProfile::kSerId, false, false);
  return cProfileEx::Assign(source, false, false);
}

// Climbs the base links first and then the parent links from the profile reached there, and passes
// the question to that end. The test against this stops the recursion: a profile that is its own
// end reports no owner here, so its loads, requests and stores fail.
IQuindleTaskManager* CProfile::GetOwner() {
  CProfile* const top = GetTopProfile()->GetRootProfile();
  return top == this ? nullptr : top->GetOwner();
}

CProfile* CProfile::GetTopProfile() noexcept {
  CProfile* top = this;
  while (top->baseProfile != nullptr) top = top->baseProfile;
  return top;
}

CProfile* CProfile::GetRootProfile() noexcept {
  CProfile* top = this;
  while (top->parent != nullptr) top = top->parent;
  return top;
}

bool CProfile::LoadSettings(cSerializable* target, tDWORD /*mode*/) {
  IQuindleTaskManager* const owner = GetOwner();
  if (owner == nullptr || target == nullptr) return false;
  const std::string name = NarrowName(Name);
  const tERROR loaded = owner->GetProfile(NameOrNull(name), target);
  if (loaded < 0) {
    RootTrace(g_QuindleRoot, 300, "gui\tFailed to load profile \"%S\": settings (%terr)", Name.Text(), loaded);
    return false;
  }
  RootTrace(g_QuindleRoot, 500, "gui\tprofile \"%S\": settings loaded", Name.Text());
  return true;
}

// Asks by the numeric Id where the CProfile version asks by name, and hence has no name to
// convert.
bool CTaskProfile::LoadSettings(cSerializable* target, tDWORD /*mode*/) {
  IQuindleTaskManager* const owner = GetOwner();
  if (owner == nullptr || target == nullptr) return false;
  return owner->GetTaskSettings(Id, target) >= 0;
}

bool CProfile::ReloadConfiguration() {
  // Loading into a temporary leaves Config untouched when the task manager refuses.
  cCfgEx fresh(kBatchFlags);
  return LoadSettings(&fresh, 4) && CopySettingsFrom(fresh);
}

// Looks at this profile, then at its direct children, then inside each child's subtree in order,
// so a direct child wins over a deeper profile of the same name. An empty or null name returns
// this profile itself, which is why several callers reject a result equal to this.
CProfile* CProfile::FindProfile(const char16_t* name) {
  if (name == nullptr || name[0] == 0 || NameIs(Name, name)) return this;
  if (CProfile* const child = FindChild(name); child != nullptr) return child;
  for (tDWORD i = 0; i < ChildCount(); ++i) {
    CProfile* const child = ChildProfile(i);
    if (child == nullptr) continue;
    if (CProfile* const found = child->FindProfile(name); found != nullptr && found != child) return found;
  }
  return nullptr;
}

CProfile* CProfile::FindChild(const char16_t* name) const {
  for (tDWORD i = 0; i < ChildCount(); ++i) {
    CProfile* const child = ChildProfile(i);
    if (child == nullptr) continue;
    // An empty or null name accepts the first child present.
    if (name == nullptr || name[0] == 0 || NameIs(child->Name, name)) return child;
  }
  return nullptr;
}

// Searches depth first, this profile before its children and each subtree to its end before the
// next one, unlike FindProfile, which checks all direct children first. A null type matches
// nothing.
CProfile* CProfile::FindProfileByType(const char16_t* type) {
  if (type != nullptr && NameIs(Type, type)) return this;
  for (tDWORD i = 0; i < ChildCount(); ++i) {
    CProfile* const child = ChildProfile(i);
    if (child == nullptr) continue;
    if (CProfile* const found = child->FindProfileByType(type); found != nullptr) return found;
  }
  return nullptr;
}

bool CProfile::IsProtectionProfile() {
  // The walk starts at the end of the base chain, so a copy is judged by the tree it was copied
  // from and not by its own parents.
  for (CProfile* profile = GetTopProfile(); profile != nullptr; profile = profile->parent) {
    if (profile->IsLevelWithoutGroup() && profile->IsProtection()) return true;
  }
  return false;
}

// Returns true at once when a settings object exists; GetSettingsPtr, SetState and
// GetDefaultConfig call it before they read Config.Settings. Otherwise the class named by
// SettingsId must be known to the root, and an object of that class is created and then filled
// from the task manager or from the base.
bool CProfile::LoadSettingsIfNeeded() {
  if (!Config.Settings.IsEmpty()) return true;
  ResolvePending(stateFlags, kSettingsPending, kSettingsAvailable, SettingsId);
  if ((stateFlags & kSettingsAvailable) == 0) return false;
  if (Config.Settings.Create(static_cast<tDWORD>(SettingsId)) < 0) return false;
  if (baseProfile == nullptr) return ReloadSettings();
  // The base loads its own settings first, since the copy below takes whatever its Config holds.
  // With no settings there, CopySettingsFrom keeps the newly created object as it is.
  baseProfile->LoadSettingsIfNeeded();
  return CopySettingsFrom(baseProfile->Config);
}

cSerializable* CProfile::GetSettingsPtr(const char16_t* name, tDWORD typeId, bool refresh) {
  if (name != nullptr && name[0] != 0) {
    CProfile* const found = FindProfile(name);
    // A name that resolves to this profile gives null: a named request is meant for a profile
    // further down. Leaving the name empty asks for this one.
    return found != nullptr && found != this ? found->GetSettingsPtr(nullptr, typeId, refresh) : nullptr;
  }
  LoadSettingsIfNeeded();
  const cSerializable* const settings = Config.Settings.Get();
  if (settings == nullptr || (typeId != kAnyClass && !settings->IsBasedOn(typeId))) return nullptr;
  // The outcome of the refresh is not checked, so after a failed one the caller still gets the
  // settings loaded before.
  if (refresh) RefreshFromOwner(true);
  return Config.Settings.Get();
}

cSerializable* CProfile::GetExtraSettingsPtr(tDWORD typeId) {
  if (ExtraSettings.IsEmpty()) {
    ResolvePending(stateFlags, kStatisticsPending, kStatisticsAvailable, ExtraSettingsId);
    if ((stateFlags & kStatisticsAvailable) != 0 && ExtraSettings.Create(static_cast<tDWORD>(ExtraSettingsId)) >= 0) {
      // A base with the same Id describes the same task, so its statistics are copied instead of
      // being asked for again. With another Id, or no base, they are reloaded.
      if (baseProfile != nullptr && baseProfile->Id == Id) {
        const cSerializable* const base = baseProfile->GetExtraSettingsPtr(kAnyClass);
        if (base != nullptr) ExtraSettings->Assign(base, false, false);
      } else {
        ReloadStatistics();
      }
    }
  }
  cSerializable* const statistics = ExtraSettings.Get();
  return statistics != nullptr && (typeId == kAnyClass || statistics->IsBasedOn(typeId)) ? statistics : nullptr;
}

tERROR CProfile::SendRequestToTask(tDWORD request, void* argument) {
  IQuindleTaskManager* const owner = GetOwner();
  if (owner == nullptr) return quindle::kErrNotAvailable;
  // An Id of all ones marks a profile that is no task, so the request is refused before the owner
  // sees it.
  if (Id == 0xFFFFFFFFu) return kErrNoTask;
  return owner->RequestTask(Id, request, argument);
}

bool CProfile::SetTaskState(tDWORD state, cSerializable* configuration) {
  IQuindleTaskManager* const owner = GetOwner();
  if (owner == nullptr) return false;
  const std::string name = NarrowName(Name);
  return owner->SetTaskState(NameOrNull(name), state, 0, configuration) >= 0;
}

tERROR CProfile::SendProfileMessage(void* argument) {
  IQuindleTaskManager* const owner = GetOwner();
  if (owner == nullptr) return quindle::kErrNotAvailable;
  return QlSystemOf(owner)->SendMessage(kProfileMessageClass, kProfileMessageId, nullptr, argument,
                                        quindle::SerializableLengthWord());
}

CProfile* CProfile::AddChild() {
  cProfileExCell* const cell = Children.Profiles.Add();
  if (cell == nullptr) return nullptr;
  const tDWORD type = ChildType();
  if (cell->Create(type) < 0 || !cell->Get()->IsBasedOn(CProfile::kSerId)) {
    // The new cell is the last one; taking it out again keeps an empty or foreign entry from
    // staying in the list after a failure.
    Children.Profiles.Remove(Children.Profiles.Count() - 1);
    return nullptr;
  }
  auto* const child = static_cast<CProfile*>(cell->Get());
  // GetOwner climbs through parent, so without this link the child could not find the task
  // manager.
  child->parent = this;
  child->sharedContext = sharedContext;
  child->RuntimeState = kAddedChildMark;
  return child;
}

void CProfile::RecordRunTime() noexcept {
  // The time is stamped once, and only for a profile at level 0. For example, a state of 3 stamps
  // it and sets LastRunValid, and a later 5 changes nothing.
  if (LastRunValid != 0 || Level != 0) return;
  if (Config.TaskState != 2 && Config.TaskState != 3 && Config.TaskState != 5) return;
  LastRunTime = CurrentDateTime();
  LastRunValid = 1;
  SetChanged(true);
}

// Takes the configuration of the profile with the same name in defaultTree. Without such a profile
// it copies this one's configuration and resets only the settings object inside the copy, so state
// and schedule stay as they are here. A copy without a settings object counts as success.
bool CProfile::GetDefaultConfig(cCfg& defaults) {
  LoadSettingsIfNeeded();
  CProfile* const source = defaultTree != nullptr ? defaultTree->FindProfile(Name.ToStdString().c_str()) : nullptr;
  if (source != nullptr) {
    source->LoadSettingsIfNeeded();
    return defaults.Assign(&source->Config, false, false) >= 0;
  }
  if (defaults.Assign(&Config, false, false) < 0) return false;
  cSerializable* const settings = defaults.Settings.Get();
  return settings == nullptr || settings->Reset() >= 0;
}

// Takes over every field of the source but keeps the existing settings object alive, giving it the
// new values in place, because callers may hold a pointer to it. The result is true only if both
// the field copy and the settings copy succeed.
bool CProfile::CopySettingsFrom(const cCfg& source) {
  // Detached first so that Config.Assign cannot write to or release it; Assign then leaves its own
  // settings object in the empty cell.
  cSerializable* const kept = Config.Settings.Detach();
  const tERROR assigned = Config.Assign(&source, false, false);
  // Has to follow the assignment, because RecordRunTime reads the TaskState that has just arrived.
  if (baseProfile != nullptr) RecordRunTime();
  if (kept == nullptr) return assigned >= 0;

  // The kept object takes the new values in place.
  cSerializable* const incoming = Config.Settings.Detach();
  Config.Settings.Attach(kept);
  // A source without settings leaves the kept object with its old values.
  if (incoming == nullptr) return assigned >= 0;
  // The current user's object in a per-user container stays the one callers hold.
  cSerializable* userObject = nullptr;
  if (IsPerUser(kept)) {
    auto& container = static_cast<cTaskSettingsPerUser&>(*kept);
    cTaskSettingsPerUserItem* const item = product::ui::FindOrAddUserSettings(container, product::ui::kConsoleUserName, true);
    // Taken out before the container is overwritten, so that the assignment cannot release the
    // object callers hold.
    if (item != nullptr) userObject = item->Settings.Detach();
  }
  tERROR result = kept->Assign(incoming, false, false);
  if (userObject != nullptr) {
    auto& container = static_cast<cTaskSettingsPerUser&>(*kept);
    cTaskSettingsPerUserItem* const item = product::ui::FindOrAddUserSettings(container, product::ui::kConsoleUserName, true);
    if (item == nullptr) {
      GiveBack(userObject);
    } else {
      // The assignment has given the container new items. The current user's new values are copied
      // into the old object, which then takes the place of the new one in the item.
      if (const cSerializable* const updated = item->Settings.Get(); updated != nullptr) {
        const tERROR taken = userObject->Assign(updated, false, false);
        if (result >= 0) result = taken;
      }
      // Runs even when the copy above failed, so the object goes back into the container and is
      // not lost.
      item->Settings.Attach(userObject);
    }
  }
  GiveBack(incoming);
  return assigned >= 0 && result >= 0;
}

// Copies the source's fields while this profile keeps its own settings and statistics objects and
// its Version. Both objects are detached first, so the field copy fills empty cells, and the
// values are then moved into the kept objects.
bool CProfile::AssignData(const cProfileBase& source) {
  cSerializable* const settings = Config.Settings.Detach();
  cSerializable* const statistics = ExtraSettings.Detach();
  const tDWORD firstWord = ProfileFlags;
  const tDWORD secondWord = Config.Version;
  tERROR result = quindle::kOk;
  const bool isProfile = source.IsBasedOn(cProfile::kSerId);
  if (isProfile) {
    result = cProfile::CopyFields(static_cast<const cProfile&>(source));
  } else {
    result = cProfileBase::CopyFields(source);
  }
  // Whatever object the field copy brought is released. CopySettingsFrom below reads the values
  // from the source again and writes them into the kept object.
  GiveBack(Config.Settings.Detach());
  Config.Settings.Attach(settings);
  if (isProfile && !CopySettingsFrom(static_cast<const cProfile&>(source).Config) && result >= 0)
    result = quindle::kErrOutOfMemory;
  cSerializable* const cameStatistics = ExtraSettings.Detach();
  if (statistics == nullptr) {
    // With no statistics object of its own, the profile adopts the one that came with the copy.
    ExtraSettings.Attach(cameStatistics);
  } else {
    ExtraSettings.Attach(statistics);
    if (cameStatistics != nullptr) {
      const tERROR taken = statistics->Assign(cameStatistics, false, false);
      if (result >= 0) result = taken;
      GiveBack(cameStatistics);
    }
  }
  // Only the surviving bits of the old flags return and no flag is taken from the source. CopyFrom
  // afterwards restores the whole old word, while UpdateFrom leaves the reduced one.
  ProfileFlags = firstWord & kSurvivingBits;
  Config.Version = secondWord;
  return result >= 0;
}

// Besides copying the data, this makes the source the base of this profile, so GetOwner and later
// lazy loading go through it. The changed marks are not taken over, as both flag words are put
// back after AssignData.
bool CProfile::CopyFrom(const CProfile* source, bool withChildren) {
  if (source == nullptr) return false;
  if (source == this) return true;
  const tDWORD firstWord = ProfileFlags;
  const tDWORD secondWord = Config.Version;
  bool done = AssignData(*source);
  ProfileFlags = firstWord;
  Config.Version = secondWord;
  if (::product::catalogue::CopyField(Reports, source->Reports) < 0) done = false;
  if (source != baseProfile) SetBaseProfile(const_cast<CProfile*>(source));
  // Must come before the children are added, since AddChild hands this context on to each of them.
  sharedContext = source->sharedContext;
  if (!withChildren) return done;
  // New children go behind the existing ones. With two present and three in the source, indexes 2,
  // 3 and 4 receive source children 0, 1 and 2.
  const tDWORD first = ChildCount();
  for (tDWORD i = 0; i < source->ChildCount(); ++i) {
    if (AddChild() == nullptr) return false;
  }
  for (tDWORD i = 0; i < source->ChildCount(); ++i) {
    const cProfileEx* const from = source->Child(i);
    if (from == nullptr || !from->IsBasedOn(CProfile::kSerId)) return false;
    if (!ChildProfile(first + i)->CopyFrom(static_cast<const CProfile*>(from), true)) return false;
  }
  return done;
}

// Refreshes the data without touching the base link. Children are created only when there are
// none; otherwise they are paired by position, not by name, and the surplus on either side is left
// alone: three here against five in the source updates the first three. The first failure stops
// the walk, with earlier children already updated.
bool CProfile::UpdateFrom(const cProfileEx& source) {
  if (ChildCount() == 0) {
    for (tDWORD i = 0; i < source.ChildCount(); ++i) {
      if (AddChild() == nullptr) return false;
    }
  }
  if (!AssignData(source)) return false;
  if (::product::catalogue::CopyField(Reports, source.Reports) < 0) return false;
  const tDWORD pairs = std::min(ChildCount(), source.ChildCount());
  for (tDWORD i = 0; i < pairs; ++i) {
    CProfile* const child = ChildProfile(i);
    const cProfileEx* const from = source.Child(i);
    if (child == nullptr || from == nullptr || !child->UpdateFrom(*from)) return false;
  }
  return true;
}

bool CProfile::RefreshFromOwner(bool keepChanges) {
  cProfileEx fresh(kProfileRecordFlags);
  if (!keepChanges) {
    fresh.ProfileFlags &= ~kChangeBits;
    fresh.Config.Version &= ~kChangeBits;
  }
  fresh.Name = Name;
  // The whole record is loaded into the temporary first, so a failed load changes nothing in this
  // profile.
  return LoadSettings(&fresh, 3) && UpdateFrom(fresh);
}

// Moves pending edits from the source into this profile: the settings are copied, the mark is set
// here and cleared there, so the next store sends them from this side. Unchanged profiles are
// skipped, but with all set their children are still visited.
void CProfile::MergeChangesFrom(CProfile& source, bool all) {
  if (source.IsChanged()) {
    CopySettingsFrom(source.Config);
    SetChanged(true);
    source.SetChanged(false);
  }
  if (!all) return;
  for (tDWORD i = 0; i < source.ChildCount(); ++i) {
    CProfile* const from = source.ChildProfile(i);
    if (from == nullptr) continue;
    CProfile* const into = FindProfile(from->Name.Text());
    // An unnamed child would resolve to this profile; skipping that result keeps its settings from
    // landing on the parent.
    if (into != nullptr && into != this) into->MergeChangesFrom(*from, all);
  }
}

bool CProfile::IsSettingsEqual(cCfg& first, cCfg& second, bool eachUser, bool skipSettings) {
  if (first.Enabled != second.Enabled || first.TaskState != second.TaskState) return false;
  if (!RootEqual(first.Schedule, second.Schedule) || !RootEqual(first.RunAs, second.RunAs) ||
      !RootEqual(first.SleepingMode, second.SleepingMode) || !RootEqual(first.Unsupported, second.Unsupported)) {
    return false;
  }
  cSerializable* const a = first.Settings.Get();
  cSerializable* const b = second.Settings.Get();
  // Both sides must be per-user containers. If only one is, they are compared as plain objects.
  const bool perUser = IsPerUser(a) && IsPerUser(b);
  if (!skipSettings) {
    bool equal = false;
    if (perUser) {
      // The users' items are compared below, not with the rest.
      auto& itemsA = static_cast<cTaskSettingsPerUser*>(a)->Items;
      auto& itemsB = static_cast<cTaskSettingsPerUser*>(b)->Items;
      // The items are moved out only for the comparison and put back before the result is tested,
      // so both arguments leave as they came, whatever the outcome.
      auto asideA = std::move(itemsA);
      auto asideB = std::move(itemsB);
      equal = product::SerObjCell::Equal(a, b);
      itemsA = std::move(asideA);
      itemsB = std::move(asideB);
    } else {
      equal = product::SerObjCell::Equal(a, b);
    }
    if (!equal) return false;
  }
  // Reached with skipSettings as well: that flag skips the container's own fields, not the users'
  // items.
  if (!perUser) return true;
  auto& containerA = static_cast<cTaskSettingsPerUser&>(*a);
  auto& containerB = static_cast<cTaskSettingsPerUser&>(*b);
  if (!eachUser) {
    return product::SerObjCell::Equal(product::ui::GetUserSettings(containerA, product::ui::kConsoleUserName, false),
                                      product::ui::GetUserSettings(containerB, product::ui::kConsoleUserName, false));
  }
  if (containerA.Items.Count() != containerB.Items.Count()) return false;
  // Items are compared by position, so the same users in a different order count as different.
  for (tDWORD i = 0; i < containerA.Items.Count(); ++i) {
    if (!product::SerObjCell::Equal(containerA.Items[i].Get(), containerB.Items[i].Get())) return false;
  }
  return true;
}

void CProfile::SetState(tDWORD state) {
  CProfile* const top = GetTopProfile();
  // The search for matching children covers the siblings as well, because it starts at the parent
  // when there is one.
  CProfile* const scope = parent != nullptr ? parent : this;
  for (tDWORD i = 0; i < top->ChildCount(); ++i) {
    const CProfile* const child = top->ChildProfile(i);
    if (child == nullptr) continue;
    CProfile* const match = scope->FindProfile(child->Name.Text());
    // Excluding this profile and the scope itself prevents endless recursion, as an unnamed child
    // resolves to the scope.
    if (match != nullptr && match != this && match != scope) match->SetState(state);
  }
  LoadSettingsIfNeeded();
  Config.TaskState = state;
  SetTaskState(state, &Config);
  if (state == kResetState && IsPerUser(Config.Settings.Get())) {
    auto& container = static_cast<cTaskSettingsPerUser&>(*Config.Settings.Get());
    cTaskSettingsPerUserItem* const defaults = product::ui::FindOrAddUserSettings(container, u"", false);
    cTaskSettingsPerUserItem* const current =
        product::ui::FindOrAddUserSettings(container, product::ui::kConsoleUserName, true);
    // The comparison of the two items avoids assigning an item's settings to itself when both
    // lookups return the same one.
    if (defaults != nullptr && current != nullptr && defaults != current && !defaults->Settings.IsEmpty()) {
      current->Settings.AssignPtr(defaults->Settings.Get(), false);
    }
  }
  SetChanged(true);
  if (state == kResetState) RecordRunTime();
}

// Adds an entry to the batch for each child that reports a change in itself or below, nested as
// the profiles are. An entry carries the child's whole configuration with its type and name.
// Without all the loop does not run and the batch holds only the profile itself.
tERROR CProfile::CollectChanged(cCfgEx& batch, bool all) {
  for (tDWORD i = 0; all && i < ChildCount(); ++i) {
    CProfile* const child = ChildProfile(i);
    if (child == nullptr || !child->IsChangedDeep()) continue;
    cCfgEx* const entry = batch.Children.AddCopy(cCfgEx(kBatchFlags));
    if (entry == nullptr) return quindle::kErrOutOfMemory;
    if (const tERROR copied = entry->cCfg::CopyFields(child->Config); copied < 0) return copied;
    entry->FirstName.Assign(child->Type);
    entry->SecondName.Assign(child->Name);
    if (const tERROR collected = child->CollectChanged(*entry, all); collected < 0) return collected;
  }
  return quindle::kOk;
}

// Builds a batch with this profile at the top, sends it to the task manager under this profile's
// name and returns its answer. Without all, an unchanged profile returns kNothingStored before
// anything is built; with all, the batch is sent even if nothing has changed. A failure while
// building returns before the owner is called.
tERROR CProfile::StoreSettings(bool all) {
  if (!all && !IsChanged()) return kNothingStored;
  cCfgEx batch(kBatchFlags);
  tERROR result = batch.cCfg::CopyFields(Config);
  if (result >= 0) result = batch.FirstName.Assign(Type);
  if (result >= 0) result = batch.SecondName.Assign(Name);
  if (result >= 0) result = CollectChanged(batch, all);
  if (result < 0) return result;
  RootTrace(g_QuindleRoot, 400, "gui\tStoreSettings begin...");
  TraceEnabled(batch, all);
  RootTrace(g_QuindleRoot, 400, "gui\tprofile \"%S\": settings changed", Name.Text());
  IQuindleTaskManager* const owner = GetOwner();
  if (owner == nullptr) {
    result = quindle::kErrNotAvailable;
  } else {
    const std::string name = NarrowName(Name);
    result = owner->StoreProfileSettings(NameOrNull(name), &batch, plugin::GuiStubCurrentValue());
  }
  RootTrace(g_QuindleRoot, 400, "gui\tStoreSettings end with code %terr", result);
  // A failed store leaves the work unsaved.
  if (result >= 0) ClearChanged(all);
  return result;
}

// Sends a batch the caller has built. The changed marks stay as they are, unlike after
// StoreSettings.
tERROR CProfile::SetInfo(cCfgEx& batch) {
  IQuindleTaskManager* const owner = GetOwner();
  if (owner == nullptr) return quindle::kErrNotAvailable;
  const std::string name = NarrowName(Name);
  return owner->StoreProfileSettings(NameOrNull(name), &batch, plugin::GuiStubCurrentValue());
}

void CProfile::ClearChanged(bool all) noexcept {
  SetChanged(false);
  for (tDWORD i = 0; all && i < ChildCount(); ++i) {
    if (CProfile* const child = ChildProfile(i); child != nullptr) child->ClearChanged(all);
  }
}

namespace {

::product::CatalogueNode g_nodes[] = {UI_COMMON_PROFILE_ROWS(PRODUCT_CATALOGUE_NODE)};

}  // namespace

namespace product::ui {

// Initialised after g_nodes, which is defined above it in the same source, so LinkNodes receives a
// finished table.
const product::CatalogueNode* const g_ProfileClasses = product::LinkNodes(g_nodes);

}  // namespace product::ui
