// The GUI-side profile: one task or protection component with its settings, its child profiles and
// the bookkeeping a settings page needs (what is loaded, what is changed, which profile a working
// copy came from). Settings are stored through the profile's owner, the task manager.
#pragma once

#include <product/common/profile_records.h>

#include <quindle/task_manager.h>

class CProfile;

#define CProfile_FIELDS(F) F(DateTime, NextStartTime, , 0)
PRODUCT_SETTINGS_CLASS(CProfile, 0x131F00, cProfileEx)
  // State flag bits.
  static constexpr tDWORD kChanged = 0x1;
  static constexpr tDWORD kSettingsAvailable = 0x4;
  static constexpr tDWORD kSettingsPending = 0x8;
  static constexpr tDWORD kStatisticsAvailable = 0x10;
  static constexpr tDWORD kStatisticsPending = 0x20;
  static constexpr tDWORD kCopiedFlag = 0x40;
  // What a store without the all flag answers for an unchanged profile.
  static constexpr tERROR kNothingStored = 3;

  void* sharedContext = nullptr;
  CProfile* baseProfile = nullptr;
  CProfile* parent = nullptr;
  tDWORD reserved = 0;
  tDWORD stateFlags = kSettingsPending | kStatisticsPending;
  tDWORD word1 = 1;

  explicit CProfile(tDWORD flags) noexcept : cProfileEx(flags) {}

  bool IsChanged() const override { return (stateFlags & kChanged) != 0; }
  void SetChanged(bool changed) noexcept { stateFlags = changed ? (stateFlags | kChanged) : (stateFlags & ~kChanged); }

  // The task manager, or null: a working copy asks its top profile's owner; a top profile has none
  // unless a derived store answers one.
  virtual IQuindleTaskManager* GetOwner();
  // Loads the profile's settings by name from the owner into the target; false without an owner.
  virtual bool LoadSettings(cSerializable* target, tDWORD mode);
  // Stores the configuration of this profile (and with `all` of every changed child) through the
  // owner. The changed bits are cleared only after a successful store.
  virtual tERROR StoreSettings(bool all);
  // This profile for an empty or its own name; else the first direct child of that name; else the
  // first match in the children's subtrees.
  CProfile* FindProfile(const char16_t* name);

  // The settings object when it is based on `typeId` (-1: any), loaded on first use; a non-empty
  // name asks that profile. With `refresh` a matching object is first reloaded from the owner.
  cSerializable* GetSettingsPtr(const char16_t* name, tDWORD typeId, bool refresh);
  bool LoadSettingsIfNeeded();

  CProfile* ChildProfile(tDWORD index) const noexcept { return static_cast<CProfile*>(Child(index)); }

 private:
  tERROR CollectChanged(cCfgEx& batch, bool all);
  void ClearChanged(bool all) noexcept;
};

// The profile of one task: settings come from the owner by task id.
#define CTaskProfile_FIELDS(F)
PRODUCT_SETTINGS_CLASS(CTaskProfile, 0x132000, CProfile)
  bool LoadSettings(cSerializable* target, tDWORD mode) override;
};

#define UI_COMMON_PROFILE_ROWS(ROW)          \
  ROW(CProfile, product_catalogue_NoPart)    \
  ROW(CTaskProfile, product_catalogue_NoPart)

namespace product::ui {

// The descriptors of the profile classes, for the module's list.
extern const product::CatalogueNode* const g_ProfileClasses;

}  // namespace product::ui
