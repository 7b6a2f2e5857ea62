// The HIPS database merged into a policy's HIPS settings: the database's resource tree and rules,
// with the administrator's resources, web-services group and changed rules kept.
#include <plugin/updatefileshelper.h>

#include <gui_runtime/root_trace.h>
#include <product/common/quindle_result.h>

#include <ui_common/plugin_tracer.h>

#include <product/common/hips_asks.h>
#include <product/common/root_client.h>

#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <cstdint>
#include <string>

namespace plugin::update_files {
namespace {

// Resources the administrator made.
constexpr tDWORD kAdminResource = 0x40000000u;
// A resource whose description the database's version must show.
constexpr tDWORD kDescriptionFlag = 0x20;
// Database rules that never replace a policy's.
constexpr tDWORD kNeverCopiedKind = 4;
constexpr const char16_t* kWebServices = u"QNWebServices";

// Tries the resource's own group first. Only a missing group leads to the second attempt; success
// or another error ends here.
void MergeAdminResource(cResource& databaseRoot, const cResource& resource) {
  if (product::hips::MergeResourceIntoGroup(databaseRoot, resource) != quindle::kErrEntryNotFound) return;
  // Its group left the database: kept under the root, with the rules that name it.
  cResource moved(resource);
  moved.ParentId = databaseRoot.Id;
  if (product::hips::MergeResourceIntoGroup(databaseRoot, moved) >= 0) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelImportant,
              "ADM\t MergeHipsSettings orphaned resource ID=%d moved to root", static_cast<int>(resource.Id));
  }
}

// Walks the policy's tree but writes into the database's, because MergeHipsDatabase later copies
// the database's tree over the policy's. What is not carried across here or in KeepWebServices is
// lost.
void MergeResources(cHipsSettings& target, cHipsSettings& database) {
  product::hips::ResourceTreeIterator walk(target.Resources);
  bool skip = false;
  while (cResource* const resource = walk.Next(skip)) {
    // Cleared on each round, so that a skip set after an administrator's resource affects only the
    // next step of the walk.
    skip = false;
    if ((resource->Id & kAdminResource) != 0) {
      MergeAdminResource(database.Resources, *resource);
      skip = true;
    } else if (!resource->Description.IsEmpty() && (resource->KindFlags & kDescriptionFlag) == 0) {
      // Carries a cleared description flag over to the database's resource, for example 0x21
      // becomes 0x01. The flag is only ever cleared here, so a policy resource that still has it
      // leaves the database's value alone.
      if (cResource* const same = product::hips::FindResourceNodeById(database.Resources, resource->Id)) {
        same->KindFlags &= ~kDescriptionFlag;
      }
    }
  }
}

void KeepWebServices(cHipsSettings& target, cHipsSettings& database) {
  // A policy without resources has no earlier group to keep, so the database's group stands.
  if (target.Resources.Children.IsEmpty()) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelImportant, "ADM\t MergeHipsSettings: first start");
    return;
  }
  RootTrace(g_QuindleRoot, uvo::trace::LevelImportant, "ADM\t MergeHipsSettings: not first start");
  cResource* const oldWebServices = product::hips::FindTreeNodeByNameEx(target.Resources, kWebServices, false);
  cResource* const newWebServices = product::hips::FindTreeNodeByNameEx(database.Resources, kWebServices, false);
  if (oldWebServices != nullptr && newWebServices != nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelImportant, "ADM\t MergeHipsSettings: owerride new web serv by old");
    // The policy's group overwrites the database's. This has to happen before the whole tree is
    // copied back, or the old group would already be gone.
    static_cast<void>(newWebServices->CopyFields(*oldWebServices));
    newWebServices->RelinkChildren();
    return;
  }
  // Reached when either group is missing; the database's group, if there is one, then stays. On a
  // 64-bit build only the low 32 bits of each pointer are shown.
  RootTrace(g_QuindleRoot, uvo::trace::LevelImportant,
            "ADM\t MergeHipsSettings: pNewWebServ = %08X, pOldWebServ = %08X",
            static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(newWebServices)),
            static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(oldWebServices)));
}

void TraceAskFailure(tERROR result) {
  const uvo::iface_ptr_t<uvo::ITracer> tracer = product::ui::PluginFrameworkTracer();
  uvo::BufferHolder holder;
  // Without a buffer from the tracer the message is not built at all.
  if (holder.Init(tracer.get(), uvo::trace::LevelWarning) == nullptr) return;
  std::string text = "app_ctrl::hips::ResolveHipsSettingsAsks(*pCurSettings) call failed, result = 0x";
  uvo::text::AppendHex32(text, static_cast<std::uint32_t>(result), uvo::text::HexCase::Lower);
  text += " (";
  text += uvo::GetResultCodeText(UvoResultKeptFromQlError(result));
  text += ")";
  uvo::trace::TraceStream stream(holder);
  stream << text.c_str();
  stream.Commit();
}

bool InDatabase(const product::hips::RuleList& rules, tDWORD ruleId) noexcept {
  for (const CHipsRuleItem& rule : rules) {
    if (rule.RuleId == ruleId) return true;
  }
  return false;
}

// Works in three steps: update or add the database's rules, resolve the asks of the combined list,
// then drop rules the database no longer has. Rules flagged as changed keep their values and are
// never dropped.
void MergeRules(cHipsSettings& target, cHipsSettings& database) {
  for (const CHipsRuleItem& rule : database.Rules) {
    // This skips both updating and adding. The rule still counts in InDatabase, so a policy rule
    // with the same id is not removed later.
    if (rule.Kind == kNeverCopiedKind) continue;
    if (CHipsRuleItem* const own = product::hips::FindRuleById(target.Rules, rule.RuleId)) {
      if ((own->Flags & product::hips::kRuleChanged) == 0) product::hips::CopyValues(rule, *own);
      continue;
    }
    RootTrace(g_QuindleRoot, uvo::trace::LevelImportant, "ADM\t MergeHipsSettings add new QN rule with ID=%d)",
              static_cast<int>(rule.RuleId));
    target.Rules.AddCopy(rule);
  }
  // Runs after the additions so that new rules are covered. A failure is only traced and the merge
  // goes on.
  if (const tERROR resolved = app_ctrl::hips::ResolveHipsSettingsAsks(target); resolved < 0) TraceAskFailure(resolved);
  // Backwards, so that a removal never skips the rule before it.
  for (tDWORD i = target.Rules.Count(); i-- > 0;) {
    const CHipsRuleItem& rule = target.Rules[i];
    // An unflagged rule with id 7 is removed if the database has no rule 7; with the changed flag
    // it stays.
    if (InDatabase(database.Rules, rule.RuleId) || (rule.Flags & product::hips::kRuleChanged) != 0) continue;
    // The rule is a reference into the list, so its id must be read before Remove.
    RootTrace(g_QuindleRoot, uvo::trace::LevelImportant,
              "ADM\t MergeHipsSettings remove old rule with ID=%d as it is not in new rules)",
              static_cast<int>(rule.RuleId));
    target.Rules.Remove(i, i);
  }
}

}  // namespace

// Changes both arguments: the database's tree first takes in what the policy must keep, then
// replaces the policy's tree. False is returned only for a null argument; failed copies are not
// reported.
bool MergeHipsDatabase(cHipsSettings* target, cHipsSettings* database) {
  if (target == nullptr || database == nullptr) return false;
  RootTrace(g_QuindleRoot, uvo::trace::LevelImportant, "ADM\t MergeHipsSettings ");
  MergeResources(*target, *database);
  KeepWebServices(*target, *database);
  static_cast<void>(target->Resources.CopyFields(database->Resources));
  target->Resources.RelinkChildren();
  // A policy with an empty rule list stays empty; the database's rules are not added to it.
  if (!target->Rules.IsEmpty()) MergeRules(*target, *database);
  return true;
}

}  // namespace plugin::update_files
