/*
 * Delivers due schedules to their receivers, on the pumping thread or through a thread pool, and
 * saves the registry at intervals. A changed schedule or receiver is stored first; UpdateTimer
 * then compares the nearest fire time with armedTarget_ and arms the timer or pumps. The timer
 * task leads to PumpScheduleEvents, which takes the due entries and passes them to Deliver, and
 * the times that follow go through UpdateTimer again. mainLock_ guards the timer state, the
 * settings and waitingTasks_, poolLock_ the pool pointer, and pumpLock_ keeps a second thread from
 * pumping. FinalConstruct comes before use; FinalRelease stops deliveries and then saves.
 */
#include "scheduler/scheduler_impl.h"

#include "system_classes.h"

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/error_handling/result_text.h>
#include <component/uvo/rtl/objclient.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/datetime/windows/datetime.h>
#include <component/uvo/trace/trace_stream.h>

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace uvo::scheduler {
namespace {

constexpr char kTag[] = "sched\t";
// Texts for the location that TraceCheck traces. They are plain strings, so editing a checked
// expression does not change what the trace shows for it.
constexpr char kCheckFile[] = "component/uvo/source/system/source/scheduler/scheduler_impl";
constexpr char kCheckCondition[] = "UVO_SUCCEEDED(_result)";
constexpr char kLoadCheckCondition[] = "((UVO_SUCCEEDED(_result)) || (eNotFound == _result ))";
constexpr char kExceptionPrefix[] = "excp\tException in component method: ";

// The scheduler whose callback task runs on this thread: a stop from its receiver must not
// wait for the pool that runs the stop itself.
thread_local const SchedulerImpl* t_delivering = nullptr;

// Base of the scheduler's two tasks: the services they trace with and a plain pointer to the
// scheduler, which stops them before it goes.
class SchedulerTask : public IRunnable {
 public:
  using interface_map = InterfaceMap<InterfaceEntry<0, IRunnable>, InterfaceEntry<IRunnable::Iid, IRunnable>>;

 protected:
  // The result of the tracer lookup is dropped, so a locator without a tracer does not make the
  // task's construction fail.
  SchedulerTask(IServiceLocator* locator, SchedulerImpl* parent) noexcept : locator_(locator), parent_(parent) {
    (void)TryGetInterface(tracer_, locator);
  }

  iface_ptr_t<IServiceLocator> locator_;
  iface_ptr_t<ITracer> tracer_;
  // Not counted: the scheduler holds a reference to m_timerTask, and a counted pointer back would
  // keep both alive.
  SchedulerImpl* parent_;
};

// A scheduler makes one of these in FinalConstruct and passes the same pointer to Set, Cancel and
// CancelAndWait, so it has to stay the same object for as long as the timer is in use.
class SchedulerTimerTask : public SchedulerTask {
 public:
  SchedulerTimerTask(IServiceLocator* locator, SchedulerImpl* parent) noexcept : SchedulerTask(locator, parent) {}

  result_t Run(std::uint32_t) noexcept override {
    if (parent_ == nullptr) {
      UVO_TRACE(tracer_.get(), trace::LevelError,
                kTag << "Impossible: parent is not set in scheduler event processing task - so it's aborted.");
      return sOk;
    }
    UVO_TRACE(tracer_.get(), trace::LevelDebug, kTag << "uvo::scheduler::SchedulerTimerTask::Run");
    parent_->ProcessEventsByTimer();
    UVO_TRACE(tracer_.get(), trace::LevelDebug, kTag << "uvo::scheduler::SchedulerTimerTask::Run exit");
    return sOk;
  }
};

// Carries one fired schedule to a pool thread. The record is held by value because the pump's own
// list may be gone by the time the pool runs the task.
class SchedulerCallbackTask : public SchedulerTask {
 public:
  SchedulerCallbackTask(IServiceLocator* locator, SchedulerImpl* parent, const FiredSchedule& fired) noexcept
      : SchedulerTask(locator, parent), fired_(fired) {}

  result_t Run(std::uint32_t) noexcept override {
    if (parent_ == nullptr) {
      UVO_TRACE(tracer_.get(), trace::LevelError,
                kTag << "Impossible: parent is not set in scheduler task - skip");
      return sOk;
    }
    // Has to come before the delivery: it takes this task off the waiting list, so a stop called
    // from the receiver does not try to withdraw the task it is running in.
    parent_->CallbackStarted(this);
    // The former value is kept and put back afterwards, so a run nested inside another scheduler's
    // delivery on this thread does not erase the outer mark. ProcessSchedule is noexcept, so the
    // restoring line is reached whenever it returns.
    const SchedulerImpl* const outer = std::exchange(t_delivering, parent_);
    parent_->ProcessSchedule(fired_);
    t_delivering = outer;
    return sOk;
  }

 private:
  FiredSchedule fired_;
};

// Gives back an empty pointer when the object cannot be created, whatever the reason; both callers
// report that as eOutOfMemory.
template <class Task, class... Args>
iface_ptr_t<IRunnable> MakeTask(IServiceLocator* locator, Args&&... args) noexcept {
  iface_ptr_t<IRunnable> task;
  if (UVO_FAILED((CreateObjectInstance<Task, LocatorObjectFactory>(locator, IRunnable::Iid, task.put_void(),
                                                                    std::forward<Args>(args)...))))
    task.reset();
  return task;
}

}  // namespace

// m_schedules and m_receivers are built from allocator_ and tracer_, so those members have to be
// initialized before them. The first throttled save is due one full kSaveInterval after
// construction.
SchedulerImpl::SchedulerImpl(IServiceLocator* locator)
    : locator_(locator),
      allocator_(GetInterface<IAllocator>(locator)),
      tracer_(GetInterface<ITracer>(locator)),
      nextSaveTime_(CurrentTime() + kSaveInterval),
      m_schedules(allocator_.get(), tracer_.get()),
      m_receivers(tracer_.get()) {
  UVO_TRACE(tracer_.get(), trace::LevelDebug, kTag << "uvo::scheduler::SchedulerImpl::SchedulerImpl");
}

SchedulerImpl::~SchedulerImpl() = default;

// Returns `code` unchanged, so a caller can trace and return in one statement. The second trace
// appears only when `message` is given.
result_t SchedulerImpl::TraceCheck(std::uint32_t line, const char* expression, result_t code, const char* message) {
  // 119 is the number FinalConstruct passes for the load check, the one check that also accepts
  // eNotFound. The two have to change together, or the trace shows the wrong condition.
  const char* condition = line == 119 ? kLoadCheckCondition : kCheckCondition;
  const trace::CheckLocation location{kCheckFile, line, expression, condition};
  UVO_TRACE(tracer_.get(), trace::LevelError,
            location << "result = " << trace::ResultCode(code, &GetResultCodeText));
  if (message != nullptr) UVO_TRACE(tracer_.get(), trace::LevelError, kTag << message);
  return code;
}

// Both services are looked up again for each load or save and are not kept in members. The two
// numbers tell the trace which of the lookups failed.
result_t SchedulerImpl::GetStorage(std::uint32_t storageLine, std::uint32_t serializerLine,
                                   iface_ptr_t<IStorage>& storage, iface_ptr_t<IStorageSerializer>& serializer) {
  result_t result = TryGetInterface(storage, locator_.get(), kPersistentStorageIid);
  if (UVO_FAILED(result))
    return TraceCheck(storageLine, "GetInterface(GetServiceLocator(), storage.Ref())", result,
                      "Cannot get IPersistentStorage interface");
  result = TryGetInterface(serializer, locator_.get());
  if (UVO_FAILED(result))
    return TraceCheck(serializerLine, "GetInterface(GetServiceLocator(), serialize.Ref())", result,
                      "Cannot get IStorageSerializer interface");
  return sOk;
}

// Storage and serializer are required, but stored schedules are not: eNotFound from the load
// leaves the registry as it is and counts as success. constructed_ is set last, so after any
// earlier failure FinalRelease does nothing. No timer is armed here, so loaded schedules wait for
// a later UpdateTimer, such as the one in StartScheduling.
result_t SchedulerImpl::FinalConstruct() {
  iface_ptr_t<IStorage> storage;
  iface_ptr_t<IStorageSerializer> serializer;
  result_t result = GetStorage(110, 112, storage, serializer);
  if (UVO_FAILED(result)) return result;
  m_timerTask = MakeTask<SchedulerTimerTask>(locator_.get(), this);
  if (!m_timerTask)
    return TraceCheck(115, "!!m_timerTask ? (result_t)uvo::sOk : (result_t)uvo::eOutOfMemory", eOutOfMemory,
                      "Cannot create SchedulerTimerTask instance");
  result = m_schedules.LoadFromStorage(storage.get(), serializer.get());
  if (UVO_FAILED(result) && result != eNotFound)
    return TraceCheck(119, "m_schedules.LoadFromStorage(storage, serialize)", result,
                      "Cannot load schedules from persistent storage");
  constructed_ = true;
  return sOk;
}

void SchedulerImpl::FinalRelease() noexcept {
  // A failed construction has nothing to stop or save.
  if (!constructed_) return;
  (void)GuardedWithTracer(tracer_.get(), kExceptionPrefix, [&] {
    UVO_TRACE(tracer_.get(), trace::LevelDebug, kTag << "uvo::scheduler::SchedulerImpl::FinalRelease");
    // Held to the end of the release. A pump running on another thread finishes first, and later
    // attempts from other threads return at once because they only try the lock; the waits below
    // therefore cannot hang on a callback that wants to pump.
    CriticalSectionLock pump(pumpLock_);
    StopScheduling();
    // A delivery that was finishing while the stop waited may have armed the timer again.
    iface_ptr_t<ITimer> timer;
    {
      CriticalSectionLock lock(mainLock_);
      timer = m_timer;
      timerArmed_ = false;
    }
    if (timer) (void)timer->CancelAndWait(m_timerTask.get());
    (void)Save();
    UVO_TRACE(tracer_.get(), trace::LevelDebug, kTag << "uvo::scheduler::SchedulerImpl::FinalRelease exit");
    return sOk;
  });
}

// The receiver is stored before ReEnable, so entries that had failed for want of it can find it
// when they fire again. The result is that of UpdateTimer, so an error from there is returned with
// the receiver already attached.
result_t SchedulerImpl::AttachReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver* receiver) {
  if (receiver == nullptr) return eInvalidArgument;
  const result_t result = m_receivers.AttachReceiver(receiverId, receiver);
  if (UVO_FAILED(result)) return TraceCheck(215, "m_receivers.AttachReceiver(receiverId, receiver)", result);
  m_schedules.ReEnable(receiverId);
  return UpdateTimer(true);
}

// The receiver's schedules stay in the registry. If one fires while no receiver is attached,
// Deliver reports it with ScheduleFailed, and a later AttachReceiver ends that wait through
// ReEnable.
result_t SchedulerImpl::DetachReceiver(const ScheduleReceiverId& receiverId) {
  const result_t result = m_receivers.DetachReceiver(receiverId);
  if (UVO_FAILED(result)) return TraceCheck(224, "m_receivers.DetachReceiver(receiverId)", result);
  (void)UpdateTimer(true);
  return result;
}

result_t SchedulerImpl::GetReceiverIds(std::vector<ScheduleReceiverId>* ids) {
  if (ids == nullptr) return eInvalidArgument;
  m_receivers.AppendReceiverIds(*ids);
  return sOk;
}

result_t SchedulerImpl::GetReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver** receiver) {
  return m_receivers.GetReceiver(receiverId, receiver);
}

// With scheduling off, a schedule that makes the nearest time one already past is pumped inside
// this call; in synchronous mode OnSchedule then runs on the caller's thread before SetSchedule
// returns.
result_t SchedulerImpl::SetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                                    const detail::DescribedObjectPtr& schedule) {
  const result_t result = m_schedules.SetSchedule(receiverId, scheduleId, schedule);
  if (UVO_FAILED(result)) return TraceCheck(244, "m_schedules.SetSchedule(receiverId, scheduleId, schedule)", result);
  return UpdateTimer(true);
}

// Removing the nearest schedule moves the target to a later time or to none. In the second case
// ArmTimer cancels the old timer and sets no new one.
result_t SchedulerImpl::RemoveSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId) {
  const result_t result = m_schedules.RemoveSchedule(receiverId, scheduleId);
  if (UVO_FAILED(result)) return TraceCheck(252, "m_schedules.RemoveSchedule(receiverId, scheduleId)", result);
  return UpdateTimer(true);
}

result_t SchedulerImpl::GetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                                    detail::DescribedObjectPtr* schedule) {
  return m_schedules.GetSchedule(receiverId, scheduleId, schedule);
}

result_t SchedulerImpl::GetSchedules(const ScheduleReceiverId& receiverId,
                                     std::vector<ScheduleDescriptor>* descriptors) {
  return m_schedules.GetSchedules(receiverId, descriptors);
}

// UpdateTimer gets false, so overdue schedules are not delivered on the caller's thread: the timer
// is armed with the shortest wait and its task pumps them.
result_t SchedulerImpl::StartScheduling() {
  UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "uvo::scheduler::SchedulerImpl::StartScheduling");
  {
    CriticalSectionLock lock(mainLock_);
    scheduling_ = true;
  }
  return UpdateTimer(false);
}

// The order matters: the flag goes down first so that UpdateTimer decides on no new arming, then
// the timer is stopped so that it starts no further pump, and the pool is emptied last. The pool
// itself is kept for the next start. Failures of its calls are traced, and the result is still
// sOk.
result_t SchedulerImpl::StopScheduling() {
  UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "uvo::scheduler::SchedulerImpl::StopScheduling");
  iface_ptr_t<ITimer> timer;
  {
    // The timer is copied out and the lock left before the wait below: a timer callback in
    // progress takes mainLock_ itself, and waiting for it with the lock held would deadlock.
    CriticalSectionLock lock(mainLock_);
    scheduling_ = false;
    timer = m_timer;
  }
  if (timer) {
    (void)timer->CancelAndWait(m_timerTask.get());
    // The timer holds nothing now: the next start must arm it again.
    CriticalSectionLock lock(mainLock_);
    timerArmed_ = false;
  }
  iface_ptr_t<IThreadPool1> pool;
  {
    CriticalSectionLock lock(poolLock_);
    pool = m_threadPool;
  }
  if (!pool) {
    UVO_TRACE(tracer_.get(), trace::LevelInfo,
              kTag << "uvo::scheduler::SchedulerImpl::StopScheduling: thread pool is not initialized, returning");
    return sOk;
  }
  // Swapped out under the lock but handled outside it. A task that starts meanwhile no longer
  // finds itself in waitingTasks_, which CallbackStarted accepts.
  std::vector<iface_ptr_t<IRunnable>> waiting;
  {
    CriticalSectionLock lock(mainLock_);
    waiting.swap(waitingTasks_);
  }
  if (t_delivering == this) {
    // The pool's waits count this very task; its waiting tasks are withdrawn one by one instead.
    for (const iface_ptr_t<IRunnable>& task : waiting) (void)pool->CancelTask(task.get());
    UVO_TRACE(tracer_.get(), trace::LevelInfo,
              kTag << "uvo::scheduler::SchedulerImpl::StopScheduling: called by a scheduler task, "
                      "not waiting for the thread pool");
    return sOk;
  }
  // Cancelled first, so that the wait is for deliveries already running and not for the whole
  // queue.
  result_t result = pool->CancelAllTasks();
  if (UVO_FAILED(result))
    UVO_TRACE(tracer_.get(), trace::LevelWarning,
              kTag << "uvo::scheduler::SchedulerImpl::StopScheduling: m_threadPool->CancelAllTasks() failed, res = "
                   << result);
  result = pool->WaitForAllTasks();
  if (UVO_FAILED(result))
    UVO_TRACE(tracer_.get(), trace::LevelWarning,
              kTag << "uvo::scheduler::SchedulerImpl::StopScheduling: m_threadPool->WaitForAllTasks() failed, res = "
                   << result);
  return sOk;
}

// `method` serves the trace alone. A pump copies async_ when it begins, so a new value takes
// effect with the next pump and leaves a running one as it is.
result_t SchedulerImpl::StoreSettings(const char* method, const SchedulerSettings* settings) {
  if (settings == nullptr) return eInvalidArgument;
  UVO_TRACE(tracer_.get(), trace::LevelInfo,
            kTag << method << ": async=" << (settings->asyncConcurrentSchedulesProcessing ? 1 : 0));
  CriticalSectionLock lock(mainLock_);
  async_ = settings->asyncConcurrentSchedulesProcessing;
  return sOk;
}

// StoreSettings and UpdateTimer enter mainLock_ again on this thread, which works because a
// Windows critical section can be re-entered by its owner. Null settings are the one reported
// error; the outcome of the update is dropped.
result_t SchedulerImpl::Construct(const SchedulerSettings* settings) {
  // The update runs under the main lock: a pump it starts never waits for the pump lock.
  CriticalSectionLock lock(mainLock_);
  const result_t result = StoreSettings("uvo::scheduler::SchedulerImpl::Construct", settings);
  if (UVO_FAILED(result)) return result;
  (void)UpdateTimer(true);
  return sOk;
}

result_t SchedulerImpl::SetSettings(const SchedulerSettings* settings) {
  return StoreSettings("uvo::scheduler::SchedulerImpl::SetSettings", settings);
}

result_t SchedulerImpl::GetSettings(SchedulerSettings* settings) {
  if (settings == nullptr) return eInvalidArgument;
  CriticalSectionLock lock(mainLock_);
  settings->asyncConcurrentSchedulesProcessing = async_;
  return sOk;
}

// Acts on the difference between the registry's nearest time and armedTarget_. Say the target is
// 10:00 and a new schedule brings 09:30: with scheduling on, the target becomes 09:30 and the
// timer is set again. With scheduling off there is no timer, and the call pumps if 09:30 has
// passed and `pumpIfDue` is true. A pump or save called for here starts after this method's own
// lock is left.
result_t SchedulerImpl::UpdateTimer(bool pumpIfDue) {
  bool arm = false;
  bool due = false;
  {
    CriticalSectionLock lock(mainLock_);
    // The registry's lock is taken inside mainLock_ here and in the pumps, so code running under
    // the registry's lock must not ask for mainLock_.
    const std::uint64_t nearest = m_schedules.GetNearestFireTime();
    if (nearest == armedTarget_) {
      // The target is the same, so the timer needs setting only if it was dropped, as after
      // StopScheduling or at the start of a timer callback.
      arm = scheduling_ && !timerArmed_;
    } else {
      // Stored with scheduling off as well, so that a second call with the same overdue time does
      // not pump again.
      armedTarget_ = nearest;
      if (scheduling_)
        arm = true;
      else
        due = IsTime(nearest) && nearest <= CurrentTime();
    }
  }
  result_t result = sOk;
  if (due && pumpIfDue) result = PumpScheduleEvents();
  ThrottledSave();
  if (!arm) return result;
  // ArmTimer reads armedTarget_ under this new lock, so if another thread moved the target in
  // between, the timer gets the newer time.
  CriticalSectionLock lock(mainLock_);
  return ArmTimer();
}

// The caller holds mainLock_. timerArmed_ implies that m_timer is set, because it becomes true
// only after a successful Set; that is why the first branch uses m_timer unchecked. The timer
// service is looked up on the first arming.
result_t SchedulerImpl::ArmTimer() {
  if (timerArmed_) {
    (void)m_timer->Cancel(m_timerTask.get());
    timerArmed_ = false;
  } else if (!m_timer) {
    const result_t result = TryGetInterface(m_timer, locator_.get());
    if (UVO_FAILED(result)) {
      // Left empty so that the next arming tries the lookup again.
      m_timer.reset();
      return TraceCheck(420, "GetInterface(GetServiceLocator(), m_timer.Ref())", result, "Cannot get ITimer interface");
    }
  }
  if (!IsTime(armedTarget_)) {
    UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "No next fire time - timer is not set");
    return sOk;
  }
  const std::uint64_t now = CurrentTime();
  // The times are unsigned, so an overdue target is turned into 0 here instead of wrapping to a
  // huge wait, and is then raised to kMinimumTimerWait.
  std::uint64_t wait = armedTarget_ > now ? armedTarget_ - now : 0;
  wait = std::max(wait, kMinimumTimerWait);
  // The timer takes 32 bits of milliseconds, about 49.7 days. A target 60 days away is
  // 5,184,000,000 ms and is cut to 4,294,967,295; the timer then runs early, the pump finds that
  // schedule not yet due, and UpdateTimer arms again for the remaining 10.3 days or so.
  const std::uint64_t waitInMs = std::min<std::uint64_t>(wait / datetime::kTicksPerMillisecond, 0xFFFFFFFFu);
  const result_t result = m_timer->Set(m_timerTask.get(), static_cast<std::uint32_t>(waitInMs));
  if (UVO_FAILED(result))
    return TraceCheck(446, "m_timer->Set(m_timerTask, static_cast<duration_t>(waitInMs))", result, "Cannot set timer");
  timerArmed_ = true;
  return sOk;
}

// The timer task's way in. timerArmed_ is cleared before pumping, since otherwise UpdateTimer
// would take an unchanged target for one still armed. The closing UpdateTimer also covers the case
// where the pump returned at once because another thread was pumping.
void SchedulerImpl::ProcessEventsByTimer() noexcept {
  (void)GuardedWithTracer(tracer_.get(), kExceptionPrefix, [&] {
    UVO_TRACE(tracer_.get(), trace::LevelDebug, kTag << "uvo::scheduler::SchedulerImpl::ProcessEventsByTimer");
    iface_ptr_t<ITimer> timer;
    {
      CriticalSectionLock lock(mainLock_);
      timer = m_timer;
    }
    // Cancel and not CancelAndWait: this code runs inside the timer's callback and would be
    // waiting for itself.
    if (timer) (void)timer->Cancel(m_timerTask.get());
    {
      CriticalSectionLock lock(mainLock_);
      timerArmed_ = false;
    }
    (void)PumpScheduleEvents();
    (void)UpdateTimer(false);
    return sOk;
  });
}

result_t SchedulerImpl::PumpScheduleEvents() {
  UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "uvo::scheduler::SchedulerImpl::PumpScheduleEvents try to enter");
  // A second thread does not queue up here: it returns sOk with nothing delivered, and the running
  // pump checks the nearest time once more when it ends. The owning thread does get in again, so a
  // receiver that calls SetSchedule from OnSchedule may start a nested pump.
  if (!TryEnterCriticalSection(&pumpLock_.native())) return sOk;
  // Leaves the section on return and on an exception alike. It does not enter, because the try
  // above has already done so.
  struct Leave {
    CriticalSection& section;
    ~Leave() { section.Leave(); }
  } leave{pumpLock_};
  UVO_TRACE(tracer_.get(), trace::LevelInfo, kTag << "uvo::scheduler::SchedulerImpl::PumpScheduleEvents");
  bool async = false;
  {
    CriticalSectionLock lock(mainLock_);
    async = async_;
  }
  // The update that follows still runs under pumpLock_ and picks up times that changed during the
  // deliveries. The caller gets the pump's own result, not the update's.
  const result_t result = async ? PumpAsynchronously() : PumpSynchronously();
  (void)UpdateTimer(true);
  return result;
}

result_t SchedulerImpl::PumpSynchronously() {
  std::vector<FiredSchedule> fired;
  const result_t result = m_schedules.GetFiredSchedules(CurrentTime(), &fired);
  if (UVO_FAILED(result))
    return TraceCheck(512, "m_schedules.GetFiredSchedules(DateTime::Current(), schedules)", result);
  {
    CriticalSectionLock lock(mainLock_);
    // Brought in line with the registry after the take and before the deliveries, so a later
    // UpdateTimer sees a difference only if a delivery or another call has moved the nearest time
    // since.
    armedTarget_ = m_schedules.GetNearestFireTime();
  }
  for (const FiredSchedule& record : fired) {
    // Checked again for each record at the current time, because earlier receivers in this loop
    // may have run for long. Any code but sOk counts as a refusal, other success codes included,
    // and the entry is reported failed so that it does not stay taken.
    if (m_schedules.CheckEntryConditions(CurrentTime(), record.index) != sOk)
      (void)m_schedules.ScheduleFailed(record.index, m_receivers);
    else
      Deliver(record);
  }
  return sOk;
}

result_t SchedulerImpl::PumpAsynchronously() {
  std::vector<FiredSchedule> fired;
  result_t result = m_schedules.GetFiredSchedules(CurrentTime(), &fired);
  if (UVO_FAILED(result))
    return TraceCheck(535, "m_schedules.GetFiredSchedules(DateTime::Current(), schedules)", result);
  iface_ptr_t<IThreadPool1> pool;
  {
    // Creation happens under poolLock_, so StopScheduling sees either no pool or one fully set up.
    // The local copy keeps the pool alive once the lock is left.
    CriticalSectionLock lock(poolLock_);
    result = m_threadPool ? sOk : CreateThreadPool();
    pool = m_threadPool;
  }
  if (UVO_FAILED(result)) {
    TraceCheck(544, "res", result);
    UVO_TRACE(tracer_.get(), trace::LevelError,
              kTag << "uvo::scheduler::SchedulerImpl::PumpScheduleEventsAsync: CreateThreadPool() failed");
    // Reported failed, so that they fire again later instead of staying taken.
    for (const FiredSchedule& record : fired) (void)m_schedules.ScheduleFailed(record.index, m_receivers);
    return result;
  }
  // Held until all tasks are queued. A task the pool starts at once blocks in CallbackStarted
  // until then, so nothing else changes waitingTasks_ during the loop.
  CriticalSectionLock lock(mainLock_);
  armedTarget_ = m_schedules.GetNearestFireTime();
  for (const FiredSchedule& record : fired) {
    iface_ptr_t<IRunnable> task = MakeTask<SchedulerCallbackTask>(locator_.get(), this, record);
    // Listed before the pool may start it, so that its start always finds it.
    if (task) {
      try {
        waitingTasks_.push_back(task);
      } catch (const std::bad_alloc&) {
        // A task that cannot be listed is dropped and takes the same path as one that could not be
        // created.
        task.reset();
      }
    }
    if (!task) {
      TraceCheck(501, "!!task ? (result_t)uvo::sOk : (result_t)uvo::eOutOfMemory", eOutOfMemory,
                 "Cannot create SchedulerCallbackTask instance");
      (void)m_schedules.ScheduleFailed(record.index, m_receivers);
      continue;
    }
    const result_t added = pool->AddTask(task.get(), 0);
    if (UVO_FAILED(added)) {
      // The last item is this very task, since mainLock_ has been held from the push_back on.
      waitingTasks_.pop_back();
      TraceCheck(504, "pool->AddTask(task)", added, "Cannot add task to the thread pool");
      (void)m_schedules.ScheduleFailed(record.index, m_receivers);
    }
  }
  // Read again because ScheduleFailed in the loop may have moved the nearest time.
  armedTarget_ = m_schedules.GetNearestFireTime();
  return sOk;
}

// The caller holds poolLock_. m_threadPool is assigned only after Construct succeeds, so a failure
// at any step leaves it empty and the next asynchronous pump tries again.
result_t SchedulerImpl::CreateThreadPool() {
  iface_ptr_t<IThreadPool1> pool;
  result_t res = system_module::CreateSystemObject(locator_.get(), kThreadPoolClassId, IThreadPool1::Iid,
                                                   pool.put_void());
  // A success code with no object is turned into an error, so that the pointer below can be used.
  if (UVO_SUCCEEDED(res) && !pool) res = eNoInterface;
  if (UVO_FAILED(res)) return TraceCheck(185, "res", res, "failed to create ThreadPool1 instance");
  iface_ptr_t<IThreadPool1Construct> construct = query_interface_cast<IThreadPool1Construct>(pool.get());
  if (!construct) return TraceCheck(189, "res", eNoInterface, "failed to query IThreadPool1Construct interface");
  const ThreadPoolParams params{.MinimumThreads = 0, .MaximumThreads = 64, .TasksQueueMaxLen = 0x1000000};
  res = construct->Construct(&params);
  if (UVO_FAILED(res)) return TraceCheck(202, "res", res, "failed to initialize ThreadPool1 instance");
  m_threadPool = std::move(pool);
  return sOk;
}

// ScheduleDone comes before OnSchedule, so a receiver that changes or removes its own schedule
// during the call works on an entry whose delivery is already recorded. An error from the receiver
// is traced and does not turn the delivery into a failed one. The local pointer keeps the receiver
// alive if it is detached meanwhile.
void SchedulerImpl::Deliver(const FiredSchedule& fired) {
  iface_ptr_t<IScheduleReceiver> receiver;
  if (UVO_FAILED(m_receivers.GetReceiver(fired.receiverId, receiver.put())) || !receiver) {
    (void)m_schedules.ScheduleFailed(fired.index, m_receivers);
    return;
  }
  (void)m_schedules.ScheduleDone(fired.index, CurrentTime());
  const result_t result = receiver->OnSchedule(fired.scheduleId);
  if (UVO_FAILED(result))
    UVO_TRACE(tracer_.get(), trace::LevelInfo,
              kTag << "schedule " << ScheduleNameText(fired.receiverId, fired.scheduleId)
                   << " processing returns error 0x" << trace::hex << static_cast<std::uint32_t>(result));
}

void SchedulerImpl::CallbackStarted(IRunnable* task) noexcept {
  // Declared before the lock, so it is destroyed after the lock is left and the list's reference
  // is not released under mainLock_.
  iface_ptr_t<IRunnable> started;
  CriticalSectionLock lock(mainLock_);
  const auto found = std::find_if(waitingTasks_.begin(), waitingTasks_.end(),
                                  [task](const iface_ptr_t<IRunnable>& item) { return item.get() == task; });
  if (found == waitingTasks_.end()) return;
  started = std::move(*found);
  waitingTasks_.erase(found);
}

// Runs on a pool thread. The guard keeps a receiver's exception from crossing this noexcept
// method, and UpdateTimer gets false so that a pool thread arms the timer but does not pump.
void SchedulerImpl::ProcessSchedule(const FiredSchedule& fired) noexcept {
  (void)GuardedWithTracer(tracer_.get(), kExceptionPrefix, [&] {
    UVO_TRACE(tracer_.get(), trace::LevelDebug,
              kTag << "uvo::scheduler::SchedulerImpl::ProcessSchedule: schedule "
                   << ScheduleNameText(fired.receiverId, fired.scheduleId));
    Deliver(fired);
    (void)UpdateTimer(false);
    return sOk;
  });
}

// There is no timer for saving: changes are written when some UpdateTimer call comes after
// nextSaveTime_, and what is left over is written by FinalRelease.
void SchedulerImpl::ThrottledSave() {
  bool save = false;
  {
    CriticalSectionLock lock(mainLock_);
    const std::uint64_t now = CurrentTime();
    if (m_schedules.IsDirty() && now >= nextSaveTime_) {
      // Moved on before the write, so another thread coming through meanwhile does not save as
      // well. After a failed save the next throttled try is also a full interval away.
      nextSaveTime_ = now + kSaveInterval;
      save = true;
    }
  }
  if (save) (void)Save();
}

result_t SchedulerImpl::Save() {
  iface_ptr_t<IStorage> storage;
  iface_ptr_t<IStorageSerializer> serializer;
  result_t result = GetStorage(616, 619, storage, serializer);
  if (UVO_FAILED(result)) return result;
  result = m_schedules.SaveToStorage(storage.get(), serializer.get());
  if (UVO_FAILED(result))
    return TraceCheck(620, "m_schedules.SaveToStorage(storage, serialize)", result,
                      "Cannot save schedules to persistent storage");
  return result;
}

// The holder's forwarding.

result_t SchedulerService::AttachReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver* receiver) noexcept {
  // The scheduler's methods may throw and these are noexcept, so exceptions have to be stopped
  // inside Forward: one that escaped would end the process through std::terminate.
  return Forward([&](SchedulerImpl& impl) { return impl.AttachReceiver(receiverId, receiver); });
}
result_t SchedulerService::DetachReceiver(const ScheduleReceiverId& receiverId) noexcept {
  return Forward([&](SchedulerImpl& impl) { return impl.DetachReceiver(receiverId); });
}
result_t SchedulerService::GetReceiverIds(std::vector<ScheduleReceiverId>* ids) noexcept {
  return Forward([&](SchedulerImpl& impl) { return impl.GetReceiverIds(ids); });
}
result_t SchedulerService::GetReceiver(const ScheduleReceiverId& receiverId, IScheduleReceiver** receiver) noexcept {
  return Forward([&](SchedulerImpl& impl) { return impl.GetReceiver(receiverId, receiver); });
}
result_t SchedulerService::SetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                                       const detail::DescribedObjectPtr& schedule) noexcept {
  return Forward([&](SchedulerImpl& impl) { return impl.SetSchedule(receiverId, scheduleId, schedule); });
}
result_t SchedulerService::RemoveSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId) noexcept {
  return Forward([&](SchedulerImpl& impl) { return impl.RemoveSchedule(receiverId, scheduleId); });
}
result_t SchedulerService::GetSchedule(const ScheduleReceiverId& receiverId, std::uint32_t scheduleId,
                                       detail::DescribedObjectPtr* schedule) noexcept {
  return Forward([&](SchedulerImpl& impl) { return impl.GetSchedule(receiverId, scheduleId, schedule); });
}
result_t SchedulerService::GetSchedules(const ScheduleReceiverId& receiverId,
                                        std::vector<ScheduleDescriptor>* descriptors) noexcept {
  return Forward([&](SchedulerImpl& impl) { return impl.GetSchedules(receiverId, descriptors); });
}
result_t SchedulerService::StartScheduling() noexcept {
  return Forward([](SchedulerImpl& impl) { return impl.StartScheduling(); });
}
result_t SchedulerService::StopScheduling() noexcept {
  return Forward([](SchedulerImpl& impl) { return impl.StopScheduling(); });
}
result_t SchedulerService::PumpScheduleEvents() noexcept {
  return Forward([](SchedulerImpl& impl) { return impl.PumpScheduleEvents(); });
}
result_t SchedulerService::Construct(const SchedulerSettings* settings) noexcept {
  return Forward([&](SchedulerImpl& impl) { return impl.Construct(settings); });
}
result_t SchedulerService::SetSettings(const SchedulerSettings* settings) noexcept {
  return Forward([&](SchedulerImpl& impl) { return impl.SetSettings(settings); });
}
result_t SchedulerService::GetSettings(SchedulerSettings* settings) noexcept {
  return Forward([&](SchedulerImpl& impl) { return impl.GetSettings(settings); });
}
result_t SchedulerService::CheckConditions(std::uint64_t time, const ScheduleConditions* conditions,
                                           std::uint64_t* allowedTime) noexcept {
  // The scheduler object is not used, but going through Forward gives this call the same handling
  // as the others.
  return Forward([&](SchedulerImpl&) {
    if (conditions == nullptr || allowedTime == nullptr) return eInvalidArgument;
    // The namespace is spelled out because the plain name would find this member function and not
    // the free one.
    return scheduler::CheckConditions(time, *conditions, true, allowedTime);
  });
}

}  // namespace uvo::scheduler
