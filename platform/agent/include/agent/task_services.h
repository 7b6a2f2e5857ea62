#pragma once
// The agent's task services that the console's task views reach through the agent's locator: the
// threat statistics of a task, the control of running tasks and the conversion of a stop reason.
// Each is a framework object whose "operation N" is its slot N after the three object slots.

#include <component/uvo/rtl/object.h>

#include <cstdint>

namespace antimalware {

// The threat statistics of the tasks (asked with the parameter 0).
struct IThreatsInfoProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x1BF6B6C6;
  // 3: fills the statistics record of the task (the record's own data, as the agent lays it out).
  virtual uvo::result_t GetTaskStatistics(std::int32_t taskId, std::uint32_t flags, void* statistics) = 0;

 protected:
  ~IThreatsInfoProvider() = default;
};

}  // namespace antimalware

namespace agent {

// A request to a running task's control object.
struct TaskControlRequest {
  std::uint32_t kind = 0;
  std::uint64_t reserved = 0;
  std::uint64_t reason = 0;
};

struct ITaskControlObject : uvo::IObject {
  // 3: sends the request; `result` receives a new reference to the answer's object (or none).
  virtual uvo::result_t SendRequest(const TaskControlRequest* request, uvo::IObject** result) = 0;

 protected:
  ~ITaskControlObject() = default;
};

struct ITask : uvo::IObject {
  // 3: the task's control object (a new reference); kControlObjectExists is a success too.
  virtual uvo::result_t GetControlObject(ITaskControlObject** out) = 0;

 protected:
  ~ITask() = default;
};

// The control object already existed: a success.
inline constexpr uvo::result_t kControlObjectExists = static_cast<uvo::result_t>(0xA6410005u);

struct ITaskCollection : uvo::IObject {
  // 3: the task of that name (a new reference).
  virtual uvo::result_t FindTask(const char* name, ITask** out) = 0;

 protected:
  ~ITaskCollection() = default;
};

// The control of the agent's tasks (asked with the parameter 0).
struct ITaskControlService : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x608098AD;
  // 3: the collection of the agent's tasks (a new reference).
  virtual uvo::result_t GetTasks(ITaskCollection** out) = 0;

 protected:
  ~ITaskControlService() = default;
};

// Turns a stop reason's text into the value the tasks take (asked with the parameter 0).
struct IReasonService : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0xFC13B4FC;
  // 3
  virtual uvo::result_t ConvertReason(const char16_t* text, std::uint64_t* value) = 0;

 protected:
  ~IReasonService() = default;
};

}  // namespace agent
