// Background tasks that fetch list data for the application-control lists and dialogs (the
// application list, the process list, the cloud reputation of applications) on the GUI root's
// thread service and hand it back to the sink that started them.
#pragma once

#include <tgbgui/thread_task.h>

#include <agent/information_providers.h>
#include <product/common/applications.h>

#include <thread_safety/thread_safety.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Item events the providers post to the list that started them.
inline constexpr tDWORD kApplicationsLoadedEvent = 0x2FF0187Eu;
inline constexpr tDWORD kReputationMissingEvent = 0x41B31296u;
inline constexpr tDWORD kRunningInfoEvent = 0xC4549536u;
// What goes with every event a provider posts.
inline constexpr tDWORD kProviderEventFlags = 0x20;

// A provider runs for the item that created it (the holder): it holds the item's memory while it
// lives and posts its results to the item, whose sink hears them only while it is attached.
class CDataProvider : public CRootTaskBase {
 public:
  explicit CDataProvider(CItemBase* holder) noexcept;
  ~CDataProvider() override;

  // The task body: the provider's data. An exception is traced and ends the task; nothing is
  // posted then.
  void Run() override;
  tERROR RunProvider() { return ProvideData(); }

  // 7: every concrete provider supplies its own.
  virtual tERROR ProvideData() { return quindle::kErrNotInitialized; }

  CItemBase* Holder() const noexcept { return holder_; }

 protected:
  // Posts the event with the object (none: null) to the holder; the post's code.
  tERROR Post(tDWORD eventId, cSerializable* object) noexcept;

 private:
  CItemBase* holder_;
};

// The applications the host knows, posted as one cApplications (event 0x2FF0187E). A missing
// application service or a failing host call raises, and nothing is posted.
class CApplicationListProvider : public CDataProvider {
 public:
  explicit CApplicationListProvider(CItemBase* holder) noexcept : CDataProvider(holder) {}
  tERROR ProvideData() override;
};

// The CPU usage of running processes from consecutive samples of their CPU time (100-ns units),
// kept by process key. The program list owns it; its process-list provider samples through a weak
// reference on the provider's thread while the list forgets ended processes on the GUI thread.
class CpuUsageCalculator {
 public:
  static constexpr std::int64_t kIntervalMs = 1000;

  // The percent (0 to 100) of one interval that the process ran since its last sample; 0 for its
  // first sample and for a time that went back. The sample becomes the last one.
  std::int64_t Sample(tDWORD key, std::uint64_t cpuTime);
  void Forget(const std::vector<tDWORD>& keys);
  bool Knows(tDWORD key) const;

 private:
  mutable tsa::Mutex lock_;
  std::map<tDWORD, std::uint64_t> lastTimes_ TSA_GUARDED_BY(lock_);
};

// The host's running processes, posted as one cRunningAppsInfo (event 0xC4549536) while its item
// takes data and its CPU sampler lives; it holds the sampler weakly, so a list that goes meanwhile
// stops it. A missing process service or a failing host call raises, and nothing is posted.
class CProcessListProvider : public CDataProvider {
 public:
  CProcessListProvider(CItemBase* holder, const std::shared_ptr<CpuUsageCalculator>& sampler) noexcept
      : CDataProvider(holder), sampler_(sampler) {}

  tERROR ProvideData() override;
  // The sampler while it lives, else null.
  std::shared_ptr<CpuUsageCalculator> LockSampler() const noexcept { return sampler_.lock(); }

 private:
  std::weak_ptr<CpuUsageCalculator> sampler_;
};

// Keeps the ids the cloud requests use, one for each application of the list, in list order; they
// are taken on the creating thread. Every id ends in one event 0x188E8BAA, with the answer or
// empty; without the agent's cloud service one event 0x41B31296 stands for all of them.
class CGwoInfoProvider : public CDataProvider {
 public:
  CGwoInfoProvider(CItemBase* holder, const cApplications& applications);

  tERROR ProvideData() override;
  const std::vector<std::uint64_t>& ApplicationIds() const noexcept { return applicationIds_; }

 private:
  std::vector<std::uint64_t> applicationIds_;
};

// The host's processes as running-application records, in order, each with its CPU usage from the
// sampler and its ancestors (farthest first) among the listed processes. Where the host fields
// land besides the description and the cRunningAppInfo accessors: the run-time counters in
// RunTime1 to RunTime4, flag bits 0 to 2 in RunTime5 to RunTime7, state not 0 and state 1 in
// RunTime8 and RunTime9, the byte value in Running8, the two values in RunningGroup's Group1 and
// Group3. The run-time data is asked once for all; its failure raises.
void ConvertHostProcesses(const uvo::types::vector_t<app_ctrl::facade::HostProcessRecord>& processes,
                          app_ctrl::facade::IProcessInfoProvider& service, CpuUsageCalculator& sampler,
                          cRunningAppsInfo& target);

// The host's signature record of a module in the settings model's form; a text that cannot be
// imported leaves that string empty.
void ConvertToModuleSignature(const app_ctrl::facade::ModuleSignatureRecord& record, cModuleInfoSignature& target);

// The host's application records as descriptions: one for each entry of a record (a record
// without entries gives none). Where the host fields land: flag bits 0 and 2 in Group1 and Group3,
// the two values in Group2 and Group4 (then each entry's), the entry's ids' low halves in Group6,
// state 1 in Group5; the module in Rating.Module, its signature (when `signatures` is given and
// answers) in Rating.Signature; the value in Info6; the two times (as date-times) at bytes 0 and 16
// of Execution; Info7 whether the record is complete (state not 0).
void ConvertHostApplications(const uvo::types::vector_t<app_ctrl::facade::HostApplicationRecord>& records,
                             app_ctrl::facade::IModuleInfoProvider* signatures, cApplications& target);

// The ancestors of a process from the farthest known one to its direct parent, by unique id ->
// parent unique id. An id met before ends the walk: host data with a parent cycle would loop it.
std::vector<std::uint64_t> ProcessAncestors(const std::map<std::uint64_t, std::uint64_t>& parents,
                                            std::uint64_t uniqueId);
