#include <ui_common/profile.h>

#include <plugin/admin_ui.h>
#include <plugin/root_trace.h>

#include <string>

namespace {

constexpr tDWORD kBatchFlags = 151;
constexpr tDWORD kAnyClass = quindle::kAnyClass;
// A store or request without an owner.
constexpr tERROR kErrNoOwner = static_cast<tERROR>(0x80000040u);

// The profile name as the task manager takes it: narrow, null when empty.
std::string NarrowName(const cWString& name) {
  std::string narrow;
  if (!name.IsEmpty() && name.ToUtf8String(narrow) < 0) narrow.clear();
  return narrow;
}

bool HasSettingsId(std::int32_t id) { return id != 0 && id != -1; }

}  // namespace

PRODUCT_DESCRIBE_SETTINGS_CLASS(CProfile, product_catalogue_NoPart)
PRODUCT_DESCRIBE_SETTINGS_CLASS(CTaskProfile, product_catalogue_NoPart)

IQuindleTaskManager* CProfile::GetOwner() {
  CProfile* top = this;
  while (top->baseProfile != nullptr) top = top->baseProfile;
  while (top->parent != nullptr) top = top->parent;
  return top == this ? nullptr : top->GetOwner();
}

bool CProfile::LoadSettings(cSerializable* target, tDWORD /*mode*/) {
  IQuindleTaskManager* const owner = GetOwner();
  if (owner == nullptr || target == nullptr) return false;
  const std::string name = NarrowName(Name);
  const tERROR loaded = owner->GetProfile(name.empty() ? nullptr : name.c_str(), target);
  if (loaded < 0) {
    RootTrace(g_QuindleRoot, 300, "gui\tFailed to load profile \"%S\": settings (%terr)", Name.Text(), loaded);
    return false;
  }
  RootTrace(g_QuindleRoot, 500, "gui\tprofile \"%S\": settings loaded", Name.Text());
  return true;
}

bool CTaskProfile::LoadSettings(cSerializable* target, tDWORD /*mode*/) {
  IQuindleTaskManager* const owner = GetOwner();
  if (owner == nullptr || target == nullptr) return false;
  return owner->GetTaskSettings(Id, target) >= 0;
}

CProfile* CProfile::FindProfile(const char16_t* name) {
  if (name == nullptr || name[0] == 0 || Name.Compare(name, 0x6000000) == 0) return this;
  for (tDWORD i = 0; i < ChildCount(); ++i) {
    CProfile* const child = ChildProfile(i);
    if (child != nullptr && child->Name.Compare(name, 0x6000000) == 0) return child;
  }
  for (tDWORD i = 0; i < ChildCount(); ++i) {
    CProfile* const child = ChildProfile(i);
    if (child == nullptr) continue;
    if (CProfile* const found = child->FindProfile(name); found != nullptr && found != child) return found;
  }
  return nullptr;
}

bool CProfile::LoadSettingsIfNeeded() {
  if (!Config.Settings.IsEmpty()) return true;
  if ((stateFlags & kSettingsPending) != 0) {
    stateFlags &= ~(kSettingsPending | kSettingsAvailable);
    const cSerDescriptor* descriptor = nullptr;
    if (HasSettingsId(SettingsId) && g_QuindleRoot != nullptr &&
        g_QuindleRoot->FindDescriptor(&descriptor, static_cast<tDWORD>(SettingsId), nullptr) >= 0 &&
        descriptor != nullptr) {
      stateFlags |= kSettingsAvailable;
    }
  }
  if ((stateFlags & kSettingsAvailable) == 0) return false;
  if (Config.Settings.Create(static_cast<tDWORD>(SettingsId)) < 0) return false;
  return LoadSettings(Config.Settings.Get(), 3);
}

cSerializable* CProfile::GetSettingsPtr(const char16_t* name, tDWORD typeId, bool refresh) {
  if (name != nullptr && name[0] != 0) {
    CProfile* const found = FindProfile(name);
    return found != nullptr && found != this ? found->GetSettingsPtr(nullptr, typeId, refresh) : nullptr;
  }
  LoadSettingsIfNeeded();
  cSerializable* const settings = Config.Settings.Get();
  if (settings == nullptr || (typeId != kAnyClass && !settings->IsBasedOn(typeId))) return nullptr;
  if (refresh) LoadSettings(settings, 3);
  return settings;
}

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

tERROR CProfile::StoreSettings(bool all) {
  if (!all && !IsChanged()) return kNothingStored;
  cCfgEx batch(kBatchFlags);
  tERROR result = batch.cCfg::CopyFields(Config);
  if (result >= 0) result = batch.FirstName.Assign(Type);
  if (result >= 0) result = batch.SecondName.Assign(Name);
  if (result >= 0) result = CollectChanged(batch, all);
  if (result < 0) return result;
  RootTrace(g_QuindleRoot, 400, "gui\tStoreSettings begin...");
  RootTrace(g_QuindleRoot, 400, "gui\tprofile \"%S\": settings changed", Name.Text());
  IQuindleTaskManager* const owner = GetOwner();
  if (owner == nullptr) {
    result = kErrNoOwner;
  } else {
    const std::string name = NarrowName(Name);
    const tDWORD value = g_AdminUi != nullptr ? g_AdminUi->GetCurrentValue() : 0;
    result = owner->StoreProfileSettings(name.empty() ? nullptr : name.c_str(), &batch, value);
  }
  RootTrace(g_QuindleRoot, 400, "gui\tStoreSettings end with code %terr", result);
  // A failed store leaves the work unsaved.
  if (result >= 0) ClearChanged(all);
  return result;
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

const product::CatalogueNode* const g_ProfileClasses = product::LinkNodes(g_nodes);

}  // namespace product::ui
