/*
 * Turns the constant default table into notification settings and flattens those into a helper's
 * event list. AppendDefaults copies the table level by level, component, severity, event, into
 * either settings type; NotifySettingsMerge then drops refused event ids and regroups the rest by
 * severity alone, across components. A failed allocation skips that element and the walk goes on,
 * so a result can be partial.
 */
#include <product/common/notification_settings.h>

namespace {

using product::catalogue::KeepFirst;

// A default element appended, or null with the failure kept.
template <class Vector>
auto* AppendElement(Vector& vector, tERROR& first) {
  auto* const element = vector.Add();
  if (element == nullptr) KeepFirst(first, quindle::kErrOutOfMemory);
  return element;
}

tERROR AppendDefaults(cNotifyComponentVector& components) {
  const std::span<const DefaultNotificationComponent> table = DefaultNotificationTable();
  tERROR first = components.Reserve(components.Count() + static_cast<tDWORD>(table.size()));
  for (const DefaultNotificationComponent& record : table) {
    // The pointer stays good through the inner loops, since they grow only the vectors inside this
    // element.
    cBLNotifySettingsPerComponent_NDP* const component = AppendElement(components, first);
    if (component == nullptr) continue;
    component->ComponentId = record.componentId;
    KeepFirst(first, component->Severities.Reserve(static_cast<tDWORD>(record.severities.size())));
    for (const DefaultNotificationSeverity& group : record.severities) {
      cBLNotifySettingsPerSeverity_NDP* const severity = AppendElement(component->Severities, first);
      if (severity == nullptr) continue;
      severity->Severity = group.severity;
      KeepFirst(first, severity->Events.Reserve(static_cast<tDWORD>(group.events.size())));
      for (const DefaultNotificationEvent& pair : group.events) {
        cBLNotifySettingsPerId_NDP* const event = AppendElement(severity->Events, first);
        if (event == nullptr) continue;
        // Component and severity are repeated in the event because NotifySettingsMerge later reads
        // them from it, not from its parents.
        event->ComponentId = record.componentId;
        event->Severity = group.severity;
        event->EventId = pair.eventId;
        event->Channels.SetFromBits(pair.flags);
      }
    }
  }
  return first;
}

}  // namespace

// One bit per flag from the lowest up: 5 (binary 101) sets Flag1 and Flag3 and clears the rest.
// Bits above the fifth are ignored.
void cBLNotifySettingsSet_NDP::SetFromBits(tDWORD bits) noexcept {
  Flag1 = bits & 1;
  Flag2 = (bits >> 1) & 1;
  Flag3 = (bits >> 2) & 1;
  Flag4 = (bits >> 3) & 1;
  Flag5 = (bits >> 4) & 1;
}

tERROR FillDefaultNotifications(cBLNotifySettings_NDP& target) {
  return AppendDefaults(target.Components);
}
tERROR FillDefaultNotifications(cBLNotifySettings_NDP_Preset& target) {
  return AppendDefaults(target.Components);
}

void SetDefaultProductChannels(cBLNotifySettingsSet_NDP& channels) noexcept {
  // Sets Flag1 to Flag4 and clears Flag5.
  channels.SetFromBits(0x0F);
}

tERROR FillDefaultNotificationSettings(cBLNotifySettings_NDP& target) {
  const tERROR filled = FillDefaultNotifications(target);
  // Runs even after a failed fill, so the top-level channels have their defaults whatever is
  // returned.
  SetDefaultProductChannels(target.Channels);
  return filled;
}

bool IsDefaultEventAccepted(tDWORD eventId) noexcept {
  switch (eventId) {
    case 0:
    case 236:
    case 301:
    case 315:
    case 318:
    case 319:
    case 330:
    case 334:
    case 401:
    case 456:
    case 701:
    case 751:
    case 1001:
    case 1013:
      return false;
    default:
      // The whole run 1003 to 1010 is refused too; 1002 and 1011 pass.
      return eventId < 1003 || eventId > 1010;
  }
}

// Null for a severity outside the four, so the result needs a check before use as text.
const char* SeverityShortText(tDWORD severity) noexcept {
  switch (severity) {
    case kSeverityCritical:
      return "CRT";
    case kSeverityError:
      return "ERR";
    case kSeverityWarning:
      return "WRN";
    case kSeverityInformation:
      return "INF";
    default:
      return nullptr;
  }
}

void CQVBaseNotifyHelper::NotifySettingsMerge() {
  m_EventList.Clear();
  cBLNotifySettings_NDP defaults;
  FillDefaultNotificationSettings(defaults);
  for (const cBLNotifySettingsPerComponent_NDP& component : defaults.Components) {
    for (const cBLNotifySettingsPerSeverity_NDP& severity : component.Severities) {
      for (const cBLNotifySettingsPerId_NDP& event : severity.Events) {
        if (!IsDefaultEventAccepted(event.EventId)) continue;
        cBLNotifySettingsPerSeverity_NDP* group = nullptr;
        const int found = FindSeverityGroup(event.Severity);
        if (found < 0) {
          group = m_EventList.Add();
          if (group == nullptr) continue;
          group->Severity = event.Severity;
        } else {
          group = &m_EventList[static_cast<tDWORD>(found)];
          // The first component to bring an id under a severity wins: 317 at severity 1 comes from
          // component 1 with flags 3, and the later entry of component 11 with flags 1 is passed
          // over. A group made just now is empty and needs no such check.
          if (FindEvent(found, event.EventId) >= 0) continue;
        }
        cBLNotifySettingsPerId_NDP* const added = group->Events.Add();
        if (added == nullptr) continue;
        added->ComponentId = event.ComponentId;
        added->Severity = event.Severity;
        added->EventId = event.EventId;
        added->Channels.CopyFields(event.Channels);
      }
    }
  }
}

int CQVBaseNotifyHelper::FindSeverityGroup(tDWORD severity) const noexcept {
  const tDWORD count = m_EventList.Count();
  for (tDWORD i = 0; i < count; ++i) {
    if (m_EventList[i].Severity == severity) return static_cast<int>(i);
  }
  return -1;
}

// An index from FindSeverityGroup can be passed on unchecked: its -1 gives -1 here too.
int CQVBaseNotifyHelper::FindEvent(int group, tDWORD eventId) const noexcept {
  if (group < 0 || static_cast<tDWORD>(group) >= m_EventList.Count()) return -1;
  const auto& events = m_EventList[static_cast<tDWORD>(group)].Events;
  const tDWORD count = events.Count();
  for (tDWORD i = 0; i < count; ++i) {
    if (events[i].EventId == eventId) return static_cast<int>(i);
  }
  return -1;
}

// Adds without looking for a duplicate and leaves Channels as Add made them; a group index out of
// range is ignored.
void CQVBaseNotifyHelper::AppendEvent(int group, tDWORD severity, tDWORD eventId, tDWORD componentId) {
  if (group < 0 || static_cast<tDWORD>(group) >= m_EventList.Count()) return;
  cBLNotifySettingsPerId_NDP* const added = m_EventList[static_cast<tDWORD>(group)].Events.Add();
  if (added == nullptr) return;
  added->ComponentId = componentId;
  added->Severity = severity;
  added->EventId = eventId;
}
