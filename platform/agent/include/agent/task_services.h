#pragma once
// The agent's task services that the console's task views reach through the agent's locator: the
// threat statistics of a task, the control of running tasks and the conversion of a stop reason.
// Each is a framework object whose "operation N" is its slot N after the three object slots.

#include <component/uvo/rtl/object.h>
#include <component/uvo/types/basic_string.h>
#include <component/uvo/types/vector.h>

#include <cstdint>

namespace antimalware {

// One threat as the antimalware facade describes it; the fields the console does not read keep
// their place.
struct ThreatInfo {
  std::uint64_t ThreatId = 0;
  std::uint64_t reserved1 = 0;
  uvo::types::string_t source;
  std::uint32_t ObjectParam = 0;
  uvo::types::u16string_t ObjectName;
  std::uint32_t DetectParam2 = 0;
  std::uint32_t ThreatKind = 0;  // 0 to 13
  std::uint32_t DetectParam1 = 0;
  uvo::types::u16string_t DetectName;
  // 100-ns units since 1601-01-01 UTC; 0 when unknown.
  std::uint64_t DetectTime = 0;
  uvo::types::u16string_t note;
  bool HasBackup = false;
  std::uint32_t reserved2[4] = {};
  uvo::types::vector_t<std::uint32_t> extra;
};

// The facade's counters: word 0 all threats; words 3, 5 and 6 together the untreated ones.
struct ThreatsStatistics {
  std::uint32_t words[15] = {};
};
static_assert(sizeof(ThreatsStatistics) == 60);

// The threat statistics of the tasks and the threats themselves (asked with the parameter 0, or
// through IThreatsOperations).
struct IThreatsInfoProvider : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x1BF6B6C6;
  // 3: fills the statistics record of the task (the record's own data, as the agent lays it out).
  virtual uvo::result_t GetTaskStatistics(std::int32_t taskId, std::uint32_t flags, void* statistics) = 0;
  // 4: the ids of the threats of a kind (4 backed up, 1 untreated), replacing the vector's content.
  virtual uvo::result_t GetThreats(std::uint32_t kind, uvo::types::vector_t<std::uint64_t>& ids) = 0;
  // 5: one record per id, in the ids' order, replacing the vector's content.
  virtual uvo::result_t GetThreatsInfo(const uvo::types::vector_t<std::uint64_t>& ids,
                                       uvo::types::vector_t<ThreatInfo>& infos) = 0;
  // 6
  virtual uvo::result_t GetStatistics(std::uint32_t first, std::uint32_t second, ThreatsStatistics& statistics) = 0;

 protected:
  ~IThreatsInfoProvider() = default;
};

// What the facade tells its subscribers: something in the threats changed.
struct IThreatEvents : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x0428BEA6;
  // 3
  virtual uvo::result_t OnThreatsChanged() = 0;

 protected:
  ~IThreatEvents() = default;
};

// Asked with the parameter 0.
struct IThreatEventsSubscription : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x20A7E97E;
  virtual uvo::result_t Subscribe(IThreatEvents* sink) = 0;    // 3
  virtual uvo::result_t Unsubscribe(IThreatEvents* sink) = 0;  // 4

 protected:
  ~IThreatEventsSubscription() = default;
};

}  // namespace antimalware

// The facade's operations on threats (asked with the parameter 0); its QueryInterface gives the
// threats' information provider.
struct IThreatsOperations : uvo::IObject {
  static constexpr uvo::iid_t Iid = 0x5756D124;
  // 3: not called by the console.
  virtual uvo::result_t Reserved3() = 0;
  virtual uvo::result_t Treat(const uvo::types::vector_t<std::uint64_t>& ids) = 0;    // 4
  virtual uvo::result_t Discard(const uvo::types::vector_t<std::uint64_t>& ids) = 0;  // 5

 protected:
  ~IThreatsOperations() = default;
};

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
