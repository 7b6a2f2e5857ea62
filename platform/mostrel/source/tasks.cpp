/*
 * Creates tasks and schedules and turns a task's parameters into one merged container, logging
 * each call that succeeds. A task holds its own clone of a schedule, and the log notes whether one
 * is set. The log is process-wide, guarded by one lock and limited in length; readers get a copy.
 */
#include <mostrel/library_log.h>
#include <mostrel/qnprts.h>
#include <mostrel/qnsch.h>

#include "library_object.h"

#include <component/uvo/rtl/ref.h>

#include <thread_safety/thread_safety.h>

#include <deque>
#include <utility>

namespace mostrel {
namespace {

using uvo::Ref;

// A schedule that never runs: nothing to set yet.
class ScheduleImpl final : public RefCounted<ScheduleImpl, QNSCH::Schedule> {
 public:
  void Clone(QNSCH::Schedule** out) const override {
    CheckOut(out);
    *out = new ScheduleImpl;
  }
};

class TaskImpl final : public RefCounted<TaskImpl, QNSCH::Task> {
 public:
  void SetSchedule(const QNSCH::Schedule* schedule) override {
    if (schedule == nullptr) Raise(QNSTD::STDE_BADPARAM);
    // The clone is made aside first: if it fails, the task keeps its earlier schedule. Later
    // changes to the caller's schedule don't reach the task.
    Ref<QNSCH::Schedule> copy;
    schedule->Clone(copy.put());
    schedule_ = std::move(copy);
  }
  // Borrowed, and null until SetSchedule has succeeded once.
  const QNSCH::Schedule* GetSchedule() const override { return schedule_.get(); }

 private:
  Ref<QNSCH::Schedule> schedule_;
};

constexpr std::size_t kSerializedTaskLogSize = 100;

struct SerializedTaskLog {
  tsa::Mutex lock;
  std::deque<SerializedTask> calls TSA_GUARDED_BY(lock);
};

SerializedTaskLog& TaskLog() {
  static SerializedTaskLog log;
  return log;
}

}  // namespace

std::vector<SerializedTask> GetSerializedTasks() {
  SerializedTaskLog& log = TaskLog();
  const tsa::Lock guard(log.lock);
  return {log.calls.begin(), log.calls.end()};
}

void ClearSerializedTasks() {
  SerializedTaskLog& log = TaskLog();
  const tsa::Lock guard(log.lock);
  log.calls.clear();
}

}  // namespace mostrel

void QNSCH_CreateTask(QNSCH::Task** out) {
  mostrel::CheckOut(out);
  *out = new mostrel::TaskImpl;
}

void QNSCH_CreateEmptySchedule(QNSCH::Schedule** out) {
  mostrel::CheckOut(out);
  *out = new mostrel::ScheduleImpl;
}

QNPAR::Params* QNPRTS_SerializeTaskToParams(const char16_t* product, const char16_t* version, const char16_t* task_type,
                                            QNSCH::Task* task, QNPAR::Params* params, QNPAR::Params* info) {
  if (product == nullptr || version == nullptr || task_type == nullptr || task == nullptr || params == nullptr ||
      info == nullptr)
    mostrel::Raise(QNSTD::STDE_BADPARAM);

  // Names are listed from both inputs as they came, before the merge.
  mostrel::SerializedTask call{product,
                               version,
                               task_type,
                               task,
                               task->GetSchedule() != nullptr,
                               mostrel::NamesOf(*params),
                               mostrel::NamesOf(*info)};
  mostrel::Ref<QNPAR::Params> result;
  params->Duplicate(result.put());
  // Values from `info` win over those from `params`: {A=1, B=2} with {B=3, C=4} gives A=1, B=3,
  // C=4. The merge goes into the duplicate, not into `params`.
  result->CopyAll(info);

  mostrel::SerializedTaskLog& log = mostrel::TaskLog();
  const tsa::Lock guard(log.lock);
  // At 100 entries the oldest goes, so the 101st call leaves calls 2 to 101.
  if (log.calls.size() == mostrel::kSerializedTaskLogSize) log.calls.pop_front();
  log.calls.push_back(std::move(call));
  return result.detach();
}
