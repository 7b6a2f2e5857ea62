// Task settings kept once per user: the item of one user and the container whose settings
// objects hold them. The item named ".DEFAULT" (or stored with an empty name) is the default
// user's, the template of every user added later.
#pragma once

#include <product/common/settings_catalogue.h>
#include <product/common/task_settings.h>

// One user's copy of the task's settings (any class, owned through the root).
#define cTaskSettingsPerUserItem_FIELDS(F)   \
  F(Text, UserName, , nullptr)               \
  F(Pointer, Settings, cSerializable, )
PRODUCT_SETTINGS_CLASS(cTaskSettingsPerUserItem, 0x400, product::catalogue::RowBase)
  // An empty name is stored as the default user's.
  void SetUserName(const char16_t* name);
  bool IsDefault() const;
};

inline constexpr const char16_t* kDefaultUserName = u".DEFAULT";

using cTaskSettingsPerUserItemCell = cSerObj<cTaskSettingsPerUserItem, cTaskSettingsPerUserItem::kSerId>;
template <>
inline constexpr bool product::kMovesAsBytes<cTaskSettingsPerUserItemCell> = true;

// Task settings with one item per user; the class of the users' settings objects is the derived
// class's answer (any class by default).
#define cTaskSettingsPerUser_FIELDS(F) F(Vector, Items, cTaskSettingsPerUserItemCell, )
PRODUCT_SETTINGS_CLASS(cTaskSettingsPerUser, 0x500, cTaskSettings)
  virtual tDWORD UserSettingsSerId() const { return quindle::kAnyClass; }
};

#define PRODUCT_PER_USER_SETTINGS_ROWS(ROW)                 \
  ROW(cTaskSettingsPerUserItem, product_catalogue_NoPart)   \
  ROW(cTaskSettingsPerUser, product_catalogue_NoPart)
