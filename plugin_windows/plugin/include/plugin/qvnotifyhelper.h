// The policy's event-notification section and the console's event list, both from the product's
// notifiable events grouped by severity.
#pragma once

#include <product/common/notification_settings.h>

#include <mostrel/qnpar.h>

#include <string>

class CRootItem;
class CProfileAdm;

class CQVNotifyHelper : public CQVBaseNotifyHelper {
 public:
  // The base list, then the request and device events the console adds to the warning and
  // information groups (only to groups that exist).
  void NotifySettingsMerge() override;

  // "Events" in `out`: one description per event (and its GWO variant); empty without a
  // localization root.
  void FillEventList(QNPAR::Params* out, CRootItem* localizationRoot);
  // One description {"Component", "EventID", "LocalizedEventIDName", "Severity"} appended.
  void AddEventDescription(const char16_t* eventTypeName, std::int32_t consoleSeverity, bool gwo,
                           CRootItem* localizationRoot, cBLNotifySettingsPerId_NDP* record,
                           QNPAR::ArrayValue* array);
  // The section built from the list and stored as "QNEVP_NF_SECTION" in the profile's group policy
  // storage when it has one: the storage's result, 0 without one.
  tERROR WriteNotifySettings2Policy(CProfileAdm& profile);
  // The section alone, as WriteNotifySettings2Policy stores it (a new reference).
  QNPAR::Params* BuildPolicySection();
};

namespace plugin {

inline constexpr char16_t kNotificationSection[] = u"QNEVP_NF_SECTION";

// What the event descriptions ask of the localization root: the integrity alarm's localized string
// (section and key), and the script that names an event type, a function of the record's event id
// and the GWO flag (0 or 1).
inline constexpr char kEventTypesSection[] = "EventTypes";
inline constexpr char kIntegrityAlarmKey[] = "#eNotify_Integrity_Monitor_ChangeEvent";
inline constexpr char kEventTypeFunction[] = "f_EventTypeWithGwo";
std::string EventTypeScript(bool gwo);

// The console's severity of a notification level: 1 -> 4, 2 -> 3, 3 -> 2, 4 and others -> 1.
std::int32_t ConsoleSeverity(tDWORD level) noexcept;

}  // namespace plugin

// The four events of version 5.2 added to an older section, then the section stored in the
// profile's group policy storage: 0x80000040 without a section, 0x8000006B without a storage,
// else the storage's result.
tERROR UpgradeNotificationSettings(CProfileAdm& profile, QNPAR::Params* section);
// The entries of one event appended to the array of its severity; a failure is traced, never
// thrown.
void UpgradeNotifications(QNPAR::Params* section, tDWORD level, tDWORD eventId) noexcept;
// The entries of an event (and its GWO variant) unless the section never holds it.
void AppendEventTypeEntries(QNPAR::ArrayValue* array, tDWORD eventId);
// One entry {"QNPRSS_Val": {days 30, event type}, "QNPRSS_Mnd": false}.
void AppendEventTypeEntry(QNPAR::ArrayValue* array, tDWORD eventId, bool gwo);
