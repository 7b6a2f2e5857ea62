/*
 * Reads or writes the mandatory and locked flags of a list of settings fields. AddFieldPaths
 * splits the list into paths. Bind registers the object's structures with the binder, groups the
 * resolved fields into one mask per structure, and then either writes the caller's state through
 * those masks or computes the state from them. BindSection succeeds only while Bind is working on
 * a profile, because Bind sets the profile pointers it needs and resets them at the end.
 */
#include <ui_common/lock_button_holder.h>

#include <ui_common/plugin_tracer.h>
#include <ui_common/profile.h>

#include <product/common/settings_catalogue.h>
#include <product/common/task_settings.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/trace/trace_stream.h>

namespace product::ui {
namespace {

constexpr std::uint32_t kFieldTraceLevel = 700;

cPolicySettings* PolicyOf(cSerializable* structure) {
  return structure != nullptr && structure->IsBasedOn(cPolicySettings::kSerId)
             ? static_cast<cPolicySettings*>(structure)
             : nullptr;
}

// An empty wanted mask is held by any set, so a structure whose paths gave no field index passes
// this test.
bool HoldsAll(const cFieldMask& set, const cFieldMask& wanted) {
  for (int i = 0; i < 4; ++i)
    if ((set.words[i] & wanted.words[i]) != wanted.words[i]) return false;
  return true;
}

// Bits outside the given mask keep their value: set 0110 with bits 0011 becomes 0111 when on and
// 0100 when off.
void Apply(cFieldMask& set, const cFieldMask& bits, bool on) {
  for (int i = 0; i < 4; ++i) set.words[i] = on ? (set.words[i] | bits.words[i]) : (set.words[i] & ~bits.words[i]);
}

}  // namespace

CLockButtonHolder::CLockButtonHolder(CRootItem* owner, bool levelMode)
    : owner_(owner), binder_(std::make_unique<CFieldPathBinder>(this)), levelMode_(levelMode) {}

CLockButtonHolder::~CLockButtonHolder() = default;

// Replaces the earlier list and drops the masks built from it. Empty pieces are skipped, so "a;;b"
// split at ";" gives "a" and "b".
void CLockButtonHolder::AddFieldPaths(const cWString& list, const cWString& separator) {
  structMasks_.clear();
  fieldPaths_.clear();
  tDWORD start = 0;
  while (true) {
    // An empty separator makes the whole list one path; searching for it could leave start in
    // place and keep the loop running.
    const tDWORD found = separator.IsEmpty() ? quindle::kStringNotFound : list.Find(separator, start);
    const tDWORD end = found == quindle::kStringNotFound ? list.Length() : found;
    if (end > start) fieldPaths_.push_back(list.Substring(start, end - start));
    if (found == quindle::kStringNotFound) break;
    start = found + separator.Length();
  }
}

void CLockButtonHolder::Bind(bool set, cSerializable* object, tDWORD* state) {
  structMasks_.clear();
  if (object == nullptr) return;
  if (object->IsBasedOn(CProfile::kSerId)) {
    boundProfile_ = static_cast<CProfile*>(object);
    lookupRoot_ = boundProfile_->GetRootProfile();
    // A profile without a root serves as its own root, so named lookups still have a starting
    // point.
    if (lookupRoot_ == nullptr) lookupRoot_ = boundProfile_;
  } else {
    AddStructs(object, nullptr);
  }
  // Must run before ApplyState, which walks the masks built here, and before the binder is
  // cleared, since both steps resolve paths through it.
  CollectFields(!set);
  if (state != nullptr) ApplyState(set, state);
  binder_->Clear();
  boundProfile_ = nullptr;
  lookupRoot_ = nullptr;
}

bool CLockButtonHolder::BindSection(const char* name) {
  if (lookupRoot_ == nullptr) return false;
  CProfile* profile = boundProfile_;
  if (name != nullptr && *name != '\0') profile = lookupRoot_->FindProfile(cWString(name).Text());
  if (profile == nullptr) return false;
  AddStructs(&profile->Config, name);
  return true;
}

// Registers from the inside out: the settings, then their TaskBLSettings, then the configuration
// itself. An object that is null or not policy-based ends the descent.
void CLockButtonHolder::AddStructs(cSerializable* object, const char* name) {
  if (PolicyOf(object) == nullptr) return;
  if (object->IsBasedOn(cCfg::kSerId)) {
    cSerializable* const settings = static_cast<cCfg*>(object)->Settings.Get();
    if (settings != nullptr) {
      AddStructs(settings, name);
      if (settings->IsBasedOn(cTaskSettings::kSerId))
        AddStructs(static_cast<cTaskSettings*>(settings)->TaskBLSettings.Get(), name);
    }
  }
  binder_->AddStruct(object, name);
}

void CLockButtonHolder::CollectFields(bool trace) {
  uvo::iface_ptr_t<uvo::ITracer> tracer;
  if (trace) tracer = PluginFrameworkTracer();
  for (const cWString& wide : fieldPaths_) {
    std::string path;
    if (wide.ToUtf8String(path) < 0) continue;
    FieldRef ref;
    if (!binder_->ResolveFieldPath(owner_, path.c_str(), ref)) continue;
    StructMask* entry = nullptr;
    for (StructMask& existing : structMasks_)
      if (existing.structure == ref.holdingStructure) entry = &existing;
    // The first path that leads to a structure is stored with it, and ApplyState resolves that
    // path to reach the structure again.
    if (entry == nullptr) entry = &structMasks_.emplace_back(StructMask{ref.holdingStructure, path, {}});
    if (ref.maskIndex != product::kNoFieldIndex) entry->mask.Set(ref.maskIndex, true);
    if (tracer != nullptr) {
      const cPolicySettings* const policy = PolicyOf(ref.holdingStructure);
      const bool mandatory =
          ref.maskIndex != product::kNoFieldIndex && policy != nullptr && policy->MandatoriedFields.Test(ref.maskIndex);
      UVO_TRACE(tracer.get(), kFieldTraceLevel, " field: " << path << ", mandatory: " << (mandatory ? 1 : 0));
    }
  }
  if (levelMode_) {
    FieldRef ignored;
    binder_->ResolveFieldPath(owner_, "level", ignored);
  }
}

// When reading, a flag is reported only if all entries hold it: with two structures, both
// mandatory and one locked, the result is kMandatory alone. An entry that can't be resolved still
// counts in the total and so clears both flags.
void CLockButtonHolder::ApplyState(bool set, tDWORD* state) {
  std::size_t mandatory = 0;
  std::size_t locked = 0;
  for (const StructMask& entry : structMasks_) {
    FieldRef ref;
    if (!binder_->ResolveFieldPath(owner_, entry.path.c_str(), ref)) continue;
    cPolicySettings* const policy = PolicyOf(ref.holdingStructure);
    if (policy == nullptr) continue;
    if (set) {
      // Both flags are written each time, so a bit missing from the state removes that flag from
      // the fields.
      Apply(policy->MandatoriedFields, entry.mask, (*state & kMandatory) != 0);
      Apply(policy->LockedFields, entry.mask, (*state & kLocked) != 0);
    } else {
      if (HoldsAll(policy->MandatoriedFields, entry.mask)) ++mandatory;
      if (HoldsAll(policy->LockedFields, entry.mask)) ++locked;
    }
  }
  if (set) return;
  *state = (locked == structMasks_.size() ? kLocked : 0) | (mandatory == structMasks_.size() ? kMandatory : 0);
}

}  // namespace product::ui
