// How a profile tree is laid out in the console's storages: group policy sections (section
// profiles each in a section of its own, task profiles together in "QNPRSS_TASKS_POLICY"), local
// settings, a task's parameters, and the product's network lists.

#include <component/uvo/tracer/tracer.h>
#include <gui_runtime/root_trace.h>
#include <plugin/admin_ui.h>
#include <plugin/default_policy.h>
#include <plugin/network_lists_helper.h>
#include <plugin/profile_adm.h>

#include <product/common/converter.h>
#include <product/common/params_access.h>
#include <product/common/per_user_settings.h>
#include <product/common/service_task_settings.h>

#include <mostrel/qnprss.h>
#include <quindle/exports.h>

#include <atomic>
#include <string>
#include <vector>

#include "profile_adm_internal.h"

using namespace plugin::profile_adm;

namespace {

// Stores and reads profile trees by recursive walks that handle a group's children before its own
// section and stop at the first negative result. In the group policy walk, profiles without a
// section share one tasks' container, which the outermost group creates and "Product" stores after
// its children. Local sections and task parameters use the storages bound to the profile, and
// their loads can then merge mandatory policy values on top. Application control steps go through
// a registered interface and are left out while none is set.
constexpr const auto& kValue = QNPRSS::kPolicyValue;
constexpr char16_t kTasksPolicy[] = u"QNPRSS_TASKS_POLICY";
constexpr char16_t kNetworkLists[] = u".NETWORKLISTS";
// Kept in the task's container beside the converter's fields: SaveTaskSett writes it and
// LoadTaskSett reads it back, both outside the conversion.
constexpr char16_t kScheduleFlags[] = u"PRTS_TASK_EXT_SHEDULE_FLAGS";
// The names the converter gives a profile's child list and settings object.
constexpr char16_t kProfilesField[] = u"profiles";
constexpr char16_t kSettingsField[] = u"settings";
constexpr char16_t kTypeField[] = u"type";

// The flag-word bit of profiles that take part in policies.
constexpr tDWORD kPolicyBit = 8;

// Class ids tested with IsBasedOn before settings are used as a given class: the first guards the
// casts to cBLSettings and the last the cast to cTaskSettingsPerUser. A wrong id would skip the
// right settings or cast an unrelated object.
constexpr tDWORD kProductSettingsId = 0x220100;
constexpr tDWORD kEntAppControlSettingsId = 0x41E66522;
constexpr tDWORD kPerUserSettingsId = 0x500;

// Null until SetAppControlSections is called. Only the pointer exchange is atomic; nothing here
// owns the object, so it must stay alive while a save may be using it.
std::atomic<plugin::IAppControlSections*> g_appControl{nullptr};

bool IsGroupName(const CProfileAdm& profile) {
  return profile.NameIs(u"Product") || profile.NameIs(u"Protection") || profile.NameIs(u"Controls");
}

// The name alone is not enough. In a local settings tree a "Product" profile is no policy group,
// so LoadGroupPolicySett does not descend there: LoadLocalPolicySett has already walked the
// children, and each merged its own policy.
bool IsGroupOfPolicy(const CProfileAdm& profile) {
  return IsGroupName(profile) && (profile.Kind() == kStorageGroupPolicy || profile.Kind() == kStoragePolicyDefaults);
}

// Gives null both for an empty slot and for a child that is a plain cProfileEx, so the walks skip
// such children instead of casting them wrongly.
CProfileAdm* StoreAt(CProfileAdm& profile, tDWORD index) {
  cProfileEx* const child = profile.Child(index);
  return child != nullptr && child->IsBasedOn(CProfileAdm::kSerId) ? static_cast<CProfileAdm*>(child) : nullptr;
}

// The path of the profile's values inside its section or inside the tasks' container.
std::vector<std::u16string> PolicyPath(const CProfileAdm& profile) {
  // A section profile has its section to itself, so one step is enough. A task profile of type "T"
  // lies at kValue, "T", kValue in the shared container; the type keeps tasks apart, so two
  // profiles of the same type would meet in one node.
  if (profile.IsSectionProfile()) return {kValue};
  return {kValue, profile.Type.ToStdString(), kValue};
}

// The container along the path (a new reference), or null.
Ref<QNPAR::Params> ParamsAt(QNPAR::Params* root, const std::vector<std::u16string>& path, bool create) {
  Ref<QNPAR::Params> found;
  // The call's own result is ignored, and a failure shows only as a null reference. Callers must
  // test it: the savers pass create and turn null into kErrNotAvailable, the loaders do not create
  // and turn it into kErrEntryNotFound.
  if (root != nullptr) GetParamsByPath(found.put(), path, root, create);
  return found;
}

// The product settings of the "Product" profile (the profile itself, or one below it).
cBLSettings* ProductSettings(CProfileAdm& profile) {
  // Null covers three cases: no "Product" profile, no settings in it, or settings of another
  // class. The network list methods take null as nothing to copy, not as an error.
  CProfileAdm* const product = profile.FindChildProfile(u"Product", true, true);
  cSerializable* const settings = product != nullptr ? product->Config.Settings.Get() : nullptr;
  return settings != nullptr && settings->IsBasedOn(kProductSettingsId) ? static_cast<cBLSettings*>(settings) : nullptr;
}

// Where per-user settings have "Items" mandatory, all four mask words of each item's policy
// settings are filled, which makes every field of the item mandatory. The walk goes on into the
// children whether or not this profile had such settings.
void MarkTreeListItemsMandatory(cProfileEx& profile) {
  cSerializable* const settings = profile.Config.Settings.Get();
  if (settings != nullptr && settings->IsBasedOn(kPerUserSettingsId)) {
    auto* const perUser = static_cast<cTaskSettingsPerUser*>(settings);
    if (perUser->IsMandatory("Items")) {
      for (tDWORD i = 0; i < perUser->Items.Count(); ++i) {
        cTaskSettingsPerUserItem* const item = perUser->Items[i].Get();
        cSerializable* const held = item != nullptr ? item->Settings.Get() : nullptr;
        // Items may hold nothing or settings of another class; those have no mask to fill and are
        // passed over.
        if (held != nullptr && held->IsBasedOn(cPolicySettings::kSerId))
          static_cast<cPolicySettings*>(held)->MandatoriedFields = cFieldMask{{~0u, ~0u, ~0u, ~0u}};
      }
    }
  }
  for (tDWORD i = 0; i < profile.ChildCount(); ++i)
    if (cProfileEx* const child = profile.Child(i)) MarkTreeListItemsMandatory(*child);
}

// Puts the marker 0xFFFFFFFF into Enabled throughout the tree. A read that covers a profile
// replaces the marker, and DropUnread takes a profile that still has it as one the parameters did
// not contain. This must therefore run before the read, and DropUnread after it.
void PrepareTree(cProfileEx& profile) {
  profile.Config.Enabled = 0xFFFFFFFFu;
  cSerializable* const settings = profile.Config.Settings.Get();
  if (settings != nullptr && settings->IsBasedOn(cTaskSettings::kSerId))
    static_cast<cTaskSettings*>(settings)->TaskFlags = 1;
  for (tDWORD i = 0; i < profile.ChildCount(); ++i)
    if (cProfileEx* const child = profile.Child(i)) PrepareTree(*child);
}

// The class of settings the task's type reads: its profile's settings class, else the class of the
// settings it holds; 0 when neither is known.
tDWORD TaskSettingsClass(const cProfileEx& profile) {
  if (profile.SettingsId != 0) return static_cast<tDWORD>(profile.SettingsId);
  const cSerializable* const settings = profile.Config.Settings.Get();
  return settings != nullptr ? settings->GetSerId() : 0;
}

// Values that named another profile than the one read (`before`, its name then) are refused: read,
// they renamed it, and a tree of another name shows and stores other sections, or none, than the
// ones it was read from. Left renamed, the tree is no profile's: its reader builds it again.
tERROR RefuseRenamed(const std::u16string& before, const CProfileAdm& profile, const char* operation) {
  // A profile that had no name before the read has nothing to be compared with, so it may take the
  // name the values bring.
  if (before.empty() || profile.NameIs(before.c_str())) return kOk;
  RootTrace(g_QuindleRoot, uvo::trace::LevelError, "ADM\tCProfileAdm::%s. %S: the values name another profile, \"%S\"",
            operation, before.c_str(), profile.Name.Text());
  return quindle::kErrBadType;
}

// The values read into the profile; refused when they name another.
tERROR ReadProfileValues(QNPAR::Params* values, CProfileAdm& profile, tDWORD options, const char* operation) {
  // Copied before the read, which can overwrite Name in place. A failed read returns its own error
  // and the names are not compared.
  const std::u16string before = profile.Name.ToStdString();
  const tERROR result = DeserializeObject(values, &profile, cProfileEx::kSerId, options);
  return result < 0 ? result : RefuseRenamed(before, profile, operation);
}

// Goes from the last child to the first, so removing one does not move those still to be visited:
// with three children, dropping index 2 leaves 0 and 1 where they were. A dropped child takes its
// whole subtree with it, and the profile passed in is not tested itself.
void DropUnread(cProfileEx& profile) {
  for (tDWORD i = profile.ChildCount(); i-- > 0;) {
    cProfileEx* const child = profile.Child(i);
    if (child == nullptr || child->Config.Enabled == 0xFFFFFFFFu) {
      profile.Children.Profiles.Remove(i);
      continue;
    }
    DropUnread(*child);
  }
}

}  // namespace

namespace plugin {

// Passing null switches the application control steps off again: SaveAclSection and
// SaveScCustomCategoriesReferences then return kOk, and "EntAppControl" is serialized whole.
void SetAppControlSections(IAppControlSections* sections) noexcept {
  g_appControl.store(sections);
}

IAppControlSections* GetAppControlSections() noexcept {
  return g_appControl.load();
}

}  // namespace plugin

// ------------------------------------------------------------------------------------ roles

bool CProfileAdm::HasPolicyBit() const noexcept {
  // Tests a single bit and ignores the others: Flags 0x0A has it, 0x07 does not. Without it both
  // group policy methods return kOk at once, and the profile's children are not visited either.
  return (Flags & kPolicyBit) != 0;
}

// Any nonzero Options counts. The group names are not considered here, so "Protection" can be a
// section profile and still answer false.
bool CProfileAdm::HasOwnSection() const noexcept {
  return Options != 0;
}

// Decides the layout for saving and loading alike. True means a section under the profile's own
// Name; false sends its policy values to the shared tasks' section and makes the local settings
// methods skip it.
bool CProfileAdm::IsSectionProfile() const {
  return IsGroupName(*this) || HasOwnSection();
}

// ------------------------------------------------------------------------------------ group policy

tERROR CProfileAdm::SerializeForPolicy(QNPAR::Params** out) {
  // Fetched once, so the null test and the later call use the same pointer even if another thread
  // calls SetAppControlSections in between.
  plugin::IAppControlSections* const appControl = plugin::GetAppControlSections();
  // Policy defaults keep the categories: no references section is written beside them.
  if (appControl == nullptr || kind_ == kStoragePolicyDefaults || !NameIs(u"EntAppControl"))
    return SerializeObject(this, cProfileEx::kSerId, kPolicyValues, out);
  // The stored section leaves the custom categories out (the references section names them); the
  // profile keeps them.
  cProfileEx copy;
  const tERROR copied = copy.CopyFields(*this);
  if (copied < 0) return copied;
  cSerializable* const settings = copy.Config.Settings.Get();
  // Without settings of the expected class there are no categories to clear, and the save of this
  // profile fails here instead of writing an unexpected object to the section.
  if (settings == nullptr || !settings->IsBasedOn(kEntAppControlSettingsId)) {
    PluginTrace(uvo::trace::LevelError, [](uvo::trace::TraceStream& stream) {
      stream << "CProfileAdm::SaveGroupPolicySett"
             << " unexpected EntAppControl settings";
    });
    return quindle::kErrNotAvailable;
  }
  PluginTrace(uvo::trace::LevelDebug, [](uvo::trace::TraceStream& stream) {
    stream << "CProfileAdm::SaveGroupPolicySett"
           << " going to serialize EntAppControl settings with cleared m_customCategories";
  });
  appControl->ClearCustomCategories(settings);
  return SerializeObject(&copy, cProfileEx::kSerId, kPolicyValues, out);
}

// The outermost call normally passes no tasksPolicy. Nested groups and task profiles receive the
// container made there, so a task below "Protection" writes into the same one that "Product"
// stores at the end.
tERROR CProfileAdm::SaveGroupPolicySett(QNPRSS::SettingsStorage* storage, QNPAR::Params* tasksPolicy) {
  // Staying out of policies is a success, so the parent's loop continues with the next child.
  if (!HasPolicyBit()) return kOk;
  if (storage == nullptr) return quindle::kErrNoRoot;
  Ref<QNPAR::Params> tasks(tasksPolicy);
  tERROR result = kOk;
  const bool group = IsGroupOfPolicy(*this);
  if (group) {
    if (tasks == nullptr) QNPAR_CreateParams(tasks.put());
    // Children come first because "Product" stores the tasks' container further down, and by then
    // each task must have written its part. The first failing child ends the loop, and the group's
    // own section is then not written.
    for (tDWORD i = 0; i < ChildCount() && result >= 0; ++i)
      if (CProfileAdm* const child = StoreAt(*this, i)) result = child->SaveGroupPolicySett(storage, tasks.get());
    if (result >= 0 && (NameIs(u"Protection") || NameIs(u"Controls"))) {
      // These two groups go into the policy as enabled whatever they held before. The change is
      // made to this profile, not to a copy, and stays after the save.
      Config.Enabled = 1;
      Config.Mark("enabled");
    }
  }
  if (result >= 0) {
    cSerializable* const settings = Config.Settings.Get();
    if (settings != nullptr && settings->IsBasedOn(kProductSettingsId)) {
      // Marked before serializing so that the marks reach the stored values. Like the enabled flag
      // above, they remain on the live settings.
      auto* const product = static_cast<cBLSettings*>(settings);
      product->Mark("crlSingleCheckTimeout");
      product->Mark("crlCheckAfterFailureSkipPeriod");
    }
    const bool section = IsSectionProfile();
    Ref<QNPAR::Params> serialized;
    result = SerializeForPolicy(serialized.put());
    if (result >= 0) {
      Ref<QNPAR::Params> target;
      if (section) {
        QNPAR_CreateParams(target.put());
      } else {
        // A task profile saved on its own with no tasksPolicy has a null target here. ParamsAt
        // then returns null and the save ends with kErrNotAvailable.
        target = tasks;
      }
      const Ref<QNPAR::Params> values = ParamsAt(target.get(), PolicyPath(*this), true);
      if (values == nullptr) {
        result = quindle::kErrNotAvailable;
      } else {
        values->CopyAll(serialized.get());
        // The children of "Protection" and "Controls" were stored by the loop above, so the nested
        // copy is left out. "Product" keeps its list, and so does a task profile, whose children
        // are not stored separately.
        if (!NameIs(u"Product") && section) values->DeleteValue(kProfilesField);
        // Leaves the "Protection" section with the profile's own fields, among them the enabled
        // flag set above.
        if (NameIs(u"Protection")) values->DeleteValue(kSettingsField);
        if (section) result = SaveSS(storage, Name.Text(), target.get());
      }
    }
  }
  if (result >= 0 && NameIs(u"Product")) {
    // Written only now, when the tasks directly below and those below nested groups have all added
    // their values. An earlier save would store an incomplete section.
    result = SaveSS(storage, kTasksPolicy, tasks.get());
    if (result >= 0) result = SaveScNetworkList(storage, true);
    // The results of both application control saves are dropped, so a failure there does not fail
    // a policy whose sections are already stored. Policy defaults get neither section.
    if (result >= 0 && kind_ != kStoragePolicyDefaults) {
      (void)SaveAclSection(storage);
      (void)SaveScCustomCategoriesReferences(storage);
    }
  }
  RootTrace(g_QuindleRoot, LevelOf(result), "ADM\tCProfileAdm::SaveGroupPolicySett. %S, %S (%terr)", Name.Text(),
            Type.Text(), result);
  return result;
}

// With mergeMode the policy is laid over values already in the profile and only mandatory ones are
// taken; without it the policy's values are all read, after the role-based lock flags were added
// to the container. A null tasksPolicy makes the method read the tasks' section itself when it
// needs it.
tERROR CProfileAdm::LoadGroupPolicySett(QNPRSS::SettingsStorage* storage, const char16_t* product,
                                        const char16_t* version, bool mergeMode, QNPAR::Params* tasksPolicy) {
  if (!HasPolicyBit()) return kOk;
  if (storage == nullptr) return quindle::kErrNoRoot;
  Ref<QNPAR::Params> tasks(tasksPolicy);
  tERROR result = kOk;
  if (IsGroupOfPolicy(*this)) {
    // A policy without task profiles has no tasks' section: each task profile then fails alone.
    if (tasks == nullptr) (void)ReadSS(storage, product, version, kTasksPolicy, tasks.put());
    // Done before the children load, since they convert their values out of this same container.
    if (rbac_ != nullptr) {
      QNPAR::Params* locked = tasks.get();
      (void)rbac_->AddLockFlagToGroupPolicySettings(kTasksPolicy, &locked);
    }
    for (tDWORD i = 0; i < ChildCount() && result >= 0; ++i)
      if (CProfileAdm* const child = StoreAt(*this, i))
        result = child->LoadGroupPolicySett(storage, product, version, mergeMode, tasks.get());
  }
  if (result >= 0) {
    const bool section = IsSectionProfile();
    Ref<QNPAR::Params> container;
    if (section) {
      result = ReadSS(storage, product, version, Name.Text(), container.put());
    } else {
      // Reached with null when a task is loaded alone, as LoadTaskSett does, or when the group's
      // own attempt found no section. In the second case the missing section becomes this task's
      // error.
      if (tasks == nullptr) result = ReadSS(storage, product, version, kTasksPolicy, tasks.put());
      container = tasks;
    }
    if (result >= 0) {
      if (!mergeMode && rbac_ != nullptr) {
        QNPAR::Params* locked = container.get();
        (void)rbac_->AddLockFlagToGroupPolicySettings(section ? Name.Text() : kTasksPolicy, &locked);
      }
      QNParams::Trace(Name.Text(), u"LoadGroupPolicySett", container.get());
      const Ref<QNPAR::Params> values = ParamsAt(container.get(), PolicyPath(*this), false);
      // The options are 0x01 | 0x02 = 0x03 when merging and 0x01 for a full read. A container
      // without this profile's path gives kErrEntryNotFound, which is how a task absent from the
      // policy shows.
      result = values == nullptr
                   ? quindle::kErrEntryNotFound
                   : ReadProfileValues(values.get(), *this, kPolicyValues | (mergeMode ? kOnlyMandatory : 0),
                                       "LoadGroupPolicySett");
    }
  }
  // The "Product" policy section keeps its child list, so reading it can bring nested profiles
  // into "Protection". A local settings tree keeps that list empty, unless "Protection" has a
  // section of its own.
  if (result >= 0 && kind_ == kStorageLocalSettings) {
    for (tDWORD i = 0; i < ChildCount(); ++i) {
      CProfileAdm* const child = StoreAt(*this, i);
      if (child != nullptr && !child->HasOwnSection() && child->NameIs(u"Protection")) child->Children.Profiles.Clear();
    }
  }
  // Merged over local settings or a task, the policy enforces only its mandatory network lists, as
  // it does every other value: taking them all would undo what the local settings stored.
  if (result >= 0 && NameIs(u"Product")) result = LoadScNetworkList(storage, true, mergeMode);
  RootTrace(g_QuindleRoot, LevelOf(result), "ADM\tCProfileAdm::LoadGroupPolicySett. %S, %S (%terr)", Name.Text(),
            Type.Text(), result);
  return result;
}

// ------------------------------------------------------------------------------------ local settings

tERROR CProfileAdm::SaveLocalPolicySett(bool withPolicy) {
  if (!IsSectionProfile()) return kOk;
  // Each profile uses its own localSettings_, so the binding must cover the whole tree: one
  // unbound section child ends the walk with kErrNoRoot.
  if (localSettings_ == nullptr) return quindle::kErrNoRoot;
  tERROR result = kOk;
  if (IsGroupName(*this)) {
    for (tDWORD i = 0; i < ChildCount() && result >= 0; ++i)
      if (CProfileAdm* const child = StoreAt(*this, i)) result = child->SaveLocalPolicySett(withPolicy);
  }
  if (result >= 0) {
    Ref<QNPAR::Params> serialized;
    result = SerializeLocalSection(serialized.put());
    if (result >= 0) result = SaveSS(localSettings_.get(), Name.Text(), serialized.get());
  }
  RootTrace(g_QuindleRoot, LevelOf(result), "ADM\tCProfileAdm::SaveLocalPolicySett. %S, %S (%terr)", Name.Text(),
            Type.Text(), result);
  return result;
}

tERROR CProfileAdm::SerializeLocalSection(QNPAR::Params** out) {
  Ref<QNPAR::Params> serialized;
  const tERROR result = SerializeObject(this, cProfileEx::kSerId, kPlainValues, serialized.put());
  if (result < 0) return result;
  // Children with sections are stored under their own names, so the nested list is dropped. Unlike
  // in the policy save, this holds for "Product" too. The caller's pointer is set only after
  // success.
  serialized->DeleteValue(kProfilesField);
  *out = serialized.detach();
  return result;
}

// The order matters: children, then the profile's own section, then the policy merged over it,
// then the role-based locks. Merged earlier, mandatory policy values would be overwritten by the
// stored local ones.
tERROR CProfileAdm::LoadLocalPolicySett(bool withPolicy) {
  if (!IsSectionProfile()) return kOk;
  if (localSettings_ == nullptr) return quindle::kErrNoRoot;
  tERROR result = kOk;
  if (IsGroupName(*this)) {
    for (tDWORD i = 0; i < ChildCount() && result >= 0; ++i)
      if (CProfileAdm* const child = StoreAt(*this, i)) result = child->LoadLocalPolicySett(withPolicy);
  }
  Ref<QNPAR::Params> container;
  if (result >= 0) result = ReadSS(localSettings_.get(), kProduct, kVersion, Name.Text(), container.put());
  if (result >= 0) result = ReadProfileValues(container.get(), *this, 0, "LoadLocalPolicySett");
  // Only mandatory values are taken here. The children are not visited again, as each of them
  // merged its own policy during the loop above.
  if (result >= 0 && withPolicy && groupPolicy_ != nullptr)
    result = LoadGroupPolicySett(groupPolicy_.get(), kProduct, kVersion, true, nullptr);
  // Locks come last, when the profile holds its final values. Their result is dropped, so a lock
  // that cannot be applied does not fail the load.
  if (result >= 0 && rbac_ != nullptr) {
    QNPAR::Params* locked = container.get();
    CRootItem* const root = g_AdminUi != nullptr ? g_AdminUi->GetGuiRoot() : nullptr;
    (void)rbac_->LockLocalPolicySettings(Name.Text(), &locked, root, this);
  }
  RootTrace(g_QuindleRoot, LevelOf(result), "ADM\tCProfileAdm::LoadLocalPolicySett. %S, %S (%terr)", Name.Text(),
            Type.Text(), result);
  // Runs whatever the result is, so a failed load also leaves only the permitted children in the
  // tree.
  if (kind_ == kStorageLocalSettings) RestrictLocalProductProfiles();
  return result;
}

void CProfileAdm::RestrictLocalProductProfiles() {
  if (!NameIs(u"Product")) return;
  // Counts down because Remove shifts the later children. Only the three names tested below stay;
  // children that are not CProfileAdm are left alone.
  for (tDWORD i = ChildCount(); i-- > 0;) {
    CProfileAdm* const child = StoreAt(*this, i);
    if (child == nullptr) continue;
    if (child->NameIs(u"Protection")) child->Children.Profiles.Clear();
    if (!child->NameIs(u"AVService") && !child->NameIs(u"TrafficMonitor") && !child->NameIs(u"Corvane"))
      Children.Profiles.Remove(i);
  }
}

// ------------------------------------------------------------------------------------ task settings

tERROR CProfileAdm::SaveTaskSett() {
  if (taskParams_ == nullptr) return quindle::kErrNoRoot;
  Ref<QNPAR::Params> serialized;
  tERROR result = SerializeObject(this, cProfileEx::kSerId, kPlainValues, serialized.put());
  if (result >= 0) {
    QNSTD::WstrArray names;
    try {
      // Values are replaced one name at a time in the existing container, so entries the converter
      // does not write survive the save. If the library throws halfway, the values replaced so far
      // stay replaced.
      serialized->GetNames(names);
      for (std::size_t i = 0; i < names.count; ++i) {
        Ref<QNPAR::Value> value;
        serialized->GetValue(names.items[i], value.put());
        taskParams_->ReplaceValue(names.items[i], value.get());
      }
      Ref<QNPAR::IntValue> flags;
      // The unsigned flag word is stored as a signed integer and LoadTaskSett casts it back, so no
      // bit is lost: 0xFFFFFFFF is stored as -1 and read as 0xFFFFFFFF.
      QNPAR::CreateValue(static_cast<std::int32_t>(Config.Schedule.Flags), flags.put());
      taskParams_->ReplaceValue(kScheduleFlags, flags.get());
    } catch (QNERR::Error* error) {
      // The library throws a pointer to its error object. The reference takes it over, so it is
      // released when the handler ends.
      const Ref<QNERR::Error> held = TakeLibraryError(error, __FILE__, __LINE__);
      RootTrace(g_QuindleRoot, uvo::trace::LevelError, "ADM\tCProfileAdm::SaveTaskSett. %S", held->GetMsg());
      result = quindle::kErrNotAvailable;
    }
    // Placed after the handler so that the name array is freed on the normal path and after an
    // exception alike.
    QNSTD_FreeArrayWSTR(names);
  }
  RootTrace(g_QuindleRoot, LevelOf(result), "ADM\tCProfileAdm::SaveTaskSett. %S, %S (%terr)", Name.Text(), Type.Text(),
            result);
  QNParams::Trace(Name.Text(), u"SaveTaskSett", taskParams_.get());
  return result;
}

// First half of a pair: call it before reading a task's parameters, and DropUnreadProfiles once
// the read has succeeded.
void CProfileAdm::PrepareTaskLoad() {
  PrepareTree(*this);
}

// Meaningful only after PrepareTaskLoad and a read. Without the markers there would be nothing to
// tell unread profiles from read ones.
void CProfileAdm::DropUnreadProfiles() {
  DropUnread(*this);
}

void CProfileAdm::LoadHipsTaskMasks() {
  cSerializable* const settings = Config.Settings.Get();
  if (!NameIs(u"HipsTask") || settings == nullptr || !settings->IsBasedOn(cHipsTaskSettings::kSerId)) return;
  CProfileAdm* const product = g_AdminUi != nullptr ? g_AdminUi->GetProductProfile() : nullptr;
  // Looked up in the console's own product profile. If the console, that profile or "Hips" is not
  // available, the masks simply stay as they are.
  CProfileAdm* const hips = product != nullptr ? product->FindProfileAdm(u"Hips") : nullptr;
  if (hips == nullptr) return;
  // The copy reads this task's policy storage; it needs no role-based locks (merge reading).
  CProfileAdm copy;
  // The policy is read into a copy so that the profile shown by the console keeps its values. Only
  // the lock masks are then carried over to this task's HipsPolicy.
  copy.CopyFrom(hips, true);
  copy.TakeBinding(*this);
  // A policy without "Hips" leaves the masks unread; the task itself is loaded.
  if (copy.LoadGroupPolicySett(groupPolicy_.get(), kProduct, kVersion, true, nullptr) >= 0)
    plugin::CopyLockMasks(copy.Config.Settings.Get(), &static_cast<cHipsTaskSettings*>(settings)->HipsPolicy);
}

// Steps build on each other: the type check protects the profile before anything is changed,
// unread children are dropped before the policy is merged, and the locks are applied to the merged
// result. The first negative result skips the steps after it, except for the schedule flags.
tERROR CProfileAdm::LoadTaskSett(bool withPolicy) {
  if (taskParams_ == nullptr) return quindle::kErrNoRoot;
  QNParams::Trace(Name.Text(), u"LoadTaskSett", taskParams_.get());
  tERROR result = kOk;
  // Taken from the raw container before the conversion, which could overwrite Type and leave
  // nothing to compare.
  const char16_t* const storedType = plugin::ParamsGetStringValue(taskParams_.get(), kTypeField);
  // Refused only when both types are known, and letter case is ignored: a stored "ABC" matches a
  // profile of type "abc". A missing or empty stored type goes on to the settings class check
  // below.
  if (storedType != nullptr && *storedType != u'\0' && !Type.IsEmpty() &&
      Type.Compare(storedType, quindle::kStringIgnoreCase) != 0) {
    // Read, another type's parameters would turn this task into that one and its apply would store
    // what the page never showed: the console must open the task by its own type.
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              "ADM\tCProfileAdm::LoadTaskSett. %S: the parameters are of type %S", Type.Text(), storedType);
    result = quindle::kErrBadType;
  } else {
    PrepareTaskLoad();
    // An empty container has nothing to convert, so the profile keeps the settings object it
    // already has.
    if (taskParams_->GetSize() != 0) {
      // Must come before Clear, because the fallback asks the settings object that Clear drops.
      // Clearing ensures that the object examined after the read came from the parameters and is
      // not a leftover.
      const tDWORD ownSettings = TaskSettingsClass(*this);
      Config.Settings.Clear();
      const std::u16string ownName = Name.ToStdString();
      result = DeserializeObject(taskParams_.get(), this, cProfileEx::kSerId, 0);
      const cSerializable* const read = Config.Settings.Get();
      const bool typeNamed = storedType != nullptr && *storedType != u'\0';
      if (result >= 0 && !typeNamed && ownSettings != 0 && read != nullptr && read->GetSerId() != ownSettings) {
        // Parameters that name no type are this task's only when they hold this type's settings
        // class (a base class such as the updater's would take any task's): otherwise the page
        // would show nothing of them and its apply would retype them.
        RootTrace(g_QuindleRoot, uvo::trace::LevelError,
                  "ADM\tCProfileAdm::LoadTaskSett. %S: the parameters name no type and hold settings of another "
                  "type (class %08x)",
                  Type.Text(), read->GetSerId());
        result = quindle::kErrBadType;
      }
      if (result >= 0) result = RefuseRenamed(ownName, *this, "LoadTaskSett");
    }
  }
  if (result >= 0) {
    // Children the parameters did not mention still carry the marker and are removed. With an
    // empty container that is every child.
    DropUnreadProfiles();
    if (withPolicy && groupPolicy_ != nullptr) {
      result = LoadGroupPolicySett(groupPolicy_.get(), kProduct, kVersion, true, nullptr);
      if (result >= 0) LoadHipsTaskMasks();
    }
  }
  // Here the lock result becomes the result of the load, whereas LoadLocalPolicySett ignores its
  // own.
  if (result >= 0 && rbac_ != nullptr) result = rbac_->LockTaskSettings(this);
  Ref<QNPAR::Value> flags;
  // Read even when an earlier step failed. A missing entry or one that is not an integer leaves
  // the schedule flags as the conversion set them.
  if (taskParams_->GetValueNoThrow(kScheduleFlags, flags.put()) && flags != nullptr &&
      flags->GetType() == QNPAR::Value::INT_T)
    Config.Schedule.Flags = static_cast<tDWORD>(static_cast<QNPAR::IntValue*>(flags.get())->GetValue());
  RootTrace(g_QuindleRoot, LevelOf(result), "ADM\tCProfileAdm::LoadTaskSett. %S, %S (%terr)", Name.Text(), Type.Text(),
            result);
  return result;
}

// ------------------------------------------------------------------------------------ network lists

tERROR CProfileAdm::SaveScNetworkList(QNPRSS::SettingsStorage* storage, bool policyMode) {
  // Without product settings the helper keeps its initial values and has no field marked; the
  // section is still written.
  cQWNetworkListsHelper helper(ProductSettings(*this));
  Ref<QNPAR::Params> serialized;
  tERROR result = SerializeObject(&helper, cQWNetworkListsHelper::kSerId, policyMode ? kPolicyValues : kPlainValues,
                                  serialized.put());
  if (result < 0) return result;
  Ref<QNPAR::Params> section;
  QNPAR_CreateParams(section.put());
  // Policy values lie under kValue, local ones directly at the root of the section.
  // LoadScNetworkList picks its path the same way, so the two must change together.
  const Ref<QNPAR::Params> values =
      ParamsAt(section.get(), policyMode ? std::vector<std::u16string>{kValue} : std::vector<std::u16string>{}, true);
  if (values == nullptr) return quindle::kErrNotAvailable;
  values->CopyAll(serialized.get());
  QNParams::Trace(u"Save", u"QNNLST_PRODUCT_NETWORKLIST_SECTION", section.get());
  return SaveSS(storage, kNetworkLists, section.get());
}

tERROR CProfileAdm::LoadScNetworkList(QNPRSS::SettingsStorage* storage, bool policyMode, bool onlyMandatory) {
  cBLSettings* const product = ProductSettings(*this);
  // Local lists are emptied before the read, so a missing or unreadable section does not leave
  // earlier values behind. In policy mode they must stay, because the policy may replace only some
  // of them.
  if (product != nullptr && !policyMode) cQWNetworkListsHelper::ClearValues(*product);
  Ref<QNPAR::Params> section;
  tERROR result = ReadSS(storage, kProduct, kVersion, kNetworkLists, section.put());
  if (result < 0) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              "ADM\tCProfileAdm::LoadScNetworkList. Failed to read section. (%terr)", result);
    return result;
  }
  const Ref<QNPAR::Params> values =
      ParamsAt(section.get(), policyMode ? std::vector<std::u16string>{kValue} : std::vector<std::u16string>{}, false);
  cQWNetworkListsHelper helper(nullptr);
  result = values == nullptr ? quindle::kErrEntryNotFound
                             : DeserializeObject(values.get(), &helper, cQWNetworkListsHelper::kSerId,
                                                 policyMode ? kPolicyValues : kPlainValues);
  if (result < 0) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              "ADM\tCProfileAdm::LoadScNetworkList. Failed to deserialize. (%terr)", result);
    return result;
  }
  // The section is read and its errors are returned even without product settings; only the
  // copying is skipped.
  if (product != nullptr) helper.CopyTo(*product, onlyMandatory);
  return kOk;
}

// ------------------------------------------------------------------------------------ application control

tERROR CProfileAdm::SaveAclSection(QNPRSS::SettingsStorage* storage) {
  plugin::IAppControlSections* const appControl = plugin::GetAppControlSections();
  // With no implementation registered there is nothing to store, which counts as success.
  return appControl != nullptr ? appControl->SaveAclSection(*this, storage) : kOk;
}

tERROR CProfileAdm::SaveScCustomCategoriesReferences(QNPRSS::SettingsStorage* storage) {
  plugin::IAppControlSections* const appControl = plugin::GetAppControlSections();
  return appControl != nullptr ? appControl->SaveScCustomCategoriesReferences(*this, storage) : kOk;
}

// ------------------------------------------------------------------------------------ fixes

bool CProfileAdm::MigrateAvServiceEntries() {
  CProfileAdm* const service = FindChildProfile(u"AVService", false, true);
  if (service == nullptr) return false;
  // Settings of another class, or none, mean there are no entries to migrate, and the caller is
  // told that nothing changed.
  cSerializable* const settings = service->Config.Settings.Get();
  if (settings == nullptr || !settings->IsBasedOn(cAVServiceSettings::kSerId)) return false;
  bool changed = false;
  auto& entries = static_cast<cAVServiceSettings*>(settings)->Entries;
  for (tDWORD i = 0; i < entries.Count(); ++i) {
    cAVServiceEntry& entry = entries[i];
    // Makes the migration repeatable: names {"bb"} become {"bb", "bb2", "pdm2", "regguard2"}, and
    // a second run skips that entry because "bb2" is there. Entries without "bb" are not touched.
    if (!entry.HasName(u"bb") || entry.HasName(u"bb2")) continue;
    for (const char16_t* name : {u"bb2", u"pdm2", u"regguard2"}) {
      cWString* const added = entry.Names.Add();
      if (added == nullptr) break;
      *added = cWString(name);
    }
    changed = true;
  }
  return changed;
}

void CProfileAdm::MarkListItemsMandatory() {
  MarkTreeListItemsMandatory(*this);
}

// ------------------------------------------------------------------------------------ the helper

cQWNetworkListsHelper::cQWNetworkListsHelper(const cBLSettings* source) {
  // A null source gives a helper with its initial values and no marks, which is what
  // LoadScNetworkList deserializes into.
  if (source == nullptr) return;
  const tDWORD values[] = {source->NetworkList1, source->NetworkList2, source->NetworkList3,
                           source->NetworkList4, source->NetworkList5, source->NetworkList6};
  // Both arrays and kFieldNames are matched by position, so index 2 must mean NetworkList3 in each
  // of them. Another order would attach a mandatory mark to the wrong list.
  tDWORD* const own[] = {&NetworkList1, &NetworkList2, &NetworkList3, &NetworkList4, &NetworkList5, &NetworkList6};
  for (std::size_t i = 0; i < 6; ++i) {
    *own[i] = values[i];
    if (source->IsMandatory(kFieldNames[i])) Mark(kFieldNames[i]);
  }
}

void cQWNetworkListsHelper::CopyTo(cBLSettings& settings, bool onlyMandatory) const {
  const tDWORD values[] = {NetworkList1, NetworkList2, NetworkList3, NetworkList4, NetworkList5, NetworkList6};
  tDWORD* const target[] = {&settings.NetworkList1, &settings.NetworkList2, &settings.NetworkList3,
                            &settings.NetworkList4, &settings.NetworkList5, &settings.NetworkList6};
  for (std::size_t i = 0; i < 6; ++i) {
    const bool mandatory = IsMandatory(kFieldNames[i]);
    // With onlyMandatory and just the second list marked, NetworkList2 is overwritten and the
    // other five keep their values.
    if (!onlyMandatory || mandatory) *target[i] = values[i];
  }
  // Marks are carried over for all six lists, even when onlyMandatory kept a list's value: a list
  // not marked in the helper loses its mark in the settings.
  for (std::size_t i = 0; i < 6; ++i) {
    if (IsMandatory(kFieldNames[i])) {
      settings.Mark(kFieldNames[i]);
    } else {
      settings.Unmark(kFieldNames[i]);
    }
  }
}

// Resets the values only; mandatory marks on the settings are left as they are.
void cQWNetworkListsHelper::ClearValues(cBLSettings& settings) noexcept {
  settings.NetworkList1 = settings.NetworkList2 = settings.NetworkList3 = 0;
  settings.NetworkList4 = settings.NetworkList5 = settings.NetworkList6 = 0;
}
