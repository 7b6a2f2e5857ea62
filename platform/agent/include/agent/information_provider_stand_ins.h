#pragma once
// The agent's information providers for tests: each answers from the records a test sets (an
// unknown key with the code the test sets) and logs every call it gets, from any thread. They live
// on the test's stack with real reference counts (agent/stand_in_object.h); the test hands one to
// the GUI stub, which holds its own reference.
//
//   agent::ProcessInfoProviderStandIn processes;
//   app_ctrl::facade::ProcessInfoRecord record;
//   record.imagePath = u"/bin/app";
//   processes.Set(4660, record);
//   ... processes.Calls() == {{5, 4660}}

#include <agent/information_providers.h>
#include <agent/stand_in_object.h>

#include <thread_safety/thread_safety.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace agent {

// One call as a provider saw it: the slot, and the id, path or limit it was given.
struct ProviderCall {
  int slot = 0;
  std::uint64_t id = 0;
  std::u16string path;
  std::uint32_t limit = 0;

  bool operator==(const ProviderCall&) const = default;
};

// The records a test set, by key, and the log of calls; safe to use from several threads.
template <class Key, class Record>
class ProviderAnswers {
 public:
  void Set(const Key& key, const Record& record) {
    tsa::Lock lock(mutex_);
    records_[key] = record;
  }
  // The answer for keys without a record (0x8000004C unless set).
  void SetUnknownResult(uvo::result_t result) {
    tsa::Lock lock(mutex_);
    unknown_ = result;
  }
  // A code every call answers from now on, before any record is looked at (0: none).
  void SetFailure(uvo::result_t result) {
    tsa::Lock lock(mutex_);
    failure_ = result;
  }
  std::vector<ProviderCall> Calls() const {
    tsa::Lock lock(mutex_);
    return calls_;
  }

 protected:
  uvo::result_t Answer(ProviderCall call, const Key& key, Record* out) {
    tsa::Lock lock(mutex_);
    calls_.push_back(std::move(call));
    if (UVO_FAILED(failure_)) return failure_;
    const auto found = records_.find(key);
    if (found == records_.end()) return unknown_;
    if (out != nullptr) *out = found->second;
    return uvo::sOk;
  }

 private:
  mutable tsa::Mutex mutex_;
  std::map<Key, Record> records_ TSA_GUARDED_BY(mutex_);
  std::vector<ProviderCall> calls_ TSA_GUARDED_BY(mutex_);
  uvo::result_t unknown_ TSA_GUARDED_BY(mutex_) = uvo::eNotFound;
  uvo::result_t failure_ TSA_GUARDED_BY(mutex_) = uvo::sOk;
};

// A further table of a provider with more than one operation; its calls are logged there.
template <class Key, class Record>
class ProviderTable : public ProviderAnswers<Key, Record> {
 public:
  using ProviderAnswers<Key, Record>::Answer;
};

using ModuleLookup = std::variant<std::u16string, std::uint64_t>;

// Module records by path and by module key in one table: Set(u"/a", ...) or Set(std::uint64_t{7},
// ...); `hashes` by path, `signatures` by application id (slot 6's two halves).
class ModuleInfoProviderStandIn final : public StandInObject<app_ctrl::facade::IModuleInfoProvider>,
                                        public ProviderAnswers<ModuleLookup, app_ctrl::facade::ModuleInfoRecord> {
 public:
  uvo::result_t GetModuleInfoByKey(std::uint64_t moduleKey, app_ctrl::facade::ModuleInfoRecord* record) override {
    return Answer({3, moduleKey, {}, 0}, moduleKey, record);
  }
  uvo::result_t GetModuleInfo(const char16_t* path, app_ctrl::facade::ModuleInfoRecord* record) override {
    const std::u16string key = path != nullptr ? path : u"";
    return Answer({4, 0, key, 0}, key, record);
  }
  uvo::result_t GetModuleHashByPath(const char16_t* path, app_ctrl::facade::ModuleHash* hash) override {
    const std::u16string key = path != nullptr ? path : u"";
    return hashes.Answer({5, 0, key, 0}, key, hash);
  }
  uvo::result_t GetModuleSignature(std::uint32_t idLow, std::uint32_t idHigh,
                                   app_ctrl::facade::ModuleSignatureRecord* record) override {
    const std::uint64_t id = static_cast<std::uint64_t>(idHigh) << 32 | idLow;
    return signatures.Answer({6, id, {}, 0}, id, record);
  }

  ProviderTable<std::u16string, app_ctrl::facade::ModuleHash> hashes;
  ProviderTable<std::uint64_t, app_ctrl::facade::ModuleSignatureRecord> signatures;
};

class ApplicationInfoByPathProviderStandIn final
    : public StandInObject<app_ctrl::facade::IApplicationInfoByPathProvider>,
      public ProviderAnswers<std::u16string, app_ctrl::facade::ApplicationInfoRecord> {
 public:
  uvo::result_t Reserved3() override { return uvo::eNotImplemented; }
  uvo::result_t GetApplicationInfo(const char16_t* path, app_ctrl::facade::ApplicationInfoRecord* record) override {
    const std::u16string key = path != nullptr ? path : u"";
    return Answer({4, 0, key, 0}, key, record);
  }
};

// Application records by id; the host's whole list in `applications` (under key 0), ids by path
// in `idsByPath`.
class ApplicationInfoByIdProviderStandIn final
    : public StandInObject<app_ctrl::facade::IApplicationInfoByIdProvider>,
      public ProviderAnswers<std::int64_t, app_ctrl::facade::ApplicationInfoRecord> {
 public:
  using HostApplications = uvo::types::vector_t<app_ctrl::facade::HostApplicationRecord>;

  uvo::result_t Reserved3() override { return uvo::eNotImplemented; }
  uvo::result_t GetApplicationInfo(std::int64_t applicationId, app_ctrl::facade::ApplicationInfoRecord* record) override {
    return Answer({4, static_cast<std::uint64_t>(applicationId), {}, 0}, applicationId, record);
  }
  uvo::result_t GetApplications(HostApplications* out) override { return applications.Answer({5, 0, {}, 0}, 0, out); }
  uvo::result_t GetApplicationIdByPath(const char16_t* path, std::int64_t* applicationId) override {
    const std::u16string key = path != nullptr ? path : u"";
    return idsByPath.Answer({6, 0, key, 0}, key, applicationId);
  }

  ProviderTable<int, HostApplications> applications;
  ProviderTable<std::u16string, std::int64_t> idsByPath;
};

// Both lookups find the process by its full id: slot 5's 32-bit id is the id itself. The list
// comes from `processes` (under key 0); run-time data from `runTimes` by key, each unknown key
// answering the table's unknown result for the whole call.
class ProcessInfoProviderStandIn final : public StandInObject<app_ctrl::facade::IProcessInfoProvider>,
                                         public ProviderAnswers<std::uint64_t, app_ctrl::facade::ProcessInfoRecord> {
 public:
  using HostProcesses = uvo::types::vector_t<app_ctrl::facade::HostProcessRecord>;
  using RunTimes = uvo::types::vector_t<app_ctrl::facade::ProcessRunTimeRecord>;

  uvo::result_t Reserved3() override { return uvo::eNotImplemented; }
  uvo::result_t GetProcessInfo(std::uint32_t idLow, std::uint32_t idHigh, app_ctrl::facade::ProcessInfoRecord* record) override {
    const std::uint64_t id = static_cast<std::uint64_t>(idHigh) << 32 | idLow;
    return Answer({4, id, {}, 0}, id, record);
  }
  uvo::result_t GetProcessInfo32(std::uint32_t id, app_ctrl::facade::ProcessInfoRecord* record) override {
    return Answer({5, id, {}, 0}, id, record);
  }
  uvo::result_t GetProcessList(HostProcesses* out) override { return processes.Answer({6, 0, {}, 0}, 0, out); }
  uvo::result_t GetRunTimeData(const uvo::types::vector_t<std::uint64_t>* keys, RunTimes* out) override {
    if (keys == nullptr || out == nullptr) return uvo::eInvalidArgument;
    out->clear();
    for (const std::uint64_t key : *keys) {
      app_ctrl::facade::ProcessRunTimeRecord answer;
      if (const uvo::result_t found = runTimes.Answer({7, key, {}, 0}, key, &answer); found != uvo::sOk) return found;
      out->push_back(answer);
    }
    return uvo::sOk;
  }

  ProviderTable<int, HostProcesses> processes;
  ProviderTable<std::uint64_t, app_ctrl::facade::ProcessRunTimeRecord> runTimes;
};

class SecurityRatingProviderStandIn final
    : public StandInObject<app_ctrl::facade::IApplicationSecurityRatingProvider>,
      public ProviderAnswers<std::int64_t, app_ctrl::facade::SecurityRatingInfo> {
 public:
  uvo::result_t GetSecurityRating(std::int64_t applicationId, std::uint32_t limit,
                                  app_ctrl::facade::SecurityRatingInfo* out) override {
    return Answer({3, static_cast<std::uint64_t>(applicationId), {}, limit}, applicationId, out);
  }
};

// Cloud requests end on a thread of the provider's own: at once (before the request returns),
// later (when the test calls CompletePending), or at once through the failure operation. A request
// the test refuses (SetStartResult) holds no callback and ends nowhere.
class ModuleGwoInfoProviderStandIn final : public StandInObject<app_ctrl::facade::IModuleGwoInfoProvider> {
 public:
  enum class Completion { AtOnce, Later, Failure };

  ModuleGwoInfoProviderStandIn() = default;
  ~ModuleGwoInfoProviderStandIn() {
    CompletePending();
    for (std::thread& thread : threads_) thread.join();
  }

  // How the next requests end and with what: the record and the result of the completion, or the
  // failure operation's result.
  void SetCompletion(Completion completion, uvo::result_t result = uvo::sOk) {
    tsa::Lock lock(mutex_);
    completion_ = completion;
    result_ = result;
  }
  void SetInfo(const app_ctrl::facade::ModuleGwoInfo& info) {
    tsa::Lock lock(mutex_);
    info_ = info;
  }
  void SetStartResult(uvo::result_t result) {
    tsa::Lock lock(mutex_);
    startResult_ = result;
  }

  uvo::result_t Reserved3() override { return uvo::eNotImplemented; }
  uvo::result_t RequestModuleGwoInfo(std::uint64_t moduleId,
                                     app_ctrl::facade::product::ui::IModuleGwoInfoCallback* callback) override {
    tsa::UniqueLock lock(mutex_);
    calls_.push_back({4, moduleId, {}, 0});
    changed_.notify_all();
    if (UVO_FAILED(startResult_)) return startResult_;
    if (callback == nullptr) return uvo::eInvalidArgument;
    callback->AddRef();
    const Completion completion = completion_;
    const uvo::result_t result = result_;
    const app_ctrl::facade::ModuleGwoInfo info = info_;
    if (completion == Completion::Later) {
      threads_.emplace_back([this, callback, result, info] {
        {
          tsa::UniqueLock wait(mutex_);
          changed_.wait(wait.native(), [this]() TSA_REQUIRES(mutex_) { return released_ > 0; });
          --released_;
        }
        End(callback, Completion::Later, result, info);
      });
      ++pending_;
      return uvo::sOk;
    }
    lock.unlock();
    std::thread([callback, completion, result, info] { End(callback, completion, result, info); }).join();
    return uvo::sOk;
  }

  // Lets every request made so far with Completion::Later end.
  void CompletePending() {
    tsa::Lock lock(mutex_);
    released_ += pending_;
    pending_ = 0;
    changed_.notify_all();
  }
  // Blocks until the provider got that many requests.
  void WaitForRequests(std::size_t count) {
    tsa::UniqueLock lock(mutex_);
    changed_.wait(lock.native(), [this, count]() TSA_REQUIRES(mutex_) { return calls_.size() >= count; });
  }
  std::vector<ProviderCall> Calls() const {
    tsa::Lock lock(mutex_);
    return calls_;
  }

 private:
  static void End(app_ctrl::facade::product::ui::IModuleGwoInfoCallback* callback, Completion completion,
                  uvo::result_t result, app_ctrl::facade::ModuleGwoInfo info) {
    if (completion == Completion::Failure)
      callback->OnFailed(result);
    else
      callback->OnCompleted(&info, result);
    callback->Release();
  }

  mutable tsa::Mutex mutex_;
  std::condition_variable changed_;
  std::vector<ProviderCall> calls_ TSA_GUARDED_BY(mutex_);
  std::vector<std::thread> threads_ TSA_GUARDED_BY(mutex_);
  Completion completion_ TSA_GUARDED_BY(mutex_) = Completion::AtOnce;
  uvo::result_t result_ TSA_GUARDED_BY(mutex_) = uvo::sOk;
  uvo::result_t startResult_ TSA_GUARDED_BY(mutex_) = uvo::sOk;
  app_ctrl::facade::ModuleGwoInfo info_ TSA_GUARDED_BY(mutex_);
  std::size_t pending_ TSA_GUARDED_BY(mutex_) = 0;
  std::size_t released_ TSA_GUARDED_BY(mutex_) = 0;
};

}  // namespace agent
