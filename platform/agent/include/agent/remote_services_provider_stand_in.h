#pragma once
// The agent's remote-services provider and discoverer status for tests: answers a test sets,
// read from any thread (events of the status view arrive on other threads), calls counted per
// operation. Both live on the test's stack with real reference counts.

#include <agent/remote_services_provider.h>
#include <agent/stand_in_object.h>

#include <thread_safety/thread_safety.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace agent {

class RemoteServicesProviderStandIn final : public product::IRemoteServicesProvider,
                                            public product::IRemoteServicesProviderSettings {
 public:
  RemoteServicesProviderStandIn() = default;
  RemoteServicesProviderStandIn(const RemoteServicesProviderStandIn&) = delete;
  RemoteServicesProviderStandIn& operator=(const RemoteServicesProviderStandIn&) = delete;

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override { return --references_; }
  uvo::result_t QueryInterface(uvo::iid_t iid, void** out) override {
    if (out == nullptr) return uvo::eInvalidArgument;
    *out = nullptr;
    if (iid == 0 || iid == product::IRemoteServicesProvider::Iid) {
      *out = static_cast<product::IRemoteServicesProvider*>(this);
    } else if (iid == product::IRemoteServicesProviderSettings::Iid && settingsAnswered) {
      *out = static_cast<product::IRemoteServicesProviderSettings*>(this);
    } else {
      return uvo::eNoInterface;
    }
    AddRef();
    return uvo::sOk;
  }
  uvo::result_t Reserved3() override { return uvo::eNotImplemented; }

  uvo::result_t GetRnhAddress(uvo::types::u16string_t& out) override {
    ++addressReads;
    tsa::Lock lock(mutex_);
    if (UVO_FAILED(addressAnswer)) return addressAnswer;
    out = uvo::types::u16string_t(address_.c_str(), address_.size());
    return uvo::sOk;
  }
  uvo::result_t IsRnhConnectionRestoring() override { return restoring.load(); }
  uvo::result_t IsRnhLocal() override {
    ++localReads;
    return local.load();
  }
  // The record is filled by the hook (a test knows the record's type); none: success, untouched.
  uvo::result_t GetSettings(product::RemoteServicesProviderSettings* settings) override {
    ++settingsReads;
    return fillSettings ? fillSettings(settings) : uvo::sOk;
  }

  void SetAddress(std::u16string address) {
    tsa::Lock lock(mutex_);
    address_ = std::move(address);
  }
  std::int32_t References() const noexcept { return references_; }

  std::atomic<uvo::result_t> restoring{1};
  std::atomic<uvo::result_t> local{1};
  uvo::result_t addressAnswer = uvo::sOk;
  bool settingsAnswered = true;
  std::function<uvo::result_t(product::RemoteServicesProviderSettings*)> fillSettings;
  std::atomic<int> addressReads{0};
  std::atomic<int> localReads{0};
  std::atomic<int> settingsReads{0};

 private:
  std::atomic<std::int32_t> references_{1};
  tsa::Mutex mutex_;
  std::u16string address_ TSA_GUARDED_BY(mutex_);
};

// Answers the status and the code a test sets.
class QuorDiscovererStatusProviderStandIn final : public StandInObject<product::IQuorDiscovererStatusProvider> {
 public:
  uvo::result_t GetStatus(std::uint32_t* out) override {
    if (out != nullptr) *out = status;
    return answer;
  }

  std::uint32_t status = 0;
  uvo::result_t answer = uvo::sOk;
};

}  // namespace agent
