/*
 * Carries three kinds of old setting into the new layout. For notifications, the rule poses as the
 * source view: the destination copies from it, and its getObject fetches the old object, rebuilds
 * the events in place and hands it on. The other two rules take one name from each list, read a
 * value from the source, convert it and write it to the destination. Failures of the integer rule
 * come back as codes with a trace, while the group rule's checks throw inside its guarded body.
 */
#include <tgb/upg_endpoint_rules.h>

#include <product/common/notification_settings.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/trace/trace_stream.h>

#include "upg_rule_guard.h"

#include <cstring>

using namespace upgrade;

namespace endpoint_migration {

TRuleNotificationSettingsUpgrade g_notificationSettingsUpgrade;
TRuleHipsDefGrToGroupId g_hipsDefGrToGroupId;

namespace {

constexpr tDWORD kParamsInt = 3;

template <class Visit>
void ForEachEvent(cBLNotifySettings_NDP& settings, Visit&& visit) {
  for (auto& component : settings.Components) {
    for (auto& severity : component.Severities) {
      for (auto& event : severity.Events) visit(event);
    }
  }
}

// Copies the old channels into the map, because the caller clears the components they live in
// before the map is read.
void CollectOldEventSettings(cBLNotifySettings_NDP& settings, OldEventSettings& old) {
  ForEachEvent(settings, [&](cBLNotifySettingsPerId_NDP& event) {
    const std::string key = GenerateEventId(event.Severity, event.ComponentId, event.EventId);
    if (key.empty()) {
      RootTrace(nullptr, 300, "UPGR\tProduct - empty generated EventID");
      return;
    }
    // The first event of a key wins, as before.
    const auto [slot, added] = old.try_emplace(key);
    if (added && slot->second.Assign(&event.Channels, false, false) < 0) {
      RootTrace(nullptr, 300, "UPGR\tProduct - failed to assign cBLNotifySettingsSet_NDP");
    }
  });
}

// An event known to the old policy takes its old channels whole and the preset is not looked at.
// An unknown one is switched by preset and severity.
void UpdateEventFromOld(const OldEventSettings& old, const cBLNotifySettings_NDP& settings, const std::string& key,
                        tDWORD severity, cBLNotifySettingsSet_NDP& set) {
  if (key.empty()) {
    RootTrace(nullptr, 300, "UPGR\tProduct - empty generated EventID");
    return;
  }
  const auto found = old.find(key);
  if (found != old.end()) {
    RootTrace(nullptr, 500, "UPGR\tProduct.cBLNotifySettings_NDP: updating settings for event %s", key.c_str());
    if (set.Assign(&found->second, false, false) < 0) {
      RootTrace(nullptr, 300, "UPGR\tProduct - failed to assign cBLNotifySettingsSet_NDP");
    }
    return;
  }
  bool on = false;
  bool known = true;
  // Each preset switches on severities from 1 up to its own limit and switches the others off:
  // with preset 4, severity 3 sets both flags to 1 and severity 4 sets both to 0. Under another
  // preset the flags stay as the default table filled them.
  switch (settings.Preset) {
    case 3: on = severity == 1 || severity == 2; break;
    case 4: on = severity >= 1 && severity <= 3; break;
    case 5: on = severity >= 1 && severity <= 4; break;
    default: known = false; break;
  }
  if (known) {
    set.Flag1 = on ? 1 : 0;
    set.Flag2 = on ? 1 : 0;
  }
  RootTrace(nullptr, 500, "UPGR\tProduct.cBLNotifySettings_NDP: not found in old policy event %s", key.c_str());
}

}  // namespace

// Severity 2, component 10, event 345 give "2-10-345". The separators keep keys apart that would
// otherwise run together, such as 1-23-4 and 12-3-4.
std::string GenerateEventId(tDWORD severity, tDWORD componentId, tDWORD eventId) {
  return std::to_string(severity) + "-" + std::to_string(componentId) + "-" + std::to_string(eventId);
}

void UpgradeNotificationEvents(cBLNotifySettings_NDP& settings) {
  OldEventSettings old;
  // The order matters: the old channels are saved first, then the components are emptied, then the
  // defaults are filled in and matched against the saved ones. Old events whose key is absent from
  // the default table are dropped.
  CollectOldEventSettings(settings, old);
  RootTrace(nullptr, 500, "UPGR\tProduct.cBLNotifySettings_NDP: prev event count %d", static_cast<int>(old.size()));
  settings.Components.Clear();
  FillDefaultNotifications(settings);
  RootTrace(nullptr, 500, "UPGR\tProduct.cBLNotifySettings_NDP: begin update event settings...");
  ForEachEvent(settings, [&](cBLNotifySettingsPerId_NDP& event) {
    UpdateEventFromOld(old, settings, GenerateEventId(event.Severity, event.ComponentId, event.EventId),
                       event.Severity, event.Channels);
  });
}

tERROR TRuleNotificationSettingsUpgrade::Apply(TContext* destination, TContext* source) {
  // Must be set before copyObject, since the destination's request for the object comes back to
  // getObject of this rule, which reads from source_.
  source_ = source;
  return destination->copyObject(this);
}

tERROR TRuleNotificationSettingsUpgrade::getObject(cSerializable** object, tDWORD serId) {
  if (source_ == nullptr || serId != kSettingsId || object == nullptr) return quindle::kErrNotAvailable;
  const tERROR result = source_->getObject(object, kSettingsId);
  if (result < 0) {
    RootTrace(nullptr, 0, "UPGR\tNotificationSettings: failed to deserialize NotificationSettings: %terr", result);
    return result;
  }
  // The cast below relies on this check, as the source's deserializer decides what object comes
  // back.
  if (*object == nullptr || !(*object)->IsBasedOn(kSettingsId)) return quindle::kErrNotAvailable;
  UpgradeNotificationEvents(*static_cast<cBLNotifySettings_NDP*>(*object));
  RootTrace(nullptr, 500, "UPGR\tNotificationSettings: upgrade completed");
  return kOk;
}

tERROR TRuleIntToBool::Apply(TContext* destination, TContext* source) {
  const char16_t* const first = sourceNames != nullptr ? sourceNames->Next() : nullptr;
  if (first == nullptr) {
    RootTrace(nullptr, 300, "UPGR\tThe source field name hasn't been specified");
    return quindle::kErrUnexpected;
  }
  // Copied, so that the name does not depend on what the iterator does with its text afterwards.
  const std::u16string from = first;
  const char16_t* const second = destinationNames != nullptr ? destinationNames->Next() : nullptr;
  if (second == nullptr) {
    RootTrace(nullptr, 300, "UPGR\tThe destination field name hasn't been specified");
    return quindle::kErrUnexpected;
  }
  const std::u16string to = second;
  TValue value;
  tERROR result = source->getValue(&value, from.c_str());
  if (result < 0) {
    RootTrace(nullptr, 300, "UPGR\tUnable to get the value of '%S'", from.c_str());
    return result;
  }
  std::uint32_t word = 0;
  // The word starts at zero and at most four bytes are copied, so a one-byte value is read without
  // touching memory behind it, and a value without data counts as 0.
  if (value.data != nullptr) std::memcpy(&word, value.data, value.size < 4 ? value.size : 4);
  // Reduced to exactly 0 or 1: an old value of 2 is stored as 1.
  unsigned char flag = word != 0 ? 1 : 0;
  // The value borrows the local flag, which lives only until this method returns. The last 0 marks
  // the type as an older-framework id.
  const TValue boolean{&flag, kTypeBoolByte, 1, 0};
  result = destination->setValue(&boolean, to.c_str());
  if (result < 0) {
    RootTrace(nullptr, 300, "UPGR\tUnable to set the value of '%S'", to.c_str());
    return result;
  }
  return kOk;
}

tERROR TRuleHipsDefGrToGroupId::Apply(TContext* destination, TContext* source) {
  return GuardedRule("upgr\t", [&]() -> tERROR {
    constexpr const char* kFile = "agent_windows\\tgb\\upg_endpoint_rules";
    const char16_t* const first = sourceNames != nullptr ? sourceNames->Next() : nullptr;
    if (first == nullptr) uvo::detail::ThrowCheckFailed(kFile, 267);
    const std::u16string from = first;
    const char16_t* const second = destinationNames != nullptr ? destinationNames->Next() : nullptr;
    if (second == nullptr) uvo::detail::ThrowCheckFailed(kFile, 270);
    const std::u16string to = second;
    TValue value;
    UVO_CHECK_RESULT_AT(QlErrorToUvoResult(source->getValue(&value, from.c_str())), kFile, 273);
    UVO_CHECK_AT(value.data != nullptr, kFile, 274);
    // The two sources number their types differently, so a type id means something only together
    // with fromParams. The size check covers the 32-bit access that follows.
    const bool accepted = (value.fromParams == 1 && value.type == kParamsInt) ||
                          (value.fromParams == 0 && value.type == kTypeDword);
    UVO_CHECK_AT(accepted && value.size >= 4, kFile, 278);
    // Changed in place in the borrowed block, and the same record is then passed to the
    // destination. With the parameter view as source, this alters its scratch copy and not the
    // stored policy.
    auto& word = *static_cast<std::uint32_t*>(value.data);
    switch (word) {
      case 0: word = 0x80000003u; break;
      case 1: word = 0x80000005u; break;
      case 2: word = 0x80000006u; break;
      case 3: word = 0x80000007u; break;
      default:
        // An unknown number is traced and written to the destination unchanged; it does not fail
        // the rule.
        if (const uvo::iface_ptr_t<uvo::ITracer> tracer = AcquirePluginTracer()) {
          UVO_TRACE(tracer.get(), uvo::trace::LevelError, "Unknown restriction_group_id value: " << word);
        }
        break;
    }
    UVO_CHECK_RESULT_AT(QlErrorToUvoResult(destination->setValue(&value, to.c_str())), kFile, 300);
    return kOk;
  });
}

}  // namespace endpoint_migration
