// The policy's notification settings: per protection component, severity and event, the channels
// through which the product reports the event; the built-in default table they are filled from;
// and CQVBaseNotifyHelper, which turns the defaults into one list of events grouped by severity.
#pragma once

#include <product/common/catalogue.h>

#include <cstdint>
#include <span>

// Severities of the table and of the event list.
inline constexpr tDWORD kSeverityCritical = 1;
inline constexpr tDWORD kSeverityError = 2;
inline constexpr tDWORD kSeverityWarning = 3;
inline constexpr tDWORD kSeverityInformation = 4;

// Five channel flags, each 0 or 1.
#define cBLNotifySettingsSet_NDP_FIELDS(F) \
  F(Value, Flag1, tDWORD, 0)               \
  F(Value, Flag2, tDWORD, 0)               \
  F(Value, Flag3, tDWORD, 0)               \
  F(Value, Flag4, tDWORD, 0)               \
  F(Value, Flag5, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cBLNotifySettingsSet_NDP, 0x22BA00, product::catalogue::RowBase)
// Flag n + 1 from bit n of a flag bit set (bits 0 to 4).
void SetFromBits(tDWORD bits) noexcept;
}
;

// One event of one component at one severity.
#define cBLNotifySettingsPerId_NDP_FIELDS(F) \
  F(Value, ComponentId, tDWORD, 0)           \
  F(Value, Severity, tDWORD, 0)              \
  F(Value, EventId, tDWORD, 0)               \
  F(Class, Channels, cBLNotifySettingsSet_NDP, )
PRODUCT_SETTINGS_CLASS(cBLNotifySettingsPerId_NDP, 0x22B900, product::catalogue::RowBase)
}
;

#define cBLNotifySettingsPerSeverity_NDP_FIELDS(F) \
  F(Value, Severity, tDWORD, 0)                    \
  F(Vector, Events, cBLNotifySettingsPerId_NDP, )
PRODUCT_SETTINGS_CLASS(cBLNotifySettingsPerSeverity_NDP, 0x22B800, product::catalogue::RowBase)
}
;

#define cBLNotifySettingsPerComponent_NDP_FIELDS(F) \
  F(Value, ComponentId, tDWORD, 0)                  \
  F(Vector, Severities, cBLNotifySettingsPerSeverity_NDP, )
PRODUCT_SETTINGS_CLASS(cBLNotifySettingsPerComponent_NDP, 0x22B700, product::catalogue::RowBase)
}
;

#define cBLNotifySettings_NDP_Preset_FIELDS(F)               \
  F(Vector, Components, cBLNotifySettingsPerComponent_NDP, ) \
  F(Value, Preset, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cBLNotifySettings_NDP_Preset, 0x22BE00, product::catalogue::RowBase)
}
;

// The policy's notification settings: the components, the product-wide channels, the presets and
// the preset level in force.
#define cBLNotifySettings_NDP_FIELDS(F)                      \
  F(Vector, Components, cBLNotifySettingsPerComponent_NDP, ) \
  F(Class, Channels, cBLNotifySettingsSet_NDP, )             \
  F(Vector, Presets, cBLNotifySettings_NDP_Preset, )         \
  F(Value, Preset, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cBLNotifySettings_NDP, 0x22B600, product::catalogue::RowBase)
}
;

// The rows of this header, in dependency order.
#define PRODUCT_NOTIFICATION_ROWS(ROW)                             \
  ROW(cBLNotifySettingsSet_NDP, product_catalogue_NoPart)          \
  ROW(cBLNotifySettingsPerId_NDP, product_catalogue_NoPart)        \
  ROW(cBLNotifySettingsPerSeverity_NDP, product_catalogue_NoPart)  \
  ROW(cBLNotifySettingsPerComponent_NDP, product_catalogue_NoPart) \
  ROW(cBLNotifySettings_NDP_Preset, product_catalogue_NoPart)      \
  ROW(cBLNotifySettings_NDP, product_catalogue_NoPart)

using cNotifyComponentVector = decltype(cBLNotifySettings_NDP::Components);
using cNotifySeverityVector = decltype(cBLNotifySettingsPerComponent_NDP::Severities);

// The built-in default table: components in order, each with its severity records in order, each
// with its (event id, flags) pairs in order. Flags bit n sets channel flag n + 1.
struct DefaultNotificationEvent {
  tDWORD eventId;
  tDWORD flags;
};
struct DefaultNotificationSeverity {
  tDWORD severity;
  std::span<const DefaultNotificationEvent> events;
};
struct DefaultNotificationComponent {
  tDWORD componentId;
  std::span<const DefaultNotificationSeverity> severities;
};

// Built on first use (thread-safe), read only afterwards, freed at process exit.
std::span<const DefaultNotificationComponent> DefaultNotificationTable();

// Appends the default table to the target's components; what the target holds is kept. Every
// vector is reserved to its final count first. An element that cannot be had is left out, the
// rest is filled; the answer is the first failure, or 0.
tERROR FillDefaultNotifications(cBLNotifySettings_NDP& target);
tERROR FillDefaultNotifications(cBLNotifySettings_NDP_Preset& target);

// The product-wide default channels: flags 1 to 4 on, flag 5 off.
void SetDefaultProductChannels(cBLNotifySettingsSet_NDP& channels) noexcept;

// The default settings: the table appended, then the product-wide default channels.
tERROR FillDefaultNotificationSettings(cBLNotifySettings_NDP& target);

// Whether an event of the default table takes part in the event list.
bool IsDefaultEventAccepted(tDWORD eventId) noexcept;

// "CRT", "ERR", "WRN", "INF" for severities 1 to 4; null for any other.
const char* SeverityShortText(tDWORD severity) noexcept;

// The default settings as one list of events, grouped by severity in the order the severities are
// first met. The console's helper derives from it and extends the build.
class CQVBaseNotifyHelper {
 public:
  CQVBaseNotifyHelper() noexcept = default;
  CQVBaseNotifyHelper(const CQVBaseNotifyHelper&) = delete;
  CQVBaseNotifyHelper& operator=(const CQVBaseNotifyHelper&) = delete;
  // The owner destroys the helper by its own class; the list is cleared.
  ~CQVBaseNotifyHelper() = default;

  // Rebuilds the event list from the default settings: events the list does not accept are left
  // out, and an event id appears once per severity group.
  virtual void NotifySettingsMerge();

  // The index of the group of a severity, or -1.
  int FindSeverityGroup(tDWORD severity) const noexcept;
  // The index of an event id in the group at an index, or -1 (also for an index out of range).
  int FindEvent(int group, tDWORD eventId) const noexcept;
  // Appends an event with its channels cleared to the group at an index; nothing for an index out
  // of range.
  void AppendEvent(int group, tDWORD severity, tDWORD eventId, tDWORD componentId);

  cNotifySeverityVector m_EventList;
};
