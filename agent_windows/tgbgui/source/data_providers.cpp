/*
 * Collects application, process and module information from the host's services and posts it to a
 * GUI item as events. Each provider is a task that holds a lock on its item; its ProvideData
 * fetches host records, converts them into a settings object made by the root and posts that
 * object. Failures inside the list providers are thrown and stopped in CDataProvider::Run. CPU
 * usage needs two samples, so the process list relies on a calculator that outlives a single
 * refresh and guards its stored times with a lock.
 */
#include <tgbgui/data_providers.h>

#include <tgbgui/agent_providers.h>
#include <tgbgui/gwo_info_callback.h>
#include <tgbgui/module_info.h>
#include <tgbgui/node.h>
#include <tgbgui/ql_uvo_remote.h>
#include <tgbgui/root_exception_trace.h>

#include <gui_runtime/root_trace.h>
#include <ornwick/items.h>
#include <product/common/quindle_result.h>
#include <product/common/date_time.h>
#include <product/common/root_client.h>
#include <product/common/trusted_apps.h>
#include <product/common/wstring.h>

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/tracer/tracer.h>

#include <quindle/exports.h>
#include <quindle/root.h>

#include <thread_safety/thread_safety.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace {

using app_ctrl::facade::HostApplicationRecord;
using app_ctrl::facade::ModuleSignatureRecord;

// Trace level for a missing info provider, which is not treated as a failure: the task still
// returns kOk.
constexpr tDWORD kLevelSkipped = 350;
// Byte offsets of the two times inside the Execution buffer. They lie 16 bytes apart, so one
// stored time must not be larger than that.
constexpr std::size_t kFirstTimeAt = 0;
constexpr std::size_t kSecondTimeAt = 16;

// A settings object made through the root and given back to it when the holder goes.
class RootObject {
 public:
  // Throws rather than leave an empty holder, so code that has a RootObject can use its object
  // without a null check. A success code with no object is reported as out of memory.
  explicit RootObject(tDWORD serId) {
    IQuindleRoot* const root = g_QuindleRoot;
    const tERROR created = root != nullptr ? root->CreateSerializable(serId, &object_) : product::kErrNoRoot;
    if (created < 0 || object_ == nullptr)
      UVO_THROW_RESULT(created < 0 ? UvoResultKeptFromQlError(created) : uvo::eOutOfMemory);
  }
  ~RootObject() {
    // The root is read again here and may be gone by now, in which case the object is not handed
    // back.
    if (IQuindleRoot* const root = g_QuindleRoot) root->DestroySerializable(object_);
  }
  // A copy would make two holders destroy the same object.
  RootObject(const RootObject&) = delete;
  RootObject& operator=(const RootObject&) = delete;

  // The cast is unchecked: T must be the class whose serialization id was given to the
  // constructor.
  template <class T>
  T& As() const noexcept {
    return *static_cast<T*>(object_);
  }
  cSerializable* Get() const noexcept { return object_; }

 private:
  cSerializable* object_ = nullptr;
};

void PutDateTime(cFileExecuteInfo& execution, std::size_t at, std::uint64_t fileTime) {
  const tDATETIME value = ConvertFileTimeToDateTime(fileTime);
  // Copies bytes instead of assigning through a cast pointer, so the offset needs no particular
  // alignment. The caller must leave room for a whole value after it.
  std::memcpy(execution.Execution.data() + at, &value, sizeof value);
}

// The description of a host record before its entries are applied.
void DescribeApplication(const HostApplicationRecord& record, app_ctrl::facade::IModuleInfoProvider* signatures,
                         cApplicationInfo& target) {
  target.ApplicationId = record.applicationId;
  // Each flag bit is spread into its own field: flags of 5 set both Group1 and Group3, flags of 4
  // only Group3.
  target.Group.Group1 = record.flags & 1u;
  target.Group.Group3 = (record.flags >> 2) & 1u;
  target.Group.Group2 = record.value1;
  target.Group.Group4 = record.value2;
  ConvertToModuleInfo(record.module, target.Rating.Module);
  if (signatures != nullptr) {
    ModuleSignatureRecord signature;
    const uvo::result_t answer =
        signatures->GetModuleSignature(static_cast<std::uint32_t>(record.applicationId),
                                       static_cast<std::uint32_t>(record.applicationId >> 32), &signature);
    // A failed signature query costs only the signature; the rest of the description is still
    // filled in.
    if (UVO_FAILED(answer)) {
      RootTrace(g_QuindleRoot, uvo::trace::LevelError,
                "gui\tCan't get process module signature info: appId = %d,  rc = 0x%08x",
                static_cast<int>(record.applicationId), static_cast<tDWORD>(answer));
    } else {
      ConvertToModuleSignature(signature, target.Rating.Signature);
    }
  }
  target.Info6 = record.value;
  PutDateTime(target.Execution, kFirstTimeAt, record.time1);
  PutDateTime(target.Execution, kSecondTimeAt, record.time2);
  // A nonzero state sets Info7, and only state 1 also sets Group5. State 2 therefore gives 1 and
  // 0.
  target.Info7 = record.state != 0 ? 1u : 0u;
  target.Group.Group5 = record.state == 1 ? 1u : 0u;
}

}  // namespace

void ConvertToModuleSignature(const ModuleSignatureRecord& record, cModuleInfoSignature& target) {
  target.Signature1 = record.status;
  // The length comes from the record, so Signature2 must have room for at least a whole
  // thumbprint.
  std::memcpy(target.Signature2.data(), record.thumbprint, sizeof record.thumbprint);
  AssignUtf16(target.Signature3, record.signer);
  AssignUtf16(target.Signature4, record.issuer);
  target.VerifyResult = static_cast<tERROR>(record.verifyResult);
}

// Accepts a null holder: the task then has no root and Post reports kErrNoRoot. Otherwise the lock
// taken here keeps its pair in the destructor.
CDataProvider::CDataProvider(CItemBase* holder) noexcept
    : CRootTaskBase(holder != nullptr ? holder->GetRoot() : nullptr, 0), holder_(holder) {
  if (holder_ != nullptr) holder_->Lock();
}

CDataProvider::~CDataProvider() {
  if (holder_ != nullptr) std::exchange(holder_, nullptr)->Unlock();
}

// No exception leaves the task: whatever a provider throws is traced here.
void CDataProvider::Run() {
  try {
    RunProvider();
  } catch (...) {
    ManageCurrentExceptionWithRootTrace("CDataProvider::Run");
  }
}

// Does not take ownership of the object. A null object is passed on as well, which the info
// provider uses to signal that there is no data.
tERROR CDataProvider::Post(tDWORD eventId, cSerializable* object) noexcept {
  CRootItem* const root = Root();
  if (root == nullptr || holder_ == nullptr) return product::kErrNoRoot;
  return root->SendEvent(eventId, object, kProviderEventFlags, holder_, 0);
}

// Turns each entry of a record into a row of its own: a record with three entries gives three rows
// that share the description and differ in their group values. A missing signature provider is
// traced once and the rows are built without signatures.
void ConvertHostApplications(const uvo::types::vector_t<HostApplicationRecord>& records,
                             app_ctrl::facade::IModuleInfoProvider* signatures, cApplications& target) {
  if (signatures == nullptr) RootTrace(g_QuindleRoot, uvo::trace::LevelError, "gui\tCan't get IModuleInfoProvider");
  for (const HostApplicationRecord& record : records) {
    cApplicationInfo described;
    DescribeApplication(record, signatures, described);
    for (const app_ctrl::facade::HostApplicationEntry& entry : record.entries) {
      described.Group.Group2 = entry.value1;
      described.Group.Group4 = entry.value2;
      described.Group.Group1 = 1;
      // The description is reused for all entries of the record, so ids left from the previous
      // entry must go first.
      described.Group.Group6.Clear();
      for (const std::uint64_t id : entry.ids) {
        // Only the low 32 bits of an id are kept, so 0x100000002 is stored as 2.
        if (tDWORD* const low = described.Group.Group6.Add()) *low = static_cast<tDWORD>(id);
      }
      if (target.Applications.AddCopy(described) == nullptr) UVO_THROW_RESULT(uvo::eOutOfMemory);
    }
  }
}

tERROR CApplicationListProvider::ProvideData() {
  RootObject applications(cApplications::kSerId);
  {
    const uvo::iface_ptr_t<app_ctrl::facade::IApplicationInfoByIdProvider> service = tgbgui::GuiAppInfoByIdProvider();
    UVO_CHECK(service != nullptr);
    uvo::types::vector_t<HostApplicationRecord> records;
    const uvo::result_t answer = service->GetApplications(&records);
    // Anything but sOk is thrown, so other success codes do not pass as a complete list either.
    if (answer != uvo::sOk) UVO_THROW_RESULT(answer);
    ConvertHostApplications(records, tgbgui::GuiModuleInfoProvider().get(), applications.As<cApplications>());
  }
  Post(kApplicationsLoadedEvent, applications.Get());
  return quindle::kOk;
}

// Appends one row per process, in two passes. The first fills the rows and collects the parent
// links, the second adds the ancestors. They cannot be merged, because a parent may come later in
// the list than its child.
void ConvertHostProcesses(const uvo::types::vector_t<app_ctrl::facade::HostProcessRecord>& processes,
                          app_ctrl::facade::IProcessInfoProvider& service, CpuUsageCalculator& sampler,
                          cRunningAppsInfo& target) {
  if (processes.empty()) return;
  uvo::types::vector_t<std::uint64_t> keys;
  for (const app_ctrl::facade::HostProcessRecord& process : processes) keys.push_back(process.runTimeKey);
  uvo::types::vector_t<app_ctrl::facade::ProcessRunTimeRecord> runTimes;
  if (const uvo::result_t answer = service.GetRunTimeData(&keys, &runTimes); answer != uvo::sOk) UVO_THROW_RESULT(answer);
  // Run times are matched to processes by index, so a list of another length would give rows the
  // wrong figures or be read past its end.
  if (runTimes.size() != processes.size()) UVO_THROW_RESULT(uvo::eUnexpected);
  std::map<std::uint64_t, std::uint64_t> parents;
  // Rows that were in the target before this call are left out of the second pass.
  const tDWORD first = target.Running.Count();
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const app_ctrl::facade::HostProcessRecord& process = processes[i];
    const app_ctrl::facade::ProcessRunTimeRecord& runTime = runTimes[i];
    cRunningAppInfo* const running = target.Running.Add();
    if (running == nullptr) UVO_THROW_RESULT(uvo::eOutOfMemory);
    ConvertToProcessInfo(process.process, *running);
    running->ProcessKey() = process.key;
    running->UniqueId() = process.uniqueId;
    running->ParentUniqueId() = process.parentUniqueId;
    running->Running8 = process.byteValue;
    running->RunningGroup.Group1 = process.value1;
    running->RunningGroup.Group3 = process.value2;
    running->RunTime.RunTime5 = process.flags & 1u;
    running->RunTime.RunTime6 = (process.flags >> 1) & 1u;
    running->RunTime.RunTime7 = (process.flags >> 2) & 1u;
    // The same pair as for applications: a nonzero state sets RunTime8, and only state 1 also sets
    // RunTime9.
    running->RunTime.RunTime8 = process.state != 0 ? 1u : 0u;
    running->RunTime.RunTime9 = process.state == 1 ? 1u : 0u;
    running->RunTime.RunTime1 = runTime.counters[0];
    running->RunTime.RunTime2 = runTime.counters[1];
    running->RunTime.RunTime3 = runTime.counters[2];
    running->RunTime.RunTime4 = runTime.counters[3];
    // Samples are kept under the process key, not under the run time key used for the query. A
    // process seen for the first time shows 0 until the next refresh.
    running->CpuUsage() = static_cast<tDWORD>(sampler.Sample(process.key, runTime.kernelTime + runTime.userTime));
    // A parent id of 0 means no parent, so such a process ends a chain.
    if (process.parentUniqueId != 0) parents[process.uniqueId] = process.parentUniqueId;
  }
  for (tDWORD i = first; i < target.Running.Count(); ++i) {
    cRunningAppInfo& running = target.Running[i];
    for (const std::uint64_t ancestor : ProcessAncestors(parents, running.UniqueId())) {
      if (std::uint64_t* const added = running.Ancestors().Add()) *added = ancestor;
    }
  }
}

tERROR CProcessListProvider::ProvideData() {
  ScopedGuiTrace scope("CProcessListProvider::ProvideData");
  // Checked before a service is asked, so an item that takes no data causes no host calls.
  if (Holder() == nullptr || !Holder()->AcceptsData()) return quindle::kOk;
  // The shared pointer keeps the calculator alive until the conversion is over; if it is already
  // gone, the refresh is dropped quietly.
  const std::shared_ptr<CpuUsageCalculator> sampler = LockSampler();
  if (!sampler) return quindle::kOk;
  RootObject running(cRunningAppsInfo::kSerId);
  {
    const uvo::iface_ptr_t<app_ctrl::facade::IProcessInfoProvider> service = tgbgui::GuiProcessInfoProvider();
    UVO_CHECK(service != nullptr);
    uvo::types::vector_t<app_ctrl::facade::HostProcessRecord> processes;
    if (const uvo::result_t answer = service->GetProcessList(&processes); answer != uvo::sOk) UVO_THROW_RESULT(answer);
    ConvertHostProcesses(processes, *service, *sampler, running.As<cRunningAppsInfo>());
  }
  Post(kRunningInfoEvent, running.Get());
  return quindle::kOk;
}

// Copies the ids, so the task does not depend on the application list after construction.
CGwoInfoProvider::CGwoInfoProvider(CItemBase* holder, const cApplications& applications) : CDataProvider(holder) {
  applicationIds_.reserve(applications.Applications.Count());
  for (const cApplicationInfo& application : applications.Applications)
    applicationIds_.push_back(application.ApplicationId);
}

tERROR CGwoInfoProvider::ProvideData() {
  using app_ctrl::facade::IModuleGwoInfoProvider;
  using Callback = app_ctrl::facade::product::ui::IModuleGwoInfoCallback;
  if (Holder() == nullptr) return product::kErrNoRoot;
  uvo::iface_ptr_t<IModuleGwoInfoProvider> service;
  // Starts as a failure, and both a thrown result code and a success without an interface end up
  // in it. The one check below then covers every way of not getting the service.
  uvo::result_t got = uvo::eNoInterface;
  try {
    const uvo::iface_ptr_t<uvo::IServiceLocator> locator = GetRemoteServiceLocator();
    got = locator->GetInterface(IModuleGwoInfoProvider::Iid, 0, service.put_void());
    if (UVO_SUCCEEDED(got) && !service) got = uvo::eNoInterface;
  } catch (const uvo::ResultCodeException& failure) {
    got = failure.ResultCode();
  }
  if (UVO_FAILED(got)) {
    // One event without an object stands for all the ids, and none of them is requested.
    Post(kReputationMissingEvent, nullptr);
    RootTrace(g_QuindleRoot, kLevelSkipped, QL_FORMAT_TAG "?\tCGwoInfoProvider: cannot get gwo info provider, error=%08X, skip",
              static_cast<tDWORD>(got));
    return quindle::kOk;
  }
  for (const std::uint64_t id : applicationIds_) {
    // The callback takes over one lock of the holder.
    Holder()->Lock();
    uvo::iface_ptr_t<Callback> callback;
    const uvo::result_t created = CreateGwoInfoCallback(Holder(), Root(), id, callback.put());
    if (UVO_FAILED(created)) {
      // No callback exists to take over the lock, so it has to be released here; otherwise the
      // holder would keep one lock too many.
      Holder()->Unlock();
      RootTrace(g_QuindleRoot, uvo::trace::LevelError,
                QL_FORMAT_TAG "?\tCGwoInfoProvider: cannot create callback, id=%I64d, error=%08X",
                static_cast<std::int64_t>(id), static_cast<tDWORD>(created));
      Post(kGwoInfoEvent, nullptr);
      continue;
    }
    const uvo::result_t asked = service->RequestModuleGwoInfo(id, callback.get());
    // Drops only this side's reference. After a failed request there is no Unlock here, because
    // the holder's lock already belongs to the callback.
    callback.reset();
    if (UVO_FAILED(asked)) {
      RootTrace(g_QuindleRoot, uvo::trace::LevelError,
                QL_FORMAT_TAG "?\tCGwoInfoProvider: cannot get module gwo info, id=%I64d, error=%08X",
                static_cast<std::int64_t>(id), static_cast<tDWORD>(asked));
      // Each id that fails posts its own empty event, and the loop goes on with the next id.
      Post(kGwoInfoEvent, nullptr);
    }
  }
  return quindle::kOk;
}

// Returns the share of one interval, in percent, that the process used since its previous sample.
// The arithmetic takes cpuTime in units of 100 ns, and it assumes that samples are one interval
// apart; the real time between them is not measured.
std::int64_t CpuUsageCalculator::Sample(tDWORD key, std::uint64_t cpuTime) {
  constexpr std::int64_t kFull = kIntervalMs * 1000000;
  std::uint64_t last = 0;
  {
    tsa::Lock hold(lock_);
    const auto [entry, first] = lastTimes_.try_emplace(key, cpuTime);
    // A first sample has nothing to compare with, so it is only stored and gives 0.
    if (first) return 0;
    // Reading the old time and storing the new one under one lock keeps two callers from measuring
    // the same stretch twice.
    last = std::exchange(entry->second, cpuTime);
  }
  // A time that went backwards, as when a key now stands for another process, would wrap in the
  // unsigned subtraction. The new time is already stored, so the next sample is right again.
  if (last > cpuTime) return 0;
  const auto percentOfInterval = static_cast<std::int64_t>(cpuTime - last) * 100;
  // With an interval of 1000 ms kFull is 1000000000. A difference of 2500000, or 250 ms, gives
  // 250000000 here and 25 below. A process that keeps more than one processor busy is cut to 100.
  if (percentOfInterval >= kFull) return 100;
  return std::min<std::int64_t>(100, percentOfInterval * 100 / kFull);
}

// The next Sample of a forgotten key counts as a first one and gives 0. Unknown keys are ignored.
void CpuUsageCalculator::Forget(const std::vector<tDWORD>& keys) {
  tsa::Lock hold(lock_);
  for (const tDWORD key : keys) lastTimes_.erase(key);
}

// The answer holds only for the moment of the lock; another thread may add or forget the key right
// after.
bool CpuUsageCalculator::Knows(tDWORD key) const {
  tsa::Lock hold(lock_);
  return lastTimes_.count(key) != 0;
}

// Follows the parent links upwards and returns the chain with the topmost ancestor first. With
// links 5 to 3 and 3 to 1, process 5 gets 1, 3. An ancestor without an entry of its own is still
// listed, and a process without a link gets an empty list.
std::vector<std::uint64_t> ProcessAncestors(const std::map<std::uint64_t, std::uint64_t>& parents,
                                            std::uint64_t uniqueId) {
  std::vector<std::uint64_t> ancestors;
  std::set<std::uint64_t> met{uniqueId};
  for (auto link = parents.find(uniqueId); link != parents.end(); link = parents.find(link->second)) {
    // Stops at an id already met, since links that form a circle would otherwise never end. With 5
    // to 3 and 3 to 5, process 5 gets only 3.
    if (!met.insert(link->second).second) break;
    ancestors.push_back(link->second);
  }
  std::reverse(ancestors.begin(), ancestors.end());
  return ancestors;
}
