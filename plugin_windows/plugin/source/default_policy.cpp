/*
 * Prepares a default policy by removing the task profiles it must not hold and copying lock and
 * mandatory masks from a template file onto the rest. The template is loaded through a file
 * storage, walked alongside the policy by child name, and destroyed afterwards. Only masks are
 * taken from it, so the policy keeps its own setting values. Separate helpers store an object to a
 * file and write merged notification settings into a profile.
 */
#include <plugin/default_policy.h>

#include <gui_runtime/gui_stub_access.h>
#include <gui_runtime/root_trace.h>
#include <plugin/profile_adm.h>
#include <plugin/qvnotifyhelper.h>
#include <product/common/field_descriptor.h>
#include <product/common/settings_catalogue.h>

#include <quindle/file_storage.h>
#include <quindle/registry.h>
#include <quindle/root.h>
#include <quindle/type_ids.h>

#include <string>

namespace plugin {

namespace {

// Open-mode properties of a file storage that is written.
constexpr tPROPID kPropStorageCreate = 0x20401003;
constexpr tPROPID kPropStorageReplace = 0x20601004;
constexpr tDWORD kKeyPathLength = 260;
// The longest child name the template is searched for.
constexpr std::size_t kMaxChildName = 255;

// Task profiles a policy never holds, removed in this order.
constexpr const char16_t* kTasksOutsidePolicy[] = {
    u"Scan_Startup", u"Scan_My_Computer", u"Scan_Objects", u"Updater", u"Rollback", u"QET_PrivacyCleaner",
    u"QET_RunScript", u"QET_Scan_Vulnerabilities", u"QET_SecurityTweaker",
};

bool IsPolicy(const cSerializable& object) noexcept { return object.IsBasedOn(cPolicySettings::kSerId); }

// Both objects must already have passed IsPolicy, since the casts are unchecked.
void CopyMasks(const cSerializable& source, cSerializable& target) noexcept {
  const auto& from = static_cast<const cPolicySettings&>(source);
  auto& to = static_cast<cPolicySettings&>(target);
  to.LockedFields = from.LockedFields;
  to.MandatoriedFields = from.MandatoriedFields;
}

}  // namespace

// The storage comes back unfinished: callers still have to set its properties and then call
// CreateObjectDone.
hOBJECT MakeFileStorage(IQuindleRoot* root) noexcept {
  if (root == nullptr) return nullptr;
  hOBJECT storage = nullptr;
  if (root->CreateObject(&storage, quindle::kIidRegistry, quindle::kPidFileStorage, 0) < 0) return nullptr;
  return storage;
}

// Copies the masks of this pair, then recurses into the object fields listed in the class
// descriptor. Passing kAnyClass demands that both objects have the same class; a specific id skips
// that comparison and selects the descriptor directly.
tERROR CopyLockMasksDeep(const cSerializable* source, cSerializable* target, tDWORD serId) noexcept {
  if (source == nullptr || target == nullptr) return quindle::kErrInvalidArgument;
  // Done before the class comparison, so two policies of different classes still get their
  // top-level masks even though the call then returns an error.
  if (IsPolicy(*source) && IsPolicy(*target)) CopyMasks(*source, *target);
  if (serId == quindle::kAnyClass) {
    serId = source->GetSerId();
    if (target->GetSerId() != serId) return quindle::kErrInvalidArgument;
  }
  IQuindleRoot* const root = g_QuindleRoot;
  if (root == nullptr) return quindle::kErrInvalidArgument;
  const cSerDescriptor* descriptor = nullptr;
  if (const tERROR found = root->FindDescriptor(&descriptor, serId, nullptr); found < 0) return found;
  if (descriptor == nullptr || descriptor->fields == nullptr) return quindle::kErrInvalidArgument;
  for (const cSerDescField* record = descriptor->fields; record->flags != quindle::kFieldsEnd; ++record) {
    // Plain values hold no masks of their own, and vector fields are not descended into.
    if (record->type < quindle::kFirstClassTypeId || (record->flags & quindle::kFieldVector) != 0) continue;
    if (record->name == nullptr || *record->name == '\0') continue;
    // The nested result is ignored on purpose of the walk: a field that is null on one side
    // returns an error there, while its siblings are still processed.
    CopyLockMasksDeep(FieldObject(source, *record), FieldObject(target, *record), record->type);
  }
  return quindle::kOk;
}

void CopyLockMasks(const cSerializable* source, cSerializable* target) noexcept {
  if (source != nullptr && target != nullptr && IsPolicy(*source) && IsPolicy(*target)) CopyMasks(*source, *target);
}

tERROR LoadSerializableFromFile(const cWString& path, cSerializable** holder) noexcept {
  IQuindleRoot* const root = g_QuindleRoot;
  const hOBJECT storage = MakeFileStorage(root);
  return WithStorage(storage, [&](IQuindleSystem& system) {
    tERROR result = path.CopyTo(storage, quindle::kPropStorageFileName);
    // The file name has to be set before this call completes the storage. Each later step runs
    // only if the previous one succeeded, so the first error is the one returned.
    if (result >= 0) result = system.CreateObjectDone();
    char keyPath[kKeyPathLength] = {};
    tDWORD size = 0;
    if (result >= 0) {
      result = reinterpret_cast<IQuindleRegistry*>(storage)->GetKeyName(&size, quindle::kRegistryRootKey, keyPath,
                                                                         kKeyPathLength, 1);
    }
    // On success the caller owns the loaded object and must give it back through
    // DestroySerializable.
    if (result >= 0) result = root->LoadSerializable(holder, storage, keyPath, quindle::kAnyClass);
    return result;
  });
}

tERROR StoreSerializableToFile(const cWString& path, const cSerializable* object) noexcept {
  IQuindleRoot* const root = g_QuindleRoot;
  const hOBJECT storage = MakeFileStorage(root);
  return WithStorage(storage, [&](IQuindleSystem& system) {
    // Creation, write access and replacement are all set before CreateObjectDone, because they
    // determine how the file is opened.
    tERROR result = system.SetPropertyDword(kPropStorageCreate, 1);
    if (result >= 0) result = system.SetPropertyDword(quindle::kPropRegistryReadOnly, 0);
    if (result >= 0) result = system.SetPropertyDword(kPropStorageReplace, 1);
    if (result >= 0) result = path.CopyTo(storage, quindle::kPropStorageFileName);
    if (result >= 0) result = system.CreateObjectDone();
    if (result >= 0) result = root->StoreSerializable(object, quindle::kAnyClass, storage, nullptr);
    return result;
  });
}

cWString PolicyTemplatePath(std::u16string_view dataFolder) {
  std::u16string path(dataFolder);
  const std::size_t separator = path.rfind(u'\\');
  // Adds the separator only where it is lacking: both "C:\Data" and "C:\Data\" lead to
  // "C:\Data\DRUMO.policy.dat".
  if (separator != std::u16string::npos && separator + 1 != path.size()) path.push_back(u'\\');
  path += u"DRUMO";
  path += u".policy.dat";
  return cWString(path.c_str());
}

// The walk follows the target's children and looks each up by name in the source. A child without
// a counterpart keeps its masks, as does everything below it.
void ApplyTemplateLockMasks(const cProfileEx& source, cProfileEx& target) {
  CopyLockMasks(&source.Config, &target.Config);
  CopyLockMasks(&source.Config.SleepingMode, &target.Config.SleepingMode);
  CopyLockMasksDeep(source.Config.Settings.Get(), target.Config.Settings.Get(), quindle::kAnyClass);
  for (tDWORD i = 0; i < target.ChildCount(); ++i) {
    cProfileEx* const child = target.Child(i);
    if (child == nullptr) continue;
    std::string name;
    // A name that cannot be converted skips that child together with its subtree.
    if (!child->Name.IsEmpty() && child->Name.ToUtf8String(name) < 0) continue;
    if (name.size() > kMaxChildName) name.resize(kMaxChildName);
    if (const cProfileEx* const counterpart = source.FindChildProfile(name.c_str())) {
      ApplyTemplateLockMasks(*counterpart, *child);
    }
  }
}

void RemoveTasksOutsidePolicy(cProfileEx& policy) {
  for (const char16_t* name : kTasksOutsidePolicy) policy.Children.EraseByName(name);
}

void PrepareDefaultPolicy(cProfileEx& policy) {
  // Removed first, so the template walk does not visit profiles that are about to go.
  RemoveTasksOutsidePolicy(policy);
  cSerializable* loaded = nullptr;
  // A template that fails to load is not an error: the policy then keeps the masks it already had.
  const tERROR result = LoadSerializableFromFile(PolicyTemplatePath(GuiStubExpandRootMacro(u"%DataFolder%")), &loaded);
  // Anything but a profile tree would be walked as one.
  if (result >= 0 && loaded != nullptr && loaded->IsBasedOn(kProfileExSerId)) {
    ApplyTemplateLockMasks(*static_cast<const cProfileEx*>(loaded), policy);
  }
  // Released whatever the outcome above, including when the loaded object was not a profile tree.
  if (loaded != nullptr && g_QuindleRoot != nullptr) g_QuindleRoot->DestroySerializable(loaded);
}

tERROR WriteDefaultNotificationSettings(CProfileAdm& profile) {
  CQVNotifyHelper helper;
  // The merge has to come first, as the next call writes the helper's settings into the profile.
  helper.NotifySettingsMerge();
  return helper.WriteNotifySettings2Policy(profile);
}

}  // namespace plugin
