// The week-schedule dialog of web control: one schedule as a week grid, and the stored schedules
// the rules refer to by number (0: none) picked, created, changed and deleted.
#pragma once

#include <taskview/task_profile_view.h>

#include <product/common/web_control.h>

class CScheduleIntervals : public CTaskProfileView {
 public:
  class cNodeScheduleOperation;
  enum Operation : tDWORD { kCreate, kDelete, kChange, kChangeId, kEdit };

  CScheduleIntervals(tDWORD mode, void* context);
  ~CScheduleIntervals() override;

  // "CurrentSchedule", "CanChange", "NeedSave", "Changed"; other names none.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // "create_schedule", "delete_schedule", "change_schedule", "change_schedule_id",
  // "edit_schedule"; other names the task view's.
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;
  // The item's "ScheduleId" becomes the schedule asked for.
  void OnCreate() override;
  // The dialog's web-control settings, and the schedule asked for selected.
  void OnInit() override;

  // A stored schedule's copy becomes the current one (0: the empty every-hour schedule); an unknown
  // number changes nothing.
  tERROR SelectSchedule(tDWORD number, bool refresh);
  void UpdateChangeState(tDWORD canChange);
  tERROR CreateSchedule(cNode* dialog, cNodeContext* context);
  tERROR EditSchedule(cNode* dialog, cNode* confirmation, cNodeContext* context);
  tERROR DeleteSchedule(cNode* confirmation, cNodeContext* context);

  cQlWebCtrlSettings* Settings() const noexcept { return m_pSettings; }
  void SetSettings(cQlWebCtrlSettings* settings) noexcept { m_pSettings = settings; }
  const cQlWebControlSchedule& CurrentSchedule() const noexcept { return m_CurrentSchedule; }
  cQlWebControlSchedule& CurrentSchedule() noexcept { return m_CurrentSchedule; }
  tDWORD CanChange() const noexcept { return m_nCanChange; }
  tDWORD NeedSave() const noexcept { return m_nNeedSave; }
  tDWORD Changed() const noexcept { return m_nChanged; }
  tDWORD RequestedId() const noexcept { return m_nRequestedId; }

 private:
  // The expression run over the object as the dialog's data: 0 for a yes, else quindle::kErrUnexpected.
  tERROR RunScheduleDialog(cSerializable* object, cNode* expression, cNodeContext* context);
  // A schedule used by two rules or more asks the expression (with the count); fewer is a yes.
  bool ConfirmSharedSchedule(cNode* expression, cNodeContext* context);
  void MarkModified(cNodeContext* context);
  void RefreshDialog();

  cQlWebCtrlSettings* m_pSettings = nullptr;
  cQlWebControlSchedule m_CurrentSchedule;
  tDWORD m_nCanChange = 0;
  tDWORD m_nNeedSave = 0;
  tDWORD m_nChanged = 0;
  tDWORD m_nRequestedId = 0;
};
