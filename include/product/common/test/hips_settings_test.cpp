// HIPS rights arithmetic and rule-list editing: merging, the shown access state, edited fields,
// rule ids, delivered rules and the add-or-update path.
#include <product/common/hips_settings.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace product::test {
namespace {

using namespace product::hips;

// One rule as a table row, with its values in the order {id, flags, group, resource, rights} that
// Fill copies them.
struct RuleSpec {
  tDWORD id;
  tDWORD flags;
  tDWORD group;
  tDWORD resource;
  tDWORD rights;
};

class HipsSettingsTest : public SettingsCatalogueFixture {
 protected:
  // Fields a spec lacks, such as Kind and Value, stay as Add left them. A failed ASSERT_NE returns
  // from this helper alone, so the calling test would go on with a shorter list.
  static void Fill(RuleList& rules, std::initializer_list<RuleSpec> specs) {
    for (const RuleSpec& spec : specs) {
      CHipsRuleItem* rule = rules.Add();
      ASSERT_NE(rule, nullptr);
      rule->RuleId = spec.id;
      rule->Flags = spec.flags;
      rule->AppGroupId = spec.group;
      rule->ResourceId = spec.resource;
      rule->AccessRights = spec.rights;
    }
  }
};

TEST_F(HipsSettingsTest, RuleDefaultsAndRoundTrip) {
  const CHipsRuleItem fresh;
  EXPECT_EQ(fresh.Flags, kRuleInForce);
  EXPECT_EQ(fresh.RuleId, 0u);
  EXPECT_EQ(fresh.AccessRights, 0u);

  CHipsRuleItem source;
  source.RuleId = 7;
  source.AccessRights = 0x1234;
  CHipsRuleItem target;
  EXPECT_EQ(target.Assign(&source, true, false), quindle::kOk);
  EXPECT_TRUE(Equal(target, source));
}

TEST_F(HipsSettingsTest, RightsArithmetic) {
  struct Case {
    tDWORD a, b, merged;
  };
  // Rights are four fields of four bits; a field of a with bit 3 set takes b's value. 0x8808 over
  // 0x1234 keeps just the 0 and gives 0x1204. Where b has bit 3 too, the result is a plain 8, so
  // 0x9A12 comes through as 0x8812.
  for (const Case& c : {Case{0x8808, 0x1234, 0x1204}, Case{0x8888, 0x8888, 0x8888}, Case{0x0000, 0x1111, 0x0000},
                        Case{0x8888, 0x9A12, 0x8812}}) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(MergeRights(c.a, c.b), c.merged);
  }

  struct State {
    tDWORD rights, kinds, state;
  };
  // kinds is how many fields count, from the lowest up: 0x1230 with one kind sees just the 0.
  // Uniform 0 gives state 1, uniform 1 gives 2, uniform 2 or 3 gives 0, mixed fields give 3. Bit 3
  // is ignored, so 0xB333 reads as all 3.
  for (const State& s : {State{0x0000, 4, 1}, State{0x1111, 4, 2}, State{0x2222, 4, 0}, State{0xB333, 4, 0},
                         State{0x1110, 4, 3}, State{0x1230, 1, 1}, State{0x0001, 4, 3}}) {
    SCOPED_TRACE(s.rights);
    EXPECT_EQ(HipsAccessState(s.rights, s.kinds), s.state);
  }

  EXPECT_TRUE(AllFieldsInherited(0x8888));
  // Bit 3 alone decides, whatever the lower bits hold.
  EXPECT_TRUE(AllFieldsInherited(0xFFFF));
  EXPECT_FALSE(AllFieldsInherited(0x8880));
}

TEST_F(HipsSettingsTest, EditedRightsPerField) {
  struct Case {
    tDWORD edited, current, rights;
  };
  for (const Case& c : {
           Case{0x1234, 0x1234, 0x1234},  // unchanged
           Case{0x0008, 0x0001, 0x0008},  // back to inherited keeps only the bit
           Case{0x000D, 0x0009, 0x0005},  // an inherited value flipped in bit 2 is decided
           Case{0x0002, 0x0001, 0x0002},  // a decided value changed
       }) {
    SCOPED_TRACE(c.edited);
    EXPECT_EQ(EditedRights(c.edited, c.current), c.rights);
  }
}

TEST_F(HipsSettingsTest, LookupsSkipRulesNotInForce) {
  RuleList rules;
  // Rules 1 and 2 share group and resource, and the one not in force stands first, so a lookup
  // that ignored the flag would return rule 1.
  Fill(rules, {{1, 0, 5, 9, 0x1111}, {2, kRuleInForce, 5, 9, 0x2222}, {3, kRuleInForce, 6, 9, 0x3333}});
  CHipsRuleItem* found = FindActiveRule(rules, 5, 9);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->RuleId, 2u);
  EXPECT_EQ(FindActiveRule(rules, 5, 10), nullptr);
  // The lookup by id does not look at the flag.
  ASSERT_NE(FindRuleById(rules, 1), nullptr);
  EXPECT_EQ(FindRuleById(rules, 1)->AccessRights, 0x1111u);
  EXPECT_EQ(FindRuleById(rules, 4), nullptr);

  RuleList inactive;
  Fill(inactive, {{1, 0, 5, 9, 0}});
  EXPECT_EQ(FindActiveRule(inactive, 5, 9), nullptr);
}

TEST_F(HipsSettingsTest, NewRuleIds) {
  struct Case {
    std::initializer_list<tDWORD> ids;
    tDWORD next;
  };
  // The next id is one past the highest in the own range, not past the last added: 0x40000005
  // before 0x40000002 gives 0x40000006. Ids up to 0x3FFFFFFF do not count.
  for (const Case& c : {Case{{}, kFirstOwnRuleId}, Case{{3, 0x3FFFFFFF}, kFirstOwnRuleId},
                        Case{{0x40000000, 2}, 0x40000001}, Case{{0x40000005, 0x40000002}, 0x40000006}}) {
    RuleList rules;
    for (const tDWORD id : c.ids) Fill(rules, {{id, kRuleInForce, 1, 1, 0}});
    EXPECT_EQ(NextRuleId(rules), c.next);
  }
}

TEST_F(HipsSettingsTest, AddOrUpdateAndRemove) {
  RuleList rules;
  Fill(rules, {{5, kRuleInForce, 7, 20, 0x1111}});

  // Group 7 and resource 20 match rule 5, so it is updated in place; the final true adds
  // kRuleChanged.
  EXPECT_EQ(AddOrUpdateRule(rules, 2, 7, 20, 0x2222, 0, true), 0);
  ASSERT_EQ(rules.Count(), 1u);
  EXPECT_EQ(rules[0].AccessRights, 0x2222u);
  EXPECT_EQ(rules[0].Flags, kRuleInForce | kRuleChanged);

  // No rule has this group and resource, so one is appended with a new own id.
  EXPECT_EQ(AddOrUpdateRule(rules, 3, 8, 21, 0x0000, 4, false), 0);
  ASSERT_EQ(rules.Count(), 2u);
  const CHipsRuleItem& added = rules[1];
  EXPECT_EQ(added.RuleId, kFirstOwnRuleId);
  EXPECT_EQ(added.Flags, kRuleInForce);
  EXPECT_EQ(added.Kind, 3u);
  EXPECT_EQ(added.AppGroupId, 8u);
  EXPECT_EQ(added.ResourceId, 21u);
  EXPECT_EQ(added.Value, 4u);

  EXPECT_EQ(AddOrUpdateRuleFrom(rules, nullptr), quindle::kErrUnexpected);
  // Passing the list's own element finds that same rule and clears kRuleChanged.
  EXPECT_EQ(AddOrUpdateRuleFrom(rules, &rules[0]), 0);
  EXPECT_EQ(rules[0].Flags, kRuleInForce);

  EXPECT_EQ(RemoveRule(rules, 5), 0);
  ASSERT_EQ(rules.Count(), 1u);
  EXPECT_EQ(rules[0].RuleId, kFirstOwnRuleId);
  EXPECT_EQ(RemoveRule(rules, 5), quindle::kErrEntryNotFound);
}

TEST_F(HipsSettingsTest, DeliveredRulesAndOwnRules) {
  RuleList delivered;
  Fill(delivered, {{9, kRuleInForce, 3, 4, 0x0123}});
  CHipsRuleItem out;
  // A null output and an unknown id give the same error.
  EXPECT_EQ(GetDeliveredRule(delivered, 9, nullptr), quindle::kErrUnexpected);
  EXPECT_EQ(GetDeliveredRule(delivered, 8, &out), quindle::kErrUnexpected);
  EXPECT_EQ(GetDeliveredRule(delivered, 9, &out), 0);
  EXPECT_EQ(out.AccessRights, 0x0123u);
  EXPECT_EQ(out.AppGroupId, 3u);

  struct Case {
    RuleSpec rule;
    bool own;
  };
  // A rule counts as own if it is in force, belongs to the group asked for, and either carries
  // kRuleChanged or has an id in the own range.
  for (const Case& c : {Case{{9, kRuleInForce, 3, 4, 0}, false}, Case{{9, kRuleInForce | kRuleChanged, 3, 4, 0}, true},
                        Case{{0x40000000, kRuleInForce, 3, 4, 0}, true}, Case{{0x40000000, 0, 3, 4, 0}, false},
                        Case{{0x40000000, kRuleInForce, 2, 4, 0}, false}}) {
    SCOPED_TRACE(c.rule.id);
    RuleList rules;
    Fill(rules, {c.rule});
    EXPECT_EQ(GroupHasOwnRules(rules, 3), c.own);
  }
}

}  // namespace
}  // namespace product::test
