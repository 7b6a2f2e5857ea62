#pragma once
// The agent's service locator for tests: what the task manager's framework interface answers
// when it is asked for the locator (IServiceLocator with kTaskManagerParameter gives the locator
// itself), and the agent's services by interface and parameter. It lives on the test's stack with
// a real reference count and logs every request; requests may come from any thread.
//
//   agent::AgentLocatorStandIn agent;
//   agent.Add(investigation::IInvestigator::Iid, investigation::IInvestigator::kParameter, investigator);

#include <agent/stand_in_object.h>

#include <thread_safety/thread_safety.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace agent {

// The parameter the task manager's interface is asked with for the agent's locator.
inline constexpr std::uint32_t kTaskManagerParameter = 0xB73AC558;

class AgentLocatorStandIn final : public StandInObject<uvo::IServiceLocator> {
 public:
  struct Request {
    uvo::iid_t iid;
    std::uint32_t parameter;
  };

  // The service answers (iid, parameter) with a new reference; the test keeps the object alive.
  void Add(uvo::iid_t iid, std::uint32_t parameter, uvo::IObject& service) {
    tsa::Lock lock(mutex_);
    services_[{iid, parameter}] = &service;
  }
  // Every request of the interface answers the code (a failure) until it is set to 0.
  void Fail(uvo::iid_t iid, uvo::result_t code) {
    tsa::Lock lock(mutex_);
    failures_[iid] = code;
  }

  // Unknown: 0x80000001.
  uvo::result_t GetInterface(uvo::iid_t iid, std::uint32_t parameter, void** out) override {
    if (out == nullptr) return uvo::eInvalidArgument;
    *out = nullptr;
    tsa::Lock lock(mutex_);
    requests_.push_back({iid, parameter});
    if (const auto failure = failures_.find(iid); failure != failures_.end() && UVO_FAILED(failure->second)) {
      return failure->second;
    }
    if (iid == uvo::IServiceLocator::Iid && parameter == kTaskManagerParameter) {
      AddRef();
      *out = static_cast<uvo::IServiceLocator*>(this);
      return uvo::sOk;
    }
    const auto found = services_.find({iid, parameter});
    if (found == services_.end()) return uvo::eNoInterface;
    found->second->AddRef();
    *out = found->second;
    return uvo::sOk;
  }

  std::vector<Request> Requests() const {
    tsa::Lock lock(mutex_);
    return requests_;
  }

 private:
  mutable tsa::Mutex mutex_;
  std::map<std::pair<uvo::iid_t, std::uint32_t>, uvo::IObject*> services_ TSA_GUARDED_BY(mutex_);
  std::map<uvo::iid_t, uvo::result_t> failures_ TSA_GUARDED_BY(mutex_);
  std::vector<Request> requests_ TSA_GUARDED_BY(mutex_);
};

}  // namespace agent
