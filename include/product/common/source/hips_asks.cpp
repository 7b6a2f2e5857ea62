/*
 * Replaces each "ask" in the access rights of the HIPS rules with a fixed decision.
 * ResolveHipsSettingsAsks first looks up the groups and resources that matter by name, then
 * ResolveList goes through the settings' own rules and after them the delivered ones. DecidedValue
 * chooses the result from the rule's resource, its kind and the top group above its application
 * group.
 */
#include <product/common/hips_asks.h>

#include <product/common/hips_settings.h>
#include <product/common/settings_tree_helpers.h>

namespace app_ctrl::hips {
namespace {

using product::hips::RuleList;

constexpr tDWORD kAsk = 1;
constexpr tDWORD kAllowed = 3;
constexpr tDWORD kDenied = 0;
constexpr tDWORD kValueBits = 0x7;
// A rule kind, not an access value: rules of this kind are skipped whole, with their access word
// unchanged.
constexpr tDWORD kNeverAsked = 4;

struct NamedRecords {
  cApplication* restrictedHigh;
  cApplication* untrusted;
  tDWORD cameraId;
  tDWORD audioId;
};

tDWORD ResourceId(cResource& tree, const char16_t* name) {
  cResource* const resource = product::hips::FindTreeNodeByNameEx(tree, name, false);
  return resource != nullptr ? resource->Id : 0;
}

// The value an ask of the rule becomes; quindle::kErrInvalidState when its group cannot be placed.
tERROR DecidedValue(cHipsSettings& settings, const NamedRecords& named, const CHipsRuleItem& rule, tDWORD& value) {
  if (rule.ResourceId == named.cameraId || rule.ResourceId == named.audioId) {
    value = kAllowed;
    return quindle::kOk;
  }
  cApplication* const group = product::hips::FindHipsGroupById(settings.Groups, rule.AppGroupId);
  if (group == nullptr) return quindle::kErrInvalidState;
  cApplication* top = nullptr;
  product::hips::GetTopGroupName(group, &top);
  if (top == nullptr) return quindle::kErrInvalidState;
  const bool restrictedKind = rule.Kind == 5 || rule.Kind == 7;
  // Groups are compared by address, which works because named and top both point into the same
  // settings.Groups tree.
  value = top == named.untrusted || (top == named.restrictedHigh && restrictedKind) ? kAllowed : kDenied;
  return quindle::kOk;
}

tERROR ResolveList(cHipsSettings& settings, const NamedRecords& named, RuleList& rules) {
  for (tDWORD i = 0; i < rules.Count(); ++i) {
    CHipsRuleItem& rule = rules[i];
    if (rule.Kind == kNeverAsked) continue;
    // Shifts 0, 4, 8 and 12 cover the four values in the low 16 bits.
    for (unsigned shift = 0; shift < 16; shift += 4) {
      // The access word packs 3-bit values, each under its inherited bit, as the rule lists
      // write it; read as 2 bits, the value 5 would pass for an ask.
      if (((rule.AccessRights >> shift) & kValueBits) != kAsk) continue;
      tDWORD value = 0;
      if (const tERROR result = DecidedValue(settings, named, rule, value); result < 0) return result;
      // Only the three value bits change, so the inherited bit above them survives. With 0x0095,
      // the low value 5 is no ask; the next digit, 9, is the inherited bit plus 1, an ask. Allowed
      // turns the word into 0x00B5, denied into 0x0085.
      rule.AccessRights = (rule.AccessRights & ~(kValueBits << shift)) | (value << shift);
    }
  }
  return quindle::kOk;
}

}  // namespace

tERROR ResolveHipsSettingsAsks(cHipsSettings& settings) {
  NamedRecords named{};
  named.restrictedHigh = product::hips::FindTreeNodeByName(settings.Groups, u"QNAppRestrictedHi", false);
  named.untrusted = product::hips::FindTreeNodeByName(settings.Groups, u"QNAppUntrusted", false);
  // Both groups must exist before any rule is touched, so this failure leaves the settings
  // unchanged. A failure inside ResolveList comes later, and rules already handled keep their new
  // values.
  if (named.restrictedHigh == nullptr || named.untrusted == nullptr) return quindle::kErrInvalidState;
  named.cameraId = ResourceId(settings.Resources, u"QNOpenVideoCamSource");
  named.audioId = ResourceId(settings.Resources, u"QNOpenAudioSource");
  if (const tERROR result = ResolveList(settings, named, settings.Rules); result < 0) return result;
  return ResolveList(settings, named, settings.DeliveredRules);
}

}  // namespace app_ctrl::hips
