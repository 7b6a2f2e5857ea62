#pragma once
// The agent's settings services for tests: answers set per test. They live on the test's stack
// with real reference counts (agent/stand_in_object.h). The cloud service answers each request on
// a thread of its own.

#include <agent/settings_services.h>
#include <agent/stand_in_object.h>

#include <thread_safety/thread_safety.h>

#include <optional>
#include <thread>
#include <vector>

namespace agent {

// Copies its records into the caller's vector and answers `answer` (nothing copied on a failure).
template <class Records>
struct RecordsAnswer {
  uvo::result_t Fill(Records* out) {
    if (out == nullptr) return uvo::eInvalidArgument;
    if (UVO_FAILED(answer)) return answer;
    *out = records;
    return answer;
  }
  Records records;
  uvo::result_t answer = uvo::sOk;
};

class BannedHostsStandIn final : public StandInObject<IBannedHosts>, public RecordsAnswer<BannedHostRecords> {
 public:
  uvo::result_t GetBannedHosts(BannedHostRecords* out) override { return Fill(out); }
};

class SslAutoExclusionsStandIn final : public StandInObject<ISslAutoExclusions>,
                                       public RecordsAnswer<SslAutoExclusionRecords> {
 public:
  uvo::result_t GetExclusions(SslAutoExclusionRecords* out) override { return Fill(out); }
};

class TrafficDecodingExclusionsStandIn final : public StandInObject<ITrafficDecodingGlobalExclusions>,
                                               public RecordsAnswer<TrafficDecodingExclusionRecords> {
 public:
  uvo::result_t GetExclusions(TrafficDecodingExclusionRecords* out) override { return Fill(out); }
};

// Each accepted request is answered on a new thread: OnData with the record set, or OnNotAvailable
// without one. `Join` waits for every answer given so far.
class CloudInfoServiceStandIn final : public StandInObject<gwo::cloud_info::ICloudInfoService> {
 public:
  ~CloudInfoServiceStandIn() { Join(); }

  uvo::result_t AsyncGet(gwo::cloud_info::ICloudInfoHandler* handler) override {
    tsa::Lock lock(mutex_);
    ++requests_;
    if (UVO_FAILED(answer_)) return answer_;
    if (handler == nullptr) return uvo::eInvalidArgument;
    handler->AddRef();
    threads_.emplace_back([handler, record = record_] {
      if (record)
        handler->OnData(&*record);
      else
        handler->OnNotAvailable();
      handler->Release();
    });
    return uvo::sOk;
  }

  void SetRecord(std::optional<gwo::cloud_info::CloudInfoRecord> record) {
    tsa::Lock lock(mutex_);
    record_ = record;
  }
  void SetAnswer(uvo::result_t answer) {
    tsa::Lock lock(mutex_);
    answer_ = answer;
  }
  int Requests() const {
    tsa::Lock lock(mutex_);
    return requests_;
  }
  void Join() {
    std::vector<std::thread> threads;
    {
      tsa::Lock lock(mutex_);
      threads.swap(threads_);
    }
    for (std::thread& thread : threads) thread.join();
  }

 private:
  mutable tsa::Mutex mutex_;
  std::optional<gwo::cloud_info::CloudInfoRecord> record_ TSA_GUARDED_BY(mutex_);
  uvo::result_t answer_ TSA_GUARDED_BY(mutex_) = uvo::sOk;
  int requests_ TSA_GUARDED_BY(mutex_) = 0;
  std::vector<std::thread> threads_ TSA_GUARDED_BY(mutex_);
};

}  // namespace agent
