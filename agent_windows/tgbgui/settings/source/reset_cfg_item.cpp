/*
 * Empties settings-reset items from the children up and recognises the HIPS profile.
 */
#include <tgbgui/settings/reset_cfg_item.h>

#include <new>

namespace {

// Leaves a live object in the same storage, because the members' destructors still run after
// ~cResetCfgItem has called Clear.
void Rebuild(cCfg& configuration) noexcept {
  configuration.Destroy();
  ::new (static_cast<void*>(&configuration)) cCfg(kTaskConfigurationVersion);
}

}  // namespace

void cResetCfgItem::Clear() noexcept {
  children.Clear();
  groups.Clear();
  Rebuild(defaults);
  Rebuild(saved);
  object.Clear();
}

void cResetCfgItem::Reset() noexcept {
  Clear();
  masks.SetAll();
  differs = false;
}

bool IsHipsProfile(const cSerializable* profile) {
  if (profile == nullptr || !profile->IsBasedOn(cProfileBase::kSerId)) return false;
  return static_cast<const cProfileBase*>(profile)->Name.Equals(u"Hips");
}
