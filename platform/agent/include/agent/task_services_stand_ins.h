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
#include <utility>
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

  // The threats: the ids of each kind (unknown kinds have none), each id's record (an unknown id
  // gives a record holding only the id) and the statistics.
  uvo::result_t GetThreats(std::uint32_t kind, uvo::types::vector_t<std::uint64_t>& ids) override {
    kinds.push_back(kind);
    if (UVO_FAILED(threatsAnswer)) return threatsAnswer;
    const auto found = threats.find(kind);
    const std::vector<std::uint64_t> none;
    const std::vector<std::uint64_t>& list = found != threats.end() ? found->second : none;
    ids = uvo::types::vector_t<std::uint64_t>(list.data(), list.data() + list.size());
    return uvo::sOk;
  }
  uvo::result_t GetThreatsInfo(const uvo::types::vector_t<std::uint64_t>& ids,
                               uvo::types::vector_t<antimalware::ThreatInfo>& out) override {
    infoRequests.emplace_back(ids.begin(), ids.end());
    if (UVO_FAILED(infoAnswer)) return infoAnswer;
    uvo::types::vector_t<antimalware::ThreatInfo> records;
    for (const std::uint64_t id : ids) {
      if (const auto found = infos.find(id); found != infos.end()) {
        records.push_back(found->second);
      } else {
        antimalware::ThreatInfo record;
        record.ThreatId = id;
        records.push_back(record);
      }
    }
    out = std::move(records);
    return uvo::sOk;
  }
  uvo::result_t GetStatistics(std::uint32_t first, std::uint32_t second,
                              antimalware::ThreatsStatistics& out) override {
    statisticsArguments.push_back({first, second});
    if (UVO_SUCCEEDED(statisticsAnswer)) out = statistics;
    return statisticsAnswer;
  }

  struct Call {
    std::int32_t taskId;
    std::uint32_t flags;
    void* statistics;
  };
  std::map<std::int32_t, uvo::result_t> answers;
  std::function<void(void*)> fill;
  std::vector<Call> calls;

  std::map<std::uint32_t, std::vector<std::uint64_t>> threats;
  std::map<std::uint64_t, antimalware::ThreatInfo> infos;
  antimalware::ThreatsStatistics statistics;
  uvo::result_t threatsAnswer = uvo::sOk;
  uvo::result_t infoAnswer = uvo::sOk;
  uvo::result_t statisticsAnswer = uvo::sOk;
  std::vector<std::uint32_t> kinds;
  std::vector<std::vector<std::uint64_t>> infoRequests;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> statisticsArguments;
};

// The facade's threat operations: Treat and Discard log their ids and answer the code set; its
// QueryInterface gives the information provider (a new reference each time) while one is set.
class ThreatsOperationsStandIn final : public StandInObject<IThreatsOperations> {
 public:
  explicit ThreatsOperationsStandIn(ThreatsInfoProviderStandIn* provider = nullptr) noexcept : provider(provider) {}

  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    if (iid == antimalware::IThreatsInfoProvider::Iid && out != nullptr) {
      *out = nullptr;
      if (provider == nullptr) return uvo::eNoInterface;
      ++providerQueries;
      provider->AddRef();
      *out = static_cast<antimalware::IThreatsInfoProvider*>(provider);
      return uvo::sOk;
    }
    return StandInObject<IThreatsOperations>::QueryInterface(iid, out);
  }
  uvo::result_t Reserved3() override { return uvo::eNotImplemented; }
  uvo::result_t Treat(const uvo::types::vector_t<std::uint64_t>& ids) override {
    treated.emplace_back(ids.begin(), ids.end());
    return treatAnswer;
  }
  uvo::result_t Discard(const uvo::types::vector_t<std::uint64_t>& ids) override {
    discarded.emplace_back(ids.begin(), ids.end());
    return discardAnswer;
  }

  ThreatsInfoProviderStandIn* provider;
  int providerQueries = 0;
  uvo::result_t treatAnswer = uvo::sOk;
  uvo::result_t discardAnswer = uvo::sOk;
  std::vector<std::vector<std::uint64_t>> treated;
  std::vector<std::vector<std::uint64_t>> discarded;
};

// The facade's change subscription: keeps the subscribed sinks (with a reference) and raises the
// change on each; a sink still subscribed at the end is released here.
class ThreatEventsSubscriptionStandIn final : public StandInObject<antimalware::IThreatEventsSubscription> {
 public:
  ~ThreatEventsSubscriptionStandIn() {
    for (antimalware::IThreatEvents* sink : sinks) sink->Release();
  }
  uvo::result_t Subscribe(antimalware::IThreatEvents* sink) override {
    if (sink == nullptr) return uvo::eInvalidArgument;
    if (UVO_FAILED(subscribeAnswer)) return subscribeAnswer;
    sink->AddRef();
    sinks.push_back(sink);
    return uvo::sOk;
  }
  uvo::result_t Unsubscribe(antimalware::IThreatEvents* sink) override {
    for (auto it = sinks.begin(); it != sinks.end(); ++it) {
      if (*it == sink) {
        sinks.erase(it);
        sink->Release();
        return uvo::sOk;
      }
    }
    return uvo::eNotFound;
  }
  // The facade's change notification, to every subscribed sink.
  void RaiseChanged() {
    for (antimalware::IThreatEvents* sink : sinks) sink->OnThreatsChanged();
  }

  uvo::result_t subscribeAnswer = uvo::sOk;
  std::vector<antimalware::IThreatEvents*> sinks;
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
