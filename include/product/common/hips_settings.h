// The HIPS rule record and the operations on access rights and rule lists that the application-
// control editors call.
#pragma once

#include <product/common/app_control_groups.h>
#include <product/common/catalogue.h>
#include <product/common/resource_tree.h>
#include <product/common/task_settings.h>

#include <cstdint>
#include <string_view>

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

// The settings object of the task profile "Hips"; the editors read it through the converter in
// policy mode, which records locks in the masks of its base.
#define cHipsSettings_FIELDS(F)                \
  F(Class, Resources, cResource, )             \
  F(Class, Groups, cApplication, )             \
  F(Vector, Rules, CHipsRuleItem, )            \
  F(Vector, DeliveredRules, CHipsRuleItem, )
PRODUCT_SETTINGS_CLASS(cHipsSettings, 0xBF8D5000u, cTaskSettings)
};

#define PRODUCT_HIPS_SETTINGS_ROWS(ROW)          \
  PRODUCT_RESOURCE_TREE_ROWS(ROW)                \
  PRODUCT_APP_CONTROL_GROUPS_ROWS(ROW)           \
  ROW(CHipsRuleItem, product_catalogue_NoPart)   \
  ROW(cHipsSettings, product_catalogue_NoPart)

namespace product::hips {

inline constexpr tDWORD kRuleInForce = 0x1;
inline constexpr tDWORD kRuleChanged = 0x2;
inline constexpr tDWORD kAllInherited = 0x8888;
// Ids from here up are made by the plug-in; lower ones came with the delivered rules.
inline constexpr tDWORD kFirstOwnRuleId = 0x40000000u;

using RuleList = cVector<CHipsRuleItem, catalogue::MoverFor<CHipsRuleItem>>;

// The seven values of a rule record (not its reference word).
void CopyValues(const CHipsRuleItem& from, CHipsRuleItem& to) noexcept;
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
// Copies the seven values of the delivered rule with the id; quindle::kErrUnexpected for a null out record
// or no such rule.
tERROR GetDeliveredRule(const RuleList& delivered, tDWORD ruleId, CHipsRuleItem* out) noexcept;
// True when a rule in force for the group was made by the plug-in or changed by the administrator.
bool GroupHasOwnRules(const RuleList& rules, tDWORD groupId) noexcept;
// Removes the first rule with the id, closing the gap; kErrNotFound for none.
tERROR RemoveRule(RuleList& rules, tDWORD ruleId);
// Updates the rights and flags of the rule in force with the two ids, else appends a new rule.
tERROR AddOrUpdateRule(RuleList& rules, tDWORD kind, tDWORD groupId, tDWORD resourceId,
                       tDWORD rights, tDWORD value, bool changed);
// quindle::kErrUnexpected for a null record; else the above with the record's values, not changed.
tERROR AddOrUpdateRuleFrom(RuleList& rules, const CHipsRuleItem* rule);
// The rights of an edited field list over the current ones, field by field.
tDWORD EditedRights(tDWORD edited, tDWORD current) noexcept;

// The effective rule of a group for a resource, inherited through the resource's parents (below the
// resource root) and the group's parents (below the group root). A rule of the pair itself goes to
// *explicitRule when given, else into fill; an inherited one is copied into fill with the pair's
// ids and its rights marked inherited.
tERROR EffectiveHipsRule(cHipsSettings& settings, cApplication* group, cResource* resource,
                         CHipsRuleItem** explicitRule, CHipsRuleItem& fill);
// The state the HIPS rule lists show for the pair: 0 to 3 (plus 5 when inherited), 4 when no rule
// applies or an id is unknown.
tDWORD FindHipsRuleItem(cHipsSettings& settings, tDWORD groupId, tDWORD resourceId);

// Rights the pair inherits from the resource's parents and the group's parents; 0x8888 for no group.
tDWORD InheritedRights(cHipsSettings& settings, cApplication* group, cResource* resource);
// The pair's own rule's decided fields over the inherited ones, which keep their inherited bit.
tDWORD EffectiveRights(cHipsSettings& settings, cApplication* group, cResource* resource,
                       CHipsRuleItem* out);
// Rules of the group on the resources below the given one back to their delivered state.
tERROR ResetRulesOfGroup(cHipsSettings& settings, tDWORD groupId, cResource* resource);
tERROR ResetRulesOfGroupTree(cHipsSettings& settings, cApplication* group, cResource* resource);
// Mode 0, 1, 2 set access 3, 0, 1 in every field; mode 10 returns the pair to inheriting.
tERROR SetAccessMode(cHipsSettings& settings, tDWORD groupId, tDWORD resourceId, tDWORD mode);

// EffectiveHipsRule for the nodes with the ids; quindle::kErrNotFound when either is not in its tree.
tERROR LookupGroupResourceRule(cHipsSettings& settings, tDWORD groupId, tDWORD resourceId,
                               CHipsRuleItem** explicitRule, CHipsRuleItem& fill);
// Applies a rule edited in a list: its rights over the pair's current ones, the pair's own rule
// updated, removed once every field inherits, or added when a field is decided.
tERROR SetGroupResourceRuleEx(cHipsSettings& settings, const CHipsRuleItem& edited);

// The node itself or the first node below it, depth first, named exactly the name; with groupsOnly
// leaf resources are passed over. Null for a null or empty name.
cResource* FindTreeNodeByNameEx(cResource& node, const char16_t* name, bool groupsOnly);
// The same without the test of the name: an empty name finds the first unnamed node.
cResource* FindTreeNodeByNameUnchecked(cResource& node, std::u16string_view name, bool groupsOnly);
// Stores a copy of the record under its parent (the root or the first node below it with the
// record's parent id); a record with id and parent id 1 gives the root its name and flags
// instead. kErrNotFound when the parent is not in the tree.
tERROR MergeResourceIntoGroup(cResource& root, const cResource& record);

}  // namespace product::hips
