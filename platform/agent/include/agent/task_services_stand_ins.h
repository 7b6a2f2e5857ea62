#pragma once
// The agent's task services for tests: answers set per test, every call logged. They live on the
// test's stack with real reference counts (agent/stand_in_object.h).

#include <agent/stand_in_object.h>
#include <agent/task_services.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace agent {

// Answers each task id with the code set for it (0x8000004C for others); a success lets the fill
// hook write the record.
class ThreatsInfoProviderStandIn final : public StandInObject<antimalware::IThreatsInfoProvider> {
 public:
  uvo::result_t GetTaskStatistics(std::int32_t taskId, std::uint32_t flags, void* statistics) override {
    calls.push_back({taskId, flags, statistics});
    if (const auto found = answers.find(taskId); found != answers.end()) {
      if (UVO_SUCCEEDED(found->second) && fill) fill(statistics);
      return found->second;
    }
    return uvo::eNotFound;
  }

  struct Call {
    std::int32_t taskId;
    std::uint32_t flags;
    void* statistics;
  };
  std::map<std::int32_t, uvo::result_t> answers;
  std::function<void(void*)> fill;
  std::vector<Call> calls;
};

// The task collection, its tasks and their control objects in one: the tasks are the names set;
// every request reaches `requests` with its task's name.
class TaskControlStandIn final : public StandInObject<ITaskControlService> {
 public:
  struct Request {
    std::string task;
    TaskControlRequest record;
  };

  void AddTask(const std::string& name) { tasks_.push_back(std::make_unique<Task>(*this, name)); }

  uvo::result_t GetTasks(ITaskCollection** out) override {
    if (out == nullptr) return uvo::eInvalidArgument;
    if (UVO_FAILED(tasksAnswer)) return tasksAnswer;
    collection_.AddRef();
    *out = &collection_;
    return uvo::sOk;
  }

  uvo::result_t tasksAnswer = uvo::sOk;
  uvo::result_t controlAnswer = kControlObjectExists;
  uvo::result_t requestAnswer = uvo::sOk;
  std::vector<Request> requests;

  // Every object handed out has been given back.
  bool AllReleased() const {
    if (References() != 1 || collection_.References() != 1) return false;
    for (const auto& task : tasks_) {
      if (task->References() != 1 || task->control.References() != 1) return false;
    }
    return true;
  }

 private:
  struct Control final : StandInObject<ITaskControlObject> {
    Control(TaskControlStandIn& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    uvo::result_t SendRequest(const TaskControlRequest* request, uvo::IObject** result) override {
      if (result != nullptr) *result = nullptr;
      if (request != nullptr) owner_.requests.push_back({name_, *request});
      return owner_.requestAnswer;
    }
    TaskControlStandIn& owner_;
    std::string name_;
  };
  struct Task final : StandInObject<ITask> {
    Task(TaskControlStandIn& owner, const std::string& name) : owner_(owner), name(name), control(owner, name) {}
    uvo::result_t GetControlObject(ITaskControlObject** out) override {
      if (out == nullptr) return uvo::eInvalidArgument;
      *out = nullptr;
      if (UVO_FAILED(owner_.controlAnswer) && owner_.controlAnswer != kControlObjectExists) return owner_.controlAnswer;
      control.AddRef();
      *out = &control;
      return owner_.controlAnswer;
    }
    TaskControlStandIn& owner_;
    std::string name;
    Control control;
  };
  struct Collection final : StandInObject<ITaskCollection> {
    explicit Collection(TaskControlStandIn& owner) : owner_(owner) {}
    uvo::result_t FindTask(const char* name, ITask** out) override {
      if (out == nullptr) return uvo::eInvalidArgument;
      *out = nullptr;
      for (const auto& task : owner_.tasks_) {
        if (name != nullptr && task->name == name) {
          task->AddRef();
          *out = task.get();
          return uvo::sOk;
        }
      }
      return uvo::eNotFound;
    }
    TaskControlStandIn& owner_;
  };

  Collection collection_{*this};
  std::vector<std::unique_ptr<Task>> tasks_;
};

// Converts every text to the value set (the texts it was given logged).
class ReasonServiceStandIn final : public StandInObject<IReasonService> {
 public:
  uvo::result_t ConvertReason(const char16_t* text, std::uint64_t* value) override {
    texts.emplace_back(text != nullptr ? text : u"");
    if (value != nullptr) *value = this->value;
    return answer;
  }
  std::uint64_t value = 0;
  uvo::result_t answer = uvo::sOk;
  std::vector<std::u16string> texts;
};

}  // namespace agent
