/*
 * Finds the settings item of one user in a per-user container and can append one if there is none.
 * A null or empty name stands for the default item. A new item gets settings of the container's
 * class and is then assigned the default item's settings, if there are any.
 */
#include <ui_common/per_user_settings.h>

namespace product::ui {
namespace {

bool IsEmptyName(const char16_t* name) { return name == nullptr || name[0] == 0; }

bool Matches(const cTaskSettingsPerUserItem& item, const char16_t* userName) {
  return IsEmptyName(userName) ? item.IsDefault() : item.UserName.Equals(userName);
}

}  // namespace

// A matching item whose settings have the wrong class gives null, even with create set, so no
// second item is added for that user. A match without settings gets them here, even with create
// off.
cTaskSettingsPerUserItem* FindOrAddUserSettings(cTaskSettingsPerUser& container, const char16_t* userName, bool create,
                                                bool* created) {
  if (created != nullptr) *created = false;
  const tDWORD userClass = container.UserSettingsSerId();
  const cSerializable* defaults = nullptr;
  bool defaultSeen = false;
  for (cTaskSettingsPerUserItemCell& cell : container.Items) {
    cTaskSettingsPerUserItem* const item = cell.Get();
    if (item == nullptr) continue;
    // The first default item wins. Reaching the append step means the whole list was scanned, so
    // its position doesn't matter.
    if (!defaultSeen && item->IsDefault()) {
      defaultSeen = true;
      defaults = item->Settings.Get();
    }
    if (!Matches(*item, userName)) continue;
    const cSerializable* const settings = item->Settings.Get();
    if (settings != nullptr) {
      return userClass == quindle::kAnyClass || settings->GetSerId() == userClass ? item : nullptr;
    }
    if (userClass != quindle::kAnyClass && item->Settings.Create(userClass) < 0) return nullptr;
    return item;
  }
  if (!create) return nullptr;

  cTaskSettingsPerUserItemCell* const cell = container.Items.Add();
  if (cell == nullptr) return nullptr;
  // Takes the half-built item out again, so a failure leaves no incomplete entry behind.
  const auto dropLast = [&container] {
    container.Items.Remove(container.Items.Count() - 1);
    return nullptr;
  };
  if (cell->Create() < 0) return dropLast();
  cTaskSettingsPerUserItem* const item = cell->Get();
  item->SetUserName(userName);
  if (userClass != quindle::kAnyClass && item->Settings.Create(userClass) < 0) return dropLast();
  if (defaults != nullptr && item->Settings.AssignPtr(const_cast<cSerializable*>(defaults), false) < 0) {
    return dropLast();
  }
  if (created != nullptr) *created = true;
  return item;
}

cSerializable* GetUserSettings(cTaskSettingsPerUser& container, const char16_t* userName, bool create) {
  cTaskSettingsPerUserItem* const item = FindOrAddUserSettings(container, userName, create);
  return item != nullptr ? item->Settings.Get() : nullptr;
}

}  // namespace product::ui
