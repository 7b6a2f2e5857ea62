// The policy's notification section ("QNEVP_NF_SECTION"), its upgrade from 5.1 and the console's
// event list.

#include <plugin/qvnotifyhelper.h>

#include <gui_runtime/root_trace.h>
#include <product/common/quindle_result.h>
#include <ui_common/helpers.h>
#include <plugin/paramstools.h>
#include <plugin/profile_adm.h>

#include <product/common/converter.h>

#include <mostrel/qnerr.h>
#include <product/common/params_access.h>

#include <ornwick/items.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/rtl/error_handling/manage_exception.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/error_handling/source_file.h>
#include <component/uvo/rtl/ref.h>
#include <component/uvo/tracer/tracer.h>

#include <ui_common/plugin_tracer.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using uvo::Ref;

// Component ids of the request and device events the console adds.
constexpr tDWORD kAppControlComponent = 32;
constexpr tDWORD kWebControlComponent = 33;
constexpr tDWORD kDeviceControlComponent = 34;

// Events the section never holds: the console describes them, the server does not keep them.
constexpr tDWORD kNeverStored[] = {0,   217, 218, 220, 250, 251, 301, 314, 315, 317, 318, 319,
                                   320, 321, 322, 327, 329, 330, 332, 334, 401, 402, 458, 459,
                                   601, 701, 704, 753, 754, 801, 803, 805, 806, 807, 1020, 1022};

// The three integrity-monitor events share one type name: one entry per severity.
bool IsIntegrityAlarm(tDWORD eventId) noexcept {
  return eventId == 1500 || eventId == 1501 || eventId == 1504;
}

// These ids get a second stored entry under their cloud name. FillEventList also describes a cloud
// form of 753, but that id is among the never-stored ones and so has no place here.
bool HasCloudVariant(tDWORD eventId) noexcept {
  return eventId == 302 || eventId == 303 || eventId == 752;
}

// BuildPolicySection writes along this path and UpgradeNotifications looks events up along it, so
// both depend on the same four steps.
std::vector<std::u16string> SeverityPath(const char* key) {
  return {u"QNPRSS_Val", u"QNPRSS_EVPNotifications", u"QNPRSS_Val", Utf8ToWide(key)};
}

void PutValue(QNPAR::Params* params, const char16_t* name, const Ref<QNPAR::Value>& value) {
  params->ReplaceValue(name, value.get());
}

// "0x" and eight hexadecimal digits, then " (text)" when the code has a text.
std::string CodeWithText(tERROR code) {
  // The text needs 11 characters: "0x", eight digits and the terminator. Code 5 gives
  // "0x00000005".
  char digits[16];
  std::snprintf(digits, sizeof digits, "0x%08x", static_cast<unsigned>(code));
  std::string text = digits;
  const std::string_view description = uvo::GetResultCodeText(UvoResultKeptFromQlError(code));
  if (!description.empty()) text.append(" (").append(description).append(")");
  return text;
}

}  // namespace

namespace plugin {

// The console counts the other way round: level 1 becomes 4, level 3 becomes 2, and level 4, like
// any unknown level, becomes 1.
std::int32_t ConsoleSeverity(tDWORD level) noexcept {
  switch (level) {
    case 1:
      return 4;
    case 2:
      return 3;
    case 3:
      return 2;
    default:
      return 1;
  }
}

std::string EventTypeScript(bool gwo) {
  return std::string(kEventTypeFunction) + (gwo ? "(EventID, 1)" : "(EventID, 0)");
}

}  // namespace plugin

void CQVNotifyHelper::NotifySettingsMerge() {
  // The base merge runs first, and the groups are looked up only afterwards, so the indexes belong
  // to the merged list.
  CQVBaseNotifyHelper::NotifySettingsMerge();
  const int warnings = FindSeverityGroup(3);
  // A negative index means the group is absent, and its events are then left out. Of the ids added
  // in this method, 805, 806 and 807 serve the console's list only: AppendEventTypeEntries never
  // stores them.
  if (warnings >= 0) {
    AppendEvent(warnings, 3, 706, kAppControlComponent);
    AppendEvent(warnings, 3, 804, kDeviceControlComponent);
    AppendEvent(warnings, 3, 755, kWebControlComponent);
    AppendEvent(warnings, 3, 807, kDeviceControlComponent);
  }
  const int information = FindSeverityGroup(4);
  if (information >= 0) {
    AppendEvent(information, 4, 805, kDeviceControlComponent);
    AppendEvent(information, 4, 806, kDeviceControlComponent);
  }
}

void CQVNotifyHelper::FillEventList(QNPAR::Params* out, CRootItem* localizationRoot) {
  QNPAR::ArrayValue* made = nullptr;
  CreateArrayValue(&made);
  Ref<QNPAR::ArrayValue> array;
  // The reference received from the create call passes to the Ref without being counted again, so
  // it is released exactly once. The same pattern is used for the other objects created here.
  array.attach(made);
  out->ReplaceValue(u"Events", array.get());
  // The array is already in place, so without localization the caller finds an empty list and not
  // a missing value.
  if (localizationRoot == nullptr) return;
  for (cBLNotifySettingsPerSeverity_NDP& group : m_EventList) {
    bool alarmDescribed = false;
    const std::int32_t severity = plugin::ConsoleSeverity(group.Severity);
    for (cBLNotifySettingsPerId_NDP& record : group.Events) {
      const tDWORD id = record.EventId;
      // The flag is reset for each group. With 1500 and 1501 in one group only the first is
      // described, while in two different groups each gets its own description with that group's
      // severity.
      if (IsIntegrityAlarm(id) && alarmDescribed) continue;
      AddEventDescription(GetEventTypeName(id, false).c_str(), severity, false, localizationRoot, &record,
                          array.get());
      if (IsIntegrityAlarm(id)) alarmDescribed = true;
      // These events get a second description from the same record, under the cloud name and with
      // the cloud flag set. Event 302, for example, produces two lines in the console's list.
      const char16_t* cloudName = nullptr;
      if (id == 302 || id == 303) cloudName = u"GNRL_EV_VIRUS_FOUND_BY_GWO";
      if (id == 752) cloudName = u"GNRL_EV_WEB_URL_BLOCKED_BY_GWO";
      if (id == 753) cloudName = u"GNRL_EV_WEB_URL_WARNING_BY_GWO";
      if (cloudName != nullptr) {
        AddEventDescription(cloudName, severity, true, localizationRoot, &record, array.get());
      }
    }
  }
}

void CQVNotifyHelper::AddEventDescription(const char16_t* eventTypeName, std::int32_t consoleSeverity, bool gwo,
                                          CRootItem* localizationRoot, cBLNotifySettingsPerId_NDP* record,
                                          QNPAR::ArrayValue* array) {
  QNPAR::Params* made = nullptr;
  QNPAR_CreateParams(&made);
  Ref<QNPAR::Params> description;
  description.attach(made);

  const std::u16string name = eventTypeName != nullptr ? eventTypeName : u"";
  std::string localized;
  // The alarm's text comes from a fixed localization key and does not depend on the record, which
  // fits a description that stands for up to three events. Other names are turned into text by a
  // script that is evaluated over the record.
  if (name == u"GNRL_EV_FIM_ALARM") {
    std::string text;
    localizationRoot->GetLocString(text, -2, plugin::kEventTypesSection, plugin::kIntegrityAlarmKey, "", 0, 0, 0);
    localizationRoot->FormatText(localized, text.c_str(), nullptr, 0);
  } else {
    localizationRoot->FormatText(localized, plugin::EventTypeScript(gwo).c_str(), record, 0);
  }
  PutValue(description.get(), u"Component", plugin::NewQnValue<QNPAR::StringValue>(u"Connector"));
  // This value holds the type name as text, not the number of the event.
  PutValue(description.get(), u"EventID", plugin::NewQnValue<QNPAR::StringValue>(name.c_str()));
  PutValue(description.get(), u"LocalizedEventIDName",
           plugin::NewQnValue<QNPAR::StringValue>(Utf8ToWide(localized.c_str()).c_str()));
  PutValue(description.get(), u"Severity", plugin::NewQnValue<QNPAR::IntValue>(consoleSeverity));

  // The array takes values, so the finished container is wrapped in one before it is appended.
  QNPAR::ParamsValue* value = nullptr;
  QNPAR::CreateValue(description.get(), &value);
  Ref<QNPAR::Value> held;
  held.attach(value);
  plugin::AppendArrayValue(array, held.get());
}

// The section is built from scratch out of the event list, and the caller receives a reference it
// must release. WriteNotifySettings2Policy does so by attaching the result to a Ref.
QNPAR::Params* CQVNotifyHelper::BuildPolicySection() {
  QNPAR::Params* made = nullptr;
  QNPAR_CreateParams(&made);
  Ref<QNPAR::Params> section;
  section.attach(made);
  for (cBLNotifySettingsPerSeverity_NDP& group : m_EventList) {
    const char* const key = SeverityShortText(group.Severity);
    // The short text is a step of the path, so a group without one has nowhere to go and is left
    // out.
    if (key == nullptr) continue;
    QNPAR::ArrayValue* arrayMade = nullptr;
    CreateArrayValue(&arrayMade);
    Ref<QNPAR::ArrayValue> array;
    array.attach(arrayMade);
    QNPAR::Params* severityMade = nullptr;
    GetParamsByPath(&severityMade, SeverityPath(key), section.get(), true);
    Ref<QNPAR::Params> severity;
    severity.attach(severityMade);
    // The list is set even when no event of the group is stored, so a group with a key always
    // appears in the section, if need be with an empty list.
    severity->ReplaceValue(u"QNPRSS_Val", array.get());
    PutValue(severity.get(), u"QNPRSS_Mnd", plugin::NewQnValue<QNPAR::BoolValue>(true));
    bool alarmWritten = false;
    for (const cBLNotifySettingsPerId_NDP& record : group.Events) {
      if (IsIntegrityAlarm(record.EventId)) {
        // The three alarm events share a type name, so a second one would only repeat the same
        // entry.
        if (alarmWritten) continue;
        alarmWritten = true;
      }
      AppendEventTypeEntries(array.get(), record.EventId);
    }
  }
  return section.detach();
}

tERROR CQVNotifyHelper::WriteNotifySettings2Policy(CProfileAdm& profile) {
  Ref<QNPAR::Params> section;
  section.attach(BuildPolicySection());
  // Without a group policy storage there is nothing to save to, and this counts as success. The
  // section is traced in both cases.
  const tERROR result =
      profile.GroupPolicyStorage() != nullptr ? profile.SaveNotificationSection(section.get()) : quindle::kOk;
  QNParams::Trace(u"WriteNotifySettings2Policy", plugin::kNotificationSection, section.get());
  return result;
}

// An event yields no entry, one or two. Provided it is accepted by default, 753 yields none
// because it is never stored, 1500 yields one, and 302 yields two, plain and cloud.
void AppendEventTypeEntries(QNPAR::ArrayValue* array, tDWORD eventId) {
  if (!IsDefaultEventAccepted(eventId)) return;
  if (std::find(std::begin(kNeverStored), std::end(kNeverStored), eventId) != std::end(kNeverStored)) return;
  AppendEventTypeEntry(array, eventId, false);
  if (HasCloudVariant(eventId)) AppendEventTypeEntry(array, eventId, true);
}

// The writer creates a container only under a name inside a parent. The entry is therefore built
// as "temp_val" in a scratch container, fetched from there as a value and appended; the name
// itself does not reach the array.
void AppendEventTypeEntry(QNPAR::ArrayValue* array, tDWORD eventId, bool gwo) {
  QNPAR::Params* made = nullptr;
  QNPAR_CreateParams(&made);
  Ref<QNPAR::Params> scratch;
  scratch.attach(made);
  ParamsWriter writer(scratch.get(), 1, false);
  ParamsWriter entry = writer.OpenContainer("temp_val", true);
  entry.WriteInt("QNEVP_ND_DAYS_TO_STORE_EVENT", 30);
  entry.WriteString("QNEVP_ND_EVETN_TYPE", GetEventTypeName(eventId, gwo).c_str());
  QNPAR::Value* value = nullptr;
  scratch->GetValue(u"temp_val", &value);
  Ref<QNPAR::Value> held;
  held.attach(value);
  plugin::AppendArrayValue(array, held.get());
}

// Nothing leaves this function: a failure is traced and dropped. One missing severity group
// therefore does not stop the caller from adding its other events.
void UpgradeNotifications(QNPAR::Params* section, tDWORD level, tDWORD eventId) noexcept {
  try {
    const char* const key = SeverityShortText(level);
    if (key == nullptr) throw uvo::CheckFailedException(UVO_SOURCE_FILE, __LINE__);
    QNPAR::Params* found = nullptr;
    // Passing false asks for an existing group only, where BuildPolicySection passes true to have
    // it made. A group the old policy lacks ends in the check below and is not invented here.
    GetParamsByPath(&found, SeverityPath(key), section, false);
    Ref<QNPAR::Params> severity;
    severity.attach(found);
    if (severity == nullptr) throw uvo::CheckFailedException(UVO_SOURCE_FILE, __LINE__);
    Ref<QNPAR::ArrayValue> array;
    array.attach(plugin::ParamsGetArrayEntry(severity.get(), u"QNPRSS_Val"));
    if (array == nullptr) throw uvo::CheckFailedException(UVO_SOURCE_FILE, __LINE__);
    RootTrace(g_QuindleRoot, uvo::trace::LevelWarning,
              "UPGR\tUpgradeNotifications: new event found, use default settings, event id: %d",
              static_cast<int>(eventId));
    AppendEventTypeEntries(array.get(), eventId);
  } catch (...) {
    const Ref<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
    // This must stay inside the handler, as it works on the exception being handled. The code is
    // kept in a variable because the final trace comes after the nested rethrow.
    const tERROR code = QlErrorKeptFromUvoResult(uvo::ManageCurrentException(tracer.get(), "UPGR\t"));
    // A library error is thrown with a reference the catcher gives back.
    try {
      // The exception is thrown again only to learn its type, since the outer handler catches
      // everything and cannot tell a library error from the rest.
      throw;
    } catch (QNERR::Error* error) {
      const uvo::iface_ptr_t<QNERR::Error> held = uvo::adopt_iface(error);
    } catch (...) {
      // Traced above.
    }
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, "UPGR\tUpgradeNotifications: error: %s",
              CodeWithText(code).c_str());
  }
}

// Adds four fixed events, two to level 1 and one each to levels 3 and 4, then saves whatever could
// be added. Entries are appended without a search for existing ones, so run it once per section.
tERROR UpgradeNotificationSettings(CProfileAdm& profile, QNPAR::Params* section) {
  if (section == nullptr) return quindle::kErrNotAvailable;
  UpgradeNotifications(section, 1, 254);
  UpgradeNotifications(section, 1, 1511);
  UpgradeNotifications(section, 3, 1512);
  UpgradeNotifications(section, 4, 253);
  QNParams::Trace(u"WriteNotifySettings2Policy", plugin::kNotificationSection, section);
  return profile.SaveNotificationSection(section);
}
