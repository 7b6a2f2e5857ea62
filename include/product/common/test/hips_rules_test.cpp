// Effective HIPS rules over the resource and group trees: inheritance through parents, the state
// the rule lists show, inherited rights, resets and access modes.
#include <product/common/hips_settings.h>

#include "root_fixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace product::test {
namespace {

using namespace product::hips;

constexpr tDWORD kTop = 10;     // top-level resource group
constexpr tDWORD kLeaf = 11;    // below kTop
constexpr tDWORD kLone = 12;    // top-level, nothing below
constexpr tDWORD kGroup = 0x10;  // top-level group
constexpr tDWORD kChild = 0x20;  // below kGroup

// The tables below fill this by position, so the order of the fields matters. The rights hold four
// fields of one hex digit each, where bit 8 says that the field is inherited. In the flags, bit 1
// puts the rule in force and bit 2 marks it as changed.
struct RuleSpec {
  tDWORD id, flags, group, resource, rights;
};

// resources: root(1) -> (top -> leaf, lone); groups: root -> group -> child
class HipsRulesTest : public SettingsCatalogueFixture {
 protected:
  void SetUp() override {
    SettingsCatalogueFixture::SetUp();
    settings_.Resources.Id = kResourceRootId;
    settings_.Resources.ParentId = kResourceRootId;
    // The pointer is used for the leaf before the root gets its next child, since a growing
    // children list may move the nodes in it.
    cResource* top = Resource(settings_.Resources, kTop, 0);
    Resource(*top, kLeaf, 2);
    Resource(settings_.Resources, kLone, 2);
    settings_.Groups.Id = kGroupRootId;
    settings_.Groups.ParentId = kGroupRootId;
    cApplication* group = Group(settings_.Groups, kGroup);
    Group(*group, kChild);
  }

  // Sets the parent's id but not the Parent link, so the parent needs its own id before a child is
  // added. The returned pointer holds until the parent's list grows again.
  static cResource* Resource(cResource& parent, tDWORD id, tDWORD kind) {
    cResource* made = parent.Children.Add();
    made->Id = id;
    made->ParentId = parent.Id;
    made->KindFlags = kind;
    return made;
  }
  static cApplication* Group(cApplication& parent, tDWORD id) {
    cApplication* made = parent.Children.Add();
    made->Id = id;
    made->ParentId = parent.Id;
    return made;
  }
  // Appends to the list, so a test that goes through several cases clears the rules before each of
  // them.
  void Rules(std::initializer_list<RuleSpec> specs) {
    for (const RuleSpec& spec : specs) {
      CHipsRuleItem* rule = settings_.Rules.Add();
      rule->RuleId = spec.id;
      rule->Flags = spec.flags;
      rule->AppGroupId = spec.group;
      rule->ResourceId = spec.resource;
      rule->AccessRights = spec.rights;
    }
  }
  // R and G search the tree on each call, which gives the node's present place even after a list
  // has grown and moved it.
  cResource* R(tDWORD id) { return FindResourceNodeById(settings_.Resources, id); }
  cApplication* G(tDWORD id) { return FindHipsGroupById(settings_.Groups, id); }

  void TearDown() override {
    // Destroys the settings before the base fixture is torn down; settings_ refers to nothing from
    // then on.
    held_.reset();
    SettingsCatalogueFixture::TearDown();
  }

  // The order of these two members matters: settings_ is bound by calling emplace on held_, which
  // has to exist by then.
  std::optional<cHipsSettings> held_;
  cHipsSettings& settings_ = held_.emplace();
};

TEST_F(HipsRulesTest, EffectiveRuleThroughParents) {
  struct Case {
    const char* what;
    RuleSpec rule;
    tDWORD group, resource;
    tERROR result;
    tDWORD rights;
  };
  // A rule found through a parent comes back with bit 8 set in each field: 0x1234 becomes 0x9ABC
  // and 0x0101 becomes 0x8989. A rule that is not in force does not count, and neither does one on
  // the group root when a group below it is asked for.
  for (const Case& c : {
           Case{"not in force", {1, 0, kGroup, kLeaf, 0x1234}, kGroup, kLeaf, quindle::kErrUnexpected, 0},
           Case{"own rule", {1, 1, kGroup, kLeaf, 0x1234}, kGroup, kLeaf, 0, 0x1234},
           Case{"parent resource", {1, 1, kGroup, kTop, 0x1234}, kGroup, kLeaf, 0, 0x9ABC},
           Case{"parent group", {1, 1, kGroup, kLeaf, 0x0101}, kChild, kLeaf, 0, 0x8989},
           Case{"group root only", {1, 1, kGroupRootId, kLeaf, 0x1111}, kGroup, kLeaf, quindle::kErrUnexpected, 0},
       }) {
    SCOPED_TRACE(c.what);
    settings_.Rules.Clear();
    Rules({c.rule});
    CHipsRuleItem fill;
    EXPECT_EQ(EffectiveHipsRule(settings_, G(c.group), R(c.resource), nullptr, fill), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(fill.AccessRights, c.rights);
    // The record carries the ids that were asked for, not those of the parent whose rule supplied
    // the rights.
    EXPECT_EQ(fill.AppGroupId, c.group);
    EXPECT_EQ(fill.ResourceId, c.resource);
  }

  CHipsRuleItem fill;
  EXPECT_EQ(EffectiveHipsRule(settings_, G(kGroup), nullptr, nullptr, fill), quindle::kErrInvalidArgument);
  settings_.Rules.Clear();
  // An empty list gives kErrNotFound, while a list with rules of which none applies gives
  // kErrUnexpected.
  EXPECT_EQ(EffectiveHipsRule(settings_, G(kGroup), R(kLeaf), nullptr, fill), quindle::kErrNotFound);

  Rules({{7, 1, kGroup, kLeaf, 0x1234}});
  CHipsRuleItem* explicitRule = nullptr;
  EXPECT_EQ(EffectiveHipsRule(settings_, G(kGroup), R(kLeaf), &explicitRule, fill), 0);
  // The pointer leads into the settings' own list, not to a copy, so it holds no longer than the
  // list stays as it is.
  EXPECT_EQ(explicitRule, &settings_.Rules[0]);
}

TEST_F(HipsRulesTest, CyclicParentIdsEndTheWalk) {
  // Both groups are children of the root, but their parent ids name each other, so a walk by ids
  // would go round without end if it did not notice the repetition.
  Group(settings_.Groups, 0x30)->ParentId = 0x31;
  Group(settings_.Groups, 0x31)->ParentId = 0x30;
  // Looked up after both groups were added, because the second one may have moved the first.
  cApplication* a = G(0x30);
  // The rule belongs to neither group; it is there so that the list is not empty, which would end
  // the call before the walk.
  Rules({{1, 1, 0x99, kLeaf, 0}});
  CHipsRuleItem fill;
  EXPECT_EQ(EffectiveHipsRule(settings_, a, R(kLeaf), nullptr, fill), quindle::kErrUnexpected);
  EXPECT_EQ(InheritedRights(settings_, a, R(kLeaf)), kAllInherited);

  // Links left unset, ids pointing at each other: the walk up stops at the node met before.
  cResource loop;
  loop.Id = 50;
  loop.ParentId = 51;
  cResource* other = loop.Children.Add();
  other->Id = 51;
  other->ParentId = 50;
  AncestorWalk<cResource> up(*other, loop);
  // The limit of ten steps lets a walk that does not stop fail the test instead of hanging it.
  int steps = 0;
  while (up.Next() != nullptr && steps < 10) ++steps;
  EXPECT_LT(steps, 10);
}

TEST_F(HipsRulesTest, ShownState) {
  struct Case {
    const char* what;
    std::initializer_list<RuleSpec> rules;
    tDWORD leafKind;
    tDWORD group, resource, state;
  };
  // States 0, 1 and 2 stand for one common setting, 3 for fields that differ, and 4 for an unknown
  // group or resource; an inherited state is 5 higher, so 2 becomes 7. Where the kind compares one
  // field, the last digits 0, 1 and 2 give states 1, 2 and 0. A top-level resource with nothing
  // below it gives 0 even for 0x1111, and one with a leaf takes the leaf's state.
  for (const Case& c : {
           Case{"one kind compares one nibble", {{1, 1, kGroup, kLeaf, 0x1230}}, 4, kGroup, kLeaf, 1},
           Case{"kind 5 compares one nibble", {{1, 1, kGroup, kLeaf, 0x1231}}, 5, kGroup, kLeaf, 2},
           Case{"kind 8 compares one nibble", {{1, 1, kGroup, kLeaf, 0x1232}}, 8, kGroup, kLeaf, 0},
           Case{"flags above the kind left out", {{1, 1, kGroup, kLeaf, 0x1230}}, 0x24, kGroup, kLeaf, 1},
           Case{"four kinds compare all", {{1, 1, kGroup, kLeaf, 0x1230}}, 2, kGroup, kLeaf, 3},
           Case{"inherited adds 5", {{1, 1, kGroup, kLeaf, 0x1111}}, 2, kChild, kLeaf, 7},
           Case{"unknown group", {{1, 1, kGroup, kLeaf, 0}}, 2, 0x77, kLeaf, 4},
           Case{"unknown resource", {{1, 1, kGroup, kLeaf, 0}}, 2, kGroup, 77, 4},
           Case{"top-level, nothing below", {{1, 1, kGroup, kLone, 0x1111}}, 2, kGroup, kLone, 0},
           Case{"top-level, nothing below, inherited", {{1, 1, kGroup, kLone, 0x1111}}, 2, kChild, kLone, 5},
           Case{"top-level takes the state below", {{1, 1, kGroup, kTop, 0}, {2, 1, kGroup, kLeaf, 0x1111}}, 2,
                kGroup, kTop, 2},
       }) {
    SCOPED_TRACE(c.what);
    settings_.Rules.Clear();
    Rules(c.rules);
    // Set anew for each case, since the kind decides how many fields are compared and would
    // otherwise carry over from the case before.
    R(kLeaf)->KindFlags = c.leafKind;
    // The call returns the number of the state, not a rule item.
    EXPECT_EQ(FindHipsRuleItem(settings_, c.group, c.resource), c.state);
  }
}

TEST_F(HipsRulesTest, InheritedAndEffectiveRights) {
  Rules({{1, 1, kGroup, kTop, 0x1111}, {2, 1, kGroup, kLeaf, 0x8800}});
  // The leaf's own rule is left out here, so the rights are those of the rule on its parent
  // resource.
  EXPECT_EQ(InheritedRights(settings_, G(kGroup), R(kLeaf)), 0x1111u);
  CHipsRuleItem out;
  // The leaf's rule 0x8800 inherits its two upper fields and decides the lower two itself. The
  // inherited ones take 1 from the parent's rule and keep bit 8, which makes 9 each, so the result
  // is 0x9900.
  EXPECT_EQ(EffectiveRights(settings_, G(kGroup), R(kLeaf), &out), 0x9900u);
  // The record handed out is that of the leaf's own rule, although part of its rights come from
  // rule 1.
  EXPECT_EQ(out.RuleId, 2u);
  // The child group has no rule: every field is inherited, from its parent group's two rules.
  EXPECT_EQ(EffectiveRights(settings_, G(kChild), R(kLeaf), nullptr), 0x9988u);
  // Without a group there is nothing to inherit from, and the answer is the value with nothing
  // decided, as for the cyclic groups above.
  EXPECT_EQ(InheritedRights(settings_, nullptr, R(kLeaf)), kAllInherited);
}

TEST_F(HipsRulesTest, ResetAndAccessModes) {
  // The first two rules have ids from 0x40000000 on and no delivered counterpart, so a reset
  // removes them. Rule 5 has one in the delivered list and is restored from it instead.
  Rules({{0x40000000, 1, kGroup, kTop, 0x1111},
         {0x40000001, 1, kGroup, kLeaf, 0x2222},
         {5, 3, kChild, kLeaf, 0x3333}});
  Rules({});
  CHipsRuleItem* delivered = settings_.DeliveredRules.Add();
  delivered->RuleId = 5;
  delivered->AccessRights = 0x0101;

  // Takes away the group's rule on the leaf below the given resource. The rule on the resource
  // itself and the child group's rule remain, hence the count of 2.
  EXPECT_EQ(ResetRulesOfGroup(settings_, kGroup, R(kTop)), 0);
  ASSERT_EQ(settings_.Rules.Count(), 2u);
  EXPECT_EQ(settings_.Rules[0].ResourceId, kTop);  // the given resource's rule stays
  // Nothing is left to reset the second time, which is reported as an error and not as success.
  EXPECT_EQ(ResetRulesOfGroup(settings_, kGroup, R(kTop)), quindle::kErrEntryNotFound);
  EXPECT_EQ(ResetRulesOfGroup(settings_, kGroup, nullptr), quindle::kErrUnexpected);

  // This variant reaches the child group too: rule 5 goes from 0x3333 back to the delivered
  // 0x0101, and its flags from 3 to 1, as it no longer counts as changed.
  EXPECT_EQ(ResetRulesOfGroupTree(settings_, G(kGroup), R(kTop)), 0);
  EXPECT_EQ(settings_.Rules[1].AccessRights, 0x0101u);
  EXPECT_EQ(settings_.Rules[1].Flags, 1u);

  EXPECT_EQ(SetAccessMode(settings_, kGroup, kTop, 10), quindle::kErrUnexpected);
  EXPECT_EQ(SetAccessMode(settings_, kGroup, kTop, 3), quindle::kErrUnexpected);

  EXPECT_EQ(SetAccessMode(settings_, kGroup, kLeaf, 2), 0);
  const CHipsRuleItem* added = FindActiveRule(settings_.Rules, kGroup, kLeaf);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->AccessRights, 0x1111u);
  // The highest id left in the list is 0x40000000, so the new rule gets the next one, which the
  // removed rule had before.
  EXPECT_EQ(added->RuleId, 0x40000001u);

  // Mode 0 writes 3 into the four fields, as mode 2 above wrote 1. The existing rule is changed in
  // place and gets its changed mark back, so its flags are 3 again.
  EXPECT_EQ(SetAccessMode(settings_, kChild, kLeaf, 0), 0);
  EXPECT_EQ(FindActiveRule(settings_.Rules, kChild, kLeaf)->AccessRights, 0x3333u);
  EXPECT_EQ(FindActiveRule(settings_.Rules, kChild, kLeaf)->Flags, 3u);
  // Mode 10 gives up the group's own setting: no active rule for the pair is left, and the rights
  // come from the parents again.
  EXPECT_EQ(SetAccessMode(settings_, kChild, kLeaf, 10), 0);
  EXPECT_EQ(FindActiveRule(settings_.Rules, kChild, kLeaf), nullptr);
  // An unknown group is accepted without an error, unlike in LookupGroupResourceRule, which
  // answers kErrNotFound.
  EXPECT_EQ(SetAccessMode(settings_, 0x77, kLeaf, 1), 0);
}

TEST_F(HipsRulesTest, AccessModeRefusedAfterTheReset) {
  Rules({{0x40000005, 1, kGroup, kLeaf, 0x2222}, {0x40000006, 1, kChild, kLeaf, 0x2222}});
  // An error does not mean that nothing happened: the rules below the resource are reset before
  // the mode is refused, so a caller cannot count on the old rules after a failure.
  EXPECT_EQ(SetAccessMode(settings_, kGroup, kTop, 3), quindle::kErrUnexpected);
  EXPECT_TRUE(settings_.Rules.IsEmpty()) << "the group's and its child's own rules below were reset first";
}

TEST_F(HipsRulesTest, LookupByIds) {
  Rules({{7, 1, kGroup, kLeaf, 0x1234}});
  CHipsRuleItem* explicitRule = nullptr;
  CHipsRuleItem fill;
  EXPECT_EQ(LookupGroupResourceRule(settings_, 0x77, kLeaf, &explicitRule, fill), quindle::kErrNotFound);
  EXPECT_EQ(LookupGroupResourceRule(settings_, kGroup, 77, &explicitRule, fill), quindle::kErrNotFound);
  EXPECT_EQ(LookupGroupResourceRule(settings_, kGroup, kLeaf, &explicitRule, fill), 0);
  EXPECT_EQ(explicitRule, &settings_.Rules[0]);
  // The child group has no rule of its own and gets the parent group's, with bit 8 added to each
  // field: 0x1234 becomes 0x9ABC.
  EXPECT_EQ(LookupGroupResourceRule(settings_, kChild, kLeaf, &explicitRule, fill), 0);
  EXPECT_EQ(fill.AccessRights, 0x9ABCu);
  // The pointer to the explicit rule may be null. The list has a rule, but none for this resource
  // or its parents, hence kErrUnexpected and not kErrNotFound.
  EXPECT_EQ(LookupGroupResourceRule(settings_, kGroup, kLone, nullptr, fill), quindle::kErrUnexpected);
}

TEST_F(HipsRulesTest, EditedRuleApplied) {
  struct Rule {
    tDWORD id, flags, rights;
  };
  struct Case {
    const char* what;
    std::initializer_list<RuleSpec> rules;
    RuleSpec edited;
    tDWORD kind;
    tERROR result;
    std::initializer_list<Rule> after;  // the rules of (kGroup, kLeaf) or by id, in list order
  };
  // Gives the leaf something to inherit: 1 in each field. It is the first rule of the cases that
  // use it and has to come through the edit unchanged.
  constexpr RuleSpec kParent{1, 1, kGroup, kTop, 0x1111};
  // Edited rights replace the old ones, but a field that goes back to inherited drops its value:
  // 0x9123 over 0x0123 is stored as 0x8123. With no field decided, the rule is removed or not
  // added at all. In a new rule the inherited fields keep their values, so 0x9992 is stored whole.
  // The changed mark adds 2 to the flags, so an edited record with flags 0 leaves 2.
  for (const Case& c : {
           Case{"every field back to inherited removes the rule",
                {kParent, {2, 1, kGroup, kLeaf, 0x0123}},
                {0, 1, kGroup, kLeaf, 0x8888},
                0,
                0,
                {}},
           Case{"one field back to inherited keeps only its bit",
                {kParent, {2, 1, kGroup, kLeaf, 0x0123}},
                {0, 1, kGroup, kLeaf, 0x9123},
                0,
                0,
                {{2, 3, 0x8123}}},
           Case{"unchanged rights still mark the rule changed",
                {kParent, {2, 1, kGroup, kLeaf, 0x0123}},
                {0, 1, kGroup, kLeaf, 0x0123},
                0,
                0,
                {{2, 3, 0x0123}}},
           Case{"the edited record decides whether the rule is in force",
                {kParent, {2, 1, kGroup, kLeaf, 0x0123}},
                {0, 0, kGroup, kLeaf, 0x0122},
                0,
                0,
                {{2, 2, 0x0122}}},
           Case{"a decided field over inherited ones adds a rule",
                {kParent},
                {0, 3, kGroup, kLeaf, 0x9992},
                0,
                0,
                {{0x40000000, 3, 0x9992}}},
           Case{"inherited fields only add nothing", {kParent}, {0, 1, kGroup, kLeaf, 0x8888}, 0, 0, {}},
           Case{"kind 4 finds the rule by its id",
                {kParent, {7, 1, kGroup, kLeaf, 0x0000}},
                {7, 1, 0x77, 0x77, 0x1111},
                4,
                0,
                {{7, 3, 0x1111}}},
           Case{"unknown group", {kParent}, {0, 1, 0x77, kLeaf, 0x1111}, 0, quindle::kErrNotFound, {}},
           Case{"no rule applies",
                {{1, 1, kChild, kTop, 0x1111}},
                {0, 1, kGroup, kLeaf, 0x1111},
                0,
                quindle::kErrUnexpected,
                {}},
       }) {
    SCOPED_TRACE(c.what);
    settings_.Rules.Clear();
    Rules(c.rules);
    CHipsRuleItem edited;
    edited.RuleId = c.edited.id;
    edited.Flags = c.edited.flags;
    edited.Kind = c.kind;
    edited.AppGroupId = c.edited.group;
    edited.ResourceId = c.edited.resource;
    edited.AccessRights = c.edited.rights;
    EXPECT_EQ(SetGroupResourceRuleEx(settings_, edited), c.result);

    // Collects the rules the edit can touch. Id 7 is accepted by itself because the kind 4 case
    // names a group and resource that do not exist and finds its rule by id.
    std::vector<Rule> after;
    for (const CHipsRuleItem& rule : settings_.Rules) {
      if (rule.RuleId == 7 || (rule.AppGroupId == kGroup && rule.ResourceId == kLeaf))
        after.push_back({rule.RuleId, rule.Flags, rule.AccessRights});
    }
    ASSERT_EQ(after.size(), c.after.size());
    std::size_t i = 0;
    for (const Rule& want : c.after) {
      EXPECT_EQ(after[i].id, want.id);
      EXPECT_EQ(after[i].flags, want.flags);
      EXPECT_EQ(after[i].rights, want.rights);
      ++i;
    }
    ASSERT_FALSE(settings_.Rules.IsEmpty());
    // The first rule has id 1 in each case and is not the one edited, so it has to keep its place
    // even where another rule is removed.
    EXPECT_EQ(settings_.Rules[0].RuleId, 1u) << "other rules stay";
  }
}

TEST_F(HipsRulesTest, NodeByName) {
  settings_.Resources.Name = u"";
  R(kTop)->Name = u"Files";
  R(kLeaf)->Name = u"doc";
  // A resource with a description no longer counts as a group. That tells the two nodes named
  // "doc" apart: a search for groups skips the leaf and finds the lone resource.
  ASSERT_EQ(R(kLeaf)->Description.Create(CHipsRuleItem::kSerId), 0);
  R(kLone)->Name = u"doc";
  cResource& root = settings_.Resources;
  struct Case {
    cResource* start;
    const char16_t* name;
    bool groupsOnly;
    cResource* found;
  };
  // The search covers the start node itself and goes below a node before going on to its
  // neighbour, so the leaf is found ahead of the lone resource. Names have to match whole and in
  // case, and an empty or null name finds nothing.
  for (const Case& c : {Case{&root, u"Files", false, R(kTop)}, Case{&root, u"doc", false, R(kLeaf)},
                        Case{&root, u"doc", true, R(kLone)}, Case{R(kLeaf), u"doc", true, nullptr},
                        Case{R(kLeaf), u"doc", false, R(kLeaf)}, Case{&root, u"DOC", false, nullptr},
                        Case{&root, u"do", false, nullptr}, Case{&root, u"", false, nullptr},
                        Case{&root, nullptr, false, nullptr}}) {
    // The null name is handled first because taking the length of a null pointer is not allowed.
    SCOPED_TRACE(c.name == nullptr ? "(null)" : std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    EXPECT_EQ(FindTreeNodeByNameEx(*c.start, c.name, c.groupsOnly), c.found);
  }
  // This variant does not refuse an empty name, so the root, whose name is empty, matches. Below
  // Files no node has an empty name, hence null there.
  EXPECT_EQ(FindTreeNodeByNameUnchecked(root, u"", false), &root);
  EXPECT_EQ(FindTreeNodeByNameUnchecked(*R(kTop), u"", false), nullptr);
}

TEST_F(HipsRulesTest, MergeIntoTheTree) {
  cResource& root = settings_.Resources;
  const tDWORD rootFlags = root.KindFlags;
  cResource record;
  record.Id = 50;
  record.ParentId = kResourceRootId;
  // Of these flags the low six bits are 0x05, as 0x2C5 & 0x3F shows; the higher ones must not
  // reach the group the record is merged into.
  record.KindFlags = 0x2C5;
  Resource(record, 51, 2);

  EXPECT_EQ(MergeResourceIntoGroup(root, record), 0);
  // The root had two children, and the record makes a third.
  ASSERT_EQ(root.Children.Count(), 3u);
  EXPECT_EQ(root.KindFlags, rootFlags) << "the root takes no flags";
  cResource& merged = root.Children[2];
  EXPECT_EQ(merged.Id, 50u);
  ASSERT_EQ(merged.Children.Count(), 1u);
  EXPECT_EQ(ParentOf(root, merged.Children[0]), &merged);
  // Adding a child may have moved the others, so the links are checked for the old children as
  // well as for the new one.
  for (cResource& child : root.Children) EXPECT_EQ(static_cast<cResource*>(child.Parent), &root);

  record.Id = 52;
  record.ParentId = kTop;
  EXPECT_EQ(MergeResourceIntoGroup(root, record), 0);
  // The group started with flags 0, so what it shows now comes from the record alone.
  EXPECT_EQ(R(kTop)->KindFlags, 0x05u) << "a group below the root gains the low six bits";
  ASSERT_EQ(R(kTop)->Children.Count(), 2u);
  EXPECT_EQ(R(kTop)->Children[1].Id, 52u);

  // A record whose parent is not in the tree is refused instead of being hung below the root.
  record.ParentId = 99;
  EXPECT_EQ(MergeResourceIntoGroup(root, record), quindle::kErrEntryNotFound);

  cResource rootRecord;
  // Equal ids mark the record as the root itself, so it updates the root instead of becoming a
  // child of it.
  rootRecord.Id = rootRecord.ParentId = kResourceRootId;
  rootRecord.Name = u"resources";
  rootRecord.KindFlags = 0x21;
  Resource(rootRecord, 60, 2);
  EXPECT_EQ(MergeResourceIntoGroup(root, rootRecord), 0);
  EXPECT_TRUE(root.Name.Equals(u"resources"));
  EXPECT_EQ(root.KindFlags, 0x21u);
  EXPECT_EQ(root.Children.Count(), 3u) << "the root record gives only its name and flags";

  // A node of the tree whose parent id points below itself is copied whole, once.
  R(kTop)->ParentId = kLeaf;
  // The source lies in the tree that is being changed, and its new place is below itself. It has
  // to be copied before the leaf gets the new child, or the copy would contain itself.
  EXPECT_EQ(MergeResourceIntoGroup(root, *R(kTop)), 0);
  cResource* leaf = R(kLeaf);
  ASSERT_EQ(leaf->Children.Count(), 1u);
  EXPECT_EQ(leaf->Children[0].Id, kTop);
  ASSERT_EQ(leaf->Children[0].Children.Count(), 2u);
  // The copied leaf has no children because the copy shows the tree as it was before the merge.
  EXPECT_TRUE(leaf->Children[0].Children[0].Children.IsEmpty());
}

TEST_F(HipsRulesTest, CopiedTreeLinksPointAtTheCopies) {
  // Visits the whole source before it is copied. A parent link taken over as it stands would lead
  // into the source tree, and the checks against the copy's own nodes would fail.
  TreeWalk<cResource> walk(settings_.Resources);
  while (walk.Next()) {
  }
  const cResource copy(settings_.Resources);
  cResource& copied = const_cast<cResource&>(copy);
  cResource* leaf = FindResourceNodeById(copied, kLeaf);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(ParentOf(copied, *leaf), &copied.Children[0]);
  EXPECT_EQ(ParentOf(copied, copied.Children[0]), &copied);

  // Growing a children vector moves the nodes: no link is left pointing at the old place.
  cResource* top = R(kTop);
  // Ten more children force the list to grow, which moves the leaf. The pointer to the parent
  // stays good, as it lies in the root's list, which does not change.
  for (tDWORD id = 20; id < 30; ++id) Resource(*top, id, 2);
  cResource* leafAgain = R(kLeaf);
  EXPECT_EQ(ParentOf(settings_.Resources, *leafAgain), R(kTop));
}

TEST_F(HipsRulesTest, GroupNamesAndIds) {
  struct Code {
    const char16_t* name;
    std::int32_t code;
  };
  // The names are compared whole and with their case; anything else, an empty or a null name
  // included, gives -1.
  for (const Code& c : {Code{u"QNAppTrusted", 0}, Code{u"QNAppRestrictedLow", 1}, Code{u"QNAppRestrictedHi", 2},
                        Code{u"QNAppUntrusted", 3}, Code{u"qnapprestrictedhi", -1}, Code{u"QNAppTrustedX", -1},
                        Code{u"", -1}, Code{nullptr, -1}}) {
    EXPECT_EQ(TrustGroupCode(c.name), c.code);
  }

  settings_.Groups.Name = u"root";
  G(kGroup)->Name = u"top";
  cApplication* top = nullptr;
  // The root has no group above it, so it answers with its own name.
  EXPECT_TRUE(GetTopGroupName(&settings_.Groups).Equals(u"root"));
  EXPECT_TRUE(GetTopGroupName(G(kGroup), &top).Equals(u"top"));
  EXPECT_EQ(top, G(kGroup));
  cApplication* child = &G(kGroup)->Children[0];
  // The name is found by following the parent links and not by searching the tree, so a group with
  // its link cut off gives an empty name.
  child->Parent = nullptr;
  EXPECT_TRUE(GetTopGroupName(child).IsEmpty());
  EXPECT_TRUE(GetTopGroupName(G(kChild), &top).Equals(u"top"));  // the lookup filled the link
  EXPECT_TRUE(GetTopGroupName(nullptr).IsEmpty());

  cApplication empty;
  EXPECT_EQ(NextFreeGroupId(empty), 0x40000000u);
  Group(empty, 0x40000000u);
  EXPECT_EQ(NextFreeGroupId(empty), 0x40000001u);
  // The top bit does not count: 0xC0000005 without it is 0x40000005, the highest id in use, so the
  // next free one is 0x40000006.
  Group(empty, 0xC0000005u);
  EXPECT_EQ(NextFreeGroupId(empty), 0x40000006u);
}

}  // namespace
}  // namespace product::test
