// The items of per-user task settings: finding a user's item, adding it from the default user's
// settings on demand.
#pragma once

#include <product/common/per_user_settings.h>

namespace product::ui {

// The item of the user (an empty name: the default user's, stored as ".DEFAULT" or empty). An item
// whose settings object is not of the container's user-settings class answers null. Without a
// match and with `create`, a new item is appended whose settings copy the default user's, or are a
// new object of the class without a default item; *created tells. Null also when the heap refuses.
cTaskSettingsPerUserItem* FindOrAddUserSettings(cTaskSettingsPerUser& container, const char16_t* userName, bool create,
                                                bool* created = nullptr);

// The found or added item's settings object, or null.
cSerializable* GetUserSettings(cTaskSettingsPerUser& container, const char16_t* userName, bool create);

}  // namespace product::ui
