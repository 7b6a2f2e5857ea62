// The HIPS rule record and the operations on access rights and rule lists that the application-
// control editors call.
#pragma once

#include <product/common/catalogue.h>

#include <cstdint>

// One application group's rights on one resource. Flags bit 0: in force; bit 1: changed by the
// administrator. Rights: four 4-bit fields from the low nibble; bit 3 of a field marks it inherited.
#define CHipsRuleItem_FIELDS(F)         \
  F(Value, RuleId, tDWORD, 0)           \
  F(Value, Flags, tDWORD, 1)            \
  F(Value, Kind, tDWORD, 0)             \
  F(Value, AppGroupId, tDWORD, 0)       \
  F(Value, ResourceId, tDWORD, 0)       \
  F(Value, Value, tDWORD, 0)            \
  F(Value, AccessRights, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(CHipsRuleItem, 0xBF8D0600u, product::catalogue::RowBase)
};

#define PRODUCT_HIPS_SETTINGS_ROWS(ROW) ROW(CHipsRuleItem, product_catalogue_NoPart)

namespace product::hips {

inline constexpr tDWORD kRuleInForce = 0x1;
inline constexpr tDWORD kRuleChanged = 0x2;
inline constexpr tDWORD kAllInherited = 0x8888;
// Ids from here up are made by the plug-in; lower ones came with the delivered rules.
inline constexpr tDWORD kFirstOwnRuleId = 0x40000000u;

inline constexpr tERROR kErrBadArgument = static_cast<tERROR>(0x8000004Bu);
inline constexpr tERROR kErrNotFound = static_cast<tERROR>(0x8000004Cu);

using RuleList = cVector<CHipsRuleItem>;

// Per field: a's field, unless a's is inherited and b's decided, then b's.
tDWORD MergeRights(tDWORD a, tDWORD b) noexcept;
// True when all four fields carry the inherited bit.
bool AllFieldsInherited(tDWORD rights) noexcept;
// The state the rule lists show for the first `kinds` fields (1 or 4): 3 when their two low bits
// differ, else 0 gives 1, 1 gives 2, 2 and 3 give 0.
tDWORD HipsAccessState(tDWORD rights, tDWORD kinds) noexcept;

// The first rule in force with both ids, or null.
CHipsRuleItem* FindActiveRule(RuleList& rules, tDWORD groupId, tDWORD resourceId) noexcept;
// The first rule with the id, in force or not, or null.
CHipsRuleItem* FindRuleById(RuleList& rules, tDWORD ruleId) noexcept;
// The larger of kFirstOwnRuleId and one more than the highest id in the list.
tDWORD NextRuleId(const RuleList& rules) noexcept;
// Copies the seven values of the delivered rule with the id; kErrBadArgument for a null out record
// or no such rule.
tERROR GetDeliveredRule(const RuleList& delivered, tDWORD ruleId, CHipsRuleItem* out) noexcept;
// True when a rule in force for the group was made by the plug-in or changed by the administrator.
bool GroupHasOwnRules(const RuleList& rules, tDWORD groupId) noexcept;
// Removes the first rule with the id, closing the gap; kErrNotFound for none.
tERROR RemoveRule(RuleList& rules, tDWORD ruleId);
// Updates the rights and flags of the rule in force with the two ids, else appends a new rule.
tERROR AddOrUpdateRule(RuleList& rules, tDWORD kind, tDWORD groupId, tDWORD resourceId,
                       tDWORD rights, tDWORD value, bool changed);
// kErrBadArgument for a null record; else the above with the record's values, not changed.
tERROR AddOrUpdateRuleFrom(RuleList& rules, const CHipsRuleItem* rule);
// The rights of an edited field list over the current ones, field by field.
tDWORD EditedRights(tDWORD edited, tDWORD current) noexcept;

}  // namespace product::hips
