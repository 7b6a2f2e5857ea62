/*
 * Evaluates operators that answer questions about HIPS settings: a new resource or rule id, the
 * state of one rule, a group's id taken from text or by name, and where a group sits in the tree.
 * Each Exec clears the result first and returns true even when it finds nothing, so an empty
 * result stands for no answer. Depending on the operator, the settings come from the fields binder
 * of the context's item, from the product profile, or from one with the other as a fallback. The
 * two operators that climb the group tree share one walk and differ only in what they do at each
 * step.
 */
#include <ui_common/hips_operators.h>

#include <ui_common/profile_operators.h>

#include <gui_runtime/root_trace.h>

#include <product/common/hips_settings.h>
#include <product/common/settings_tree_helpers.h>
#include <product/common/tree_walk.h>
#include <product/common/wstring.h>

#include <ornwick/items.h>
#include <ornwick/node_context.h>

#include <component/uvo/tracer/tracer.h>
#include <component/uvo/types/vector.h>

#include <string>

namespace {

// An id belongs to this range when its top four bits are 0100, that is from 0x40000000 to
// 0x4FFFFFFF; the mask below keeps just those bits for the test.
constexpr tDWORD kOwnIdBase = 0x40000000u;
constexpr tDWORD kOwnIdRange = 0xF0000000u;
constexpr char16_t kHipsProfileName[] = u"Hips";

using product::hips::kGroupRootId;

CItemBase* ItemOf(const cNodeContext* context) { return context != nullptr ? context->item : nullptr; }

CFieldsBinder* BinderOf(const cNodeContext* context) {
  CItemBase* const item = ItemOf(context);
  return item != nullptr ? item->GetFieldsBinder() : nullptr;
}

// The HIPS settings the item's fields binder holds; none without a binder.
cHipsSettings* BinderSettings(const cNodeContext* context) {
  CFieldsBinder* const binder = BinderOf(context);
  return static_cast<cHipsSettings*>(binder != nullptr ? binder->GetBoundObject(cHipsSettings::kSerId) : nullptr);
}

// The settings of the "Product" profile's "Hips" child, not marked changed.
cHipsSettings* ProfileSettings() {
  CProfile* const product = product::ui::GetProductProfile();
  if (product == nullptr) return nullptr;
  return static_cast<cHipsSettings*>(product->GetSettingsPtr(kHipsProfileName, cHipsSettings::kSerId, false));
}

// The value is read as 64 bits and cut to its low 32, so an id with the top bit set arrives intact
// whether it was given as a negative or as a large positive number.
tDWORD EvalId(cNode* argument, cNodeContext* context) {
  cNodeValue value;
  return static_cast<tDWORD>(cNode::EvalArg(argument, context, value).ToInt64());
}

// Climbs from a group through its parents by id while the current group is below the top-level
// groups. `visit` answers false to stop; the climb also stops at a parent that is missing, is
// the tree's root or was met before (stored parent ids may form a cycle).
template <class Visit>
void ClimbBelowTopLevel(cApplication& root, cApplication& group, Visit visit) {
  uvo::types::vector_t<const cApplication*> seen;
  seen.push_back(&group);
  // A group between the two ends is visited twice, first as a parent (true) and then as the
  // current group (false). With C in B in top-level A, the calls are C false, B true, B false, A
  // true; the loop then ends because A's parent is the group root, so a top-level group never gets
  // a false call.
  for (cApplication* current = &group; current->ParentId != kGroupRootId;) {
    if (!visit(*current, false)) return;
    cApplication* const parent = product::hips::FindHipsGroupById(root, current->ParentId);
    if (parent == nullptr || parent->Id == root.Id) return;
    for (const cApplication* met : seen) {
      if (met == parent) return;
    }
    seen.push_back(parent);
    if (!visit(*parent, true)) return;
    current = parent;
  }
}

void SetText(cNodeValue& result, const cWString& text) {
  result.SetWString(text.Text(), static_cast<std::int32_t>(text.Length()));
}

}  // namespace

bool cNodeGetHipsNewResID::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  ScopedGuiTrace trace("cNodeGetHipsNewResID::Exec");
  result.Clear();
  cHipsSettings* const settings = BinderSettings(context);
  if (settings == nullptr) return true;
  tDWORD candidate = kOwnIdBase;
  // The walk also puts the resources' parent links right.
  product::hips::ResourceTreeIterator walk(settings->Resources);
  while (const cResource* resource = walk.Next()) {
    // Keeps the highest id of the range plus one, in whatever order the walk meets the resources.
    // Ids 0x40000005, 0x40000002 and 0x80000001 give 0x40000006: the second is below the candidate
    // by then, and the third fails the mask. Gaps are not filled.
    if (resource->Id >= candidate && (resource->Id & kOwnIdRange) == kOwnIdBase) candidate = resource->Id + 1;
  }
  result.SetUInt32(candidate);
  return true;
}

bool cNodeGetHipsNewRuleID::Exec(cNodeValue& result, cNodeContext* context, bool /*execute*/) {
  ScopedGuiTrace trace("cNodeGetHipsNewRuleID::Exec");
  result.Clear();
  const cHipsSettings* const settings = BinderSettings(context);
  if (settings == nullptr) return true;
  result.SetUInt32(product::hips::NextRuleId(settings->Rules));
  return true;
}

bool cNodeGetHipsRuleState::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeGetHipsRuleState::Func");
  cHipsSettings* const settings = BinderSettings(context);
  if (settings == nullptr || args_[0] == nullptr || args_[1] == nullptr) return true;
  const tDWORD groupId = EvalId(args_[0], context);
  const tDWORD resourceId = EvalId(args_[1], context);
  result.SetUInt32(product::hips::FindHipsRuleItem(*settings, groupId, resourceId));
  return true;
}

bool cNodeHipsGroupID::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeHipsGroupID::Func");
  if (args_[0] == nullptr) return true;
  cWString text;
  // The result doubles as the scratch value for the argument; both ways out below overwrite it, so
  // the argument's text does not leak into the answer.
  EvalArg(args_[0], context, result).ToWString(text);
  const std::u16string units = text.ToStdString();
  const std::size_t colon = units.find(u':');
  // Text without a colon answers the number 0, unlike a missing argument, which leaves the result
  // empty.
  if (colon == std::u16string::npos) {
    result.SetUInt32(0);
    return true;
  }
  const std::u16string id = units.substr(colon + 1);
  // The value's own conversion turns the text into a number: the part after the first colon goes
  // in as text, is read back as an integer and then replaced by it. "app:12" becomes "12" and then
  // 12.
  result.SetWString(id.c_str(), static_cast<std::int32_t>(id.size()));
  result.SetInt64(result.ToInt64());
  return true;
}

bool cNodeHipsGetGroupIdByName::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeHipsGetGroupIdByName::Func");
  if (args_[0] == nullptr) return true;
  const std::u16string name = EvalArgWideText(args_[0], context);
  cHipsSettings* const settings = ProfileSettings();
  if (settings == nullptr) return true;
  if (const cApplication* group = product::hips::FindTreeNodeByName(settings->Groups, name.c_str(), true)) {
    result.SetUInt32(group->Id);
    return true;
  }
  RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\tcNodeHipsGetGroupIdByName fail for=%S", name.c_str());
  return true;
}

bool cNodeHipsGetRootGroup::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeHipsGetRootGroup::Func");
  // A context without a binder ends here, although the settings may still come from the profile
  // below when the binder holds none.
  if (args_[0] == nullptr || BinderOf(context) == nullptr) return true;
  cHipsSettings* settings = BinderSettings(context);
  if (settings == nullptr) settings = ProfileSettings();
  if (settings == nullptr) return true;
  cApplication& root = settings->Groups;
  cApplication* const group = product::hips::FindHipsGroupById(root, EvalId(args_[0], context));
  if (group == nullptr) return true;
  // A top-level group is its own answer, and the climb makes no call for it, so its name has to be
  // taken here.
  cWString name = group->ParentId == kGroupRootId ? group->Name : cWString();
  ClimbBelowTopLevel(root, *group, [&name](cApplication& node, bool parent) {
    // Each parent overwrites the one before, so the last one reached remains. If the chain breaks
    // off early, the answer is the highest parent that was found.
    if (parent) name = node.Name;
    return true;
  });
  SetText(result, name);
  return true;
}

bool cNodeisAppInHipsGroup::Exec(cNodeValue& result, cNodeContext* context, bool execute) {
  result.Clear();
  if (!execute) return true;
  ScopedGuiTrace trace("cNodeisAppInHipsGroup::Func");
  if (args_[0] == nullptr || args_[1] == nullptr) return true;
  // With a binder only its own settings count, with no fallback to the profile; the profile serves
  // contexts that have no binder at all.
  cHipsSettings* const settings =
      BinderOf(context) != nullptr ? BinderSettings(context) : ProfileSettings();
  if (settings == nullptr) return true;
  const tDWORD groupId = EvalId(args_[0], context);
  cWString text(EvalArgWideText(args_[1], context).c_str());
  text.TransformCase();
  cApplication& root = settings->Groups;
  cApplication* const group = product::hips::FindHipsGroupById(root, groupId);
  if (group == nullptr) return true;
  ClimbBelowTopLevel(root, *group, [&](cApplication& node, bool parent) {
    // A parent is searched on the next step, once it is known to be below the top level.
    if (parent) return true;
    cWString name(node.Name);
    name.TransformCase();
    // Both texts went through the same case conversion, so this is a substring match without
    // regard to case: "edit" is found in "Text Editors". The first hit ends the climb; without one
    // the result stays empty rather than 0.
    if (name.Find(text) == quindle::kStringNotFound) return true;
    result.SetUInt32(1);
    return false;
  });
  return true;
}
