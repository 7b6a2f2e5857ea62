// Script operators of the HIPS pages: new resource and rule ids, a rule's state, and application
// groups by id and by name. They read the HIPS settings bound to the item (or those of the
// "Product" profile's "Hips" child) and change nothing in them but the resources' parent links.
#pragma once

#include <tgbgui/node.h>

// "getHipsNewResID": one more than the largest resource id in 0x40000000..0x4FFFFFFF, else
// 0x40000000. Runs whatever the execute flag.
class cNodeGetHipsNewResID : public cNode {
 public:
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }
};

// "getHipsNewRuleID": the larger of 0x40000000 and one more than the largest rule id. Runs
// whatever the execute flag.
class cNodeGetHipsNewRuleID : public cNode {
 public:
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }
};

// "getHipsRuleState" (group id, resource id): the state the rule lists show for the pair.
class cNodeGetHipsRuleState : public cNodeArgs<2> {
 public:
  explicit cNodeGetHipsRuleState(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }
};

// "hipsGroupID" (name:id): the number after the first colon, 0 without a colon.
class cNodeHipsGroupID : public cNodeArgs<1> {
 public:
  explicit cNodeHipsGroupID(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "getGroupIdByName" (name): the id of the group of exactly that name among the groups whose id
// has bit 31 set, in the "Product" profile's settings; a failure is traced.
class cNodeHipsGetGroupIdByName : public cNodeArgs<1> {
 public:
  explicit cNodeHipsGetGroupIdByName(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
};

// "hipsGetRootGroup" (group id): the name of the top-level group (parent id 0x80000001) above
// the group, or the group's own when it is one.
class cNodeHipsGetRootGroup : public cNodeArgs<1> {
 public:
  explicit cNodeHipsGetRootGroup(cNode** args) noexcept : cNodeArgs<1>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }
};

// "isAppInHipsGroup" (group id, text): 1 when the name of the group or of a group above it, below
// the top-level groups, holds the text (case folded); empty otherwise.
class cNodeisAppInHipsGroup : public cNodeArgs<2> {
 public:
  explicit cNodeisAppInHipsGroup(cNode** args) noexcept : cNodeArgs<2>(args) {}
  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override;
  bool Query() override { return false; }
};
