#include <product/common/hips_settings.h>

namespace product::hips {
namespace {

constexpr tDWORD kFieldCount = 4;

constexpr tDWORD Field(tDWORD rights, tDWORD index) noexcept { return (rights >> (4 * index)) & 0xF; }
constexpr bool Inherited(tDWORD field) noexcept { return (field & 0x8) != 0; }

void CopyValues(const CHipsRuleItem& from, CHipsRuleItem& to) noexcept {
  to.RuleId = from.RuleId;
  to.Flags = from.Flags;
  to.Kind = from.Kind;
  to.AppGroupId = from.AppGroupId;
  to.ResourceId = from.ResourceId;
  to.Value = from.Value;
  to.AccessRights = from.AccessRights;
}

}  // namespace

tDWORD MergeRights(tDWORD a, tDWORD b) noexcept {
  tDWORD merged = 0;
  for (tDWORD i = 0; i < kFieldCount; ++i) {
    const tDWORD fa = Field(a, i);
    const tDWORD fb = Field(b, i);
    merged |= (Inherited(fa) && !Inherited(fb) ? fb : fa) << (4 * i);
  }
  return merged;
}

bool AllFieldsInherited(tDWORD rights) noexcept { return (rights & kAllInherited) == kAllInherited; }

tDWORD HipsAccessState(tDWORD rights, tDWORD kinds) noexcept {
  const tDWORD common = rights & 0x3;
  for (tDWORD i = 1; i < kinds && i < kFieldCount; ++i) {
    if ((Field(rights, i) & 0x3) != common) return 3;
  }
  switch (common) {
    case 0: return 1;
    case 1: return 2;
    default: return 0;
  }
}

CHipsRuleItem* FindActiveRule(RuleList& rules, tDWORD groupId, tDWORD resourceId) noexcept {
  for (CHipsRuleItem& rule : rules) {
    if ((rule.Flags & kRuleInForce) != 0 && rule.AppGroupId == groupId && rule.ResourceId == resourceId)
      return &rule;
  }
  return nullptr;
}

CHipsRuleItem* FindRuleById(RuleList& rules, tDWORD ruleId) noexcept {
  for (CHipsRuleItem& rule : rules) {
    if (rule.RuleId == ruleId) return &rule;
  }
  return nullptr;
}

tDWORD NextRuleId(const RuleList& rules) noexcept {
  tDWORD next = kFirstOwnRuleId;
  for (const CHipsRuleItem& rule : rules) {
    if (rule.RuleId >= next) next = rule.RuleId + 1;
  }
  return next;
}

tERROR GetDeliveredRule(const RuleList& delivered, tDWORD ruleId, CHipsRuleItem* out) noexcept {
  if (out == nullptr) return kErrBadArgument;
  for (const CHipsRuleItem& rule : delivered) {
    if (rule.RuleId == ruleId) {
      CopyValues(rule, *out);
      return 0;
    }
  }
  return kErrBadArgument;
}

bool GroupHasOwnRules(const RuleList& rules, tDWORD groupId) noexcept {
  for (const CHipsRuleItem& rule : rules) {
    if ((rule.Flags & kRuleInForce) == 0 || rule.AppGroupId != groupId) continue;
    if ((rule.RuleId & kFirstOwnRuleId) != 0 || (rule.Flags & kRuleChanged) != 0) return true;
  }
  return false;
}

tERROR RemoveRule(RuleList& rules, tDWORD ruleId) {
  for (tDWORD i = 0; i < rules.Count(); ++i) {
    if (rules[i].RuleId == ruleId) {
      rules.Remove(i);
      return 0;
    }
  }
  return kErrNotFound;
}

tERROR AddOrUpdateRule(RuleList& rules, tDWORD kind, tDWORD groupId, tDWORD resourceId, tDWORD rights,
                       tDWORD value, bool changed) {
  const tDWORD flags = changed ? (kRuleInForce | kRuleChanged) : kRuleInForce;
  if (CHipsRuleItem* rule = FindActiveRule(rules, groupId, resourceId)) {
    rule->AccessRights = rights;
    rule->Flags = flags;
    return 0;
  }
  const tDWORD id = NextRuleId(rules);
  CHipsRuleItem* rule = rules.Add();
  if (rule == nullptr) return quindle::kErrOutOfMemory;
  rule->RuleId = id;
  rule->Flags = flags;
  rule->Kind = kind;
  rule->AppGroupId = groupId;
  rule->ResourceId = resourceId;
  rule->Value = value;
  rule->AccessRights = rights;
  return 0;
}

tERROR AddOrUpdateRuleFrom(RuleList& rules, const CHipsRuleItem* rule) {
  if (rule == nullptr) return kErrBadArgument;
  return AddOrUpdateRule(rules, rule->Kind, rule->AppGroupId, rule->ResourceId, rule->AccessRights,
                         rule->Value, false);
}

tDWORD EditedRights(tDWORD edited, tDWORD current) noexcept {
  tDWORD rights = 0;
  for (tDWORD i = 0; i < kFieldCount; ++i) {
    const tDWORD e = Field(edited, i);
    const tDWORD c = Field(current, i);
    tDWORD field = e;
    if (e == c) {
      field = e;
    } else if (Inherited(e) && !Inherited(c)) {
      field = 0x8;
    } else if (Inherited(e) == Inherited(c) && ((e ^ c) & 0x4) != 0) {
      field = e & 0x7;
    }
    rights |= field << (4 * i);
  }
  return rights;
}

}  // namespace product::hips
