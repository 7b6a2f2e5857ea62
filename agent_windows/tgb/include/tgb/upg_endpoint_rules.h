// The endpoint product's own upgrade rules: the notification settings rebuilt in the new layout
// with the administrator's old choices kept, an integer turned into a boolean, and the old default
// HIPS restriction group number turned into a group id.
#pragma once

#include <tgb/upg_rule.h>

#include <map>
#include <string>

struct cBLNotifySettings_NDP;
struct cBLNotifySettingsSet_NDP;

namespace endpoint_migration {

// "severity-component-event", each in decimal.
std::string GenerateEventId(tDWORD severity, tDWORD componentId, tDWORD eventId);

using OldEventSettings = std::map<std::string, cBLNotifySettingsSet_NDP>;

// Rebuilds the settings' events from the built-in default table, each keeping the channels of the
// first old event of its key; a new event follows the preset level.
void UpgradeNotificationEvents(cBLNotifySettings_NDP& settings);

// Its view part hands the destination the old settings rebuilt and upgraded.
class TRuleNotificationSettingsUpgrade : public TRule, public TContext {
 public:
  static constexpr tDWORD kSettingsId = 0x22B600;

  using TRule::Apply;
  tERROR Apply(TContext* destination, TContext* source) override;
  const char16_t* Kind() const override { return u"TRuleNotificationSettingsUpgrade"; }
  tERROR getObject(cSerializable** object, tDWORD serId) override;

 private:
  TContext* source_ = nullptr;
};

class TRuleIntToBool : public TRule {
 public:
  using TRule::Apply;
  tERROR Apply(TContext* destination, TContext* source) override;
  const char16_t* Kind() const override { return u"IntToBool"; }
};

class TRuleHipsDefGrToGroupId : public TRule, public TContext {
 public:
  using TRule::Apply;
  tERROR Apply(TContext* destination, TContext* source) override;
  const char16_t* Kind() const override { return u"HipsDefGrToGroupId"; }
};

extern TRuleNotificationSettingsUpgrade g_notificationSettingsUpgrade;
extern TRuleHipsDefGrToGroupId g_hipsDefGrToGroupId;

}  // namespace endpoint_migration
