/*
 * Carries settings from an old parameter tree into a profile tree by walking a fixed table of
 * rules. ApplyUpgradeRules lines up the two views, and a row's mode decides whether its rule gets
 * the source, the destination or both. Select rows position the views and the copy rows after them
 * work on what is selected, so row order carries meaning. Rule objects are shared between rows:
 * RunRuleTable points each at the row's names, calls Apply, then traces Describe's text with the
 * outcome. A failed row is traced and the run goes on.
 */
#include <tgb/upg_rule.h>

#include <tgb/upg_endpoint_rules.h>

#include "upg_rule_guard.h"

#include <gui_runtime/root_trace.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <product/common/quindle_result.h>

#include <thread_safety/thread_safety.h>

#include <cstdio>
#include <iterator>
#include <string>

using namespace upgrade;

// Serves mode 3 rows. A rule class overrides the overloads it supports; a row whose mode leads to
// the other one gets kErrNotImplemented instead of a silent success.
tERROR TRule::Apply(TContext*, TContext*) { return kErrNotImplemented; }

// Serves modes 1 and 2; the rule is not told which of the two views it was given.
tERROR TRule::Apply(TContext*) { return kErrNotImplemented; }

// Builds the row text for the trace: the kind padded to eight characters, then the names. Equal
// source and destination names are shown once; a rule run without names, such as g_copyObject,
// gets two different placeholders and so takes the arrow form.
std::u16string TRule::Describe() {
  const std::u16string source = sourceNames != nullptr ? sourceNames->Text() : u"<SRC>";
  const std::u16string destination = destinationNames != nullptr ? destinationNames->Text() : u"<DST>";
  cWString text;
  if (source == destination) {
    text.Format(quindle::kCodePageNarrow, "%-8S\t[%S]", Kind(), source.c_str());
  } else {
    text.Format(quindle::kCodePageNarrow, "%-8S\t[%S] -> [%S]", Kind(), source.c_str(), destination.c_str());
  }
  return text.ToStdString();
}

// Positions one view on the object the names lead to, so a pair of rows is needed to position
// both.
tERROR TRuleSelectObject::Apply(TContext* view) {
  // names is read through at call time, so the iterator need not be known when the rule object is
  // built; a missing one is refused before Reset touches it.
  if (*names == nullptr) return quindle::kErrInvalidArgument;
  (*names)->Reset();
  return view->select(*names);
}

// Positions both views from one list, destination first. If that fails, the source keeps the
// selection it had.
tERROR TRuleSelectObject::Apply(TContext* destination, TContext* source) {
  if (*names == nullptr) return quindle::kErrInvalidArgument;
  (*names)->Reset();
  const tERROR result = destination->select(*names);
  if (result < 0) return result;
  (*names)->Reset();
  // The iterator was rewound again because both selects draw on the same one; otherwise the source
  // could start past the first name.
  return source->select(*names);
}

// Copies one value under another name: the first name is read from the source, the second is
// written in the destination. With the names level and weight, the source's level lands in the
// destination's weight. Further names are ignored, and a failed read returns before the
// destination is changed.
tERROR TRuleCopyDiffNamesValue::Apply(TContext* destination, TContext* source) {
  if (*names == nullptr) return quindle::kErrInvalidArgument;
  (*names)->Reset();
  // The names iterator reuses its buffer: keep the first name before reading the second.
  const char16_t* const first = (*names)->Next();
  // A missing name becomes an empty string, so c_str() below still hands over a valid pointer.
  const std::u16string from = first != nullptr ? first : u"";
  const char16_t* const second = (*names)->Next();
  const std::u16string to = second != nullptr ? second : u"";
  TValue value;
  const tERROR result = source->getValue(&value, from.c_str());
  if (result < 0) return result;
  return destination->setValue(&value, to.c_str());
}

// Copies each listed name the source can supply. An old tree without the entry is tolerated: the
// name is passed over and the answer is still kOk, so the trace can say OK when nothing was
// copied.
tERROR TRuleCopySameNamesValue::Apply(TContext* destination, TContext* source) {
  if (*names == nullptr) return quindle::kErrInvalidArgument;
  (*names)->Reset();
  while (const char16_t* const name = (*names)->Next()) {
    TValue value;
    // Any answer but kOk skips the name, which is stricter than the negative test used elsewhere.
    // The result of setValue is not passed on, so one refused name does not keep later ones from
    // being copied.
    if (source->getValue(&value, name) == kOk) destination->setValue(&value, name);
  }
  return kOk;
}

namespace {

// Merges a source flag into a destination flag: the first name is read from the source, the second
// from the destination, and the result goes back under the second name. With 5 in the source and 0
// in the destination, both set to true writes 0 and both set to false writes 1.
tERROR CombineFlags(TStrIter* names, TContext* destination, TContext* source, bool both) {
  if (names == nullptr) return quindle::kErrInvalidArgument;
  names->Reset();
  const char16_t* const first = names->Next();
  const std::u16string a = first != nullptr ? first : u"";
  const char16_t* const second = names->Next();
  const std::u16string b = second != nullptr ? second : u"";
  TValue x;
  tERROR result = source->getValue(&x, a.c_str());
  if (result < 0) return result;
  TValue y;
  result = destination->getValue(&y, b.c_str());
  // The merge needs both sides: without the destination's value it ends here and does not fall
  // back to the source flag alone.
  if (result < 0) return result;
  // Both values are read as 32-bit words below, so missing or shorter data must be refused first;
  // a flag held in one byte gives kErrInvalidArgument.
  if (x.data == nullptr || y.data == nullptr || x.size < 4 || y.size < 4) return quindle::kErrInvalidArgument;
  const bool left = *static_cast<const std::uint32_t*>(x.data) != 0;
  const bool right = *static_cast<const std::uint32_t*>(y.data) != 0;
  *static_cast<std::uint32_t*>(y.data) = (both ? left && right : left || right) ? 1 : 0;
  // y is reused for the write, so only its data word differs from what was read.
  return destination->setValue(&y, b.c_str());
}

}  // namespace

// The destination flag ends up set only if the source flag is set too.
tERROR TRuleAndDiffNamesValue::Apply(TContext* destination, TContext* source) {
  return CombineFlags(*names, destination, source, true);
}

// The destination flag ends up set if either side had it set.
tERROR TRuleOrDiffNamesValue::Apply(TContext* destination, TContext* source) {
  return CombineFlags(*names, destination, source, false);
}

// Needs no names: what is copied is settled by the select rows that ran before.
tERROR TRuleCopyObject::Apply(TContext* destination, TContext* source) { return destination->copyObject(source); }

tERROR TRuleCopyVector::Apply(TContext* destination, TContext* source) { return destination->copyVector(source); }

// Carries the LB state of an entry separately from its value, which is why the table pairs it with
// a g_copySame row for the same name. A state of 0 is written as well.
tERROR TRuleCopyMnd::Apply(TContext* destination, TContext* source) {
  if (*names == nullptr) return quindle::kErrInvalidArgument;
  tDWORD flag = 0;
  // A failed read is reported as kErrEntryNotFound whatever the view answered, and the destination
  // is left alone.
  if (source->getLBState(&flag, sourceNames) < 0) return quindle::kErrEntryNotFound;
  return destination->setLBState(flag, destinationNames);
}

// Sets the state to 1 without consulting a source, so it takes a single view.
tERROR TRuleSetMnd::Apply(TContext* view) {
  if (*names == nullptr) return quindle::kErrInvalidArgument;
  return view->setLBState(1, destinationNames);
}

// The source is the receiver here, unlike in the copies above, and the destination is the
// argument.
tERROR TRuleDeepCopyMnd::Apply(TContext* destination, TContext* source) { return source->copyLBTo(destination); }

template <class T, tDWORD Type>
tERROR RuleSetValue<T, Type>::Apply(TContext* view) {
  // The checks below raise instead of returning. GuardedRule turns what they raise into a result
  // code, so no exception reaches RunRuleTable from here.
  return upgrade::GuardedRule("UPGR\t", [&]() -> tERROR {
    // Nothing here rewinds the iterator, so it must come freshly set, as RunRuleTable does with
    // SetNames. A missing iterator and an exhausted one both give a null name, which the check
    // below refuses.
    const char16_t* const name = *names != nullptr ? (*names)->Next() : nullptr;
    UVO_CHECK_AT(name != nullptr, "agent_windows\\tgb\\upg_rule", 609);
    // Points straight at the rule's own value_ and takes the size from T, so Type has to be the
    // tag that fits T.
    TValue value{&value_, Type, static_cast<tDWORD>(sizeof(T)), 0};
    // The view's code is converted so that the check can raise it; GuardedRule later converts it
    // back, and that converted code is the one traced.
    UVO_CHECK_RESULT_AT(QlErrorToUvoResult(view->setValue(&value, name)), "agent_windows\\tgb\\upg_rule", 615);
    return kOk;
  });
}

// The template's body lives in this source file, so another combination used from a different file
// needs its own line here to link.
template class RuleSetValue<unsigned int, 4>;

namespace {

// The static rule objects of the table; each serves many rows.
TRuleSelectObject g_select;
TRuleCopySameNamesValue g_copySame;
TRuleCopyObject g_copyObject;
TRuleCopyMnd g_copyMnd;
// Goes with g_copyObject for whole objects, as g_copyMnd goes with g_copySame for single entries.
TRuleDeepCopyMnd g_copyMndAll;
// In the table it writes 3 to BasesOldPeriod in the profile view, with nothing read from the old
// tree.
RuleSetValue<unsigned int, 4> g_setThree(3);

// Two upgrades must not overlap: the rule objects are re-pointed at every row.
tsa::Mutex g_runLock;

}  // namespace

// Columns are the rule, the mode, the source names and the destination names. Rows 000 to 003 show
// the usual group: select in the source, select in the destination, copy the object, copy its LB
// state. Paths are written out in full instead of building on the previous row. An inserted row
// shifts the numbers of the later ones, and kUpgradeRuleCount must change with it.
constexpr TRuleRecord UpgradeRuleTable[kUpgradeRuleCount + 1] = {
    {&g_select, 1, u"AVService,settings", nullptr},                                          // 000
    {&g_select, 2, u"Product,profiles,AVService,settings", nullptr},                         // 001
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 002
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 003
    {&g_select, 1, u"Hips", nullptr},                                                        // 004
    {&g_select, 2, u"Product,profiles,Hips", nullptr},                                       // 005
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 006
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 007
    {&g_select, 1, u"Hips,settings", nullptr},                                               // 008
    {&g_select, 2, u"Product,profiles,Hips,settings", nullptr},                              // 009
    {&endpoint_migration::g_hipsDefGrToGroupId, 3, u"DefGr", nullptr},                                                // 010
    {&g_select, 1, u"NetWatch", nullptr},                                                    // 011
    {&g_select, 2, u"Product,profiles,NetWatch", nullptr},                                   // 012
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 013
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 014
    {&g_select, 1, u"Corvane", nullptr},                                                     // 015
    {&g_select, 2, u"Product,profiles,Corvane", nullptr},                                    // 016
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 017
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 018
    {&g_select, 1, u"Protection", nullptr},                                                  // 019
    {&g_select, 2, u"Product,profiles,Protection", nullptr},                                 // 020
    {&g_copySame, 3, u"enabled", nullptr},                                                   // 021
    {&g_copyMnd, 3, u"enabled", nullptr},                                                    // 022
    {&g_select, 1, u"SW2U,settings", nullptr},                                               // 023
    {&g_select, 2, u"Product,profiles,SW2U,settings", nullptr},                              // 024
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 025
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 026
    {&g_select, 1, u"ThreatsDisinfector", nullptr},                                          // 027
    {&g_select, 2, u"Product,profiles,ThreatsDisinfector", nullptr},                         // 028
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 029
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 030
    {&g_select, 1, u"TrafficMonitor", nullptr},                                              // 031
    {&g_select, 2, u"Product,profiles,TrafficMonitor", nullptr},                             // 032
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 033
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 034
    {&g_select, 1, u"IntegrityMonitor", nullptr},                                            // 035
    {&g_select, 2, u"Product,profiles,IntegrityMonitor", nullptr},                           // 036
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 037
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 038
    {&g_select, 1, u"Product", nullptr},                                                     // 039
    {&g_select, 2, u"Product", nullptr},                                                     // 040
    {&g_copySame, 3, u"enabled", nullptr},                                                   // 041
    {&g_copyMnd, 3, u"enabled", nullptr},                                                    // 042
    {&g_select, 1, u"Product,settings", nullptr},                                            // 043
    {&g_select, 2, u"Product,settings", nullptr},                                            // 044
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 045
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 046
    {&g_setThree, 2, u"BasesOldPeriod", nullptr},                                            // 047
    {&g_select, 1, u"Product,settings,NSettingsNDP", nullptr},                               // 048
    {&g_select, 2, u"Product,settings,NSettingsNDP", nullptr},                               // 049
    {&endpoint_migration::g_notificationSettingsUpgrade, 3, nullptr, nullptr},                                      // 050
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,appctl", nullptr},                                  // 051
    {&g_select, 2, u"Product,profiles,Controls,profiles,EntAppControl", nullptr},            // 052
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 053
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 054
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,devctl", nullptr},                                  // 055
    {&g_select, 2, u"Product,profiles,Controls,profiles,DeviceControl", nullptr},            // 056
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 057
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 058
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,firewall", nullptr},                                // 059
    {&g_select, 2, u"Product,profiles,Protection,profiles,Firewall", nullptr},               // 060
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 061
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 062
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,hipstask", nullptr},                                // 063
    {&g_select, 2, u"Product,profiles,Controls,profiles,HipsTask", nullptr},                 // 064
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 065
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 066
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,ids", nullptr},                                     // 067
    {&g_select, 2, u"Product,profiles,Protection,profiles,ids", nullptr},                    // 068
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 069
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 070
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,mc", nullptr},                                      // 071
    {&g_select, 2, u"Product,profiles,Protection,profiles,Mail_Monitoring", nullptr},        // 072
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 073
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 074
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,oas", nullptr},                                     // 075
    {&g_select, 2, u"Product,profiles,Protection,profiles,File_Monitoring", nullptr},        // 076
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 077
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 078
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,sw2", nullptr},                                     // 079
    {&g_select, 2, u"Product,profiles,Protection,profiles,SW2", nullptr},                    // 080
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 081
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 082
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,webctl", nullptr},                                  // 083
    {&g_select, 2, u"Product,profiles,Controls,profiles,WebControl", nullptr},               // 084
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 085
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 086
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,wm", nullptr},                                      // 087
    {&g_select, 2, u"Product,profiles,Protection,profiles,Web_Monitoring", nullptr},         // 088
    {&g_copySame, 3, u"enabled", nullptr},                                                   // 089
    {&g_copyMnd, 3, u"enabled", nullptr},                                                    // 090
    {&g_copySame, 3, u"level", nullptr},                                                     // 091
    {&g_copyMnd, 3, u"level", nullptr},                                                      // 092
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,wm,profiles,httpscan", nullptr},                    // 093
    {&g_select, 2, u"Product,profiles,Protection,profiles,Web_Monitoring,profiles,httpscan", nullptr},  // 094
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 095
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 096
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,rsp,settings", nullptr},                            // 097
    {&g_select, 2, u"Product,profiles,RemoteServicesProviderTask,settings", nullptr},        // 098
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 099
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 100
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,IntegrityMonitorCreateSnapshotTaskType", nullptr},  // 101
    {&g_select, 2, u"Product,profiles,IntegrityMonitorCreateSnapshotTask", nullptr},         // 102
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 103
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 104
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,IntegrityMonitorOnAccessTaskType", nullptr},        // 105
    {&g_select, 2, u"Product,profiles,IntegrityMonitorOnAccessTask", nullptr},               // 106
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 107
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 108
    {&g_select, 1, u"QNPRSS_TASKS_POLICY,IntegrityMonitorVerificationTaskType", nullptr},    // 109
    {&g_select, 2, u"Product,profiles,IntegrityMonitorVerificationTask", nullptr},           // 110
    {&g_copyObject, 3, nullptr, nullptr},                                                    // 111
    {&g_copyMndAll, 3, nullptr, nullptr},                                                    // 112
    {nullptr, 0, nullptr, nullptr},
};

namespace {

constexpr bool TableWellFormed() {
  for (std::size_t i = 0; i < kUpgradeRuleCount; ++i) {
    // The array bound is fixed, so rows missing from the initialiser are zero-filled and their
    // mode 0 fails here; surplus rows do not compile at all.
    if (UpgradeRuleTable[i].mode < 1 || UpgradeRuleTable[i].mode > 3) return false;
  }
  // RunRuleTable stops at a null rule instead of counting, so the last element must have one.
  return UpgradeRuleTable[kUpgradeRuleCount].rule == nullptr;
}

static_assert(std::size(UpgradeRuleTable) == kUpgradeRuleCount + 1);
static_assert(TableWellFormed(), "every row has mode 1 to 3, then the null row");

}  // namespace

// Expects the source view in views[0] and the destination view in views[1]. The same two contexts
// serve the whole run, because a selection made by one row is used by the next.
void RunRuleTable(TContext* views[2]) {
  tsa::Lock lock(g_runLock);
  // Two iterators, so that walking the source names does not move the destination names even when
  // both hold the same list.
  TNamesIter source;
  TNamesIter destination;
  for (std::size_t row = 0; UpgradeRuleTable[row].rule != nullptr; ++row) {
    const TRuleRecord& record = UpgradeRuleTable[row];
    TRule& rule = *record.rule;
    if (record.sourceNames != nullptr) {
      source.SetNames(record.sourceNames);
      // Null destination names mean the same path on both sides, and Describe then prints it once.
      destination.SetNames(record.destinationNames != nullptr ? record.destinationNames : record.sourceNames);
      rule.sourceNames = &source;
      rule.destinationNames = &destination;
    } else {
      // Cleared so that a shared rule object does not keep the names of an earlier row.
      rule.sourceNames = nullptr;
      rule.destinationNames = nullptr;
    }
    // Stands only for a mode outside 1 to 3, which TableWellFormed already rejects at compile
    // time.
    tERROR result = kErrNotImplemented;
    switch (record.mode) {
      case 1: result = rule.Apply(views[0]); break;
      case 2: result = rule.Apply(views[1]); break;
      // The two-view Apply takes the destination first, hence views[1] before views[0].
      case 3: result = rule.Apply(views[1], views[0]); break;
      default: break;
    }
    // Taken before the next row re-points the names that Describe reads.
    const std::u16string text = rule.Describe();
    if (result < 0) {
      // The three-digit number matches the one at the end of the table's lines: an error at 022 is
      // the LB state copy of enabled under Protection.
      RootTrace(nullptr, 300, "UPGR\tRule %03d\tERR:\t%S (%terr)", static_cast<int>(row), text.c_str(), result);
    } else {
      RootTrace(nullptr, 300, "UPGR\tRule %03d\tOK: \t%S", static_cast<int>(row), text.c_str());
    }
  }
}

// The parameters come as destination, then source, but the array holds the source first to fit
// modes 1 and 2. Swapping them would send the copies the other way.
tERROR ApplyUpgradeRules(TContext* profileView, TContext* paramView) {
  TContext* views[2] = {paramView, profileView};
  RunRuleTable(views);
  // Row failures show only in the trace; the caller gets kOk whatever the rows answered.
  return kOk;
}
