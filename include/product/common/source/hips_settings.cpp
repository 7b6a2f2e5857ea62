/*
 * Resolves and edits the access rules that tie a group of applications to a resource. Rights are
 * four 4-bit fields, and a field marked 0x8 takes its value from further up. Lookups climb two
 * trees: one group is tried on the resource and its parents before the next parent group gets its
 * turn, so a nearer group beats a nearer resource. The editing calls build on these lookups and
 * then change one flat rule list, where a bit in the rule id separates own rules from delivered
 * ones. Rule pointers lead into that list and must not be used after an add or remove.
 */
#include <product/common/hips_settings.h>

namespace product::hips {

// Copies value by value into a record the caller owns, so the result stays usable when the list
// holding the source changes later.
void CopyValues(const CHipsRuleItem& from, CHipsRuleItem& to) noexcept {
  to.RuleId = from.RuleId;
  to.Flags = from.Flags;
  to.Kind = from.Kind;
  to.AppGroupId = from.AppGroupId;
  to.ResourceId = from.ResourceId;
  to.Value = from.Value;
  to.AccessRights = from.AccessRights;
}

namespace {

// The field loops here and the factor 0x1111 in SetAccessMode both rely on this count.
constexpr tDWORD kFieldCount = 4;

// Index 0 is the lowest field: Field(0x8031, 1) gives 3 and Field(0x8031, 3) gives 8.
constexpr tDWORD Field(tDWORD rights, tDWORD index) noexcept { return (rights >> (4 * index)) & 0xF; }
// An inherited field may still carry a value in its lower bits, as the results of EffectiveRights
// do.
constexpr bool Inherited(tDWORD field) noexcept { return (field & 0x8) != 0; }

// The root is its own parent, so both ids are compared. The climbs over groups use this to stop.
bool IsGroupRoot(const cApplication& group) noexcept {
  return group.Id == kGroupRootId && group.ParentId == kGroupRootId;
}

// The first rule in force for the group on the resource or one of its parents below the resource
// root.
CHipsRuleItem* RuleOnResourceChain(cHipsSettings& settings, tDWORD groupId, cResource& resource, bool* atResource) {
  *atResource = true;
  // A rule on the resource itself is tried first because only that one can count as explicit;
  // atResource tells the caller which case it got.
  if (CHipsRuleItem* rule = FindActiveRule(settings.Rules, groupId, resource.Id)) return rule;
  *atResource = false;
  AncestorWalk<cResource> up(settings.Resources, resource);
  while (cResource* parent = up.Next()) {
    // Rules on the resource root are not considered here, unlike in MergeChainRules, which has no
    // such stop.
    if (parent == &settings.Resources) break;
    if (CHipsRuleItem* rule = FindActiveRule(settings.Rules, groupId, parent->Id)) return rule;
  }
  return nullptr;
}

// Merges the group's rules on the resource and each of its parents up to the root into rights;
// true once no field is inherited any more.
bool MergeChainRules(cHipsSettings& settings, tDWORD groupId, cResource& resource, tDWORD& rights) {
  AncestorWalk<cResource> up(settings.Resources, resource);
  for (cResource* r = &resource; r != nullptr; r = up.Next()) {
    if (CHipsRuleItem* rule = FindActiveRule(settings.Rules, groupId, r->Id)) {
      // Nearer rules are merged first and keep their own fields. Starting from 0x8888, a rule with
      // 0x8813 gives 0x8813, and a parent's rule with 0x0000 then fills the two fields left,
      // giving 0x0013 and ending the climb.
      rights = MergeRights(rights, rule->AccessRights);
      if ((rights & kAllInherited) == 0) return true;
    }
  }
  return false;
}

// The number of access kinds the lists compare for a resource.
tDWORD AccessKinds(const cResource& resource) noexcept {
  tDWORD kind = resource.Kind();
  // A resource of kind 0 that has children is judged by its first child.
  if (kind == 0 && !resource.Children.IsEmpty()) kind = resource.Children[0].Kind();
  return kind == 4 || kind == 5 || kind == 8 ? 1 : 4;
}

// The shown state of one pair before the top-level rule; false when no rule applies.
bool PairState(cHipsSettings& settings, cApplication& group, cResource& resource, tDWORD* state, bool* inherited) {
  CHipsRuleItem* explicitRule = nullptr;
  CHipsRuleItem fill;
  // The pointer stays null unless the rule sits on exactly this pair, and that is how inherited is
  // decided; for an inherited rule the rights come from fill.
  if (EffectiveHipsRule(settings, &group, &resource, &explicitRule, fill) != 0) return false;
  *inherited = explicitRule == nullptr;
  *state = HipsAccessState((explicitRule != nullptr ? *explicitRule : fill).AccessRights, AccessKinds(resource));
  return true;
}

}  // namespace

// Field by field, a wins unless it is inherited and b is not. If both are inherited, a's field
// stays as it is, so the order of the arguments matters: the nearer rule has to be a.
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

// Only the low two bits of each compared field count, so inherited marks do not change the state.
// Fields that differ give 3. Otherwise 0 gives 1, 1 gives 2, and 2 or 3 gives 0, which is the
// reverse of the mapping in SetAccessMode: 0x3333 is state 0 and 0x1111 is state 2.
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

// The first match in list order wins, and rules not in force are passed over. The result points
// into the list.
CHipsRuleItem* FindActiveRule(RuleList& rules, tDWORD groupId, tDWORD resourceId) noexcept {
  for (CHipsRuleItem& rule : rules) {
    if ((rule.Flags & kRuleInForce) != 0 && rule.AppGroupId == groupId && rule.ResourceId == resourceId)
      return &rule;
  }
  return nullptr;
}

// Unlike FindActiveRule, this also finds rules that are not in force.
CHipsRuleItem* FindRuleById(RuleList& rules, tDWORD ruleId) noexcept {
  for (CHipsRuleItem& rule : rules) {
    if (rule.RuleId == ruleId) return &rule;
  }
  return nullptr;
}

// Gives one more than the highest id at or above kFirstOwnRuleId, or that constant itself when
// there is none. Lower ids are ignored, so delivered rules do not influence the numbering, and
// gaps are not filled.
tDWORD NextRuleId(const RuleList& rules) noexcept {
  tDWORD next = kFirstOwnRuleId;
  for (const CHipsRuleItem& rule : rules) {
    if (rule.RuleId >= next) next = rule.RuleId + 1;
  }
  return next;
}

// Hands out a copy, so the delivered list stays untouched as the reference that ResetRulesOfGroup
// restores from.
tERROR GetDeliveredRule(const RuleList& delivered, tDWORD ruleId, CHipsRuleItem* out) noexcept {
  if (out == nullptr) return quindle::kErrUnexpected;
  for (const CHipsRuleItem& rule : delivered) {
    if (rule.RuleId == ruleId) {
      CopyValues(rule, *out);
      return 0;
    }
  }
  return quindle::kErrUnexpected;
}

bool GroupHasOwnRules(const RuleList& rules, tDWORD groupId) noexcept {
  for (const CHipsRuleItem& rule : rules) {
    if ((rule.Flags & kRuleInForce) == 0 || rule.AppGroupId != groupId) continue;
    // Either sign is enough: an id with the own-rule bit, or a delivered rule that was changed
    // afterwards.
    if ((rule.RuleId & kFirstOwnRuleId) != 0 || (rule.Flags & kRuleChanged) != 0) return true;
  }
  return false;
}

// Returns right after the removal, so the index is not used on the shortened list.
tERROR RemoveRule(RuleList& rules, tDWORD ruleId) {
  for (tDWORD i = 0; i < rules.Count(); ++i) {
    if (rules[i].RuleId == ruleId) {
      rules.Remove(i);
      return 0;
    }
  }
  return quindle::kErrEntryNotFound;
}

// There is at most one update per call: a rule in force for the pair gets new rights and flags but
// keeps its id, kind and value. Otherwise a new rule is added, and only then do kind and value
// matter.
tERROR AddOrUpdateRule(RuleList& rules, tDWORD kind, tDWORD groupId, tDWORD resourceId, tDWORD rights,
                       tDWORD value, bool changed) {
  const tDWORD flags = changed ? (kRuleInForce | kRuleChanged) : kRuleInForce;
  if (CHipsRuleItem* rule = FindActiveRule(rules, groupId, resourceId)) {
    rule->AccessRights = rights;
    rule->Flags = flags;
    return 0;
  }
  // The id is worked out before the add, so the new entry takes no part in the search for the
  // highest id.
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

// The values are passed on by value, so the source may itself be an entry of the list. Its id and
// flags are not taken over; the result is marked as in force only.
tERROR AddOrUpdateRuleFrom(RuleList& rules, const CHipsRuleItem* rule) {
  if (rule == nullptr) return quindle::kErrUnexpected;
  return AddOrUpdateRule(rules, rule->Kind, rule->AppGroupId, rule->ResourceId, rule->AccessRights,
                         rule->Value, false);
}

// Turns what was edited into what is stored, by comparing each field with the current one. Edited
// 0xB over current 0x1 becomes a bare 0x8, since going back to inheritance drops the own value.
// Edited 0xC over current 0x8 becomes 0x4: bit 0x4 was toggled on an inherited field, which makes
// the field an own one. Edited 0x1 over current 0x8 is taken as it is.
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

// Finds the rule that decides for a pair. A rule on the pair itself is returned through
// explicitRule, or copied to fill when the caller passes no pointer for it. Any other rule is
// copied to fill, rewritten to name the pair asked for and marked as inherited. The caller must
// set its explicitRule to null beforehand, because it is not written in the inherited case.
tERROR EffectiveHipsRule(cHipsSettings& settings, cApplication* group, cResource* resource,
                         CHipsRuleItem** explicitRule, CHipsRuleItem& fill) {
  if (group == nullptr || resource == nullptr) return quindle::kErrInvalidArgument;
  if (settings.Rules.IsEmpty()) return quindle::kErrNotFound;
  fill.AccessRights = 0;

  cApplication* current = group;
  AncestorWalk<cApplication> up(settings.Groups, *group);
  for (;;) {
    bool atResource = false;
    if (CHipsRuleItem* rule = RuleOnResourceChain(settings, current->Id, *resource, &atResource)) {
      if (current == group && atResource) {
        if (explicitRule != nullptr) {
          *explicitRule = rule;
        } else {
          CopyValues(*rule, fill);
        }
        return 0;
      }
      CopyValues(*rule, fill);
      fill.AppGroupId = group->Id;
      fill.ResourceId = resource->Id;
      // Marks the copy as inherited. A rule found on group id 0 gets the mark in its lowest field
      // only.
      fill.AccessRights |= current->Id == 0 ? 0x8 : kAllInherited;
      return 0;
    }
    if (IsGroupRoot(*current)) return quindle::kErrUnexpected;
    current = up.Next();
    // The climb ends before the group root, so the root's rules count only when the root itself
    // was asked for.
    if (current == nullptr || IsGroupRoot(*current)) return quindle::kErrUnexpected;
  }
}

// Returns the state from HipsAccessState for a rule on the pair itself, that state plus 5 for an
// inherited one, and 4 when a node or a rule is missing. An inherited state 2 is therefore
// reported as 7.
tDWORD FindHipsRuleItem(cHipsSettings& settings, tDWORD groupId, tDWORD resourceId) {
  cApplication* const group = FindHipsGroupById(settings.Groups, groupId);
  cResource* const resource = FindResourceNodeById(settings.Resources, resourceId);
  tDWORD state = 0;
  bool inherited = false;
  if (group == nullptr || resource == nullptr || !PairState(settings, *group, *resource, &state, &inherited)) return 4;

  // A resource directly under the root shows a summary of what lies below it instead of its own
  // state. One differing state is enough for 3, so the walk can stop there. The inherited offset
  // still comes from the resource's own pair.
  if (resource->ParentId == kResourceRootId) {
    bool first = true;
    state = 0;
    TreeWalk<cResource> walk(*resource);
    bool skip = false;
    while (cResource* below = walk.Next(skip)) {
      skip = below->Description.IsEmpty();
      tDWORD belowState = 4;
      bool belowInherited = false;
      // A resource without a rule takes part as 4, so it makes the summary mixed when others have
      // a state.
      if (!PairState(settings, *group, *below, &belowState, &belowInherited)) belowState = 4;
      if (first) {
        state = belowState;
        first = false;
      } else if (belowState != state) {
        state = 3;
        break;
      }
    }
  }
  return inherited ? state + 5 : state;
}

// Collects field values from outside the pair. All fields start as inherited and are filled by the
// nearest rules, and whatever no rule settles keeps its mark in the result.
tDWORD InheritedRights(cHipsSettings& settings, cApplication* group, cResource* resource) {
  tDWORD rights = kAllInherited;
  if (group == nullptr || resource == nullptr) return rights;
  cApplication* current = group;
  AncestorWalk<cApplication> groups(settings.Groups, *group);
  // The given group inherits from the resource's parents, its parent groups from the resource on.
  cResource* start = ParentOf(settings.Resources, *resource);
  while (current != nullptr) {
    if (start != nullptr && MergeChainRules(settings, current->Id, *start, rights)) return rights;
    if (IsGroupRoot(*current)) break;
    current = groups.Next();
    if (current == nullptr || IsGroupRoot(*current)) break;
    start = resource;
  }
  return rights;
}

// Own fields are returned as they are, inherited ones with the value found further up and the mark
// put back. Own rights 0x8001 over inherited 0x3333 merge to 0x3001 and come back as 0xB001, so a
// caller can see both the value and where it came from. The out record is filled only when the
// pair has its own rule.
tDWORD EffectiveRights(cHipsSettings& settings, cApplication* group, cResource* resource, CHipsRuleItem* out) {
  tDWORD direct = kAllInherited;
  if (group != nullptr && resource != nullptr) {
    if (CHipsRuleItem* rule = FindActiveRule(settings.Rules, group->Id, resource->Id)) {
      if (out != nullptr) CopyValues(*rule, *out);
      if ((rule->AccessRights & kAllInherited) == 0) return rule->AccessRights;
      direct = rule->AccessRights;
    }
  }
  return MergeRights(direct, InheritedRights(settings, group, resource)) | (direct & kAllInherited);
}

// Own rules are removed, while changed delivered rules get their delivered rights back. Returns
// kErrEntryNotFound when nothing needed resetting.
tERROR ResetRulesOfGroup(cHipsSettings& settings, tDWORD groupId, cResource* resource) {
  if (resource == nullptr) return quindle::kErrUnexpected;
  bool reset = false;
  TreeWalk<cResource> walk(*resource);
  while (cResource* below = walk.Next()) {
    tDWORD index = 0;
    while (index < settings.Rules.Count() &&
           (settings.Rules[index].AppGroupId != groupId || settings.Rules[index].ResourceId != below->Id)) {
      ++index;
    }
    if (index == settings.Rules.Count()) continue;
    CHipsRuleItem& rule = settings.Rules[index];
    if ((rule.RuleId & kFirstOwnRuleId) != 0) {
      // The rule reference must not be used after this removal, hence the continue.
      settings.Rules.Remove(index);
      reset = true;
      continue;
    }
    CHipsRuleItem delivered;
    if ((rule.Flags & kRuleChanged) != 0 && GetDeliveredRule(settings.DeliveredRules, rule.RuleId, &delivered) == 0) {
      rule.AccessRights = delivered.AccessRights;
      // Only the rights and the changed mark are reset; whether the rule is in force stays as it
      // is.
      rule.Flags &= ~kRuleChanged;
      reset = true;
    }
  }
  return reset ? 0 : quindle::kErrEntryNotFound;
}

// Succeeds as soon as one group had something to reset, so a group without rules does not turn the
// result into an error.
tERROR ResetRulesOfGroupTree(cHipsSettings& settings, cApplication* group, cResource* resource) {
  if (group == nullptr || resource == nullptr) return quindle::kErrUnexpected;
  bool reset = ResetRulesOfGroup(settings, group->Id, resource) == 0;
  TreeWalk<cApplication> walk(*group);
  while (cApplication* below = walk.Next()) {
    if (ResetRulesOfGroup(settings, below->Id, resource) == 0) reset = true;
  }
  return reset ? 0 : quindle::kErrEntryNotFound;
}

tERROR SetAccessMode(cHipsSettings& settings, tDWORD groupId, tDWORD resourceId, tDWORD mode) {
  cResource* const resource = FindResourceNodeById(settings.Resources, resourceId);
  cApplication* const group = FindHipsGroupById(settings.Groups, groupId);
  // Lookups prefer the nearest rule, so rules left further down would win over the mode set here.
  // The result is not needed: having nothing to reset is normal, and missing nodes are caught
  // inside the call.
  ResetRulesOfGroupTree(settings, group, resource);

  tDWORD value = 0;
  switch (mode) {
    case 0: value = 3; break;
    case 1: value = 0; break;
    case 2: value = 1; break;
    case 10: break;
    default: return quindle::kErrUnexpected;
  }
  // Puts the same value into all four fields: 3 becomes 0x3333.
  const tDWORD rights = value * 0x1111;
  if (group == nullptr || resource == nullptr) return 0;
  // Mode 10 drops the explicit rule in favour of inheritance. For a top-level group on a top-level
  // resource there is nothing to inherit from, because the lookup leaves out both roots.
  if (mode == 10 && resource->ParentId == kResourceRootId && group->ParentId == kGroupRootId)
    return quindle::kErrUnexpected;

  CHipsRuleItem* explicitRule = nullptr;
  CHipsRuleItem fill;
  if (EffectiveHipsRule(settings, group, resource, &explicitRule, fill) != 0) return 0;
  if (explicitRule != nullptr) {
    if (mode == 10) {
      RemoveRule(settings.Rules, explicitRule->RuleId);
      return 0;
    }
    explicitRule->Flags |= kRuleChanged;
    explicitRule->AccessRights = rights;
    return 0;
  }
  if (mode == 10) return 0;
  // The new rule takes its kind from the inherited one, which the lookup left in fill.
  return AddOrUpdateRule(settings.Rules, fill.Kind, groupId, resourceId, rights, 0, false);
}

// Same lookup by ids; an id that is not in its tree gives kErrNotFound.
tERROR LookupGroupResourceRule(cHipsSettings& settings, tDWORD groupId, tDWORD resourceId,
                               CHipsRuleItem** explicitRule, CHipsRuleItem& fill) {
  cApplication* const group = FindHipsGroupById(settings.Groups, groupId);
  cResource* const resource = FindResourceNodeById(settings.Resources, resourceId);
  if (group == nullptr || resource == nullptr) return quindle::kErrNotFound;
  return EffectiveHipsRule(settings, group, resource, explicitRule, fill);
}

tERROR SetGroupResourceRuleEx(cHipsSettings& settings, const CHipsRuleItem& edited) {
  // The edited record may be one of the rules, which removing or adding moves.
  const CHipsRuleItem values(edited);
  CHipsRuleItem* explicitRule = nullptr;
  CHipsRuleItem working;
  tDWORD current = 0;
  // A rule of kind 4 with an id is found by that id, even when not in force. Everything else goes
  // through the pair, where the current rights may be inherited ones.
  if (values.Kind == 4 && values.RuleId != 0) {
    explicitRule = FindRuleById(settings.Rules, values.RuleId);
    if (explicitRule != nullptr) current = explicitRule->AccessRights;
  } else {
    const tERROR found =
        LookupGroupResourceRule(settings, values.AppGroupId, values.ResourceId, &explicitRule, working);
    if (found != 0) return found;
    current = (explicitRule != nullptr ? *explicitRule : working).AccessRights;
  }

  const tDWORD rights = EditedRights(values.AccessRights, current);
  if (explicitRule != nullptr) {
    // Done before the rights are compared, so switching a rule on or off is kept even when its
    // rights stay the same.
    explicitRule->Flags = (explicitRule->Flags & ~kRuleInForce) | kRuleChanged | (values.Flags & kRuleInForce);
  }
  if (rights == current) return 0;
  if (explicitRule != nullptr) {
    explicitRule->AccessRights = rights;
    // A rule whose fields are all inherited says nothing of its own, so it is removed rather than
    // stored.
    return AllFieldsInherited(rights) ? RemoveRule(settings.Rules, explicitRule->RuleId) : 0;
  }
  working.AccessRights = rights;
  if (AllFieldsInherited(rights)) return 0;
  return AddOrUpdateRule(settings.Rules, values.Kind, values.AppGroupId, values.ResourceId, rights, 0,
                         (values.Flags & kRuleChanged) != 0);
}

// Tests the start node first, then those below it. Names must match exactly, including case. With
// groupsOnly, leaves cannot match. An empty name would match an unnamed node, which is why
// FindTreeNodeByNameEx turns empty names away.
cResource* FindTreeNodeByNameUnchecked(cResource& node, std::u16string_view name, bool groupsOnly) {
  const auto matches = [&](const cResource& candidate) {
    return !(groupsOnly && candidate.IsLeaf()) &&
           std::u16string_view(candidate.Name.Text(), candidate.Name.Length()) == name;
  };
  if (matches(node)) return &node;
  ResourceTreeIterator walk(node);
  while (cResource* below = walk.Next()) {
    if (matches(*below)) return below;
  }
  return nullptr;
}

cResource* FindTreeNodeByNameEx(cResource& node, const char16_t* name, bool groupsOnly) {
  if (name == nullptr || *name == u'\0') return nullptr;
  return FindTreeNodeByNameUnchecked(node, name, groupsOnly);
}

tERROR MergeResourceIntoGroup(cResource& root, const cResource& record) {
  // The root record is its own parent. It updates the root in place and leaves the children alone.
  if (record.Id == kResourceRootId && record.ParentId == kResourceRootId) {
    root.Id = kResourceRootId;
    root.ParentId = kResourceRootId;
    root.Name = record.Name;
    root.KindFlags = record.KindFlags;
    return 0;
  }
  cResource* const parent = FindResourceNodeById(root, record.ParentId);
  // The parent has to be in the tree already, so records must arrive with parents before their
  // children.
  if (parent == nullptr) return quindle::kErrEntryNotFound;
  // A record from this tree may hold the parent: copy it whole before the parent's children change.
  const cResource copy(record);
  if (parent->Children.AddCopy(copy) == nullptr) return quindle::kErrOutOfMemory;
  parent->RelinkChildren();
  // The parent takes on the low six kind bits of its new child. The root is left out, and
  // ancestors above the parent are not updated.
  if (parent != &root) parent->KindFlags |= copy.KindFlags & 0x3F;
  return 0;
}

}  // namespace product::hips
