/*
 * Keeps one web control schedule as a working copy beside the settings and carries out the script
 * operators that create, edit, delete or select schedules. Creation reads the requested number and
 * initialisation fetches the settings before selecting it, so the later calls rely on both having
 * run. Dialogs and confirmations are script expressions evaluated over a prepared data object, and
 * a yes answer lets the change go ahead. Changes go straight into the schedule list of the
 * settings and mark the caller's context as changed.
 */
#include <taskview/schedule_intervals.h>

#include <ui_common/hips_lists.h>

#include <ornwick/items.h>
#include <ornwick/node_context.h>
#include <product/common/gui_records.h>
#include <product/common/ser_obj.h>
#include <tgbgui/bound_object.h>
#include <tgbgui/node_args_ex.h>
#include <tgbgui/node_value.h>

#include <quindle/type_ids.h>

#include <cstring>
#include <string>

namespace {

// The schedule a rule applies in (0: always).
tDWORD& RuleSchedule(cQlWebCtrlRule& rule) noexcept { return rule.Rule9; }

void ResetSchedule(cQlWebControlSchedule& schedule) {
  schedule.Number = 0;
  schedule.Name = cWString();
  schedule.Mask = product::FullWeekHourMask();
}

}  // namespace

class CScheduleIntervals::cNodeScheduleOperation : public cNodeArgs<2> {
 public:
  cNodeScheduleOperation(cNode** args, CScheduleIntervals& sink, Operation operation) noexcept
      : cNodeArgs<2>(args), m_sink(&sink), m_operation(operation) {}

  bool Exec(cNodeValue& result, cNodeContext* context, bool execute) override {
    // With execute false nothing is evaluated and the result stays untouched, so such a pass opens
    // no dialog and changes no schedule.
    if (!execute || m_sink == nullptr || m_operation > kEdit) return true;
    tERROR code = quindle::kOk;
    switch (m_operation) {
      case kCreate:
        code = m_sink->CreateSchedule(Argument(0), context);
        break;
      case kEdit:
        code = m_sink->EditSchedule(Argument(0), Argument(1), context);
        break;
      case kDelete:
        code = m_sink->DeleteSchedule(Argument(0), context);
        break;
      case kChange:
        // Number 0 means that no schedule is selected, and then CanChange becomes 0.
        m_sink->UpdateChangeState(m_sink->CurrentSchedule().Number != 0 ? 1 : 0);
        m_sink->RefreshDialog();
        break;
      case kChangeId: {
        cNodeValue number;
        EvalArg(Argument(0), context, number);
        m_sink->SelectSchedule(static_cast<tDWORD>(ScanNumberArgument(number)), true);
        break;
      }
    }
    result.SetInt64(static_cast<std::int64_t>(code));
    return true;
  }

 private:
  CScheduleIntervals* m_sink;
  Operation m_operation;
};

// The mode argument is ignored: this view works in edit mode whatever the caller passes.
CScheduleIntervals::CScheduleIntervals(tDWORD /*mode*/, void* context) : CTaskProfileView(kModeEdit, context) {}

CScheduleIntervals::~CScheduleIntervals() = default;

// The bindings are made on the addresses of the members, so scripts work on the live working copy
// and flags. SelectSchedule therefore fills m_CurrentSchedule in place.
void* CScheduleIntervals::GetBinding(const char* name, tDWORD /*reserved1*/, tDWORD /*reserved2*/) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "CurrentSchedule") == 0) {
    return BindSinkField(m_pItem, &m_CurrentSchedule, cQlWebControlSchedule::kSerId);
  }
  if (std::strcmp(name, "CanChange") == 0) return BindSinkField(m_pItem, &m_nCanChange, quindle::kTypeBool32);
  if (std::strcmp(name, "NeedSave") == 0) return BindSinkField(m_pItem, &m_nNeedSave, quindle::kTypeBool32);
  if (std::strcmp(name, "Changed") == 0) return BindSinkField(m_pItem, &m_nChanged, quindle::kTypeBool32);
  return nullptr;
}

cNode* CScheduleIntervals::CreateOperator(const char* name, cNode** args, void* allocator) {
  struct Entry {
    const char* name;
    Operation operation;
  };
  static constexpr Entry kOperators[] = {
      {"create_schedule", kCreate},         {"delete_schedule", kDelete}, {"change_schedule", kChange},
      {"change_schedule_id", kChangeId},    {"edit_schedule", kEdit},
  };
  if (name != nullptr) {
    for (const Entry& entry : kOperators) {
      if (std::strcmp(entry.name, name) == 0) return new cNodeScheduleOperation(args, *this, entry.operation);
    }
  }
  // Names not in the table, and a null name, are left to the base view, so its save and revert
  // operators work here too.
  return CTaskProfileView::CreateOperator(name, args, allocator);
}

void CScheduleIntervals::OnCreate() {
  if (m_pItem != nullptr) {
    cNodeValue value;
    m_pItem->GetPropertyValue("ScheduleId", value);
    m_nRequestedId = static_cast<tDWORD>(ScanNumberArgument(value));
  }
  CTaskProfileView::OnCreate();
}

// The settings must be fetched first, because SelectSchedule looks the number up in them.
void CScheduleIntervals::OnInit() {
  m_pSettings = BoundObject<cQlWebCtrlSettings>(m_pItem);
  SelectSchedule(m_nRequestedId, true);
}

// Number 0 resets the working copy to an unnamed schedule with the full week mask. Other numbers
// are searched in the settings.
tERROR CScheduleIntervals::SelectSchedule(tDWORD number, bool refresh) {
  if (number != 0) {
    const cQlWebControlSchedule* found = nullptr;
    if (m_pSettings != nullptr) {
      for (const cQlWebControlSchedule& schedule : m_pSettings->Schedules) {
        if (schedule.Number == number) {
          found = &schedule;
          break;
        }
      }
    }
    // An unknown number, or missing settings, keeps the previous selection and its flags, and the
    // call still returns kOk.
    if (found == nullptr) {
      if (refresh) RefreshDialog();
      return quindle::kOk;
    }
    m_CurrentSchedule.Number = found->Number;
    m_CurrentSchedule.Name = found->Name;
    m_CurrentSchedule.Mask = found->Mask;
    m_nCanChange = 1;
  } else {
    ResetSchedule(m_CurrentSchedule);
    m_nCanChange = 0;
  }
  m_nNeedSave = 1;
  m_nChanged = 0;
  if (refresh) RefreshDialog();
  return quindle::kOk;
}

void CScheduleIntervals::UpdateChangeState(tDWORD canChange) {
  cQlWebControlSchedule fresh;
  ResetSchedule(fresh);
  // Changed means different from a freshly reset schedule, not from the stored one. Without
  // g_QuindleRoot no comparison is possible and the schedule counts as changed.
  const bool same = g_QuindleRoot != nullptr &&
                    g_QuindleRoot->CompareSerializables(&m_CurrentSchedule, &fresh, quindle::kAnyClass, 0) >= 0;
  m_nChanged = same ? 0 : 1;
  m_nCanChange = canChange;
  m_nNeedSave = 1;
}

// Evaluates the expression in a context of its own whose data is the given object, so the dialog
// fills in that object and the caller reads it afterwards. An answer other than yes comes back as
// kErrUnexpected.
tERROR CScheduleIntervals::RunScheduleDialog(cSerializable* object, cNode* expression, cNodeContext* context) {
  if (expression == nullptr) return quindle::kErrUnexpected;
  cNodeContext dialog;
  dialog.rootItem = context != nullptr ? context->rootItem : (m_pItem != nullptr ? m_pItem->GetRoot() : nullptr);
  dialog.item = m_pItem;
  dialog.data = object;
  cNodeValue answer;
  cNodeArgs<1>::EvalArg(expression, &dialog, answer);
  return IsYesAnswer(answer) ? quindle::kOk : quindle::kErrUnexpected;
}

// Asks before touching a schedule that several rules share. Callers must have checked m_pSettings
// and a nonzero current number, since number 0 would count the rules without a schedule. With
// rules on schedules 3, 3 and 0 and schedule 3 selected, users is 2 and the question is asked;
// with 3 and 0 it is 1 and the answer is yes at once.
bool CScheduleIntervals::ConfirmSharedSchedule(cNode* expression, cNodeContext* context) {
  tDWORD users = 0;
  for (cQlWebCtrlRule& rule : m_pSettings->Rules) {
    if (RuleSchedule(rule) == m_CurrentSchedule.Number) ++users;
  }
  if (users < 2) return true;
  cSerObj<cProgressInfo> count;
  if (count.Create() < 0) return false;
  // The record carries the number of rules to the script, which sees it as the data of the asking
  // context.
  count->Progress = users;
  cNodeContext asking;
  asking.rootItem = context != nullptr ? context->rootItem : nullptr;
  asking.item = m_pItem;
  asking.data = count.Get();
  cNodeValue answer;
  cNodeArgs<1>::EvalArg(expression, &asking, answer);
  return IsYesAnswer(answer);
}

tERROR CScheduleIntervals::CreateSchedule(cNode* dialog, cNodeContext* context) {
  cSerObj<cQlWebControlSchedule> entered;
  if (const tERROR created = entered.Create(); created < 0) return created;
  if (m_pSettings == nullptr || RunScheduleDialog(entered.Get(), dialog, context) != quindle::kOk)
    return quindle::kErrUnexpected;
  // Taken before Add, so the blank new entry is not among the schedules the number is worked out
  // from.
  const tDWORD number = product::NewWebControlScheduleNumber(m_pSettings->Schedules);
  cQlWebControlSchedule* const stored = m_pSettings->Schedules.Add();
  // A vector that cannot grow keeps the current schedule.
  if (stored == nullptr) return quindle::kErrOutOfMemory;
  stored->Number = number;
  stored->Name = entered->Name;
  // The dialog supplies the name alone; the hours come from the current working copy.
  stored->Mask = m_CurrentSchedule.Mask;
  SelectSchedule(number, false);
  MarkModified(context);
  RefreshDialog();
  return quindle::kOk;
}

tERROR CScheduleIntervals::EditSchedule(cNode* dialog, cNode* confirmation, cNodeContext* context) {
  if (m_pSettings == nullptr || confirmation == nullptr || m_CurrentSchedule.Number == 0)
    return quindle::kErrUnexpected;
  cSerObj<cQlWebControlSchedule> clone;
  // The dialog works on a clone, so a cancelled edit leaves the working copy as it was.
  if (!clone.AssignFrom(&m_CurrentSchedule) || clone.IsEmpty()) return quindle::kErrUnexpected;
  if (!ConfirmSharedSchedule(confirmation, context)) return quindle::kErrUnexpected;
  if (const tERROR answer = RunScheduleDialog(clone.Get(), dialog, context); answer != quindle::kOk) return answer;
  for (cQlWebControlSchedule& stored : m_pSettings->Schedules) {
    if (stored.Number == clone->Number) {
      stored = *clone;
      break;
    }
  }
  // Reloads the working copy from the list without a refresh, as the dialog is refreshed once
  // below.
  SelectSchedule(clone->Number, false);
  MarkModified(context);
  RefreshDialog();
  return quindle::kOk;
}

tERROR CScheduleIntervals::DeleteSchedule(cNode* confirmation, cNodeContext* context) {
  if (confirmation == nullptr || m_pSettings == nullptr || m_CurrentSchedule.Number == 0 ||
      !ConfirmSharedSchedule(confirmation, context)) {
    return quindle::kErrUnexpected;
  }
  const tDWORD number = m_CurrentSchedule.Number;
  for (cQlWebCtrlRule& rule : m_pSettings->Rules) {
    // Rules must let go of the number before the schedule disappears, or they would refer to a
    // schedule that is no longer there.
    if (RuleSchedule(rule) == number) RuleSchedule(rule) = 0;
  }
  for (tDWORD i = 0; i < m_pSettings->Schedules.Count(); ++i) {
    if (m_pSettings->Schedules[i].Number == number) {
      m_pSettings->Schedules.Remove(i, i);
      break;
    }
  }
  MarkModified(context);
  RefreshDialog();
  SelectSchedule(0, false);
  return quindle::kOk;
}

void CScheduleIntervals::MarkModified(cNodeContext* context) {
  if (context != nullptr) context->changeFlags |= ornwick::kContextDataChanged;
}

void CScheduleIntervals::RefreshDialog() {
  if (m_pItem != nullptr) m_pItem->Refresh();
}
